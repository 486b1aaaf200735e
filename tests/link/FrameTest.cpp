/*
 * Tests frame and block checksums, the byte-fed frame assembler, the sender that chooses a link
 * and logs what it sends, and the traffic log's line and reset rules. The assembler gets one byte
 * per OnRxByte call and hands each completed 13-byte frame to its callback. ScanLength shows where
 * the next noise byte will land. The sender takes a mode callback that picks the serial or the TCP
 * link, and it records every transmission through a TrafficLog. That log writes into two LogTarget
 * objects, TextTarget here, which keep the text as written and count how often they are emptied.
 */
#include "link/DeviceSender.h"
#include "link/FrameAssembler.h"
#include "link/TrafficLog.h"
#include "protocol/Frame.h"
#include "tests/support/FakeLink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

using test::FakeLink;
using test::Hex;

// A log target that keeps the text exactly as written.
class TextTarget : public LogTarget {
public:
    // Appends rather than replaces, so text_ is everything the log wrote since the last Empty.
    void InsertAtCaret(const std::string& text) override { text_ += text; }
    void Empty() override {
        text_.clear();
        // Counting resets lets a test tell an emptied target from one that was never written.
        ++emptied_;
    }
    std::string text_;
    int emptied_ = 0;
};

// Worked checksum: A5+5B+01+0B = 0x10C, low byte 0x0C, and 0x100-0x0C = 0xF4, the last byte; the
// eight zero bytes add nothing.
const Frame kBeeperQuery = {0xA5, 0x5B, 0x01, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0xF4};

TEST(Checksum, FrameAndBlockGoldenValues) {
    EXPECT_EQ(FrameChecksum(kBeeperQuery.data()), 0xF4);
    EXPECT_TRUE(IsChecksumValid(kBeeperQuery.data()));
    EXPECT_EQ(MakeFrame(0x01, 0x0B), kBeeperQuery);
    // The Switch tab's current-input query: A5+5B+02+01+01 = 0x104 -> 0x04 -> 0xFC.
    EXPECT_EQ(MakeFrame(0x02, 0x01, {0x01})[12], 0xFC);

    // Index 0 is where the checksum goes when the block is sent, so the data occupies positions 1
    // to 256.
    Block block{};
    for (int i = 1; i <= 256; ++i)
        block[i] = 0x01;  // sum 256 = 0 mod 256
    EXPECT_EQ(BlockChecksum(block.data()), 0x00);
    block[256] = 0x02;  // sum 257 -> 1 -> 0xFF
    EXPECT_EQ(BlockChecksum(block.data()), 0xFF);
}

class AssemblerTest : public ::testing::Test {
protected:
    void Feed(const std::vector<std::uint8_t>& bytes) {
        for (auto b : bytes)
            assembler.OnRxByte(b);
    }
    void FeedFrame(const Frame& f) { Feed(std::vector<std::uint8_t>(f.begin(), f.end())); }

    std::vector<Frame> frames;
    // Each completed frame is pushed in order, so the tests read frames instead of querying the
    // assembler.
    FrameAssembler assembler{[this](const Frame& f) { frames.push_back(f); }};
};

TEST_F(AssemblerTest, OneFrameFedByteByByte) {
    FeedFrame(kBeeperQuery);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], kBeeperQuery);
    EXPECT_FALSE(assembler.InFrame());
    // A finished frame leaves the scan at 2, the same value it returns to after wrapping.
    EXPECT_EQ(assembler.ScanLength(), 2);
}

TEST_F(AssemblerTest, LeadingNoiseIsSkippedAndTheFrameStartsAtA5DirectlyFollowedBy5B) {
    // Neither A5 here is followed by 5B, so neither one starts a frame.
    Feed({0x00, 0xA5, 0x00, 0xA5});
    FeedFrame(kBeeperQuery);  // its A5 follows the noise's A5; the header is A5 5B
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], kBeeperQuery);
}

TEST_F(AssemblerTest, HeaderInsideAFrameDoesNotRestartIt) {
    // Once A5 5B has opened a frame, the next eleven bytes are taken whatever they are, so the
    // inner A5 5B is payload and 10, 11 are left over.
    const std::vector<std::uint8_t> bytes = {0xA5, 0x5B, 0xA5, 0x5B, 1, 2,  3, 4,
                                             5,    6,    7,    8,    9, 10, 11};
    Feed(bytes);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(Hex(frames[0]), "A5 5B A5 5B 01 02 03 04 05 06 07 08 09");
    // The two bytes after the 13th are noise again.
    EXPECT_EQ(assembler.ScanLength(), 4);
}

TEST_F(AssemblerTest, NoiseWrapsTheScanAfter254BytesAndAHeaderAcrossTheWrapIsMissed) {
    // Positions 2..254 take 253 noise bytes; A5 lands on 255, then the scan wraps to 2.
    Feed(std::vector<std::uint8_t>(253, 0x11));
    EXPECT_EQ(assembler.ScanLength(), 255);
    Feed({0xA5});
    EXPECT_EQ(assembler.ScanLength(), 2);
    Feed({0x5B, 0x01, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0xF4});
    EXPECT_TRUE(frames.empty());
    EXPECT_FALSE(assembler.InFrame());
    // The next clean frame is found again.
    FeedFrame(kBeeperQuery);
    EXPECT_EQ(frames.size(), 1u);
}

TEST_F(AssemblerTest, ExactlyTwoHundredFiftyFourNoiseBytesReturnTheScanToTwo) {
    // 2 + 254 is one past the last position 255, so the scan is back at 2: positions cycle every
    // 254 noise bytes.
    Feed(std::vector<std::uint8_t>(254, 0x22));
    EXPECT_EQ(assembler.ScanLength(), 2);
}

class SenderTest : public ::testing::Test {
protected:
    TextTarget sendText, receiveText;
    TrafficLog log{sendText, receiveText};
    bool com = true;
    // The callback reads com on each Send, so changing com between sends switches the link.
    DeviceSender sender{[this] { return com; }, log};
    FakeLink serial, tcp;
};

TEST_F(SenderTest, FrameGetsItsChecksumAndGoesToTheLinkTheRadioChooses) {
    sender.SetSerialLink(&serial);
    sender.SetTcpLink(&tcp);
    TransmitBuffers tx;
    tx.Compose(0x01, 0x0B);
    tx.frame[12] = 0x77;  // stale; recomputed at send time
    sender.Send(tx.frame);
    ASSERT_EQ(serial.Count(), 1u);
    EXPECT_EQ(Hex(serial.writes[0]), "A5 5B 01 0B 00 00 00 00 00 00 00 00 F4");
    EXPECT_EQ(tcp.Count(), 0u);

    com = false;
    sender.Send(tx.frame);
    // With com false only the TCP link is written; serial keeps its single earlier write.
    EXPECT_EQ(tcp.Count(), 1u);
    EXPECT_EQ(serial.Count(), 1u);
}

TEST_F(SenderTest, LinkFlagsPlayNoPartOnlyTheOpenLinkOfTheChosenKind) {
    sender.SetSerialLink(&serial);
    // A closed link of the chosen kind receives nothing.
    serial.open = false;
    TransmitBuffers tx;
    tx.Compose(0x02, 0x01, {0x01});
    sender.Send(tx.frame);
    EXPECT_EQ(serial.Count(), 0u);
    // The send log records it all the same.
    EXPECT_EQ(sendText.text_, "A5 5B 02 01 01 00 00 00 00 00 00 00 FC \r\n");
}

TEST_F(SenderTest, DataBlockGoesOutAs257BytesChecksumFirstAndIsLoggedInTwentyOneLines) {
    sender.SetSerialLink(&serial);
    TransmitBuffers tx;
    for (int i = 1; i <= 256; ++i)
        tx.block[i] = static_cast<std::uint8_t>(i);
    sender.Send(tx.block);
    ASSERT_EQ(serial.Count(), 1u);
    const auto& out = serial.writes[0];
    ASSERT_EQ(out.size(), 257u);
    // 1 + 2 + ... + 255 + 0 = 32640 = 0x7F80 -> 0x80 -> checksum 0x80.
    EXPECT_EQ(out[0], 0x80);
    EXPECT_EQ(out[1], 0x01);
    EXPECT_EQ(out[256], 0x00);

    // 19 full lines, one of the last 10 bytes, then an empty line.
    std::vector<std::string> lines;
    std::string::size_type start = 0, end;
    while ((end = sendText.text_.find("\r\n", start)) != std::string::npos) {
        lines.push_back(sendText.text_.substr(start, end - start));
        start = end + 2;
    }
    ASSERT_EQ(lines.size(), 21u);
    // Each byte is logged as two hex digits and a space, so a full line of 13 bytes is 39
    // characters; 257 = 19×13 + 10.
    EXPECT_EQ(lines[0].size(), 13u * 3);
    EXPECT_EQ(lines[19].size(), 10u * 3);
    EXPECT_EQ(lines[20], "");
    EXPECT_EQ(start, sendText.text_.size());
    // The empty line that closes the block leaves the line position at zero for the next
    // transmission.
    EXPECT_EQ(log.BytesOnLine(), 0);
}

TEST_F(SenderTest, SixtiethTransmissionEmptiesTheSendLogAndTheSixtyFirstStartsAfresh) {
    TransmitBuffers tx;
    tx.Compose(0x01, 0x0B);
    for (int i = 0; i < 59; ++i)
        sender.Send(tx.frame);
    EXPECT_EQ(sendText.emptied_, 0);
    // 59 is one short of the sixty transmissions that empty the send log.
    EXPECT_EQ(log.Transmissions(), 59);
    sender.Send(tx.frame);
    EXPECT_EQ(sendText.emptied_, 1);
    // The sixtieth send ends with the log emptied and the count back at zero.
    EXPECT_EQ(sendText.text_, "");
    EXPECT_EQ(log.Transmissions(), 0);
    sender.Send(tx.frame);
    EXPECT_EQ(sendText.text_, "A5 5B 01 0B 00 00 00 00 00 00 00 00 F4 \r\n");
}

TEST(TrafficLogTest, ReceiveLogEmptiesAfterSixtyFramesAndSearchRepliesLeaveTheCounterAlone) {
    TextTarget sendText, receiveText;
    TrafficLog log(sendText, receiveText);
    std::vector<std::uint8_t> reply(26, 0xAB);
    // 26 bytes fill exactly two 13-byte rows, and a logged datagram is not counted as a received
    // frame.
    log.LogDatagram(reply.data(), reply.size());
    const std::string row = "AB AB AB AB AB AB AB AB AB AB AB AB AB \r\n";
    EXPECT_EQ(receiveText.text_, row + row);
    EXPECT_EQ(log.ReceivedFrames(), 0);

    receiveText.text_.clear();
    std::vector<std::uint8_t> shortReply(15, 0x01);
    log.LogDatagram(shortReply.data(), shortReply.size());
    // Fifteen bytes give one full row and two bytes on an open line with no break.
    EXPECT_EQ(receiveText.text_, "01 01 01 01 01 01 01 01 01 01 01 01 01 \r\n01 01 ");

    for (int i = 0; i < 60; ++i)
        log.LogRx(kBeeperQuery);
    // Sixty received frames empty the receive log once.
    EXPECT_EQ(receiveText.emptied_, 1);
    EXPECT_EQ(receiveText.text_, "");
}

TEST(TrafficLogTest, BytesOnLineRunAcrossShortTransmissions) {
    TextTarget sendText, receiveText;
    TrafficLog log(sendText, receiveText);
    const std::uint8_t five[5] = {1, 2, 3, 4, 5};
    log.LogTx(five, 5);
    log.LogTx(five, 5);
    log.LogTx(five, 5);
    // The line position carries across calls: the third call completes the row after three bytes,
    // and its last two start the next row.
    EXPECT_EQ(sendText.text_, "01 02 03 04 05 01 02 03 04 05 01 02 03 \r\n04 05 ");
    EXPECT_EQ(log.BytesOnLine(), 2);
}

}  // namespace
}  // namespace corvane
