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

// The forms of one candidate: as written, and for a path each separator style with and without a
// trailing separator.
std::vector<std::wstring> forms_of(const std::wstring& text) {
    std::vector<std::wstring> forms{text};
    if (std::none_of(text.begin(), text.end(), is_separator)) return forms;
    std::wstring bare = with_separator(text, L'/', L"\\");
    while (!bare.empty() && bare.back() == L'\\')
        bare.pop_back();
    // A drive root or a run of separators has no meaningful forms: 3 characters or fewer stay visible.
    if (bare.size() <= 3) return forms;
    for (const wchar_t* separator : {L"\\", L"/", L"\\\\"}) {
        const std::wstring form = with_separator(bare, L'\\', separator);
        forms.push_back(form);
        forms.push_back(form + separator);
    }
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

} // namespace

void build_redaction_list(const std::vector<RedactionCandidate>& candidates, const uint16_t* upcase,
                          RedactionList& list) {
    list.entries.clear();
    list.upcase = upcase;
    size_t taken = 0;
    for (const RedactionCandidate& candidate : candidates) {
        if (taken == redaction_candidate_limit) break;
        if (candidate.text.size() <= 3) continue;
        ++taken;
        for (const std::wstring& form : forms_of(candidate.text)) {
            std::string utf8;
            RedactionEntry entry{};
            if (!to_utf8(form, utf8) || !code_points(utf8, upcase, entry.folded)) continue;
            entry.byte_length = utf8.size();
            const bool known = std::any_of(list.entries.begin(), list.entries.end(),
                                           [&](const RedactionEntry& e) { return e.folded == entry.folded; });
            if (!known) list.entries.push_back(std::move(entry));
        }
    }
    std::stable_sort(
        list.entries.begin(), list.entries.end(),
        [](const RedactionEntry& a, const RedactionEntry& b) { return a.byte_length > b.byte_length; });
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
        const uint32_t first = fold(code, list.upcase);
        size_t matched_end = 0;
        for (const RedactionEntry& entry : list.entries) {
            if (entry.folded[0] != first) continue;
            size_t pos = at + n;
            size_t k = 1;
            for (; k < entry.folded.size() && pos < size; ++k) {
                uint32_t next = 0;
                const size_t m = read_utf8_code_point(bytes + pos, size - pos, next);
                if (m == 0 || fold(next, list.upcase) != entry.folded[k]) break;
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
