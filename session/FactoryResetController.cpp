/*
 * Runs the factory reset from a fixed table of six command and answer pairs. Start composes step 1
 * and arms its resend timer, so step 1 first goes out when that timer fires. An answer to the step
 * that is out (sentStep_) kills that step's timers, sends the next step and arms the next resend
 * timer. Each step has its own pair of timer ids, so OnTimer can tell from the id alone which step
 * it is and whether to resend or give up.
 */
#include "session/FactoryResetController.h"

#include "protocol/Vocabulary.h"

#include <array>

namespace corvane {
namespace {

using protocol::Reply;
using protocol::ReplyKind;

// A step is answered only by a reply of the kind in answer that also passes the answered check.
struct ResetStep {
    protocol::Command command;
    ReplyKind answer;
    bool (*answered)(const Reply&);
};

bool Confirmed(const Reply& r) {
    return r.Confirmed();
}
bool Done(const Reply& r) {
    return r.Done();
}
std::uint8_t DefaultEdid() {
    return protocol::kEdidPresets[protocol::kDefaultEdidPreset].code;
}

// A preset confirmation for any input other than the reset input does not answer step 5.
bool PresetDoneOnResetInput(const Reply& r) {
    return r.Done() && r.Input() == FactoryResetController::kResetInput;
}

// Input 3, output resolution 2, audio source 1, EDID preparation, the default EDID on input 3,
// and last the reset command itself.
const std::array<ResetStep, FactoryResetController::kResetSteps>& Steps() {
    using C = FactoryResetController;
    // Built once, on the first call.
    static const std::array<ResetStep, C::kResetSteps> steps = {{
        {protocol::SelectInput(C::kResetInput), ReplyKind::InputSet, Confirmed},
        {protocol::SetResolution(C::kResetResolution), ReplyKind::ResolutionSet, Confirmed},
        {protocol::SetAudio(C::kResetAudio), ReplyKind::AudioSet, Confirmed},
        {protocol::EdidPreparation(false), ReplyKind::EdidPrepared, Done},
        {protocol::SetEdidPreset(DefaultEdid(), C::kResetInput), ReplyKind::EdidPresetSet,
         PresetDoneOnResetInput},
        {protocol::FactoryReset(), ReplyKind::FactoryResetDone, Done},
    }};
    return steps;
}

// Step 1 gets 2500 and 2501, step 6 gets 2510 and 2511, which ends at kResetLastTimer.
constexpr int ResendTimer(int step) {
    return FactoryResetController::kResetFirstTimer + 2 * (step - 1);
}
constexpr int GiveUpTimer(int step) {
    return ResendTimer(step) + 1;
}

}  // namespace

FactoryResetController::FactoryResetController(SessionHost& host, Clock& clock)
    : host_(host), timers_(clock, [this](int id) { OnTimer(id); }) {}

bool FactoryResetController::Request() {
    return host_.CheckLinkReady();
}

void FactoryResetController::Decline() {
    host_.SetReady(true);
}

void FactoryResetController::Start() {
    // Step 1 goes out when its timer fires; the ready flag stays 0 until the sequence ends.
    Steps()[0].command.ComposeInto(host_.Tx());
    // While this is 0, OnReply matches no step, so an answer that comes before the first send is
    // ignored.
    sentStep_ = 0;
    timers_.SetTimer(ResendTimer(1), kResetPeriod);
    listeners_.Notify([](FactoryResetListener& l) { l.OnResetStarted(); });
}

void FactoryResetController::SendStep(int step) {
    // Composed afresh: another sender (the beeper query on connect) may have used the transmit
    // frame since the step was first sent.
    TransmitBuffers& tx = host_.Tx();
    Steps()[static_cast<std::size_t>(step - 1)].command.ComposeInto(tx);
    host_.SendFrame(tx.frame);
    sentStep_ = step;
}

bool FactoryResetController::OnReply(const Reply& reply) {
    for (int step = 1; step <= kResetSteps; ++step) {
        const ResetStep& s = Steps()[static_cast<std::size_t>(step - 1)];
        if (reply.Kind() != s.answer || !s.answered(reply)) continue;
        // A late answer to an earlier step is not taken, so it cannot send the step after it.
        if (step != sentStep_) return false;
        OnStepAnswered(step);
        return true;
    }
    return false;
}

void FactoryResetController::OnStepAnswered(int step) {
    timers_.KillTimer(ResendTimer(step));
    timers_.KillTimer(GiveUpTimer(step));
    listeners_.Notify([step](FactoryResetListener& l) { l.OnResetStepAnswered(step); });
    if (step < kResetSteps) {
        SendStep(step + 1);
        timers_.SetTimer(ResendTimer(step + 1), kResetPeriod);
        return;
    }
    // A repeated final answer now finds no step out.
    sentStep_ = 0;
    host_.SetReady(true);
    listeners_.Notify([](FactoryResetListener& l) { l.OnResetDone(); });
    timers_.SetTimer(kResetCloseTimer, kResetClosePeriod);
}

void FactoryResetController::OnTimer(int id) {
    if (id == kResetCloseTimer) {
        timers_.KillTimer(kResetCloseTimer);
        listeners_.Notify([](FactoryResetListener& l) { l.OnResetFinished(); });
        return;
    }
    // Ids outside 2500..2511 belong to some other owner.
    if (id < kResetFirstTimer || id > kResetLastTimer) return;
    timers_.KillTimer(id);
    // For example, id 2503 gives step (3)/2+1 = 2. That is not ResendTimer(2) = 2502, so the step
    // is given up.
    const int step = (id - kResetFirstTimer) / 2 + 1;
    if (id == ResendTimer(step)) {
        SendStep(step);
        timers_.SetTimer(GiveUpTimer(step), kResetPeriod);
        return;
    }
    // The ready flag stays taken until TimeOutSeen.
    sentStep_ = 0;
    listeners_.Notify([](FactoryResetListener& l) { l.OnResetTimedOut(); });
}

void FactoryResetController::TimeOutSeen() {
    host_.SetReady(true);
}

}  // namespace corvane
