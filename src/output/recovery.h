#pragma once
// Start-up recovery of unfinished recordings: ".tmp.mp4" files left in the output folder by a crash
// are renamed to ordinary ".mp4" names when they are crash-safe and get a "recovered" manifest; a file
// with at least one whole fragment (or one whose stop was cut while finishing it) is first finished in
// place into a standard MP4, as a stop would have done. Everything done is appended to
// "RECOVERED-RECORDINGS.txt" in that folder.
#include <cstdint>

// Runs once during start-up, on start-up's worker, over `folder` (the output folder when the program
// started: its own copy, so the settings may change meanwhile). Outside command-line mode a message box
// names the renamed files.
void recover_unfinished_recordings(const wchar_t* folder);

// A file that start-up finishes into a standard MP4: a fragmented MP4 with at least one whole fragment,
// one whose finishing was cut short, or an already standard one (mp4_examine_recording).
bool has_recording_layout(const wchar_t* path);

// A fragmented MP4 that can be played as it is: an initialisation segment and at least one whole fragment
// (mp4_examine walks its top-level boxes). `keep_bytes` receives how much of the file to keep: less
// than its size when it was cut inside a box other than "mdat".
bool is_crash_safe(const wchar_t* path, uint64_t& keep_bytes);

// True when the file was written to within the last 10 seconds (tested before it is opened), or
// cannot be opened for reading and writing while sharing only deletion (open elsewhere, or
// read-only). The probe never stops another process from renaming the file meanwhile.
bool is_in_use(const wchar_t* path);

// Appends one dated entry line to the list file in `folder`, after the header when the file is new.
void append_recovery_log(const wchar_t* folder, const wchar_t* text);
