// Fuzzes what start-up recovery reads and names: the text of RECOVERED-RECORDINGS.txt (any bytes, as
// another program or a cut write may leave it) against a file name from the folder (16-bit units).
// A name is awaited only after an in-use line naming it; the line the program itself writes for a
// file in use is always found again, and a later unrecoverable line ends the wait. The name rules and
// the entry lines hold for any name and path length: a recovered name never looks unfinished again, a
// cut line still ends with CR LF, and every text stays inside its array.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "fuzz_input.h"
#include "output/recovery_rules.h"

namespace {

std::string utf8_of(const wchar_t* text) {
    std::vector<char> out(std::wcslen(text) * 4 + 1);
    const size_t n = wide_to_utf8(text, out.data(), out.size());
    return n == 0 ? std::string() : std::string(out.data(), n - 1);
}

struct Lines {
    std::wstring text;
};

void collect(void* context, const wchar_t* entry) {
    wchar_t line[recovery_line_capacity];
    format_recovery_line(LocalDateTime{2026, 12, 14, 22, 0, 0}, entry, line);
    static_cast<Lines*>(context)->text += line;
}

bool awaits(const std::string& list, const std::string& name) {
    const std::vector<char> bytes(list.begin(), list.end()); // exact size: a read past the end is caught
    return recovery_list_awaits(bytes.data(), bytes.size(), name.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first 2 bytes say where the name's units end and the list's bytes begin.
    if (size < 2) return 0;
    const size_t split = 2 + std::min(size - 2, static_cast<size_t>(data[0] | (data[1] << 8)));
    std::wstring name = fuzz_units(data + 2, split - 2);
    for (wchar_t& c : name)
        if (c < 0x20) c = L'_'; // a directory listing holds no control characters
    const std::string list(reinterpret_cast<const char*>(data + split), size - split);

    // The list as read: a name is awaited only where an in-use line names it.
    const std::string name8 = utf8_of(name.c_str());
    if (awaits(list, name8) && list.find("in use  " + name8 + "  (") == std::string::npos) std::abort();

    // The program's own lines after whatever was there: in use, then unrecoverable, then in use again.
    const std::wstring listed = name.substr(0, recovery_name_capacity - 1);
    const std::string listed8 = utf8_of(listed.c_str());
    RecoveryRun in_use{};
    note_in_use(in_use, listed.c_str());
    RecoveryRun unrecoverable{};
    note_unrecoverable(unrecoverable, listed.c_str());
    Lines a, b;
    for_each_recovery_entry(in_use, collect, &a);
    for_each_recovery_entry(unrecoverable, collect, &b);
    std::string grown = list + "\r\n" + utf8_of(a.text.c_str());
    if (!awaits(grown, listed8)) std::abort();
    grown += utf8_of(b.text.c_str());
    if (awaits(grown, listed8)) std::abort();
    grown += utf8_of(a.text.c_str());
    if (!awaits(grown, listed8)) std::abort();

    // A line of any length still ends with CR LF inside its array.
    wchar_t line[recovery_line_capacity];
    format_recovery_line(LocalDateTime{~0u, ~0u, ~0u, ~0u, ~0u, ~0u}, name.c_str(), line);
    const size_t line_length = wcsnlen(line, recovery_line_capacity);
    if (line_length < 2 || line_length == recovery_line_capacity || line[line_length - 2] != L'\r' ||
        line[line_length - 1] != L'\n')
        std::abort();

    // Names: the unfinished file's base and the names it may take.
    std::wstring base;
    if (unfinished_base(name.c_str(), base) != has_unfinished_suffix(name.c_str())) std::abort();
    if (!base.empty() || has_unfinished_suffix(name.c_str())) {
        if (base.size() + std::wcslen(unfinished_suffix) != std::wcslen(name.c_str()) ||
            name.compare(0, base.size(), base) != 0)
            std::abort();
        for (int n : {0, 1, recovered_name_candidates - 1}) {
            std::wstring candidate;
            if (!recovered_name_candidate(base, n, candidate)) continue;
            if (candidate.compare(0, base.size(), base) != 0 || !candidate.ends_with(L".mp4") ||
                has_unfinished_suffix(candidate.c_str()))
                std::abort();
        }
    }

    // The summary message with this name as a recovered path, many times over: always terminated.
    RecoveryRun many{};
    for (int i = 0; i < recovery_list_limit + 2; ++i)
        note_recovered(many, name.c_str());
    wchar_t message[recovery_message_capacity];
    build_recovery_message(many, name.c_str(), message);
    if (wcsnlen(message, recovery_message_capacity) == recovery_message_capacity) std::abort();
    return 0;
}
