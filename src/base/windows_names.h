#pragma once
// How Windows reads a file name, for names the program finds in a folder or is given: the Win32 file
// functions drop a name's trailing dots and spaces, and names such as "COM1" or "NUL.txt" open a
// device instead of a file. Portable: no Windows header.
#include <string>

// `name` as the Win32 file functions read it: trailing dots and spaces removed ("clip.mp4. " ->
// "clip.mp4"). A name of dots and spaces only comes back empty.
std::wstring normalised_file_name(const std::wstring& name);

// A reserved device name: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0 to COM9 and LPT0 to LPT9 (also
// with the superscript digits 1, 2 and 3), in any letter case, alone or before an extension or a
// colon ("COM1.tmp.mp4", "nul.txt", "LPT1:"), with spaces before the extension ("NUL .txt"), and
// after normalisation ("CON.").
bool is_dos_device_name(const std::wstring& name);

// True when `a` and `b` are the same text as Windows compares names and device ids: letter by letter,
// ignoring case.
bool same_text_ignoring_case(const std::wstring& a, const std::wstring& b);

// A name the program may open as found: unchanged by normalisation, not empty, and no device name.
bool is_plain_file_name(const std::wstring& name);
