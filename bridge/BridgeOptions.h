#pragma once
// corvane-bridge's command line: a configuration file, its check, or one switcher given by
// options, which makes the same BridgeConfig a file would.

#include "bridge/BridgeConfig.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace corvane::bridge {

enum BridgeExit : int {
    kBridgeExitOk = 0,      // stopped by SIGTERM or SIGINT, or the file checked out
    kBridgeExitFailed = 1,  // could not start: a listening port already taken
    kBridgeExitUsage = 2,   // bad options, or a file that cannot be read or has a fault
};

struct BridgeOptions {
    enum class Action { Run, CheckConfig, Help };
    Action action = Action::Run;
    QString configPath = QString::fromLatin1(kDefaultConfigPath);
    // Set when the switcher is given by --port or --host instead of a file.
    std::optional<BridgeConfig> config;
};

// argv without the program name. On a usage fault returns false with error set.
bool ParseBridgeOptions(const QStringList& argv, BridgeOptions& options, QString& error);

// --check-config: "FILE: OK" and kBridgeExitOk, or the fault and kBridgeExitUsage.
struct ConfigCheck {
    int exitCode;
    QString message;
};
ConfigCheck CheckConfigFile(const QString& path);

QString BridgeUsageText();

}  // namespace corvane::bridge
