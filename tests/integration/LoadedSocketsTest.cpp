// Qt's sockets as the program has them: loaded from their module beside it on the first network
// operation, working in the program's event loop; without the module, no network at all rather
// than a failure of another kind. Only the loopback is used.
#include "app/LoadedSockets.h"
#include "tests/support/Pump.h"

#include <gtest/gtest.h>
#include <QHostAddress>
#include <QTcpServer>

#include <algorithm>

namespace corvane {
namespace {

constexpr Ipv4 kLoopback = 0x7F000001;

TEST(LoadedSockets, FromTheModuleBesideTheProgramOrNoneWithoutIt) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    LoadedSocketFactory sockets;
    int connected = -1;
    auto stream = sockets.MakeStream([&](int event, int error) {
        if (event == StreamSocket::kConnect) connected = error;
    });
    ASSERT_NE(stream, nullptr);
    stream->Connect(kLoopback, server.serverPort());
    ASSERT_TRUE(test::PumpUntil([&] { return connected >= 0; }));
    EXPECT_EQ(connected, 0);
    EXPECT_TRUE(stream->IsConnected());
    const std::vector<NetInterface> interfaces = sockets.Interfaces();
    EXPECT_TRUE(std::any_of(interfaces.begin(), interfaces.end(),
                            [](const NetInterface& i) { return i.loopback; }));

    LoadedSocketFactory missing({QStringLiteral("/nonexistent")});
    EXPECT_EQ(missing.MakeStream([](int, int) {}), nullptr);
    EXPECT_EQ(missing.MakeDatagram(0, [] {}), nullptr);
    EXPECT_TRUE(missing.Interfaces().empty());
}

}  // namespace
}  // namespace corvane
