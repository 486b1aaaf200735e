// corvane-cli's command line without a device: the options, each command's grammar, the port
// names and what `ports` tells of each port.
#include "cli/Job.h"
#include "cli/Options.h"
#include "cli/Ports.h"
#include "link/SystemPorts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane::cli {
namespace {

// Forwards to ParseOptions. The function takes the type's name, so inside this file the type must
// be written cli::Options.
bool Options(const QStringList& argv, cli::Options& options, QString& error) {
    return ParseOptions(argv, options, error);
}

TEST(CliOptions, PortsHostAndTheCommandTheyGoWith) {
    cli::Options o;
    QString error;
    // Both spellings of --port are taken and kept in the order given; the first bare word becomes
    // the command and the rest its args.
    ASSERT_TRUE(Options({"--port", "ttyUSB0", "--port=/dev/ttyUSB1", "--json", "switch", "hdmi3"},
                        o, error))
        << error.toStdString();
    EXPECT_EQ(o.ports, (QStringList{"ttyUSB0", "/dev/ttyUSB1"}));
    EXPECT_TRUE(o.json);
    EXPECT_EQ(o.command, "switch");
    EXPECT_EQ(o.args, QStringList{"hdmi3"});

    // A device command needs exactly one of --port and --host; the others need neither.
    for (const QStringList& bad :
         {QStringList{"switch", "hdmi1"}, QStringList{"--port", "a", "--host", "1.2.3.4", "info"},
          QStringList{"--port"}, QStringList{"--bogus", "info"},
          QStringList{"--host", "1.2.3.4", "reboot"}, QStringList{}}) {
        // A fresh object for each case, so a refused parse starts from defaults and not from what
        // the previous case left.
        cli::Options refused;
        EXPECT_FALSE(Options(bad, refused, error)) << bad.join(' ').toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
    cli::Options search;
    // search needs neither --port nor --host, and accepts an option with its value after the
    // command.
    EXPECT_TRUE(Options({"search", "--wait", "2"}, search, error));
    cli::Options help;
    // --help after the command is still read as an option and sets the flag.
    EXPECT_TRUE(Options({"--port", "x", "edid", "--help"}, help, error));
    EXPECT_TRUE(help.help);
}

TEST(CliJobs, TheNamesOfThePagesAndNothingElse) {
    Job job;
    QString error;
    // Words map to numbers, as these expectations show: CV is switch value 8, 720p is resolution
    // 4, ypbpr is vga 2, off is beep 0.
    ASSERT_TRUE(ParseJob("switch", {"CV"}, job, error));
    EXPECT_EQ(job.kind, Job::Kind::Switch);
    EXPECT_EQ(job.value, 8);
    ASSERT_TRUE(ParseJob("resolution", {"720p"}, job, error));
    EXPECT_EQ(job.value, 4);
    ASSERT_TRUE(ParseJob("vga", {"ypbpr"}, job, error));
    EXPECT_EQ(job.value, 2);
    ASSERT_TRUE(ParseJob("beep", {"off"}, job, error));
    EXPECT_EQ(job.value, 0);
    // Presets and inputs by slug, by their own words or by number; only the inputs a preset
    // may go to.
    ASSERT_TRUE(ParseJob("edid", {"preset", "1080p-stereo-audio-2.0", "dvi"}, job, error));
    EXPECT_EQ(job.edid.preset, 3);
    EXPECT_EQ(job.edid.target, 4);
    // A preset given by number is one lower in the job (16 gives 15), and "HDMI 2" gives target 1:
    // command-line numbers count from one, the job's from zero.
    ASSERT_TRUE(ParseJob("edid", {"preset", "16", "HDMI 2"}, job, error));
    EXPECT_EQ(job.edid.preset, 15);
    EXPECT_EQ(job.edid.target, 1);
    ASSERT_TRUE(ParseJob("edid", {"copy", "qlxout", "hdmi1"}, job, error));
    EXPECT_EQ(job.edid.source, 1);

    // Refused: an input past the last one, a bare number for switch, two inputs, words a command
    // does not know, missing arguments, a preset going to an input it may not go to, and a copy
    // from an output.
    const std::vector<std::pair<QString, QStringList>> refused = {
        {"switch", {"hdmi9"}},
        {"switch", {"1"}},
        {"switch", {"hdmi1", "hdmi2"}},
        {"vga", {"scaler"}},
        {"audio", {}},
        {"scaler", {"now"}},
        {"factory-reset", {}},
        {"firmware", {}},
        {"edid", {"preset", "4k2k-hd-audio-7.1", "dvi"}},
        {"edid", {"copy", "hdmi-out", "hdmi3"}},
        {"edid", {"load"}},
    };
    for (const auto& [command, args] : refused) {
        // Cleared on each case, so a message left by the previous refusal cannot satisfy the check
        // below.
        error.clear();
        EXPECT_FALSE(ParseJob(command, args, job, error))
            << command.toStdString() << ' ' << args.join(' ').toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

// A system with one serial device, ttyUSB3, whose description comes from a stand-in.
class CliPortsTest : public ::testing::Test {
protected:
    // Builds a small sys/class/tty and /dev tree in the temporary directory: a ttyUSB3 entry with
    // a device directory holding a driver link, and an empty file as its node.
    CliPortsTest() {
        QDir root(dir.path());
        root.mkpath("sys/ttyUSB3/device");
        QFile::link(dir.path(), dir.filePath("sys/ttyUSB3/device/driver"));
        root.mkpath("dev");
        QFile node(dir.filePath("dev/ttyUSB3"));
        // Opening for writing creates the empty node file; it closes when node leaves scope at the
        // end of the constructor.
        node.open(QIODevice::WriteOnly);
        roots.sysClassTty = dir.filePath("sys").toStdString();
        roots.dev = dir.filePath("dev").toStdString();
        // The lock directory and the by-id directory are never created, so neither holds any entry
        // for the port.
        roots.lockDirs = {dir.filePath("lock").toStdString()};
        roots.serialById = dir.filePath("by-id").toStdString();
        const std::string path = roots.dev + "/ttyUSB3";
        // The path is captured by value, and the description is keyed by the node's full path
        // under the temporary dev root.
        roots.describe = [path] {
            PortDescription d;
            d.description = QStringLiteral("FT232R USB UART");
            d.manufacturer = QStringLiteral("FTDI");
            d.isUsb = true;
            d.vendorId = 0x0403;
            d.productId = 0x6001;
            d.serialNumber = QStringLiteral("A1B2C3");
            return std::map<std::string, PortDescription>{{path, d}};
        };
    }
    // Removed with everything under it when the fixture is destroyed, after each test.
    QTemporaryDir dir;
    SystemPortSource::Roots roots;
};

TEST_F(CliPortsTest, EveryPortComesWithItsDescription) {
    SystemPortSource source(roots);
    const std::vector<PortLine> lines = ReadPorts(source);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].device.name, "ttyUSB3");
    EXPECT_EQ(lines[0].description.description, "FT232R USB UART");
    EXPECT_EQ(lines[0].description.manufacturer, "FTDI");
    EXPECT_EQ(lines[0].description.serialNumber, "A1B2C3");
    ASSERT_TRUE(lines[0].description.vendorId.has_value());
    EXPECT_EQ(*lines[0].description.vendorId, 0x0403);
    // No lock file exists for the port, so it must not be reported as held.
    EXPECT_FALSE(lines[0].held);
}

TEST_F(CliPortsTest, APortNameIsLookedUpAndAPathTakenAsItIs) {
    SystemPortSource source(roots);
    // A bare name found under the dev root gives that path, a name with a slash is returned
    // unchanged, and an unknown name falls back to /dev and not to the temporary root.
    EXPECT_EQ(DevicePathOf("ttyUSB3", source), dir.filePath("dev/ttyUSB3"));
    EXPECT_EQ(DevicePathOf("/tmp/pty/7", source), "/tmp/pty/7");
    EXPECT_EQ(DevicePathOf("ttyACM9", source), "/dev/ttyACM9");
}

}  // namespace
}  // namespace corvane::cli
