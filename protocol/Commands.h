#pragma once
// The commands the program sends, by name: bytes 2..11 of a command frame. A reply carries the
// bytes 2 and 3 of the command it answers, so Op names both.

#include "protocol/Frame.h"

#include <array>
#include <cstdint>

namespace corvane::protocol {

// Bytes 2 and 3 of a frame.
enum class Op : std::uint16_t {
    DeviceType = 0x0101,  // with CC in byte 10; without, the reboot probe of an upgrade
    DeviceSize = 0x0102,
    Version = 0x0103,
    BeeperState = 0x010B,
    InputQuery = 0x0201,
    InputSelect = 0x0203,
    EdidPreset = 0x0302,
    EdidCopy = 0x0304,
    EdidPreparation = 0x0308,
    BeeperSet = 0x0601,
    ScalerUpgrade = 0x0707,
    VgaFormat = 0x0A01,
    Resolution = 0x0A06,
    Audio = 0x0A0C,
    AutoAdjust = 0x0A0E,
    Scaler = 0x0A0F,
    FactoryReset = 0x1201,
    Upgrade = 0x2001,
    VgaFormatQuery = 0x9001,
    ResolutionQuery = 0x9006,
    AudioQuery = 0x900C,
};

constexpr Op OpOf(const Frame& frame) {
    return static_cast<Op>(frame[2] << 8 | frame[3]);
}

// What a command frame that went out carries: the value it sets (byte 4), the input or output
// it is for (byte 6), its marker (byte 10).
constexpr std::uint8_t ValueOf(const Frame& command) {
    return command[4];
}
constexpr std::uint8_t TargetOf(const Frame& command) {
    return command[6];
}
constexpr std::uint8_t MarkerOf(const Frame& command) {
    return command[10];
}

// Bytes 2..11 of a command frame.
struct Command {
    Op op;
    std::array<std::uint8_t, 8> args{};  // bytes 4..11

    std::uint8_t Code() const { return static_cast<std::uint8_t>(static_cast<unsigned>(op) >> 8); }
    std::uint8_t Sub() const { return static_cast<std::uint8_t>(static_cast<unsigned>(op) & 0xFF); }
    // Writes the command into the transmit frame, bytes 2..11.
    void ComposeInto(TransmitBuffers& tx) const { tx.Compose(Code(), Sub(), args); }
    Frame ToFrame() const { return MakeFrame(Code(), Sub(), args); }
};

// Byte 10 of the device-information queries and their answers.
inline constexpr std::uint8_t kInfoMarker = 0xCC;
// Byte 10 of an EDID preparation for a copy (a preset's carries 00).
inline constexpr std::uint8_t kCopyMarker = 0xEE;
// Byte 10 of the upgrade's 0x80 request and of its answer.
inline constexpr std::uint8_t kRequest80Marker = 0xEE;
// Byte 6 of a setting's command and confirmation.
inline constexpr std::uint8_t kFirstOutput = 0x01;

// The device's type, size and version.
Command DeviceTypeQuery();
Command DeviceSizeQuery();
Command VersionQuery();
// After the last firmware block: answered once the device has restarted.
Command RebootProbe();

Command BeeperQuery();
Command SetBeeper(bool on);

Command InputQuery();
Command SelectInput(std::uint8_t input);
Command SetResolution(std::uint8_t resolution);
// For the input in use.
Command SetAudio(std::uint8_t source);
// format in the set command's numbering (VgaSetCode); input is the input in use.
Command SetVgaFormat(std::uint8_t setCode, std::uint8_t input);
Command AutoAdjust();
Command Scaler();
Command AudioQuery(std::uint8_t input);
Command ResolutionQuery();
Command VgaFormatQuery(std::uint8_t input);

// Announces a preset (copy false) or a copy; the operation follows its answer.
Command EdidPreparation(bool copy);
// code as kEdidPresets gives it; input from 1.
Command SetEdidPreset(std::uint8_t code, std::uint8_t input);
// output and input from 1.
Command CopyEdid(std::uint8_t output, std::uint8_t input);

// The last step of the factory reset.
Command FactoryReset();
// Asks the device to upgrade its scaler from a USB flash drive.
Command ScalerUpgrade();

// The firmware upgrade run: start, the two requests, and each block's announcement.
Command UpgradeStart();
Command UpgradeRequest80();
Command UpgradeRequest10();
Command BlockAnnouncement(std::uint8_t mark, std::uint8_t region, std::uint8_t page);

}  // namespace corvane::protocol
