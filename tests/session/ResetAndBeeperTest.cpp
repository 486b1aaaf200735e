// The factory reset sequence and the beeper against the switcher alone, on the fake serial link
// and the manual clock: frames on the wire, resends, give-ups and the ready flag.
#include "tests/support/SwitcherRig.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

class FactoryResetTest : public ::testing::Test {
protected:
    FactoryResetController& Reset() { return h.device.Reset(); }
    // The operator asked for the reset and confirmed it.
    void Start() {
        ASSERT_TRUE(Reset().Request());
        Reset().Start();
    }
    SwitcherRig h;
};

TEST_F(FactoryResetTest, SixStepsEachSentOnTheAnswerToTheLast) {
    Start();
    EXPECT_FALSE(h.Ready());
    h.Advance(2999);
    EXPECT_EQ(h.link.Count(), 0u);
    h.Advance(1);
    ASSERT_EQ(h.link.Count(), 1u);
    EXPECT_EQ(h.link.LastBody(), kResetStepBodies[0]);
    for (int step = 1; step < 6; ++step) {
        h.Reply(kResetAnswers[step - 1]);
        ASSERT_EQ(h.link.Count(), static_cast<std::size_t>(step + 1));
        EXPECT_EQ(h.link.LastBody(), kResetStepBodies[step]);
        EXPECT_FALSE(h.Ready());
    }
    EXPECT_EQ(h.log.resetDone, 0);
    h.Reply(kResetAnswers[5]);
    EXPECT_EQ(h.link.Count(), 6u);
    EXPECT_TRUE(h.Ready());
    EXPECT_EQ(h.log.resetSteps, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(h.log.resetDone, 1);
    h.Advance(899);
    EXPECT_EQ(h.log.resetFinished, 0);
    h.Advance(1);
    EXPECT_EQ(h.log.resetFinished, 1);
    // No step's resend or give-up is left running.
    h.Advance(20000);
    EXPECT_EQ(h.link.Count(), 6u);
    EXPECT_EQ(h.log.resetTimedOut, 0);
}

TEST_F(FactoryResetTest, AStepIsSentOnceMoreAfterThreeSecondsAndGivenUpThreeSecondsLater) {
    Start();
    h.Advance(3000);
    h.Reply(kResetAnswers[0]);  // step 2 out
    h.Advance(3000);
    ASSERT_EQ(h.link.Count(), 3u);
    EXPECT_EQ(h.link.LastBody(), kResetStepBodies[1]);
    h.Advance(2999);
    EXPECT_EQ(h.log.resetTimedOut, 0);
    h.Advance(1);
    EXPECT_EQ(h.log.resetTimedOut, 1);
    EXPECT_EQ(h.link.Count(), 3u);
    EXPECT_FALSE(h.Ready());  // until the operator has seen the time-out
    Reset().TimeOutSeen();
    EXPECT_TRUE(h.Ready());

    // Step 1 is sent once only, 3 s after the confirmation, and given up 3 s after that.
    Start();
    h.link.Clear();
    h.Advance(5999);
    EXPECT_EQ(h.link.Count(), 1u);
    EXPECT_EQ(h.log.resetTimedOut, 1);
    h.Advance(1);
    EXPECT_EQ(h.log.resetTimedOut, 2);
}

// Step 1 goes out 3 s after the start and step 2 is sent again 3 s after its answer; the beeper
// query of a link that came up may have used the transmit frame meanwhile.
TEST_F(FactoryResetTest, AStepSentOrResentIsThatStepEvenIfTheTransmitFrameWasUsedMeanwhile) {
    Start();
    h.device.Session().Tx().Compose(0x01, 0x0B);
    h.Advance(3000);
    EXPECT_EQ(h.link.LastBody(), kResetStepBodies[0]);
    h.Reply(kResetAnswers[0]);
    h.device.Session().Tx().Compose(0x01, 0x0B);
    h.Advance(3000);
    ASSERT_EQ(h.link.Count(), 3u);
    EXPECT_EQ(h.link.LastBody(), kResetStepBodies[1]);
}

TEST_F(FactoryResetTest, OnlyTheAnswerToTheStepOutMovesTheSequenceOn) {
    // Idle: a stray answer (a Switch command answered after its time-out) sends nothing.
    h.Reply(kResetAnswers[0]);
    h.Reply(kResetAnswers[4]);
    EXPECT_EQ(h.link.Count(), 0u);

    Start();
    h.Reply(kResetAnswers[0]);  // before step 1 is out
    EXPECT_EQ(h.link.Count(), 0u);
    h.Advance(3000);
    h.Reply("02 03 00 03 02 00 00 00 00 00");  // byte 6 other than 01
    EXPECT_EQ(h.link.Count(), 1u);
    h.Reply(kResetAnswers[0]);
    h.Reply(kResetAnswers[1]);  // step 3 out
    h.Reply(kResetAnswers[0]);  // a late duplicate of an earlier answer
    h.Reply(kResetAnswers[5]);  // the last step's answer, early
    EXPECT_EQ(h.link.Count(), 3u);
    EXPECT_EQ(Reset().SentStep(), 3);
    EXPECT_EQ(h.log.resetSteps, (std::vector<int>{1, 2}));
    EXPECT_EQ(h.log.resetDone, 0);
    EXPECT_FALSE(h.Ready());
}

// Setting the beeper waits for nothing; only the device's answers say whether it is on.
TEST(Beeper, ASetGoesOutAtOnceAndTheAnswersReportTheDevicesState) {
    SwitcherRig h;
    ASSERT_TRUE(h.device.Beeper().Set(true));
    EXPECT_EQ(h.link.LastBody(), "06 01 0F 00 DD 00 00 00 00 00");
    EXPECT_TRUE(h.Ready());
    EXPECT_TRUE(h.log.beeper.empty());
    h.Reply("06 01 00 0F DD 00 00 00 00 00");
    ASSERT_TRUE(h.device.Beeper().Set(false));
    EXPECT_EQ(h.link.LastBody(), "06 01 F0 00 00 00 00 00 00 00");
    h.Reply("06 01 00 F0 00 00 00 00 00 00");
    EXPECT_EQ(h.log.beeper, (std::vector<bool>{true, false}));

    // The state report on connect reads the other way round: 00 is enabled.
    h.Reply("01 0B 00 00 00 00 00 00 00 00");
    h.Reply("01 0B 00 00 01 00 00 00 00 00");
    h.Reply("01 0B 01 00 00 00 00 00 00 00");  // byte 4 not 0: no report
    EXPECT_EQ(h.log.beeper, (std::vector<bool>{true, false, true, false}));
}

}  // namespace
}  // namespace corvane::test
