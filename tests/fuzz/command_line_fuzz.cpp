// Fuzzes the command-line parser with any argument vector (16-bit units, split at zero units). Every
// field it fills stays terminated in its array, an error always says why and nothing else does, an
// accepted recording has a known mode, a duration in range and no name that start-up recovery would
// take for unfinished; the answer never depends on what the options held before, nor on the letter case.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <string>
#include <vector>

#include "core/command_line_parse.h"
#include "fuzz_input.h"

namespace {

bool terminated(const wchar_t* text, size_t capacity) {
    return wcsnlen(text, capacity) < capacity;
}

wchar_t upper_ascii(wchar_t c) {
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

// The name as Windows keeps it (trailing dots and spaces dropped) ends in ".tmp.mp4" or ".tmp".
bool looks_unfinished(std::wstring name) {
    while (!name.empty() && (name.back() == L'.' || name.back() == L' '))
        name.pop_back();
    for (wchar_t& c : name)
        c = upper_ascii(c);
    return name.ends_with(L".TMP.MP4") || name.ends_with(L".TMP");
}

ParseOutcome parse(const std::vector<std::wstring>& args, CommandLineOptions& options, size_t error_capacity,
                   std::vector<wchar_t>& error) {
    std::vector<const wchar_t*> argv;
    for (const std::wstring& a : args)
        argv.push_back(a.c_str());
    error.assign(error_capacity, L'\x7f'); // exactly this long: a write past it is caught
    std::memset(static_cast<void*>(&options), 0xA5, sizeof options);
    return parse_arguments(static_cast<int>(argv.size()), argv.data(), options, error.data(), error.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::wstring> args = fuzz_split(fuzz_units(data, size), 24);
    args.insert(args.begin(), L"vorlith.exe");

    CommandLineOptions options;
    std::vector<wchar_t> error;
    const ParseOutcome outcome = parse(args, options, cli_error_capacity, error);
    if (!terminated(error.data(), error.size())) std::abort();
    if ((outcome == ParseOutcome::error) != (error[0] != 0)) std::abort();
    if (!terminated(options.output_path, std::size(options.output_path)) ||
        !terminated(options.report_folder, std::size(options.report_folder)) ||
        !terminated(options.keep_folder, std::size(options.keep_folder)))
        std::abort();
    if (outcome == ParseOutcome::command_line) {
        if (!options.cli_mode || options.capture_type < 1 || options.capture_type > 3 ||
            options.duration > cli_duration_max || looks_unfinished(options.output_path))
            std::abort();
    }
    if (outcome == ParseOutcome::report && (!options.report || options.report_folder[0] == 0)) std::abort();
    if (outcome == ParseOutcome::self_test && !options.self_test) std::abort();
    if (args.size() == 1 && outcome != ParseOutcome::normal_mode) std::abort();

    // A small error buffer: the message is cut, never written past its end.
    CommandLineOptions again;
    std::vector<wchar_t> small_error;
    if (parse(args, again, 7, small_error) != outcome || !terminated(small_error.data(), small_error.size()))
        std::abort();

    // Names and values are compared without regard to case, and paths keep their length.
    for (size_t i = 1; i < args.size(); ++i)
        for (wchar_t& c : args[i])
            c = upper_ascii(c);
    CommandLineOptions upper;
    if (parse(args, upper, cli_error_capacity, error) != outcome) std::abort();
    if (outcome == ParseOutcome::command_line &&
        (upper.capture_type != options.capture_type || upper.duration != options.duration ||
         wcslen(upper.output_path) != wcslen(options.output_path)))
        std::abort();
    return 0;
}
