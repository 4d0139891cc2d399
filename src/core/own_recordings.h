#pragma once
// The unfinished files this process has named for its own recordings. Start-up's recovery runs on a
// worker while a recording may already be starting; it passes over these names, so a recording's own
// file is never reported as left behind or in use, nor touched. Any thread (guarded by its own lock).
// Portable: no Windows header.
#include <string>

// Called with a recording's temporary path before the file is created.
void note_own_recording_file(const std::wstring& path);
// True for a path noted above, compared as Windows compares names (case does not matter).
bool is_own_recording_file(const std::wstring& path);
// Forgets every noted path (for tests).
void forget_own_recording_files();
