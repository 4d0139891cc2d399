#pragma once
// Redaction of the copied diagnostic logs: every machine-specific text (folders, the settings file,
// the microphone id, the profile folder, the program's folder, the computer and user names) becomes
// "[redacted]". Portable: no Windows header; the Win32 side gathers the candidates and the system's
// upper-case table.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr size_t redaction_candidate_limit = 8;
inline constexpr char redaction_mark[] = "[redacted]";

// One text to hide. A path (anything with '\' or '/') is also hidden when written with '/' for '\',
// with doubled backslashes (as JSON and escaped logs write it), and with or without a trailing
// separator. An extended-length or device path ("\\?\C:\x", "\\?\UNC\server\share") is also hidden in
// its plain form, and a UNC path also from its server name on, so every prefix ("\\", "\\?\UNC\",
// "//", "file://") is covered. A path that is 3 characters or fewer without its prefix and trailing
// separators (a drive root "D:\") gets no other forms. Characters are code points: a surrogate pair
// counts once.
struct RedactionCandidate {
    std::wstring text;
    // The same value as the system also writes it, in its 8.3 short form ("C:\Users\JOHNSM~1" for
    // "C:\Users\John Smith", "JOHNSM~1" for the user name); empty when there is none. Hidden in the
    // same forms as `text`, and not counted against the limit.
    std::wstring short_form = {};
};

struct RedactionEntry {
    std::vector<uint32_t> folded; // code points, each through the upper-case table
};

// The entries longest first (in code points, stable), without duplicates. `upcase` maps every UTF-16
// unit to its upper-case form (65536 entries, the system's simple case mapping); null folds ASCII
// letters only. Code points above U+FFFF are compared exactly. The table must outlive the list.
struct RedactionList {
    std::vector<RedactionEntry> entries;
    const uint16_t* upcase = nullptr;
};

// Candidates are taken in order; each counts only when longer than 3 characters, and only the first
// redaction_candidate_limit that count are kept. Short ones (a 3-letter computer name) stay visible.
void build_redaction_list(const std::vector<RedactionCandidate>& candidates, const uint16_t* upcase,
                          RedactionList& list);

// `text` with every entry replaced by "[redacted]", matching without regard to letter case. The scan
// goes forward through the text; at each position the longest entry that matches wins and the scan
// continues after it. Inside a match any byte may be percent-encoded ("%20", "%C3%A9", either hex case,
// as file URLs write paths); a '%' also matches itself. Bytes that are not UTF-8 are copied as they are
// and match nothing.
std::string redact_text(const char* text, size_t size, const RedactionList& list);
