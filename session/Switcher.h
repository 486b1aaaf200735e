#pragma once
// One switcher: its connection, every exchange with it, and what is known of its state. Each
// reply goes to the exchange waiting for it, and every confirmation and report updates the
// state, whoever asked. The window, corvane-cli and corvane-bridge subscribe to it and call its
// operations; none of them owns an exchange.

#include "session/BeeperController.h"
#include "session/DeviceInfoController.h"
#include "session/DeviceSession.h"
#include "session/EdidController.h"
#include "session/FactoryResetController.h"
#include "session/FirmwareController.h"
#include "session/Listeners.h"
#include "session/SwitchController.h"
#include "session/SwitcherState.h"

#include <functional>
#include <memory>

namespace corvane {

class NetworkController;

class SwitcherStateListener {
public:
    virtual ~SwitcherStateListener() = default;
    // The state differs from what it was when last told.
    virtual void OnSwitcherState(const SwitcherState& state) = 0;
};

// The exchanges a reply can go to, as bits of a set.
enum Exchange : unsigned {
    kSwitching = 1u << 0,
    kEdid = 1u << 1,
    kFirmware = 1u << 2,
    kDeviceInfo = 1u << 3,
    kFactoryReset = 1u << 4,
    kBeeper = 1u << 5,
    kAllExchanges = (1u << 6) - 1,
};

class Switcher final : private SessionObserver,
                       private SwitchListener,
                       private BeeperListener,
                       private FactoryResetListener,
                       private DeviceInfoListener,
                       private FirmwareController::Listener {
public:
    // Which exchanges may take a reply that arrives now; asked once for each frame received.
    using ReplyGate = std::function<unsigned()>;

    explicit Switcher(Clock& clock);
    ~Switcher() override;
    Switcher(const Switcher&) = delete;
    Switcher& operator=(const Switcher&) = delete;

    DeviceSession& Session() { return session_; }
    const DeviceSession& Session() const { return session_; }
    Clock& clock() const { return session_.clock(); }

    // The exchanges.
    SwitchController& Switching() { return switching_; }
    EdidController& Edid() { return edid_; }
    FirmwareController& Firmware() { return firmware_; }
    DeviceInfoController& Info() { return info_; }
    FactoryResetController& Reset() { return reset_; }
    BeeperController& Beeper() { return beeper_; }
    // The switcher search and network configuration over this connection's log and ready flag;
    // made on first use.
    NetworkController& Network();
    // Sends the command that sets one setting to value (an input, resolution, audio or VGA
    // number, or 0/1 for the beeper); false when the link could not take it.
    bool Set(Setting setting, int value);

    // Without a gate every exchange may take its replies. The window lets only the page in front
    // take them.
    void SetReplyGate(ReplyGate gate) { gate_ = std::move(gate); }

    const SwitcherState& State() const { return state_; }
    void AddStateListener(SwitcherStateListener* l) { stateListeners_.Add(l); }
    void RemoveStateListener(SwitcherStateListener* l) { stateListeners_.Remove(l); }

    // The link. The control mode picks the link a send takes; choosing one closes the other.
    void SetControlMode(int mode);
    DeviceSession::OpenResult OpenSerial(const std::string& device, unsigned portNumber,
                                         const serialio::LineSettings& settings);
    void CloseSerial();
    void UseSockets(SocketFactory& sockets, std::uint16_t tcpPort = kSwitcherTcpPort);
    void ConnectTcp(const QString& address);
    void ConnectTcp(Ipv4 address, std::uint16_t port);
    void CloseTcp();

private:
    void OnFrame(const Frame& frame);
    bool Offer(Exchange exchange, const protocol::Reply& reply);
    // Applies change to a copy of the state and tells the listeners when it made a difference.
    template <class Change>
    void Update(Change&& change);
    void RefreshLink();
    void SetInput(SwitcherState& state, int input);

    // SessionObserver
    void OnSerialLinkLost() override { RefreshLink(); }
    void OnMainTimeout() override;
    void OnTcpConnected() override { RefreshLink(); }
    void OnTcpClosed() override { RefreshLink(); }
    // SwitchListener
    void OnSwitchState(int kind, int value) override;
    void OnSwitchEnd(SwitchListener::End) override {}
    // BeeperListener
    void OnBeeperState(bool enabled) override;
    // FactoryResetListener
    void OnResetStepAnswered(int step) override;
    // DeviceInfoListener
    void OnDeviceType(std::uint8_t type) override;
    void OnDeviceSize(int inputs, int outputs) override;
    void OnVersion(int major, int minor) override;
    // FirmwareController::Listener
    void RunLogCleared() override {}
    void RunLogLine(const QString&, FirmwareController::LineKind) override {}
    void ImageLoaded(const QString&, int) override {}
    void FileRefused(const QString&) override {}
    void Progress(int) override {}
    void Ended(FirmwareController::End end) override;

    DeviceSession session_;
    SwitchController switching_;
    EdidController edid_;
    FirmwareController firmware_;
    DeviceInfoController info_;
    FactoryResetController reset_;
    BeeperController beeper_;
    std::unique_ptr<NetworkController> network_;
    SocketFactory* sockets_ = nullptr;
    ReplyGate gate_;
    SwitcherState state_;
    Listeners<SwitcherStateListener> stateListeners_;
};

}  // namespace corvane
