// corvane-bridge as a program, from its configuration file, with corvane-sim on
// pseudo-terminals, a real mosquitto broker and corvane-cli through the pass-through: what a
// panel and Home Assistant see, the front panel, a simulator killed and its link moved, and a
// whole firmware upgrade passed through.

#include "tests/bridge/MqttTestBroker.h"
#include "tests/support/Pump.h"
#include "tests/support/SimDevice.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <csignal>
#include <memory>

namespace corvane::bridge {
namespace {

using test::PumpUntil;

// Asks the system for an unused loopback port by listening on port 0. The probe server closes when
// it goes out of scope on return, so the bridge can bind the number it got.
quint16 FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A program of ours running beside the test, its output collected as it comes.
class Program {
public:
    // Both output signals are connected before start(), so nothing the program prints early is
    // lost. The buffers grow only as the signals are delivered, that is, while the Qt loop is
    // pumped.
    Program(const QString& path, const QStringList& args) {
        process_.setProgram(path);
        process_.setArguments(args);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput,
                         [this] { out += process_.readAllStandardOutput(); });
        QObject::connect(&process_, &QProcess::readyReadStandardError,
                         [this] { err += process_.readAllStandardError(); });
        process_.start();
    }
    // Only a process still running is killed. The wait of up to five seconds keeps it from
    // outliving the test.
    ~Program() {
        if (process_.state() != QProcess::NotRunning) {
            Signal(SIGKILL);
            process_.waitForFinished(5000);
        }
    }
    void Signal(int signal) { ::kill(static_cast<pid_t>(process_.processId()), signal); }
    // The text may appear on either stream, so both are searched. Each check sees everything
    // collected so far, not just new output.
    bool WaitForOutput(const char* text, int ms = 10000) {
        return PumpUntil([&] { return out.contains(text) || err.contains(text); }, ms);
    }
    // The exit code; -1 when it did not end in time or crashed.
    int Stop(int signal = SIGTERM) {
        // A SIGKILL ends the program as a crash, so Stop(SIGKILL) always gives -1 when the program
        // has ended. The tests ignore that value when they kill a simulator.
        Signal(signal);
        if (!PumpUntil([&] { return process_.state() == QProcess::NotRunning; })) return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

    QByteArray out, err;

private:
    QProcess process_;
};

std::unique_ptr<Program> Simulator(const QString& link, int input) {
    // "--reboot-ms 0" is passed to every simulator started here. The link names the
    // pseudo-terminal path that the bridge is configured with.
    auto sim = std::make_unique<Program>(
        QStringLiteral(CORVANE_SIM_PROGRAM),
        QStringList{"--pty", link, "--input", QString::number(input), "--reboot-ms", "0"});
    // This is an expectation rather than an assertion, so the simulator is returned even if
    // "serving" never shows. The test then fails on its next wait.
    EXPECT_TRUE(sim->WaitForOutput("serving")) << sim->err.toStdString();
    return sim;
}

// A Videohub panel: everything it was sent, taken up to the last block asked for.
class Panel {
public:
    explicit Panel(quint16 port) {
        QObject::connect(&socket_, &QTcpSocket::readyRead,
                         [this] { text += socket_.readAll().toStdString(); });
        socket_.connectToHost(QHostAddress::LocalHost, port);
    }
    // Writes go out only when the loop runs, which happens in the next Saw.
    void Send(std::string_view request) {
        socket_.write(request.data(), static_cast<qint64>(request.size()));
    }
    // Waits for what, and forgets everything up to it.
    bool Saw(std::string_view what, int ms = 10000) {
        // Erasing through the match makes consecutive Saw calls check that blocks arrive in that
        // order. A later call cannot match an older copy of the same text.
        std::size_t at = std::string::npos;
        if (!PumpUntil([&] { return (at = text.find(what)) != std::string::npos; }, ms))
            return false;
        text.erase(0, at + what.size());
        return true;
    }

    std::string text;

private:
    QTcpSocket socket_;
};

// Builds the routing block with both outputs, 0 and 1, on one Videohub input number. For example,
// Routing(2) gives "VIDEO OUTPUT ROUTING:\n0 2\n1 2\n\n".
std::string Routing(int input) {
    return "VIDEO OUTPUT ROUTING:\n0 " + std::to_string(input) + "\n1 " + std::to_string(input) +
           "\n\n";
}

// Text that is not a JSON object gives an empty object, so a missing message compares unequal
// rather than throwing.
QJsonObject Json(const std::string& text) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

class BridgeProgramTest : public ::testing::Test {
protected:
    // Each call overwrites bridge.conf in the test's own temporary folder and starts the bridge on
    // it. A failed open is only reported, and the bridge then starts on whatever file is there.
    std::unique_ptr<Program> Bridge(const QString& config) {
        const QString path = dir.filePath(QStringLiteral("bridge.conf"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(config.toUtf8());
        file.close();
        return std::make_unique<Program>(QStringLiteral(CORVANE_BRIDGE_PROGRAM),
                                         QStringList{"--config", path});
    }
    QString Link(const char* name) const { return dir.filePath(QLatin1String(name)); }

    QTemporaryDir dir;
    // A fresh Videohub port is chosen for every test, as the fixture is built anew each time.
    const quint16 videohub = FreePort();
};

TEST_F(BridgeProgramTest, ServesRoutesAndTheFrontPanelOnVideohubAndMqtt) {
    // This test checks MQTT, so it needs the broker binary. The other tests here have no [mqtt]
    // section and run without it.
    if (!QFile::exists(test::kMosquitto)) {
        GTEST_SKIP() << "needs the mosquitto broker at " << test::kMosquitto.toStdString()
                     << " (Debian package mosquitto, in scripts/deps)";
    }
    test::MqttTestBroker broker;
    ASSERT_TRUE(broker.Start());
    test::MqttPeer ha(broker.Port());
    ASSERT_TRUE(ha.Subscribe("corvane/#"));
    auto sim = Simulator(Link("tty0"), 3);
    // A poll of 0.5 seconds sets the pace for the bridge's reads of the switcher.
    auto bridge = Bridge(QStringLiteral("[bridge]\npoll = 0.5\n[mqtt]\nport = %1\n"
                                        "[switcher room-101]\nport = %2\nvideohub = %3\n")
                             .arg(broker.Port())
                             .arg(Link("tty0"))
                             .arg(videohub));
    ASSERT_TRUE(bridge->WaitForOutput("room-101: on line")) << bridge->err.toStdString();

    Panel panel(videohub);
    ASSERT_TRUE(panel.Saw("Friendly name: room-101\n"));
    // Videohub numbers here are one below the switcher's. The simulator started on input 3 shows
    // as route 2, and the MQTT state names it hdmi3.
    ASSERT_TRUE(panel.Saw("VIDEO OUTPUT LOCKS:\n0 U\n1 U\n\n" + Routing(2)));
    // Always reads the newest state message, so the PumpUntil calls below wait for the value to
    // change.
    auto state = [&] { return Json(ha.Last("corvane/room-101/state"))["input"].toString(); };
    EXPECT_TRUE(PumpUntil([&] { return state() == "hdmi3"; }));

    // Routes only output 1, yet the answer shows both outputs on 4, so one switcher input drives
    // both outputs. Route 4 is input 5, which is "dvi".
    panel.Send("VIDEO OUTPUT ROUTING:\n1 4\n\n");
    EXPECT_TRUE(panel.Saw("ACK\n\n" + Routing(4)));
    EXPECT_TRUE(PumpUntil([&] { return state() == "dvi"; }));
    // Route 8 would be a ninth input, and the bridge refuses it with NAK.
    panel.Send("VIDEO OUTPUT ROUTING:\n0 8\n\n");
    EXPECT_TRUE(panel.Saw("NAK\n\n"));

    // Someone at the rack: DVI to VGA 1.
    sim->Signal(SIGUSR2);
    // The change is seen from the bridge's polling alone: route 5, that is input 6, "vga1".
    EXPECT_TRUE(panel.Saw(Routing(5)));
    EXPECT_TRUE(PumpUntil([&] { return state() == "vga1"; }));

    // "hdmi2" is input 2, which appears to the panel as route 1.
    ASSERT_TRUE(ha.Publish("corvane/room-101/set/input", "hdmi2"));
    EXPECT_TRUE(panel.Saw(Routing(1)));
    // Waits for the first result before reading it, since Last gives an empty string while none
    // has come.
    EXPECT_TRUE(PumpUntil([&] { return !ha.On("corvane/room-101/result").empty(); }));
    EXPECT_EQ(Json(ha.Last("corvane/room-101/result")),
              (QJsonObject{{"command", "input"}, {"value", "hdmi2"}, {"result", "confirmed"}}));

    // SIGTERM must end the bridge normally with code 0. It also leaves "offline" as the last
    // availability.
    EXPECT_EQ(bridge->Stop(), 0) << bridge->err.toStdString();
    EXPECT_EQ(ha.Last("corvane/room-101/availability"), "offline");
}

TEST_F(BridgeProgramTest, FindsTheSwitcherAgainWhenKilledAndRestartedOrMovedToAnotherPty) {
    auto first = Simulator(Link("tty0"), 2);
    // There is no [mqtt] section, so this test does not need a broker.
    auto bridge = Bridge(QStringLiteral("[bridge]\npoll = 0.5\n[switcher desk]\nport = %1\n"
                                        "videohub = %2\n")
                             .arg(Link("tty0"))
                             .arg(videohub));
    ASSERT_TRUE(bridge->WaitForOutput("desk: on line")) << bridge->err.toStdString();
    Panel panel(videohub);
    ASSERT_TRUE(panel.Saw(Routing(1)));

    // Killed: its link is left pointing at a pseudo-terminal that is gone.
    QElapsedTimer sinceKill;
    sinceKill.start();
    first->Stop(SIGKILL);
    // The panel learns of the loss from the bridge's "Device present" line. The timer then bounds
    // how long that took.
    ASSERT_TRUE(panel.Saw("Device present: false"));
    // Two polls at 0.5 seconds each give the bound: 2 × 500 = 1000 ms.
    EXPECT_LT(sinceKill.elapsed(), 2 * 500) << "offline within two polls";
    // The new simulator takes the same link name, so the bridge reopens it without any change to
    // its configuration. Input 7 shows as route 6.
    auto second = Simulator(Link("tty0"), 7);
    EXPECT_TRUE(panel.Saw("Device present: true"));
    EXPECT_TRUE(panel.Saw(Routing(6)));

    // Unplugged and back as another device: the link now names a new pseudo-terminal.
    auto third = Simulator(Link("tty1"), 8);
    // The simulator's link is a symbolic link, and its target is the third simulator's
    // pseudo-terminal.
    const QString moved = QFile::symLinkTarget(Link("tty1"));
    second->Stop(SIGKILL);
    ASSERT_TRUE(panel.Saw("Device present: false"));
    // Pointing tty0 at that target lets the bridge, still opening tty0, reach the third simulator
    // with input 8, shown as route 7.
    ASSERT_TRUE(QFile::remove(Link("tty0")) && QFile::link(moved, Link("tty0")));
    EXPECT_TRUE(panel.Saw("Device present: true"));
    EXPECT_TRUE(panel.Saw(Routing(7)));
    EXPECT_TRUE(bridge->WaitForOutput("desk: back on line"));
    EXPECT_EQ(bridge->Stop(), 0);
}

TEST_F(BridgeProgramTest, PassesAWholeFirmwareUpgradeThroughAndReadsEverythingAfter) {
    // Runs an in-process device on a pseudo-terminal instead of the simulator program, so the test
    // can read every frame it received.
    test::PtyDevice device(sim::DeviceSettings{.rebootMs = 0});
    quint16 passthrough = FreePort();
    // The pass-through port must not equal the Videohub port picked by the fixture, so a new one
    // is drawn until they differ.
    while (passthrough == videohub)
        passthrough = FreePort();
    // Here the bridge is set up from command-line options instead of a configuration file.
    Program bridge(
        QStringLiteral(CORVANE_BRIDGE_PROGRAM),
        {"--port", QString::fromStdString(device.Path()), "--name", "desk", "--poll", "0.2",
         "--videohub", QString::number(videohub), "--passthrough", QString::number(passthrough)});
    ASSERT_TRUE(bridge.WaitForOutput("desk: on line")) << bridge.err.toStdString();
    Panel panel(videohub);
    ASSERT_TRUE(panel.Saw(Routing(0)));

    const std::vector<std::uint8_t> image = test::FirmwareFileOf(20000);
    const test::TempFile file(image);
    QProcess cli;
    // The client runs on its own while the test goes on checking the panel. Nothing waits for it
    // until the wait of up to 60 seconds below.
    cli.start(QStringLiteral(CORVANE_CLI_PROGRAM),
              {"--host", QStringLiteral("127.0.0.1:%1").arg(passthrough), "firmware",
               QString::fromStdString(file.Path())});
    // Taken: the outputs show locked, routes are refused, a second client is turned away.
    ASSERT_TRUE(panel.Saw("VIDEO OUTPUT LOCKS:\n0 O\n1 O\n\n"));
    panel.Send("VIDEO OUTPUT ROUTING:\n0 3\n\n");
    EXPECT_TRUE(panel.Saw("NAK\n\n"));
    QTcpSocket second;
    second.connectToHost(QHostAddress::LocalHost, passthrough);
    EXPECT_TRUE(PumpUntil([&] { return second.state() == QAbstractSocket::UnconnectedState; }));

    ASSERT_TRUE(PumpUntil([&] { return cli.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    // The device must hold exactly the image after the client has ended with code 0.
    EXPECT_TRUE(device.Holds(image));
    ASSERT_TRUE(panel.Saw("VIDEO OUTPUT LOCKS:\n0 U\n1 U\n\n"));

    // Between the upgrade's first frame and its last (the reboot probe), nothing of the
    // bridge's own; after it, the whole state read again from the device query on.
    auto client = [](const Frame& f) {
        // Picks out the frames the pass-through client sent. A frame that fails this test is
        // counted as the bridge's own.
        return f[2] == 0x20 || (f[2] == 0x01 && f[3] == 0x01 && f[10] == 0x00);
    };
    auto deviceQuery = [](const Frame& f) { return f[2] == 0x01 && f[3] == 0x01 && f[10] == 0xCC; };
    // Zero also means "not found yet". This works because the bridge's own frames come first: it
    // was on line before the client started.
    std::size_t first = 0, last = 0;
    ASSERT_TRUE(PumpUntil([&] {
        // Commands returns the whole list each time, so the first and last client frames are found
        // again on every check.
        const std::vector<Frame> frames = device.Commands();
        for (std::size_t i = 0; i < frames.size(); ++i) {
            if (!client(frames[i])) continue;
            if (first == 0) first = i;
            last = i;
        }
        // The wait ends only once a device query has come at or after the last client frame, so
        // the bridge's full read after the upgrade has begun.
        return first > 0 && std::any_of(frames.begin() + static_cast<std::ptrdiff_t>(last),
                                        frames.end(), deviceQuery);
    }));
    const std::vector<Frame> frames = device.Commands();
    // Every frame from the first client frame to the last must be the client's. Any frame of the
    // bridge's in between fails here.
    for (std::size_t i = first; i <= last; ++i)
        EXPECT_TRUE(client(frames[i])) << "frame " << i << " came from the bridge";
    EXPECT_EQ(bridge.Stop(), 0);
}

}  // namespace
}  // namespace corvane::bridge
