// Upgrade runs as the device sees them, against the switcher alone: every frame and block on the
// wire, the run log, the ends and the ready flag.
#include "tests/support/SwitcherRig.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using End = FirmwareController::End;
using Ends = std::vector<End>;
using Stage = FirmwareController::Stage;

class FirmwareRunTest : public ::testing::Test {
protected:
    FirmwareController& Firmware() { return h.device.Firmware(); }
    void Load(const Bytes& file) {
        ASSERT_EQ(Firmware().LoadImage(file, "image.fw"), FirmwareController::LoadResult::Loaded);
    }
    void Start() {
        ASSERT_TRUE(Firmware().StartUpgrade());
        h.Settle();
    }
    // Loads a file of size bytes (kept in file) and runs to its first block's data on the wire.
    void RunToFirstBlock(int size = 600) {
        Load(file = FileOf(size));
        Start();
        AnswerUpToFirstBlock(h);
    }
    void AckBlock(const std::string& b10 = "00") { test::AckBlock(h, b10); }

    // The run has just failed as end. The operator is told "Time out!", and until the window
    // calls FinishEnd (its pop-up closed) the ready flag stays taken and the red line unwritten;
    // then the log ends with lastLines and the red line.
    void ExpectFailedRun(End end, const QString& lastLines = {}) {
        ASSERT_EQ(h.log.ends, Ends{end});
        EXPECT_EQ(FirmwareController::EndMessage(end), "Time out!");
        EXPECT_FALSE(h.Ready());
        EXPECT_TRUE(h.log.failures.isEmpty());
        Firmware().FinishEnd(end);
        EXPECT_TRUE(h.log.runLog.endsWith(lastLines + "->MCU upgrade failed\r\n"));
        EXPECT_EQ(h.log.failures, QStringList{"->MCU upgrade failed\r\n"});
        EXPECT_TRUE(h.Ready());
    }

    std::string LastBody() const { return h.link.LastBody(); }
    const Bytes& LastWrite() const { return h.link.writes.back(); }

    // The 257 bytes of a data block carrying payload bytes from..from+255 of the file, as the
    // device expects them: each byte XOR 0x5E XOR the file length's low byte, zeros past the
    // end, and byte 0 making the 8-bit sum of the data zero.
    static Bytes ExpectedBlock(const Bytes& file, int from) {
        const int length = static_cast<int>(file.size());
        Bytes block(257, 0);
        unsigned sum = 0;
        for (int i = 0; i < 256; ++i) {
            const int index = from + 2 + i;
            if (index < length) block[1 + i] = file[index] ^ 0x5E ^ (length & 0xFF);
            sum += block[1 + i];
        }
        block[0] = static_cast<std::uint8_t>((0x100 - (sum & 0xFF)) & 0xFF);
        return block;
    }

    SwitcherRig h;
    Bytes file;
};

TEST_F(FirmwareRunTest, A258ByteFileGoesOutAsTwoBlocksThenTheRebootProbe) {
    RunToFirstBlock(258);
    AckBlock();
    h.Reply(BlockOk());
    EXPECT_FALSE(h.Ready());
    h.Reply(kDeviceBack);

    const auto& w = h.link.writes;
    ASSERT_EQ(w.size(), 8u);
    EXPECT_EQ(Hex(w[0]), "A5 5B 20 01 01 00 00 00 00 00 00 00 DE");
    EXPECT_EQ(Hex(w[1]), "A5 5B 20 01 80 00 00 00 00 00 EE 00 71");
    EXPECT_EQ(Hex(w[2]), "A5 5B 20 01 10 00 00 00 00 00 00 00 CF");
    EXPECT_EQ(Hex(w[3]), "A5 5B 20 01 AA 00 00 01 01 40 00 00 F3");
    EXPECT_EQ(w[4], ExpectedBlock(file, 0));
    EXPECT_EQ(w[4][1], file[2] ^ 0x5C);  // 0x5E ^ 0x02, the low byte of 258
    EXPECT_EQ(Hex(w[5]), "A5 5B 20 01 56 00 00 01 01 40 01 00 46");
    EXPECT_EQ(w[6], Bytes(257, 0));  // the payload ended on a boundary: one block of zeros
    EXPECT_EQ(Hex(w[7]), "A5 5B 01 01 00 00 00 00 00 00 00 00 FE");

    EXPECT_EQ(h.log.runLog,
              "->Upgrading MCU...\r\n->System rebooting, please wait...\r\n"
              "->System reboot ok \r\n->MCU upgrading complete \r\n"
              "->Firmware upgrade successfully \r\n");
    EXPECT_TRUE(h.log.failures.isEmpty());
    EXPECT_EQ(h.log.progress, (std::vector<int>{0, 256, 512}));
    EXPECT_EQ(h.log.ends, Ends{End::Upgraded});
    EXPECT_TRUE(h.Ready());
    EXPECT_EQ(Firmware().Plan().Position(), 0);

    // Nothing of the run is left running.
    h.Advance(30000);
    EXPECT_EQ(h.link.Count(), 8u);
    EXPECT_EQ(h.log.ends.size(), 1u);
}

TEST_F(FirmwareRunTest, A600ByteFileGoesOutAsThreeBlocksTheLastPaddedWithZeros) {
    RunToFirstBlock();
    EXPECT_EQ(LastWrite(), ExpectedBlock(file, 0));
    AckBlock();
    EXPECT_EQ(LastBody(), "20 01 AA 00 00 01 01 40 01 00");
    EXPECT_EQ(LastWrite(), ExpectedBlock(file, 256));
    EXPECT_EQ(h.log.progress.back(), 256);
    AckBlock();
    EXPECT_EQ(LastBody(), "20 01 56 00 00 01 01 40 02 00");
    const Bytes last = LastWrite();
    EXPECT_EQ(last, ExpectedBlock(file, 512));
    EXPECT_EQ(last[86], file[599] ^ 0x5E ^ 0x58);
    EXPECT_EQ(Bytes(last.begin() + 87, last.end()), Bytes(170, 0));
    h.Reply(BlockOk());
    EXPECT_EQ(LastBody(), "01 01 00 00 00 00 00 00 00 00");
}

TEST_F(FirmwareRunTest, TheDeviceSteersBlocksToTheAlternateRegionAndBack) {
    RunToFirstBlock(6000);
    AckBlock("F0");
    EXPECT_EQ(LastBody(), "20 01 AA 00 00 01 01 B0 01 00");
    EXPECT_EQ(LastWrite(), ExpectedBlock(file, 256));
    AckBlock("B0");  // the next block starts 4096 bytes after the one accepted
    EXPECT_EQ(LastBody(), "20 01 AA 00 00 01 01 40 00 00");
    EXPECT_EQ(LastWrite(), ExpectedBlock(file, 256 + 4096));
    AckBlock();
    EXPECT_EQ(LastBody(), "20 01 AA 00 00 01 01 40 01 00");
    EXPECT_EQ(LastWrite(), ExpectedBlock(file, 256 + 4096 + 256));
}

TEST_F(FirmwareRunTest, PageNumbersWrapAtThe257thBlock) {
    RunToFirstBlock(257 * 256 + 3);
    for (int block = 1; block <= 256; ++block)
        AckBlock();
    const auto frames = h.link.Frames();
    EXPECT_EQ(Body(frames[frames.size() - 2]), "20 01 AA 00 00 01 01 40 FF 00");
    EXPECT_EQ(Body(frames.back()), "20 01 AA 00 00 01 01 40 00 00");
    EXPECT_EQ(LastWrite(), ExpectedBlock(file, 256 * 256));
    AckBlock();  // block 258 holds the last payload byte
    EXPECT_EQ(LastBody(), "20 01 56 00 00 01 01 40 01 00");
}

TEST_F(FirmwareRunTest, TheRebootProbeGoesOutSixTimesAndTheRunFailsAt18Seconds) {
    RunToFirstBlock(100);
    h.Reply(BlockOk());
    const std::size_t before = h.link.Count();  // the first probe is on the wire
    h.Advance(15000);
    EXPECT_EQ(h.link.Count(), before + 5);
    EXPECT_EQ(LastBody(), "01 01 00 00 00 00 00 00 00 00");
    h.Advance(2999);
    EXPECT_TRUE(h.log.ends.empty());
    h.Advance(1);
    ExpectFailedRun(End::TimedOut, "->System rebooting, please wait...\r\n");
    EXPECT_EQ(h.link.Count(), before + 5);
    h.Reply(kDeviceBack);  // too late: the run is over
    EXPECT_FALSE(h.log.runLog.contains("successfully"));
    EXPECT_EQ(h.log.ends.size(), 1u);
}

// The start, the 0x80 and 0x10 requests and a block in turn, each in a run of its own.
TEST_F(FirmwareRunTest, EachRequestIsResentOnceAfter3sAndFails3sLater) {
    Load(FileOf(600));
    const std::string replies[] = {kStartOk, kRequest80Ok, kRequest10Ok};
    for (int stage = 0; stage <= 3; ++stage) {
        SCOPED_TRACE(stage);
        h.log.ends.clear();
        Start();
        for (int i = 0; i < stage; ++i) {
            h.Reply(replies[i]);
            if (i != 1) h.Advance(50);  // the 0x80 request and each block follow a short pause
        }
        // The stage's request went out just now.
        const std::size_t sent = h.link.Count();
        const Bytes request = LastWrite();
        const bool block = stage == 3;
        h.Advance(2999);
        ASSERT_EQ(h.link.Count(), sent);
        h.Advance(1);
        if (block) {
            // The announcement again, and 50 ms later the block.
            ASSERT_EQ(h.link.Count(), sent + 1);
            EXPECT_EQ(LastBody(), "20 01 AA 00 00 01 01 40 00 00");
            h.Advance(50);
        }
        ASSERT_EQ(h.link.Count(), sent + (block ? 2 : 1));
        EXPECT_EQ(LastWrite(), request);
        h.Advance(2999);
        EXPECT_TRUE(h.log.ends.empty());
        h.Advance(1);
        ExpectFailedRun(End::TimedOut);
        EXPECT_EQ(h.link.Count(), sent + (block ? 2 : 1));
        EXPECT_EQ(Firmware().RunStage(), Stage::Idle);
    }
}

TEST_F(FirmwareRunTest, ALateAcknowledgementAfterAResendDoesNotSkipABlock) {
    RunToFirstBlock();
    h.Advance(3050);     // block 0 announced and sent again
    h.Reply(BlockOk());  // the late answer to the first send
    EXPECT_EQ(LastWrite(), ExpectedBlock(file, 0));
    h.Advance(50);
    EXPECT_EQ(LastWrite(), ExpectedBlock(file, 0));  // still waiting for the resend's answer
    AckBlock();
    EXPECT_EQ(LastBody(), "20 01 AA 00 00 01 01 40 01 00");
    EXPECT_EQ(LastWrite(), ExpectedBlock(file, 256));
    AckBlock();
    EXPECT_EQ(LastWrite(), ExpectedBlock(file, 512));
}

TEST_F(FirmwareRunTest, AResentBlockAnsweredOnlyOnceMovesOnWhenTheResendIsOverdue) {
    RunToFirstBlock();
    h.Advance(3050);
    h.Reply(BlockOk("F0"));
    h.Advance(2999);
    EXPECT_EQ(LastWrite(), ExpectedBlock(file, 0));
    h.Advance(1);  // no second answer came: the block was accepted, go on as it steered
    EXPECT_EQ(LastBody(), "20 01 AA 00 00 01 01 B0 01 00");
    h.Advance(50);
    EXPECT_EQ(LastWrite(), ExpectedBlock(file, 256));
    EXPECT_TRUE(h.log.ends.empty());
}

// The resent announcement is always followed by its block, or the device would take the next
// announcement for block data; the run then waits for the resend's answer too.
TEST_F(FirmwareRunTest, AnAnswerBetweenAResentAnnouncementAndItsBlockStillLetsTheBlockFollow) {
    RunToFirstBlock();
    h.Advance(3000);  // announcement resent; its block follows in 50 ms
    h.Reply(BlockOk());
    h.Advance(50);
    EXPECT_EQ(LastWrite(), ExpectedBlock(file, 0));
    h.Advance(50);
    EXPECT_EQ(LastWrite(), ExpectedBlock(file, 0));
    AckBlock();
    EXPECT_EQ(LastBody(), "20 01 AA 00 00 01 01 40 01 00");
    EXPECT_EQ(LastWrite(), ExpectedBlock(file, 256));
    AckBlock();
    AckBlock();
    h.Reply(kDeviceBack);
    const std::size_t done = h.link.Count();
    h.Advance(20000);
    EXPECT_EQ(h.link.Count(), done);
    EXPECT_EQ(h.log.ends, Ends{End::Upgraded});
}

// Block 0's answer comes a second time after block 1's data went out. The run cannot tell it
// from block 1's answer, but the answer that then arrives with no block owed shows that the
// count is off: the run fails rather than flash on with steering that may be another block's.
TEST_F(FirmwareRunTest, AnAcknowledgementThatNoBlockIsOwedFailsTheRun) {
    struct Case {
        const char* name;
        int delay;  // from block 1's data to its own answer
    };
    for (const Case c : {Case{"own answer in the pause before block 2", 20},
                         Case{"answers one behind until the reboot probe", 70}}) {
        SCOPED_TRACE(c.name);
        RunToFirstBlock();
        AckBlock();
        ASSERT_EQ(LastWrite(), ExpectedBlock(file, 256));
        h.Reply(BlockOk());  // block 0's, again
        h.Advance(c.delay);
        h.Reply(BlockOk());  // block 1's own
        h.Advance(50);
        if (c.delay > 50) h.Reply(BlockOk());  // block 2's own, in the reboot stage
        const std::size_t sent = h.link.Count();
        h.Reply(kDeviceBack);
        ExpectFailedRun(End::UnexpectedAcknowledgement,
                        "->Unexpected acknowledgement, upgrade stopped\r\n");
        h.Advance(20000);
        EXPECT_EQ(h.link.Count(), sent) << "nothing more of the run goes out";
        h.link.Clear();
        h.log.ends.clear();
    }
}

// A block sent twice is answered twice; answers that steer differently cannot both be its.
TEST_F(FirmwareRunTest, TwoAnswersToOneBlockThatSteerDifferentlyFailTheRun) {
    RunToFirstBlock();
    h.Advance(3050);
    h.Reply(BlockOk());
    h.Reply(BlockOk("F0"));
    EXPECT_EQ(h.log.ends, Ends{End::UnexpectedAcknowledgement});
    EXPECT_EQ(Firmware().RunStage(), Stage::Idle);
}

TEST_F(FirmwareRunTest, RepliesOutsideARunOrForAnotherStageAreIgnored) {
    // Outside a run nothing was upgraded, whatever the device says.
    h.device.Session().SetReady(false);
    h.Reply(kDeviceBack);
    EXPECT_EQ(h.log.runLog, "");
    EXPECT_TRUE(h.log.ends.empty());
    EXPECT_FALSE(h.Ready());
    h.device.Session().SetReady(true);

    Load(FileOf(600));
    Start();
    for (const std::string& reply : {kRequest80Ok, kRequest10Ok, BlockOk(), kDeviceBack}) {
        h.Reply(reply);
    }
    h.Advance(50);
    EXPECT_EQ(h.link.Count(), 1u);
    EXPECT_EQ(Firmware().RunStage(), Stage::Start);
    h.Reply(kStartOk);
    h.Advance(50);
    h.Reply(kStartOk);  // the answer to a resend, after the run moved on
    h.Advance(50);
    EXPECT_EQ(h.link.Count(), 2u);
    EXPECT_EQ(Firmware().RunStage(), Stage::Request80);
}

// Without an image the run ends at once and holds the ready flag until the operator has seen
// why; during a run a second start is refused; a failed run is forgotten when the next starts.
TEST_F(FirmwareRunTest, AStartWithoutAnImageDuringARunOrAfterAFailure) {
    ASSERT_TRUE(Firmware().StartUpgrade());
    h.Settle();
    EXPECT_EQ(h.log.ends, Ends{End::NoImage});
    EXPECT_FALSE(h.Ready());
    Firmware().FinishEnd(End::NoImage);
    EXPECT_TRUE(h.Ready());
    EXPECT_EQ(h.link.Count(), 0u);
    h.log.ends.clear();

    Load(FileOf(600));
    Start();
    EXPECT_FALSE(Firmware().StartUpgrade());
    h.Settle();
    EXPECT_EQ(h.link.Count(), 1u);
    EXPECT_TRUE(h.log.ends.empty());
    h.Advance(6000);
    Firmware().FinishEnd(End::TimedOut);
    ASSERT_TRUE(Firmware().Failed());
    Start();
    EXPECT_FALSE(Firmware().Failed());
    EXPECT_EQ(h.log.runLog, "->Upgrading MCU...\r\n");
    EXPECT_TRUE(h.log.failures.isEmpty());
}

TEST_F(FirmwareRunTest, TheScalerRequestIsAnsweredRetriedOnceOrTimesOut) {
    ASSERT_TRUE(Firmware().StartScalerUpgrade());
    h.Settle();
    EXPECT_EQ(LastBody(), "07 07 00 00 00 00 00 00 00 00");
    EXPECT_FALSE(h.Ready());
    h.Reply("07 07 00 00 00 00 00 00 00 00");
    EXPECT_TRUE(h.Ready());
    EXPECT_EQ(h.log.ends, Ends{End::ScalerAccepted});
    h.Advance(6000);
    EXPECT_EQ(h.link.Count(), 1u);

    ASSERT_TRUE(Firmware().StartScalerUpgrade());
    h.Advance(3000);
    EXPECT_EQ(h.link.Count(), 3u);
    h.Advance(3000);
    EXPECT_EQ(h.log.ends.back(), End::ScalerTimedOut);
    EXPECT_EQ(FirmwareController::EndMessage(End::ScalerTimedOut), "Time out!");
    EXPECT_FALSE(h.Ready());
    Firmware().FinishEnd(End::ScalerTimedOut);
    EXPECT_TRUE(h.Ready());
    EXPECT_EQ(h.log.runLog, "");

    // An answer nobody waits for does not release the ready flag.
    h.device.Session().SetReady(false);
    h.Reply("07 07 00 00 00 00 00 00 00 00");
    EXPECT_FALSE(h.Ready());
    EXPECT_EQ(h.log.ends.size(), 2u);
}

// The device information queries take no ready flag, so their answers may come during a run;
// the queries they lead to must wait, or one would go out between a block's announcement and
// its data and be taken by the device as the start of the block.
TEST_F(FirmwareRunTest, DeviceInformationAnswersDuringARunPutNothingOnTheLine) {
    const char* const type = "01 01 02 00 00 00 00 00 CC 00";
    const char* const size = "01 02 08 00 08 00 00 00 CC 00";
    const char* const version = "01 03 02 00 0A 00 00 00 CC 00";
    Load(file = FileOf(600));
    Start();
    h.Reply(kStartOk);
    h.Advance(50);
    h.Reply(kRequest80Ok);
    h.Reply(kRequest10Ok);
    const std::size_t announced = h.link.Count();
    for (const char* answer : {type, size, version})
        h.Reply(answer);
    h.Advance(50);
    ASSERT_EQ(h.link.Count(), announced + 1);
    EXPECT_EQ(LastWrite(), ExpectedBlock(file, 0));
    AckBlock();
    AckBlock();
    h.Reply(BlockOk());
    h.Reply(kDeviceBack);
    EXPECT_EQ(h.log.ends, Ends{End::Upgraded});
    EXPECT_FALSE(h.device.State().deviceType.has_value());  // nobody was told of them

    // Outside a run each answer asks the next question.
    h.link.Clear();
    h.Reply(type);
    EXPECT_EQ(LastBody(), "01 02 00 00 00 00 00 00 CC 00");
    h.Reply(size);
    EXPECT_EQ(LastBody(), "01 03 00 00 00 00 00 00 CC 00");
    h.Reply(version);
    EXPECT_EQ(h.link.Count(), 2u);
    EXPECT_EQ(h.device.State().versionMinor, 10);
}

}  // namespace
}  // namespace corvane::test
