/*
 * Reads search replies and builds and reads the 76-byte configuration packet at fixed byte
 * offsets. The offset constants below are shared by BuildConfigPacket and ReadConfigPacket, so
 * both use one layout. The last byte is an 8-bit sum of bytes 0..74, written on build and checked
 * on read.
 */
#include "protocol/Datagrams.h"

#include <algorithm>
#include <numeric>

namespace corvane::protocol {
namespace {

constexpr std::size_t kTargetMacAt = 0;
constexpr std::size_t kIpAt = 6;
constexpr std::size_t kGatewayAt = 10;
constexpr std::size_t kMaskAt = 14;
constexpr std::size_t kModeAt = 18;
constexpr std::size_t kNewMacAt = 19;
constexpr std::size_t kModeCheckAt = 25;
constexpr std::size_t kAcknowledgeAt = 74;
constexpr std::size_t kSumAt = 75;

std::uint8_t Sum(const std::uint8_t* bytes, std::size_t count) {
    // A plain sum that wraps mod 256, not the frames' two's complement: bytes summing to 300 give
    // 44.
    return static_cast<std::uint8_t>(std::accumulate(bytes, bytes + count, 0u));
}

}  // namespace

std::optional<SearchReply> ParseSearchReply(const std::uint8_t* bytes, std::size_t length) {
    // Fifty bytes cover every offset read below, the highest being byte 19.
    if (length < kSearchReplyMinimum) return std::nullopt;
    SearchReply reply;
    std::copy_n(bytes, reply.mac.size(), reply.mac.begin());
    std::copy_n(bytes + 6, reply.ip.size(), reply.ip.begin());
    reply.switcher = bytes[18] == 0x77 && bytes[19] == 0x88;
    return reply;
}

bool IsConfigAcknowledgement(const std::uint8_t* bytes, std::size_t length) {
    return length >= kConfigPacketSize && bytes[kAcknowledgeAt] == 0x00;
}

ConfigPacket BuildConfigPacket(bool staticIp, const MacBytes& targetMac, const IpBytes& newIp,
                               const MacBytes& newMac) {
    ConfigPacket p{};
    std::copy(targetMac.begin(), targetMac.end(), p.begin() + kTargetMacAt);
    if (staticIp) {
        std::copy(newIp.begin(), newIp.end(), p.begin() + kIpAt);
        std::copy_n(newIp.begin(), 3, p.begin() + kGatewayAt);
        p[kGatewayAt + 3] = 0x01;
        p[kMaskAt] = p[kMaskAt + 1] = p[kMaskAt + 2] = 0xFF;
        p[kMaskAt + 3] = 0x00;
        p[kModeAt] = 0x00;
        p[kModeCheckAt] = 0x17;
    } else {
        p[kModeAt] = 0x01;
        p[kModeCheckAt] = 0x16;
    }
    // The new MAC is written in both modes.
    std::copy(newMac.begin(), newMac.end(), p.begin() + kNewMacAt);
    p[kAcknowledgeAt] = 0xFF;
    // Taken after every other byte is set, including the FF at byte 74.
    p[kSumAt] = Sum(p.data(), kSumAt);
    return p;
}

std::optional<ConfigContent> ReadConfigPacket(const std::uint8_t* b, std::size_t length) {
    // Exactly 76 bytes, where the acknowledgement check takes 76 or more.
    if (length != kConfigPacketSize) return std::nullopt;
    ConfigContent c;
    std::copy_n(b + kTargetMacAt, 6, c.targetMac.begin());
    c.automatic = b[kModeAt] == 0x01;
    std::copy_n(b + kIpAt, 4, c.ip.begin());
    std::copy_n(b + kGatewayAt, 4, c.gateway.begin());
    std::copy_n(b + kMaskAt, 4, c.mask.begin());
    std::copy_n(b + kNewMacAt, 6, c.newMac.begin());
    // A bad sum still yields the content; sumGood only records it.
    c.sumGood = Sum(b, kSumAt) == b[kSumAt];
    return c;
}

}  // namespace corvane::protocol
