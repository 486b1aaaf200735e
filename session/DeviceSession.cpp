#include "session/DeviceSession.h"

#include "link/SerialDiagnosis.h"

#include <cerrno>

namespace corvane {

DeviceSession::DeviceSession(Clock& clock)
    : clock_(clock),
      log_(sendLog_, receiveLog_),
      assembler_([this](const Frame& frame) { DispatchFrame(frame); }),
      sender_([this] { return link_.controlMode == LinkState::kComMode; }, log_),
      timers_(clock, [this](int id) { OnTimer(id); }) {
    sender_.SetSerialLink(&serialPort_);
    UseSockets(NoSockets());
}

DeviceSession::~DeviceSession() {
    // The port thread may be waiting to hand over bytes; it must end before the session does.
    EndSerialThread();
    sender_.SetTcpLink(nullptr);
}

void DeviceSession::UseSockets(SocketFactory& sockets, std::uint16_t tcpPort) {
    sender_.SetTcpLink(nullptr);
    tcp_ = std::make_unique<TcpLink>(
        sockets,
        TcpLink::Handlers{
            [this] {
                link_.tcpUp = 1;
                observers_.Notify([](SessionObserver& o) { o.OnTcpConnected(); });
            },
            [this] {
                CloseTcp();
                observers_.Notify([](SessionObserver& o) { o.OnTcpClosed(); });
            },
            [this](const std::uint8_t* bytes, std::size_t count) { OnLinkBytes(bytes, count); }},
        tcpPort);
    sender_.SetTcpLink(tcp_.get());
}

void DeviceSession::ConnectTcp(const QString& address) {
    // What was left of a frame on the last connection would spoil the first reply on this one.
    assembler_.Reset();
    tcp_->Connect(address);
}

void DeviceSession::ConnectTcp(Ipv4 address, std::uint16_t port) {
    assembler_.Reset();
    tcp_->Connect(address, port);
}

// Both links' bytes go through the one assembler: a reply split over reads or segments, or
// several in one, come out as whole frames.
void DeviceSession::OnLinkBytes(const std::uint8_t* bytes, std::size_t count) {
    if (raw_) {
        raw_(bytes, count);
        return;
    }
    for (std::size_t i = 0; i < count; ++i)
        OnRxByte(bytes[i]);
}

void DeviceSession::SetRawReceiver(RawReceiver receiver) {
    raw_ = std::move(receiver);
    // The frame begun before belongs to neither side.
    assembler_.Reset();
}

void DeviceSession::DispatchFrame(const Frame& frame) {
    log_.LogRx(frame);
    if (frameHandler_) frameHandler_(frame);
}

void DeviceSession::CloseTcp() {
    link_.tcpUp = 0;
    tcp_->Close();
}

void DeviceSession::EndSerialThread() {
    rxCall_.Release();
    serialPort_.EndThread();
}

void DeviceSession::SetLogTargets(LogTarget* send, LogTarget* receive) {
    sendLog_.target = send;
    receiveLog_.target = receive;
}

bool DeviceSession::CheckLinkReady() {
    if (link_.controlMode == LinkState::kComMode && link_.comUp == 0) {
        Refuse(QStringLiteral("Open COM failed!"));
        return false;
    }
    if (link_.controlMode != LinkState::kComMode && link_.tcpUp == 0) {
        Refuse(QStringLiteral("Connect to Matrix failed!"));
        return false;
    }
    if (link_.ready == 0) return false;
    link_.ready = 0;
    return true;
}

void DeviceSession::PostSendRequest(int request) {
    clock_.Post([this, request, alive = std::weak_ptr<int>(alive_)] {
        if (!alive.expired()) OnSendRequest(request);
    });
}

void DeviceSession::OnSendRequest(int request) {
    switch (request) {
        case kSendEdidFrame:
        case kSendSwitchFrame:
        case kSendFirmwareFrame:
            sender_.Send(tx_.frame);
            break;
        case kSendFirmwareBlock:
            sender_.Send(tx_.block);
            break;
        case kStopMainTimeout:
            StopMainTimeout();
            break;
        default:
            break;
    }
}

void DeviceSession::OnTimer(int id) {
    if (id != kTimeoutTimer) return;
    timers_.KillTimer(kTimeoutTimer);
    observers_.Notify([](SessionObserver& o) { o.OnMainTimeout(); });
}

void DeviceSession::Refuse(const QString& text) {
    observers_.Notify([&](SessionObserver& o) { o.OnLinkRefused(text); });
}

DeviceSession::OpenResult DeviceSession::OpenSerial(const std::string& device, unsigned portNumber,
                                                    const serialio::LineSettings& settings) {
    // A port thread of the last connection may still be ending, perhaps while it hands over
    // bytes: its deliveries are refused so that the wait for it cannot hang.
    rxCall_.Release();
    serialPort_.EndThread();
    rxCall_.Accept();
    OpenResult result;
    result.opened = portNumber != 0 && serialPort_.OpenLink(this, device, portNumber, settings);
    if (!result.opened) {
        result.error = portNumber == 0 ? ENODEV : serialPort_.LastOpenError();
        result.reason =
            serialdiag::DescribeOpenFailure(portNumber == 0 ? std::string() : device, result.error);
        link_.comUp = 0;
        return result;
    }
    serialPort_.StartLinkThread();
    link_.comUp = 1;
    return result;
}

void DeviceSession::CloseSerial() {
    rxCall_.Release();
    serialPort_.RequestClose();
    link_.comUp = 0;
}

void DeviceSession::OnSerialFailed(unsigned serialSession) {
    // A failure of a connection that was closed meanwhile, or already replaced by the next one,
    // must not take down the link that is up now.
    if (link_.comUp == 0 || serialSession != serialPort_.Session()) return;
    CloseSerial();
    observers_.Notify([](SessionObserver& o) { o.OnSerialLinkLost(); });
}

bool DeviceSession::OnPortBytes(const std::uint8_t* bytes, std::size_t count, unsigned) {
    return rxCall_.Invoke([&] { OnLinkBytes(bytes, count); });
}

void DeviceSession::OnPortFailed(unsigned serialSession) {
    QMetaObject::invokeMethod(
        this, [this, serialSession] { OnSerialFailed(serialSession); }, Qt::QueuedConnection);
}

}  // namespace corvane
