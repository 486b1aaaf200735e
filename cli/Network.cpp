/*
 * Runs the two network commands, search and config, on Qt's sockets without any device link. Each
 * builds a NetworkRun, which owns a clock, a socket factory and a Switcher, and sets a Watcher as
 * the listener of the Switcher's NetworkController. Search starts the look, lets a single-shot
 * timer end the Qt event loop after the wait, then prints whatever was found. Config parses and
 * checks its whole request before any NetworkRun exists, so refused input sends nothing; its event
 * loop then runs until the Watcher ends it on confirmation or time-out.
 */
#include "cli/Network.h"

#include "cli/Options.h"
#include "cli/Output.h"
#include "link/QtSockets.h"
#include "session/NetworkController.h"
#include "session/Switcher.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>

namespace corvane::cli {
namespace {

// Used by search when no --wait is given.
constexpr int kDefaultWaitSeconds = 3;
const QString kConfigUsage =
    QStringLiteral("config takes --mac MAC (--dhcp | --static IP) [--new-mac MAC]\n");

// Splits "02:43:56:00:00:01" (or with '-', or 12 digits in a row) into the dialog's six fields.
std::array<QString, 6> MacFields(const QString& text) {
    std::array<QString, 6> fields;
    QStringList parts = text.split(QRegularExpression(QStringLiteral("[:-]")));
    // A single part of exactly 12 characters is cut into pairs, e.g. "024356000001" gives
    // "02","43","56","00","00","01"; the characters themselves are not checked here.
    if (parts.size() == 1 && text.size() == 12) {
        parts.clear();
        for (int i = 0; i < 12; i += 2)
            parts << text.mid(i, 2);
    }
    if (parts.size() != 6) {
        fields[0] = text;  // refused by the dialog's check
        return fields;
    }
    // Upper-cased so "0a" and "0A" give the same field.
    for (int i = 0; i < 6; ++i)
        fields[static_cast<std::size_t>(i)] = parts[i].toUpper();
    return fields;
}

// Splits a dotted address into four fields without checking them; any other count of parts keeps
// the whole text, or "-" when it is empty, in the first field and leaves the other three empty.
std::array<QString, 4> IpFields(const QString& text) {
    std::array<QString, 4> fields;
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) {
        fields[0] = text.isEmpty() ? QStringLiteral("-") : text;
        return fields;
    }
    for (int i = 0; i < 4; ++i)
        fields[static_cast<std::size_t>(i)] = parts[i];
    return fields;
}

// The listener: what the search found, and the configuration's end.
class Watcher final : public NetworkListener {
public:
    void OnSwitcherListed(int, const FoundSwitcher&) override {}
    void OnTargetChanged(int, const SwitcherTarget&) override {}
    // Confirmation ends the loop with kExitConfirmed, a time-out with kExitFailed; the other
    // events are ignored.
    void OnConfigConfirmed() override { End(kExitConfirmed); }
    void OnConfigFinished() override {}
    void OnConfigTimedOut() override { End(kExitFailed); }

    // Only the first call counts, so a time-out after a confirmation cannot overwrite exitCode;
    // the loop always exits with 0 because callers read exitCode, not exec's return.
    void End(int code) {
        if (ended) return;
        ended = true;
        exitCode = code;
        QCoreApplication::exit(0);
    }
    bool ended = false;
    // Stays kExitFailed if the loop ends with neither callback.
    int exitCode = kExitFailed;
};

// The search and configuration on Qt's sockets, with no device link.
struct NetworkRun {
    // Members are built in declaration order, so switcher already exists when network binds to it;
    // the listener is set in the body, after watcher is built, and cleared in the destructor
    // before watcher is destroyed.
    NetworkRun() : network(switcher.Network()) {
        switcher.UseSockets(sockets);
        network.SetListener(&watcher);
    }
    ~NetworkRun() { network.SetListener(nullptr); }

    QtClock clock;
    QtSocketFactory sockets;
    Switcher switcher{clock};
    NetworkController& network;
    Watcher watcher;
};

}  // namespace

// Takes no arguments or exactly "--wait N" with N of at least 1; "--wait 0", "--wait x" or
// "--wait" alone give kExitUsage.
int RunSearch(const QStringList& args, bool json, bool quiet) {
    int seconds = kDefaultWaitSeconds;
    if (!args.isEmpty()) {
        bool ok = args.size() == 2 && args[0] == QLatin1String("--wait");
        if (ok) seconds = args[1].toInt(&ok);
        if (!ok || seconds < 1) {
            PrintErr(QStringLiteral("search takes [--wait SECONDS]\n"));
            return kExitUsage;
        }
    }
    NetworkRun run;
    run.network.Search();
    // The results are whatever the search collected before the timer ends the loop.
    QTimer::singleShot(seconds * 1000, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    for (const FoundSwitcher& found : run.network.Found()) {
        if (json) {
            QJsonObject o;
            o[QStringLiteral("ip")] = found.address;
            o[QStringLiteral("mac")] = found.mac;
            PrintJson(o);
        } else if (!quiet) {
            PrintOut(found.address + QStringLiteral("  ") + found.mac + '\n');
        }
    }
    // No switcher found is reported as kExitFailed.
    return run.network.Found().empty() ? kExitFailed : kExitConfirmed;
}

int RunConfig(const QStringList& args, bool json, bool quiet) {
    ConfigRequest request;
    QString mac, ip, newMac;
    bool dhcp = false, fixed = false;
    // An option that takes a value needs a following argument; a trailing "--mac" with none falls
    // through to the usage error. A repeated option keeps its last value.
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--mac") && hasValue) {
            mac = args[++i];
        } else if (a == QLatin1String("--static") && hasValue) {
            ip = args[++i];
            fixed = true;
        } else if (a == QLatin1String("--new-mac") && hasValue) {
            newMac = args[++i];
        } else if (a == QLatin1String("--dhcp")) {
            dhcp = true;
        } else {
            PrintErr(kConfigUsage);
            return kExitUsage;
        }
    }
    // Exactly one of --dhcp and --static must be given: both or neither are refused.
    if (mac.isEmpty() || dhcp == fixed) {
        PrintErr(kConfigUsage);
        return kExitUsage;
    }
    request.addressMode = fixed ? kStaticIp : kAutoIp;
    request.targetMac = MacFields(mac);
    // Without --new-mac the switcher keeps its own MAC.
    request.newMac = MacFields(newMac.isEmpty() ? mac : newMac);
    if (fixed) request.newIp = IpFields(ip);
    // The switcher's own MAC is checked as a new one would be: nothing goes out to a typo.
    QString error = AddressInputError(kAutoIp, {}, request.targetMac);
    if (error.isEmpty()) error = ConfigRequestError(request);
    if (!error.isEmpty()) {
        PrintErr(error + '\n');
        return kExitUsage;
    }

    NetworkRun run;
    // A refusal by Configure is also reported as bad usage, before the event loop runs.
    error = run.network.Configure(request);
    if (!error.isEmpty()) {
        PrintErr(error + '\n');
        return kExitUsage;
    }
    // Runs until the Watcher ends the loop.
    QCoreApplication::exec();
    const int exitCode = run.watcher.exitCode;
    if (exitCode != kExitConfirmed) {
        // The controller is told of the time-out before the message is printed.
        run.network.TimeOutSeen();
        PrintErr(QStringLiteral("Time out!\n"));
    }
    if (json) {
        QJsonObject o;
        o[QStringLiteral("device")] = mac;
        o[QStringLiteral("command")] = QStringLiteral("config");
        o[QStringLiteral("result")] =
            exitCode == kExitConfirmed ? QStringLiteral("confirmed") : QStringLiteral("timeout");
        PrintJson(o);
    } else if (!quiet && exitCode == kExitConfirmed) {
        PrintOut(QStringLiteral("Configure successfully!\n"));
    }
    return exitCode;
}

}  // namespace corvane::cli
