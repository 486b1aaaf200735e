/*
 * Checks the clocks that time everything else. ManualClock keeps virtual time that moves only
 * through Advance or AdvanceToNext: due timers fire in deadline order, ties in scheduling order,
 * Now reads each timer's deadline while it fires, and posted calls drain between firings.
 * WindowTimers builds repeating timers keyed by an id on a clock and hands each firing to one
 * handler. QtClock is tested in real time: exact timers must never run early, must leave no
 * descriptor open, and must not move when the time of day is set back, which needs a child process
 * run under libfaketime.
 */
#include "framework/Clock.h"
#include "framework/WindowTimers.h"
#include "tests/support/RunProgram.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <fstream>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace corvane {
namespace {

TEST(ManualClock, FiresDueTimersInDeadlineOrderWithTiesInSchedulingOrder) {
    ManualClock clock;
    std::vector<std::string> fired;
    clock.Schedule(300, [&] { fired.push_back("c300"); });
    clock.Schedule(100, [&] { fired.push_back("a100"); });
    clock.Schedule(200, [&] { fired.push_back("b200-first"); });
    clock.Schedule(200, [&] { fired.push_back("b200-second"); });
    clock.Schedule(301, [&] { fired.push_back("late"); });

    // The bound is inclusive: the timer due at 300 fires, the one at 301 waits for the next step.
    clock.Advance(300);
    EXPECT_EQ(fired, (std::vector<std::string>{"a100", "b200-first", "b200-second", "c300"}));
    EXPECT_EQ(clock.Now(), 300);
    clock.Advance(1);
    EXPECT_EQ(fired.back(), "late");
}

TEST(ManualClock, NowDuringAFiringIsTheTimersDeadline) {
    ManualClock clock;
    std::int64_t seen = -1;
    // Now is read inside the callback and gives the deadline 70, not the target 1000.
    clock.Schedule(70, [&] { seen = clock.Now(); });
    clock.Advance(1000);
    EXPECT_EQ(seen, 70);
    EXPECT_EQ(clock.Now(), 1000);
}

TEST(ManualClock, DeliversPostedCallsBetweenFiringsInPostingOrder) {
    ManualClock clock;
    std::vector<std::string> log;
    clock.Schedule(10, [&] {
        log.push_back("timer1");
        clock.Post([&] {
            log.push_back("post-from-timer1");
            clock.Post([&] { log.push_back("post-from-post"); });
        });
    });
    clock.Schedule(10, [&] { log.push_back("timer2"); });
    // Posted before any Advance, so it runs ahead of the first timer.
    clock.Post([&] { log.push_back("before-any-timer"); });

    // timer1's post, and the post made by that post, both run before timer2, even though timer2 is
    // due at the same 10.
    clock.Advance(10);
    EXPECT_EQ(log, (std::vector<std::string>{"before-any-timer", "timer1", "post-from-timer1",
                                             "post-from-post", "timer2"}));
    EXPECT_EQ(clock.PendingCount(), 0u);
}

TEST(ManualClock, TimerScheduledByAFiringFallsDueInTheSameAdvance) {
    ManualClock clock;
    std::vector<std::int64_t> at;
    clock.Schedule(50, [&] {
        at.push_back(clock.Now());
        // Scheduled at Now 50 for 50 more, so it is due at 100, still inside Advance(100), and
        // fires there with Now reading 100.
        clock.Schedule(50, [&] { at.push_back(clock.Now()); });
    });
    clock.Advance(100);
    EXPECT_EQ(at, (std::vector<std::int64_t>{50, 100}));
}

TEST(ManualClock, CancelledTimerNeverFires) {
    ManualClock clock;
    bool fired = false;
    const auto token = clock.Schedule(5, [&] { fired = true; });
    clock.Cancel(token);
    clock.Advance(100);
    EXPECT_FALSE(fired);
    // -1 means nothing is scheduled; a cancelled timer does not count.
    EXPECT_EQ(clock.NextDeadlineIn(), -1);
}

TEST(ManualClock, AdvanceToNextStopsAtTheNextDeadline) {
    ManualClock clock;
    int count = 0;
    clock.Schedule(3000, [&] { ++count; });
    clock.Schedule(6000, [&] { ++count; });
    // Each call jumps to the earliest deadline (3000, then 6000) and fires it; with nothing left,
    // the third call returns false.
    EXPECT_TRUE(clock.AdvanceToNext());
    EXPECT_EQ(clock.Now(), 3000);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(clock.AdvanceToNext());
    EXPECT_FALSE(clock.AdvanceToNext());
    EXPECT_EQ(count, 2);
}

class WindowTimersTest : public ::testing::Test {
protected:
    ManualClock clock;
    std::vector<std::pair<int, std::int64_t>> fired;
    // Declared after clock and fired, so it is built after them and destroyed first; the handler
    // records each id with the time it fired.
    WindowTimers timers{clock, [this](int id) { fired.emplace_back(id, clock.Now()); }};
};

TEST_F(WindowTimersTest, RepeatsUntilKilled) {
    timers.SetTimer(1, 600);
    // A period of 600 fires at 600, 1200 and 1800, so there are three firings.
    clock.Advance(1800);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[2], std::make_pair(1, std::int64_t{1800}));
    timers.KillTimer(1);
    clock.Advance(6000);
    EXPECT_EQ(fired.size(), 3u);
    EXPECT_FALSE(timers.IsRunning(1));
}

TEST_F(WindowTimersTest, SettingARunningIdRestartsIt) {
    timers.SetTimer(1000, 7000);
    clock.Advance(5000);
    // Setting it again at 5000 moves the deadline to 12000; the 7000 one is gone, so nothing fires
    // through 11999.
    timers.SetTimer(1000, 7000);
    clock.Advance(6999);
    EXPECT_TRUE(fired.empty());
    clock.Advance(1);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].second, 12000);
}

TEST_F(WindowTimersTest, HandlerThatKillsItsTimerStopsTheRepeat) {
    // The lambda captures oneShot by reference, which is only used once the object is built, when
    // the first firing comes.
    WindowTimers oneShot(clock, [&](int id) {
        fired.emplace_back(id, clock.Now());
        oneShot.KillTimer(id);
    });
    oneShot.SetTimer(4000, 3000);
    // Killed inside its first firing at 3000, so it never repeats in the remaining 27000 ms.
    clock.Advance(30000);
    EXPECT_EQ(fired.size(), 1u);
}

TEST_F(WindowTimersTest, HandlerThatRestartsAnotherPeriodKeepsTheNewPeriod) {
    WindowTimers chain(clock, [&](int id) {
        fired.emplace_back(id, clock.Now());
        chain.KillTimer(id);
        // Timer 3000 fires at 50 and starts 4006 with a period of 3000 from there, so 4006 fires
        // at 3050.
        if (id == 3000) chain.SetTimer(4006, 3000);
    });
    chain.SetTimer(3000, 50);
    clock.Advance(3050);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0], std::make_pair(3000, std::int64_t{50}));
    EXPECT_EQ(fired[1], std::make_pair(4006, std::int64_t{3050}));
}

TEST_F(WindowTimersTest, DestroyingTheSetCancelsItsTimers) {
    {
        WindowTimers gone(clock, [&](int id) { fired.emplace_back(id, clock.Now()); });
        gone.SetTimer(7, 10);
    }
    clock.Advance(100);
    EXPECT_TRUE(fired.empty());
    // The destructor removes its timers from the clock itself, not only the handler's calls.
    EXPECT_EQ(clock.ScheduledCount(), 0u);
}

// Counts entries in /proc/self/fd. The iterator's own descriptor is counted on every call alike,
// so two counts can be compared.
std::ptrdiff_t OpenFiles() {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
}

// The pauses the device needs are minimums: an exact timer may spin to its deadline, but must
// never run its callback before it.
TEST(QtClock, ExactTimersNeverFireEarlyAndLeaveNothingOpen) {
    using Steady = std::chrono::steady_clock;
    const std::ptrdiff_t filesBefore = OpenFiles();
    std::vector<Steady::duration> early;
    int fired = 0;
    int cancelledFired = 0;
    {
        QtClock clock;
        QEventLoop loop;
        // Cancelled before the loop runs, so it must never fire.
        const Clock::TimerToken cancelled = clock.ScheduleExact(5, [&] { ++cancelledFired; });
        // Includes zero and two equal periods. due is taken before ScheduleExact, so it is no
        // later than the clock's own deadline.
        const std::vector<int> periods = {0, 1, 3, 10, 20, 20};
        for (int ms : periods) {
            const Steady::time_point due = Steady::now() + std::chrono::milliseconds(ms);
            clock.ScheduleExact(ms, [&, due] {
                if (Steady::now() < due) early.push_back(due - Steady::now());
                // The loop ends once all six exact timers have fired.
                if (++fired == static_cast<int>(periods.size())) loop.quit();
            });
        }
        clock.Cancel(cancelled);
        // Still pending when the clock goes: never runs, and its timer file is closed.
        clock.ScheduleExact(60000, [&] { ++cancelledFired; });
        // A 5 s guard; if any timer never fires the loop still ends and the count check fails.
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    EXPECT_EQ(fired, 6);
    EXPECT_TRUE(early.empty());
    EXPECT_EQ(cancelledFired, 0);
    // Checked after the clock's scope closes, with the 60 s timer still pending when it was
    // destroyed.
    EXPECT_EQ(OpenFiles(), filesBefore);
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// The time of day set back an hour while the program runs: the program's clock and a timer on
// it go on as if nothing happened. libfaketime sets the time of day of one process, so the test
// runs itself again under it.
constexpr const char* kJumpFile = "CORVANE_TIME_OF_DAY_FILE";
// The library's path on a multiarch x86_64 system; without it the test is skipped.
constexpr const char* kFakeTime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

TEST(QtClockTimeOfDay, SettingTheTimeBackMovesNoTimeOut) {
    if (!std::filesystem::exists(kFakeTime)) GTEST_SKIP() << "needs libfaketime (package faketime)";
    QTemporaryDir dir;
    const QString file = dir.filePath("offset");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Starts at no offset; the child writes the jump into the same file.
        f.write("+0\n");
    }
    // The running executable, so the child is this same test binary.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    ::setenv(kJumpFile, file.toLocal8Bit().constData(), 1);
    ::setenv("FAKETIME_TIMESTAMP_FILE", file.toLocal8Bit().constData(), 1);
    ::setenv("FAKETIME_NO_CACHE", "1", 1);
    ::setenv("FAKETIME_DONT_FAKE_MONOTONIC", "1", 1);
    ::setenv("LD_PRELOAD", kFakeTime, 1);
    // Saved for restoring afterwards; the link-order check is turned off because the preloaded
    // library comes ahead of the sanitizer runtime.
    const std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    ::setenv("ASAN_OPTIONS", (asan + ":verify_asan_link_order=0").c_str(), 1);
    // The child runs only the disabled test below, with the environment just set.
    const test::ProgramRun run =
        test::RunProgram({self, "--gtest_also_run_disabled_tests",
                          "--gtest_filter=QtClockTimeOfDay.DISABLED_InAProcessWhoseTimeIsSetBack"});
    // Removed so that programs later tests start do not inherit them.
    for (const char* name : {kJumpFile, "FAKETIME_TIMESTAMP_FILE", "FAKETIME_NO_CACHE",
                             "FAKETIME_DONT_FAKE_MONOTONIC", "LD_PRELOAD"})
        ::unsetenv(name);
    ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // The exit status alone is not enough: the child must also report one passed test.
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
}

// Run only by the test above, in a process of its own.
TEST(QtClockTimeOfDay, DISABLED_InAProcessWhoseTimeIsSetBack) {
    // Set only by the parent test, so run on its own this test stops here.
    const char* file = std::getenv(kJumpFile);
    ASSERT_NE(file, nullptr) << "runs only under the test above";
    const QDateTime before = QDateTime::currentDateTimeUtc();
    QtClock clock;
    QEventLoop loop;
    // The clock's reading before the jump; the timer is measured against it.
    const std::int64_t start = clock.Now();
    bool fired = false;
    std::int64_t firedAt = -1;
    clock.Schedule(300, [&] {
        fired = true;
        firedAt = clock.Now();
        loop.quit();
    });
    {
        std::ofstream f(file);
        // With caching off, the library reads the new offset on the next time-of-day call, so the
        // jump takes effect at once.
        f << "-3600\n";
    }
    // secsTo gives before minus now; an hour back makes this about 3600 seconds.
    const qint64 back = QDateTime::currentDateTimeUtc().secsTo(before);
    ASSERT_TRUE(back > 3590 && back < 3610) << "the time of day did not go back: " << back;
    // A 3 s guard, so a timer that waits on the time of day cannot hold the loop for an hour.
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(fired);
    EXPECT_GE(firedAt - start, 300);
    // At least the 300 ms asked for, and far less than the hour the time of day moved.
    EXPECT_LT(firedAt - start, 1500);
}

}  // namespace
}  // namespace corvane
