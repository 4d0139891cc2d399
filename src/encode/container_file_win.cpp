/*
 * Adapts a Win32 file handle to the ContainerFile function table. The context is a pointer to the
 * caller's HANDLE. Reads and writes each carry their own offset in an OVERLAPPED structure, so
 * they do not depend on the file pointer or on the order of earlier calls. Large transfers are
 * split into pieces. Failures of writes, flushes and truncation are traced, and their error code
 * is restored for the caller.
 */
#include "encode/container_file_win.h"

#include "core/trace.h"

namespace {

// Positioned I/O in pieces of at most 64 MiB: one call's DWORD length is never the limit.
constexpr size_t piece_bytes = 64u << 20;

// Splits the 64-bit offset into two DWORDs: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
OVERLAPPED at_offset(uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

bool write_at(void* context, uint64_t offset, const uint8_t* data, size_t size) {
    const HANDLE file = *static_cast<HANDLE*>(context);
    // A 200 MiB write goes out as pieces of 64, 64, 64 and 8 MiB at consecutive offsets.
    while (size > 0) {
        const DWORD piece = static_cast<DWORD>(size < piece_bytes ? size : piece_bytes);
        OVERLAPPED at = at_offset(offset);
        DWORD written = 0;
        if (!WriteFile(file, data, piece, &written, &at) || written != piece) {
            // A short write can report success with no error set. That case is reported as
            // ERROR_HANDLE_DISK_FULL, so the caller still sees a reason.
            const DWORD error =
                written != piece && GetLastError() == ERROR_SUCCESS ? ERROR_HANDLE_DISK_FULL : GetLastError();
            trace_eventf(L"container.write_failed call=WriteFile error=%lu offset=%llu", error,
                         static_cast<unsigned long long>(offset));
            SetLastError(error); // for the caller, whom the trace must not mislead
            return false;
        }
        data += piece;
        offset += piece;
        size -= piece;
    }
    return true;
}

bool read_at(void* context, uint64_t offset, uint8_t* out, size_t size) {
    const HANDLE file = *static_cast<HANDLE*>(context);
    while (size > 0) {
        const DWORD piece = static_cast<DWORD>(size < piece_bytes ? size : piece_bytes);
        OVERLAPPED at = at_offset(offset);
        DWORD got = 0;
        if (!ReadFile(file, out, piece, &got, &at) || got != piece) return false; // a short file is no fault
        out += piece;
        offset += piece;
        size -= piece;
    }
    return true;
}

bool flush(void* context) {
    if (FlushFileBuffers(*static_cast<HANDLE*>(context))) return true;
    const DWORD error = GetLastError();
    trace_eventf(L"container.flush_failed call=FlushFileBuffers error=%lu", error);
    SetLastError(error);
    return false;
}

bool truncate(void* context, uint64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    // Setting the end of file to `size` cuts the file there, or extends it if the file is shorter.
    if (SetFileInformationByHandle(*static_cast<HANDLE*>(context), FileEndOfFileInfo, &end, sizeof end))
        return true;
    const DWORD error = GetLastError();
    trace_eventf(L"container.truncate_failed call=SetFileInformationByHandle error=%lu", error);
    SetLastError(error);
    return false;
}

} // namespace

ContainerFile container_file_for_handle(HANDLE* handle) {
    return ContainerFile{handle, write_at, read_at, flush, truncate};
}
