#pragma once
// One switcher on the broker: its availability, state and discovery configs, kept current and
// retained; the commands on its set/ topics, passed to the switcher; one result per command.
//
// Each switcher has a connection of its own, because a connection has only one last will and
// each switcher's availability topic must fall to "offline" when the bridge dies. The client id
// is the switcher's base topic, stable across restarts, so the broker keeps its session: set/
// commands published at QoS 1 while the bridge is away are delivered when it is back.

#include "bridge/Front.h"
#include "bridge/MqttClient.h"
#include "bridge/MqttPayloads.h"
#include "bridge/MqttSettings.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <deque>
#include <map>

namespace corvane::bridge {

class MqttSwitcher : public QObject {
    Q_OBJECT
public:
    // front must outlive this object.
    MqttSwitcher(const MqttSettings& settings, Front& front, QObject* parent = nullptr);

    // False, with the reason logged, when the name or the settings cannot be used.
    bool Start();
    // Availability "offline", then a clean disconnect.
    void Stop();

private:
    void OnConnected();
    void PublishState();
    void Carry(const QString& topic, const QByteArray& payload);
    void OnMessage(const QString& topic, const QByteArray& payload, bool retained);
    void Report(const QString& command, const QString& value, Outcome outcome);

    MqttSettings settings_;
    Front& front_;
    MqttTopics topics_;
    MqttClient client_;
    // What this connection last published on each retained topic: publish only what differs.
    std::map<QString, QByteArray> carried_;
    // Results of commands that ended while the broker was away, oldest first.
    std::deque<QByteArray> unsentResults_;
};

}  // namespace corvane::bridge
