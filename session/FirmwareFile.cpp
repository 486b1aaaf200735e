/*
 * Reads a .fw file in three guarded steps: stat refuses anything but a regular file before
 * opening, fstat on the descriptor refuses again, and the read stops at capacity + 1 bytes so
 * Sendable can tell an overlong file by its length.
 */
#include "session/FirmwareFile.h"

#include "protocol/FirmwareImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace corvane {

const char* const kInvalidFirmwareFile = "Invalid file(.fw)!";

bool FirmwareFile::Sendable() const {
    return status == Status::Read &&
           IsAcceptableFirmwareLength(static_cast<long long>(bytes.size()));
}

FirmwareFile ReadFirmwareFile(const std::string& path) {
    FirmwareFile file;
    struct stat st {};
    // A missing path or failed stat keeps the default status Unreadable, with errno saved in
    // error.
    if (::stat(path.c_str(), &st) != 0) {
        file.error = errno;
        return file;
    }
    if (!S_ISREG(st.st_mode)) {
        file.status = FirmwareFile::Status::NotAFile;
        return file;
    }
    // Non-blocking and checked again once open: the path may have been swapped meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        file.error = errno;
        return file;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        file.status = FirmwareFile::Status::NotAFile;
        return file;
    }
    // One byte more than the image holds tells a file that is too long.
    const std::size_t limit = kFirmwareImageCapacity + 1;
    file.bytes.resize(limit);
    std::size_t got = 0;
    while (got < limit) {
        const ssize_t n = ::read(fd, file.bytes.data() + got, limit - got);
        // A read interrupted by a signal is retried; any other error empties bytes and keeps
        // errno.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            file.error = errno;
            ::close(fd);
            file.bytes.clear();
            return file;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // A file shorter than the limit reached end of file early, so bytes is cut to what arrived.
    file.bytes.resize(got);
    file.status = FirmwareFile::Status::Read;
    return file;
}

}  // namespace corvane
