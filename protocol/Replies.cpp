/*
 * Maps a received frame to a ReplyKind by bytes 2 and 3 and, where several answers share an op, by
 * further bytes; Reply stores this kind when it is constructed.
 */
#include "protocol/Replies.h"

namespace corvane::protocol {

// The firmware run's answers are told apart by more than bytes 2 and 3: the device-information
// answers by the marker the query carried, the reboot probe's by its zeros, the upgrade's by
// bytes 4 to 10.
ReplyKind Classify(const Frame& f) {
    // The switch has no default, so a byte pair that no listed Op matches falls through to the
    // Other after it.
    switch (OpOf(f)) {
        case Op::DeviceType:
            if (f[10] == kInfoMarker) return ReplyKind::DeviceType;
            // CC is tested first, so a frame with CC in byte 10 is DeviceType even when bytes 7
            // and 8 are zero.
            if (f[7] == 0x00 && f[8] == 0x00 && f[10] == 0x00) return ReplyKind::DeviceBack;
            return ReplyKind::Other;
        case Op::DeviceSize:
            return f[10] == kInfoMarker ? ReplyKind::DeviceSize : ReplyKind::Other;
        case Op::Version:
            return f[10] == kInfoMarker ? ReplyKind::Version : ReplyKind::Other;
        case Op::BeeperState:
            return ReplyKind::BeeperState;
        case Op::BeeperSet:
            return ReplyKind::BeeperSet;
        case Op::InputQuery:
            return ReplyKind::InputReport;
        case Op::InputSelect:
            return ReplyKind::InputSet;
        case Op::Resolution:
            return ReplyKind::ResolutionSet;
        case Op::Audio:
            return ReplyKind::AudioSet;
        case Op::AutoAdjust:
            return ReplyKind::AutoAdjustSet;
        case Op::Scaler:
            return ReplyKind::ScalerSet;
        case Op::VgaFormat:
            return ReplyKind::VgaFormatSet;
        case Op::AudioQuery:
            return ReplyKind::AudioReport;
        case Op::ResolutionQuery:
            return ReplyKind::ResolutionReport;
        case Op::VgaFormatQuery:
            return ReplyKind::VgaFormatReport;
        case Op::EdidPreparation:
            return ReplyKind::EdidPrepared;
        case Op::EdidPreset:
            return ReplyKind::EdidPresetSet;
        case Op::EdidCopy:
            return ReplyKind::EdidCopied;
        case Op::FactoryReset:
            return ReplyKind::FactoryResetDone;
        case Op::ScalerUpgrade:
            return ReplyKind::ScalerUpgradeAccepted;
        case Op::Upgrade:
            // AA in byte 4 is tested first; every later test needs 00 there.
            if (f[4] == 0xAA) return ReplyKind::UpgradeStartAccepted;
            if (f[4] == 0x00 && f[6] == 0x00 && f[7] == 0x00 && f[8] == 0x00) {
                // Only byte 10 separates the two requests' answers, so any byte 10 other than EE
                // counts as the 0x10 request's.
                return f[10] == kRequest80Marker ? ReplyKind::Request80Accepted
                                                 : ReplyKind::Request10Accepted;
            }
            // 01 in bytes 7 and 8 cannot match the request pattern above, so the two tests never
            // overlap.
            if (f[4] == 0x00 && f[7] == 0x01 && f[8] == 0x01) return ReplyKind::BlockAccepted;
            return ReplyKind::Other;
    }
    return ReplyKind::Other;
}

}  // namespace corvane::protocol
