/*
 * Explains why a serial port would not open and finds setups that keep USB serial adapters from
 * working, reading only the files under a /proc and a /sys root so tests can point both at fixture
 * trees. GatherNodeFacts collects the node's stat data, the user's group membership in two forms
 * and, through FindHolders, the processes that have the device open; OpenFailureReason turns an
 * errno plus those facts into one message, and DescribeOpenFailure chains both and adds a
 * ModemManager hint. FindSerialTraps scans USB interfaces and ModemManager's open files.
 * TrapReporter logs each trap text once, and TrapWatch::Look hands that scan and report to
 * pass_.Request.
 */
#include "link/SerialDiagnosis.h"

#include "link/PortHolders.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

// Debug lines only when asked for (QT_LOGGING_RULES="corvane.serial.debug=true").
Q_LOGGING_CATEGORY(lcSerial, "corvane.serial", QtInfoMsg)

namespace corvane::serialdiag {
namespace {

namespace fs = std::filesystem;

// Compared for exact equality with the command names read for processes, so a differently named
// process never matches.
constexpr const char* kModemManager = "ModemManager";
constexpr const char* kBrltty = "brltty";

// USB vendors whose adapters Linux drives as ttyUSB ports (QinHeng CH34x, Silicon Labs CP210x,
// FTDI, Prolific); brltty's rules match some of them.
constexpr const char* kSerialVendors[] = {"1a86", "10c4", "0403", "067b"};

// The name the port list shows: the path below /dev (pts/3, ttyUSB0).
std::string PortName(const std::string& path) {
    // rfind at position 0 is a prefix test: "/dev/pts/3" gives "pts/3", and a path outside /dev
    // such as "/tmp/ttyV0" falls back to its last component, "ttyV0".
    if (path.rfind("/dev/", 0) == 0) return path.substr(5);
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Only the first line is kept; a file that cannot be opened gives an empty string, because getline
// on a failed stream leaves line empty.
std::string ReadLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Empty on any error, so callers treat an unreadable link and a missing one alike.
std::string LinkTarget(const fs::path& link) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(link, ec);
    return ec ? std::string() : target.string();
}

// An empty string is rejected, and so are /proc entries such as "self" that are not process
// numbers.
bool IsNumber(const std::string& s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Every process under procRoot, as pid and command name.
std::vector<Holder> Processes(const std::string& procRoot) {
    std::vector<Holder> list;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(procRoot, ec)) {
        const std::string pid = e.path().filename().string();
        if (!IsNumber(pid)) continue;
        // A process that exits between the listing and this read gets an empty name rather than
        // being dropped.
        list.push_back({std::stoi(pid), ReadLine(e.path() / "comm")});
    }
    // Sorted by pid so that results do not depend on directory order.
    std::sort(list.begin(), list.end(),
              [](const Holder& a, const Holder& b) { return a.pid < b.pid; });
    return list;
}

// The paths a process's descriptors point at. Empty when we may not look.
std::vector<std::string> OpenPaths(const std::string& procRoot, int pid) {
    // A missing or unreadable fd directory only sets ec, so the loop runs zero times and the
    // result is empty.
    std::vector<std::string> paths;
    std::error_code ec;
    for (const fs::directory_entry& e :
         fs::directory_iterator(fs::path(procRoot) / std::to_string(pid) / "fd", ec)) {
        std::string target = LinkTarget(e.path());
        if (!target.empty()) paths.push_back(std::move(target));
    }
    return paths;
}

std::string Octal(unsigned mode) {
    char text[8];
    // Masking with 0777 drops the setuid, setgid and sticky bits, so mode 020660 prints "660";
    // three octal digits and a NUL fit in the buffer.
    std::snprintf(text, sizeof text, "%03o", mode & 0777);
    return text;
}

std::string HolderText(const Holder& h) {
    // A holder whose name could not be read shows as "a program (pid 1234)".
    return (h.name.empty() ? std::string("a program") : h.name) + " (pid " + std::to_string(h.pid) +
           ")";
}

}  // namespace

std::string OpenFailureReason(const std::string& device, int error, const NodeFacts& facts) {
    // An empty device means no port was found to open in the first place.
    if (device.empty()) return "No serial port was found.";
    const std::string name = PortName(device);
    switch (error) {
        case EACCES:
        case EPERM: {
            // 0060 is group read plus write, so mode 0660 passes and 0640 does not.
            const bool groupMayOpen = (facts.mode & 0060) == 0060;
            const std::string& group = facts.groupName;
            // A root-owned group (gid 0) or an unnamed group never leads to usermod advice; those
            // cases fall through to the plain owner, group and mode report.
            if (groupMayOpen && !group.empty() && facts.groupGid != 0) {
                // Checked in order: already in the group yet refused, listed in the database but
                // not in this login's groups (relogin needed), and finally not listed at all.
                if (facts.processHasGroup) {
                    return "No permission for " + name + " although this login is in group " +
                           group + ".";
                }
                if (facts.userListedInGroup) {
                    return "No permission for " + name + ": you were added to group " + group +
                           " after this login started; log out and in again.";
                }
                const std::string user = facts.userName.empty() ? "$USER" : facts.userName;
                return "No permission for " + name + " (group " + group +
                       ").\nRun: sudo usermod -aG " + group + " " + user + ", then log in again.";
            }
            // For example "No permission for ttyUSB0 (owner root, group 5, mode 600)." when the
            // group number has no name.
            return "No permission for " + name + " (owner " + facts.ownerName + ", group " +
                   (group.empty() ? std::to_string(facts.groupGid) : group) + ", mode " +
                   Octal(facts.mode) + ").";
        }
        case EBUSY:
#if EWOULDBLOCK != EBUSY
        case EWOULDBLOCK:
#endif
        {
            if (!facts.holders.empty()) {
                // FindHolders sorts by pid, so the named holder is the lowest pid.
                const Holder& h = facts.holders.front();
                if (h.name == kModemManager) {
                    return name + " is being probed by " + HolderText(h) +
                           "; try again in a few seconds.";
                }
                std::string text = name + " is in use by " + HolderText(h);
                // Three holders give "ttyUSB0 is in use by minicom (pid 10) and 2 more."
                if (facts.holders.size() > 1) {
                    text += " and " + std::to_string(facts.holders.size() - 1) + " more";
                }
                return text + ".";
            }
            return name + " is in use by another program.";
        }
        case ENOENT:
        case ENODEV:
        case ENXIO:
            // exists tells a node that vanished apart from a node that is present with no hardware
            // behind it.
            if (!facts.exists) return "No such device: " + name + " is gone (unplugged?).";
            return "No such device: no serial hardware answers at " + name + ".";
        case ENOTTY:
            return name + " is not a serial port.";
        default:
            return name + ": " + std::strerror(error) + ".";
    }
}

std::vector<Holder> FindHolders(const std::string& device, const std::string& procRoot) {
    std::error_code ec;
    // The fd links name the resolved node, so a /dev/serial/by-id link is canonicalised; both
    // forms are searched so either spelling matches, and a failed resolution keeps the given path.
    const fs::path canonical = fs::canonical(device, ec);
    const std::string target = ec ? device : canonical.string();
    // Our own process counts only in a /proc of our own.
    const pid_t self = procRoot == "/proc" ? ::getpid() : 0;
    std::vector<pid_t> pids;
    for (const auto& [path, openers] : holders::FindOpeners({target, device}, self, procRoot))
        pids.insert(pids.end(), openers.begin(), openers.end());
    // A process that has both paths open, or one path open twice, would appear several times;
    // sorting and unique leave each pid once.
    std::sort(pids.begin(), pids.end());
    pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
    std::vector<Holder> found;
    for (const pid_t pid : pids)
        found.push_back({pid, holders::CommandName(pid, procRoot)});
    return found;
}

NodeFacts GatherNodeFacts(const std::string& device, const std::string& procRoot) {
    NodeFacts facts;
    struct stat st {};
    // When stat fails, exists stays false and the node fields keep their defaults.
    if (!device.empty() && ::stat(device.c_str(), &st) == 0) {
        facts.exists = true;
        facts.mode = st.st_mode & 07777;
        facts.ownerUid = st.st_uid;
        facts.groupGid = st.st_gid;
        if (const passwd* pw = ::getpwuid(st.st_uid)) facts.ownerName = pw->pw_name;
        if (const group* gr = ::getgrgid(st.st_gid)) facts.groupName = gr->gr_name;
    }
    // Without a passwd entry the real gid stands in as the primary group.
    gid_t primary = ::getgid();
    if (const passwd* me = ::getpwuid(::geteuid())) {
        facts.userName = me->pw_name;
        primary = me->pw_gid;
    }
    if (facts.exists) {
        // The group database, as the next login will see it.
        if (primary == facts.groupGid) {
            facts.userListedInGroup = true;
        } else if (!facts.userName.empty()) {
            // getgrouplist returns -1 when 64 slots are too few and writes the needed count, so
            // the vector is resized and the call repeated.
            int count = 64;
            std::vector<gid_t> groups(static_cast<std::size_t>(count));
            if (::getgrouplist(facts.userName.c_str(), primary, groups.data(), &count) < 0) {
                groups.resize(static_cast<std::size_t>(count));
                ::getgrouplist(facts.userName.c_str(), primary, groups.data(), &count);
            }
            // std::max keeps a negative count from turning into a huge size.
            groups.resize(static_cast<std::size_t>(std::max(count, 0)));
            facts.userListedInGroup =
                std::find(groups.begin(), groups.end(), facts.groupGid) != groups.end();
        }
        // This process, as the login started it.
        const int n = ::getgroups(0, nullptr);
        std::vector<gid_t> mine(static_cast<std::size_t>(std::max(n, 0)));
        if (n > 0) ::getgroups(n, mine.data());
        // The effective gid counts as membership because getgroups may not include it.
        facts.processHasGroup = ::getegid() == facts.groupGid ||
                                std::find(mine.begin(), mine.end(), facts.groupGid) != mine.end();
    }
    facts.holders = FindHolders(device, procRoot);
    return facts;
}

std::string DescribeOpenFailure(const std::string& device, int error) {
    NodeFacts facts = GatherNodeFacts(device);
    std::string reason = OpenFailureReason(device, error, facts);
    // ModemManager runs as root, so its descriptors are hidden from the operator; say that it
    // runs when the port is busy and nobody visible holds it.
    if ((error == EBUSY || error == EWOULDBLOCK) && facts.holders.empty()) {
        // Only command names are read here, which stay visible for root's processes even when
        // their fd links do not.
        for (const Holder& p : Processes("/proc")) {
            if (p.name == kModemManager) {
                reason = PortName(device) +
                         " is in use by another program; ModemManager runs and probes new ports, "
                         "so try again in a few seconds.";
                break;
            }
        }
    }
    return reason;
}

std::string UsbDevicesSignature(const std::string& sysRoot) {
    // Sorted names joined with spaces, e.g. "1-1 1-1:1.0 usb1 ", so the text changes only when the
    // set of USB entries changes, not with directory order.
    std::vector<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry& e :
         fs::directory_iterator(fs::path(sysRoot) / "bus/usb/devices", ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string signature;
    for (const std::string& n : names)
        signature += n + ' ';
    return signature;
}

std::vector<std::string> FindSerialTraps(const std::string& sysRoot, const std::string& procRoot) {
    std::vector<std::string> traps;
    const std::vector<Holder> processes = Processes(procRoot);
    // Points into processes, which outlives every use below.
    const Holder* brltty = nullptr;
    for (const Holder& p : processes) {
        if (p.name == kBrltty) {
            brltty = &p;
            break;
        }
    }

    std::error_code ec;
    std::vector<fs::path> interfaces;
    for (const fs::directory_entry& e :
         fs::directory_iterator(fs::path(sysRoot) / "bus/usb/devices", ec)) {
        // Interface entries carry a colon ("1-1:1.0"); device entries ("1-1") and root hubs
        // ("usb1") do not.
        if (e.path().filename().string().find(':') != std::string::npos)
            interfaces.push_back(e.path());
    }
    std::sort(interfaces.begin(), interfaces.end());
    for (const fs::path& iface : interfaces) {
        const std::string ifaceName = iface.filename().string();
        // "1-1:1.0" gives its device "1-1" in the same directory, where idVendor and idProduct
        // live.
        const fs::path device = iface.parent_path() / ifaceName.substr(0, ifaceName.find(':'));
        const std::string vendor = ReadLine(device / "idVendor");
        // The vendor is compared as the exact text read from idVendor, so only the four listed ids
        // qualify.
        if (std::find(std::begin(kSerialVendors), std::end(kSerialVendors), vendor) ==
            std::end(kSerialVendors)) {
            continue;
        }
        bool hasTty = false;
        std::error_code ec2;
        for (const fs::directory_entry& child : fs::directory_iterator(iface, ec2)) {
            if (child.path().filename().string().rfind("tty", 0) == 0) hasTty = true;
        }
        if (hasTty) continue;
        // Between plugging in and the driver binding there is no tty either; only a claim by
        // usbfs or a running brltty says that none will come.
        const std::string driver = BaseName(LinkTarget(iface / "driver"));
        // A missing driver link yields an empty name, so an unbound interface is reported only
        // while brltty runs.
        if (driver != "usbfs" && !brltty) continue;
        std::string text = "USB serial adapter " + vendor + ":" + ReadLine(device / "idProduct");
        const std::string product = ReadLine(device / "product");
        if (!product.empty()) text += " (" + product + ")";
        text += " at " + ifaceName + " has no tty";
        if (brltty) {
            text += ": " + HolderText(*brltty) +
                    " has claimed it; remove the brltty package or disable its udev rules, then "
                    "plug the adapter in again.";
        } else {
            text += ": a program holds it through usbfs.";
        }
        traps.push_back(text);
    }

    for (const Holder& p : processes) {
        if (p.name != kModemManager) continue;
        for (const std::string& path : OpenPaths(procRoot, p.pid)) {
            // One trap per open terminal device, so ModemManager holding two ports yields two
            // texts.
            if (path.rfind("/dev/tty", 0) != 0) continue;
            traps.push_back(HolderText(p) + " has " + path +
                            " open: it probes serial ports for modems. Stop it (sudo systemctl "
                            "stop ModemManager) or set ID_MM_DEVICE_IGNORE=1 for the port in a "
                            "udev rule.");
        }
    }
    return traps;
}

std::vector<std::string> TrapReporter::Report(const std::vector<std::string>& traps) {
    std::vector<std::string> fresh;
    for (const std::string& t : traps) {
        // reported_ only grows, so each distinct text is logged once for the reporter's lifetime;
        // a duplicate within one call is also caught because it was already pushed.
        if (std::find(reported_.begin(), reported_.end(), t) != reported_.end()) continue;
        reported_.push_back(t);
        fresh.push_back(t);
        qCWarning(lcSerial).noquote() << QString::fromStdString(t);
    }
    return fresh;
}

TrapWatch::TrapWatch(std::string sysRoot, std::string procRoot)
    : sysRoot_(std::move(sysRoot)), procRoot_(std::move(procRoot)) {}

void TrapWatch::Look() {
    // this is captured, so the watch must outlive whatever pass_.Request does with the lambda.
    pass_.Request([this] { reporter_.Report(FindSerialTraps(sysRoot_, procRoot_)); });
}

}  // namespace corvane::serialdiag
