#include "bridge/PassThrough.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtDebug>

namespace corvane::bridge {

PassThrough::PassThrough(SwitcherKeeper& keeper, QObject* parent)
    : QObject(parent), keeper_(keeper), server_(new QTcpServer(this)) {
    connect(server_, &QTcpServer::newConnection, this, &PassThrough::Accept);
}

PassThrough::~PassThrough() {
    if (client_) {
        client_->disconnect(this);
        client_->abort();
        delete client_;
        keeper_.Return();
    }
}

bool PassThrough::Listen(const QHostAddress& address, quint16 port) {
    return server_->listen(address, port);
}

quint16 PassThrough::Port() const {
    return server_->serverPort();
}

QString PassThrough::ErrorString() const {
    return server_->errorString();
}

void PassThrough::Accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        const QString peer =
            QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
        if (client_) {
            qWarning().noquote() << QStringLiteral("%1: pass-through client %2 refused: %3 has it")
                                        .arg(keeper_.Name(), peer, peer_);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        client_ = socket;
        peer_ = peer;
        granted_ = false;
        // Frames and blocks go out as the client writes them, not gathered up by Nagle.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::readyRead, this, &PassThrough::Forward);
        connect(socket, &QTcpSocket::disconnected, this, &PassThrough::Left);
        connect(socket, &QTcpSocket::errorOccurred, this, &PassThrough::Left);
        qInfo().noquote()
            << QStringLiteral("%1: pass-through client %2 connected").arg(keeper_.Name(), peer_);
        // What the switcher sends reaches the client as it comes.
        QPointer<PassThrough> self(this);
        keeper_.Lend(
            [self](const std::uint8_t* bytes, std::size_t count) {
                if (self && self->client_)
                    self->client_->write(reinterpret_cast<const char*>(bytes),
                                         static_cast<qint64>(count));
            },
            [self] {
                if (self) self->Granted();
            },
            [self] {
                if (self) self->Lost();
            });
    }
}

// The keeper has stopped and the link is the client's: what it sent meanwhile goes first.
void PassThrough::Granted() {
    granted_ = true;
    Forward();
}

void PassThrough::Forward() {
    if (!client_ || !granted_) return;
    const QByteArray bytes = client_->readAll();
    if (!bytes.isEmpty())
        keeper_.WriteRaw(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                         static_cast<std::size_t>(bytes.size()));
}

// The link failed or could not be made: the client sees its connection end, as it would with
// a switcher on the network that went away.
void PassThrough::Lost() {
    if (!client_) return;
    qWarning().noquote() << QStringLiteral("%1: pass-through client %2 closed: the link is down")
                                .arg(keeper_.Name(), peer_);
    Drop();
}

void PassThrough::Left() {
    if (!client_) return;
    qInfo().noquote()
        << QStringLiteral("%1: pass-through client %2 left").arg(keeper_.Name(), peer_);
    Drop();
    keeper_.Return();
}

void PassThrough::Drop() {
    QTcpSocket* socket = client_;
    client_ = nullptr;
    granted_ = false;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

}  // namespace corvane::bridge
