/*
 * Tests the TCP link, the session's assembly of what that link delivers, and the UDP switcher
 * search, all against fake sockets driven by hand. A fixture points a DeviceSession at FakeSockets
 * in TCP mode and records every frame the session assembles. FakeStreamSocket::Arrive delivers
 * segments and FinishConnect completes a pending connect with a status. TcpLink is also tested on
 * its own through its connected, closed and received callbacks. SwitcherSearch is checked for the
 * datagrams it sends, the interfaces it sends them on and which callback gets each reply.
 */
#include "link/SwitcherSearch.h"
#include "link/TcpLink.h"
#include "session/DeviceSession.h"
#include "tests/support/FakeLink.h"
#include "tests/support/FakeSockets.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvane {
namespace {

using test::FakeSockets;
using test::FrameFromBody;
using test::Hex;

// Copies a frame into a byte vector so tests can cut and join frames into segments of any shape.
std::vector<std::uint8_t> Wire(const Frame& f) {
    return {f.begin(), f.end()};
}

// Takes the first vector by value so it can append to that copy and return it.
std::vector<std::uint8_t> Join(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Frame kBeeperOn = FrameFromBody("01 0B 00 00 00 00 00 00 00 00");
const Frame kInput3 = FrameFromBody("02 03 00 03 01 00 00 00 00 00");

// The TCP link hands on what arrives; the session assembles it as it does the serial stream.
class TcpLinkTest : public ::testing::Test {
protected:
    TcpLinkTest() {
        // The fake sockets are installed before any connect, so ConnectTcp works on a fake stream.
        session.UseSockets(sockets);
        session.Link().controlMode = LinkState::kTcpMode;
        session.SetFrameHandler([this](const Frame& f) { frames.push_back(f); });
    }
    // Runs in the destructor body, while session and sockets are both still alive, and leaves the
    // session on NoSockets.
    ~TcpLinkTest() override { session.UseSockets(NoSockets()); }

    test::FakeStreamSocket& Connected() {
        // FinishConnect(0) completes the connect with a zero status, which TcpLinkAlone shows is
        // the one that counts as connected.
        session.ConnectTcp(QStringLiteral("198.51.100.10"));
        sockets.stream->FinishConnect(0);
        return *sockets.stream;
    }

    ManualClock clock;
    FakeSockets sockets;
    DeviceSession session{clock};
    std::vector<Frame> frames;
};

// A late reply and the next one in one segment, a reply split over two, noise before a header:
// every frame comes out whole, none is lost.
TEST_F(TcpLinkTest, FramesComeOutWholeHoweverTheSegmentsFall) {
    auto& socket = Connected();
    // Two frames in one segment both come out, in order.
    socket.Arrive(Join(Wire(kBeeperOn), Wire(kInput3)));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], kBeeperOn);
    EXPECT_EQ(frames[1], kInput3);

    const auto wire = Wire(kInput3);
    socket.Arrive({wire.begin(), wire.begin() + 5});
    // The first five bytes of a frame are held and not emitted until the rest arrives.
    EXPECT_EQ(frames.size(), 2u);
    // The noise 00 17 follows the completed frame, and the trailing A5 is kept as a possible
    // header start.
    socket.Arrive(Join({wire.begin() + 5, wire.end()}, {0x00, 0x17, 0xA5}));
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[2], kInput3);
    // The 5B opening this segment pairs with the A5 that ended the last one, so a header split
    // across segments still starts a frame.
    socket.Arrive(Join({0x5B}, {wire.begin() + 2, wire.end()}));
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[3], kInput3);

    // 64 KiB with a frame at every kilobyte and noise between.
    std::vector<std::uint8_t> chunk(64 * 1024, 0x5A);
    // 1011 noise bytes between frames leave the scan at 2 + 1011 mod 254 = 251, so every header
    // lands before the wrap and all 64 frames are found.
    for (std::size_t at = 0; at < chunk.size(); at += 1024)
        std::copy(kBeeperOn.begin(), kBeeperOn.end(),
                  chunk.begin() + static_cast<std::ptrdiff_t>(at));
    socket.Arrive(chunk);
    EXPECT_EQ(frames.size(), 4u + 64u);
}

TEST_F(TcpLinkTest, ANewConnectionForgetsBytesLeftByTheLastOne) {
    auto& first = Connected();
    const auto wire = Wire(kBeeperOn);
    first.Arrive({wire.begin(), wire.begin() + 5});
    // The new connection must drop the five bytes the first one left. Otherwise those bytes would
    // take the first eight of the new frame into one mixed frame, and no clean kBeeperOn would
    // come out.
    auto& second = Connected();
    second.Arrive(wire);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], kBeeperOn);
}

TEST(TcpLinkAlone, WritesOnlyWhenConnectedAndHandsOnWhatArrives) {
    FakeSockets sockets;
    int connected = 0, closed = 0;
    std::vector<std::uint8_t> received;
    TcpLink link{
        sockets,
        {[&] { ++connected; }, [&] { ++closed; },
         [&](const std::uint8_t* b, std::size_t n) { received.insert(received.end(), b, b + n); }}};
    link.Connect("192.168.1.50");
    auto& socket = *sockets.stream;
    EXPECT_EQ(socket.address, 0xC0A80132u);
    EXPECT_EQ(socket.port, kSwitcherTcpPort);
    // The connect is still pending, so this write is dropped and not queued: after connecting,
    // sent holds only the later write.
    link.Write(kBeeperOn.data(), kBeeperOn.size());
    EXPECT_TRUE(socket.sent.empty());
    EXPECT_FALSE(link.IsOpen());

    socket.FinishConnect(10061);  // refused: nothing to report
    EXPECT_EQ(connected, 0);
    // The connected callback fires only on a zero status.
    socket.FinishConnect(0);
    EXPECT_EQ(connected, 1);
    link.Write(kBeeperOn.data(), kBeeperOn.size());
    ASSERT_EQ(socket.sent.size(), 1u);
    EXPECT_EQ(Hex(socket.sent[0]), Hex(kBeeperOn));
    // All 3000 bytes reach the callback, whereas a datagram is cut to the buffer size.
    socket.Arrive(std::vector<std::uint8_t>(3000, 0x11));
    EXPECT_EQ(received.size(), 3000u);

    socket.PeerClose();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(link.IsOpen());
    // Close releases the stream socket, which leaves FakeSockets without one.
    link.Close();
    EXPECT_EQ(sockets.stream, nullptr);
    // Text that is no address never reaches a socket's connect.
    link.Connect("switcher.local");
    // A socket is still made for the name, but connect is never started on it.
    ASSERT_NE(sockets.stream, nullptr);
    EXPECT_FALSE(sockets.stream->connectStarted);
}

TEST(SearchReplies, LengthMarkerAndAcknowledgement) {
    // Builds a 50-byte reply carrying the given MAC, address and switcher flag.
    auto reply = test::SearchReplyBytes("02:43:56:00:00:01", "198.51.100.10", true, 50);
    const auto parsed = ParseSearchReply(reply.data(), reply.size());
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->mac, (std::array<std::uint8_t, 6>{0x02, 0x43, 0x56, 0x00, 0x00, 0x01}));
    EXPECT_EQ(parsed->ip, (std::array<std::uint8_t, 4>{198, 51, 100, 10}));
    EXPECT_TRUE(parsed->switcher);
    // One byte short and the whole reply is refused.
    EXPECT_FALSE(ParseSearchReply(reply.data(), 49).has_value());
    // Byte 19 sets the switcher flag; with another value the reply still parses, but the flag is
    // false.
    reply[19] = 0x89;
    EXPECT_FALSE(ParseSearchReply(reply.data(), reply.size())->switcher);

    std::vector<std::uint8_t> ack(76, 0xFF);
    ack[74] = 0x00;
    // An acknowledgement is exactly 76 bytes with byte 74 zero; a shorter buffer or a nonzero byte
    // 74 fails.
    EXPECT_TRUE(IsConfigAcknowledgement(ack.data(), 76));
    EXPECT_FALSE(IsConfigAcknowledgement(ack.data(), 75));
    ack[74] = 0x01;
    EXPECT_FALSE(IsConfigAcknowledgement(ack.data(), 76));
}

TEST(SwitcherSearchSocket, EachUseMakesTheSocketAnewAndBroadcasts) {
    FakeSockets sockets;
    std::vector<std::vector<std::uint8_t>> searchReplies, configReplies;
    SwitcherSearch search(sockets, {[&](const std::uint8_t* b, std::size_t n, const Via&) {
                                        searchReplies.emplace_back(b, b + n);
                                    },
                                    [&](const std::uint8_t* b, std::size_t n, const Via&) {
                                        configReplies.emplace_back(b, b + n);
                                    }});
    // No interface listed: one broadcast where the routing table says.
    ASSERT_EQ(search.Search().size(), 1u);
    ASSERT_EQ(sockets.sentDatagrams.size(), 1u);
    const auto& request = sockets.sentDatagrams[0];
    EXPECT_EQ(request.fromPort, kSearchPort);
    EXPECT_EQ(request.address, kLimitedBroadcast);
    // Interface index 0 leaves the choice to the routing table.
    EXPECT_EQ(request.interfaceIndex, 0);
    EXPECT_EQ(request.port, kSearchPort);
    EXPECT_EQ(Hex(request.bytes), "61");

    // A datagram longer than the buffer is cut to 1024 bytes.
    sockets.datagram->Arrive(std::vector<std::uint8_t>(3000, 0x11));
    ASSERT_EQ(searchReplies.size(), 1u);
    EXPECT_EQ(searchReplies[0].size(), kDatagramBufferSize);

    ConfigPacket packet{};
    packet[74] = 0xFF;
    // The config send makes a fresh datagram socket on the config port, and replies from then on
    // go to the config callback instead of the search one.
    ASSERT_EQ(search.SendConfig(packet, {}).size(), 1u);
    EXPECT_EQ(search.CurrentRole(), SwitcherSearch::Role::Config);
    EXPECT_EQ(sockets.datagramsMade, 2);
    EXPECT_EQ(sockets.sentDatagrams.back().fromPort, kConfigPort);
    EXPECT_EQ(sockets.sentDatagrams.back().port, kConfigPort);
    EXPECT_EQ(sockets.sentDatagrams.back().bytes.size(), kConfigPacketSize);
    sockets.datagram->Arrive({0x00, 0x01});
    EXPECT_EQ(configReplies.size(), 1u);
    EXPECT_EQ(searchReplies.size(), 1u);

    // A port that cannot be bound ends the search without sending.
    sockets.refuseDatagrams = true;
    EXPECT_TRUE(search.Search().empty());
    EXPECT_EQ(search.CurrentRole(), SwitcherSearch::Role::None);
    EXPECT_EQ(sockets.sentDatagrams.size(), 2u);
}

TEST(SwitcherSearchSocket, BroadcastsOutOfEveryInterfaceThatCanCarryOne) {
    FakeSockets sockets;
    NetInterface lo = test::BroadcastInterface(1, "lo", 0x7F000001u);
    NetInterface down = test::BroadcastInterface(3, "wlan0", 0x0A000005u);
    NetInterface tunnel = test::BroadcastInterface(4, "tun0", 0x0A080001u);
    NetInterface bare = test::BroadcastInterface(6, "eth1", 0);
    lo.loopback = true;
    down.up = false;
    tunnel.canBroadcast = false;
    bare.broadcast = 0;
    // Of the six interfaces only eth0 (2) and enx1 (5) qualify: lo is loopback, wlan0 is down,
    // tun0 cannot broadcast and eth1 has no broadcast address.
    sockets.interfaces = {lo,     test::BroadcastInterface(2, "eth0", 0xC0A80A17u), down,
                          tunnel, test::BroadcastInterface(5, "enx1", 0xC6336402u), bare};
    std::vector<std::string> cameIn;
    SwitcherSearch search(sockets, {[&](const std::uint8_t*, std::size_t, const Via& via) {
                                        cameIn.push_back(via.name);
                                    },
                                    {}});
    auto sentOn = [&](std::size_t from) {
        std::vector<int> on;
        for (std::size_t i = from; i < sockets.sentDatagrams.size(); ++i) {
            EXPECT_EQ(sockets.sentDatagrams[i].address, kLimitedBroadcast);
            on.push_back(sockets.sentDatagrams[i].interfaceIndex);
        }
        return on;
    };

    EXPECT_EQ(search.Search().size(), 2u);
    EXPECT_EQ(sentOn(0), (std::vector<int>{2, 5}));
    // The second argument is the index of the interface the datagram came in on; Via names it from
    // the interface list, or gives an empty name for an index that is not listed.
    sockets.datagram->Arrive({0x61}, 5);
    sockets.datagram->Arrive({0x61}, 9);  // an interface that came up after the search
    EXPECT_EQ(cameIn, (std::vector<std::string>{"enx1", ""}));

    // A configuration goes where the switcher answered; where that has gone, everywhere.
    std::size_t before = sockets.sentDatagrams.size();
    search.SendConfig(ConfigPacket{}, {5});
    EXPECT_EQ(sentOn(before), (std::vector<int>{5}));
    before = sockets.sentDatagrams.size();
    // Index 9 is unknown and 3 is down, so neither can carry the packet, and it goes out on every
    // broadcast interface instead.
    search.SendConfig(ConfigPacket{}, {9, 3});
    EXPECT_EQ(sentOn(before), (std::vector<int>{2, 5}));
}

}  // namespace
}  // namespace corvane
