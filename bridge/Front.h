#pragma once
// One switcher as the bridge's front ends (the Videohub server, MQTT) see it: a name, the last
// known state, and commands that queue behind whatever is in flight and report how they ended.

#include "session/SwitcherState.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string_view>

namespace corvane::bridge {

// What a front end can set; values as the device numbers them (protocol/Vocabulary.h).

// How a command ended.
enum class Outcome {
    Confirmed,  // the device confirmed it
    TimeOut,    // no confirmation within the page's time-out
    Refused,    // out of range, or cannot apply to the input in use; nothing was sent
    Offline,    // the switcher is not on line
    Busy,       // a pass-through client holds the switcher's link, or too many commands wait
};
// "confirmed", "timeout", "refused", "offline", "busy"
std::string_view OutcomeName(Outcome outcome);

// The switcher's last known state, and whether it can be reached now.
struct Snapshot : SwitcherState {
    bool online = false;  // the link is up and the switcher answers
    bool busy = false;    // a pass-through client holds the link: commands get Outcome::Busy

    bool operator==(const Snapshot&) const = default;
};

class Front : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(Outcome)>;

    // The switcher's name from the configuration ("room-101").
    virtual QString Name() const = 0;
    virtual const Snapshot& State() const = 0;
    // Queues a command; done runs once, later (never inside this call), with how it ended.
    // When the command changed the state, Changed() is emitted before done runs.
    virtual void Command(Setting setting, int value, Done done) = 0;

signals:
    // State() is different from what it was when Changed() was last emitted.
    void Changed();
};

}  // namespace corvane::bridge
