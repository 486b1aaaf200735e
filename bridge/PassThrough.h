#pragma once
// The switcher's own link on a TCP port, for corvane (TCP mode) and corvane-cli --host
// ADDRESS:PORT: one client at a time borrows the link from the keeper, and bytes pass both ways
// unchanged until it leaves. A second client is refused at once.

#include "bridge/SwitcherKeeper.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>

class QTcpServer;

namespace corvane::bridge {

class PassThrough : public QObject {
    Q_OBJECT
public:
    explicit PassThrough(SwitcherKeeper& keeper, QObject* parent = nullptr);
    ~PassThrough() override;

    // Listens on that address only; port 0 takes a free one.
    bool Listen(const QHostAddress& address, quint16 port);
    quint16 Port() const;
    QString ErrorString() const;
    bool HasClient() const { return client_ != nullptr; }

private:
    void Accept();
    void Granted();
    void Forward();
    void Lost();
    void Left();
    void Drop();

    SwitcherKeeper& keeper_;
    QTcpServer* server_;
    QPointer<QTcpSocket> client_;
    QString peer_;
    bool granted_ = false;
};

}  // namespace corvane::bridge
