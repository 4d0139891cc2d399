#include "base/safe_file.h"

#include "base/long_path.h"

OpenFileFactsReader open_file_facts_reader = read_open_file_facts;

bool read_open_file_facts(HANDLE file, OpenFileFacts& facts) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) return false;
    facts.attributes = info.dwFileAttributes;
    facts.links = info.nNumberOfLinks;
    facts.disk = GetFileType(file) == FILE_TYPE_DISK;
    facts.size = static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    facts.last_write =
        static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 | info.ftLastWriteTime.dwLowDateTime;
    return true;
}

bool is_plain_file(const OpenFileFacts& facts) {
    // More than one name is refused; some network file systems report no count (0) for a plain file.
    return facts.disk && facts.links <= 1 &&
           (facts.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

namespace {

// Keeps `file` only when it is a plain file; otherwise closes it with refused_file_error.
UniqueFile checked(UniqueFile file, OpenFileFacts* facts) {
    if (!file) return file;
    OpenFileFacts seen;
    if (!open_file_facts_reader(file.get(), seen)) {
        const DWORD error = GetLastError();
        file.reset();
        SetLastError(error != 0 ? error : refused_file_error);
        return file;
    }
    if (!is_plain_file(seen)) {
        file.reset();
        SetLastError(refused_file_error);
        return file;
    }
    if (facts) *facts = seen;
    return file;
}

UniqueFile create_new(const std::wstring& api_path, DWORD access, DWORD share, DWORD flags) {
    return UniqueFile(CreateFileW(api_path.c_str(), access | FILE_READ_ATTRIBUTES, share, nullptr, CREATE_NEW,
                                  (flags ? flags : FILE_ATTRIBUTE_NORMAL) | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr));
}

} // namespace

UniqueFile open_plain_file(const std::wstring& path, DWORD access, DWORD share, DWORD flags,
                           OpenFileFacts* facts) {
    // Read-attributes access for the check on the handle (an append-only handle could not be asked).
    return checked(
        UniqueFile(CreateFileW(file_api_path(path).c_str(), access | FILE_READ_ATTRIBUTES, share, nullptr,
                               OPEN_EXISTING, flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)),
        facts);
}

UniqueFile create_new_plain_file(const std::wstring& path, DWORD access, DWORD share, DWORD flags) {
    const std::wstring api_path = file_api_path(path);
    UniqueFile file = create_new(api_path, access, share, flags);
    if (file || GetLastError() != ERROR_FILE_EXISTS) return file;
    {
        // A stale file of ours: removed through the handle that was checked, so the deletion cannot
        // reach another file put there meanwhile. It goes when this handle closes.
        UniqueFile stale =
            checked(UniqueFile(CreateFileW(api_path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr)),
                    nullptr);
        if (!stale) return stale;
        FILE_DISPOSITION_INFO dispose{TRUE};
        if (!SetFileInformationByHandle(stale.get(), FileDispositionInfo, &dispose, sizeof dispose))
            return UniqueFile();
    }
    // Whatever appeared there since the removal makes this fail: nothing existing is ever opened.
    return create_new(api_path, access, share, flags);
}

UniqueFile open_or_create_plain_file(const std::wstring& path, DWORD access, DWORD share, DWORD flags,
                                     bool* created) {
    if (created) *created = false;
    const std::wstring api_path = file_api_path(path);
    // Twice at most: a file created by someone else between the two calls is opened (and checked) then.
    for (int attempt = 0; attempt < 2; ++attempt) {
        UniqueFile file = open_plain_file(api_path, access, share, flags);
        if (file || GetLastError() != ERROR_FILE_NOT_FOUND) return file;
        file = create_new(api_path, access, share, flags);
        if (file) {
            if (created) *created = true;
            return file;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    return UniqueFile();
}
