#include "bridge/VideohubServer.h"

#include "protocol/Vocabulary.h"

#include <QMetaObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtDebug>

#include <algorithm>

namespace corvane::bridge {

namespace {

// Read in pieces, so that a client that floods is served a piece at a time between the others.
constexpr qint64 kReadPiece = 16 * 1024;

}  // namespace

struct VideohubServer::Client {
    QTcpSocket* socket = nullptr;  // null once dropped; the entry goes at the next sweep
    VideohubParser parser;
};

VideohubServer::VideohubServer(Front& front, QObject* parent)
    : QObject(parent), front_(front), server_(new QTcpServer(this)) {
    present_ = Present();
    locked_ = front_.State().busy;
    routed_ = RoutedInput();
    connect(server_, &QTcpServer::newConnection, this, &VideohubServer::Accept);
    connect(&front_, &Front::Changed, this, &VideohubServer::OnChanged);
}

VideohubServer::~VideohubServer() = default;

bool VideohubServer::Listen(const QHostAddress& address, quint16 port) {
    // Every panel reconnects at once after a restart.
    server_->setListenBacklogSize(kMaxClients);
    return server_->listen(address, port);
}

quint16 VideohubServer::Port() const {
    return server_->serverPort();
}

QString VideohubServer::ErrorString() const {
    return server_->errorString();
}

int VideohubServer::ClientCount() const {
    return static_cast<int>(std::count_if(clients_.begin(), clients_.end(),
                                          [](const auto& c) { return c->socket != nullptr; }));
}

void VideohubServer::Accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        if (ClientCount() >= kMaxClients) {
            qWarning().noquote() << QStringLiteral("%1: Videohub client refused: %2 connected")
                                        .arg(front_.Name())
                                        .arg(kMaxClients);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setReadBufferSize(kReadPiece);
        // A small kernel buffer keeps what waits for a client that does not read near
        // kMaxUnsent, instead of the megabytes the kernel would otherwise grow it to.
        socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kMaxUnsent);
        socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
        clients_.push_back(std::make_unique<Client>());
        Client* client = clients_.back().get();
        client->socket = socket;
        connect(socket, &QTcpSocket::readyRead, this, [this, client] { Read(*client); });
        connect(socket, &QTcpSocket::disconnected, this,
                [this, client] { Drop(*client, nullptr); });
        connect(socket, &QTcpSocket::errorOccurred, this,
                [this, client] { Drop(*client, nullptr); });
        Send(*client, Dump(true));
    }
}

void VideohubServer::Read(Client& client) {
    char piece[kReadPiece];
    std::vector<VideohubBlock> blocks;
    while (client.socket && client.socket->bytesAvailable() > 0) {
        const qint64 n = client.socket->read(piece, kReadPiece);
        if (n <= 0) break;
        blocks.clear();
        client.parser.Feed(std::string_view(piece, static_cast<std::size_t>(n)), blocks);
        for (const VideohubBlock& block : blocks) {
            if (!client.socket) return;
            Answer(client, Interpret(block));
        }
    }
}

void VideohubServer::Answer(Client& client, const VideohubRequest& request) {
    using Kind = VideohubRequest::Kind;
    switch (request.kind) {
        case Kind::Ping:
            Send(client, AckText());
            return;
        case Kind::Dump:
            Send(client, AckText() + Section(request.section));
            return;
        case Kind::Route: {
            const Snapshot& state = front_.State();
            if (!state.online || state.busy) break;
            Send(client, AckText());
            Route(request.input);
            return;
        }
        case Kind::Refused:
            break;
    }
    Send(client, NakText());
}

void VideohubServer::Route(int input) {
    if (routing_) {
        nextRoute_ = input;
        return;
    }
    StartRoute(input);
}

void VideohubServer::StartRoute(int input) {
    routing_ = true;
    const std::uint64_t before = routings_;
    // The command may end after this server is gone.
    QPointer<VideohubServer> self(this);
    front_.Command(Setting::Input, input + 1, [self, before](Outcome) {
        if (self) self->RouteDone(before);
    });
}

void VideohubServer::RouteDone(std::uint64_t routingsBefore) {
    routing_ = false;
    // A confirmed route that changed the input went out with Changed(). Otherwise (the input
    // was already selected, or the route failed) the clients that showed the new route at once
    // are told what the switcher really shows.
    if (routings_ == routingsBefore && present_ && routed_) SendRouting();
    if (nextRoute_) {
        const int input = *nextRoute_;
        nextRoute_.reset();
        StartRoute(input);
    }
}

void VideohubServer::OnChanged() {
    const Snapshot& state = front_.State();
    if (Present() != present_) {
        present_ = Present();
        locked_ = state.busy;
        routed_ = RoutedInput();
        if (present_) {
            // As a router does when its device comes back: everything but the preamble again.
            Broadcast(Dump(false));
            if (routed_) ++routings_;
        } else {
            Broadcast(DeviceText(false, front_.Name().toStdString()));
        }
        return;
    }
    if (!present_) return;
    if (state.busy != locked_) {
        locked_ = state.busy;
        Broadcast(OutputLocksText(locked_));
    }
    if (RoutedInput() != routed_) {
        routed_ = RoutedInput();
        if (routed_) SendRouting();
    }
}

bool VideohubServer::Present() const {
    return front_.State().online;
}

std::optional<int> VideohubServer::RoutedInput() const {
    const Snapshot& state = front_.State();
    if (!state.online || !state.input || !protocol::IsInput(*state.input)) return std::nullopt;
    return *state.input - 1;
}

// A section as the clients were last told it. The routing is left out while the input is not
// known: the protocol has no way to say "unknown", and a made-up route would be taken as true.
std::string VideohubServer::Section(VideohubSection section) const {
    switch (section) {
        case VideohubSection::Preamble:
            return PreambleText();
        case VideohubSection::Device:
            return DeviceText(present_, front_.Name().toStdString());
        case VideohubSection::InputLabels:
            return InputLabelsText();
        case VideohubSection::OutputLabels:
            return OutputLabelsText();
        case VideohubSection::OutputLocks:
            return OutputLocksText(locked_);
        case VideohubSection::OutputRouting:
            return routed_ ? OutputRoutingText(*routed_) : std::string();
    }
    return {};
}

// Without a device a router sends nothing after its device block.
std::string VideohubServer::Dump(bool withPreamble) const {
    std::string text = withPreamble ? PreambleText() : std::string();
    text += Section(VideohubSection::Device);
    if (!present_) return text;
    for (VideohubSection section : {VideohubSection::InputLabels, VideohubSection::OutputLabels,
                                    VideohubSection::OutputLocks, VideohubSection::OutputRouting})
        text += Section(section);
    return text;
}

void VideohubServer::Send(Client& client, const std::string& text) {
    if (!client.socket) return;
    client.socket->write(text.data(), static_cast<qint64>(text.size()));
    if (client.socket->bytesToWrite() > kMaxUnsent) Drop(client, "it left 64 KiB unread");
}

void VideohubServer::Broadcast(const std::string& text) {
    for (const std::unique_ptr<Client>& client : clients_)
        Send(*client, text);
}

void VideohubServer::SendRouting() {
    Broadcast(OutputRoutingText(*routed_));
    ++routings_;
}

// Never erases the entry at once: the caller may be working on it, or looping over clients_.
void VideohubServer::Drop(Client& client, const char* why) {
    if (!client.socket) return;
    if (why) {
        qWarning().noquote() << QStringLiteral("%1: Videohub client %2 dropped: %3")
                                    .arg(front_.Name(), client.socket->peerAddress().toString(),
                                         QLatin1String(why));
    }
    client.socket->disconnect(this);
    client.socket->abort();
    client.socket->deleteLater();
    client.socket = nullptr;
    QMetaObject::invokeMethod(this, &VideohubServer::Sweep, Qt::QueuedConnection);
}

void VideohubServer::Sweep() {
    std::erase_if(clients_, [](const auto& c) { return c->socket == nullptr; });
}

}  // namespace corvane::bridge
