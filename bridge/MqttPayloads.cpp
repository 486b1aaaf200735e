/*
 * Builds the MQTT side of one switcher: topic names from the settings and the switcher's name, the
 * retained state and per-command result JSON, the commands read from set/ topics, and Home
 * Assistant's discovery configs. kChoices is the single table that ties each select's set/ name to
 * its Setting and its vocabulary terms. ParseCommand looks commands up in it and DiscoveryConfigs
 * lists its slugs as options, so a row added there is both accepted and offered. Usable should
 * pass on the topics before anything is published with them.
 */
#include "bridge/MqttPayloads.h"

#include "bridge/MqttClient.h"
#include "protocol/Vocabulary.h"

#include <mosquitto.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <span>
#include <string_view>

namespace corvane::bridge {
namespace {

namespace pv = corvane::protocol;

// The settings a select stands for, under the name of their set/ topic and state field.
struct Choice {
    const char* command;
    Setting setting;
    // The slugs accepted as payloads and offered as options; a matched term's number is the value
    // handed on as the command.
    std::span<const pv::Term> terms;
    const char* title;     // the entity's name in Home Assistant
    const char* category;  // Home Assistant's entity category; null: a main control
};
const Choice kChoices[] = {
    {"input", Setting::Input, pv::kInputs, "Input", nullptr},
    {"resolution", Setting::Resolution, pv::kResolutions, "Output resolution", "config"},
    {"audio", Setting::Audio, pv::kAudioSources, "Audio source", "config"},
    {"vga", Setting::Vga, pv::kVgaFormats, "VGA format", "config"},
};
constexpr const char* kBeeper = "beeper";
constexpr const char* kOn = "on";
constexpr const char* kOff = "off";

// Reads the view's bytes as UTF-8 by their size, so the text need not end in a null.
QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Replaces each UTF-16 unit outside a-z, A-Z, 0-9, _ and - by _, one for one: "corvane_room 101"
// becomes "corvane_room_101".
QString Sanitised(QString text) {
    for (QChar& c : text) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                           (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
        if (!plain) c = u'_';
    }
    return text;
}

}  // namespace

// An empty settings.topic leaves the name alone as the base; topic "corvane" and name "room-101"
// give base "corvane/room-101", set "corvane/room-101/set/" and id "corvane_room-101".
MqttTopics::MqttTopics(const MqttSettings& settings, const QString& name)
    : base(settings.topic.isEmpty() ? name : settings.topic + QLatin1Char('/') + name),
      availability(base + QStringLiteral("/availability")),
      state(base + QStringLiteral("/state")),
      result(base + QStringLiteral("/result")),
      set(base + QStringLiteral("/set/")),
      id(Sanitised(settings.topic.isEmpty() ? name : settings.topic + QLatin1Char('_') + name)) {}

// A nonzero return from either libmosquitto check means the topic is refused; the state topic is
// checked as something to publish to, and set/+ as the filter the switcher subscribes to.
bool Usable(const MqttTopics& topics) {
    const QByteArray filter = (topics.set + QLatin1Char('+')).toUtf8();
    if (topics.base.isEmpty() || mosquitto_pub_topic_check(topics.state.toUtf8().constData()) ||
        mosquitto_sub_topic_check(filter.constData())) {
        qCWarning(lcMqtt, "mqtt: \"%s\" cannot name MQTT topics (no + or #, not empty)",
                  qUtf8Printable(topics.base));
        return false;
    }
    return true;
}

QByteArray StateJson(const Snapshot& state) {
    return QJsonDocument(StateValues(state, true)).toJson(QJsonDocument::Compact);
}

QByteArray ResultJson(const QString& command, const QString& value, Outcome outcome) {
    const QJsonObject json{{QStringLiteral("command"), command},
                           {QStringLiteral("value"), value},
                           {QStringLiteral("result"), Text(OutcomeName(outcome))}};
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

// The beeper takes on or off in any case and answers with the lower-case word, so " ON " gives
// Beeper, 1, "on". Other commands look up their row's terms by slug and report the term's own
// slug; an unknown command or payload gives nullopt.
std::optional<MqttCommand> ParseCommand(QStringView command, const QByteArray& payload) {
    const QByteArray text = payload.trimmed();
    // The view points into text, which lives until the function returns, so it stays valid for
    // BySlug.
    const std::string_view name(text.constData(), std::size_t(text.size()));
    if (command == QLatin1String(kBeeper)) {
        if (text.compare(kOn, Qt::CaseInsensitive) == 0)
            return MqttCommand{Setting::Beeper, 1, kOn};
        if (text.compare(kOff, Qt::CaseInsensitive) == 0) {
            return MqttCommand{Setting::Beeper, 0, kOff};
        }
        return std::nullopt;
    }
    for (const Choice& choice : kChoices) {
        if (command != QLatin1String(choice.command)) continue;
        const pv::Term* term = pv::BySlug(choice.terms, name);
        if (!term) return std::nullopt;
        return MqttCommand{choice.setting, term->number, Text(term->slug)};
    }
    return std::nullopt;
}

std::vector<std::pair<QString, QByteArray>> DiscoveryConfigs(const QString& prefix,
                                                             const MqttTopics& topics,
                                                             const QString& name,
                                                             const Snapshot& state) {
    // One device object shared by every entity, identified by topics.id, so Home Assistant groups
    // them as one device.
    QJsonObject device{{QStringLiteral("identifiers"), QJsonArray{topics.id}},
                       {QStringLiteral("name"), name}};
    const QJsonObject values = StateValues(state);
    if (values.contains(QStringLiteral("device_type")))
        device[QStringLiteral("model")] = values[QStringLiteral("device_type")];
    if (values.contains(QStringLiteral("version")))
        device[QStringLiteral("sw_version")] = values[QStringLiteral("version")];

    std::vector<std::pair<QString, QByteArray>> configs;
    // field: the state object's field the entity shows.
    auto add = [&](const char* component, const char* field, const char* title,
                   const char* category, QJsonObject config) {
        const QString id = topics.id + QLatin1Char('_') + QLatin1String(field);
        config[QStringLiteral("name")] = QLatin1String(title);
        config[QStringLiteral("unique_id")] = id;
        config[QStringLiteral("state_topic")] = topics.state;
        config[QStringLiteral("value_template")] =
            QStringLiteral("{{ value_json.%1 }}").arg(QLatin1String(field));
        config[QStringLiteral("availability_topic")] = topics.availability;
        config[QStringLiteral("payload_available")] = QStringLiteral("online");
        config[QStringLiteral("payload_not_available")] = QStringLiteral("offline");
        // Commands at QoS 1: the broker keeps them for the bridge while it is away.
        config[QStringLiteral("qos")] = 1;
        config[QStringLiteral("device")] = device;
        config[QStringLiteral("origin")] = QJsonObject{{QStringLiteral("name"), "corvane-bridge"}};
        if (category) config[QStringLiteral("entity_category")] = QLatin1String(category);
        configs.emplace_back(prefix + QLatin1Char('/') + QLatin1String(component) +
                                 QLatin1Char('/') + id + QStringLiteral("/config"),
                             QJsonDocument(config).toJson(QJsonDocument::Compact));
    };

    // One select per kChoices row, its options the terms' slugs in table order, commanded on
    // set/<command>.
    for (const Choice& choice : kChoices) {
        QJsonArray options;
        for (const pv::Term& term : choice.terms)
            options.append(Text(term.slug));
        add("select", choice.command, choice.title, choice.category,
            {{QStringLiteral("command_topic"), topics.set + QLatin1String(choice.command)},
             {QStringLiteral("options"), options}});
    }
    // The switch sends and expects the same on and off that ParseCommand accepts.
    add("switch", kBeeper, "Beeper", "config",
        {{QStringLiteral("command_topic"), topics.set + QLatin1String(kBeeper)},
         {QStringLiteral("payload_on"), kOn},
         {QStringLiteral("payload_off"), kOff},
         {QStringLiteral("state_on"), kOn},
         {QStringLiteral("state_off"), kOff}});
    // Sensors have no command topic, so they carry only the keys that add sets for every entity.
    add("sensor", "version", "Firmware version", "diagnostic", {});
    add("sensor", "device_type", "Device type", "diagnostic", {});
    return configs;
}

}  // namespace corvane::bridge
