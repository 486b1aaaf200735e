// The entry point of corvane-qtsockets, Qt's sockets as a module of their own: the program loads
// it on its first network operation (app/LoadedSockets.h), so that it starts without Qt Network.
#include "link/QtSockets.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT corvane::SocketFactory* CorvaneQtSockets() {
    static corvane::QtSocketFactory sockets;
    return &sockets;
}
