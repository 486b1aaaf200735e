// corvane-bridge's configuration file and command line: a whole file, every kind of fault with
// the line it names, and one switcher from options giving what the same file would.

#include "bridge/BridgeOptions.h"

#include <gtest/gtest.h>

#include <QTemporaryFile>

namespace corvane::bridge {
namespace {

using namespace std::chrono_literals;

// Covers both comment marks, a quoted value holding comment characters, an empty discovery value,
// and three switchers: one on a serial device, one by host with a port, and one by host alone with
// an empty videohub.
constexpr char kFile[] = R"(# the hall
[bridge]
listen = 0.0.0.0        ; where the Videohub and pass-through ports listen
poll = 0.25

[mqtt]
host = broker.example.lan
port = 8883
username = bridge
password = "p#ss;word"  ; quoted: it holds comment characters
tls_ca = /etc/ssl/certs/site-ca.pem
discovery =

[switcher room-101]
port = /dev/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0
videohub = 9990
passthrough = 0
[switcher room-102]   ; on the network
host = 192.168.1.50:8001
videohub = 9991
passthrough = 8000
[switcher lobby]
host = 192.168.1.51
videohub =
)";

// Passes "bridge.conf" as the file name, so every error message below begins with it.
std::optional<BridgeConfig> Parse(const char* text, QString& error) {
    return ParseBridgeConfig(QString::fromUtf8(text), QStringLiteral("bridge.conf"), error);
}

TEST(BridgeConfigTest, ReadsAWholeFile) {
    QString error;
    const std::optional<BridgeConfig> config = Parse(kFile, error);
    ASSERT_TRUE(config) << error.toStdString();
    EXPECT_EQ(config->listen, QStringLiteral("0.0.0.0"));
    // Poll is read as seconds with a fraction: 0.25 s gives 250 ms.
    EXPECT_EQ(config->poll, 250ms);
    ASSERT_TRUE(config->mqtt);
    MqttConfig mqtt;
    mqtt.host = QStringLiteral("broker.example.lan");
    mqtt.port = 8883;
    mqtt.username = QStringLiteral("bridge");
    mqtt.password = QStringLiteral("p#ss;word");
    mqtt.tlsCa = QStringLiteral("/etc/ssl/certs/site-ca.pem");
    // An empty discovery value clears the default, turning discovery off.
    mqtt.discovery.clear();  // given empty: off
    EXPECT_EQ(*config->mqtt, mqtt);
    ASSERT_EQ(config->switchers.size(), 3u);
    const SwitcherConfig& serial = config->switchers[0];
    EXPECT_EQ(serial.name, QStringLiteral("room-101"));
    EXPECT_EQ(serial.serialPort,
              QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0"));
    EXPECT_FALSE(serial.host);
    EXPECT_EQ(serial.videohub, 9990);
    EXPECT_EQ(serial.passthrough, 0);
    const SwitcherConfig& net = config->switchers[1];
    ASSERT_TRUE(net.host);
    // The address is held as a 32-bit number: 192, 168, 1, 50 are C0, A8, 01, 32.
    EXPECT_EQ(net.host->address, 0xC0A80132u);
    EXPECT_EQ(net.host->port, 8001);
    EXPECT_EQ(net.passthrough, 8000);
    // With no ":port" after the address, the default switcher port is used.
    EXPECT_EQ(config->switchers[2].host->port, kDefaultSwitcherPort);
    // An empty videohub value gives 0.
    EXPECT_EQ(config->switchers[2].videohub, 0);

    // Without [mqtt] there is no MQTT; without [bridge], its defaults.
    const auto bare = Parse("[switcher a]\nport = /dev/ttyUSB0\n", error);
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->mqtt);
    EXPECT_EQ(bare->listen, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(bare->poll, 2s);
}

TEST(BridgeConfigTest, NamesTheFirstFaultAndItsLine) {
    struct Case {
        const char* text;
        const char* error;  // the start of the message
    };
    // Each message begins with the file name and the line of the fault; a fault in the file as a
    // whole, such as the last case, carries no line.
    const Case cases[] = {
        {"[bridge]\nprot = 1\n", "bridge.conf:2: unknown key 'prot'"},
        {"[switcher a]\nport = x\nprot = 1\n", "bridge.conf:3: unknown key 'prot'"},
        {"[bridges]\n", "bridge.conf:1: unknown section [bridges]"},
        {"poll = 2\n", "bridge.conf:1: a setting before any section"},
        {"[bridge\n", "bridge.conf:1: a section header"},
        {"[bridge]\nlisten\n", "bridge.conf:2: expected KEY = VALUE"},
        {"[bridge]\n[mqtt]\n[bridge]\n", "bridge.conf:3: [bridge] given twice"},
        {"[bridge]\npoll = 1\npoll = 2\n", "bridge.conf:3: 'poll' given twice"},
        {"[bridge]\npoll = 0\n", "bridge.conf:2: poll '0'"},
        {"[bridge]\npoll = -1\n", "bridge.conf:2: poll '-1'"},
        {"[bridge]\npoll = 1e3\n", "bridge.conf:2: poll '1e3'"},
        {"[bridge]\npoll = 3601\n", "bridge.conf:2: poll '3601'"},
        {"[bridge]\nlisten = localhost\n", "bridge.conf:2: listen 'localhost'"},
        {"[mqtt]\nport = 0\n", "bridge.conf:2: port: '0' is not a TCP port"},
        {"[mqtt]\nhost = a b\n", "bridge.conf:2: MQTT host 'a b'"},
        {"[mqtt]\ntopic = site/+/av\n", "bridge.conf:2: topic 'site/+/av'"},
        {"[mqtt]\ndiscovery = /ha\n", "bridge.conf:2: discovery '/ha'"},
        {"[mqtt]\npassword = x\n\n[switcher a]\n", "bridge.conf:2: password without username"},
        {"[mqtt]\npassword = \"x\n", "bridge.conf:2: a quoted value ends"},
        {"[switcher]\n", "bridge.conf:1: a switcher section is [switcher NAME]"},
        {"[switcher room/1]\n", "bridge.conf:1: switcher name 'room/1'"},
        {"[switcher room 1]\n", "bridge.conf:1: switcher name 'room 1'"},
        {"[switcher a+b]\n", "bridge.conf:1: switcher name 'a+b'"},
        {"[switcher a]\nport = x\n[switcher a]\n", "bridge.conf:3: switcher 'a' is already"},
        {"[switcher a]\nport = /dev/ttyUSB0\nhost = 10.0.0.1\n",
         "bridge.conf:3: give either port or host"},
        {"[switcher a]\nvideohub = 9990\n\n[switcher b]\n", "bridge.conf:1: switcher 'a' needs"},
        {"[switcher a]\nport = x\n[switcher b]\nvideohub = 1\n", "bridge.conf:3: switcher 'b'"},
        {"[switcher a]\nport =\n", "bridge.conf:2: port needs a serial device"},
        {"[switcher a]\nhost = 192.168.1.300\n", "bridge.conf:2: host '192.168.1.300'"},
        {"[switcher a]\nhost = 10.0.0.1:0\n", "bridge.conf:2: host '10.0.0.1:0'"},
        {"[switcher a]\nport = x\nvideohub = 65536\n", "bridge.conf:3: videohub: '65536'"},
        {"[switcher a]\nport = x\npassthrough = 80x\n", "bridge.conf:3: passthrough: '80x'"},
        {"[switcher a]\nport = x\nvideohub = 9990\n[switcher b]\nport = y\npassthrough = 9990\n",
         "bridge.conf:6: TCP port 9990 is already used on line 3"},
        {"[switcher a]\nport = x\nvideohub = 9990\npassthrough = 9990\n",
         "bridge.conf:4: TCP port 9990"},
        {"; nothing\n[bridge]\n", "bridge.conf: no [switcher NAME] section"},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE adds the case's text to any failure, and only the start of each message is
        // compared.
        SCOPED_TRACE(c.text);
        QString error;
        EXPECT_FALSE(Parse(c.text, error));
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.error))) << error.toStdString();
    }
}

TEST(BridgeConfigTest, OneSwitcherOnTheCommandLineIsTheSameAsInAFile) {
    // Returns an empty string on success and the error otherwise, so a failed assertion prints the
    // message.
    auto parse = [](QStringList argv, BridgeOptions& options) {
        QString error;
        const bool ok = ParseBridgeOptions(argv, options, error);
        return ok ? QString() : error;
    };
    BridgeOptions options;
    ASSERT_EQ(parse({"--port", "/dev/serial/by-id/usb-X-port0", "--name=room-101", "--videohub",
                     "9990", "--passthrough", "8000", "--mqtt", "broker.lan:1884", "--poll", "0.5",
                     "--listen", "0.0.0.0"},
                    options),
              QString());
    QString error;
    const auto file = Parse(
        "[bridge]\nlisten = 0.0.0.0\npoll = 0.5\n[mqtt]\nhost = broker.lan\nport = 1884\n"
        "[switcher room-101]\nport = /dev/serial/by-id/usb-X-port0\nvideohub = 9990\n"
        "passthrough = 8000\n",
        error);
    ASSERT_TRUE(file && options.config);
    // Options from the command line must build a config equal to the one read from the matching
    // file.
    EXPECT_EQ(*options.config, *file);
    EXPECT_EQ(options.action, BridgeOptions::Action::Run);

    // Names default to the device's or the address's; the switcher's port to 8000.
    options = {};
    // With only a host, the switcher's name is the address and its port is 8000; no MQTT is
    // configured.
    ASSERT_EQ(parse({"--host", "192.168.1.50"}, options), QString());
    EXPECT_EQ(options.config->switchers[0].name, QStringLiteral("192.168.1.50"));
    EXPECT_EQ(options.config->switchers[0].host->port, 8000);
    EXPECT_FALSE(options.config->mqtt);
    options = {};
    // A bracketed IPv6 broker address is split into host "::1" and port 1884.
    ASSERT_EQ(parse({"--port", "/dev/ttyUSB0", "--mqtt", "[::1]:1884"}, options), QString());
    // A serial switcher is named after the last path component of its device.
    EXPECT_EQ(options.config->switchers[0].name, QStringLiteral("ttyUSB0"));
    EXPECT_EQ(options.config->mqtt->host, QStringLiteral("::1"));
    EXPECT_EQ(options.config->mqtt->port, 1884);

    options = {};
    // With no arguments, no switcher config is built and the default config path is kept.
    ASSERT_EQ(parse({}, options), QString());
    EXPECT_EQ(options.configPath, QStringLiteral("/etc/corvane/bridge.conf"));
    EXPECT_FALSE(options.config);
    options = {};
    ASSERT_EQ(parse({"--check-config", "--config", "site.conf"}, options), QString());
    EXPECT_EQ(options.action, BridgeOptions::Action::CheckConfig);
    EXPECT_EQ(options.configPath, QStringLiteral("site.conf"));
    options = {};
    // --help is accepted even after an unknown option, and sets the action to Help.
    ASSERT_EQ(parse({"--port", "x", "--bogus", "--help"}, options), QString());
    EXPECT_EQ(options.action, BridgeOptions::Action::Help);

    // Each argument list must fail: conflicting or repeated sources, a missing value, an extra
    // word, an unknown option, a host name rather than an address, and values out of range or
    // badly formed.
    const QStringList faults[] = {
        {"--port", "/dev/ttyUSB0", "--host", "10.0.0.1"},
        {"--name", "room-101"},
        {"--config", "a.conf", "--port", "/dev/ttyUSB0"},
        {"--check-config", "--host", "10.0.0.1"},
        {"--port", "/dev/ttyUSB0", "--port", "/dev/ttyUSB1"},
        {"--port"},
        {"--port", "/dev/ttyUSB0", "extra"},
        {"--bogus"},
        {"--host", "switcher.lan"},
        {"--port", "/dev/ttyUSB0", "--videohub", "70000"},
        {"--port", "/dev/ttyUSB0", "--videohub", "9990", "--passthrough", "9990"},
        {"--port", "/dev/ttyUSB0", "--name", "a/b"},
        {"--port", "/tmp/my switcher"},
        {"--port", "/dev/ttyUSB0", "--mqtt", "broker:"},
        {"--port", "/dev/ttyUSB0", "--poll", "0"},
        {"--port", "/dev/ttyUSB0", "--listen", "any"},
    };
    for (const QStringList& argv : faults) {
        SCOPED_TRACE(argv.join(' ').toStdString());
        options = {};
        EXPECT_NE(parse(argv, options), QString());
    }

    // --check-config: the file's name and OK, or its fault, and the exit code.
    QTemporaryFile good, bad;
    ASSERT_TRUE(good.open() && bad.open());
    good.write(kFile);
    bad.write("[switcher a]\nport = x\nprot = 1\n");
    good.close();
    bad.close();
    // A good file reports its name followed by ": OK" and exit code 0.
    const ConfigCheck ok = CheckConfigFile(good.fileName());
    EXPECT_EQ(ok.exitCode, 0);
    EXPECT_EQ(ok.message, good.fileName() + QStringLiteral(": OK"));
    const ConfigCheck fault = CheckConfigFile(bad.fileName());
    // A faulty file reports exit code 2 with the temporary file's own name and line in place of
    // "bridge.conf".
    EXPECT_EQ(fault.exitCode, 2);
    EXPECT_EQ(fault.message, bad.fileName() + QStringLiteral(":3: unknown key 'prot'"));
    // A file that does not exist also exits with code 2.
    EXPECT_EQ(CheckConfigFile(good.fileName() + QStringLiteral(".missing")).exitCode, 2);
}

}  // namespace
}  // namespace corvane::bridge
