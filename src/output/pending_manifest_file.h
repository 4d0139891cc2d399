#pragma once
// The pending-manifest marker on disk (rules in pending_manifest.h): the save writes it before the
// hash starts and removes it when the save has ended; start-up writes the manifests that a save ended
// by shutdown, sign-out or a crash left pending.
#include <atomic>
#include <cstdint>

#include "output/manifest.h"

// write_manifest(info, hashed_bytes) with the marker "<recording>.manifest-pending" beside the
// recording for as long as it runs. The marker stays open meanwhile, so a start-up of another instance
// leaves it alone; a marker that cannot be written is traced and the manifest is written anyway.
// Any thread; `info` belongs to the call.
bool write_manifest_marked(ManifestInfo& info, std::atomic<uint64_t>* hashed_bytes = nullptr);

// The marker alone, written and closed, for a save that has no time left for the hash (the session
// ends): the next start writes the manifest from it. True when the marker is on disk. Any thread.
bool write_pending_marker(const ManifestInfo& info);

struct PendingManifestsRun {
    int written; // manifests written from a marker
    int failed;  // markers that matched their recording, but the manifest could not be written
    int refused; // markers of ours that no longer match a recording here (removed)
    int in_use;  // markers another running save still holds (left alone)
};

// Start-up, before anything records (user-interface thread): every valid marker in `folder` whose
// recording is there unchanged becomes that recording's manifest (unless one exists already) and is
// removed; markers of ours that match nothing are removed; files that are not ours are left alone.
// Each manifest written or not written is appended to the folder's recovery list.
PendingManifestsRun finish_pending_manifests(const wchar_t* folder);
