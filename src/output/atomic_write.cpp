#include "output/atomic_write.h"

#include <windows.h>

#include "app/text_format.h"
#include "base/unique_handle.h"

bool write_file_atomic(const wchar_t* final_path, const void* bytes, size_t length) {
    wchar_t temp[MAX_PATH];
    if (format_text(temp, MAX_PATH, L"%ls.tmp", final_path) < 0) return false; // nothing touched yet
    if (length > MAXDWORD) return false;

    bool good = false;
    {
        UniqueFile file(
            CreateFileW(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return false;
        DWORD written = 0;
        if (WriteFile(file.get(), bytes, static_cast<DWORD>(length), &written, nullptr) && written == length)
            good = FlushFileBuffers(file.get()) != 0;
    } // closed before the move in every case
    if (good && MoveFileExW(temp, final_path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    DeleteFileW(temp);
    return false;
}
