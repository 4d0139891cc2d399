#include "diagnostics/report_redaction.h"

#include <algorithm>
#include <cwchar>

#include "base/utf8.h"

namespace {

uint32_t fold(uint32_t code, const uint16_t* upcase) {
    if (code >= 0x10000) return code;
    if (upcase) return upcase[code];
    return code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code;
}

bool to_utf8(const std::wstring& text, std::string& out) {
    std::vector<char> bytes(text.size() * 4 + 1);
    const size_t n = wide_to_utf8(text.c_str(), bytes.data(), bytes.size());
    if (n <= 1) return false;
    out.assign(bytes.data(), n - 1);
    return true;
}

bool is_separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

std::wstring with_separator(const std::wstring& text, wchar_t from, const wchar_t* to) {
    std::wstring out;
    for (wchar_t c : text) {
        if (c == from)
            out += to;
        else
            out += c;
    }
    return out;
}

// Characters in code points: a surrogate pair (as Windows' wchar_t holds characters above U+FFFF)
// counts once, so a name is judged the same on every platform.
size_t character_count(const std::wstring& text) {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto unit = static_cast<uint32_t>(text[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() &&
            static_cast<uint32_t>(text[i + 1]) >= 0xDC00 && static_cast<uint32_t>(text[i + 1]) <= 0xDFFF)
            ++i;
        ++count;
    }
    return count;
}

// Adds `path` (separators '\', no trailing one) in each separator style, with and without a trailing
// separator, unless it is 3 characters or fewer.
void add_path_forms(const std::wstring& path, std::vector<std::wstring>& forms) {
    if (character_count(path) <= 3) return;
    for (const wchar_t* separator : {L"\\", L"/", L"\\\\"}) {
        const std::wstring form = with_separator(path, L'\\', separator);
        forms.push_back(form);
        forms.push_back(form + separator);
    }
}

// The path after an extended-length or device prefix: "\\?\UNC\s\x" and "\\.\UNC\s\x" become
// "\\s\x", "\\?\C:\x" and "\\.\C:\x" become "C:\x". `path` has '\' separators.
std::wstring without_prefix(const std::wstring& path) {
    for (const wchar_t* prefix : {L"\\\\?\\UNC\\", L"\\\\.\\UNC\\"})
        if (path.starts_with(prefix)) return L"\\\\" + path.substr(wcslen(prefix));
    for (const wchar_t* prefix : {L"\\\\?\\", L"\\\\.\\"})
        if (path.starts_with(prefix)) return path.substr(wcslen(prefix));
    return path;
}

// The forms of one candidate: as written, and for a path each separator style with and without a
// trailing separator, of the path as written, without its prefix, and (UNC) from the server name on.
std::vector<std::wstring> forms_of(const std::wstring& text) {
    std::vector<std::wstring> forms{text};
    if (std::none_of(text.begin(), text.end(), is_separator)) return forms;
    std::wstring bare = with_separator(text, L'/', L"\\");
    while (!bare.empty() && bare.back() == L'\\')
        bare.pop_back();
    add_path_forms(bare, forms);
    std::wstring plain = without_prefix(bare);
    if (plain.starts_with(L"\\\\")) plain.erase(0, plain.find_first_not_of(L'\\'));
    if (plain != bare) add_path_forms(plain, forms);
    return forms;
}

// Decodes the code points of a UTF-8 text; false when it holds anything that is not UTF-8.
bool code_points(const std::string& text, const uint16_t* upcase, std::vector<uint32_t>& out) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t at = 0; at < text.size();) {
        uint32_t code = 0;
        const size_t n = read_utf8_code_point(bytes + at, text.size() - at, code);
        if (n == 0) return false;
        out.push_back(fold(code, upcase));
        at += n;
    }
    return !out.empty();
}

// Adds the forms of `text` not yet in the list.
void add_entries(const std::wstring& text, const uint16_t* upcase, RedactionList& list) {
    for (const std::wstring& form : forms_of(text)) {
        std::string utf8;
        RedactionEntry entry{};
        if (!to_utf8(form, utf8) || !code_points(utf8, upcase, entry.folded)) continue;
        const bool known = std::any_of(list.entries.begin(), list.entries.end(),
                                       [&](const RedactionEntry& e) { return e.folded == entry.folded; });
        if (!known) list.entries.push_back(std::move(entry));
    }
}

int hex_digit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One code point of a text whose bytes may each be percent-encoded ("%C3%A9" or "%C3\xA9" for U+00E9).
// Returns how many bytes of the text it took, or 0 when they do not decode to UTF-8.
size_t read_encoded_code_point(const unsigned char* bytes, size_t size, uint32_t& code) {
    if (size > 0 && bytes[0] < 0x80 && bytes[0] != '%') { // most of a log
        code = bytes[0];
        return 1;
    }
    unsigned char decoded[4];
    size_t taken[4];
    size_t count = 0;
    for (size_t at = 0; count < 4 && at < size; ++count) {
        const int high = size - at >= 3 && bytes[at] == '%' ? hex_digit(bytes[at + 1]) : -1;
        const int low = high >= 0 ? hex_digit(bytes[at + 2]) : -1;
        const size_t width = low >= 0 ? 3 : 1;
        decoded[count] = low >= 0 ? static_cast<unsigned char>(high * 16 + low) : bytes[at];
        at += width;
        taken[count] = at;
    }
    const size_t n = read_utf8_code_point(decoded, count, code);
    return n == 0 ? 0 : taken[n - 1];
}

// The bytes of the text at bytes[0, size) that match `want` (a folded code point), raw or
// percent-encoded; 0 when it does not match there.
size_t match_one(const unsigned char* bytes, size_t size, uint32_t want, const uint16_t* upcase) {
    uint32_t code = 0;
    const size_t n = read_encoded_code_point(bytes, size, code);
    if (n != 0 && fold(code, upcase) == want) return n;
    return size > 0 && bytes[0] == '%' && want == '%' ? 1 : 0; // a literal '%' before hex digits
}

} // namespace

void build_redaction_list(const std::vector<RedactionCandidate>& candidates, const uint16_t* upcase,
                          RedactionList& list) {
    list.entries.clear();
    list.upcase = upcase;
    size_t taken = 0;
    for (const RedactionCandidate& candidate : candidates) {
        if (taken == redaction_candidate_limit) break;
        if (character_count(candidate.text) <= 3) continue;
        ++taken;
        add_entries(candidate.text, upcase, list);
        if (character_count(candidate.short_form) > 3) add_entries(candidate.short_form, upcase, list);
    }
    // Entries that match at the same position are prefixes of one another once folded, so the one with
    // more code points is the longer match (UTF-8 lengths can differ: upper case of U+0131 is 'I').
    std::stable_sort(
        list.entries.begin(), list.entries.end(),
        [](const RedactionEntry& a, const RedactionEntry& b) { return a.folded.size() > b.folded.size(); });
}

std::string redact_text(const char* text, size_t size, const RedactionList& list) {
    std::string out;
    out.reserve(size);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (size_t at = 0; at < size;) {
        uint32_t code = 0;
        const size_t n = read_utf8_code_point(bytes + at, size - at, code);
        if (n == 0) { // not UTF-8 here: copied, and no entry starts on it
            out += text[at++];
            continue;
        }
        // The first code point once for all entries (it decides for almost every entry).
        uint32_t first = 0;
        const size_t first_size = read_encoded_code_point(bytes + at, size - at, first);
        if (first_size != 0) first = fold(first, list.upcase);
        size_t matched_end = 0;
        for (const RedactionEntry& entry : list.entries) {
            size_t pos = at;
            if (first_size != 0 && entry.folded[0] == first)
                pos += first_size;
            else if (text[at] == '%' && entry.folded[0] == '%')
                pos += 1;
            else
                continue;
            size_t k = 1;
            for (; k < entry.folded.size() && pos < size; ++k) {
                const size_t m = match_one(bytes + pos, size - pos, entry.folded[k], list.upcase);
                if (m == 0) break;
                pos += m;
            }
            if (k == entry.folded.size()) {
                matched_end = pos;
                break;
            }
        }
        if (matched_end != 0) {
            out += redaction_mark;
            at = matched_end;
        } else {
            out.append(text + at, n);
            at += n;
        }
    }
    return out;
}
