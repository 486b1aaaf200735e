#pragma once
// What the bridge says about one switcher over MQTT and what it takes from there: the topic
// names, the state and result objects, Home Assistant's discovery configs, and the commands that
// set/ topics carry. Names come from protocol/Vocabulary.h: the slugs, as the CLI takes them.

#include "bridge/Front.h"
#include "bridge/MqttSettings.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>
#include <vector>

namespace corvane::bridge {

struct MqttTopics {
    MqttTopics(const MqttSettings& settings, const QString& name);

    QString base;          // corvane/room-101
    QString availability;  // .../availability: "online" or "offline", retained
    QString state;         // .../state: StateJson, retained
    QString result;        // .../result: ResultJson, one per command
    QString set;           // .../set/: a command's topic is this and its name ("input")
    QString id;            // corvane_room-101: the base as discovery ids may spell it
};

// False, with the reason logged, for a name or topic that MQTT cannot carry (a wildcard in it).
bool Usable(const MqttTopics& topics);

// {"audio":"int","beeper":"on","device_type":...,"input":"hdmi1","resolution":"1080p",
//  "size":"8x2","version":"1.2","vga":"rgbhv"}; null for what is not known.
QByteArray StateJson(const Snapshot& state);
// {"command":"input","result":"confirmed","value":"hdmi2"}
QByteArray ResultJson(const QString& command, const QString& value, Outcome outcome);

struct MqttCommand {
    Setting setting;
    int value;     // as Front::Command takes it
    QString slug;  // the value's name, for the result
};
// The command that a set/ topic's name and payload ask for: none when either is not a name
// (payload names are taken in any case, without surrounding white space).
std::optional<MqttCommand> ParseCommand(QStringView command, const QByteArray& payload);

// Each discovery topic (<prefix>/<component>/<id>/config) with its config: a select for input,
// resolution, audio and VGA format, a switch for the beeper, sensors for the firmware version and
// the device type, all of one device. Model and version are in the device entry once known.
std::vector<std::pair<QString, QByteArray>> DiscoveryConfigs(const QString& prefix,
                                                             const MqttTopics& topics,
                                                             const QString& name,
                                                             const Snapshot& state);

}  // namespace corvane::bridge
