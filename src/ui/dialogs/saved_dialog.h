#pragma once
// The modeless "Recording Saved" window: a summary of the file that was just saved and five buttons
// (Open, Show in folder, Copy path, Delete, Close). It keeps its own copies of the recording's and
// the manifest's paths, so its buttons act on the file it describes even after a later recording has
// refilled the manifest record. At most one exists (its handle is saved_dialog_window, which the
// message loop gives keyboard navigation). User-interface thread only.
#include <windows.h>

inline constexpr int saved_summary_id = 2000;
inline constexpr int saved_open_id = 2001;
inline constexpr int saved_show_id = 2002;
inline constexpr int saved_copy_id = 2003;
inline constexpr int saved_delete_id = 2004;
inline constexpr wchar_t saved_dialog_title[] = L"Recording Saved";

// Builds the summary from manifest_info (and the recording's system_peak_level, which decides the
// "No app audio" hint), copies the two paths, closes an older saved window and opens a new one in
// front. A failed creation is silent.
void show_saved_dialog(bool manifest_written);

// The start of a recording: destroys an open saved window.
void close_saved_dialog();

// Sizes the window to its text at its monitor's DPI (wrapping above 700 pixels scaled), centres it in
// that monitor's work area and moves the buttons under the text. Measuring failures change nothing.
void fit_saved_dialog(HWND dialog);

// How "Open" hands the file to the shell: ShellExecuteW "open"; a result of 32 or less is a failure.
// Replaceable so that tests see what would be opened instead of starting a player.
using RecordingOpener = INT_PTR (*)(HWND owner, const wchar_t* path);
extern RecordingOpener saved_recording_opener;
