/*
 * TcpLink holds at most one stream socket; each Connect closes the previous one and makes a new
 * socket whose events go to OnTcpEvent. OnTcpEvent passes received bytes, successful connects and
 * closes to the handlers.
 */
#include "link/TcpLink.h"

#include "protocol/Address.h"

#include <array>

namespace corvane {

TcpLink::TcpLink(SocketFactory& sockets, Handlers handlers, std::uint16_t port)
    : sockets_(sockets), handlers_(std::move(handlers)), port_(port) {}

TcpLink::~TcpLink() = default;

void TcpLink::Connect(const QString& address) {
    const std::optional<Ipv4> ip = protocol::ParseIpv4(address.toStdString());
    Close();
    socket_ = sockets_.MakeStream([this](int event, int error) { OnTcpEvent(event, error); });
    // Text that is not an address still leaves an unconnected socket, so HasSocket is true.
    if (socket_ && ip) socket_->Connect(*ip, port_);
}

void TcpLink::Connect(Ipv4 address, std::uint16_t port) {
    Close();
    socket_ = sockets_.MakeStream([this](int event, int error) { OnTcpEvent(event, error); });
    if (socket_) socket_->Connect(address, port);
}

void TcpLink::Close() {
    socket_.reset();
}

bool TcpLink::IsOpen() const {
    return socket_ && socket_->IsConnected();
}

void TcpLink::Write(const std::uint8_t* bytes, std::size_t length) {
    // Bytes written while connecting or closed are dropped.
    if (IsOpen()) socket_->Send(bytes, length);
}

void TcpLink::OnTcpEvent(int event, int error) {
    switch (event) {
        case StreamSocket::kRead: {
            if (!socket_) return;
            // Everything the socket holds, so that a reply is never left waiting for the next
            // notification.
            std::array<std::uint8_t, 1024> chunk;
            for (;;) {
                const std::size_t n = socket_->Receive(chunk.data(), chunk.size());
                if (n == 0) break;
                if (handlers_.received) handlers_.received(chunk.data(), n);
                // The received handler may close the link, so socket_ is checked again. A chunk
                // under 1024 bytes ends the loop: with 1500 pending, 1024 then 476 are passed on.
                if (!socket_ || n < chunk.size()) break;
            }
            break;
        }
        case StreamSocket::kConnect:
            // A failed connect calls no handler.
            if (error == 0 && handlers_.connected) handlers_.connected();
            break;
        case StreamSocket::kClose:
            if (handlers_.closed) handlers_.closed();
            break;
        default:
            break;
    }
}

}  // namespace corvane
