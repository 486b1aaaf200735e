#pragma once
// apply: a desired state given as KEY=VALUE words or a JSON object, and the rules that hold it
// against the switcher's state: which keys can apply to an input, which command goes next, and
// what changed. DeviceRun runs the steps; everything here is a pure function.

#include "session/Switcher.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace corvane::cli {

// In the order the commands go out: the input first, then what belongs to it, the beeper last.
using ApplyKey = Setting;
inline constexpr std::array<ApplyKey, 5> kApplyKeys = {
    ApplyKey::Input, ApplyKey::Audio, ApplyKey::Resolution, ApplyKey::Vga, ApplyKey::Beeper};
QString KeyName(ApplyKey key);
// A value's name as the CLI takes it ("hdmi3", "1080p", "off").
QString ValueName(ApplyKey key, int value);

// The values asked for, as the device numbers them; the beeper 1 on, 0 off.
struct DesiredState {
    std::array<std::optional<int>, kApplyKeys.size()> values;

    std::optional<int>& operator[](ApplyKey key) { return values[std::size_t(key)]; }
    const std::optional<int>& operator[](ApplyKey key) const { return values[std::size_t(key)]; }
    bool Empty() const;
};

struct ApplyRequest {
    DesiredState desired;
    bool check = false;  // read and report only
    bool diff = false;   // print each key's value before and after
};

// apply's arguments: [--check] [--diff] (KEY=VALUE... | --file FILE). A key that cannot apply
// to the input given with it is refused here, before any port is opened.
bool ParseApply(const QStringList& args, ApplyRequest& request, QString& error);
// A JSON object with the same keys and value names; the beeper may also be true or false.
bool ParseDesiredJson(const QByteArray& json, DesiredState& desired, QString& error);

// The switcher's value for a key, in the numbering of DesiredState; empty while not known.
std::optional<int> ValueOf(const SwitcherState& state, ApplyKey key);

// Why a key asked for cannot apply to the input, or empty. inputAsked: the input is one of the
// keys, rather than the one read from the device.
QString Refusal(const DesiredState& desired, int input, bool inputAsked);

struct ApplyAction {
    enum class Kind {
        Done,     // every key holds its value
        Read,     // a value is not known: read the state again
        Send,     // send key's command with value
        NotKept,  // a key sent and confirmed still differs
    };
    Kind kind = Kind::Done;
    ApplyKey key = ApplyKey::Input;
    int value = 0;
};
// The next step for the first key, in sending order, whose value differs from the state. A
// value not known is read once (the status chain after an input change reads only part of the
// state); sent: the keys already sent, as bits of 1 << key.
ApplyAction NextAction(const DesiredState& desired, const SwitcherState& state, bool reread,
                       unsigned sent);

struct KeyChange {
    ApplyKey key;
    std::optional<int> before, after;
};
// Each key asked, with its value before and after. Without an after state, the values asked
// for (what a check predicts).
std::vector<KeyChange> Changes(const DesiredState& desired, const SwitcherState& before,
                               const SwitcherState* after);

}  // namespace corvane::cli
