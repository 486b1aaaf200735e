// The General page's view of the factory reset and the beeper: the question before a reset, the
// busy and time-out pop-ups, and the Enable Beep box. The exchanges are tested in tests/session.
#include "app/GeneralSettings.h"
#include "resources/resource.h"
#include "tests/support/Harness.h"
#include "tests/support/SwitcherRig.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::Harness;

class GeneralSettingsTest : public ::testing::Test {
protected:
    // Factory Reset, and Ok to the question when it comes.
    void PressReset(int answer = 1058 /* Ok */) {
        Harness::Click(&h.main, IDC_FACTORY_RESET);
        h.Settle();
        if (h.program.popUps.MessageOpen()) {
            EXPECT_EQ(h.program.popUps.MessageText(), GeneralSettings::kResetQuestion);
            h.CloseMessage(answer);
        }
    }
    PopUps& popUps() { return h.program.popUps; }
    Harness h;
};

// "Setting" from the confirmation; "Set successfully!" for 900 ms after the last answer. A step
// given up closes it for "Time out!", whose close gives the ready flag back.
TEST_F(GeneralSettingsTest, TheBusyPopUpFollowsTheReset) {
    PressReset();
    EXPECT_TRUE(popUps().BusyOpen());
    EXPECT_EQ(popUps().BusyText(), "Setting");
    h.Advance(3000);
    for (const char* answer : test::kResetAnswers)
        h.Reply(answer);
    EXPECT_EQ(popUps().BusyText(), "Set successfully!");
    EXPECT_TRUE(popUps().BusyOpen());
    h.Advance(900);
    EXPECT_FALSE(popUps().BusyOpen());

    PressReset();
    h.Advance(6000);  // step 1 given up
    EXPECT_FALSE(popUps().BusyOpen());
    EXPECT_EQ(popUps().MessageText(), "Time out!");
    h.CloseMessage();
    EXPECT_EQ(h.main.Link().ready, 1);
}

TEST_F(GeneralSettingsTest, CancelSendsNothingAndNoLongerRemindSkipsTheQuestion) {
    PressReset(1099 /* Cancel */);
    EXPECT_EQ(h.main.Link().ready, 1);
    h.Advance(10000);
    EXPECT_EQ(h.link.Count(), 0u);
    EXPECT_FALSE(popUps().BusyOpen());

    // Ticked, then cancelled: the tick still counts.
    Harness::Click(&h.main, IDC_FACTORY_RESET);
    h.Settle();
    Harness::Click(popUps().MessageWindow(), IDC_MSG_NO_REMIND);
    h.CloseMessage(1099);
    EXPECT_EQ(h.main.Link().ready, 1);

    Harness::Click(&h.main, IDC_FACTORY_RESET);
    h.Settle();
    EXPECT_FALSE(popUps().MessageOpen());
    EXPECT_TRUE(popUps().BusyOpen());
    h.Advance(3000);
    EXPECT_EQ(h.link.LastBody(), test::kResetStepBodies[0]);
}

TEST_F(GeneralSettingsTest, WithoutALinkTheGuardRefusesResetAndBeeper) {
    h.main.Link().comUp = 0;
    Harness::Click(&h.main, IDC_FACTORY_RESET);
    h.Settle();
    EXPECT_EQ(popUps().MessageText(), "Open COM failed!");
    h.CloseMessage();
    Harness::Click(&h.main, IDC_ENABLE_BEEP);
    EXPECT_FALSE(h.main.IsItemChecked(IDC_ENABLE_BEEP));
    EXPECT_EQ(popUps().MessageText(), "Open COM failed!");
    h.CloseMessage();
    h.Advance(10000);
    EXPECT_EQ(h.link.Count(), 0u);
}

// A click asks for the other state; the mark moves only when the device answers, or reports its
// state when a link comes up, while the General page is in front.
TEST_F(GeneralSettingsTest, TheBeepMarkFollowsTheDeviceNotTheClick) {
    Harness::Click(&h.main, IDC_ENABLE_BEEP);
    EXPECT_FALSE(h.main.IsItemChecked(IDC_ENABLE_BEEP));
    EXPECT_EQ(h.link.LastBody(), "06 01 0F 00 DD 00 00 00 00 00");
    h.Reply("06 01 00 0F DD 00 00 00 00 00");
    EXPECT_TRUE(h.main.IsItemChecked(IDC_ENABLE_BEEP));

    Harness::Click(&h.main, IDC_ENABLE_BEEP);
    EXPECT_TRUE(h.main.IsItemChecked(IDC_ENABLE_BEEP));
    EXPECT_EQ(h.link.LastBody(), "06 01 F0 00 00 00 00 00 00 00");
    h.Reply("06 01 00 F0 00 00 00 00 00 00");
    EXPECT_FALSE(h.main.IsItemChecked(IDC_ENABLE_BEEP));

    h.Reply("01 0B 00 00 00 00 00 00 00 00");
    EXPECT_TRUE(h.main.IsItemChecked(IDC_ENABLE_BEEP));
    h.Reply("01 0B 00 00 01 00 00 00 00 00");
    h.main.SetCurrentPage(kPageEdid);
    h.Reply("01 0B 00 00 00 00 00 00 00 00");
    EXPECT_FALSE(h.main.IsItemChecked(IDC_ENABLE_BEEP));
}

}  // namespace
}  // namespace corvane
