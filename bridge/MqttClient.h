#pragma once
// One connection to the MQTT broker, run by libmosquitto on the Qt event loop (socket notifiers
// and a timer, no thread of its own), that keeps itself up: a connection that fails or is lost
// is tried again after 0.5 s, then after twice as long each time, up to 5 s.
//
// The session is persistent (clean_session false, a stable client id), so the broker keeps what
// is published to this client's subscriptions at QoS 1 while the connection is down. The last
// will is set at construction: the broker publishes it when the connection ends any other way
// than by Stop() (a crash, a power cut, the object destroyed without Stop()).

#include "bridge/MqttSettings.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <vector>

struct mosquitto;
struct mosquitto_message;

Q_DECLARE_LOGGING_CATEGORY(lcMqtt)

namespace corvane::bridge {

class MqttClient : public QObject {
    Q_OBJECT
public:
    struct Will {
        QString topic;
        QByteArray payload;  // published retained, at QoS 1
    };

    // label names the connection in the log ("room-101").
    MqttClient(const MqttSettings& settings, const QString& clientId, const Will& will,
               const QString& label, QObject* parent = nullptr);
    ~MqttClient() override;

    // Starts connecting and keeps the connection up until Stop(). False, with the reason logged,
    // when the settings cannot be used (an unreadable CA file: never fall back to plain TCP).
    bool Start();
    // Disconnects cleanly (the broker drops the will) and stops reconnecting. What was published
    // just before is written first.
    void Stop();

    // The broker accepted the connection (and it has not been seen lost since).
    bool IsConnected() const { return connected_; }
    // At QoS 1. Only while connected: false, and nothing kept, otherwise.
    bool Publish(const QString& topic, const QByteArray& payload, bool retain);
    // At QoS 1; the broker keeps the subscription with the session.
    bool Subscribe(const QString& filter);

signals:
    // Emitted after the call into libmosquitto that saw the event has returned, so that slots
    // may publish, subscribe or stop.
    void Connected();
    void Disconnected();
    // retained: sent because of a new subscription (a retained message), not as it was published.
    void Message(const QString& topic, const QByteArray& payload, bool retained);

private:
    struct Event {
        enum Kind { Connack, Delivery } kind;
        int code = 0;  // the CONNACK's
        QString topic;
        QByteArray payload;
        bool retained = false;
    };

    static void OnConnect(mosquitto*, void* self, int code);
    static void OnDisconnect(mosquitto*, void* self, int reason);
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);
    static void OnLog(mosquitto*, void* self, int level, const char* text);

    void Connect();
    void Service(bool readable, bool writable);
    void Note(int rc);  // keeps the first reason for a failure
    void AfterCall();
    void WatchSocket();
    void SocketGone();
    void ScheduleRetry();
    QString Where() const;

    MqttSettings settings_;
    QString label_;
    mosquitto* mosq_ = nullptr;
    bool usable_ = true;  // false when the TLS settings were refused
    bool running_ = false;
    bool watching_ = false;  // the notifiers follow a live socket
    bool connected_ = false;
    bool everConnected_ = false;
    bool failing_ = false;  // a failed attempt was logged; the next ones are not, until success
    int backoffMs_ = 0;     // the last wait before an attempt; 0: none yet
    QElapsedTimer connectedSince_;
    QSocketNotifier reader_;
    QSocketNotifier writer_;
    QTimer misc_;   // keep-alive pings and the connect time-out
    QTimer retry_;  // the back-off before the next attempt
    std::vector<Event> events_;
    QString lostReason_;  // why the last attempt or connection ended, once known
};

}  // namespace corvane::bridge
