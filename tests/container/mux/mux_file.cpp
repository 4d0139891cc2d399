/*
 * Adapts a POSIX descriptor to ContainerFile's table of a context pointer plus write, read, flush
 * and truncate callbacks. PowerCutFile wraps any ContainerFile and passes writes through to its
 * inner file until byte `limit`; after that it drops them silently while still reporting success.
 * Reads always reach the inner file, so a writer or examiner can still see what was kept, while
 * flush and truncate become no-ops that succeed once cut. Each file() hands out callbacks bound to
 * `this`, so the object must outlive every ContainerFile made from it.
 */
#include "mux/mux_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool posix_write(void* context, uint64_t offset, const uint8_t* data, size_t size) {
    const int fd = static_cast<PosixFile*>(context)->fd;
    while (size > 0) {
        // pwrite may write fewer bytes than asked, so the loop continues from the advanced offset.
        // A return of 0 counts as failure so the loop cannot spin forever.
        const ssize_t n = pwrite(fd, data, size, static_cast<off_t>(offset));
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

bool posix_read(void* context, uint64_t offset, uint8_t* out, size_t size) {
    const int fd = static_cast<PosixFile*>(context)->fd;
    while (size > 0) {
        const ssize_t n = pread(fd, out, size, static_cast<off_t>(offset));
        if (n <= 0) return false; // a short file is a failed read
        out += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

bool posix_flush(void* context) {
    return fdatasync(static_cast<PosixFile*>(context)->fd) == 0;
}

bool posix_truncate(void* context, uint64_t size) {
    return ftruncate(static_cast<PosixFile*>(context)->fd, static_cast<off_t>(size)) == 0;
}

bool cut_write(void* context, uint64_t offset, const uint8_t* data, size_t size) {
    PowerCutFile& f = *static_cast<PowerCutFile*>(context);
    if (f.cut) return true; // the program would not know: it has no power to learn it
    // With limit 1000, a write of 200 bytes at offset 900 stores 100 bytes and sets `cut`. A write
    // ending exactly at 1000 passes through whole and leaves `cut` unset.
    if (offset + size <= f.limit) return f.inner.write_at(f.inner.context, offset, data, size);
    f.cut = true;
    // A write starting at or past the limit stores nothing but still marks the power as gone.
    if (offset >= f.limit) return true;
    return f.inner.write_at(f.inner.context, offset, data, static_cast<size_t>(f.limit - offset));
}

bool cut_read(void* context, uint64_t offset, uint8_t* out, size_t size) {
    const PowerCutFile& f = *static_cast<PowerCutFile*>(context);
    return f.inner.read_at(f.inner.context, offset, out, size);
}

bool cut_flush(void* context) {
    const PowerCutFile& f = *static_cast<PowerCutFile*>(context);
    // Once cut, the sync is skipped yet reported as done, matching the silent writes.
    return f.cut || f.inner.flush(f.inner.context);
}

bool cut_truncate(void* context, uint64_t size) {
    const PowerCutFile& f = *static_cast<PowerCutFile*>(context);
    return f.cut || f.inner.truncate(f.inner.context, size);
}

} // namespace

PosixFile::~PosixFile() {
    if (fd >= 0) close(fd);
}

bool PosixFile::open(const std::string& path, bool create) {
    // Creating truncates any existing file. Mode 0644 applies only when the file is created.
    fd = ::open(path.c_str(), create ? O_RDWR | O_CREAT | O_TRUNC : O_RDWR, 0644);
    return fd >= 0;
}

uint64_t PosixFile::size() const {
    struct stat st {};
    // A failed fstat reports size 0.
    return fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

ContainerFile PosixFile::file() {
    return ContainerFile{this, posix_write, posix_read, posix_flush, posix_truncate};
}

ContainerFile PowerCutFile::file() {
    return ContainerFile{this, cut_write, cut_read, cut_flush, cut_truncate};
}
