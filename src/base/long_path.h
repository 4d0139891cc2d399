#pragma once
// Paths of any length. Windows' wide file functions take a path of 260 units or more in the
// extended-length form ("\\?\C:\..." or "\\?\UNC\server\share\...") on every Windows 10, with or
// without the LongPathsEnabled policy; the plain form works there only with the policy on. Every path
// the program derives is formed in a std::wstring (never cut) and handed to the file functions through
// file_api_path. The pure rules are portable (no Windows header); the functions marked "Windows only"
// are built for Windows only.
#include <cstddef>
#include <string>

// MAX_PATH: a path this long or longer needs the extended-length form without the policy.
inline constexpr size_t short_path_limit = 260;
// CreateDirectoryW takes less without the prefix: room for an 8.3 file name is kept below MAX_PATH.
inline constexpr size_t short_directory_limit = 248;
// The longest path the wide file functions take, the "\\?\" prefix included.
inline constexpr size_t longest_path_length = 32767;

// "C:\..." (drive, colon, separator) or "\\server\share..." ('/' counts as a separator). False for a
// relative path, "C:name" (relative to that drive's current folder), "\name" (relative to the current
// drive) and a path already in extended-length or device form ("\\?\", "\\.\").
bool is_absolute_path(const std::wstring& path);

// The form for the file functions. Returned unchanged: a path shorter than `limit` units (so short
// paths behave exactly as before), a relative one and one already in "\\?\" or "\\.\" form. Otherwise
// "\\?\" goes before a drive path and "\\?\UNC\" replaces the "\\" of a UNC path. The prefix turns off
// the system's own clean-up, so the result also has '/' turned into '\', repeated separators merged and
// "." and ".." components resolved (never above the drive or share); a trailing separator stays.
std::wstring extended_length_path(const std::wstring& path, size_t limit = short_path_limit);

// The file functions can take `path`: not empty, and its extended-length form is at most
// longest_path_length units.
bool path_fits_windows(const std::wstring& path);

// `folder` and `name` with one backslash between them (none added to an empty folder or after a
// trailing '\' or '/').
std::wstring join_path(const std::wstring& folder, const std::wstring& name);

// Everything before the last separator; a drive's root keeps its backslash ("C:\a.mp4" -> "C:\").
// Empty when the path has no separator.
std::wstring parent_folder(const std::wstring& path);

// The last component: the text after the last '\' or '/' (the whole text when there is none).
const wchar_t* file_name_part(const wchar_t* path);

// --- Windows only ---

// `path` as file_api_path hands it over: a long one is made absolute and clean by GetFullPathNameW
// (which takes any length and also drops trailing dots and spaces of components, as the plain form
// would) and then put into extended-length form. Short paths come back unchanged. Use it for every
// CreateFileW, MoveFileExW, DeleteFileW, FindFirstFileW, GetFileAttributes(Ex)W, CreateDirectoryW,
// GetDiskFreeSpaceExW and profile-function call on a derived path; pass short_directory_limit for
// CreateDirectoryW.
std::wstring file_api_path(const std::wstring& path, size_t limit = short_path_limit);

// GetFullPathNameW of `path`, however long. False (and `out` empty) when it fails or the result does not
// fit the file functions.
bool full_path_name(const wchar_t* path, std::wstring& out);

// GetModuleFileNameW of the executable, however long. False (and `out` empty) when it fails.
bool module_file_path(std::wstring& out);

// GetFileAttributesW through file_api_path: anything exists there / a directory exists there.
bool path_exists(const std::wstring& path);
bool directory_exists(const std::wstring& path);

// Makes `path` a directory, creating missing parents, at any length. True when it is a directory
// afterwards (also when it existed). Paths shorter than short_directory_limit go through
// SHCreateDirectoryExW as before; longer ones through CreateDirectoryW in extended-length form.
bool create_directory_tree(const std::wstring& path);
