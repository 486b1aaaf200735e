// corvane-cli: every device action from a shell, on one device or many at once. The exchanges
// are the session layer's controllers; this program parses the command line, wires one
// session per device to them, and turns their ends into output and exit codes.
#include "cli/DeviceRun.h"
#include "cli/Network.h"
#include "cli/Options.h"
#include "cli/Output.h"
#include "cli/Ports.h"
#include "cli/Watch.h"
#include "framework/StopSignals.h"
#include "link/QtSockets.h"
#include "link/SystemPorts.h"
#include "protocol/Address.h"
#include "session/FirmwareFile.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace corvane::cli {
namespace {

// Reads the .fw file and checks it as the firmware page does, before any port is opened.
bool LoadFirmwareFile(Job& job) {
    const FirmwareFile file = ReadFirmwareFile(job.imagePath.toStdString());
    if (!file.Sendable()) {
        QString text = QString::fromLatin1(kInvalidFirmwareFile) + '\n';
        if (file.status == FirmwareFile::Status::Unreadable)
            text += job.imagePath + QStringLiteral(": ") +
                    QString::fromLocal8Bit(std::strerror(file.error)) + '\n';
        if (file.status == FirmwareFile::Status::NotAFile)
            text += job.imagePath + QStringLiteral(": not a regular file\n");
        PrintErr(text);
        return false;
    }
    job.image = file.bytes;
    job.imagePath = QFileInfo(job.imagePath).absoluteFilePath();
    return true;
}

int RunDevices(const Options& options, StopSignals& stop) {
    Job job;
    QString error;
    if (!ParseJob(options.command, options.args, job, error)) {
        PrintErr(QStringLiteral("corvane-cli: %1\n").arg(error));
        return kExitUsage;
    }
    if (job.kind == Job::Kind::Firmware && !LoadFirmwareFile(job)) return kExitUsage;
    if (job.checkFileOnly) {
        if (options.json) {
            PrintJson({{QStringLiteral("command"), options.command},
                       {QStringLiteral("file"), job.imagePath},
                       {QStringLiteral("result"), QStringLiteral("confirmed")},
                       {QStringLiteral("bytes"), qint64(job.image.size())}});
        } else if (!options.quiet) {
            PrintOut(QStringLiteral("%1: %2 bytes, a sendable firmware file\n")
                         .arg(job.imagePath)
                         .arg(job.image.size()));
        }
        return kExitConfirmed;
    }
    std::optional<protocol::HostPort> host;
    if (!options.host.isEmpty()) {
        host = protocol::ParseHostPort(options.host.toStdString(), kSwitcherTcpPort);
        if (!host) {
            PrintErr(QStringLiteral("Invalid IP address!\n"));
            return kExitUsage;
        }
    }

    QtClock clock;
    QtSocketFactory sockets;
    std::vector<std::unique_ptr<DeviceRun>> runs;
    std::vector<QString> names;
    const QStringList targets = options.host.isEmpty() ? options.ports : QStringList{options.host};
    for (const QString& target : targets) {
        names.push_back(target);
        runs.push_back(std::make_unique<DeviceRun>(clock, target, job));
    }
    ProgressView progress(names);
    const bool showProgress = job.kind == Job::Kind::Firmware && !options.quiet;
    std::size_t open = runs.size();
    auto finished = [&](DeviceRun&) {
        if (--open == 0) QCoreApplication::exit(0);
    };
    for (auto& run : runs) {
        run->onFinished = finished;
        if (showProgress) {
            run->onProgress = [&](DeviceRun& r, int position, int length) {
                progress.Update(r.Device(), position, length);
            };
        }
    }

    // Ctrl+C and SIGTERM: every run stops sending and releases its port.
    bool interrupted = false;
    stop.OnStop([&] {
        interrupted = true;
        for (auto& run : runs)
            run->Interrupt();
    });

    // Port names are looked up in one list, made only when there are ports to open.
    std::optional<SystemPortSource> ports;
    if (options.host.isEmpty()) ports.emplace();
    for (std::size_t i = 0; i < runs.size(); ++i) {
        DeviceRun& run = *runs[i];
        if (options.host.isEmpty()) {
            // Numbered by their place on the command line; a port that cannot be opened ends
            // its own run only.
            if (run.OpenSerial(DevicePathOf(options.ports[int(i)], *ports), unsigned(i + 1)))
                run.Start();
        } else {
            run.ConnectTcp(sockets, host->address, host->port);
        }
    }
    if (open > 0) QCoreApplication::exec();
    progress.Close();
    const int code = Report(runs, options.command, options.json, options.quiet);
    runs.clear();  // every port thread ends here
    return interrupted ? kExitInterrupted : code;
}

}  // namespace
}  // namespace corvane::cli

int main(int argc, char** argv) {
    using namespace corvane::cli;
    QCoreApplication app(argc, argv);
    QStringList argv_ = QCoreApplication::arguments();
    argv_.removeFirst();
    Options options;
    QString error;
    if (!ParseOptions(argv_, options, error)) {
        PrintErr(QStringLiteral("corvane-cli: %1\nTry 'corvane-cli --help'.\n").arg(error));
        return kExitUsage;
    }
    if (options.help) {
        PrintOut(options.command == QLatin1String("edid")    ? EdidUsageText()
                 : options.command == QLatin1String("watch") ? WatchUsageText()
                                                             : UsageText());
        return kExitConfirmed;
    }
    corvane::StopSignals stop;
    if (!stop.Installed()) return kExitFailed;

    if (options.command == QLatin1String("ports")) {
        corvane::SystemPortSource source;
        return ListPorts(source, options.json, options.quiet);
    }
    if (options.command == QLatin1String("search"))
        return RunSearch(options.args, options.json, options.quiet);
    if (options.command == QLatin1String("config"))
        return RunConfig(options.args, options.json, options.quiet);
    if (options.command == QLatin1String("watch")) return RunWatch(options, stop);
    return RunDevices(options, stop);
}
