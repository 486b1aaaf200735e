/*
 * Drives a libmosquitto client from the Qt event loop, without the library's own thread. Socket
 * notifiers call Service when the socket can be read or written, a coarse timer runs the
 * keep-alive work, and a single-shot timer reconnects with growing waits. The library's callbacks
 * only record events. AfterCall runs after each library call, updates the notifiers, turns the
 * recorded events into signals, and hands a closed socket to SocketGone, which logs the loss and
 * schedules the retry. running_ (between Start and Stop), watching_ (descriptor watched) and
 * connected_ (broker accepted) are the shared state. Publish and Subscribe work only while
 * connected_ holds.
 */
#include "bridge/MqttClient.h"

#include <mosquitto.h>

#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

Q_LOGGING_CATEGORY(lcMqtt, "corvane.mqtt", QtInfoMsg)

namespace corvane::bridge {
namespace {

// The broker drops the connection, and publishes the will, after 1.5 times this without a word.
constexpr int kKeepAliveSeconds = 10;
// Often enough for the keep-alive pings; one wake-up per second at most, shared by every client.
constexpr int kMiscPeriodMs = 2000;
// Retry waits double from this up to the longest: 500, 1000, 2000, 4000, then 5000 ms.
constexpr int kFirstRetryMs = 500;
constexpr int kLongestRetryMs = 5000;
// A connection up this long has its loss retried from the shortest wait again.
constexpr qint64 kSteadyMs = 10000;

QString Reason(int code) {
    // MOSQ_ERR_ERRNO leaves the real cause in errno, so this must run right after the failing
    // call.
    if (code == MOSQ_ERR_ERRNO) return QString::fromLocal8Bit(std::strerror(errno));
    return QString::fromUtf8(mosquitto_strerror(code));
}

}  // namespace

MqttClient::MqttClient(const MqttSettings& settings, const QString& clientId, const Will& will,
                       const QString& label, QObject* parent)
    : QObject(parent),
      settings_(settings),
      label_(label),
      reader_(QSocketNotifier::Read),
      writer_(QSocketNotifier::Write) {
    static std::once_flag initialised;
    // The library init runs once per process, however many clients are made.
    std::call_once(initialised, [] { mosquitto_lib_init(); });

    // With clean_session false the broker keeps this client id's subscriptions across reconnects.
    // `this` comes back to each static callback as self.
    mosq_ = mosquitto_new(clientId.toUtf8().constData(), /*clean_session=*/false, this);
    if (!mosq_) {
        qCWarning(lcMqtt, "mqtt %s: cannot make a client %s", qUtf8Printable(label_),
                  qUtf8Printable(clientId));
        // With usable_ false, Start refuses and nothing ever connects.
        usable_ = false;
        return;
    }
    mosquitto_connect_callback_set(mosq_, &MqttClient::OnConnect);
    mosquitto_disconnect_callback_set(mosq_, &MqttClient::OnDisconnect);
    mosquitto_message_callback_set(mosq_, &MqttClient::OnMessage);
    mosquitto_log_callback_set(mosq_, &MqttClient::OnLog);
    // The will is retained at QoS 1, so subscribers see it after any loss that was not preceded by
    // a DISCONNECT.
    mosquitto_will_set(mosq_, will.topic.toUtf8().constData(), int(will.payload.size()),
                       will.payload.constData(), 1, true);
    if (!settings_.username.isEmpty()) {
        // The UTF-8 copy lives in a local so its pointer stays valid through the call. An empty
        // password is passed as null.
        const QByteArray password = settings_.password.toUtf8();
        mosquitto_username_pw_set(mosq_, settings_.username.toUtf8().constData(),
                                  settings_.password.isEmpty() ? nullptr : password.constData());
    }
    if (!settings_.tlsCa.isEmpty()) {
        const int rc = mosquitto_tls_set(mosq_, settings_.tlsCa.toLocal8Bit().constData(), nullptr,
                                         nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            // An unreadable file is reported as such rather than as the library's less telling
            // code.
            const QString reason = QFileInfo(settings_.tlsCa).isReadable()
                                       ? Reason(rc)
                                       : QStringLiteral("cannot read it");
            qCWarning(lcMqtt, "mqtt %s: cannot use the CA file %s: %s", qUtf8Printable(label_),
                      qUtf8Printable(settings_.tlsCa), qUtf8Printable(reason));
            usable_ = false;
        }
    }

    // The notifiers have no descriptor yet; Connect gives them one and enables them.
    reader_.setEnabled(false);
    writer_.setEnabled(false);
    connect(&reader_, &QSocketNotifier::activated, this, [this] { Service(true, false); });
    connect(&writer_, &QSocketNotifier::activated, this, [this] { Service(false, true); });
    misc_.setTimerType(Qt::VeryCoarseTimer);
    misc_.setInterval(kMiscPeriodMs);
    connect(&misc_, &QTimer::timeout, this, [this] {
        Note(mosquitto_loop_misc(mosq_));
        AfterCall();
    });
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &MqttClient::Connect);
}

MqttClient::~MqttClient() {
    reader_.setEnabled(false);
    writer_.setEnabled(false);
    // Closes the socket without a DISCONNECT: unless Stop() ran, the broker publishes the will.
    if (mosq_) mosquitto_destroy(mosq_);
}

bool MqttClient::Start() {
    if (!usable_) return false;
    running_ = true;
    // Skipping the connect while a socket is watched or a retry is pending keeps a second Start
    // from opening a second connection.
    if (!watching_ && !retry_.isActive()) Connect();
    return true;
}

void MqttClient::Stop() {
    // Clearing running_ first makes a pending retry, AfterCall and SocketGone do nothing further.
    running_ = false;
    retry_.stop();
    if (!watching_) return;
    mosquitto_disconnect(mosq_);
    // Whatever the socket takes now goes out ahead of the close; the rest is the broker's will.
    for (int i = 0; i < 8 && mosquitto_socket(mosq_) >= 0 && mosquitto_want_write(mosq_); ++i) {
        if (mosquitto_loop_write(mosq_, 1) != MOSQ_ERR_SUCCESS) break;
    }
    watching_ = false;
    connected_ = false;
    reader_.setEnabled(false);
    writer_.setEnabled(false);
    misc_.stop();
    // Events recorded before the stop are dropped, not delivered.
    events_.clear();
    qCInfo(lcMqtt, "mqtt %s: disconnected from %s", qUtf8Printable(label_),
           qUtf8Printable(Where()));
}

bool MqttClient::Publish(const QString& topic, const QByteArray& payload, bool retain) {
    // Nothing is queued while disconnected: the caller learns of the miss by the false result.
    if (!connected_) return false;
    const int rc = mosquitto_publish(mosq_, nullptr, topic.toUtf8().constData(),
                                     int(payload.size()), payload.constData(), 1, retain);
    // A publish only queues bytes in the library; enabling the write notifier lets Service send
    // them.
    if (watching_) writer_.setEnabled(mosquitto_want_write(mosq_));
    return rc == MOSQ_ERR_SUCCESS;
}

bool MqttClient::Subscribe(const QString& filter) {
    if (!connected_) return false;
    const int rc = mosquitto_subscribe(mosq_, nullptr, filter.toUtf8().constData(), 1);
    if (watching_) writer_.setEnabled(mosquitto_want_write(mosq_));
    return rc == MOSQ_ERR_SUCCESS;
}

// libmosquitto calls these from inside its own calls, where publishing would only queue and
// stopping would pull the connection from under it: they note the event for AfterCall().
void MqttClient::OnConnect(mosquitto*, void* self, int code) {
    static_cast<MqttClient*>(self)->events_.push_back({Event::Connack, code, {}, {}, false});
}

void MqttClient::OnDisconnect(mosquitto*, void* self, int reason) {
    auto* client = static_cast<MqttClient*>(self);
    // Only the first failure reason is kept; a SUCCESS reason means a requested disconnect.
    if (reason != MOSQ_ERR_SUCCESS && client->lostReason_.isEmpty()) {
        client->lostReason_ = Reason(reason);
    }
}

// libmosquitto's own account of a failure (the TLS library's, for one) says more than its codes.
void MqttClient::OnLog(mosquitto*, void* self, int level, const char* text) {
    if (level == MOSQ_LOG_ERR) {
        // Unlike Note and OnDisconnect, this overwrites an earlier reason with the library's
        // fuller text.
        static_cast<MqttClient*>(self)->lostReason_ = QString::fromUtf8(text);
    }
}

void MqttClient::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    // The topic and payload are copied so the event outlives the callback's message.
    static_cast<MqttClient*>(self)->events_.push_back(
        {Event::Delivery, 0, QString::fromUtf8(message->topic),
         QByteArray(static_cast<const char*>(message->payload), message->payloadlen),
         message->retain});
}

void MqttClient::Connect() {
    // A retry timer firing after Stop ends here.
    if (!running_) return;
    const int rc = mosquitto_connect_async(mosq_, settings_.host.toUtf8().constData(),
                                           settings_.port, kKeepAliveSeconds);
    // A failed start is treated like a lost socket: SocketGone logs it and schedules the next try.
    if (rc != MOSQ_ERR_SUCCESS || mosquitto_socket(mosq_) < 0) {
        lostReason_ = Reason(rc);
        SocketGone();
        return;
    }
    watching_ = true;
    const int fd = mosquitto_socket(mosq_);
    reader_.setSocket(fd);
    writer_.setSocket(fd);
    reader_.setEnabled(true);
    writer_.setEnabled(mosquitto_want_write(mosq_));
    misc_.start();
}

void MqttClient::Service(bool readable, bool writable) {
    int rc = MOSQ_ERR_SUCCESS;
    if (readable) rc = mosquitto_loop_read(mosq_, 1);
    // The write is attempted only if the read succeeded and left the socket open, since a read can
    // close it.
    if (rc == MOSQ_ERR_SUCCESS && writable && mosquitto_socket(mosq_) >= 0) {
        rc = mosquitto_loop_write(mosq_, 1);
    }
    Note(rc);
    AfterCall();
}

void MqttClient::Note(int rc) {
    if (rc != MOSQ_ERR_SUCCESS && lostReason_.isEmpty()) lostReason_ = Reason(rc);
}

void MqttClient::AfterCall() {
    // The loss is detected before the events run, but SocketGone is called only after they have
    // all been delivered.
    const bool gone = watching_ && mosquitto_socket(mosq_) < 0;
    if (gone) {
        // libmosquitto closed the descriptor: stop watching it before anything can reuse it.
        watching_ = false;
        reader_.setEnabled(false);
        writer_.setEnabled(false);
        misc_.stop();
    } else if (watching_) {
        writer_.setEnabled(mosquitto_want_write(mosq_));
    }

    QPointer<MqttClient> alive(this);
    // Swapping the list out lets callbacks triggered by the emitted signals record into a fresh
    // one.
    std::vector<Event> events = std::exchange(events_, {});
    for (Event& event : events) {
        // A slot may call Stop; the remaining events are then dropped.
        if (!running_) return;
        if (event.kind == Event::Delivery) {
            emit Message(event.topic, event.payload, event.retained);
        } else if (event.kind == Event::Connack && event.code == 0) {
            connected_ = true;
            failing_ = false;
            lostReason_.clear();
            connectedSince_.start();
            qCInfo(lcMqtt, "mqtt %s: %s %s", qUtf8Printable(label_),
                   everConnected_ ? "reconnected to" : "connected to", qUtf8Printable(Where()));
            everConnected_ = true;
            emit Connected();
        } else {
            lostReason_ = QStringLiteral("refused: ") +
                          QString::fromUtf8(mosquitto_connack_string(event.code));
        }
        // A slot may delete this client; the QPointer then turns null and no member is touched
        // again.
        if (!alive) return;
    }
    if (gone) SocketGone();
}

void MqttClient::SocketGone() {
    QString reason = std::exchange(lostReason_, {});
    if (reason.isEmpty()) reason = QStringLiteral("closed");
    // When Stop has run, the flag is still cleared, but there is no retry and no signal.
    const bool wasConnected = std::exchange(connected_, false);
    if (!running_) return;
    if (wasConnected) {
        qCWarning(lcMqtt, "mqtt %s: lost the connection to %s (%s); reconnecting",
                  qUtf8Printable(label_), qUtf8Printable(Where()), qUtf8Printable(reason));
    } else if (!failing_) {
        qCWarning(lcMqtt, "mqtt %s: cannot reach %s (%s); trying again every few seconds",
                  qUtf8Printable(label_), qUtf8Printable(Where()), qUtf8Printable(reason));
        failing_ = true;
    }
    // A connection that keeps being dropped soon after it is made (another client with the same
    // id, a broker that is shutting down) is not retried faster than any other failure.
    if (wasConnected && connectedSince_.elapsed() >= kSteadyMs) backoffMs_ = 0;
    ScheduleRetry();
    if (wasConnected) emit Disconnected();
}

void MqttClient::ScheduleRetry() {
    // Tracing from 0: 500, 1000, 2000, 4000, then min(8000, 5000) = 5000 on every further failure.
    backoffMs_ = backoffMs_ == 0 ? kFirstRetryMs : std::min(backoffMs_ * 2, kLongestRetryMs);
    retry_.start(backoffMs_);
}

QString MqttClient::Where() const {
    return settings_.host + QLatin1Char(':') + QString::number(settings_.port);
}

}  // namespace corvane::bridge
