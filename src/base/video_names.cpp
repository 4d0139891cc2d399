/*
 * Looks up codec and profile rows by their setting value and returns a fixed fallback text when
 * the value falls outside the table.
 */
#include "base/video_names.h"

#include <iterator>

namespace {
template <class Row, size_t N>
const Row* row_of(const Row (&table)[N], int32_t code) {
    // Example: in the three-row codec table, 2 gives the AV1 row, while 3 or -1 give null and so
    // the fallback.
    return code >= 0 && static_cast<size_t>(code) < N ? &table[code] : nullptr;
}
} // namespace

const wchar_t* video_codec_display_name(int32_t code) {
    const auto* row = row_of(video_codec_table, code);
    return row ? row->display : L"Unknown";
}

const wchar_t* video_profile_display_name(int32_t code) {
    const auto* row = row_of(video_profile_table, code);
    return row ? row->display : L"Unknown";
}

const char* video_codec_manifest_name(int32_t code) {
    const auto* row = row_of(video_codec_table, code);
    return row ? row->manifest : "unknown";
}

const char* video_profile_manifest_name(int32_t code) {
    const auto* row = row_of(video_profile_table, code);
    return row ? row->manifest : "unknown";
}

// Any nonzero value counts as fragmented output.
const wchar_t* container_display_name(uint32_t fragmented_output) {
    return fragmented_output != 0 ? L"crash-safe MP4 (standard once stopped)"
                                  : L"standard MP4 (not crash-safe)";
}
