#pragma once
// Reading and writing Settings in the INI file through the Windows profile functions.
#include <windows.h>

#include <string>

#include "core/settings.h"

// Every field as its default; OutputFolder is the user's Videos folder (empty when unresolvable).
void settings_set_defaults(Settings& s);

// Reads every key of `path` over the current contents (absent or invalid keys keep their value),
// then normalises, validates (with its trace event) and fixes the profile. A text longer than its
// field (an OutputFolder of 260 characters or more) is never cut: it keeps its value and the user is
// told (show_notice).
void settings_load(Settings& s, const wchar_t* path);

// Clamps the values and traces "config.values ...". Also run by the settings dialog on OK.
void settings_validate(Settings& s);

// Writes every key (section "vorlith"). A file that does not exist yet is created as
// UTF-16LE with a byte-order mark first, so text outside the ANSI code page round-trips; an existing
// file keeps its encoding. Failures are silent.
void settings_save_to(const Settings& s, const wchar_t* path);
void settings_save(const Settings& s); // to ini_path

// The legacy settings file beside `settings_path` ("quib..." for "vorlith..."), at any length; false
// when there is none.
bool legacy_settings_path_for(const wchar_t* settings_path, std::wstring& out);

// The settings file of the executable at `exe_path` (any length): that path with its extension
// replaced by ".ini", never cut (a cut path names some other file). False, with `out` empty, when
// there is no file name or the result is longer than the file functions take.
bool settings_path_for_exe(const wchar_t* exe_path, std::wstring& out);
bool legacy_settings_path(std::wstring& out); // beside ini_path
