/*
 * Turns typed text into an IPv4 address and an optional port by checking every character, so each
 * result is either fully valid or nothing.
 */
#include "protocol/Address.h"

namespace corvane::protocol {

std::optional<Ipv4> ParseIpv4(std::string_view text) {
    Ipv4 address = 0;
    int parts = 0;
    while (true) {
        const std::size_t dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        // The three-digit cap keeps value at most 999, so it cannot overflow; an empty part
        // rejects "1..2.3" and a trailing dot, and the counter rejects a fifth part.
        if (part.empty() || part.size() > 3 || ++parts > 4) return std::nullopt;
        unsigned value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value > 255) return std::nullopt;
        address = (address << 8) | value;
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    if (parts != 4) return std::nullopt;
    return address;
}

std::optional<HostPort> ParseHostPort(std::string_view text, std::uint16_t defaultPort) {
    const std::size_t colon = text.find(':');
    const std::optional<Ipv4> address = ParseIpv4(text.substr(0, colon));
    if (!address) return std::nullopt;
    if (colon == std::string_view::npos) return HostPort{*address, defaultPort};
    const std::string_view digits = text.substr(colon + 1);
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    unsigned port = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + static_cast<unsigned>(c - '0');
    }
    // Five digits can reach 99999, so the range is checked after the loop; leading zeros pass, so
    // "0080" gives 80.
    if (port == 0 || port > 65535) return std::nullopt;
    return HostPort{*address, static_cast<std::uint16_t>(port)};
}

}  // namespace corvane::protocol
