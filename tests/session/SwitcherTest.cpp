// The switcher object without a window: which exchange a reply goes to, and the state every
// confirmation and report leaves behind, whoever asked.
#include "tests/support/SwitcherRig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

using test::FrameFromBody;

class SwitcherTest : public ::testing::Test, public SwitcherStateListener {
protected:
    SwitcherTest() { device.AddStateListener(this); }
    ~SwitcherTest() override { device.RemoveStateListener(this); }

    void OnSwitcherState(const SwitcherState& state) override { states.push_back(state); }
    void Reply(const std::string& body) { rig.Reply(body); }

    test::SwitcherRig rig;
    ManualClock& clock = rig.clock;
    Switcher& device = rig.device;
    test::FakeLink& link = rig.link;
    std::vector<SwitcherState> states;
};

// Two exchanges may both wait for 02 03 confirmations; only the one whose command is out takes
// it. A reset's first step is an input select: its answer moves the reset on and is no late
// confirmation for a switch that timed out before.
TEST_F(SwitcherTest, AConfirmationGoesToTheExchangeWhoseCommandIsOut) {
    ASSERT_TRUE(device.Switching().SelectInput(5));
    clock.RunPending();
    clock.Advance(7000);  // no answer: "Time out!", which the view acknowledges
    device.Switching().TimeOutAcknowledged();
    ASSERT_TRUE(device.Reset().Request());
    device.Reset().Start();
    clock.Advance(3000);
    ASSERT_EQ(link.LastBody(), "02 03 03 00 01 00 00 00 00 00");
    Reply("02 03 00 03 01 00 00 00 00 00");
    EXPECT_EQ(link.LastBody(), "0A 06 02 00 01 00 00 00 00 00") << "the reset went on";
    EXPECT_EQ(device.State().input, 3) << "the state follows the reset's confirmation";
    EXPECT_EQ(device.Switching().CurrentInput(), 0) << "no switch was confirmed";
}

// A select and its status chain, then a report of a new input: the state follows each, the
// settings of an input are forgotten when the input changes, and listeners hear of changes only.
TEST_F(SwitcherTest, TheStateFollowsConfirmationsAndReports) {
    ASSERT_TRUE(device.Switching().SelectInput(6));
    clock.RunPending();
    Reply("02 03 00 06 01 00 00 00 00 00");
    Reply("90 01 02 00 06 00 00 00 00 00");
    EXPECT_EQ(device.State().input, 6);
    EXPECT_EQ(device.State().vgaFormat, 2);
    const std::size_t told = states.size();
    EXPECT_EQ(told, 2u);

    ASSERT_TRUE(device.Switching().QueryInput());
    Reply("02 01 01 00 03 00 00 00 00 00");
    EXPECT_EQ(device.State().input, 3);
    EXPECT_FALSE(device.State().vgaFormat.has_value()) << "a VGA format belongs to VGA 1 only";
    Reply("90 0C 02 00 03 00 00 00 00 00");
    Reply("90 06 04 00 01 00 00 00 00 00");
    EXPECT_EQ(device.State().audio, 2);
    EXPECT_EQ(device.State().resolution, 4);
    EXPECT_TRUE(device.Session().IsReady());

    // The same values again change nothing.
    const std::size_t before = states.size();
    ASSERT_TRUE(device.Switching().SetResolution(4));
    clock.RunPending();
    Reply("0A 06 00 04 01 00 00 00 00 00");
    EXPECT_EQ(states.size(), before);

    // The beeper's answers and the device information are the state too.
    device.Beeper().Query();
    Reply("01 0B 00 00 01 00 00 00 00 00");
    EXPECT_EQ(device.State().beeper, false);
    ASSERT_TRUE(device.Info().Query());
    Reply("01 01 02 00 00 00 00 00 CC 00");
    Reply("01 02 08 00 02 00 00 00 CC 00");
    Reply("01 03 01 00 07 00 00 00 CC 00");
    EXPECT_EQ(device.State().deviceType, 2);
    EXPECT_EQ(device.State().inputs, 8);
    EXPECT_EQ(device.State().outputs, 2);
    EXPECT_EQ(device.State().versionMinor, 7);
}

// The window lets only the page in front take replies; it is asked for every frame, a damaged
// one too, which reaches no exchange.
TEST_F(SwitcherTest, AGateKeepsRepliesFromExchangesItDoesNotLetThrough) {
    int asked = 0;
    device.SetReplyGate([&] {
        ++asked;
        return unsigned{kSwitching};
    });
    device.Beeper().Query();
    Reply("01 0B 00 00 00 00 00 00 00 00");
    EXPECT_FALSE(device.State().beeper.has_value());
    Frame bad = FrameFromBody("02 01 01 00 04 00 00 00 00 00");
    bad[12] ^= 0x01;
    ASSERT_TRUE(device.Switching().QueryInput());
    for (std::uint8_t b : bad)
        device.Session().OnRxByte(b);
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(device.State().input.has_value());
    EXPECT_EQ(device.Session().Log().ReceivedFrames(), 2);
}

}  // namespace
}  // namespace corvane
