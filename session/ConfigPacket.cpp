/*
 * Turns the text of the configuration dialog's IP and MAC boxes into bytes and builds the
 * configuration packet from them. It also checks the same text and reports the first bad field.
 * Checking and converting are separate steps, and conversion never fails: it stops at bad
 * characters and wraps large values. Text that skipped the check therefore still yields bytes.
 */
#include "session/ConfigPacket.h"

namespace corvane {
namespace {

int HexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return -1;
}

bool IsDecimalDigit(QChar c) {
    return c.unicode() >= '0' && c.unicode() <= '9';
}

}  // namespace

std::uint8_t IpOctetFromText(const QString& text) {
    unsigned value = 0;
    for (QChar c : text) {
        if (!IsDecimalDigit(c)) break;
        // Wrapping happens at each step: "300" goes 3, 30, then 300 % 256 = 44, and "256" gives 0.
        // Reading stops at the first non-digit, so "12a3" gives 12 and empty text gives 0.
        value = (value * 10 + (c.unicode() - '0')) % 256;
    }
    return static_cast<std::uint8_t>(value);
}

std::uint8_t MacByteFromText(const QString& text) {
    std::uint8_t value = 0;
    // Each valid pair overwrites the value, so the last one wins: "1A2B" gives 0x2B. A lone
    // trailing character is ignored, and a single character such as "A" gives 0.
    for (qsizetype i = 0; i + 1 < text.size(); i += 2) {
        const int high = HexValue(text[i]);
        const int low = HexValue(text[i + 1]);
        if (high < 0 || low < 0) break;
        value = static_cast<std::uint8_t>(high * 16 + low);
    }
    return value;
}

bool IsValidIpOctetText(const QString& text) {
    if (text.isEmpty() || text.size() > 3) return false;
    for (QChar c : text) {
        if (!IsDecimalDigit(c)) return false;
    }
    // toInt runs only after one to three digits are confirmed, so "256" is refused and "007" is
    // accepted as 7.
    return text.toInt() <= 255;
}

bool IsValidMacByteText(const QString& text) {
    return text.size() == 2 && HexValue(text[0]) >= 0 && HexValue(text[1]) >= 0;
}

QString AddressInputError(int addressMode, const std::array<QString, 4>& ip,
                          const std::array<QString, 6>& mac) {
    // IP octets are checked only in static mode, and the MAC bytes always. IP is checked first, so
    // with both wrong the IP error is returned. An empty QString means no error.
    if (addressMode == kStaticIp) {
        for (const QString& octet : ip) {
            if (!IsValidIpOctetText(octet)) return kInvalidIp;
        }
    }
    for (const QString& byte : mac) {
        if (!IsValidMacByteText(byte)) return kInvalidMac;
    }
    return {};
}

QString ConfigRequestError(const ConfigRequest& request) {
    return AddressInputError(request.addressMode, request.newIp, request.newMac);
}

ConfigPacket BuildConfigPacket(const ConfigRequest& r) {
    return BuildConfigPacket(r.addressMode, r.targetMac, r.newIp, r.newMac);
}

ConfigPacket BuildConfigPacket(int addressMode, const std::array<QString, 6>& targetMac,
                               const std::array<QString, 4>& newIp,
                               const std::array<QString, 6>& newMac) {
    protocol::MacBytes target{}, mac{};
    protocol::IpBytes ip{};
    for (std::size_t i = 0; i < 6; ++i) {
        target[i] = MacByteFromText(targetMac[i]);
        mac[i] = MacByteFromText(newMac[i]);
    }
    for (std::size_t i = 0; i < 4; ++i)
        ip[i] = IpOctetFromText(newIp[i]);
    // Any address mode other than kStaticIp is sent as not static.
    return protocol::BuildConfigPacket(addressMode == kStaticIp, target, ip, mac);
}

}  // namespace corvane
