#pragma once
// One switcher served as a Videohub router on a TCP port: the opening dump to each client, a
// routing block from any client as a switch command, and every change of the switcher (a
// confirmed route, the front panel, going offline and back) to every client.

#include "bridge/Front.h"
#include "bridge/VideohubProtocol.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace corvane::bridge {

class VideohubServer : public QObject {
    Q_OBJECT
public:
    // A client is dropped once this much waits in the bridge for it to read.
    static constexpr qint64 kMaxUnsent = 64 * 1024;
    // More would only use up descriptors the switchers' own links need.
    static constexpr int kMaxClients = 256;

    explicit VideohubServer(Front& front, QObject* parent = nullptr);
    ~VideohubServer() override;

    // Listens on that address only; port 0 takes a free one. False, with ErrorString(), when the
    // port cannot be had.
    bool Listen(const QHostAddress& address, quint16 port);
    quint16 Port() const;
    QString ErrorString() const;
    int ClientCount() const;

private:
    struct Client;

    void Accept();
    void Read(Client& client);
    void Answer(Client& client, const VideohubRequest& request);
    void Route(int input);
    void StartRoute(int input);
    void RouteDone(std::uint64_t routingsBefore);
    void OnChanged();

    bool Present() const;
    std::optional<int> RoutedInput() const;
    std::string Section(VideohubSection section) const;
    std::string Dump(bool withPreamble) const;
    void Send(Client& client, const std::string& text);
    void Broadcast(const std::string& text);
    void SendRouting();
    void Drop(Client& client, const char* why);
    void Sweep();

    Front& front_;
    QTcpServer* server_;
    std::vector<std::unique_ptr<Client>> clients_;
    // What the clients were last told, so a change is sent once.
    bool present_ = false;
    bool locked_ = false;
    std::optional<int> routed_;
    std::uint64_t routings_ = 0;  // routing blocks broadcast so far
    // One route at a time goes to the switcher; a newer request while it runs replaces the
    // waiting one, so a client that floods routes cannot fill the switcher's queue.
    bool routing_ = false;
    std::optional<int> nextRoute_;
};

}  // namespace corvane::bridge
