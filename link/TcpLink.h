#pragma once
// The TCP link to the switcher: one connection at a time to port 8000 of an address picked from
// the switcher list. What arrives is handed on as a byte stream, for the same frame assembly as
// the serial link's: a reply split over segments, or two replies in one, arrive whole.

#include "link/Link.h"
#include "link/NetSockets.h"
#include "protocol/Datagrams.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace corvane {

using protocol::kSwitcherTcpPort;

class TcpLink final : public Link {
public:
    struct Handlers {
        std::function<void()> connected;  // a connect event without error
        std::function<void()> closed;     // the peer closed the connection
        std::function<void(const std::uint8_t* bytes, std::size_t count)> received;
    };

    TcpLink(SocketFactory& sockets, Handlers handlers, std::uint16_t port = kSwitcherTcpPort);
    ~TcpLink() override;

    // ConnectTcp's connect branch: closes the previous socket, makes a new one and starts
    // connecting to address. A socket that cannot be made, or text that is no address, ends it
    // silently; so does a failed attempt, later.
    void Connect(const QString& address);
    // The same with the address as a number and a port of the caller's.
    void Connect(Ipv4 address, std::uint16_t port);
    void Close();
    // A socket exists (connecting or connected).
    bool HasSocket() const { return socket_ != nullptr; }

    // Link
    bool IsOpen() const override;
    void Write(const std::uint8_t* bytes, std::size_t length) override;

    // A notification of the socket.
    void OnTcpEvent(int event, int error);

private:
    SocketFactory& sockets_;
    Handlers handlers_;
    std::uint16_t port_;
    std::unique_ptr<StreamSocket> socket_;
};

}  // namespace corvane
