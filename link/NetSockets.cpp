/*
 * Provides one shared factory whose every call yields nothing: null sockets and an empty interface
 * list.
 */
#include "link/NetSockets.h"

namespace corvane {
namespace {

class NoSocketFactory final : public SocketFactory {
public:
    std::unique_ptr<StreamSocket> MakeStream(StreamSocket::Notify) override { return nullptr; }
    std::unique_ptr<DatagramSocket> MakeDatagram(std::uint16_t, DatagramSocket::Readable) override {
        return nullptr;
    }
    std::vector<NetInterface> Interfaces() override { return {}; }
};

}  // namespace

SocketFactory& NoSockets() {
    // Built on first call and shared by every caller.
    static NoSocketFactory none;
    return none;
}

}  // namespace corvane
