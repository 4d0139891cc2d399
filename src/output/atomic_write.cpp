#include "output/atomic_write.h"

#include <windows.h>

#include <string>

#include "base/long_path.h"
#include "base/safe_file.h"
#include "base/unique_handle.h"

bool write_file_atomic(const wchar_t* final_path, const void* bytes, size_t length) {
    // Both names in the form the file functions take at any length; nothing is touched when the
    // temporary name is longer than Windows takes.
    const std::wstring target = file_api_path(final_path);
    const std::wstring temp = file_api_path(std::wstring(final_path) + L".tmp");
    if (!path_fits_windows(temp) || length > MAXDWORD) return false;

    bool good = false;
    {
        // Never through a link planted at the temporary name; a link there is left alone (and not
        // removed below either).
        UniqueFile file = create_new_plain_file(temp, GENERIC_WRITE, 0);
        if (!file) return false;
        DWORD written = 0;
        if (WriteFile(file.get(), bytes, static_cast<DWORD>(length), &written, nullptr) && written == length)
            good = FlushFileBuffers(file.get()) != 0;
    } // closed before the move in every case
    if (good && MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    DeleteFileW(temp.c_str());
    return false;
}
