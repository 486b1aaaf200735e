#include "session/EdidController.h"

#include "protocol/Vocabulary.h"

#include <algorithm>

namespace corvane {
namespace {

using protocol::Op;
using protocol::ReplyKind;

// A list position as the device counts it, from 1; no selection counts as the first item.
std::uint8_t Number(int position) {
    return static_cast<std::uint8_t>(std::clamp(position, 0, 254) + 1);
}

std::uint8_t PresetCode(int position) {
    const int count = static_cast<int>(protocol::kEdidPresets.size());
    if (position >= 0 && position < count)
        return protocol::kEdidPresets[static_cast<std::size_t>(position)].code;
    return Number(position);
}

}  // namespace

EdidController::EdidController(SessionHost& host, Clock& clock)
    : host_(host), timers_(clock, [this](int id) { OnTimer(id); }) {}

bool EdidController::Start(bool copy, ChoiceSource choice) {
    if (!host_.CheckLinkReady()) return false;
    choice_ = std::move(choice);
    protocol::EdidPreparation(copy).ComposeInto(host_.Tx());
    timers_.SetTimer(kTimeoutTimer, kTimeoutPeriod);
    host_.PostSendRequest(kSendEdidFrame);
    return true;
}

void EdidController::SendOperation() {
    TransmitBuffers& tx = host_.Tx();
    const bool copy = protocol::MarkerOf(tx.frame) == protocol::kCopyMarker;
    const EdidChoice choice = choice_ ? choice_() : EdidChoice{};
    if (copy) {
        protocol::CopyEdid(Number(choice.source), Number(choice.copyTarget)).ComposeInto(tx);
    } else {
        protocol::SetEdidPreset(PresetCode(choice.preset), Number(choice.target)).ComposeInto(tx);
    }
    host_.PostSendRequest(kSendEdidFrame);
}

bool EdidController::OnReply(const protocol::Reply& reply) {
    const Frame& sent = host_.Tx().frame;
    const Op out = protocol::OpOf(sent);
    if (reply.Kind() == ReplyKind::EdidPrepared) {
        // Only while the preparation is out: a repeated or late confirmation must not send the
        // device an operation nobody asked for.
        if (!reply.Done() || !timers_.IsRunning(kTimeoutTimer) || out != Op::EdidPreparation)
            return false;
        SendOperation();
        return true;
    }
    if (reply.Kind() != ReplyKind::EdidPresetSet && reply.Kind() != ReplyKind::EdidCopied)
        return false;
    // Only while the operation is out: a late confirmation would free a link that another
    // exchange may hold, and end an operation that is not the one out.
    const bool awaitingOperation = timers_.IsRunning(kTimeoutTimer) &&
                                   (out == Op::EdidPreset || out == Op::EdidCopy) &&
                                   reply.Answers() == out;
    if (!awaitingOperation || !reply.EdidDone() || reply.Input() != protocol::TargetOf(sent))
        return false;
    timers_.KillTimer(kTimeoutTimer);
    choice_ = nullptr;
    Report(EdidListener::End::Confirmed);
    host_.SetReady(true);
    return true;
}

void EdidController::OnTimer(int id) {
    if (id != kTimeoutTimer) return;
    timers_.KillTimer(kTimeoutTimer);
    Report(EdidListener::End::TimeOut);
}

void EdidController::Report(EdidListener::End end) {
    listeners_.Notify([&](EdidListener& l) { l.OnEdidEnd(end); });
}

}  // namespace corvane
