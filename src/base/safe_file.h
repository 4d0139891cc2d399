#pragma once
// Opening the program's own files at names anyone can predict (beside a recording, in the output
// folder) so that nothing planted at such a name is followed: a symbolic link, a junction or another
// reparse point is opened itself (FILE_FLAG_OPEN_REPARSE_POINT) and refused, and so is a file with more
// than one hard link, whose other names may be anybody's file. Every check is made on the open handle,
// so a name swapped after the check cannot slip another file in. Windows only.
#include <windows.h>

#include <cstdint>
#include <string>

#include "base/unique_handle.h"

// The last error of a refused file (a link, a folder, a device, or a file with several links).
inline constexpr DWORD refused_file_error = 681; // ERROR_STOPPED_ON_SYMLINK (not in every SDK)

// What GetFileInformationByHandle and GetFileType tell of an open handle.
struct OpenFileFacts {
    DWORD attributes = 0; // FILE_ATTRIBUTE_*
    DWORD links = 0;      // the file's hard links (names)
    bool disk = false;    // GetFileType is FILE_TYPE_DISK (no device, pipe or console)
    uint64_t size = 0;
    uint64_t last_write = 0; // FILETIME units
};

// Reads the facts of an open handle; replaceable so that tests can report what Wine cannot make (a
// reparse point). False when the handle cannot be asked.
using OpenFileFactsReader = bool (*)(HANDLE file, OpenFileFacts& facts);
extern OpenFileFactsReader open_file_facts_reader;
bool read_open_file_facts(HANDLE file, OpenFileFacts& facts);

// A file on a disk, neither a folder nor a reparse point, with no second link (a count of 0, which
// some network file systems report, is taken as one).
bool is_plain_file(const OpenFileFacts& facts);

// Opens the existing file at `path` (any length: file_api_path is applied) and keeps the handle only
// when it is a plain file. FILE_READ_ATTRIBUTES is added to `access` for the check. `flags` are CreateFileW's attributes and flags; FILE_FLAG_OPEN_REPARSE_POINT
// is always added. `facts`, when given, receives the handle's facts. A refused file leaves an invalid
// handle and the last error refused_file_error.
UniqueFile open_plain_file(const std::wstring& path, DWORD access, DWORD share, DWORD flags = 0,
                           OpenFileFacts* facts = nullptr);

// Creates a new file at `path` (CREATE_NEW, never through what is there): a plain file already at that
// name is removed first, through a handle that was checked; anything else there (a link, a folder, a
// file with several links) is left alone and the call fails with refused_file_error.
UniqueFile create_new_plain_file(const std::wstring& path, DWORD access, DWORD share, DWORD flags = 0);

// For appending: the plain file at `path` (as open_plain_file), or a new one (CREATE_NEW) when there is
// none. `created`, when given, tells which.
UniqueFile open_or_create_plain_file(const std::wstring& path, DWORD access, DWORD share, DWORD flags = 0,
                                     bool* created = nullptr);
