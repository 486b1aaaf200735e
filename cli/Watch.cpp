/*
 * Runs the watch command: one SwitcherKeeper per --port and per --host, ports first, numbered from
 * 1 in that order, each reading its switcher's state every poll interval. Each keeper's Changed
 * signal is compared against the last snapshot seen, and online, state and offline events go to
 * stdout as JSON lines. The event loop runs until the stop signal ends it.
 */
#include "cli/Watch.h"

#include "bridge/SwitcherKeeper.h"
#include "cli/Output.h"
#include "cli/Ports.h"
#include "link/QtSockets.h"
#include "link/SystemPorts.h"
#include "protocol/Vocabulary.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace corvane::cli {
namespace {

using bridge::Snapshot;
using bridge::SwitcherKeeper;

constexpr double kMaxPollSeconds = 3600;

// Values are left out when empty, as for online and offline.
void Line(const QString& device, const QString& event, const QJsonObject& values = {}) {
    QJsonObject line{
        {QStringLiteral("time"), QDateTime::currentDateTime().toString(Qt::ISODateWithMs)},
        {QStringLiteral("device"), device},
        {QStringLiteral("event"), event},
    };
    if (!values.isEmpty()) line[QStringLiteral("values")] = values;
    PrintOut(QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact)) + '\n');
}

// Only "--poll SECONDS" pairs are taken; a repeated --poll keeps its last value.
bool ParsePollSeconds(const QStringList& args, std::chrono::milliseconds& poll, QString& error) {
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] != QLatin1String("--poll") || i + 1 >= args.size()) {
            error = QStringLiteral("watch takes only --poll SECONDS");
            return false;
        }
        bool ok = false;
        const double seconds = args[++i].toDouble(&ok);
        // !(seconds > 0) also refuses NaN.
        if (!ok || !(seconds > 0) || seconds > kMaxPollSeconds) {
            error = QStringLiteral("--poll needs seconds above 0, up to 3600");
            return false;
        }
        // Rounded to milliseconds, at least 1: 0.0004 s rounds to 0 and becomes 1 ms.
        poll = std::chrono::milliseconds(std::max<long long>(1, std::llround(seconds * 1000)));
    }
    return true;
}

}  // namespace

QString WatchUsageText() {
    return QStringLiteral(
        "Usage: corvane-cli [--port DEVICE]... [--host ADDRESS[:PORT]]... watch [--poll SECONDS]\n"
        "\n"
        "Keeps every switcher given on line, reading its state every --poll seconds (2 unless\n"
        "told), and prints one JSON line per event until Ctrl+C:\n"
        "  {\"time\":...,\"device\":\"ttyUSB0\",\"event\":\"online\"}\n"
        "  "
        "{\"time\":...,\"device\":\"ttyUSB0\",\"event\":\"state\",\"values\":{\"input\":\"hdmi2\",."
        "..}}\n"
        "  {\"time\":...,\"device\":\"ttyUSB0\",\"event\":\"offline\"}\n"
        "A switcher that goes silent or whose link fails is offline; it is connected again,\n"
        "every 0.5 s at first and at least every 5 s, and read anew once it answers.\n");
}

int RunWatch(const Options& options, StopSignals& stop) {
    std::chrono::milliseconds poll{2000};
    QString error;
    if (!ParsePollSeconds(options.args, poll, error)) {
        PrintErr(QStringLiteral("corvane-cli: %1\n").arg(error));
        return kExitUsage;
    }
    std::vector<bridge::KeeperSettings> targets;
    unsigned number = 0;
    std::optional<SystemPortSource> ports;
    // The port list is built only when ports are given; DevicePathOf needs it.
    if (!options.ports.isEmpty()) ports.emplace();
    for (const QString& port : options.ports)
        targets.push_back({port, DevicePathOf(port, *ports), std::nullopt, poll, ++number});
    for (const QString& host : options.hosts) {
        // A host without a port gets kSwitcherTcpPort; one bad host refuses the whole command
        // before any keeper exists.
        const auto address = protocol::ParseHostPort(host.toStdString(), kSwitcherTcpPort);
        if (!address) {
            PrintErr(QStringLiteral("Invalid IP address!\n"));
            return kExitUsage;
        }
        // A host target has no device path, only its address.
        targets.push_back({host, QString(), address, poll, ++number});
    }
    // The keeper's own log lines go to stderr; --quiet keeps only its faults.
    if (options.quiet)
        QLoggingCategory::setFilterRules(QStringLiteral("corvane.keeper.info=false"));

    QtClock clock;
    QtSocketFactory sockets;
    std::vector<std::unique_ptr<SwitcherKeeper>> keepers;
    for (const bridge::KeeperSettings& target : targets) {
        keepers.push_back(std::make_unique<SwitcherKeeper>(clock, sockets, target));
        SwitcherKeeper* keeper = keepers.back().get();
        // The first snapshot is the state before Start; the shared pointer keeps it alive with the
        // connection's lambda.
        auto last = std::make_shared<Snapshot>(keeper->State());
        // Online is printed before the new values and offline after the last ones, so a reader
        // never sees values from an offline switcher.
        QObject::connect(keeper, &bridge::Front::Changed, keeper, [keeper, last] {
            const Snapshot& now = keeper->State();
            if (now.online && !last->online) Line(keeper->Name(), QStringLiteral("online"));
            const QJsonObject values = StateValues(now);
            // A state line only when the values changed.
            if (values != StateValues(*last)) Line(keeper->Name(), QStringLiteral("state"), values);
            if (!now.online && last->online) Line(keeper->Name(), QStringLiteral("offline"));
            *last = now;
        });
    }
    // The stop ends the loop with kExitConfirmed, which RunWatch returns.
    stop.OnStop([] { QCoreApplication::exit(kExitConfirmed); });
    // Started only after every connection exists, so no Changed signal is missed.
    for (auto& keeper : keepers)
        keeper->Start();
    const int code = QCoreApplication::exec();
    // The keepers go while clock and sockets still exist.
    keepers.clear();
    return code;
}

}  // namespace corvane::cli
