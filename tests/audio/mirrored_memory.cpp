/*
 * Gives test rings their doubled memory by mapping one shared block twice, back to back, so byte i
 * and byte i + size are the same memory. Windows maps a pagefile-backed section into an address
 * range that was reserved and then freed. Other systems map a memfd over both halves of an
 * anonymous reservation. Whenever the setup fails, data_ stays null and the destructor does
 * nothing.
 */
#include "audio/mirrored_memory.h"

#ifdef _WIN32
#include <windows.h>

MirroredMemory::MirroredMemory(size_t size) : size_(size) {
    HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        static_cast<DWORD>(size), nullptr);
    if (!section) return;
    // Freeing the reservation before mapping leaves a window where another thread can take the
    // range, so placement is retried up to 8 times.
    for (int attempt = 0; attempt < 8 && !data_; ++attempt) {
        void* range = VirtualAlloc(nullptr, 2 * size, MEM_RESERVE, PAGE_NOACCESS);
        if (!range) break;
        VirtualFree(range, 0, MEM_RELEASE);
        auto* base = static_cast<uint8_t*>(range);
        void* first = MapViewOfFileEx(section, FILE_MAP_ALL_ACCESS, 0, 0, size, base);
        void* second =
            first ? MapViewOfFileEx(section, FILE_MAP_ALL_ACCESS, 0, 0, size, base + size) : nullptr;
        if (first && second) {
            data_ = base;
        } else if (first) {
            UnmapViewOfFile(first);
        }
    }
    // Mapped views keep the section alive, so the handle can close on success and failure alike.
    CloseHandle(section);
}

MirroredMemory::~MirroredMemory() {
    if (!data_) return;
    UnmapViewOfFile(data_);
    UnmapViewOfFile(data_ + size_);
}
#else
#include <sys/mman.h>
#include <unistd.h>

MirroredMemory::MirroredMemory(size_t size) : size_(size) {
    const int fd = memfd_create("ring", 0);
    if (fd < 0) return;
    if (ftruncate(fd, static_cast<off_t>(size)) == 0) {
        // The PROT_NONE reservation holds 2 * size contiguous addresses, and each MAP_FIXED
        // mapping replaces one half of it.
        void* range = mmap(nullptr, 2 * size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (range != MAP_FAILED) {
            auto* base = static_cast<uint8_t*>(range);
            if (mmap(base, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0) != MAP_FAILED &&
                mmap(base + size, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0) != MAP_FAILED)
                data_ = base;
            else
                munmap(range, 2 * size);
        }
    }
    // The mappings keep the memfd's memory referenced after the descriptor closes.
    close(fd);
}

MirroredMemory::~MirroredMemory() {
    // One munmap over 2 * size removes both views.
    if (data_) munmap(data_, 2 * size_);
}
#endif
