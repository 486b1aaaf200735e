// Finding who holds a serial device without opening it, and the system source built on that.
#include "link/PortHolders.h"
#include "link/SystemPorts.h"
#include "tests/support/Pty.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace corvane {
namespace {

using test::ChildHolder;
using test::PtyPair;

// Binary mode writes the raw bytes of a binary pid unchanged; the temporary stream flushes and
// closes at the end of the statement.
void WriteFile(const QString& path, const std::string& content) {
    std::ofstream(path.toStdString(), std::ios::binary) << content;
}

// Forks a child that exits at once and reaps it, giving the pid of a process that is gone, for a
// stale lock file.
pid_t DeadPid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

TEST(LockFiles, OnlyALiveOtherProcessHoldsTheDevice) {
    QTemporaryDir dir;
    // The first directory does not exist; the check must skip it and still look in the second.
    const std::vector<std::string> dirs = {"/corvane-no-such-dir", dir.path().toStdString()};
    const pid_t self = ::getpid();
    EXPECT_FALSE(holders::HasLiveLockFile("ttyUSB0", dirs, self));

    // The parent is alive and is not this process, so a lock file naming it holds the device;
    // padding spaces and the newline around the number are accepted.
    WriteFile(dir.filePath("LCK..ttyUSB0"), "      " + std::to_string(::getppid()) + "\n");
    EXPECT_TRUE(holders::HasLiveLockFile("ttyUSB0", dirs, self));
    EXPECT_FALSE(holders::HasLiveLockFile("ttyUSB1", dirs, self));

    WriteFile(dir.filePath("LCK..ttyUSB0"), std::to_string(DeadPid()) + "\n");
    EXPECT_FALSE(holders::HasLiveLockFile("ttyUSB0", dirs, self));  // stale
    WriteFile(dir.filePath("LCK..ttyUSB0"), std::to_string(self) + "\n");
    EXPECT_FALSE(holders::HasLiveLockFile("ttyUSB0", dirs, self));  // ours

    // Old programs write the number in binary; slashes in the name become underscores.
    const int parent = ::getppid();
    WriteFile(dir.filePath("LCK..pts_3"),
              std::string(reinterpret_cast<const char*>(&parent), sizeof parent));
    // The name pts/3 maps to LCK..pts_3, and the four raw bytes of the parent's pid are read as a
    // binary number.
    EXPECT_TRUE(holders::HasLiveLockFile("pts/3", dirs, self));
    // A binary number whose low byte reads as a digit (12345 is '9', '0', 0, 0) is no text.
    const int digitLike = 12345;
    EXPECT_EQ(holders::LockFilePid(
                  std::string(reinterpret_cast<const char*>(&digitLike), sizeof digitLike)),
              12345);
    EXPECT_EQ(holders::LockFilePid("      4242\n"), 4242);
    // Text with no number gives 0.
    EXPECT_EQ(holders::LockFilePid("junk"), 0);
}

TEST(ProcLocks, ParsesHoldersAndSkipsOurOwnAndWaiters) {
    const std::string text =
        "1: FLOCK  ADVISORY  WRITE 4242 00:05:1234 0 EOF\n"
        "2: POSIX  ADVISORY  READ 100 fd:01:77 0 EOF\n"
        "3: -> FLOCK  ADVISORY  WRITE 555 00:05:999 0 EOF\n"
        "4: OFDLCK ADVISORY  WRITE -1 00:1a:31 0 EOF\n"
        "5: FLOCK  ADVISORY  WRITE 100 00:05:4321 0 EOF\n"
        "garbage\n";
    // Here pid 100 stands for this process. Only entries 1 and 4 survive: 2 and 5 are ours, 3 is a
    // waiter marked by ->, and the garbage line is skipped. The pid -1 of entry 4 still counts as
    // another holder. The device field is major:minor:inode with major and minor in hex, so
    // 00:1a:31 is device (0, 0x1a), inode 31.
    const auto locked = holders::ParseProcLocks(text, 100);
    EXPECT_EQ(locked.size(), 2u);
    EXPECT_TRUE(locked.count(holders::LockedFile{makedev(0, 5), 1234}));
    EXPECT_TRUE(locked.count(holders::LockedFile{makedev(0, 0x1a), 31}));
    EXPECT_FALSE(locked.count(holders::LockedFile{makedev(0, 5), 999}));
    EXPECT_FALSE(locked.count(holders::LockedFile{makedev(0xfd, 1), 77}));
}

TEST(ProcLocks, SeesAnotherProcesssFlockOnTheDevice) {
    PtyPair pty;
    // IsLocked works on a parsed snapshot, so /proc/locks has to be read again after the child has
    // locked the slave.
    const auto before = holders::ParseProcLocks(holders::ReadSmallFile("/proc/locks"), ::getpid());
    EXPECT_FALSE(holders::IsLocked(pty.SlavePath(), before));
    // true makes the child lock the slave rather than just open it.
    ChildHolder child(pty.SlavePath(), true);
    ASSERT_TRUE(child.Held());
    const auto during = holders::ParseProcLocks(holders::ReadSmallFile("/proc/locks"), ::getpid());
    EXPECT_TRUE(holders::IsLocked(pty.SlavePath(), during));
}

TEST(OpenFiles, FindsADeviceThatAnotherProcessHasOpenAndWho) {
    PtyPair first;
    PtyPair second;
    // The nonexistent path is skipped rather than failing the search.
    const std::set<std::string> paths = {first.SlavePath(), "/dev/corvane-none"};
    // The pairs keep their slaves open in this process, which does not count.
    EXPECT_TRUE(holders::FindOpeners(paths, ::getpid()).empty());
    {
        ChildHolder child(first.SlavePath(), false);
        ASSERT_TRUE(child.Held());
        // The child's pid is reported for the slave it opened, and CommandName finds a name for
        // that pid.
        const auto found = holders::FindOpeners(paths, ::getpid());
        ASSERT_EQ(found.size(), 1u);
        ASSERT_EQ(found.count(first.SlavePath()), 1u);
        const std::vector<pid_t>& pids = found.at(first.SlavePath());
        ASSERT_EQ(pids.size(), 1u);
        EXPECT_NE(pids[0], ::getpid());
        EXPECT_FALSE(holders::CommandName(pids[0]).empty());
    }
    // Once the child is gone at the end of the block, no other process holds the slave.
    EXPECT_TRUE(holders::FindOpeners(paths, ::getpid()).empty());
}

TEST(TtyClassWalk, ListsDevicesWithADriverButNotAbsentUarts) {
    QTemporaryDir root;
    QDir d(root.path());
    auto makeTty = [&](const QString& name, bool driver, const char* type) {
        d.mkpath(name + "/device");
        if (driver) {
            QFile::link(root.path(), root.filePath(name + "/device/driver"));
        }
        if (type) WriteFile(root.filePath(name + "/type"), type);
    };
    // Only ttyS0 and ttyUSB0 should be listed: ttyS1 has type 0 and tty1 has no driver link; a
    // missing type file does not exclude ttyUSB0.
    makeTty("ttyS0", true, "4\n");
    makeTty("ttyS1", true, "0\n");  // registered, not fitted
    makeTty("ttyUSB0", true, nullptr);
    makeTty("tty1", false, nullptr);
    // Told apart by its class link alone, whatever lies below it.
    d.mkpath("devices/virtual/tty/tty2/device");
    QFile::link(root.path(), root.filePath("devices/virtual/tty/tty2/device/driver"));
    // tty2 has a driver link too, but its class entry is a link into devices/virtual, and that
    // alone keeps it out.
    QFile::link(root.filePath("devices/virtual/tty/tty2"), root.filePath("tty2"));
    SystemPortSource::Roots roots;
    roots.sysClassTty = root.path().toStdString();
    auto devices = SystemPortSource::WalkTtyClass(roots);
    std::vector<QString> names;
    for (const PortDevice& p : devices)
        names.push_back(p.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<QString>{"ttyS0", "ttyUSB0"}));
    for (const PortDevice& p : devices)
        EXPECT_EQ(p.path, "/dev/" + p.name);

    roots.sysClassTty = "/corvane-no-such-dir";
    // A missing class directory is an error, not an empty list, unlike a missing by-id directory
    // in StablePaths.
    EXPECT_THROW(SystemPortSource::WalkTtyClass(roots), PortEnumerationError);
}

TEST(TtyClassWalk, DescribesAUsbAdapterFromTheDeviceAboveItsInterface) {
    QTemporaryDir root;
    QDir d(root.path());
    const QString usb = "devices/pci0000:00/usb1/1-2";
    d.mkpath(usb + "/1-2:1.0/ttyUSB0");
    WriteFile(root.filePath(usb + "/idVendor"), "10c4\n");
    WriteFile(root.filePath(usb + "/idProduct"), "ea60\n");
    WriteFile(root.filePath(usb + "/product"), "CP2102 USB to UART Bridge Controller\n");
    WriteFile(root.filePath(usb + "/manufacturer"), "Silicon Labs\n");
    WriteFile(root.filePath(usb + "/serial"), "0001\n");
    d.mkpath("class/ttyUSB0");
    // The class link points at the tty under interface 1-2:1.0, while the IDs and strings are read
    // from 1-2, the directory above that interface.
    QFile::link(root.filePath(usb + "/1-2:1.0/ttyUSB0"), root.filePath("class/ttyUSB0/device"));
    d.mkpath("devices/platform/serial8250/ttyS0");
    d.mkpath("class/ttyS0");
    QFile::link(root.filePath("devices/platform/serial8250/ttyS0"),
                root.filePath("class/ttyS0/device"));

    SystemPortSource::Roots roots;
    roots.sysClassTty = root.filePath("class").toStdString();
    const auto described =
        SystemPortSource::DescribeFromSysfs({"/dev/ttyUSB0", "/dev/ttyS0", "/dev/pts/3"}, roots);
    ASSERT_EQ(described.count("/dev/ttyUSB0"), 1u);
    const PortDescription& adapter = described.at("/dev/ttyUSB0");
    EXPECT_TRUE(adapter.isUsb);
    // The ID files are parsed as hex, and the trailing newline is dropped from each string.
    EXPECT_EQ(adapter.vendorId, 0x10C4);
    EXPECT_EQ(adapter.productId, 0xEA60);
    EXPECT_EQ(adapter.description, "CP2102 USB to UART Bridge Controller");
    EXPECT_EQ(adapter.manufacturer, "Silicon Labs");
    EXPECT_EQ(adapter.serialNumber, "0001");
    // A UART on the board and a pseudo-terminal have nothing to tell.
    EXPECT_EQ(described.count("/dev/ttyS0"), 0u);
    // /dev/pts/3 has no class entry at all.
    EXPECT_EQ(described.count("/dev/pts/3"), 0u);
}

bool Lists(SystemPortSource& source, const PtyPair& pty) {
    std::vector<SSerInfo> ports;
    EnumerateSerialPorts(ports, source);
    return std::any_of(ports.begin(), ports.end(), [&](const SSerInfo& p) {
        // Both the path and the derived port name must match the slave for the port to count as
        // listed.
        return p.devicePath.toStdString() == pty.SlavePath() &&
               PortNameOf(p) == pty.SlaveName().c_str();
    });
}

// No walk is asked for here: the opens and closes of the holder are what start them.
TEST(SystemPortSource, APortHeldElsewhereDropsOutAndComesBack) {
    PtyPair pty;
    SystemPortSource source;
    source.AddDevice(QString::fromStdString(pty.SlavePath()));
    // Blocks until a walk covering the added device has finished.
    ASSERT_TRUE(source.WaitForPass(10000));
    EXPECT_TRUE(Lists(source, pty));
    // In each round the holder first locks the slave, then only opens it; either way the port
    // leaves the list while held and comes back once the holder's scope ends.
    for (const bool lock : {true, false}) {
        SCOPED_TRACE(lock ? "locked" : "open");
        {
            ChildHolder holder(pty.SlavePath(), lock);
            ASSERT_TRUE(holder.Held());
            EXPECT_TRUE(test::WaitFor([&] { return !Lists(source, pty); }));
        }
        EXPECT_TRUE(test::WaitFor([&] { return Lists(source, pty); }));
    }
    // With nothing happening a refresh can stop at once.
    EXPECT_TRUE(test::WaitFor([&] {
        Lists(source, pty);
        // With the holder rounds over and nothing else happening, a refresh is expected to report
        // Unchanged.
        return source.Unchanged();
    }));
}

TEST(SystemPortSource, ABusyPortIsNeverListedBeforeOrAfterItsHoldersWereLookedFor) {
    PtyPair busy;
    // The busy slave is held by a child from before the source exists.
    ChildHolder opener(busy.SlavePath(), false);
    ASSERT_TRUE(opener.Held());
    PtyPair free;  // after the fork, which would hold it too
    SystemPortSource source;
    source.AddDevice(QString::fromStdString(busy.SlavePath()));
    source.AddDevice(QString::fromStdString(free.SlavePath()));
    std::vector<SSerInfo> ports;
    // The first walk starts with the source and may already have ended on a fast machine: what
    // is listed now may hold the free port, never the busy one.
    EnumerateSerialPorts(ports, source);
    for (const SSerInfo& port : ports)
        EXPECT_NE(port.devicePath.toStdString(), busy.SlavePath());
    // After a full pass the busy port is still left out and the free one is listed.
    ASSERT_TRUE(source.WaitForPass(10000));
    EXPECT_FALSE(Lists(source, busy));
    EXPECT_TRUE(Lists(source, free));
}

TEST(SystemPortSource, TheStablePathIsTheByIdLinkToTheDevice) {
    QTemporaryDir root;
    QDir d(root.path());
    d.mkpath("serial/by-id");
    // Link targets are relative: ../../ttyUSB0 from serial/by-id resolves to ttyUSB0 in the
    // temporary root, which is the key used below.
    QFile::link("../../ttyUSB0",
                root.filePath("serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
    QFile::link(root.filePath("ttyACM0"), root.filePath("serial/by-id/usb-Arduino_Uno_8573-if00"));
    QFile::link("../../ttyUSB0",
                root.filePath("serial/by-id/usb-FTDI_FT232R_USB_UART_B-if00-port0"));
    SystemPortSource::Roots roots;
    roots.serialById = root.filePath("serial/by-id").toStdString();
    const auto stable = SystemPortSource::StablePaths(roots);
    const std::string dev = root.path().toStdString();
    // Three links name two devices: both ttyUSB0 links map to one key, and the A50285BI link is
    // the one kept.
    ASSERT_EQ(stable.size(), 2u);
    EXPECT_EQ(stable.at(dev + "/ttyUSB0"),
              root.filePath("serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
    EXPECT_EQ(stable.at(dev + "/ttyACM0"), root.filePath("serial/by-id/usb-Arduino_Uno_8573-if00"));
    roots.serialById = "/corvane-no-such-dir";
    // A missing by-id directory gives no stable paths, not an error.
    EXPECT_TRUE(SystemPortSource::StablePaths(roots).empty());
}

TEST(SystemPortSource, ADeviceThatIsGoneIsNotListed) {
    SystemPortSource source;
    // A device path that does not exist is left out of the listing once a pass has run.
    source.AddDevice("/dev/pts/corvane-none");
    ASSERT_TRUE(source.WaitForPass(10000));
    std::vector<SSerInfo> ports;
    EnumerateSerialPorts(ports, source);
    for (const SSerInfo& p : ports)
        EXPECT_NE(p.devicePath, "/dev/pts/corvane-none");
}

}  // namespace
}  // namespace corvane
