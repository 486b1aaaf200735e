#pragma once
// Reading a .fw file without ever blocking: only a regular file is opened, so a FIFO, a device
// or a socket named by mistake is refused instead of hanging the program inside open or read.

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

struct FirmwareFile {
    enum class Status {
        Read,        // bytes holds the file, or its first capacity + 1 bytes
        NotAFile,    // not a regular file: refused without opening it
        Unreadable,  // missing, no permission, read error: error says why
    };
    Status status = Status::Unreadable;
    std::vector<std::uint8_t> bytes;
    int error = 0;  // errno, for Unreadable

    // Read, and of a length the firmware image can take.
    bool Sendable() const;
};

FirmwareFile ReadFirmwareFile(const std::string& path);

// "Invalid file(.fw)!", what the operator is told of a file that is not sendable.
extern const char* const kInvalidFirmwareFile;

}  // namespace corvane
