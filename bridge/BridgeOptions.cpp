/*
 * Turns corvane-bridge's argument list into one action: print help, run from a configuration file,
 * check that file, or run one switcher described by options. ParseBridgeOptions first collects
 * each known option once into a map, taking both "--opt value" and "--opt=value", then picks a
 * mode. Either --port or --host means one switcher, which SwitcherFromOptions builds into the same
 * BridgeConfig a file yields, using the single-value checks of BridgeConfig.h. Otherwise only
 * --config and --check-config are allowed. CheckConfigFile runs the file loader for --check-config
 * and turns its result into an exit code and a message.
 */
#include "bridge/BridgeOptions.h"

#include <QMap>

namespace corvane::bridge {

namespace {

// Every option accepted at all is in one of these two lists, so any other argument is refused.
const QStringList kFileOptions = {QStringLiteral("--config")};
// These only make sense with --port or --host. In file mode each one is an error, including
// --mqtt, --poll and --listen, which set bridge-wide values.
const QStringList kSwitcherOptions = {QStringLiteral("--port"),        QStringLiteral("--host"),
                                      QStringLiteral("--name"),        QStringLiteral("--videohub"),
                                      QStringLiteral("--mqtt"),        QStringLiteral("--poll"),
                                      QStringLiteral("--passthrough"), QStringLiteral("--listen")};

// "HOST", "HOST:PORT", "[IPV6]:PORT" or a bare IPv6 address.
bool ParseMqttAddress(const QString& text, MqttConfig& mqtt, QString& error) {
    QString host = text;
    std::optional<QString> port;
    // "[::1]:1884" finds ']' at index 4, so the host is "::1" and the port is "1884". "[::1]" has
    // nothing after the bracket and keeps the default port. "[::1]x" or a missing ']' is refused.
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        const QString after = close < 0 ? QString() : text.mid(close + 1);
        if (close < 0 || (!after.isEmpty() && !after.startsWith(QLatin1Char(':')))) {
            error = QStringLiteral("--mqtt '%1' is not HOST[:PORT]").arg(text);
            return false;
        }
        host = text.mid(1, close - 1);
        if (!after.isEmpty()) port = after.mid(1);
    } else if (text.count(QLatin1Char(':')) == 1) {
        host = text.section(QLatin1Char(':'), 0, 0);
        port = text.section(QLatin1Char(':'), 1);
    }
    if (!CheckMqttHost(host, error)) return false;
    mqtt.host = host;
    if (port) {
        // zeroIsNone is false because the broker needs a real port. The check's message gains an
        // "--mqtt: " prefix.
        const std::optional<std::uint16_t> number = ParseTcpPort(*port, false, error);
        if (!number) {
            error = QStringLiteral("--mqtt: ") + error;
            return false;
        }
        mqtt.port = *number;
    }
    return true;
}

// One switcher from --port or --host and the options around it.
bool SwitcherFromOptions(const QMap<QString, QString>& given, BridgeConfig& config,
                         QString& error) {
    SwitcherConfig s;
    QString name;
    if (given.contains(QStringLiteral("--port"))) {
        s.serialPort = given[QStringLiteral("--port")];
        if (s.serialPort.isEmpty()) {
            error = QStringLiteral("--port needs a serial device");
            return false;
        }
        // The default name is the device path's last component: "/dev/ttyUSB0" gives "ttyUSB0".
        name = s.serialPort.section(QLatin1Char('/'), -1);
    } else {
        const QString host = given[QStringLiteral("--host")];
        s.host = ParseSwitcherHost(host, error);
        if (!s.host) return false;
        name = host.section(QLatin1Char(':'), 0, 0);
    }
    const bool named = given.contains(QStringLiteral("--name"));
    s.name = named ? given[QStringLiteral("--name")] : name;
    // A derived name that fails the check gets a hint to give --name. An explicit name fails with
    // the check's message alone.
    if (!CheckSwitcherName(s.name, error)) {
        if (!named) error += QStringLiteral("; give --name");
        return false;
    }
    for (const char* option : {"--videohub", "--passthrough"}) {
        const QString key = QLatin1String(option);
        if (!given.contains(key)) continue;
        const std::optional<std::uint16_t> port = ParseTcpPort(given[key], true, error);
        if (!port) {
            error = key + QStringLiteral(": ") + error;
            return false;
        }
        (key == QLatin1String("--videohub") ? s.videohub : s.passthrough) = *port;
    }
    // Zero means no server, so two zeros do not clash. Only the same nonzero port for both is
    // refused.
    if (s.videohub != 0 && s.videohub == s.passthrough) {
        error = QStringLiteral("--videohub and --passthrough name the same TCP port");
        return false;
    }
    if (given.contains(QStringLiteral("--mqtt"))) {
        // emplace starts from MqttConfig's defaults, so only host and port come from the command
        // line. Topic, discovery and credentials keep their defaults.
        config.mqtt.emplace();
        if (!ParseMqttAddress(given[QStringLiteral("--mqtt")], *config.mqtt, error)) return false;
    }
    if (given.contains(QStringLiteral("--poll"))) {
        const auto poll = ParsePoll(given[QStringLiteral("--poll")], error);
        if (!poll) return false;
        config.poll = *poll;
    }
    if (given.contains(QStringLiteral("--listen"))) {
        config.listen = given[QStringLiteral("--listen")];
        if (!CheckListenAddress(config.listen, error)) return false;
    }
    // The switcher is appended only after every option has passed, so a failed call leaves
    // config.switchers empty.
    config.switchers.push_back(s);
    return true;
}

}  // namespace

bool ParseBridgeOptions(const QStringList& argv, BridgeOptions& options, QString& error) {
    // Any argument equal to --help or -h wins before anything else is checked, even one standing
    // where an option's value would be.
    if (argv.contains(QStringLiteral("--help")) || argv.contains(QStringLiteral("-h"))) {
        options.action = BridgeOptions::Action::Help;
        return true;
    }
    QMap<QString, QString> given;
    bool check = false;
    for (qsizetype i = 0; i < argv.size(); ++i) {
        const QString& a = argv[i];
        if (a == QLatin1String("--check-config")) {
            check = true;
            continue;
        }
        // Only "--" arguments split, at their first '=': "--name=a=b" gives option "--name" with
        // value "a=b". A single-dash argument stays whole and is reported as unknown.
        const qsizetype equals =
            a.startsWith(QLatin1String("--")) ? a.indexOf(QLatin1Char('=')) : -1;
        const QString option = equals < 0 ? a : a.left(equals);
        if (!kFileOptions.contains(option) && !kSwitcherOptions.contains(option)) {
            error = (a.startsWith(QLatin1Char('-')) ? QStringLiteral("unknown option ")
                                                    : QStringLiteral("unexpected argument ")) +
                    a;
            return false;
        }
        if (given.contains(option)) {
            error = option + QStringLiteral(" given twice");
            return false;
        }
        if (equals >= 0) {
            given[option] = a.mid(equals + 1);
        } else if (i + 1 < argv.size()) {
            // Without '=', the next argument is the value whatever it looks like, so "--name
            // --poll" takes "--poll" as the name.
            given[option] = argv[++i];
        } else {
            error = option + QStringLiteral(" needs a value");
            return false;
        }
    }

    // Either --port or --host selects one-switcher mode; everything else is file mode.
    const bool oneSwitcher =
        given.contains(QStringLiteral("--port")) || given.contains(QStringLiteral("--host"));
    if (!oneSwitcher) {
        for (const QString& option : kSwitcherOptions) {
            if (given.contains(option)) {
                error = option + QStringLiteral(" is for one switcher, given by --port or --host");
                return false;
            }
        }
        // Without --config the default path stays. "--config=" sets it empty, which is refused
        // just below.
        if (given.contains(QStringLiteral("--config")))
            options.configPath = given[QStringLiteral("--config")];
        if (options.configPath.isEmpty()) {
            error = QStringLiteral("--config needs a file");
            return false;
        }
        // --check-config changes only the action, never the path.
        options.action = check ? BridgeOptions::Action::CheckConfig : BridgeOptions::Action::Run;
        return true;
    }
    if (given.contains(QStringLiteral("--port")) && given.contains(QStringLiteral("--host"))) {
        error = QStringLiteral("give either --port or --host, not both");
        return false;
    }
    // There is no file in this mode, so --config or --check-config here is a usage error.
    if (given.contains(QStringLiteral("--config")) || check) {
        error = QStringLiteral(
            "--config and --check-config are for a file; --port and --host "
            "give the one switcher without one");
        return false;
    }
    BridgeConfig config;
    if (!SwitcherFromOptions(given, config, error)) return false;
    options.action = BridgeOptions::Action::Run;
    // options.config is filled only in this mode. In file mode it stays empty and configPath names
    // the file.
    options.config = config;
    return true;
}

ConfigCheck CheckConfigFile(const QString& path) {
    QString error;
    // The loader's fault text becomes the message, paired with the usage exit code.
    if (!LoadBridgeConfig(path, error)) return {kBridgeExitUsage, error};
    return {kBridgeExitOk, path + QStringLiteral(": OK")};
}

QString BridgeUsageText() {
    return QStringLiteral(
        "Usage: corvane-bridge [--config FILE] [--check-config]\n"
        "       corvane-bridge --port DEVICE | --host ADDRESS[:PORT] [--name NAME]\n"
        "                      [--videohub PORT] [--passthrough PORT] [--mqtt HOST[:PORT]]\n"
        "                      [--poll SECONDS] [--listen ADDRESS]\n"
        "\n"
        "Keeps switchers on line and serves them as Videohub routers, over MQTT (with Home\n"
        "Assistant discovery) and as a pass-through of their own link.\n"
        "\n"
        "  --config FILE         the configuration (default /etc/corvane/bridge.conf)\n"
        "  --check-config        check the file, print \"FILE: OK\" or the line at fault\n"
        "One switcher without a file:\n"
        "  --port DEVICE         its serial port (a /dev/serial/by-id path stays right)\n"
        "  --host ADDRESS[:PORT] or its IPv4 address on the network (port 8000)\n"
        "  --name NAME           its name in MQTT topics (default: the device's or address's)\n"
        "  --videohub PORT       serve it as a Videohub router on this TCP port\n"
        "  --passthrough PORT    pass its link through on this TCP port, for corvane\n"
        "                        and corvane-cli --host ADDRESS:PORT\n"
        "  --mqtt HOST[:PORT]    publish it to this MQTT broker (port 1883)\n"
        "  --poll SECONDS        between state reads (default 2)\n"
        "  --listen ADDRESS      where the TCP ports listen (default 127.0.0.1)\n"
        "  --help                this text\n"
        "\n"
        "The Videohub protocol has no authentication: listen beyond 127.0.0.1 only on a\n"
        "trusted network. See corvane-bridge(1) for the file.\n"
        "\n"
        "Exit codes: 0 stopped (SIGTERM) or file OK, 1 a port already taken, 2 bad options\n"
        "or configuration.\n");
}

}  // namespace corvane::bridge
