// corvane-bridge: every configured switcher kept on line, served as a Videohub router, on MQTT
// and as a pass-through of its own link. Runs until SIGTERM or SIGINT.
#include "bridge/BridgeOptions.h"
#include "bridge/MqttFrontEnd.h"
#include "bridge/PassThrough.h"
#include "bridge/SwitcherKeeper.h"
#include "bridge/VideohubServer.h"
#include "framework/StopSignals.h"
#include "link/QtSockets.h"

#include <QCoreApplication>
#include <QHostAddress>

#include <cstdio>
#include <memory>
#include <vector>

namespace corvane::bridge {
namespace {

void Print(FILE* to, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fflush(to);
}

MqttSettings SettingsOf(const MqttConfig& c) {
    MqttSettings s;
    s.host = c.host;
    s.port = c.port;
    s.username = c.username;
    s.password = c.password;
    s.tlsCa = c.tlsCa;
    s.topic = c.topic;
    s.discovery = c.discovery;
    return s;
}

int Run(const BridgeConfig& config) {
    StopSignals stop;
    if (!stop.Installed()) return kBridgeExitFailed;

    QtClock clock;
    QtSocketFactory sockets;
    const QHostAddress listen(config.listen);
    // Declared first, destroyed last: the front ends hold references to the keepers.
    std::vector<std::unique_ptr<SwitcherKeeper>> keepers;
    std::vector<std::unique_ptr<VideohubServer>> videohubs;
    std::vector<std::unique_ptr<PassThrough>> passThroughs;
    std::vector<Front*> fronts;
    unsigned number = 0;
    for (const SwitcherConfig& s : config.switchers) {
        keepers.push_back(std::make_unique<SwitcherKeeper>(
            clock, sockets, KeeperSettings{s.name, s.serialPort, s.host, config.poll, ++number}));
        SwitcherKeeper& keeper = *keepers.back();
        fronts.push_back(&keeper);
        auto taken = [&](quint16 port, const QString& what, const QString& error) {
            Print(stderr, QStringLiteral("corvane-bridge: %1: cannot listen for %2 on %3 port "
                                         "%4: %5\n")
                              .arg(s.name, what, config.listen)
                              .arg(port)
                              .arg(error));
            return kBridgeExitFailed;
        };
        if (s.videohub != 0) {
            videohubs.push_back(std::make_unique<VideohubServer>(keeper));
            if (!videohubs.back()->Listen(listen, s.videohub))
                return taken(s.videohub, QStringLiteral("Videohub"),
                             videohubs.back()->ErrorString());
        }
        if (s.passthrough != 0) {
            passThroughs.push_back(std::make_unique<PassThrough>(keeper));
            if (!passThroughs.back()->Listen(listen, s.passthrough))
                return taken(s.passthrough, QStringLiteral("the pass-through"),
                             passThroughs.back()->ErrorString());
        }
    }
    std::unique_ptr<MqttFrontEnd> mqtt;
    if (config.mqtt) {
        mqtt = std::make_unique<MqttFrontEnd>(SettingsOf(*config.mqtt), fronts);
        // A switcher whose topics cannot be used is logged; the others still run.
        mqtt->Start();
    }
    for (auto& keeper : keepers)
        keeper->Start();

    stop.OnStop([&] {
        // Every switcher "offline" on the broker before anything else goes.
        if (mqtt) mqtt->Stop();
        QCoreApplication::exit(kBridgeExitOk);
    });
    const int code = QCoreApplication::exec();
    passThroughs.clear();
    videohubs.clear();
    mqtt.reset();
    for (auto& keeper : keepers)
        keeper->Stop();
    return code;
}

}  // namespace
}  // namespace corvane::bridge

int main(int argc, char** argv) {
    using namespace corvane::bridge;
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    BridgeOptions options;
    QString error;
    if (!ParseBridgeOptions(args, options, error)) {
        Print(stderr,
              QStringLiteral("corvane-bridge: %1\nTry 'corvane-bridge --help'.\n").arg(error));
        return kBridgeExitUsage;
    }
    switch (options.action) {
        case BridgeOptions::Action::Help:
            Print(stdout, BridgeUsageText());
            return kBridgeExitOk;
        case BridgeOptions::Action::CheckConfig: {
            const ConfigCheck check = CheckConfigFile(options.configPath);
            Print(check.exitCode == kBridgeExitOk ? stdout : stderr, check.message + '\n');
            return check.exitCode;
        }
        case BridgeOptions::Action::Run:
            break;
    }
    if (!options.config) {
        options.config = LoadBridgeConfig(options.configPath, error);
        if (!options.config) {
            Print(stderr, QStringLiteral("corvane-bridge: %1\n").arg(error));
            return kBridgeExitUsage;
        }
    }
    return Run(*options.config);
}
