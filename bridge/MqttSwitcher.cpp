#include "bridge/MqttSwitcher.h"

#include <QPointer>

namespace corvane::bridge {
namespace {

const QByteArray kOnline = QByteArrayLiteral("online");
const QByteArray kOffline = QByteArrayLiteral("offline");
// Results kept for a broker that is away; beyond this the oldest go.
constexpr std::size_t kUnsentResultsKept = 64;
// How much of a payload that names nothing the result repeats.
constexpr int kEchoedPayload = 64;

}  // namespace

MqttSwitcher::MqttSwitcher(const MqttSettings& settings, Front& front, QObject* parent)
    : QObject(parent),
      settings_(settings),
      front_(front),
      topics_(settings, front.Name()),
      client_(settings, QStringLiteral("corvane-bridge:") + topics_.base,
              {topics_.availability, kOffline}, front.Name()) {
    connect(&client_, &MqttClient::Connected, this, &MqttSwitcher::OnConnected);
    connect(&client_, &MqttClient::Message, this, &MqttSwitcher::OnMessage);
    connect(&front_, &Front::Changed, this, &MqttSwitcher::PublishState);
}

bool MqttSwitcher::Start() {
    return Usable(topics_) && client_.Start();
}

void MqttSwitcher::Stop() {
    client_.Publish(topics_.availability, kOffline, true);
    client_.Stop();
}

void MqttSwitcher::OnConnected() {
    // A new connection: the broker may have lost what was retained (a restart without
    // persistence), so everything goes out again.
    carried_.clear();
    client_.Subscribe(topics_.set + QLatin1Char('+'));
    PublishState();
    while (!unsentResults_.empty() &&
           client_.Publish(topics_.result, unsentResults_.front(), false)) {
        unsentResults_.pop_front();
    }
}

void MqttSwitcher::PublishState() {
    if (!client_.IsConnected()) return;
    const Snapshot& state = front_.State();
    if (!settings_.discovery.isEmpty()) {
        for (const auto& [topic, config] :
             DiscoveryConfigs(settings_.discovery, topics_, front_.Name(), state)) {
            Carry(topic, config);
        }
    }
    Carry(topics_.state, StateJson(state));
    Carry(topics_.availability, state.online ? kOnline : kOffline);
}

void MqttSwitcher::Carry(const QString& topic, const QByteArray& payload) {
    auto it = carried_.find(topic);
    if (it != carried_.end() && it->second == payload) return;
    if (client_.Publish(topic, payload, true)) carried_[topic] = payload;
}

void MqttSwitcher::OnMessage(const QString& topic, const QByteArray& payload, bool retained) {
    if (!topic.startsWith(topics_.set)) return;
    const QString command = topic.mid(topics_.set.size());
    if (retained) {
        // A retained command would run again at every reconnect, undoing whatever was chosen
        // on the front panel since: only commands as they are published count.
        qCWarning(lcMqtt, "mqtt %s: ignored a retained command on %s",
                  qUtf8Printable(front_.Name()), qUtf8Printable(topic));
        return;
    }
    const std::optional<MqttCommand> parsed = ParseCommand(command, payload);
    if (!parsed) {
        const QString value = QString::fromUtf8(payload.left(kEchoedPayload)).trimmed();
        qCWarning(lcMqtt, "mqtt %s: refused %s \"%s\": no such name", qUtf8Printable(front_.Name()),
                  qUtf8Printable(command), qUtf8Printable(value));
        Report(command, value, Outcome::Refused);
        return;
    }
    QPointer<MqttSwitcher> self(this);
    front_.Command(parsed->setting, parsed->value,
                   [self, command, value = parsed->slug](Outcome outcome) {
                       if (self) self->Report(command, value, outcome);
                   });
}

void MqttSwitcher::Report(const QString& command, const QString& value, Outcome outcome) {
    const QByteArray result = ResultJson(command, value, outcome);
    if (unsentResults_.empty() && client_.Publish(topics_.result, result, false)) return;
    if (unsentResults_.size() == kUnsentResultsKept) unsentResults_.pop_front();
    unsentResults_.push_back(result);
}

}  // namespace corvane::bridge
