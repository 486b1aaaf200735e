// The switcher keeper on the manual clock, with the simulator's model behind a stand-in TCP
// connection: what it reads on connect and every poll, how a silent or lost switcher goes
// offline and comes back, the order of commands behind a poll, and what it refuses.

#include "bridge/SwitcherKeeper.h"
#include "sim/DeviceModel.h"
#include "tests/support/FakeLink.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace corvane::bridge {
namespace {

using namespace std::chrono_literals;

// A switcher on the network as the keeper's sockets see it: what is sent goes to the model, and
// its replies arrive on the manual clock after their delays.
class ModelSockets final : public SocketFactory {
public:
    ModelSockets(ManualClock& clock, sim::DeviceModel& model) : clock(clock), model(model) {}
    std::unique_ptr<StreamSocket> MakeStream(StreamSocket::Notify notify) override;
    std::unique_ptr<DatagramSocket> MakeDatagram(std::uint16_t, DatagramSocket::Readable) override {
        return nullptr;
    }
    std::vector<NetInterface> Interfaces() override { return {}; }

    ManualClock& clock;
    sim::DeviceModel& model;
    bool refuse = false;                 // connects fail
    std::vector<std::int64_t> connects;  // when each began
};

class ModelStream final : public StreamSocket {
public:
    ModelStream(ModelSockets& owner, Notify notify) : owner_(owner), notify_(std::move(notify)) {}
    ~ModelStream() override { *alive_ = false; }

    void Connect(Ipv4, std::uint16_t) override {
        owner_.connects.push_back(owner_.clock.Now());
        const bool ok = !owner_.refuse;
        if (ok) owner_.model.ReopenLine();
        Later(0, [this, ok] {
            connected_ = ok;
            notify_(kConnect, ok ? 0 : 1);
        });
    }
    std::size_t Receive(std::uint8_t* buffer, std::size_t max) override {
        std::size_t n = 0;
        for (; n < max && !waiting_.empty(); ++n) {
            buffer[n] = waiting_.front();
            waiting_.pop_front();
        }
        return n;
    }
    void Send(const std::uint8_t* bytes, std::size_t length) override {
        for (sim::Reply& r : owner_.model.Receive(bytes, length, owner_.clock.Now())) {
            Later(r.delayMs, [this, r] {
                if (r.closeLine) {
                    connected_ = false;
                    notify_(kClose, 0);
                    return;
                }
                waiting_.insert(waiting_.end(), r.bytes.begin(), r.bytes.end());
                notify_(kRead, 0);
            });
        }
    }
    bool IsConnected() const override { return connected_; }

private:
    void Later(int ms, std::function<void()> f) {
        auto guarded = [alive = alive_, f = std::move(f)] {
            if (*alive) f();
        };
        if (ms == 0) {
            owner_.clock.Post(guarded);
        } else {
            owner_.clock.Schedule(ms, guarded);
        }
    }

    ModelSockets& owner_;
    Notify notify_;
    bool connected_ = false;
    std::deque<std::uint8_t> waiting_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

std::unique_ptr<StreamSocket> ModelSockets::MakeStream(StreamSocket::Notify notify) {
    return std::make_unique<ModelStream>(*this, std::move(notify));
}

class SwitcherKeeperTest : public ::testing::Test {
protected:
    void Start(std::chrono::milliseconds poll = 1000ms) {
        keeper = std::make_unique<SwitcherKeeper>(
            clock, sockets,
            KeeperSettings{"room-101", {}, protocol::HostPort{0x7F000001, 8000}, poll});
        QObject::connect(keeper.get(), &Front::Changed, [this] {
            events.push_back(keeper->State().online ? "changed" : "offline");
        });
        keeper->Start();
        clock.Advance(0);
    }
    // Command and sub-command of every frame the switcher received since the last call.
    std::vector<std::string> Sent() {
        std::vector<std::string> out;
        const std::vector<Frame>& all = model.Commands();
        for (; seen < all.size(); ++seen)
            out.push_back(test::Body(all[seen]).substr(0, 5));
        return out;
    }
    // Records the outcome, and when done ran among the Changed() signals.
    std::shared_ptr<std::optional<Outcome>> Command(Setting setting, int value) {
        auto outcome = std::make_shared<std::optional<Outcome>>();
        keeper->Command(setting, value, [this, outcome](Outcome o) {
            *outcome = o;
            events.push_back("done " + std::string(OutcomeName(o)));
        });
        return outcome;
    }

    ManualClock clock;
    sim::DeviceModel model;
    ModelSockets sockets{clock, model};
    std::unique_ptr<SwitcherKeeper> keeper;
    std::vector<std::string> events;
    std::size_t seen = 0;
};

using Frames = std::vector<std::string>;

TEST_F(SwitcherKeeperTest, ReadsWhatThePagesReadThenPollsTheInputEveryInterval) {
    model.State().input = 3;
    Start();
    // Device information, beeper, then the status chain of a scaler input with audio.
    EXPECT_EQ(Sent(), (Frames{"01 01", "01 02", "01 03", "01 0B", "02 01", "90 0C", "90 06"}));
    const Snapshot& s = keeper->State();
    EXPECT_TRUE(s.online);
    EXPECT_EQ(s.input, 3);
    EXPECT_EQ(s.versionMinor, 2);
    EXPECT_EQ(events, Frames{"changed"}) << "one change for the whole read";

    clock.Advance(999);
    EXPECT_TRUE(Sent().empty());
    clock.Advance(1);
    EXPECT_EQ(Sent(), (Frames{"02 01", "90 0C", "90 06"}));
    EXPECT_EQ(events.size(), 1u) << "nothing changed";

    // The front panel: the next poll notices, and the VGA input's own chain runs.
    model.SelectOnFrontPanel(6);
    clock.Advance(1000);
    EXPECT_EQ(Sent(), (Frames{"02 01", "90 06", "90 01"}));
    EXPECT_EQ(s.input, 6);
    EXPECT_EQ(s.vgaFormat, 1);
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(SwitcherKeeperTest, SilenceIsAPollAndItsRetryThenReconnectsWithACappedBackoff) {
    Start(2000ms);
    Sent();
    model.SetSilent(true);
    clock.Advance(2000);
    EXPECT_EQ(Sent(), Frames{"02 01"});
    clock.Advance(2000);  // no answer within the interval: retried at once
    EXPECT_EQ(Sent(), Frames{"02 01"});
    EXPECT_TRUE(keeper->State().online);
    clock.Advance(2000);
    EXPECT_FALSE(keeper->State().online) << "offline two polls after the first unanswered one";
    EXPECT_EQ(*Command(Setting::Input, 2), std::nullopt);
    clock.Advance(0);
    EXPECT_EQ(events.back(), "done offline");

    // Attempts that fail at once: 0.5 s, then twice as long each time, never above 5 s.
    sockets.refuse = true;
    const std::int64_t lost = clock.Now();
    clock.Advance(30000);
    std::vector<std::int64_t> waits;
    std::int64_t last = lost;
    for (std::size_t i = 1; i < sockets.connects.size(); ++i) {
        if (sockets.connects[i] <= lost) continue;
        waits.push_back(sockets.connects[i] - last);
        last = sockets.connects[i];
    }
    EXPECT_EQ(waits, (std::vector<std::int64_t>{500, 1000, 2000, 4000, 5000, 5000, 5000, 5000}));

    // Back: everything is read again, and what changed meanwhile shows.
    sockets.refuse = false;
    model.SetSilent(false);
    model.SelectOnFrontPanel(5);
    Sent();
    clock.Advance(5000);
    EXPECT_TRUE(keeper->State().online);
    EXPECT_EQ(keeper->State().input, 5);
    EXPECT_EQ(Sent().front(), "01 01");
}

TEST_F(SwitcherKeeperTest, CommandsWaitForThePollInFlightAndEndAfterTheirChange) {
    model.State().input = 3;
    Start();
    model.AddFault(*sim::ParseFaultRule(sim::FaultAction::Delay, "02,01:300"));
    Sent();
    events.clear();
    clock.Advance(1000);  // the poll is out, its answer 300 ms away
    auto input = Command(Setting::Input, 4);
    clock.Advance(0);
    EXPECT_EQ(Sent(), Frames{"02 01"});
    clock.Advance(300);
    // The command after the poll's chain, then its own chain.
    EXPECT_EQ(Sent(), (Frames{"90 0C", "90 06", "02 03", "90 0C", "90 06"}));
    EXPECT_EQ(*input, Outcome::Confirmed);
    EXPECT_EQ(events, (Frames{"changed", "done confirmed"}));

    // What the state already holds still goes to the device, which confirms it.
    auto again = Command(Setting::Input, 4);
    auto beeper = Command(Setting::Beeper, 0);
    clock.Advance(0);
    EXPECT_EQ(Sent(), (Frames{"02 03", "90 0C", "90 06", "06 01"}));
    EXPECT_EQ(*again, Outcome::Confirmed);
    EXPECT_EQ(*beeper, Outcome::Confirmed);
    EXPECT_EQ(keeper->State().beeper, false);
}

TEST_F(SwitcherKeeperTest, RefusesWhatCannotApplyToTheInputInUseAndSendsNothing) {
    model.State().input = 1;  // HDMI 1 bypasses the scaler
    Start();
    Sent();
    auto input9 = Command(Setting::Input, 9);
    auto scaler = Command(Setting::Vga, 3);
    auto beeper = Command(Setting::Beeper, 2);
    auto resolution = Command(Setting::Resolution, 4);
    auto vga = Command(Setting::Vga, 2);
    clock.Advance(0);
    for (auto* o : {&input9, &scaler, &beeper, &resolution, &vga})
        EXPECT_EQ(**o, Outcome::Refused);
    EXPECT_TRUE(Sent().empty());

    // Checked against the input in use when the command's turn comes.
    auto vga1 = Command(Setting::Input, 6);
    auto audio = Command(Setting::Audio, 2);
    auto ypbpr = Command(Setting::Vga, 2);
    clock.Advance(0);
    EXPECT_EQ(*audio, Outcome::Refused);
    EXPECT_EQ(*ypbpr, Outcome::Confirmed);
    EXPECT_EQ(Sent(), (Frames{"02 03", "90 01", "0A 01"}));
    EXPECT_EQ(keeper->State().vgaFormat, 2);
}

TEST_F(SwitcherKeeperTest, TimeOutIsFollowedByAPollAndALostLinkEndsTheCommandOffline) {
    model.State().input = 3;
    model.AddFault(*sim::ParseFaultRule(sim::FaultAction::Drop, "0A,06@1"));
    Start(5000ms);
    Sent();
    auto resolution = Command(Setting::Resolution, 4);
    clock.Advance(6999);
    EXPECT_FALSE(*resolution);
    clock.Advance(1);
    EXPECT_EQ(*resolution, Outcome::TimeOut);
    // Whether the switcher still answers, and what it shows, before anything else.
    EXPECT_EQ(Sent(), (Frames{"0A 06", "02 01", "90 0C", "90 06"}));

    // The line closes instead of a confirmation: the front end learns at once, and nothing is
    // read on the new link until the lost command's exchange has timed out.
    model.AddFault(*sim::ParseFaultRule(sim::FaultAction::Close, "02,03@1"));
    auto input = Command(Setting::Input, 2);
    clock.Advance(0);
    EXPECT_EQ(*input, Outcome::Offline);
    EXPECT_FALSE(keeper->State().online);
    Sent();
    clock.Advance(6000);
    EXPECT_TRUE(Sent().empty()) << "connected, but the switching exchange is still held";
    clock.Advance(1000);
    EXPECT_TRUE(keeper->State().online);
    EXPECT_EQ(Sent().front(), "01 01");
}

TEST_F(SwitcherKeeperTest, ALoanStopsPollingPassesBytesAndEndsWithAWholeRead) {
    Start();
    Sent();
    std::vector<std::uint8_t> received;
    bool granted = false;
    keeper->Lend(
        [&](const std::uint8_t* b, std::size_t n) { received.insert(received.end(), b, b + n); },
        [&] { granted = true; }, [] { FAIL() << "the link stayed up"; });
    EXPECT_TRUE(keeper->State().busy);
    auto input = Command(Setting::Input, 2);
    clock.Advance(0);
    EXPECT_TRUE(granted);
    EXPECT_EQ(*input, Outcome::Busy);
    clock.Advance(10000);
    EXPECT_TRUE(Sent().empty()) << "no poll while lent";

    const Frame query = test::FrameFromBody("02 01 01 00 00 00 00 00 00 00");
    keeper->WriteRaw(query.data(), query.size());
    clock.Advance(0);
    EXPECT_EQ(test::Hex(received).substr(0, 20), "A5 5B 02 01 01 00 01");
    EXPECT_EQ(Sent(), Frames{"02 01"});

    keeper->Return();
    clock.Advance(0);
    EXPECT_FALSE(keeper->State().busy);
    EXPECT_EQ(Sent().front(), "01 01");
}

}  // namespace
}  // namespace corvane::bridge
