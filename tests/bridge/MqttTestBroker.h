#pragma once
// For the MQTT tests: a real mosquitto broker on a free loopback port, with persistence in a
// folder of its own so that it can be stopped and started again, and a peer on it that runs
// libmosquitto in its own thread (not on the Qt loop that the bridge uses) and records what it
// receives.

#include <mosquitto.h>
#include <pwd.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace corvane::test {

inline const QString kMosquitto = QStringLiteral("/usr/sbin/mosquitto");

class MqttTestBroker {
public:
    MqttTestBroker() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port_ = probe.serverPort();
        probe.close();
        QFile conf(dir_.filePath(QStringLiteral("mosquitto.conf")));
        conf.open(QIODevice::WriteOnly);
        // Run as root, mosquitto would drop to its own user, which cannot write here.
        conf.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\n"
                                  "persistence true\npersistence_location %2/\nuser %3\n")
                       .arg(port_)
                       .arg(dir_.path(), QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name))
                       .toUtf8());
    }
    ~MqttTestBroker() { Stop(); }

    int Port() const { return port_; }

    // True once the broker listens.
    bool Start() {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(kMosquitto, {QStringLiteral("-c"), dir_.filePath("mosquitto.conf")});
        QByteArray log;
        QDeadlineTimer deadline(10000);
        while (!log.contains(" running")) {
            if (deadline.hasExpired() || !process_.waitForReadyRead(int(deadline.remainingTime())))
                return false;
            log += process_.readAll();
        }
        return true;
    }
    // As a service manager stops it: the broker saves its sessions and retained messages.
    void Stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        process_.waitForFinished(10000);
    }

private:
    QTemporaryDir dir_;
    int port_ = 0;
    QProcess process_;
};

class MqttPeer {
public:
    struct Message {
        std::string topic;
        std::string payload;
        bool retained;
    };

    explicit MqttPeer(int port) {
        mosquitto_lib_init();
        mosq_ = mosquitto_new(nullptr, true, this);
        mosquitto_message_callback_set(
            mosq_, [](mosquitto*, void* self, const mosquitto_message* m) {
                auto* peer = static_cast<MqttPeer*>(self);
                std::lock_guard lock(peer->mutex_);
                peer->messages_.push_back(
                    {m->topic, std::string(static_cast<const char*>(m->payload), m->payloadlen),
                     m->retain});
                peer->changed_.notify_all();
            });
        mosquitto_publish_callback_set(
            mosq_, [](mosquitto*, void* self, int) { static_cast<MqttPeer*>(self)->Ack(); });
        mosquitto_subscribe_callback_set(mosq_, [](mosquitto*, void* self, int, int, const int*) {
            static_cast<MqttPeer*>(self)->Ack();
        });
        connected_ = mosquitto_connect(mosq_, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS &&
                     mosquitto_loop_start(mosq_) == MOSQ_ERR_SUCCESS;
    }
    ~MqttPeer() {
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, false);
        mosquitto_destroy(mosq_);
    }

    bool Connected() const { return connected_; }
    // Each waits for the broker's acknowledgement (QoS 1).
    bool Subscribe(const std::string& filter) {
        return Acknowledged(mosquitto_subscribe(mosq_, nullptr, filter.c_str(), 1));
    }
    bool Publish(const std::string& topic, const std::string& payload, bool retain = false) {
        return Acknowledged(mosquitto_publish(mosq_, nullptr, topic.c_str(), int(payload.size()),
                                              payload.data(), 1, retain));
    }

    std::vector<Message> On(const std::string& topic) const {
        std::lock_guard lock(mutex_);
        std::vector<Message> found;
        for (const Message& m : messages_) {
            if (m.topic == topic) found.push_back(m);
        }
        return found;
    }
    std::vector<Message> All() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    // The last payload on the topic; empty when none came.
    std::string Last(const std::string& topic) const {
        const auto found = On(topic);
        return found.empty() ? std::string() : found.back().payload;
    }

private:
    void Ack() {
        std::lock_guard lock(mutex_);
        ++acks_;
        changed_.notify_all();
    }
    bool Acknowledged(int rc) {
        if (rc != MOSQ_ERR_SUCCESS) return false;
        std::unique_lock lock(mutex_);
        const int wanted = ++sent_;
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return acks_ >= wanted; });
    }

    mosquitto* mosq_ = nullptr;
    bool connected_ = false;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Message> messages_;
    int sent_ = 0;
    int acks_ = 0;
};

}  // namespace corvane::test
