/*
 * Builds each outgoing command as an Op and eight argument bytes, which are frame bytes 4..11;
 * callers turn it into a frame or write it into the transmit buffers. Setting gives the
 * first-output settings one layout, and Information gives the device queries the marker their
 * answers are classified by.
 */
#include "protocol/Commands.h"

namespace corvane::protocol {
namespace {

// A setting for the first output: value in byte 4, 01 in byte 6.
Command Setting(Op op, std::uint8_t value) {
    // The braces fill args 0..2, which are frame bytes 4, 5 and 6; the other five stay zero.
    return {op, {value, 0x00, kFirstOutput}};
}

Command Information(Op op) {
    return {op, {0, 0, 0, 0, 0, 0, kInfoMarker, 0}};
}

}  // namespace

Command DeviceTypeQuery() {
    return Information(Op::DeviceType);
}
Command DeviceSizeQuery() {
    return Information(Op::DeviceSize);
}
Command VersionQuery() {
    return Information(Op::Version);
}
Command RebootProbe() {
    // With no arguments, bytes 4..11 are zero; Classify reads 00 in bytes 7, 8 and 10 of its
    // answer as DeviceBack.
    return {Op::DeviceType};
}

Command BeeperQuery() {
    return {Op::BeeperState};
}
Command SetBeeper(bool on) {
    // Reply::BeeperOn reads DD in byte 6 of the set answer as on; the off command leaves byte 6
    // zero.
    if (on) return {Op::BeeperSet, {0x0F, 0x00, 0xDD}};
    return {Op::BeeperSet, {0xF0}};
}

Command InputQuery() {
    return {Op::InputQuery, {0x01}};
}
Command SelectInput(std::uint8_t input) {
    return Setting(Op::InputSelect, input);
}
Command SetResolution(std::uint8_t resolution) {
    return Setting(Op::Resolution, resolution);
}
Command SetAudio(std::uint8_t source) {
    return Setting(Op::Audio, source);
}
Command SetVgaFormat(std::uint8_t setCode, std::uint8_t input) {
    return {Op::VgaFormat, {setCode, 0x00, input}};
}
Command AutoAdjust() {
    return Setting(Op::AutoAdjust, 0x00);
}
Command Scaler() {
    return Setting(Op::Scaler, 0x00);
}
Command AudioQuery(std::uint8_t input) {
    return {Op::AudioQuery, {0x00, 0x00, input}};
}
Command ResolutionQuery() {
    return {Op::ResolutionQuery, {0x00, 0x00, kFirstOutput}};
}
Command VgaFormatQuery(std::uint8_t input) {
    return {Op::VgaFormatQuery, {0x00, 0x00, input}};
}

Command EdidPreparation(bool copy) {
    // The explicit uint8_t gives both branches the same type; a plain 0x00 would make the
    // conditional an int, and a non-constant int cannot narrow inside braces.
    return {Op::EdidPreparation, {0xF0, 0, 0, 0, 0, 0, copy ? kCopyMarker : std::uint8_t{0x00}}};
}
Command SetEdidPreset(std::uint8_t code, std::uint8_t input) {
    return {Op::EdidPreset, {code, 0xF0, input}};
}
Command CopyEdid(std::uint8_t output, std::uint8_t input) {
    return {Op::EdidCopy, {output, 0x00, input}};
}

Command FactoryReset() {
    return {Op::FactoryReset, {0xF0, 0xF0, 0x03}};
}
Command ScalerUpgrade() {
    return {Op::ScalerUpgrade};
}

Command UpgradeStart() {
    return {Op::Upgrade, {0x01}};
}
Command UpgradeRequest80() {
    return {Op::Upgrade, {0x80, 0, 0, 0, 0, 0, kRequest80Marker, 0}};
}
Command UpgradeRequest10() {
    return {Op::Upgrade, {0x10}};
}
Command BlockAnnouncement(std::uint8_t mark, std::uint8_t region, std::uint8_t page) {
    // All eight arguments are placed: mark in byte 4, 01 in bytes 7 and 8, region in 9, page in
    // 10.
    return {Op::Upgrade, {mark, 0, 0, 0x01, 0x01, region, page, 0}};
}

}  // namespace corvane::protocol
