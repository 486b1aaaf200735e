#pragma once
// Where the site's MQTT broker is and how the bridge's topics are named: the [mqtt] section of
// the bridge's configuration, as its parser hands it over.

#include <QString>

namespace corvane::bridge {

struct MqttSettings {
    QString host = QStringLiteral("127.0.0.1");
    int port = 1883;
    QString username;  // empty: connect anonymously
    QString password;
    QString tlsCa;  // a CA file: TLS to the broker, checked against it; empty: plain TCP
    QString topic = QStringLiteral("corvane");            // each switcher under <topic>/<name>/
    QString discovery = QStringLiteral("homeassistant");  // Home Assistant's prefix; empty: none
};

}  // namespace corvane::bridge
