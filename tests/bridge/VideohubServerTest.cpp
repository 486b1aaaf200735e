// The Videohub server on loopback, with real sockets and a stand-in switcher: what a panel sees
// on connect, routes and their refusals, changes from the front panel, many clients, and a
// client that stops reading.

#include "bridge/VideohubServer.h"
#include "tests/support/Pump.h"

#include <gtest/gtest.h>

#include <QTcpSocket>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <deque>
#include <functional>
#include <memory>

namespace corvane::bridge {
namespace {

using namespace std::literals;
using test::PumpUntil;

// Commands wait until the test ends them, as the switcher object's queue would.
class FakeFront : public Front {
public:
    FakeFront() {
        state.online = true;
        state.input = 3;
    }
    QString Name() const override { return QStringLiteral("room-101"); }
    const Snapshot& State() const override { return state; }
    void Command(Setting setting, int value, Done done) override {
        commands.push_back({setting, value});
        pending.push_back({value, std::move(done)});
    }
    // Ends the oldest command; a confirmed switch to another input is seen before done runs.
    void Finish(Outcome outcome) {
        auto [value, done] = std::move(pending.front());
        pending.pop_front();
        if (outcome == Outcome::Confirmed && state.input != value)
            Change([&](Snapshot& s) { s.input = value; });
        done(outcome);
    }
    void Change(const std::function<void(Snapshot&)>& change) {
        change(state);
        emit Changed();
    }

    Snapshot state;
    std::vector<std::pair<Setting, int>> commands;
    std::deque<std::pair<int, Done>> pending;
};

class Client {
public:
    explicit Client(quint16 port) {
        QObject::connect(&socket_, &QTcpSocket::readyRead, [this] {
            text += socket_.readAll().toStdString();
            // Long runs keep only the tail, where the latest blocks are.
            if (text.size() > 256 * 1024) text.erase(0, text.size() - 4096);
        });
        socket_.connectToHost(QHostAddress::LocalHost, port);
    }
    void Send(std::string_view bytes) {
        socket_.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    bool WaitFor(std::string_view what) {
        return PumpUntil([&] { return text.find(what) != std::string::npos; });
    }
    // Everything received until now, once the server has answered a request sent after it:
    // what the server sent before that answer cannot still be on its way.
    std::string Take() {
        static const std::string kMark = "ACK\n\nPROTOCOL PREAMBLE:\nVersion: 2.4\n\n";
        Send("PROTOCOL PREAMBLE:\n\n");
        EXPECT_TRUE(PumpUntil([&] { return text.ends_with(kMark); })) << text;
        std::string got = text.substr(0, text.size() - std::min(text.size(), kMark.size()));
        text.clear();
        return got;
    }
    bool Connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }

    std::string text;

private:
    QTcpSocket socket_;
};

constexpr std::string_view kPreamble = "PROTOCOL PREAMBLE:\nVersion: 2.4\n\n";
constexpr std::string_view kDevice =
    "VIDEOHUB DEVICE:\n"
    "Device present: true\n"
    "Model name: Corvane bridge\n"
    "Friendly name: room-101\n"
    "Unique ID: 8D575B97E6FF\n"
    "Video inputs: 8\n"
    "Video processing units: 0\n"
    "Video outputs: 2\n"
    "Video monitoring outputs: 0\n"
    "Serial ports: 0\n\n";
constexpr std::string_view kNoDevice = "VIDEOHUB DEVICE:\nDevice present: false\n\n";
constexpr std::string_view kLabels =
    "INPUT LABELS:\n0 HDMI 1\n1 HDMI 2\n2 HDMI 3\n3 HDMI 4\n4 DVI\n5 VGA 1\n6 VGA 2\n7 CV\n\n"
    "OUTPUT LABELS:\n0 HDMI OUT\n1 QLX OUT\n\n";
constexpr std::string_view kUnlocked = "VIDEO OUTPUT LOCKS:\n0 U\n1 U\n\n";

std::string Routing(int input) {
    return "VIDEO OUTPUT ROUTING:\n0 " + std::to_string(input) + "\n1 " + std::to_string(input) +
           "\n\n";
}

class VideohubServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<VideohubServer>(front);
        ASSERT_TRUE(server->Listen(QHostAddress::LocalHost, 0))
            << qPrintable(server->ErrorString());
    }
    std::unique_ptr<Client> Connect() {
        auto client = std::make_unique<Client>(server->Port());
        EXPECT_TRUE(client->WaitFor(kPreamble));
        return client;
    }

    FakeFront front;
    std::unique_ptr<VideohubServer> server;
};

TEST_F(VideohubServerTest, OpensWithTheRoutersBlocksAndNoMoreWhileOffline) {
    auto online = Connect();
    EXPECT_EQ(online->Take(), std::string(kPreamble) + std::string(kDevice) + std::string(kLabels) +
                                  std::string(kUnlocked) + Routing(2));

    // A router without its device sends nothing after its device block.
    front.Change([](Snapshot& s) { s.online = false; });
    auto offline = Connect();
    EXPECT_EQ(offline->Take(), std::string(kPreamble) + std::string(kNoDevice));

    // On line with the input not read yet: no routing rather than a made-up one.
    front.Change([](Snapshot& s) {
        s.online = true;
        s.input.reset();
    });
    auto unread = Connect();
    EXPECT_EQ(unread->Take(), std::string(kPreamble) + std::string(kDevice) + std::string(kLabels) +
                                  std::string(kUnlocked));
}

TEST_F(VideohubServerTest, ARouteGoesOutAndEveryClientSeesItOnce) {
    auto asker = Connect();
    auto other = Connect();
    asker->Take();
    other->Take();

    asker->Send("VIDEO OUTPUT ROUTING:\n1 4\n\n");
    ASSERT_EQ(asker->Take(), "ACK\n\n");
    ASSERT_EQ(front.commands, (std::vector<std::pair<Setting, int>>{{Setting::Input, 5}}));
    EXPECT_EQ(other->Take(), "");  // nothing until the switcher confirms
    front.Finish(Outcome::Confirmed);
    EXPECT_EQ(asker->Take(), Routing(4));
    EXPECT_EQ(other->Take(), Routing(4));

    // The input already selected: no Changed(), yet the route is confirmed to everyone.
    asker->Send("VIDEO OUTPUT ROUTING:\n0 4\n\n");
    ASSERT_EQ(asker->Take(), "ACK\n\n");
    front.Finish(Outcome::Confirmed);
    EXPECT_EQ(other->Take(), Routing(4));
    EXPECT_EQ(asker->Take(), Routing(4));

    // A route that fails puts back what the switcher shows, for panels that showed it at once.
    asker->Send("VIDEO OUTPUT ROUTING:\n0 6\n\n");
    ASSERT_EQ(asker->Take(), "ACK\n\n");
    front.Finish(Outcome::TimeOut);
    EXPECT_EQ(other->Take(), Routing(4));
    EXPECT_EQ(asker->Take(), Routing(4));

    // Routes sent while one runs: only the latest waits, so a flood cannot fill the queue.
    front.commands.clear();
    asker->Send(
        "VIDEO OUTPUT ROUTING:\n0 0\n\nVIDEO OUTPUT ROUTING:\n0 1\n\nVIDEO OUTPUT ROUTING:\n0 "
        "2\n\n");
    EXPECT_EQ(asker->Take(), "ACK\n\nACK\n\nACK\n\n");
    ASSERT_EQ(front.commands.size(), 1u);
    front.Finish(Outcome::Confirmed);
    ASSERT_EQ(front.commands.size(), 2u);
    EXPECT_EQ(front.commands[1].second, 3);
    front.Finish(Outcome::Confirmed);
    EXPECT_EQ(other->Take(), Routing(0) + Routing(2));
    EXPECT_EQ(asker->Take(), Routing(0) + Routing(2));

    // The server may be gone when the switcher answers.
    asker->Send("VIDEO OUTPUT ROUTING:\n0 5\n\n");
    ASSERT_EQ(asker->Take(), "ACK\n\n");
    server.reset();
    front.Finish(Outcome::Confirmed);
}

TEST_F(VideohubServerTest, RefusesWhatTheSwitcherCannotDoAndSendsNothingOut) {
    auto client = Connect();
    client->Take();
    struct Case {
        std::string request, answer;
    };
    const Case cases[] = {
        {"VIDEO OUTPUT ROUTING:\n0 8\n\n", "NAK\n\n"},
        {"VIDEO OUTPUT ROUTING:\n2 0\n\n", "NAK\n\n"},
        {"INPUT LABELS:\n0 Camera\n\n", "NAK\n\n"},
        {"VIDEO OUTPUT LOCKS:\n0 L\n\n", "NAK\n\n"},
        {"SERIAL PORT ROUTING:\n0 1\n\n", "NAK\n\n"},
        {std::string(5000, 'V') + "\n\n", "NAK\n\n"},
        {"\x00\xff\x01:\x7f\n\x80\n\n"s, "NAK\n\n"},
        {"OUTPUT LABELS:\n\n", "ACK\n\nOUTPUT LABELS:\n0 HDMI OUT\n1 QLX OUT\n\n"},
        {"VIDEO OUTPUT ROUTING:\n\n", "ACK\n\n" + Routing(2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 40));
        client->Send(c.request);
        EXPECT_EQ(client->Take(), c.answer);
    }

    // Offline, and while a pass-through client holds the link (the outputs show as locked).
    front.Change([](Snapshot& s) { s.online = false; });
    client->Send("VIDEO OUTPUT ROUTING:\n0 1\n\n");
    EXPECT_EQ(client->Take(), std::string(kNoDevice) + "NAK\n\n");
    front.Change([](Snapshot& s) {
        s.online = true;
        s.busy = true;
    });
    client->Send("VIDEO OUTPUT ROUTING:\n0 1\n\n");
    EXPECT_EQ(client->Take(), std::string(kDevice) + std::string(kLabels) +
                                  "VIDEO OUTPUT LOCKS:\n0 O\n1 O\n\n" + Routing(2) + "NAK\n\n");
    EXPECT_TRUE(front.commands.empty());
}

TEST_F(VideohubServerTest, ChangesOnTheSwitcherReachEveryClient) {
    auto a = Connect();
    auto b = Connect();
    a->Take();
    b->Take();

    front.Change([](Snapshot& s) { s.input = 6; });
    front.Change([](Snapshot& s) { s.resolution = 2; });  // not a routing change
    EXPECT_EQ(a->Take(), Routing(5));
    EXPECT_EQ(b->Take(), Routing(5));

    front.Change([](Snapshot& s) {
        s.online = false;
        s.input.reset();
    });
    EXPECT_EQ(a->Take(), kNoDevice);
    front.Change([](Snapshot& s) { s.online = true; });
    front.Change([](Snapshot& s) { s.input = 8; });
    front.Change([](Snapshot& s) { s.busy = true; });
    front.Change([](Snapshot& s) { s.busy = false; });
    EXPECT_EQ(b->Take(), std::string(kNoDevice) + std::string(kDevice) + std::string(kLabels) +
                             std::string(kUnlocked) + Routing(7) +
                             "VIDEO OUTPUT LOCKS:\n0 O\n1 O\n\n" + std::string(kUnlocked));
}

TEST_F(VideohubServerTest, ServesSixtyFourClientsAtOnce) {
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 64; ++i)
        clients.push_back(std::make_unique<Client>(server->Port()));
    for (auto& c : clients)
        ASSERT_TRUE(c->WaitFor(Routing(2)));
    EXPECT_EQ(server->ClientCount(), 64);

    clients.back()->Send("VIDEO OUTPUT ROUTING:\n0 1\n\n");
    ASSERT_TRUE(PumpUntil([&] { return front.pending.size() == 1; }));
    front.Finish(Outcome::Confirmed);
    for (auto& c : clients)
        EXPECT_TRUE(c->WaitFor(Routing(1)));
}

// A socket nobody reads, with a small receive buffer so that little hides in the kernel.
int NeverReadingClient(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int size = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    return fd;
}

TEST_F(VideohubServerTest, DropsAClientThatDoesNotReadWhileTheOthersKeepUp) {
    auto reader = Connect();
    auto junk = Connect();
    const int stuck = NeverReadingClient(server->Port());
    ASSERT_TRUE(PumpUntil([&] { return server->ClientCount() == 3; }));

    // One client sends a megabyte with no line end, then junk, while the routing changes.
    junk->Send(std::string(1 << 20, 'J'));
    junk->Send("\n\0\xfe\n\n"s);
    int input = 3;
    auto next = [&] { front.Change([&](Snapshot& s) { s.input = input = input % 8 + 1; }); };
    for (int round = 0; round < 200 && server->ClientCount() == 3; ++round) {
        for (int i = 0; i < 500; ++i)
            next();
        EXPECT_TRUE(reader->Take().ends_with(Routing(input - 1)));
    }
    EXPECT_EQ(server->ClientCount(), 2);
    junk->Take();
    junk->Send("J\n\n");
    EXPECT_EQ(junk->Take(), "NAK\n\n");
    next();
    EXPECT_EQ(junk->Take(), Routing(input - 1));
    EXPECT_EQ(reader->Take(), Routing(input - 1));
    ::close(stuck);
}

}  // namespace
}  // namespace corvane::bridge
