#pragma once
// The frames the device sends back, read by name. Classify says what a frame answers; Reply
// gives its bytes the names they have in that answer. Whether an answer is the one an exchange
// waits for is the exchange's own business.

#include "protocol/Commands.h"
#include "protocol/Frame.h"

#include <cstdint>

namespace corvane::protocol {

enum class ReplyKind {
    DeviceType,  // 01 01 with CC in byte 10
    DeviceSize,  // 01 02 with CC
    Version,     // 01 03 with CC
    DeviceBack,  // 01 01 with 00 in bytes 7, 8 and 10: the reboot probe answered
    BeeperState,
    BeeperSet,
    InputReport,
    InputSet,
    ResolutionSet,
    AudioSet,
    AutoAdjustSet,
    ScalerSet,
    VgaFormatSet,
    AudioReport,
    ResolutionReport,
    VgaFormatReport,
    EdidPrepared,
    EdidPresetSet,
    EdidCopied,
    FactoryResetDone,
    ScalerUpgradeAccepted,
    UpgradeStartAccepted,  // 20 01 AA
    Request80Accepted,     // 20 01 00, 00 in bytes 6 to 8, EE in byte 10
    Request10Accepted,     // the same without EE
    BlockAccepted,         // 20 01 00, 01 in bytes 7 and 8; byte 10 steers the next block
    Other,
};

ReplyKind Classify(const Frame& frame);

class Reply {
public:
    explicit Reply(const Frame& frame) : frame_(frame), kind_(Classify(frame)) {}

    ReplyKind Kind() const { return kind_; }
    Op Answers() const { return OpOf(frame_); }

    // Byte 4 of an answer to a command: 00 when the device carried it out.
    bool Done() const { return frame_[4] == 0x00; }
    // A setting confirmed: done, for the first output (byte 6).
    bool Confirmed() const { return Done() && frame_[6] == kFirstOutput; }
    // An EDID operation's answer: done, with 00 in byte 5 as well.
    bool EdidDone() const { return Done() && frame_[5] == 0x00; }
    // The input report echoes the query's 01 in byte 4.
    bool EchoesInputQuery() const { return frame_[4] == 0x01; }

    // What a report tells (audio source, output resolution, VGA format in the reported
    // numbering) and the first number of the device information (type, inputs, major version).
    std::uint8_t Value() const { return frame_[4]; }
    // The input a report, a VGA format answer or an EDID answer is about; the input in use in
    // an input report; 01, the output, in a resolution report.
    std::uint8_t Input() const { return frame_[6]; }
    // The second number of the device information: outputs, minor version.
    std::uint8_t Second() const { return frame_[6]; }
    // Whether the beeper is on, by a state answer (00) or a set answer (DD).
    bool BeeperOn() const {
        return kind_ == ReplyKind::BeeperState ? frame_[6] == 0x00 : frame_[6] == 0xDD;
    }
    // The block acknowledgement's steering of the next block.
    std::uint8_t Steer() const { return frame_[10]; }

    const Frame& Bytes() const { return frame_; }

private:
    Frame frame_;
    ReplyKind kind_;
};

}  // namespace corvane::protocol
