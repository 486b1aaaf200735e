#pragma once
// corvane-bridge's settings, read from an INI file (or made from the command line for one
// switcher, see BridgeOptions.h): where its ports listen, how often it polls, the MQTT broker,
// and one entry per switcher. The parser stops at the first fault and names its line.

#include "protocol/Address.h"

#include <QString>
#include <QStringView>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvane::bridge {

inline constexpr char kDefaultConfigPath[] = "/etc/corvane/bridge.conf";
inline constexpr std::uint16_t kDefaultSwitcherPort = 8000;
inline constexpr std::uint16_t kDefaultMqttPort = 1883;

struct MqttConfig {
    QString host = QStringLiteral("127.0.0.1");  // a name or an IP address
    std::uint16_t port = kDefaultMqttPort;
    QString username;  // empty: none
    QString password;  // only with a username
    QString tlsCa;     // a CA file: TLS to the broker; empty: plain TCP
    QString topic = QStringLiteral("corvane");
    QString discovery = QStringLiteral("homeassistant");  // empty: no discovery

    bool operator==(const MqttConfig&) const = default;
};

struct SwitcherConfig {
    QString name;                            // in MQTT topics and as the router's name
    QString serialPort;                      // a serial device path; or
    std::optional<protocol::HostPort> host;  // a switcher on the network
    std::uint16_t videohub = 0;              // the Videohub port; 0: none
    std::uint16_t passthrough = 0;           // the pass-through port; 0: none

    bool operator==(const SwitcherConfig& other) const;
};

struct BridgeConfig {
    QString listen =
        QStringLiteral("127.0.0.1");  // where the Videohub and pass-through ports listen
    std::chrono::milliseconds poll{2000};
    std::optional<MqttConfig> mqtt;  // none: no MQTT
    std::vector<SwitcherConfig> switchers;

    bool operator==(const BridgeConfig&) const = default;
};

// The text of a file. The fault names the file as given and the line:
// "bridge.conf:7: unknown key 'prot'".
std::optional<BridgeConfig> ParseBridgeConfig(QStringView text, const QString& fileName,
                                              QString& error);
// Reads the file, then parses it.
std::optional<BridgeConfig> LoadBridgeConfig(const QString& path, QString& error);

// The checks of single values, shared with the command line. Each returns the value, or
// nothing with the fault in error (without file or line).
std::optional<std::uint16_t> ParseTcpPort(QStringView text, bool zeroIsNone, QString& error);
std::optional<std::chrono::milliseconds> ParsePoll(QStringView text, QString& error);
std::optional<protocol::HostPort> ParseSwitcherHost(QStringView text, QString& error);
bool CheckSwitcherName(QStringView name, QString& error);
bool CheckListenAddress(QStringView text, QString& error);
bool CheckMqttHost(QStringView text, QString& error);
bool CheckMqttTopic(QStringView topic, const char* what, QString& error);

}  // namespace corvane::bridge
