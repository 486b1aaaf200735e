#pragma once
// The switcher's datagrams and ports: the search (a one-byte broadcast on 30600, answered with
// the switcher's MAC and address) and the network configuration (a 76-byte packet broadcast on
// 30601, acknowledged with the packet back), and the TCP port of its command link.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace corvane::protocol {

inline constexpr std::uint16_t kSwitcherTcpPort = 8000;
inline constexpr std::uint16_t kSearchPort = 30600;
inline constexpr std::uint16_t kConfigPort = 30601;
inline constexpr std::uint8_t kSearchRequest = 0x61;  // 'a', the whole request
inline constexpr std::size_t kSearchReplyMinimum = 50;
inline constexpr std::size_t kConfigPacketSize = 76;

using ConfigPacket = std::array<std::uint8_t, kConfigPacketSize>;
using MacBytes = std::array<std::uint8_t, 6>;
using IpBytes = std::array<std::uint8_t, 4>;

struct SearchReply {
    MacBytes mac{};
    IpBytes ip{};
    bool switcher = false;  // bytes 18 and 19 carry the switcher marker 77 88
};

// What a search reply says; nothing for a datagram shorter than 50 bytes.
std::optional<SearchReply> ParseSearchReply(const std::uint8_t* bytes, std::size_t length);
// 76 bytes or more with byte 74 = 00. Our own packet, should it come back, carries FF there.
bool IsConfigAcknowledgement(const std::uint8_t* bytes, std::size_t length);

// The configuration packet for the switcher with targetMac: automatic addressing, or a static
// address (gateway .1 of it, mask 255.255.255.0), and its new MAC.
ConfigPacket BuildConfigPacket(bool staticIp, const MacBytes& targetMac, const IpBytes& newIp,
                               const MacBytes& newMac);

// What a configuration packet asks, for the traffic record; nothing for another length.
struct ConfigContent {
    MacBytes targetMac{};
    bool automatic = false;
    IpBytes ip{}, gateway{}, mask{};
    MacBytes newMac{};
    bool sumGood = false;
};
std::optional<ConfigContent> ReadConfigPacket(const std::uint8_t* bytes, std::size_t length);

}  // namespace corvane::protocol
