/*
 * Computes the checksum and builds complete frames or fills the shared transmit frame.
 */
#include "protocol/Frame.h"

#include <algorithm>

namespace corvane {

std::uint8_t Checksum(const std::uint8_t* bytes, std::size_t count) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += bytes[i];
    // 256 minus the low byte: a sum of 0x105 gives 0xFB, and a sum of 0 gives 256, which the cast
    // turns into 0.
    return static_cast<std::uint8_t>(256u - (sum & 0xFFu));
}

Frame MakeFrame(std::uint8_t command, std::uint8_t sub, std::array<std::uint8_t, 8> args) {
    Frame f{kHeader0, kHeader1, command, sub};
    std::copy(args.begin(), args.end(), f.begin() + 4);
    // Computed last, once header and arguments are in place.
    f[12] = FrameChecksum(f.data());
    return f;
}

void TransmitBuffers::ClearFrameBody() {
    std::fill(frame.begin() + 2, frame.begin() + 12, 0);
}

void TransmitBuffers::Compose(std::uint8_t command, std::uint8_t sub,
                              std::array<std::uint8_t, 8> args) {
    ClearFrameBody();
    frame[2] = command;
    frame[3] = sub;
    std::copy(args.begin(), args.end(), frame.begin() + 4);
}

}  // namespace corvane
