// Fuzzes what start-up does with a pending-manifest marker found in the output folder: its file name
// (16-bit units, as a directory listing gives it) and its bytes. An accepted name stands for a ".mp4"
// beside it that cannot leave the folder; an accepted marker is exactly the text its fields would
// write (one spelling per number), its hash goes in at the one placeholder, and a marker written for
// any path, size and time reads back as that recording's and no other's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "output/manifest.h"
#include "output/pending_manifest.h"

namespace {

constexpr char hash[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

wchar_t lower_ascii(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

bool ends_with_ascii_ignoring_case(const std::wstring& text, const std::wstring& suffix) {
    if (text.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i)
        if (lower_ascii(text[text.size() - suffix.size() + i]) != lower_ascii(suffix[i])) return false;
    return true;
}

void check_name(const std::wstring& marker_name) {
    std::wstring recording = L"stale";
    if (!pending_marker_recording_name(marker_name, recording)) {
        if (!recording.empty()) std::abort();
        return;
    }
    const size_t suffix = std::wcslen(pending_marker_suffix);
    if (recording.size() + suffix != marker_name.size() ||
        marker_name.compare(0, recording.size(), recording) != 0 ||
        !ends_with_ascii_ignoring_case(marker_name, pending_marker_suffix))
        std::abort();
    if (recording.size() <= 4 || !ends_with_ascii_ignoring_case(recording, L".mp4")) std::abort();
    for (const wchar_t c : recording)
        if (c < 0x20 || std::wcschr(L"\\/:*?\"<>|", c)) std::abort();
}

void check_marker(const uint8_t* data, size_t size) {
    const std::vector<char> bytes(data, data + size); // exact size: a read past the end is caught
    PendingMarker marker;
    if (!parse_pending_marker(bytes.data(), bytes.size(), marker)) return;
    const std::string again = "vorlith manifest pending 1\nsize " + std::to_string(marker.size_bytes) +
                              "\nwritten " + std::to_string(marker.last_write) + "\n" + marker.document;
    if (again != std::string(bytes.data(), bytes.size())) std::abort();

    std::string document;
    if (!complete_pending_document(marker, hash, document) || document.size() != marker.document.size())
        std::abort();
    size_t differ = 0;
    for (size_t i = 0; i < document.size(); ++i)
        differ += document[i] != marker.document[i];
    if (differ == 0 || differ > 64 || document.find(hash) == std::string::npos) std::abort();
    if (complete_pending_document(marker, "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF",
                                  document))
        std::abort();
    // The completed document has no placeholder left: as a marker it is refused.
    complete_pending_document(marker, hash, document);
    PendingMarker completed;
    const std::string reframed = again.substr(0, again.size() - marker.document.size()) + document;
    if (parse_pending_marker(reframed.data(), reframed.size(), completed)) std::abort();
}

uint64_t read_u64(const uint8_t* data) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | data[i];
    return value;
}

// A marker written for a path, size and time from the input reads back as that recording's only.
void check_round_trip(const uint8_t* data, size_t size) {
    if (size < 16) return;
    const uint64_t size_bytes = read_u64(data), last_write = read_u64(data + 8);
    const std::wstring path = fuzz_split(fuzz_units(data + 16, size - 16), 1).front();
    ManifestInfo info;
    build_recovered_manifest_info(info, path.c_str(), size_bytes);
    std::string text;
    if (!build_pending_marker(info, last_write, text)) return; // a document too long for the marker
    PendingMarker marker;
    if (!parse_pending_marker(text.data(), text.size(), marker) || marker.size_bytes != size_bytes ||
        marker.last_write != last_write)
        std::abort();
    if (!pending_marker_matches(marker, path, size_bytes, last_write) ||
        pending_marker_matches(marker, path, size_bytes ^ 1, last_write) ||
        pending_marker_matches(marker, path, size_bytes, last_write ^ 1) ||
        pending_marker_matches(marker, path + L"x", size_bytes, last_write))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check_name(fuzz_units(data, size));
    check_marker(data, size);
    check_round_trip(data, size);
    return 0;
}
