// Fuzzes what a diagnostic report does with the bytes of a log it copies: the redaction scan with
// candidates taken from the input (any bytes, in every path form), and the cut at a line boundary with
// its header. A log is outside input: anything may be in it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "diagnostics/report_redaction.h"
#include "diagnostics/report_rules.h"

namespace {

// Upper-case table of ASCII and Latin-1 letters, enough to exercise folding beyond ASCII.
const uint16_t* fuzz_upcase() {
    static uint16_t table[65536];
    static bool filled = false;
    if (!filled) {
        for (uint32_t c = 0; c < 65536; ++c)
            table[c] = static_cast<uint16_t>(c);
        for (uint32_t c = 'a'; c <= 'z'; ++c)
            table[c] = static_cast<uint16_t>(c - 0x20);
        for (uint32_t c = 0xE0; c <= 0xFE; ++c)
            if (c != 0xF7) table[c] = static_cast<uint16_t>(c - 0x20);
        filled = true;
    }
    return table;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Layout: up to three candidate lines ("\n"-separated, UTF-8), then the log text.
    std::vector<RedactionCandidate> candidates;
    size_t at = 0;
    for (int i = 0; i < 3 && at < size; ++i) {
        size_t end = at;
        while (end < size && data[end] != '\n')
            ++end;
        const std::string line(reinterpret_cast<const char*>(data + at), end - at);
        std::vector<wchar_t> wide(line.size() + 1);
        utf8_to_wide(line.c_str(), wide.data(), wide.size());
        candidates.push_back({wide.data()});
        at = end < size ? end + 1 : end;
    }
    const char* text = reinterpret_cast<const char*>(data + at);
    const size_t text_size = size - at;

    RedactionList list;
    build_redaction_list(candidates, (size & 1) ? fuzz_upcase() : nullptr, list);
    for (const RedactionEntry& entry : list.entries)
        if (entry.folded.empty()) std::abort();
    const std::string redacted = redact_text(text, text_size, list);
    // Each replaced entry is at least 4 bytes and becomes 10.
    if (redacted.size() > text_size * 10 / 4 + 10) std::abort();

    // The same bytes as the tail of a larger file: the copy starts after the first line feed.
    const LogCopy cut = compose_log_copy(text, text_size, static_cast<uint64_t>(text_size) + 1, list);
    if (!cut.truncated || cut.bytes.rfind("[truncated: showing the last ", 0) != 0) std::abort();
    if (cut.counted > cut.bytes.size() || cut.bytes.size() - cut.counted > 2) std::abort();
    const LogCopy whole = compose_log_copy(text, text_size, text_size, list);
    if (whole.truncated || whole.bytes.empty() || whole.bytes.back() != '\n') std::abort();
    return 0;
}
