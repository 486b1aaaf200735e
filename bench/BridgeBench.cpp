// corvane-bridge as it runs on a site: one bridge process serving 64 simulated switchers on
// pseudo-terminals (in this process), each polled every second, each a Videohub router and on a
// mosquitto broker. Measured on the bridge's process alone:
//   - its share of a core over 60 s of polling, and its peak memory (VmHWM);
//   - a front-panel change to the Videohub routing block and to the MQTT state message, against
//     the poll interval (the change waits for the next poll, so up to one interval is expected);
//   - a Videohub route request to the input-select frame on the wire, with the switcher idle.
// BRIDGE_BENCH_SECONDS shortens the polling window for a quick look.
#include "sim/DeviceModel.h"
#include "sim/PtyTransport.h"
#include "tests/bridge/MqttTestBroker.h"
#include "tests/support/Pump.h"

#include <benchmark/benchmark.h>
#include <mosquitto.h>

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace corvane {
namespace {

using Steady = std::chrono::steady_clock;
using test::PumpUntil;

// Also sets the Videohub goal printed below, kPollMs + 20 = 1020 ms.
constexpr int kSwitchers = 64;
constexpr int kPollMs = 1000;
// The number of front-panel changes and route requests that are sampled.
constexpr int kChanges = 20;
constexpr int kRoutes = 20;

double MsSince(Steady::time_point t) {
    return std::chrono::duration<double, std::milli>(Steady::now() - t).count();
}

// n different free ports: all held until each is known.
std::vector<quint16> FreePorts(int n) {
    // Every probe keeps listening until the loop ends, so the system cannot hand out the same port
    // twice. The probes are destroyed on return, which leaves the ports free for the bridge.
    std::vector<std::unique_ptr<QTcpServer>> probes;
    std::vector<quint16> ports;
    for (int i = 0; i < n; ++i) {
        probes.push_back(std::make_unique<QTcpServer>());
        probes.back()->listen(QHostAddress::LocalHost, 0);
        ports.push_back(probes.back()->serverPort());
    }
    return ports;
}

// A switcher whose input-select frames are timed as the simulator takes them off the line.
struct Switcher {
    Switcher() : transport(model) {
        // The observer is installed before the transport opens. Blocks and frames shorter than 4
        // bytes are ignored, as is any frame whose third byte is not 0x02. A fourth byte of 0x03
        // stamps selected and 0x01 stamps polled, as steady-clock ticks.
        model.SetObserver([this](const sim::Incoming& in) {
            if (in.isBlock || in.bytes.size() < 4 || in.bytes[2] != 0x02) return;
            const auto now = Steady::now().time_since_epoch().count();
            if (in.bytes[3] == 0x03) selected.store(now);
            if (in.bytes[3] == 0x01) polled.store(now);
        });
        std::string error;
        // A failure is only printed. The benchmark goes on, and the wait for every switcher to
        // come on line then decides the run.
        if (!transport.Open(&error) || !transport.Start(&error))
            std::fprintf(stderr, "bridge bench: %s\n", error.c_str());
    }
    ~Switcher() { transport.Stop(); }

    sim::DeviceModel model;
    sim::PtyTransport transport;
    std::atomic<Steady::rep> selected{0};
    std::atomic<Steady::rep> polled{0};
};

// The state messages of one switcher, timed as they arrive (libmosquitto's own thread).
class StateWatch {
public:
    StateWatch(int port, const std::string& topic) : topic_(topic) {
        mosquitto_lib_init();
        // this is passed as the user data so that the capture-free callback can reach the watch;
        // the mutex guards last_ and at_ between the callback and Saw.
        mosq_ = mosquitto_new(nullptr, true, this);
        mosquitto_message_callback_set(
            mosq_, [](mosquitto*, void* self, const mosquitto_message* m) {
                auto* w = static_cast<StateWatch*>(self);
                if (w->topic_ != m->topic) return;
                const std::string payload(static_cast<const char*>(m->payload),
                                          static_cast<std::size_t>(m->payloadlen));
                std::lock_guard lock(w->mutex_);
                w->last_ = payload;
                w->at_ = Steady::now();
            });
        // Short-circuit: ok_ is true only if the connect, the subscribe at QoS 1 and the loop
        // start all succeed, and each step runs only if the one before succeeded.
        ok_ = mosquitto_connect(mosq_, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS &&
              mosquitto_subscribe(mosq_, nullptr, topic.c_str(), 1) == MOSQ_ERR_SUCCESS &&
              mosquitto_loop_start(mosq_) == MOSQ_ERR_SUCCESS;
    }
    ~StateWatch() {
        // Disconnect comes first, because mosquitto_loop_stop with force false waits for the loop
        // thread to end.
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, false);
        mosquitto_destroy(mosq_);
    }
    bool Ok() const { return ok_; }
    // When a state naming input arrived, if it has.
    std::optional<Steady::time_point> Saw(const std::string& input) {
        std::lock_guard lock(mutex_);
        // Only the latest payload is kept. An input of "hdmi3" matches "input":"hdmi3" in that
        // message, and its arrival time is returned.
        if (last_.find("\"input\":\"" + input + "\"") == std::string::npos) return std::nullopt;
        return at_;
    }

private:
    std::string topic_;
    mosquitto* mosq_ = nullptr;
    bool ok_ = false;
    std::mutex mutex_;
    std::string last_;
    Steady::time_point at_;
};

struct Sample {
    std::vector<double> ms;
    // Sorts in place. For the 20 samples taken here it returns ms[10], the upper of the two middle
    // values; an empty sample gives 0.
    double Median() {
        if (ms.empty()) return 0;
        std::sort(ms.begin(), ms.end());
        return ms[ms.size() / 2];
    }
    double Worst() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

// utime + stime of a process, in seconds.
double CpuSeconds(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray stat = f.readAll();
    // The last ')' is used because the process name may itself hold spaces or brackets; +2 skips
    // ") ". With a clock tick of 100, utime 150 and stime 50 give 2.0 s.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // Fields 14 and 15 of stat, counted from 3 after the name.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) /
           static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double PeakMiB(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

void BridgeSixtyFourSwitchers(benchmark::State& state) {
    // MQTT is measured only when the broker program exists; otherwise its counters stay 0.
    const bool mqtt = QFile::exists(test::kMosquitto);
    std::unique_ptr<test::MqttTestBroker> broker;
    if (mqtt) {
        broker = std::make_unique<test::MqttTestBroker>();
        if (!broker->Start()) {
            state.SkipWithError("mosquitto did not start");
            return;
        }
    } else {
        std::printf("bridge bench: no %s, MQTT not measured\n", qPrintable(test::kMosquitto));
    }
    std::vector<std::unique_ptr<Switcher>> rig;
    // The poll period is written in seconds: 1000 ms gives "1".
    QString config = QStringLiteral("[bridge]\npoll = %1\n").arg(kPollMs / 1000.0);
    if (mqtt) config += QStringLiteral("[mqtt]\nport = %1\n").arg(broker->Port());
    const std::vector<quint16> videohub = FreePorts(kSwitchers);
    for (int i = 0; i < kSwitchers; ++i) {
        rig.push_back(std::make_unique<Switcher>());
        // Switchers are named room-100 to room-163, so rig[7] is room-107, the topic watched
        // below.
        config += QStringLiteral("[switcher room-%1]\nport = %2\nvideohub = %3\n")
                      .arg(100 + i)
                      .arg(QString::fromStdString(rig.back()->transport.SlavePath()))
                      .arg(videohub[static_cast<std::size_t>(i)]);
    }
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("bridge.conf")));
    file.open(QIODevice::WriteOnly);
    file.write(config.toUtf8());
    file.close();

    // Iterations(1): the body runs once per benchmark run.
    for (auto _ : state) {
        QProcess bridge;
        QByteArray log;
        QObject::connect(&bridge, &QProcess::readyReadStandardError,
                         [&] { log += bridge.readAllStandardError(); });
        bridge.start(QStringLiteral(CORVANE_BRIDGE_PROGRAM), {"--config", file.fileName()});
        // Counts the ": on line" lines the bridge writes to stderr, and waits up to 60 s for all
        // 64 of them.
        if (!PumpUntil([&] { return log.count(": on line") == kSwitchers; }, 60000)) {
            std::fprintf(stderr, "%s\n", log.constData());
            state.SkipWithError("not every switcher came on line");
            return;
        }
        // Polling alone, with the front ends connected to nobody but the broker.
        const int seconds = qEnvironmentVariableIntValue("BRIDGE_BENCH_SECONDS") > 0
                                ? qEnvironmentVariableIntValue("BRIDGE_BENCH_SECONDS")
                                : 60;
        const double cpuBefore = CpuSeconds(bridge.processId());
        const auto windowStart = Steady::now();
        // A predicate that is never true just runs the event loop for the whole window.
        PumpUntil([] { return false; }, seconds * 1000);
        const double wall = MsSince(windowStart) / 1000;
        // Bridge CPU seconds over wall seconds: 0.6 s in a 60 s window gives 0.01, shown as 1 %.
        const double share = (CpuSeconds(bridge.processId()) - cpuBefore) / wall;

        // A front-panel change on one switcher, at moments spread over the poll interval.
        Switcher& one = *rig[7];
        QTcpSocket panel;
        std::string text;
        QObject::connect(&panel, &QTcpSocket::readyRead,
                         [&] { text += panel.readAll().toStdString(); });
        panel.connectToHost(QHostAddress::LocalHost, videohub[7]);
        // Waits for the Videohub connection's first routing block, so that later text is cleared
        // and read per change.
        PumpUntil([&] { return text.find("VIDEO OUTPUT ROUTING:") != std::string::npos; });
        std::unique_ptr<StateWatch> watch;
        if (mqtt) watch = std::make_unique<StateWatch>(broker->Port(), "corvane/room-107/state");
        Sample toVideohub, toMqtt, afterPoll, route;
        // A fixed seed, so the delays are the same on every run.
        std::mt19937 random(7);
        const char* slugs[] = {"hdmi1", "hdmi2", "hdmi3", "hdmi4", "dvi", "vga1", "vga2", "cv"};
        for (int i = 0; i < kChanges; ++i) {
            // Spreads the change moments from 50 to 950 ms, across the 1000 ms poll interval.
            PumpUntil([] { return false; }, std::uniform_int_distribution<int>(50, 950)(random));
            text.clear();
            const auto changed = Steady::now();
            const int input = one.transport.WithModel(
                [](sim::DeviceModel& m) { return static_cast<int>(m.SelectOnFrontPanel()); });
            // The code takes the front-panel input as starting at 1: input 3 expects "0 2" in the
            // routing block and the slug "hdmi3".
            const std::string block = "VIDEO OUTPUT ROUTING:\n0 " + std::to_string(input - 1);
            if (PumpUntil([&] { return text.find(block) != std::string::npos; }, 5000)) {
                toVideohub.ms.push_back(MsSince(changed));
                // The bridge's own part: from the poll that saw the change.
                const Steady::time_point poll{Steady::duration{one.polled.load()}};
                afterPoll.ms.push_back(
                    std::chrono::duration<double, std::milli>(Steady::now() - poll).count());
            }
            if (watch && PumpUntil([&] { return watch->Saw(slugs[input - 1]).has_value(); }, 5000))
                toMqtt.ms.push_back(std::chrono::duration<double, std::milli>(
                                        *watch->Saw(slugs[input - 1]) - changed)
                                        .count());
        }
        // Routes with the switcher idle: sent 100 ms after a poll began.
        for (int i = 0; i < kRoutes; ++i) {
            const Steady::rep pollBefore = one.polled.load();
            // Waits for a fresh poll stamp, up to 3 s, then 100 ms more, so that each request
            // meets an idle switcher.
            PumpUntil([&] { return one.polled.load() != pollBefore; }, 3000);
            PumpUntil([] { return false; }, 100);
            // Inputs 0 to 7 in turn; the empty line ends the Videohub block.
            const int input = i % 8;
            const std::string request =
                "VIDEO OUTPUT ROUTING:\n0 " + std::to_string(input) + "\n\n";
            const Steady::rep selectedBefore = one.selected.load();
            const auto sent = Steady::now();
            panel.write(request.data(), static_cast<qint64>(request.size()));
            panel.flush();
            // Timed up to the selected stamp, the moment the simulator took the input-select frame
            // off the line, not until the Videohub acknowledgement.
            if (PumpUntil([&] { return one.selected.load() != selectedBefore; }, 5000)) {
                const Steady::time_point at{Steady::duration{one.selected.load()}};
                route.ms.push_back(std::chrono::duration<double, std::milli>(at - sent).count());
            }
        }
        // Read before terminating, while the process's status file still exists.
        const double peak = PeakMiB(bridge.processId());
        bridge.terminate();
        bridge.waitForFinished(10000);

        // Only the polling window's wall time is reported as the iteration time (manual time).
        state.SetIterationTime(wall);
        state.counters["core_share_pct"] = share * 100;
        state.counters["peak_MiB"] = peak;
        state.counters["panel_videohub_median_ms"] = toVideohub.Median();
        state.counters["panel_videohub_worst_ms"] = toVideohub.Worst();
        state.counters["panel_mqtt_median_ms"] = toMqtt.Median();
        state.counters["panel_mqtt_worst_ms"] = toMqtt.Worst();
        state.counters["poll_to_videohub_worst_ms"] = afterPoll.Worst();
        state.counters["route_median_ms"] = route.Median();
        state.counters["route_worst_ms"] = route.Worst();
        std::printf(
            "\ncorvane-bridge, %d switchers on pseudo-terminals, poll every %d ms, %d s window\n"
            "  share of a core   %.2f %%   (goal <= 2 %%)\n"
            "  peak memory       %.1f MiB (goal <= 40 MB)\n"
            "  front panel to Videohub  median %.0f ms, worst %.0f ms of %zu "
            "(goal <= %d ms)\n"
            "  front panel to MQTT      median %.0f ms, worst %.0f ms of %zu\n"
            "  of which after the poll  median %.1f ms, worst %.1f ms (Videohub)\n"
            "  route to frame, idle     median %.2f ms, worst %.2f ms of %zu (goal <= 5 ms "
            "median)\n\n",
            kSwitchers, kPollMs, seconds, share * 100, peak, toVideohub.Median(),
            toVideohub.Worst(), toVideohub.ms.size(), kPollMs + 20, toMqtt.Median(), toMqtt.Worst(),
            toMqtt.ms.size(), afterPoll.Median(), afterPoll.Worst(), route.Median(), route.Worst(),
            route.ms.size());
        std::fflush(stdout);
    }
}
BENCHMARK(BridgeSixtyFourSwitchers)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace corvane
