/*
 * Completes a frame's or block's checksum, writes the bytes on the serial or TCP link chosen by
 * the radio, and logs them.
 */
#include "link/DeviceSender.h"

namespace corvane {

void DeviceSender::SendToDevice(std::size_t length, std::uint8_t* buffer) {
    if (length == kFrameSize) {
        buffer[12] = FrameChecksum(buffer);
    } else if (length == kBlockDataSize) {
        buffer[0] = BlockChecksum(buffer);
        length = kBlockSize;
    }
    Link* link = comModeChecked_() ? serial_ : tcp_;
    if (link && link->IsOpen()) link->Write(buffer, length);
    // The send is logged even when no link is open.
    log_.LogTx(buffer, length);
}

void DeviceSender::Forward(const std::uint8_t* bytes, std::size_t length) {
    Link* link = comModeChecked_() ? serial_ : tcp_;
    if (link && link->IsOpen()) link->Write(bytes, length);
}

}  // namespace corvane
