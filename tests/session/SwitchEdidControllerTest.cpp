// The switching and EDID controllers without a window: what they report to a listener, and the
// link they hold or free around a time-out.

#include "session/EdidController.h"
#include "session/SwitchController.h"
#include "tests/support/StandInHost.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace corvane {
namespace {

using test::StandInHost;

// Gives MakeFrame the command bytes b2 and b3 with b4, a zero and b6 as body bytes, the same shape
// as the commands the controllers leave in host.sent.
protocol::Reply Reply(std::uint8_t b2, std::uint8_t b3, std::uint8_t b4, std::uint8_t b6) {
    return protocol::Reply(MakeFrame(b2, b3, {b4, 0, b6}));
}

// Keeps every state report and end in arrival order, so a test compares whole sequences and a
// duplicate or missing call shows.
struct SwitchLog : SwitchListener {
    void OnSwitchState(int kind, int value) override { states.emplace_back(kind, value); }
    void OnSwitchEnd(End end) override { ends.push_back(end); }
    std::vector<std::pair<int, int>> states;
    std::vector<End> ends;
};

class SwitchControllerTest : public ::testing::Test {
protected:
    SwitchControllerTest() { sw.AddListener(&log); }
    ManualClock clock;
    StandInHost host;
    // sw takes host and clock in its initializer, so both must be declared above it.
    SwitchController sw{host, clock};
    SwitchLog log;
};

// The 02 03 select is confirmed first; that confirmation sends the 90 01 status query, and only
// the answer to it ends the chain as Confirmed and stops the time-out timer.
TEST_F(SwitchControllerTest, AnInputChainReportsEachStateThenItsEnd) {
    ASSERT_TRUE(sw.SelectInput(6));
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0], MakeFrame(0x02, 0x03, {6, 0, 1}));
    sw.OnReply(Reply(0x02, 0x03, 0, 1));
    EXPECT_EQ(host.sent.back(), MakeFrame(0x90, 0x01, {0, 0, 6}));
    EXPECT_TRUE(log.ends.empty());
    sw.OnReply(Reply(0x90, 0x01, 2, 6));
    using L = SwitchListener;
    const std::vector<std::pair<int, int>> shown = {{L::kInput, 6}, {L::kVgaFormat, 2}};
    EXPECT_EQ(log.states, shown);
    EXPECT_EQ(log.ends, std::vector<L::End>{L::End::Confirmed});
    EXPECT_TRUE(host.ready);
    EXPECT_FALSE(sw.IsTimerRunning(SwitchController::kTimeoutTimer));
}

// A value the device has no button for is refused before the link is taken.
TEST_F(SwitchControllerTest, OutOfRangeValuesAreRefusedWithoutTakingTheLink) {
    // Input 0 and 9, resolution 6, audio 3 and VGA format 0 are each refused; host.sent staying
    // empty shows that nothing was composed.
    EXPECT_FALSE(sw.SelectInput(0));
    EXPECT_FALSE(sw.SelectInput(9));
    EXPECT_FALSE(sw.SetResolution(6));
    EXPECT_FALSE(sw.SetAudio(3));
    EXPECT_FALSE(sw.SetVgaFormat(0));
    EXPECT_TRUE(host.ready);
    EXPECT_TRUE(host.sent.empty());
}

// The time-out fires at exactly 7000 ms, not at 6999. An acknowledgement with no time-out pending
// does not free the link that a new command has taken.
TEST_F(SwitchControllerTest, ATimeOutHoldsTheLinkUntilAcknowledged) {
    ASSERT_TRUE(sw.Scaler());
    clock.Advance(6999);
    EXPECT_TRUE(log.ends.empty());
    clock.Advance(1);
    EXPECT_EQ(log.ends, std::vector<SwitchListener::End>{SwitchListener::End::TimeOut});
    EXPECT_FALSE(host.ready);
    sw.TimeOutAcknowledged();
    EXPECT_TRUE(host.ready);
    sw.TimeOutAcknowledged();  // a second close frees nothing more
    ASSERT_TRUE(sw.AutoAdjust());
    sw.TimeOutAcknowledged();
    EXPECT_FALSE(host.ready);
}

struct EdidLog : EdidListener {
    EdidChoice CurrentChoice() const { return choice; }
    void OnEdidEnd(End end) override { ends.push_back(end); }
    EdidChoice choice;
    std::vector<End> ends;
};

class EdidControllerTest : public ::testing::Test {
protected:
    EdidControllerTest() { edid.AddListener(&log); }
    // The lambda reads log.choice only when called, so the controller sees whatever the test sets
    // later.
    EdidController::ChoiceSource Choice() {
        return [this] { return log.CurrentChoice(); };
    }
    ManualClock clock;
    StandInHost host;
    EdidController edid{host, clock};
    EdidLog log;
};

// The operation is built from the choice as it stands when the preparation is confirmed.
TEST_F(EdidControllerTest, TheOperationTakesTheChoiceOfTheMomentTheDeviceIsReady) {
    log.choice = {.preset = 2, .target = 1};
    ASSERT_TRUE(edid.StartPreset(Choice()));
    // The choice changes after the start; the 03 02 operation sent on the 03 08 answer carries
    // this later choice, not preset 2 and target 1.
    log.choice = {.preset = 15, .target = 4};
    edid.OnReply(Reply(0x03, 0x08, 0, 0));
    EXPECT_EQ(host.sent.back(), MakeFrame(0x03, 0x02, {0x04, 0xF0, 5}));
    edid.OnReply(Reply(0x03, 0x02, 0, 5));
    EXPECT_EQ(log.ends, std::vector<EdidListener::End>{EdidListener::End::Confirmed});
    EXPECT_TRUE(host.ready);

    log.choice = {.source = 1, .copyTarget = 3};
    ASSERT_TRUE(edid.StartCopy(Choice()));
    clock.Advance(7000);
    EXPECT_EQ(log.ends.back(), EdidListener::End::TimeOut);
    EXPECT_FALSE(host.ready);
    edid.OnReply(Reply(0x03, 0x08, 0, 0));  // late: no operation goes out
    // Three frames: the preset's preparation and operation, and the copy's preparation.
    EXPECT_EQ(host.sent.size(), 3u);
    edid.TimeOutAcknowledged();
    EXPECT_TRUE(host.ready);
}

}  // namespace
}  // namespace corvane
