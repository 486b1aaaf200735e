/*
 * Search and SendConfig each reopen the one datagram socket in their role, keep a snapshot of the
 * interfaces, and send the same bytes out of every interface that qualifies, returning those the
 * send worked on. Open binds the socket's readable callback to the role's reply method. That
 * method reads into the role's buffer, names the arrival interface from the snapshot and passes
 * everything to the handler. Close drops socket, role and snapshot together.
 */
#include "link/SwitcherSearch.h"

#include <algorithm>

namespace corvane {

std::vector<NetInterface> BroadcastInterfaces(const std::vector<NetInterface>& all) {
    std::vector<NetInterface> chosen;
    for (const NetInterface& i : all) {
        // Index 0 would mean "let the routing table choose" to SendTo, so only indexed interfaces
        // with a nonzero IPv4 broadcast address qualify.
        if (i.index > 0 && i.up && !i.loopback && i.canBroadcast && i.broadcast != 0)
            chosen.push_back(i);
    }
    return chosen;
}

SwitcherSearch::SwitcherSearch(SocketFactory& sockets, Handlers handlers)
    : sockets_(sockets), handlers_(std::move(handlers)) {}

bool SwitcherSearch::Open(Role role, std::uint16_t port) {
    // If the new socket cannot be made, role and snapshot stay cleared, so CurrentRole reports
    // None.
    Close();
    const auto readable =
        role == Role::Search ? &SwitcherSearch::OnSearchReply : &SwitcherSearch::OnConfigReply;
    // The reply method is fixed here by role, so datagrams on the search socket always land in
    // searchReply_.
    socket_ = sockets_.MakeDatagram(port, [this, readable] { (this->*readable)(); });
    role_ = role;
    if (socket_) interfaces_ = sockets_.Interfaces();
    return socket_ != nullptr;
}

std::vector<Via> SwitcherSearch::Search() {
    if (!Open(Role::Search, kSearchPort)) return {};
    const std::uint8_t request = kSearchRequest;
    // An empty list leaves the named set empty, so every broadcast interface is used.
    return Broadcast(&request, 1, kSearchPort, {});
}

std::vector<Via> SwitcherSearch::SendConfig(const ConfigPacket& packet,
                                            const std::vector<int>& interfaces) {
    if (!Open(Role::Config, kConfigPort)) return {};
    return Broadcast(packet.data(), packet.size(), kConfigPort, interfaces);
}

std::vector<Via> SwitcherSearch::Broadcast(const std::uint8_t* bytes, std::size_t length,
                                           std::uint16_t port, const std::vector<int>& only) {
    std::vector<NetInterface> chosen = BroadcastInterfaces(interfaces_);
    std::vector<NetInterface> named;
    for (const NetInterface& i : chosen) {
        // With chosen {2,3} and only {3,7}, named is {3}; with only {7} it stays empty and both 2
        // and 3 are used.
        if (std::find(only.begin(), only.end(), i.index) != only.end()) named.push_back(i);
    }
    // An interface that has gone since the switcher answered on it is as good as unknown.
    if (!named.empty()) chosen = std::move(named);

    std::vector<Via> sent;
    if (chosen.empty()) {
        // Nothing to choose from: no worse than a single broadcast along the routing table.
        if (socket_->SendTo(bytes, length, kLimitedBroadcast, port, 0)) sent.push_back({});
        return sent;
    }
    for (const NetInterface& i : chosen) {
        if (socket_->SendTo(bytes, length, kLimitedBroadcast, port, i.index))
            sent.push_back({i.index, i.name});
    }
    return sent;
}

void SwitcherSearch::Close() {
    socket_.reset();
    role_ = Role::None;
    interfaces_.clear();
}

void SwitcherSearch::OnSearchReply() {
    Read(searchReply_, handlers_.searchReply);
}
void SwitcherSearch::OnConfigReply() {
    Read(configReply_, handlers_.configReply);
}

void SwitcherSearch::Read(DatagramBuffer& buffer, const Datagram& handler) {
    if (!socket_) return;
    DatagramBuffer received;
    Via via;
    const long n = socket_->Receive(received.data(), received.size(), &via.index);
    if (n < 0) return;
    // Whatever Receive reports, the copy never exceeds 1024 bytes.
    const std::size_t length = std::min(static_cast<std::size_t>(n), received.size());
    // Zeroing first keeps an earlier, longer datagram's tail out of the buffer that
    // SearchReplyBuffer exposes.
    buffer.fill(0);
    std::copy_n(received.begin(), length, buffer.begin());
    const auto known = std::find_if(interfaces_.begin(), interfaces_.end(),
                                    [&](const NetInterface& i) { return i.index == via.index; });
    // An interface absent from the snapshot made at Open leaves the name empty.
    if (via.index > 0 && known != interfaces_.end()) via.name = known->name;
    // The handler may close the socket (a search started by an acknowledgement); it gets the
    // buffer and its own copy of the interface, which outlive the socket.
    if (handler) handler(buffer.data(), length, via);
}

}  // namespace corvane
