/*
 * Parses corvane-cli's command line: options come first, the first word not starting with '-' is
 * the command, and every word after it goes unparsed into args for that command's own parser. The
 * command must be in one of the two lists; device commands then need exactly one kind of link, and
 * watch needs at least one port or host. It also holds the general usage text.
 */
#include "cli/Options.h"

namespace corvane::cli {

namespace {

// Commands that talk to a device and need a link; the other list needs none, apart from watch's
// own check.
const QStringList kDeviceCommands = {
    QStringLiteral("info"),     QStringLiteral("switch"),        QStringLiteral("resolution"),
    QStringLiteral("audio"),    QStringLiteral("vga"),           QStringLiteral("auto-adjust"),
    QStringLiteral("scaler"),   QStringLiteral("edid"),          QStringLiteral("beep"),
    QStringLiteral("firmware"), QStringLiteral("factory-reset"), QStringLiteral("apply"),
};
const QStringList kOtherCommands = {QStringLiteral("ports"), QStringLiteral("search"),
                                    QStringLiteral("config"), QStringLiteral("watch")};

}  // namespace

bool IsDeviceCommand(const QString& command) {
    return kDeviceCommands.contains(command);
}

bool ParseOptions(const QStringList& argv, Options& options, QString& error) {
    int i = 0;
    for (; i < argv.size(); ++i) {
        const QString& a = argv[i];
        // Takes the next word as the option's value and moves i past it; at the end of argv it
        // sets an error such as "--port needs a value".
        auto value = [&](QString& out) {
            if (i + 1 >= argv.size()) {
                error = a + QStringLiteral(" needs a value");
                return false;
            }
            out = argv[++i];
            return true;
        };
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            options.help = true;
        } else if (a == QLatin1String("--json")) {
            options.json = true;
        } else if (a == QLatin1String("--quiet") || a == QLatin1String("-q")) {
            options.quiet = true;
        } else if (a == QLatin1String("--port")) {
            QString port;
            if (!value(port)) return false;
            options.ports << port;
        } else if (a.startsWith(QLatin1String("--port="))) {
            // mid(7) drops the seven characters of "--port=".
            options.ports << a.mid(7);
        } else if (a == QLatin1String("--host")) {
            if (!value(options.host)) return false;
            options.hosts << options.host;
        } else if (a.startsWith(QLatin1String("--host="))) {
            options.host = a.mid(7);
            options.hosts << options.host;
        } else if (a.startsWith(QLatin1Char('-'))) {
            error = QStringLiteral("unknown option ") + a;
            return false;
        } else {
            // Leaves i on the command word.
            break;
        }
    }
    if (i < argv.size()) {
        options.command = argv[i];
        options.args = argv.mid(i + 1);
    }
    // A bare --help with no command succeeds; with a command, the command is still checked first.
    if (options.help && options.command.isEmpty()) return true;
    if (options.command.isEmpty()) {
        error = QStringLiteral("no command given");
        return false;
    }
    if (!kDeviceCommands.contains(options.command) && !kOtherCommands.contains(options.command)) {
        error = QStringLiteral("unknown command ") + options.command;
        return false;
    }
    // --help among the command's arguments wins over the link checks below, so "switch --help"
    // needs no --port.
    if (options.args.contains(QStringLiteral("--help"))) {
        options.help = true;
        return true;
    }
    if (options.command == QLatin1String("watch") && options.ports.isEmpty() &&
        options.hosts.isEmpty()) {
        error = QStringLiteral("watch needs --port or --host, one or more");
        return false;
    }
    // firmware --check reads the file only.
    const bool fileOnly = options.command == QLatin1String("firmware") &&
                          options.args.contains(QStringLiteral("--check"));
    // firmware --check reads a file only, so it needs no link.
    if (IsDeviceCommand(options.command) && !fileOnly) {
        if (options.ports.isEmpty() == options.host.isEmpty()) {
            error = QStringLiteral("give either --port (one or more) or --host");
            return false;
        }
    }
    return true;
}

QString UsageText() {
    return QStringLiteral(
        "Usage: corvane-cli [--port DEVICE]... [--host ADDRESS[:PORT]] [--json] [--quiet] COMMAND "
        "[ARGS...]\n"
        "\n"
        "Options:\n"
        "  --port DEVICE   a port from the list (ttyUSB0) or a path to a serial device;\n"
        "                  may be given several times: the command runs on all at once\n"
        "  --host ADDRESS[:PORT]\n"
        "                  the switcher's IPv4 address (TCP port 8000 unless given; a\n"
        "                  corvane-bridge pass-through port reaches a serial unit)\n"
        "  --json          one JSON object per device on stdout when the command ends\n"
        "  --quiet         print errors only\n"
        "  --help          this text; COMMAND --help for a command's arguments\n"
        "\n"
        "Commands:\n"
        "  ports                         the serial ports, with who holds a busy one\n"
        "  search [--wait SECONDS]       look for switchers on the network (IP and MAC)\n"
        "  config --mac MAC (--dhcp | --static IP) [--new-mac MAC]\n"
        "                                set a switcher's network configuration\n"
        "  info                          device type, size, version, beeper and switch state\n"
        "  switch hdmi1|hdmi2|hdmi3|hdmi4|dvi|vga1|vga2|cv\n"
        "  resolution 1920x1200|1080p|1360x768|720p|1024x768\n"
        "  audio int|ext\n"
        "  vga ypbpr|rgbhv               the VGA format of the VGA input in use\n"
        "  auto-adjust\n"
        "  scaler\n"
        "  edid ACTION ...               see corvane-cli edid --help\n"
        "  beep on|off\n"
        "  factory-reset --yes\n"
        "  firmware FILE                 upgrade with a .fw file\n"
        "  firmware --check FILE         check the file only; no device needed, nothing sent\n"
        "  apply [--check] [--diff] (KEY=VALUE... | --file FILE)\n"
        "                                read the state, then send only what differs; keys:\n"
        "                                input resolution audio vga beeper (on|off), values\n"
        "                                as above; FILE: a JSON object with those keys.\n"
        "                                --check sends nothing that changes the device;\n"
        "                                --diff prints each key before -> after\n"
        "  watch [--poll SECONDS]        keep every --port and --host on line, one JSON line\n"
        "                                per state change and online/offline, until Ctrl+C\n"
        "\n"
        "Exit codes:\n"
        "  0    done, and the device confirmed it\n"
        "  1    the device did not confirm (time-out) or reported a failure\n"
        "  2    bad usage or refused input, with nothing sent\n"
        "  3    link failure: the port cannot be opened, the connection is refused,\n"
        "       or the link is lost mid-way\n"
        "  130  interrupted\n"
        "With several ports the exit code is the worst of all.\n");
}

}  // namespace corvane::cli
