#pragma once
// Addresses as typed: a dotted IPv4 address, and one with a TCP port after a colon. Nothing else
// is accepted, so that no text is ever handed to a name lookup.

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::protocol {

// In host byte order: 0xC0A80132 is 192.168.1.50.
using Ipv4 = std::uint32_t;

// "a.b.c.d", four parts of one to three decimal digits, each 0..255.
std::optional<Ipv4> ParseIpv4(std::string_view text);

struct HostPort {
    Ipv4 address = 0;
    std::uint16_t port = 0;
};
// "a.b.c.d" or "a.b.c.d:PORT" with a port of 1..65535; defaultPort when none is given.
std::optional<HostPort> ParseHostPort(std::string_view text, std::uint16_t defaultPort);

}  // namespace corvane::protocol
