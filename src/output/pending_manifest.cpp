/*
 * Keeps a recording's manifest pending on disk and finishes it later. build_pending_marker writes
 * a header line, the recording's size and last-write value, then the whole manifest document with
 * a placeholder in place of the hash. parse_pending_marker reads that text back and accepts only
 * the exact layout. pending_marker_matches checks the marker against the file as it now stands.
 * complete_pending_document then puts the real hash where the placeholder was.
 */
#include "output/pending_manifest.h"

#include <cstring>
#include <cwctype>

#include "base/windows_names.h"
#include "output/json_writer.h"

namespace {

constexpr char marker_header[] = "vorlith manifest pending 1\n";
constexpr char placeholder_hash[] = "0000000000000000000000000000000000000000000000000000000000000000";
// The leading newline and indent are part of the match; JSON escapes newlines inside strings, so
// no string value can imitate this line.
constexpr char hash_line_start[] = "\n    \"sha256\": \"";

// Compares character by character after towlower; a suffix longer than the text never matches.
bool ends_with_ignoring_case(const std::wstring& text, const wchar_t* suffix) {
    const size_t n = std::wcslen(suffix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::towlower(text[text.size() - n + i]) != std::towlower(suffix[i])) return false;
    return true;
}

// "<key> <decimal>\n" at `at`; moves `at` past it.
bool read_number_line(const std::string& text, size_t& at, const char* key, uint64_t& value) {
    const size_t key_length = std::strlen(key);
    if (text.compare(at, key_length, key) != 0 || at + key_length >= text.size() ||
        text[at + key_length] != ' ')
        return false;
    size_t i = at + key_length + 1;
    const size_t first = i;
    value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        // Refuses a value that would pass UINT64_MAX; for example, value 1844674407370955161
        // followed by digit 6 gives (UINT64_MAX - 6) / 10 = 1844674407370955160, which is smaller,
        // so the line is refused.
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    if (i == first || i >= text.size() || text[i] != '\n') return false;
    // "0" alone is accepted, but "007" is refused.
    if (text[first] == '0' && i - first > 1) return false; // one spelling per number
    at = i + 1;
    return true;
}

// Where the placeholder hash's digits start, when the document has exactly one hash line holding it.
size_t placeholder_at(const std::string& document) {
    const size_t line = document.find(hash_line_start);
    // A second hash line would make the place to fill ambiguous, so it counts as no placeholder.
    if (line == std::string::npos || document.find(hash_line_start, line + 1) != std::string::npos)
        return std::string::npos;
    const size_t digits = line + std::strlen(hash_line_start);
    // The 64 digits must be followed directly by the closing quote and the end of the line.
    if (document.compare(digits, 64, placeholder_hash) != 0 || document.compare(digits + 64, 2, "\"\n") != 0)
        return std::string::npos;
    return digits;
}

std::string path_member(const std::wstring& path) {
    char buffer[manifest_document_capacity];
    JsonWriter writer = json_writer(buffer, sizeof buffer);
    json_append(writer, "\n    \"path\": ");
    json_append_string(writer, path.c_str());
    json_append(writer, ",\n");
    // Empty when the writer ran out of room; pending_marker_matches treats that as no match.
    return writer.ok ? std::string(buffer, writer.length) : std::string();
}

} // namespace

bool pending_marker_recording_name(const std::wstring& marker_name, std::wstring& recording_name) {
    recording_name.clear();
    // Judged as Windows reads it: a name that normalisation would change, or a device name
    // ("COM1.mp4.manifest-pending"), would make start-up open something else.
    if (!is_plain_file_name(marker_name)) return false;
    if (!ends_with_ignoring_case(marker_name, pending_marker_suffix)) return false;
    const std::wstring name = marker_name.substr(0, marker_name.size() - std::wcslen(pending_marker_suffix));
    // A name of exactly four characters is ".mp4" alone, with nothing before the extension.
    if (!ends_with_ignoring_case(name, L".mp4") || name.size() == 4) return false;
    for (const wchar_t c : name)
        if (c < 0x20 || std::wcschr(L"\\/:*?\"<>|", c)) return false;
    if (!is_plain_file_name(name)) return false;
    recording_name = name;
    return true;
}

bool build_pending_marker(const ManifestInfo& info, uint64_t last_write, std::string& out) {
    char document[manifest_document_capacity];
    // The placeholder has the same length as a real hash, so completing the document later changes
    // no other offset.
    if (!render_manifest_json(info, placeholder_hash, document)) return false;
    out = marker_header;
    out += "size " + std::to_string(info.size_bytes) + "\n";
    out += "written " + std::to_string(last_write) + "\n";
    out += document;
    return true;
}

bool parse_pending_marker(const char* data, size_t length, PendingMarker& out) {
    out = PendingMarker{};
    // The length is checked before any copy is made.
    if (!data || length > pending_marker_limit) return false;
    const std::string text(data, length);
    size_t at = std::strlen(marker_header);
    if (text.compare(0, at, marker_header) != 0) return false;
    if (!read_number_line(text, at, "size", out.size_bytes) ||
        !read_number_line(text, at, "written", out.last_write))
        return false;
    std::string document = text.substr(at);
    // A whole document: from "{" to the closing "}", with the placeholder where the hash goes.
    if (document.size() >= manifest_document_capacity || document.compare(0, 2, "{\n") != 0 ||
        document.size() < 4 || document.compare(document.size() - 3, 3, "\n}\n") != 0 ||
        document.find('\0') != std::string::npos || placeholder_at(document) == std::string::npos)
        return false;
    // Ties the "size" line to the document's own size_bytes member; a marker whose lines disagree
    // with its document is refused.
    const std::string size_member = "\n    \"size_bytes\": " + std::to_string(out.size_bytes) + ",\n";
    if (document.find(size_member) == std::string::npos) return false;
    out.document = std::move(document);
    return true;
}

bool pending_marker_matches(const PendingMarker& marker, const std::wstring& recording_path,
                            uint64_t size_bytes, uint64_t last_write) {
    // Any change to the file's size or last-write value since the marker was written makes it
    // stale.
    if (marker.size_bytes != size_bytes || marker.last_write != last_write) return false;
    const std::string member = path_member(recording_path);
    return !member.empty() && marker.document.find(member) != std::string::npos;
}

bool complete_pending_document(const PendingMarker& marker, const char* sha256_hex, std::string& document) {
    document.clear();
    // Only 64 lowercase hexadecimal digits are accepted, matching the placeholder's length.
    if (!sha256_hex || std::strlen(sha256_hex) != 64) return false;
    for (size_t i = 0; i < 64; ++i) {
        const char c = sha256_hex[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    const size_t at = placeholder_at(marker.document);
    if (at == std::string::npos) return false;
    document = marker.document;
    document.replace(at, 64, sha256_hex);
    return true;
}
