#include "session/SwitchController.h"

#include "protocol/Vocabulary.h"

#include <utility>

namespace corvane {
namespace {

using protocol::Op;
using protocol::ReplyKind;

bool InRange(int value, int low, int high) {
    return value >= low && value <= high;
}

}  // namespace

SwitchController::Answer SwitchController::ConfirmationOf(Op op) {
    switch (op) {
        case Op::InputSelect:
            return Answer::InputSet;
        case Op::Resolution:
            return Answer::ResolutionSet;
        case Op::Audio:
            return Answer::AudioSet;
        case Op::AutoAdjust:
            return Answer::AutoAdjustSet;
        case Op::Scaler:
            return Answer::ScalerSet;
        case Op::VgaFormat:
            return Answer::VgaFormatSet;
        default:
            return Answer::None;
    }
}

SwitchController::SwitchController(SessionHost& host, Clock& clock)
    : host_(host), timers_(clock, [this](int id) { OnTimer(id); }) {}

bool SwitchController::SelectInput(int input) {
    return protocol::IsInput(input) &&
           SendCommand(protocol::SelectInput(static_cast<std::uint8_t>(input)));
}

bool SwitchController::SetResolution(int resolution) {
    return InRange(resolution, 1, static_cast<int>(protocol::kResolutions.size())) &&
           SendCommand(protocol::SetResolution(static_cast<std::uint8_t>(resolution)));
}

bool SwitchController::SetAudio(int source) {
    return InRange(source, 1, static_cast<int>(protocol::kAudioSources.size())) &&
           SendCommand(protocol::SetAudio(static_cast<std::uint8_t>(source)));
}

// Sent in the command's numbering for the current input.
bool SwitchController::SetVgaFormat(int format) {
    return InRange(format, protocol::kVgaRgbhv, protocol::kVgaYpbpr) &&
           SendCommand(protocol::SetVgaFormat(protocol::VgaSetCode(format), currentInput_));
}

bool SwitchController::AutoAdjust() {
    return SendCommand(protocol::AutoAdjust());
}

bool SwitchController::Scaler() {
    return SendCommand(protocol::Scaler());
}

bool SwitchController::SendCommand(const protocol::Command& command) {
    if (!host_.CheckLinkReady()) return false;
    command.ComposeInto(host_.Tx());
    awaiting_ = ConfirmationOf(command.op);
    late_ = Answer::None;
    timers_.SetTimer(kTimeoutTimer, kTimeoutPeriod);
    host_.PostSendRequest(kSendSwitchFrame);
    return true;
}

bool SwitchController::QueryInput() {
    if (!host_.CheckLinkReady()) return false;
    TransmitBuffers& tx = host_.Tx();
    protocol::InputQuery().ComposeInto(tx);
    AwaitInputReport();
    host_.SendFrame(tx.frame);
    host_.SetReady(false);
    host_.StartMainTimeout();
    return true;
}

void SwitchController::OnTimer(int id) {
    if (id != kTimeoutTimer) return;
    timers_.KillTimer(kTimeoutTimer);
    // A command can still be confirmed late; the answer to a query is given up.
    late_ = ConfirmationOfSent() == awaiting_ ? awaiting_ : Answer::None;
    awaiting_ = Answer::None;
    timeOutHolds_ = true;
    Report(SwitchListener::End::TimeOut);
}

void SwitchController::TimeOutAcknowledged() {
    // A late confirmation may have taken the link up again meanwhile.
    if (std::exchange(timeOutHolds_, false)) host_.SetReady(true);
}

// The device may confirm after the time-out: it has switched, so the state is shown and the
// chain goes on, as long as the command is still the one in the transmit frame and no other
// exchange holds the link. The time-out is armed again for the queries that follow.
bool SwitchController::Accepted(Answer answer) {
    if (Awaited(answer)) return true;
    if (answer != late_ || ConfirmationOfSent() != answer) return false;
    if (!host_.IsReady() && !timeOutHolds_) return false;
    late_ = Answer::None;
    timeOutHolds_ = false;
    host_.SetReady(false);
    timers_.SetTimer(kTimeoutTimer, kTimeoutPeriod);
    return true;
}

void SwitchController::SendQuery(const protocol::Command& query, Answer awaited) {
    query.ComposeInto(host_.Tx());
    awaiting_ = awaited;
    late_ = Answer::None;
    host_.PostSendRequest(kSendSwitchFrame);
}

void SwitchController::EndExchange() {
    timers_.KillTimer(kTimeoutTimer);
    awaiting_ = Answer::None;
    host_.SetReady(true);
    Report(SwitchListener::End::Confirmed);
}

void SwitchController::Finish() {
    timers_.KillTimer(kTimeoutTimer);
    awaiting_ = Answer::None;
    host_.PostSendRequest(kStopMainTimeout);
    host_.SetReady(true);
    Report(SwitchListener::End::Confirmed);
}

void SwitchController::Show(int kind, int value) {
    listeners_.Notify([&](SwitchListener& l) { l.OnSwitchState(kind, value); });
}

void SwitchController::Report(SwitchListener::End end) {
    listeners_.Notify([&](SwitchListener& l) { l.OnSwitchEnd(end); });
}

bool SwitchController::EndWithConfirmation(const protocol::Reply& reply, Answer answer, int kind,
                                           int value) {
    if (!reply.Confirmed() || !Accepted(answer)) return false;
    Show(kind, value);
    EndExchange();
    return true;
}

bool SwitchController::OnReply(const protocol::Reply& reply) {
    using L = SwitchListener;
    using protocol::kCv;
    using protocol::kHdmi3;
    using protocol::kVga1;
    // A confirmation carries no value: it is the one the transmit frame still holds.
    const std::uint8_t sent = protocol::ValueOf(host_.Tx().frame);
    switch (reply.Kind()) {
        // An input confirmed: the chain goes on to what belongs to that input.
        case ReplyKind::InputSet:
            if (!reply.Confirmed() || !Accepted(Answer::InputSet)) return false;
            Show(L::kInput, sent);
            if (protocol::IsVgaInput(sent)) {
                currentInput_ = sent;
                SendVgaFormatQuery(sent);
            } else if (sent >= kCv) {
                EndExchange();
            } else {
                currentInput_ = sent;
                SendAudioQuery(sent);
            }
            return true;
        // Resolution, audio, AUTO ADJUST and SCALER end with their confirmation.
        case ReplyKind::ResolutionSet:
            return EndWithConfirmation(reply, Answer::ResolutionSet, L::kResolution, sent);
        case ReplyKind::AudioSet:
            return EndWithConfirmation(reply, Answer::AudioSet, L::kAudio, sent);
        case ReplyKind::AutoAdjustSet:
            return EndWithConfirmation(reply, Answer::AutoAdjustSet, L::kVgaFormat,
                                       protocol::kVgaAutoAdjust);
        case ReplyKind::ScalerSet:
            return EndWithConfirmation(reply, Answer::ScalerSet, L::kVgaFormat,
                                       protocol::kVgaScaler);
        // A VGA format confirmed for the current input.
        case ReplyKind::VgaFormatSet:
            if (!reply.Done() || reply.Input() != currentInput_ || !Accepted(Answer::VgaFormatSet))
                return false;
            Show(L::kVgaFormat, protocol::VgaFormatOfSetCode(sent));
            EndExchange();
            return true;
        // The current input reported, on page show.
        case ReplyKind::InputReport:
            if (!reply.EchoesInputQuery() || !Awaited(Answer::InputReport)) return false;
            Show(L::kInput, reply.Input());
            currentInput_ = reply.Input();
            if (currentInput_ < kVga1) {
                SendAudioQuery(currentInput_);
            } else {
                SendResolutionQuery();
            }
            return true;
        // The audio source of the current input. Scaler inputs go on to the resolution query,
        // and the time-out stays armed for it: without it a lost answer would hold the link for
        // good.
        case ReplyKind::AudioReport:
            if (reply.Input() != currentInput_ || !Awaited(Answer::AudioReport)) return false;
            Show(L::kAudio, reply.Value());
            if (currentInput_ >= kHdmi3) {
                SendResolutionQuery();
            } else {
                Finish();
            }
            return true;
        // The output resolution; the VGA inputs go on to their format.
        case ReplyKind::ResolutionReport:
            if (reply.Input() != protocol::kFirstOutput || !Awaited(Answer::ResolutionReport))
                return false;
            Show(L::kResolution, reply.Value());
            if (protocol::IsVgaInput(currentInput_)) {
                SendVgaFormatQuery(currentInput_);
            } else {
                Finish();
            }
            return true;
        // The VGA format of the current input ends the chain.
        case ReplyKind::VgaFormatReport:
            if (reply.Input() != currentInput_ || !Awaited(Answer::VgaFormatReport)) return false;
            Show(L::kVgaFormat, reply.Value());
            Finish();
            return true;
        default:
            return false;
    }
}

}  // namespace corvane
