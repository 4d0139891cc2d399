#pragma once
// The manifest on disk: the process-wide record filled by the stop sequence, and writing a record's
// document beside its recording as "<recording>.json".
#include <atomic>
#include <cstdint>

#include "output/manifest.h"

// Written only on the user-interface thread: by fill_manifest_info and write_manifest during the
// stop sequence; read by the saved dialog and the pre-flight test result.
extern ManifestInfo manifest_info;

// Fills manifest_info from the facts of the stopped recording (every capture and encoder thread has
// ended) and the recording file's size. `stopped_early`: the file could not be written or the encoder
// stopped responding.
void fill_manifest_info(const ManifestFacts& facts, bool stopped_early);

// How write_manifest hashes the recording (hash_file_sha256, through the checked handle); replaceable
// so that tests can make the hash of a long recording take as long as they need (a replacement is
// called with the path after write_manifest's checks).
using ManifestHasher = bool (*)(const wchar_t* path, char* hex_out, std::atomic<uint64_t>* hashed_bytes);
extern ManifestHasher manifest_hasher;

// Sets info.manifest_path, hashes the recording, renders the document and writes it atomically.
// The recording must be a plain file (open_plain_file: no link, one name) of info.size_bytes bytes,
// and exactly those bytes are hashed through the handle that was checked.
// True only when the manifest now exists with the whole document; shows nothing itself.
// `hashed_bytes`, when given, counts the recording's bytes hashed so far (the progress display).
bool write_manifest(ManifestInfo& info, std::atomic<uint64_t>* hashed_bytes = nullptr);

// The recording file's size in bytes; 0 when it cannot be read.
uint64_t recording_file_size(const wchar_t* path);
