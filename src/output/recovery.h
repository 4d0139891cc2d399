#pragma once
// Start-up recovery of unfinished recordings: ".tmp.mp4" files left in the output folder by a crash
// are renamed to ordinary ".mp4" names when they are crash-safe (fragmented) and get a "recovered"
// manifest; everything done is appended to "RECOVERED-RECORDINGS.txt" in that folder.

// Runs once during start-up on the user-interface thread, before anything can record. Outside
// command-line mode a message box names the renamed files.
void recover_unfinished_recordings();

// A fragmented MP4 whose first fragment reached the disk (reads at most its first 64 KiB).
bool is_crash_safe(const wchar_t* path);

// True when the file cannot be opened for reading and writing without sharing (open elsewhere, or
// read-only), or was written to within the last 10 seconds.
bool is_in_use(const wchar_t* path);

// Appends one dated entry line to the list file in `folder`, after the header when the file is new.
void append_recovery_log(const wchar_t* folder, const wchar_t* text);
