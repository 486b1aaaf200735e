/*
 * Routes each checksum-valid reply frame from the session to one exchange controller, and keeps
 * one SwitcherState current from the controllers' callbacks and the session's link events. The
 * constructor installs OnFrame as the session's frame handler and registers the switcher as
 * observer and listener. OnFrame looks up the exchanges that can take the reply's kind, filters
 * them through the optional gate, and offers the reply to each in turn until one accepts. Every
 * state change goes through Update, which tells state listeners only when the new state differs
 * from the old one. Link operations forward to the session and then recompute the link field.
 */
#include "session/Switcher.h"

#include "protocol/Vocabulary.h"
#include "session/NetworkController.h"

#include <array>
#include <span>

namespace corvane {
namespace {

using protocol::ReplyKind;

// The exchanges that may be waiting for a kind of reply, in the order they are offered it. Where
// two could be, only one holds the link at a time, and the one that does not wait turns it down.
std::span<const Exchange> CandidatesFor(ReplyKind kind) {
    // Static so the returned spans stay valid after the function returns; each array lists its
    // candidates in the order OnFrame offers them.
    static constexpr std::array<Exchange, 1> switching{kSwitching};
    static constexpr std::array<Exchange, 2> switchingOrReset{kSwitching, kFactoryReset};
    static constexpr std::array<Exchange, 2> edidOrReset{kEdid, kFactoryReset};
    static constexpr std::array<Exchange, 1> edid{kEdid};
    static constexpr std::array<Exchange, 1> reset{kFactoryReset};
    static constexpr std::array<Exchange, 1> beeper{kBeeper};
    static constexpr std::array<Exchange, 1> info{kDeviceInfo};
    static constexpr std::array<Exchange, 1> firmware{kFirmware};
    switch (kind) {
        case ReplyKind::InputReport:
        case ReplyKind::AudioReport:
        case ReplyKind::ResolutionReport:
        case ReplyKind::VgaFormatReport:
        case ReplyKind::AutoAdjustSet:
        case ReplyKind::ScalerSet:
        case ReplyKind::VgaFormatSet:
            return switching;
        case ReplyKind::InputSet:
        case ReplyKind::ResolutionSet:
        case ReplyKind::AudioSet:
            return switchingOrReset;
        case ReplyKind::EdidPrepared:
        case ReplyKind::EdidPresetSet:
            return edidOrReset;
        case ReplyKind::EdidCopied:
            return edid;
        case ReplyKind::FactoryResetDone:
            return reset;
        case ReplyKind::BeeperState:
        case ReplyKind::BeeperSet:
            return beeper;
        case ReplyKind::DeviceType:
        case ReplyKind::DeviceSize:
        case ReplyKind::Version:
            return info;
        case ReplyKind::DeviceBack:
        case ReplyKind::UpgradeStartAccepted:
        case ReplyKind::Request80Accepted:
        case ReplyKind::Request10Accepted:
        case ReplyKind::BlockAccepted:
        case ReplyKind::ScalerUpgradeAccepted:
            return firmware;
        case ReplyKind::Other:
            break;
    }
    // Kind Other, and any kind not listed above, gets an empty span, so OnFrame offers such a
    // reply to no exchange.
    return {};
}

}  // namespace

// Members are built in declaration order with session_ first, so every exchange receives an
// already constructed session; the observer and listeners are registered only after all of them
// exist.
Switcher::Switcher(Clock& clock)
    : session_(clock),
      switching_(session_, clock),
      edid_(session_, clock),
      firmware_(session_, clock),
      info_(session_),
      reset_(session_, clock),
      beeper_(session_) {
    // The switcher hears everything first, so that its state is up to date when a view is told.
    session_.AddObserver(this);
    // The lambda captures this; the destructor replaces it with an empty handler.
    session_.SetFrameHandler([this](const Frame& frame) { OnFrame(frame); });
    switching_.AddListener(this);
    beeper_.AddListener(this);
    reset_.AddListener(this);
    info_.AddListener(this);
    firmware_.AddListener(this);
}

Switcher::~Switcher() {
    // The port thread may be waiting to hand over bytes; it ends before the exchanges go.
    session_.EndSerialThread();
    // Replaced only after the port thread has ended, so the handler no longer points at this
    // switcher when its members are destroyed.
    session_.SetFrameHandler({});
}

NetworkController& Switcher::Network() {
    // Built on first call; if UseSockets has already run, the stored factory is handed over here,
    // and a later UseSockets forwards to the existing controller directly.
    if (!network_) {
        network_ = std::make_unique<NetworkController>(session_, clock(), session_.Log());
        if (sockets_) network_->UseSockets(*sockets_);
    }
    return *network_;
}

void Switcher::OnFrame(const Frame& frame) {
    // The gate is asked before the checksum test, so it is called once per frame, even for a frame
    // that is then dropped; with no gate every exchange bit is set.
    const unsigned allowed = gate_ ? gate_() : kAllExchanges;
    if (!IsChecksumValid(frame.data())) return;
    const protocol::Reply reply(frame);
    // The first candidate whose bit is allowed and that accepts the reply ends the search. For
    // example, an InputSet reply with only kFactoryReset allowed skips kSwitching and goes to the
    // reset exchange; a reply that no candidate accepts is dropped.
    for (Exchange exchange : CandidatesFor(reply.Kind())) {
        if ((allowed & exchange) != 0 && Offer(exchange, reply)) return;
    }
}

// Returns whether the exchange took the reply; kAllExchanges is a mask rather than one exchange,
// so it takes nothing.
bool Switcher::Offer(Exchange exchange, const protocol::Reply& reply) {
    switch (exchange) {
        case kSwitching:
            return switching_.OnReply(reply);
        case kEdid:
            return edid_.OnReply(reply);
        case kFirmware:
            return firmware_.OnReply(reply);
        case kDeviceInfo:
            // A late answer to the information queries must not put a query on the line during
            // an upgrade: between a block's announcement and its data it would be read as part
            // of the block.
            return firmware_.RunStage() == FirmwareController::Stage::Idle && info_.OnReply(reply);
        case kFactoryReset:
            return reset_.OnReply(reply);
        case kBeeper:
            return beeper_.OnReply(reply);
        case kAllExchanges:
            break;
    }
    return false;
}

template <class Change>
void Switcher::Update(Change&& change) {
    // Works on a copy so listeners never see a half-applied change; the defaulted equality
    // compares every field, so a second OnBeeperState(true) with beeper already true notifies
    // nobody.
    SwitcherState next = state_;
    change(next);
    if (next == state_) return;
    state_ = next;
    stateListeners_.Notify([this](SwitcherStateListener& l) { l.OnSwitcherState(state_); });
}

// What belongs to an input is not known for another one until it is read.
void Switcher::SetInput(SwitcherState& state, int input) {
    // Reselecting the input already shown returns early, so its known audio and VGA format are
    // kept.
    if (state.input == input) return;
    state.input = input;
    state.audio.reset();
    state.vgaFormat.reset();
}

void Switcher::RefreshLink() {
    const LinkState& link = session_.Link();
    // Stays Down unless the link of the current control mode is up; an open serial port while in
    // TCP mode still gives Down.
    SwitcherState::Link now = SwitcherState::Link::Down;
    if (link.controlMode == LinkState::kComMode && link.comUp != 0)
        now = SwitcherState::Link::Serial;
    if (link.controlMode == LinkState::kTcpMode && link.tcpUp != 0) now = SwitcherState::Link::Tcp;
    Update([now](SwitcherState& s) { s.link = now; });
}

// COM mode closes TCP and any other mode closes the serial port; RefreshLink then reports what
// remains.
void Switcher::SetControlMode(int mode) {
    session_.Link().controlMode = mode;
    if (mode == LinkState::kComMode) {
        session_.CloseTcp();
    } else {
        session_.CloseSerial();
    }
    RefreshLink();
}

DeviceSession::OpenResult Switcher::OpenSerial(const std::string& device, unsigned portNumber,
                                               const serialio::LineSettings& settings) {
    // The link is refreshed whatever the result, so the state matches the session after a failed
    // open as well.
    DeviceSession::OpenResult result = session_.OpenSerial(device, portNumber, settings);
    RefreshLink();
    return result;
}

void Switcher::CloseSerial() {
    session_.CloseSerial();
    RefreshLink();
}

void Switcher::UseSockets(SocketFactory& sockets, std::uint16_t tcpPort) {
    sockets_ = &sockets;
    session_.UseSockets(sockets, tcpPort);
    if (network_) network_->UseSockets(sockets);
    RefreshLink();
}

void Switcher::ConnectTcp(const QString& address) {
    // No refresh here: the link becomes Tcp when the session reports OnTcpConnected, which calls
    // RefreshLink.
    session_.ConnectTcp(address);
}

void Switcher::ConnectTcp(Ipv4 address, std::uint16_t port) {
    session_.ConnectTcp(address, port);
}

void Switcher::CloseTcp() {
    session_.CloseTcp();
    RefreshLink();
}

void Switcher::OnMainTimeout() {
    // The status chain that the session's time-out guarded is given up with it.
    switching_.Abandon();
}

void Switcher::OnSwitchState(int kind, int value) {
    // Values are checked against the protocol vocabulary. An unknown input, resolution, audio
    // source or VGA format leaves the state as it was, and an unknown kind changes nothing, so
    // Update notifies nobody.
    Update([&](SwitcherState& s) {
        switch (kind) {
            case SwitchListener::kInput:
                if (protocol::IsInput(value)) SetInput(s, value);
                break;
            case SwitchListener::kResolution:
                if (protocol::ByNumber(protocol::kResolutions, value)) s.resolution = value;
                break;
            case SwitchListener::kAudio:
                if (protocol::ByNumber(protocol::kAudioSources, value)) s.audio = value;
                break;
            case SwitchListener::kVgaFormat:
                if (protocol::ByNumber(protocol::kVgaFormats, value)) s.vgaFormat = value;
                break;
            default:
                break;
        }
    });
}

void Switcher::OnBeeperState(bool enabled) {
    Update([enabled](SwitcherState& s) { s.beeper = enabled; });
}

void Switcher::OnResetStepAnswered(int step) {
    using R = FactoryResetController;
    Update([&](SwitcherState& s) {
        // Steps 1 to 3 record the value each reset step set; any other step number except the last
        // leaves the state unchanged.
        switch (step) {
            case 1:
                SetInput(s, R::kResetInput);
                break;
            case 2:
                s.resolution = R::kResetResolution;
                break;
            case 3:
                s.audio = R::kResetAudio;
                break;
            case R::kResetSteps:
                // What the reset itself restores is the device's to say.
                s.audio.reset();
                s.vgaFormat.reset();
                s.beeper.reset();
                break;
            default:
                break;
        }
    });
}

void Switcher::OnDeviceType(std::uint8_t type) {
    Update([type](SwitcherState& s) { s.deviceType = type; });
}

void Switcher::OnDeviceSize(int inputs, int outputs) {
    Update([&](SwitcherState& s) {
        s.inputs = inputs;
        s.outputs = outputs;
    });
}

void Switcher::OnVersion(int major, int minor) {
    Update([&](SwitcherState& s) {
        s.versionMajor = major;
        s.versionMinor = minor;
    });
}

void Switcher::Ended(FirmwareController::End end) {
    // Only a completed upgrade matters here; every other end keeps the known version.
    if (end != FirmwareController::End::Upgraded) return;
    // The device runs the new firmware: its version is to be read again.
    Update([](SwitcherState& s) {
        s.versionMajor.reset();
        s.versionMinor.reset();
    });
}

bool Switcher::Set(Setting setting, int value) {
    switch (setting) {
        case Setting::Input:
            return switching_.SelectInput(value);
        case Setting::Resolution:
            return switching_.SetResolution(value);
        case Setting::Audio:
            return switching_.SetAudio(value);
        case Setting::Vga:
            return switching_.SetVgaFormat(value);
        case Setting::Beeper:
            break;
    }
    // Beeper breaks out of the switch and reaches this line; any nonzero value means on, so 2 also
    // turns the beeper on.
    return beeper_.Set(value != 0);
}

}  // namespace corvane
