/*
 * Turns raw bytes that crossed the link into a TrafficMeaning, which holds a name, an argument
 * text and a checksum grade, for observers such as a traffic monitor. DecodeTraffic is the entry
 * point and routes by TrafficKind and length. Full frames go through DecodeFrame, which checks the
 * two header bytes, picks DecodeCommand for sent frames or DecodeReply for received ones, and then
 * grades the checksum. Datagrams go to their own decoders, which rely on the protocol parsers;
 * among them only the configuration packet carries a checksum grade. Small helpers build every
 * argument text, and a byte missing from the protocol tables is shown as "unknown" with its hex
 * value rather than rejected.
 */
#include "link/TrafficDecoder.h"

#include "protocol/Commands.h"
#include "protocol/Datagrams.h"
#include "protocol/Frame.h"
#include "protocol/Vocabulary.h"

#include <cstdio>
#include <optional>
#include <span>
#include <string>

namespace corvane {
namespace {

using protocol::Op;

// Two upper-case hex digits. The three-char buffer holds both digits and the terminator, so 0x0A
// gives "0A" and 0xFF gives "FF".
std::string Hex2(std::uint8_t b) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", b);
    return text;
}

std::string Dec(unsigned v) {
    return std::to_string(v);
}

// Joins two parts with ", " but drops an empty side, so optional parts leave no stray comma:
// Join("status 00", "") is "status 00" and Join("", "last block") is "last block".
std::string Join(std::string a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + ", " + b;
}

// Reads six bytes from b and writes them colon-separated, each as two hex digits.
std::string Mac(const std::uint8_t* b) {
    std::string text;
    for (int i = 0; i < 6; ++i)
        text += (i ? ":" : "") + Hex2(b[i]);
    return text;
}

std::string Ip(const std::uint8_t* b) {
    return Dec(b[0]) + "." + Dec(b[1]) + "." + Dec(b[2]) + "." + Dec(b[3]);
}

// Looks the value up by number in the given table. A byte the table lacks yields "unknown " plus
// its hex form instead of failing.
std::string Named(std::uint8_t value, std::span<const protocol::Term> terms) {
    if (const protocol::Term* t = protocol::ByNumber(terms, value)) return std::string(t->name);
    return "unknown " + Hex2(value);
}

// Shows both the decimal number and the table name, so an input missing from the table still reads
// "input 9 unknown 09".
std::string Input(std::uint8_t v) {
    return "input " + Dec(v) + " " + Named(v, protocol::kInputs);
}
std::string Resolution(std::uint8_t v) {
    return Named(v, protocol::kResolutions);
}
std::string Audio(std::uint8_t v) {
    return Named(v, protocol::kAudioSources);
}
std::string ReportedFormat(std::uint8_t v) {
    return Named(v, protocol::kVgaFormats);
}

// The format of a set command, in its own numbering.
std::string SetFormat(std::uint8_t v) {
    // A result equal to the code it was given is treated as no mapping and shown as unknown.
    // Otherwise the mapped number is named from the reported-format table.
    const int format = protocol::VgaFormatOfSetCode(v);
    if (format == v) return "unknown " + Hex2(v);
    return ReportedFormat(static_cast<std::uint8_t>(format));
}

// The presets the device numbers v; 04 is also what "Default EDID" sends.
std::string Preset(std::uint8_t v) {
    // Scans the whole preset table rather than stopping at the first match, because several
    // presets can share one code. Their names are joined with " or ".
    std::string names;
    for (const protocol::EdidPreset& p : protocol::kEdidPresets) {
        if (p.code != v) continue;
        names += (names.empty() ? "" : " or ") + std::string(p.name);
    }
    return names.empty() ? "unknown " + Hex2(v) : names;
}

std::string Output(std::uint8_t v) {
    return Named(v, protocol::kOutputs);
}

std::string DeviceType(std::uint8_t v) {
    return std::string(protocol::DeviceTypeName(v));
}

std::string Status(std::uint8_t b4) {
    return "status " + Hex2(b4);
}

std::string Region(std::uint8_t v) {
    return "region " + Hex2(v);
}

// Bytes 2 and 3 of a frame going to the device.
TrafficMeaning DecodeCommand(const std::uint8_t* f) {
    // Each case reads bytes 4, 6, 9 or 10 of the frame as its arguments. The name helper sets both
    // fields at once, so each case sets the result a single time.
    TrafficMeaning m;
    const std::uint8_t cmd = f[2], sub = f[3];
    auto name = [&](const char* n, std::string args = {}) {
        m.name = n;
        m.arguments = std::move(args);
    };
    // The command and subcommand bytes form one 16-bit code with cmd in the high byte: cmd 0x12
    // with sub 0x34 gives 0x1234. A code with no Op case falls to default and is shown as both raw
    // bytes.
    switch (static_cast<Op>(cmd << 8 | sub)) {
        case Op::DeviceType:
            // The same code serves two requests. Byte 10 holding the info marker makes it a device
            // type query; any other value makes it the reboot probe.
            if (f[10] == protocol::kInfoMarker) {
                name("device type query");
            } else {
                name("reboot probe");
            }
            break;
        case Op::DeviceSize:
            name("device size query");
            break;
        case Op::Version:
            name("version query");
            break;
        case Op::BeeperState:
            name("beeper state query");
            break;
        case Op::InputQuery:
            name("current input query");
            break;
        case Op::InputSelect:
            name("input select", Input(f[4]));
            break;
        case Op::EdidPreparation:
            // Byte 10 tells which EDID operation the preparation comes before.
            name("EDID preparation",
                 f[10] == protocol::kCopyMarker ? "for copy EDID" : "for set EDID preset");
            break;
        case Op::EdidPreset:
            name("set EDID preset",
                 "preset " + Hex2(f[4]) + " " + Preset(f[4]) + ", target " + Input(f[6]));
            break;
        case Op::EdidCopy:
            name("copy EDID", "from " + Output(f[4]) + " to " + Input(f[6]));
            break;
        case Op::BeeperSet:
            // Enable needs both byte 4 at 0x0F and byte 6 at 0xDD, while disable looks at byte 4
            // alone. Any other pair is shown raw.
            if (f[4] == 0x0F && f[6] == 0xDD) {
                name("beeper enable/disable", "enable");
            } else if (f[4] == 0xF0) {
                name("beeper enable/disable", "disable");
            } else {
                name("beeper enable/disable", "unknown " + Hex2(f[4]) + " " + Hex2(f[6]));
            }
            break;
        case Op::ScalerUpgrade:
            name("scaler upgrade from a USB flash drive");
            break;
        case Op::VgaFormat:
            name("VGA format", SetFormat(f[4]) + ", " + Input(f[6]));
            break;
        case Op::Resolution:
            name("output resolution", Resolution(f[4]));
            break;
        case Op::Audio:
            name("audio source", Audio(f[4]));
            break;
        case Op::AutoAdjust:
            name("auto adjust");
            break;
        case Op::Scaler:
            name("scaler");
            break;
        case Op::FactoryReset:
            name("factory reset, last step");
            break;
        case Op::Upgrade:
            // Byte 4 selects the upgrade step. Steps 0xAA and 0x56 share a case: both announce a
            // block, with byte 9 as the region and byte 10 as the page, and only 0x56 adds "last
            // block".
            switch (f[4]) {
                case 0x01:
                    name("firmware upgrade start");
                    break;
                case 0x80:
                    name("firmware 0x80 request");
                    break;
                case 0x10:
                    name("firmware 0x10 request");
                    break;
                case 0xAA:
                case 0x56:
                    name("firmware block announcement", Join(Region(f[9]) + ", page " + Hex2(f[10]),
                                                             f[4] == 0x56 ? "last block" : ""));
                    break;
                default:
                    name("firmware upgrade", "unknown step " + Hex2(f[4]));
                    break;
            }
            break;
        case Op::VgaFormatQuery:
            name("VGA format query", Input(f[6]));
            break;
        case Op::ResolutionQuery:
            name("resolution query");
            break;
        case Op::AudioQuery:
            name("audio source query", Input(f[6]));
            break;
        default:
            name("unknown command", Hex2(cmd) + " " + Hex2(sub));
            break;
    }
    return m;
}

// A frame from the device, named after the command it answers.
TrafficMeaning DecodeReply(const std::uint8_t* f) {
    // A reply reuses the Op code of the command it answers, so the switch has the same shape as
    // DecodeCommand, but the argument bytes carry results.
    TrafficMeaning m;
    const std::uint8_t cmd = f[2], sub = f[3];
    auto name = [&](const char* n, std::string args = {}) {
        m.name = n;
        m.arguments = std::move(args);
    };
    // The confirmations of settings carry 00 in byte 4 and 01 in byte 6.
    auto confirmation = [&](const char* n, std::string args = {}) {
        // With no extra arguments the inner Join returns only the verdict. Bytes 00 and 01 give
        // "status 00, confirmed", while 00 and 02 give "status 00, not confirmed".
        const bool ok = f[4] == 0x00 && f[6] == 0x01;
        name(n, Join(Status(f[4]), Join(std::move(args), ok ? "confirmed" : "not confirmed")));
    };
    switch (static_cast<Op>(cmd << 8 | sub)) {
        case Op::DeviceType:
            // With the info marker in byte 10, byte 4 is the device type. Bytes 7, 8 and 10 all
            // zero are taken as the device answering the reboot probe. Anything else is named as a
            // device type reply lacking the marker.
            if (f[10] == protocol::kInfoMarker) {
                name("device type reply", DeviceType(f[4]));
            } else if (f[7] == 0 && f[8] == 0 && f[10] == 0) {
                name("reboot probe reply", "device back after reboot");
            } else {
                name("device type reply", "without CC in byte 10");
            }
            break;
        case Op::DeviceSize:
            name("device size reply", f[10] == protocol::kInfoMarker ? Dec(f[4]) + "x" + Dec(f[6])
                                                                     : "without CC in byte 10");
            break;
        case Op::Version:
            name("version reply", f[10] == protocol::kInfoMarker
                                      ? "version " + Dec(f[4]) + "." + Dec(f[6])
                                      : "without CC in byte 10");
            break;
        case Op::BeeperState:
            // The two beeper replies read byte 6 differently: the state reply calls 00 on, while
            // the set reply calls 0xDD on.
            name("beeper state reply",
                 Join(Status(f[4]), f[6] == 0x00 ? "beeper on" : "beeper off"));
            break;
        case Op::BeeperSet:
            name("beeper enable/disable reply",
                 Join(Status(f[4]), f[6] == 0xDD ? "beeper on" : "beeper off"));
            break;
        case Op::InputQuery:
            name("current input reply", Input(f[6]));
            break;
        case Op::InputSelect:
            confirmation("input select reply");
            break;
        case Op::VgaFormat:
            name("VGA format reply", Join(Status(f[4]), Input(f[6])));
            break;
        case Op::Resolution:
            confirmation("output resolution reply");
            break;
        case Op::Audio:
            confirmation("audio source reply");
            break;
        case Op::AutoAdjust:
            confirmation("auto adjust reply");
            break;
        case Op::Scaler:
            confirmation("scaler reply");
            break;
        case Op::EdidPreparation:
            name("EDID preparation reply", Status(f[4]));
            break;
        case Op::EdidPreset:
            name("set EDID preset reply", Join(Status(f[4]), Input(f[6])));
            break;
        case Op::EdidCopy:
            name("copy EDID reply", Join(Status(f[4]), Input(f[6])));
            break;
        case Op::FactoryReset:
            name("factory reset reply", Status(f[4]));
            break;
        case Op::ScalerUpgrade:
            name("scaler upgrade reply", "accepted");
            break;
        case Op::Upgrade:
            // The tests run in order. First, 0xAA in byte 4. Second, byte 4 zero with bytes 6, 7
            // and 8 zero: a request reply named after byte 10. Third, byte 4 zero with bytes 7 and
            // 8 at 01: a block reply whose byte 10 steers the next block. The second and third
            // tests differ in byte 7, so at most one of them matches.
            if (f[4] == 0xAA) {
                name("firmware upgrade start reply", "accepted");
            } else if (f[4] == 0x00 && f[6] == 0 && f[7] == 0 && f[8] == 0) {
                name(f[10] == 0xEE ? "firmware 0x80 request reply" : "firmware 0x10 request reply",
                     "accepted");
            } else if (f[4] == 0x00 && f[7] == 0x01 && f[8] == 0x01) {
                // Byte 10 is always shown in hex. Only 0xF0 and 0xB0 get the extra region note.
                std::string steer = "steer " + Hex2(f[10]);
                if (f[10] == 0xF0) steer += ", next block to region B0";
                if (f[10] == 0xB0) steer += ", back to region 40, 4096 bytes on";
                name("firmware block reply", "accepted, " + steer);
            } else {
                name("firmware upgrade reply", "not recognised");
            }
            break;
        case Op::VgaFormatQuery:
            // Byte 4 here is in the reported numbering, so it is named straight from the table
            // without the set-code translation that commands need.
            name("VGA format query reply", Input(f[6]) + ", " + ReportedFormat(f[4]));
            break;
        case Op::ResolutionQuery:
            name("resolution query reply", Resolution(f[4]));
            break;
        case Op::AudioQuery:
            name("audio source query reply", Input(f[6]) + ", " + Audio(f[4]));
            break;
        default:
            name("unknown reply", Hex2(cmd) + " " + Hex2(sub));
            break;
    }
    return m;
}

TrafficMeaning DecodeFrame(TrafficKind kind, const std::uint8_t* f) {
    // Without the two header bytes nothing further is read, and the result carries no checksum
    // grade. DecodeTraffic passes f here only when the length equals kFrameSize.
    if (f[0] != kHeader0 || f[1] != kHeader1) return {"no frame header", {}, CheckResult::None};
    TrafficMeaning m = kind == TrafficKind::Sent ? DecodeCommand(f) : DecodeReply(f);
    // The checksum is graded after naming, so even an unknown command shows whether its bytes add
    // up.
    m.check = IsChecksumValid(f) ? CheckResult::Good : CheckResult::Bad;
    return m;
}

TrafficMeaning DecodeSearchReply(const std::uint8_t* b, std::size_t length) {
    // A reply the parser refuses is still reported, with its length, rather than dropped.
    const std::optional<protocol::SearchReply> reply = protocol::ParseSearchReply(b, length);
    if (!reply) {
        return {"search reply", Dec(length) + " bytes, too short: ignored", CheckResult::None};
    }
    return {"search reply",
            "MAC " + Mac(reply->mac.data()) + ", IP " + Ip(reply->ip.data()) +
                (reply->switcher ? ", switcher" : ", no switcher marker"),
            CheckResult::None};
}

TrafficMeaning DecodeConfigPacket(const std::uint8_t* b, std::size_t length) {
    const std::optional<protocol::ConfigContent> c = protocol::ReadConfigPacket(b, length);
    if (!c) {
        return {"network configuration", Dec(length) + " bytes, not a configuration packet",
                CheckResult::None};
    }
    // Automatic addressing leaves out the static IP, gateway and mask, while the new MAC is shown
    // either way. The checksum grade comes from the parser's sumGood.
    std::string args = "for MAC " + Mac(c->targetMac.data());
    if (c->automatic) {
        args += ", automatic IP";
    } else {
        args += ", static IP " + Ip(c->ip.data()) + ", gateway " + Ip(c->gateway.data()) +
                ", mask " + Ip(c->mask.data());
    }
    args += ", new MAC " + Mac(c->newMac.data());
    return {"network configuration", args, c->sumGood ? CheckResult::Good : CheckResult::Bad};
}

TrafficMeaning DecodeConfigReply(const std::uint8_t* b, std::size_t length) {
    // Replies shorter than a configuration packet are reported before byte 74 is read.
    if (length < protocol::kConfigPacketSize) {
        return {"configuration reply", Dec(length) + " bytes, too short: ignored",
                CheckResult::None};
    }
    // IsConfigAcknowledgement decides the case. Any other reply shows byte 74 raw.
    if (protocol::IsConfigAcknowledgement(b, length))
        return {"configuration acknowledgement", "byte 74 = 00", CheckResult::None};
    return {"configuration reply", "byte 74 = " + Hex2(b[74]) + ", not an acknowledgement",
            CheckResult::None};
}

}  // namespace

// Builds "name: arguments; checksum good". The colon part is left out when there are no arguments,
// and the checksum part when the grade is None, so a plain search request reads just "search
// request".
std::string TrafficMeaning::Text() const {
    std::string text = name;
    if (!arguments.empty()) text += ": " + arguments;
    if (check == CheckResult::Good) text += "; checksum good";
    if (check == CheckResult::Bad) text += "; checksum BAD";
    return text;
}

// Kinds going to the device read "sent" and kinds coming from it read "received". A value outside
// the enumerators falls through to an empty string.
const char* DirectionText(TrafficKind kind) {
    switch (kind) {
        case TrafficKind::Sent:
        case TrafficKind::SearchRequest:
        case TrafficKind::ConfigSent:
            return "sent";
        case TrafficKind::Received:
        case TrafficKind::SearchReply:
        case TrafficKind::ConfigReply:
            return "received";
    }
    return "";
}

TrafficMeaning DecodeTraffic(TrafficKind kind, const std::uint8_t* bytes, std::size_t length) {
    switch (kind) {
        case TrafficKind::Sent:
            // A sent buffer is decoded as a frame when it has kFrameSize bytes, or as a data block
            // when it has kBlockSize bytes. A block's checksum is good when BlockChecksum of the
            // buffer equals its own byte 0. Any other length is reported only by its size.
            if (length == kFrameSize) return DecodeFrame(kind, bytes);
            if (length == kBlockSize) {
                return {"data block", "256 data bytes",
                        BlockChecksum(bytes) == bytes[0] ? CheckResult::Good : CheckResult::Bad};
            }
            return {"unframed bytes", Dec(length) + " bytes", CheckResult::None};
        case TrafficKind::Received:
            // Received traffic has no data-block case, so only frame-sized buffers are decoded.
            if (length == kFrameSize) return DecodeFrame(kind, bytes);
            return {"unframed bytes", Dec(length) + " bytes", CheckResult::None};
        case TrafficKind::SearchReply:
            return DecodeSearchReply(bytes, length);
        case TrafficKind::SearchRequest:
            // Only a single byte equal to kSearchRequest counts as the expected request. Anything
            // else gets the same name but is flagged with its length.
            if (length == 1 && bytes[0] == protocol::kSearchRequest)
                return {"search request", {}, CheckResult::None};
            return {"search request", Dec(length) + " bytes, unexpected content",
                    CheckResult::None};
        case TrafficKind::ConfigSent:
            return DecodeConfigPacket(bytes, length);
        case TrafficKind::ConfigReply:
            return DecodeConfigReply(bytes, length);
    }
    // Reached only for a kind outside the enumerators, and returns an empty meaning.
    return {};
}

}  // namespace corvane
