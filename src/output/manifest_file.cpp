#include "output/manifest_file.h"

#include <windows.h>

#include <cstring>

#include "base/long_path.h"
#include "base/safe_file.h"
#include "base/unique_handle.h"
#include "output/atomic_write.h"
#include "output/file_hash.h"

ManifestInfo manifest_info;
ManifestHasher manifest_hasher = hash_file_sha256;

namespace {

// The hash of exactly the bytes the manifest names: the recording is opened as a plain file (no link
// followed, one name only), must have the size the document states, and is hashed through that same
// handle. A replaced hasher (tests) is handed the path once the same checks have passed.
bool hash_recording(const ManifestInfo& info, char* hex, std::atomic<uint64_t>* hashed_bytes) {
    hex[0] = '\0';
    OpenFileFacts facts;
    const UniqueFile file = open_plain_file(info.recording_path, GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OVERLAPPED, &facts);
    if (!file || facts.size != info.size_bytes) return false;
    if (manifest_hasher != hash_file_sha256)
        return manifest_hasher(info.recording_path.c_str(), hex, hashed_bytes);
    return hash_open_file_sha256(file.get(), info.size_bytes, hex, hashed_bytes);
}

} // namespace

uint64_t recording_file_size(const wchar_t* path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(file_api_path(path).c_str(), GetFileExInfoStandard, &data)) return 0;
    return static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

void fill_manifest_info(const ManifestFacts& facts, bool stopped_early) {
    build_manifest_info(manifest_info, facts, stopped_early);
    manifest_info.size_bytes = recording_file_size(manifest_info.recording_path.c_str());
}

bool write_manifest(ManifestInfo& info, std::atomic<uint64_t>* hashed_bytes) {
    info.manifest_path.clear();
    // Any length Windows takes; its ".tmp" companion (write_file_atomic) must be usable too.
    std::wstring manifest_path = info.recording_path + L".json";
    if (info.recording_path.empty() || !path_fits_windows(manifest_path + L".tmp")) return false;
    info.manifest_path = std::move(manifest_path);
    char hex[sha256_hex_capacity];
    if (!hash_recording(info, hex, hashed_bytes)) return false;
    char document[manifest_document_capacity];
    if (!render_manifest_json(info, hex, document)) return false;
    return write_file_atomic(info.manifest_path.c_str(), document, strlen(document));
}
