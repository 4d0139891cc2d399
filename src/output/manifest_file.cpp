#include "output/manifest_file.h"

#include <windows.h>

#include <cstring>

#include "app/text_format.h"
#include "output/atomic_write.h"
#include "output/file_hash.h"

ManifestInfo manifest_info;

uint64_t recording_file_size(const wchar_t* path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return 0;
    return static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

void fill_manifest_info(const ManifestFacts& facts, bool stopped_early) {
    build_manifest_info(manifest_info, facts, stopped_early);
    manifest_info.size_bytes = recording_file_size(manifest_info.recording_path);
}

bool write_manifest(ManifestInfo& info, std::atomic<uint64_t>* hashed_bytes) {
    info.manifest_path[0] = L'\0';
    if (format_text(info.manifest_path, manifest_path_capacity, L"%ls.json", info.recording_path) < 0) {
        info.manifest_path[0] = L'\0';
        return false;
    }
    char hex[sha256_hex_capacity];
    if (!hash_file_sha256(info.recording_path, hex, hashed_bytes)) return false;
    char document[manifest_document_capacity];
    if (!render_manifest_json(info, hex, document)) return false;
    return write_file_atomic(info.manifest_path, document, strlen(document));
}
