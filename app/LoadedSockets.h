#pragma once
// Qt's sockets, loaded from the module corvane-qtsockets on the first network operation, so that
// the program starts without Qt Network and the libraries under it (Kerberos, the proxy
// resolver): 1.2 MB and about a millisecond of every start, though most starts never use the
// network. Where the module cannot be loaded, every network operation fails as a failed socket
// set-up does, and the reason is logged once.

#include "link/NetSockets.h"

#include <QStringList>

namespace corvane {

class LoadedSocketFactory final : public SocketFactory {
public:
    // folders: where to look for the module, in order.
    explicit LoadedSocketFactory(QStringList folders = ModuleFolders());

    std::unique_ptr<StreamSocket> MakeStream(StreamSocket::Notify notify) override;
    std::unique_ptr<DatagramSocket> MakeDatagram(std::uint16_t localPort,
                                                 DatagramSocket::Readable readable) override;
    std::vector<NetInterface> Interfaces() override;

    // The program's own folder (the build tree), then where the package puts the module beside
    // it.
    static QStringList ModuleFolders();

private:
    SocketFactory& Sockets();

    QStringList folders_;
    SocketFactory* sockets_ = nullptr;
};

}  // namespace corvane
