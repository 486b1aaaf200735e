// corvane-sim: the switcher simulator on a pseudo-terminal or on the network, for
// demonstrations and manual checks.

#include "sim/DeviceModel.h"
#include "sim/Faults.h"
#include "sim/NetTransport.h"
#include "sim/PtyTransport.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

using namespace corvane::sim;

namespace {

// Printed whole to stdout by --help, and after a one-line reason to stderr by Usage whenever the
// command line is rejected.
const char kUsage[] =
    "usage: corvane-sim --pty PATH [options]\n"
    "       corvane-sim [--tcp [ADDR:]PORT] [--udp] [options]\n"
    "\n"
    "Serves a simulated switcher on a pseudo-terminal and makes PATH a symbolic link to its\n"
    "slave device; point the program's serial port at PATH. Stops on SIGINT or SIGTERM and\n"
    "removes the link.\n"
    "\n"
    "Network (instead of --pty):\n"
    "  --tcp [ADDR:]PORT        listen for the program on ADDR (default 127.0.0.1), one client\n"
    "                           at a time; SIGUSR1 closes the client's connection\n"
    "  --udp                    answer searches on UDP 30600 and configuration packets on\n"
    "                           30601, by broadcast; runs only inside a private network\n"
    "                           namespace (only lo and cvn* interfaces)\n"
    "  --address-change-ms MS   searches unanswered this long after a configuration\n"
    "                           (default 1000)\n"
    "\n"
    "Faults (repeatable). BYTES are hexadecimal frame bytes from byte 2 on, at least command\n"
    "and sub-command, '*' for any value, e.g. 20,01 or 20,01,AA. A suffix @N applies the fault\n"
    "to the next N matching commands only; without it, to every one. Block acknowledgements\n"
    "match the block's announcement (20,01,AA or 20,01,56).\n"
    "  --drop BYTES[@N]         answer nothing\n"
    "  --corrupt BYTES[@N]      answer with a bad checksum\n"
    "  --delay BYTES:MS[@N]     answer MS milliseconds late\n"
    "  --duplicate BYTES[@N]    answer twice\n"
    "  --late-duplicate BYTES[@N]\n"
    "                           answer a block, and answer it again once the next data block\n"
    "                           has arrived, ahead of that block's own answer; e.g.\n"
    "                           20,01,*,00,00,01,01,B0 repeats the answer to the region-B0 block\n"
    "  --ack-delay MS           write each data block to flash for MS milliseconds before\n"
    "                           answering it, answering nothing else meanwhile (default 0)\n"
    "  --close-on BYTES[@N]     close the line instead of answering\n"
    "  --close-after N          close the line after N replies\n"
    "  --silent                 take no input and answer nothing\n"
    "\n"
    "Front panel (the unit changes its input by itself and tells nobody):\n"
    "  --panel-every MS         press the input button every MS milliseconds: the next input\n"
    "  SIGUSR2                  press it once\n"
    "\n"
    "Device:\n"
    "  --device-type N          1 Corvane (default), 2 Pellaro, other Ostrevin\n"
    "  --size IxO               inputs x outputs reported (default 8x2)\n"
    "  --version A.B            firmware version reported (default 1.2)\n"
    "  --input N                input in use at start, 1..8 (default 1)\n"
    "  --beeper on|off          beeper at start (default on)\n"
    "  --reboot-ms MS           reboot time after a firmware upgrade (default 4000)\n"
    "  --bank-blocks N          region-40 blocks before the F0 answer, 0 never (default 256)\n"
    "\n"
    "  --verbose                print every frame in and out, in hexadecimal\n"
    "  --help                   this text\n";

// Serializes every print: the trace callbacks may run on the transport's serving thread while the
// main thread prints status lines, and without the lock their output lines could interleave.
std::mutex printMutex;

// Prints one frame on one line, with the time as seconds and milliseconds, each byte as two
// upper-case hex digits, then the note; e.g. atMs 12345 with bytes 20 01 and arrow "<-" gives "[
// 12.345] <- 20 01". The flush makes each line appear at once even when stdout is a pipe.
void PrintHex(const char* arrow, std::int64_t atMs, const std::uint8_t* bytes, std::size_t n,
              const char* note = "") {
    std::lock_guard lock(printMutex);
    std::printf("[%6lld.%03lld] %s", static_cast<long long>(atMs / 1000),
                static_cast<long long>(atMs % 1000), arrow);
    for (std::size_t i = 0; i < n; ++i)
        std::printf(" %02X", bytes[i]);
    std::printf("%s\n", note);
    std::fflush(stdout);
}

// Accepts only a whole decimal number within [lo, hi]: "" and "12x" fail on the end checks,
// out-of-range values such as "9" for 1..8 fail on the bounds, and a value beyond long fails
// through errno. On failure *out is left untouched.
bool ParseInt(const char* s, long lo, long hi, long* out) {
    char* end = nullptr;
    // strtol sets errno only on overflow and never clears it, so it is reset here to keep an older
    // error from rejecting a good number.
    errno = 0;
    const long v = std::strtol(s, &end, 10);
    if (errno || end == s || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Splits at the first sep and requires both halves to be 0..255 on their own; "8x2" gives 8 and 2,
// while "x2" fails on the empty first half and "1.2.3" fails because "2.3" has trailing text.
bool ParsePair(const char* s, char sep, long* a, long* b) {
    const char* mid = std::strchr(s, sep);
    if (!mid) return false;
    const std::string first(s, mid);
    return ParseInt(first.c_str(), 0, 255, a) && ParseInt(mid + 1, 0, 255, b);
}

// Makes path a symbolic link to target, replacing an older link but never a real file.
bool MakeLink(const std::string& path, const std::string& target, std::string* error) {
    // lstat examines the link itself rather than what it points to, so an existing link, even a
    // dangling one, may be replaced, but a regular file or directory at path never is.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        *error = path + " exists and is not a symbolic link";
        return false;
    }
    // The link is built under a name unique to this process and then renamed over path, so an
    // older link is replaced in one step; the unlink clears a leftover temp from an earlier
    // process with the same pid.
    const std::string temp = path + ".corvane-sim." + std::to_string(::getpid());
    ::unlink(temp.c_str());
    // Either call failing leaves the temp name to be removed; errno is read into the message
    // before that unlink can change it.
    if (::symlink(target.c_str(), temp.c_str()) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        *error = "cannot link " + path + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// Removes the link only while it still points at our device.
void RemoveLink(const std::string& path, const std::string& target) {
    // readlink does not terminate the buffer, so exactly n bytes are compared with target; a link
    // that now points elsewhere, or a path that is no longer a link, is left in place.
    char buf[256];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    if (n > 0 && std::string(buf, static_cast<std::size_t>(n)) == target) ::unlink(path.c_str());
}

// The network transports until SIGINT or SIGTERM; SIGUSR1 closes the client's connection.
// The front panel's input button, pressed by SIGUSR2 or every --panel-every milliseconds.
class FrontPanel {
public:
    // everyMs of 0 or less disables timed presses, leaving only SIGUSR2; otherwise the first press
    // is due everyMs after construction.
    explicit FrontPanel(long everyMs) : everyMs_(everyMs) { Rearm(); }
    // How long the signal wait may last before the next timed press.
    timespec Wait(timespec tick) const {
        // Returns the smaller of the time left and the tick; e.g. a 1 s tick with a press due in
        // 250 ms gives {0, 250000000}. An overdue press gives zero, so the following sigtimedwait
        // returns at once and Check presses.
        if (everyMs_ <= 0) return tick;
        const std::int64_t left = std::max<std::int64_t>(0, due_ - NowMs());
        const std::int64_t tickMs = tick.tv_sec * 1000 + tick.tv_nsec / 1000000;
        const std::int64_t ms = std::min(left, tickMs);
        return timespec{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    }
    // Presses the button when the signal came or the time is up.
    template <typename Transport>
    void Check(Transport& transport, bool signalled) {
        // A signal and an expiry arriving together make one press. Only an expiry re-arms, so
        // SIGUSR2 presses leave the timed schedule alone; re-arming counts from now, so a late
        // check pushes later presses back rather than catching up.
        const bool due = everyMs_ > 0 && NowMs() >= due_;
        if (!signalled && !due) return;
        if (due) Rearm();
        // SelectOnFrontPanel's result is the input printed below.
        const int input = transport.WithModel(
            [](DeviceModel& m) { return static_cast<int>(m.SelectOnFrontPanel()); });
        std::lock_guard lock(printMutex);
        std::printf("corvane-sim: front panel: input %d\n", input);
        std::fflush(stdout);
    }

private:
    // The monotonic clock keeps wall-clock changes from moving the timed presses.
    static std::int64_t NowMs() {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    }
    void Rearm() { due_ = NowMs() + everyMs_; }

    long everyMs_;
    std::int64_t due_ = 0;
};

// Returns 1 when the transport cannot open or start, and 0 after SIGINT or SIGTERM.
int ServeNetwork(DeviceModel& model, const NetOptions& options, bool verbose,
                 const std::vector<FaultRule>& faults, long panelEveryMs) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    sigaddset(&signals, SIGUSR2);
    // Blocked before the transport exists, so threads it starts inherit the mask and the four
    // signals reach only the sigtimedwait below instead of their default actions.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    NetTransport transport(model, options);
    std::string error;
    if (!transport.Open(&error)) {
        std::fprintf(stderr, "corvane-sim: %s\n", error.c_str());
        return 1;
    }
    if (verbose) {
        // Installed after Open but before Start.
        transport.SetTrace([](NetTransport::Channel c, NetTransport::Direction d, std::int64_t at,
                              const std::uint8_t* b, std::size_t n) {
            const char* in[] = {"<- tcp", "<- udp 30600", "<- udp 30601"};
            const char* out[] = {"-> tcp", "-> udp 30600", "-> udp 30601"};
            // Both tables are indexed by the Channel value, so its three values must be, in order,
            // the TCP line, UDP 30600 and UDP 30601.
            const auto i = static_cast<std::size_t>(c);
            PrintHex(d == NetTransport::Direction::In ? in[i] : out[i], at, b, n);
        });
    }
    if (!transport.Start(&error)) {
        std::fprintf(stderr, "corvane-sim: %s\n", error.c_str());
        return 1;
    }
    {
        std::lock_guard lock(printMutex);
        if (options.tcp)
            std::printf("corvane-sim: listening on %s:%u\n", options.tcpAddress.c_str(),
                        transport.TcpPort());
        if (options.udp) std::printf("corvane-sim: answering searches on UDP 30600 and 30601\n");
        // Only reported here; the rules were already added to the model in main.
        for (const auto& f : faults)
            std::printf("corvane-sim: fault %s\n", ToString(f).c_str());
        std::fflush(stdout);
    }
    FrontPanel panel(panelEveryMs);
    for (;;) {
        // Waits at most one second; on timeout sigtimedwait returns -1, which matches no signal,
        // and Check still runs so a timed press is not missed.
        const timespec wait = panel.Wait({1, 0});
        const int sig = sigtimedwait(&signals, nullptr, &wait);
        if (sig == SIGINT || sig == SIGTERM) break;
        // A SIGUSR1 then reaches Check as not a button press, so only an expiry can press on that
        // pass.
        if (sig == SIGUSR1) transport.CloseClient();
        panel.Check(transport, sig == SIGUSR2);
    }
    transport.Stop();
    return 0;
}

// Returns the exit status 2 so callers can return it straight from main; setup failures exit 1 and
// a closed line exits 3.
int Usage(const std::string& why) {
    std::fprintf(stderr, "corvane-sim: %s\n\n%s", why.c_str(), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    DeviceSettings settings;
    std::vector<FaultRule> faults;
    std::string ptyPath;
    NetOptions net;
    bool verbose = false, silent = false;
    long closeAfter = -1;
    long panelEveryMs = 0;
    std::uint8_t input = 1;
    bool beeper = true;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Consumes the next argument by advancing i, or returns nullptr when the option is last,
        // so "--pty" with nothing after it is reported as missing a value.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        // Each fault option takes one value and may be repeated; every occurrence adds a rule, in
        // command-line order.
        const struct {
            const char* name;
            FaultAction action;
        } faultOptions[] = {{"--drop", FaultAction::Drop},
                            {"--corrupt", FaultAction::Corrupt},
                            {"--delay", FaultAction::Delay},
                            {"--duplicate", FaultAction::Duplicate},
                            {"--late-duplicate", FaultAction::LateDuplicate},
                            {"--close-on", FaultAction::Close}};
        bool isFault = false;
        for (const auto& f : faultOptions) {
            if (arg != f.name) continue;
            isFault = true;
            const char* v = value();
            if (!v) return Usage(arg + " needs a value");
            std::string error;
            auto rule = ParseFaultRule(f.action, v, &error);
            if (!rule) return Usage(arg + ": " + error);
            faults.push_back(*rule);
        }
        if (isFault) continue;

        long a = 0, b = 0;
        const char* v = nullptr;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--verbose" || arg == "-v") {
            verbose = true;
        } else if (arg == "--silent") {
            silent = true;
        } else if (arg == "--pty") {
            if (!(v = value())) return Usage("--pty needs a path");
            ptyPath = v;
        } else if (arg == "--tcp") {
            if (!(v = value())) return Usage("--tcp needs [ADDR:]PORT");
            std::string where = v;
            const auto colon = where.rfind(':');
            if (colon != std::string::npos) {
                net.tcpAddress = where.substr(0, colon);
                where = where.substr(colon + 1);
            }
            if (!ParseInt(where.c_str(), 1, 65535, &a))
                return Usage("--tcp needs a port of 1..65535");
            net.tcp = true;
            net.tcpPort = static_cast<std::uint16_t>(a);
        } else if (arg == "--udp") {
            net.udp = true;
        } else if (arg == "--address-change-ms") {
            if (!(v = value()) || !ParseInt(v, 0, 600000, &a))
                return Usage("--address-change-ms needs 0..600000");
            net.addressChangeMs = static_cast<int>(a);
        } else if (arg == "--ack-delay") {
            if (!(v = value()) || !ParseInt(v, 0, 3600000, &a))
                return Usage("--ack-delay needs 0..3600000");
            settings.flashMs = static_cast<int>(a);
        } else if (arg == "--panel-every") {
            // At least 1 here, because the default 0 means no timed presses.
            if (!(v = value()) || !ParseInt(v, 1, 86400000, &panelEveryMs))
                return Usage("--panel-every needs 1..86400000 milliseconds");
        } else if (arg == "--close-after") {
            // The default -1 marks the option as absent; only a value above 0 reaches the model.
            if (!(v = value()) || !ParseInt(v, 1, 1000000000, &closeAfter))
                return Usage("--close-after needs a count of at least 1");
        } else if (arg == "--device-type") {
            if (!(v = value()) || !ParseInt(v, 0, 255, &a))
                return Usage("--device-type needs 0..255");
            settings.deviceType = static_cast<std::uint8_t>(a);
        } else if (arg == "--size") {
            if (!(v = value()) || !ParsePair(v, 'x', &a, &b)) return Usage("--size needs IxO");
            settings.inputs = static_cast<std::uint8_t>(a);
            settings.outputs = static_cast<std::uint8_t>(b);
        } else if (arg == "--version") {
            if (!(v = value()) || !ParsePair(v, '.', &a, &b)) return Usage("--version needs A.B");
            settings.versionMajor = static_cast<std::uint8_t>(a);
            settings.versionMinor = static_cast<std::uint8_t>(b);
        } else if (arg == "--input") {
            if (!(v = value()) || !ParseInt(v, 1, 8, &a)) return Usage("--input needs 1..8");
            input = static_cast<std::uint8_t>(a);
        } else if (arg == "--beeper") {
            v = value();
            // strcmp returns nonzero on a difference, so anything but exactly "on" or "off" is
            // rejected.
            if (!v || (std::strcmp(v, "on") && std::strcmp(v, "off")))
                return Usage("--beeper needs on or off");
            beeper = std::strcmp(v, "on") == 0;
        } else if (arg == "--reboot-ms") {
            if (!(v = value()) || !ParseInt(v, 0, 600000, &a))
                return Usage("--reboot-ms needs 0..600000");
            settings.rebootMs = static_cast<int>(a);
        } else if (arg == "--bank-blocks") {
            if (!(v = value()) || !ParseInt(v, 0, 1000000, &a))
                return Usage("--bank-blocks needs a count");
            settings.bankBlocks = static_cast<std::size_t>(a);
        } else {
            return Usage("unknown option " + arg);
        }
    }
    // Exactly one way of serving is required: the pseudo-terminal, or TCP and/or UDP.
    const bool onNetwork = net.tcp || net.udp;
    if (ptyPath.empty() && !onNetwork) return Usage("--pty PATH, --tcp or --udp is required");
    if (!ptyPath.empty() && onNetwork) return Usage("--pty and --tcp/--udp cannot be combined");

    DeviceModel model(settings);
    // Set on the built model, so these start values override whatever DeviceModel's constructor
    // put there.
    model.State().input = input;
    model.State().beeper = beeper;
    model.SetSilent(silent);
    if (closeAfter > 0) model.CloseAfter(static_cast<int>(closeAfter));
    for (auto& f : faults)
        model.AddFault(f);

    if (onNetwork) return ServeNetwork(model, net, verbose, faults, panelEveryMs);

    PtyTransport transport(model);
    std::string error;
    if (!transport.Open(&error)) {
        std::fprintf(stderr, "corvane-sim: %s\n", error.c_str());
        return 1;
    }
    if (verbose) {
        // In pty mode incoming frames are printed from the model's observer and the trace prints
        // outgoing bytes only, so no frame is printed twice; a block with a bad checksum is marked
        // as such.
        model.SetObserver([](const Incoming& in) {
            const char* note =
                in.isBlock ? (in.valid ? "  (block)" : "  (block, bad checksum)") : "";
            PrintHex("<-", in.atMs, in.bytes.data(), in.bytes.size(), note);
        });
        transport.SetTrace(
            [](PtyTransport::Direction d, std::int64_t at, const std::uint8_t* b, std::size_t n) {
                if (d == PtyTransport::Direction::Out) PrintHex("->", at, b, n);
            });
    }

    // The signals are taken by sigtimedwait below; the serving thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGUSR2);
    // Blocked before Start creates the serving thread, as the comment above relies on; SIGUSR1 is
    // not in this set.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Made after Open, which gives the slave path, and before Start; every later exit path removes
    // the link again.
    if (!MakeLink(ptyPath, transport.SlavePath(), &error)) {
        std::fprintf(stderr, "corvane-sim: %s\n", error.c_str());
        return 1;
    }
    if (!transport.Start(&error)) {
        std::fprintf(stderr, "corvane-sim: %s\n", error.c_str());
        RemoveLink(ptyPath, transport.SlavePath());
        return 1;
    }
    {
        std::lock_guard lock(printMutex);
        std::printf("corvane-sim: serving %s -> %s\n", ptyPath.c_str(),
                    transport.SlavePath().c_str());
        for (const auto& f : faults)
            std::printf("corvane-sim: fault %s\n", ToString(f).c_str());
        std::fflush(stdout);
    }

    // A 100 ms tick bounds how long a closed line goes unnoticed, unlike the one-second wait of
    // the network loop.
    const timespec tick{0, 100 * 1000 * 1000};
    FrontPanel panel(panelEveryMs);
    int status = 0;
    for (;;) {
        const timespec wait = panel.Wait(tick);
        const int sig = sigtimedwait(&stopSignals, nullptr, &wait);
        if (sig == SIGINT || sig == SIGTERM) break;
        panel.Check(transport, sig == SIGUSR2);
        // Status 3 lets a caller tell a line closed by the simulated device from a stop by SIGINT
        // or SIGTERM, which returns 0.
        if (transport.LineClosed()) {
            std::lock_guard lock(printMutex);
            std::printf("corvane-sim: line closed\n");
            status = 3;
            break;
        }
    }
    // The slave path is read before Stop and the link removed after it; RemoveLink leaves the link
    // alone if it no longer points there.
    const std::string slave = transport.SlavePath();
    transport.Stop();
    RemoveLink(ptyPath, slave);
    return status;
}
