/*
 * Loads the socket factory from a shared module on first use and passes every Make and Interfaces
 * call to it. Sockets tries the folders in order, such as the program's folder and then the module
 * folder relative to it from ModuleFolders. It keeps the first factory whose entry point resolves.
 * If none does, it warns with every load error and keeps NoSockets, so later calls don't retry.
 */
#include "app/LoadedSockets.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QtDebug>

namespace corvane {

LoadedSocketFactory::LoadedSocketFactory(QStringList folders) : folders_(std::move(folders)) {}

QStringList LoadedSocketFactory::ModuleFolders() {
    const QString program = QCoreApplication::applicationDirPath();
    return {program, QDir::cleanPath(program + QStringLiteral("/" CORVANE_MODULE_DIR))};
}

SocketFactory& LoadedSocketFactory::Sockets() {
    if (sockets_) return *sockets_;
    QStringList reasons;
    for (const QString& folder : folders_) {
        // Never unloaded: the sockets it makes live on in the event loop.
        QLibrary module(QDir(folder).filePath(QStringLiteral("corvane-qtsockets.so")));
        using Entry = SocketFactory* (*)();
        // A folder without the file or the entry point adds its error text, and the loop goes on.
        if (const auto entry = reinterpret_cast<Entry>(module.resolve("CorvaneQtSockets"))) {
            sockets_ = entry();
            return *sockets_;
        }
        reasons << module.errorString();
    }
    qWarning().noquote() << "No network: Qt's sockets could not be loaded:"
                         << reasons.join(QStringLiteral("; "));
    sockets_ = &NoSockets();
    return *sockets_;
}

std::unique_ptr<StreamSocket> LoadedSocketFactory::MakeStream(StreamSocket::Notify notify) {
    return Sockets().MakeStream(std::move(notify));
}

std::unique_ptr<DatagramSocket> LoadedSocketFactory::MakeDatagram(
    std::uint16_t localPort, DatagramSocket::Readable readable) {
    return Sockets().MakeDatagram(localPort, std::move(readable));
}

std::vector<NetInterface> LoadedSocketFactory::Interfaces() {
    return Sockets().Interfaces();
}

}  // namespace corvane
