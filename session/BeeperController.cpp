/*
 * Sends the beeper's query and set frames through the session host's shared transmit buffers. It
 * turns either kind of finished answer into one state notification to every listener.
 */
#include "session/BeeperController.h"

namespace corvane {

void BeeperController::Query() {
    TransmitBuffers& tx = host_.Tx();
    // Query composes straight into the shared buffers without CheckLinkReady, so it neither takes
    // nor needs the ready flag.
    protocol::BeeperQuery().ComposeInto(tx);
    host_.SendFrame(tx.frame);
}

bool BeeperController::Set(bool enable) {
    if (!host_.CheckLinkReady()) return false;
    // Nothing waits for the answer, so the flag goes back at once.
    host_.SetReady(true);
    TransmitBuffers& tx = host_.Tx();
    protocol::SetBeeper(enable).ComposeInto(tx);
    host_.SendFrame(tx.frame);
    return true;
}

bool BeeperController::OnReply(const protocol::Reply& reply) {
    const auto kind = reply.Kind();
    if (kind != protocol::ReplyKind::BeeperState && kind != protocol::ReplyKind::BeeperSet)
        return false;
    // A beeper reply that is not Done still returns false, so no state is reported for it.
    if (!reply.Done()) return false;
    const bool on = reply.BeeperOn();
    listeners_.Notify([on](BeeperListener& l) { l.OnBeeperState(on); });
    return true;
}

}  // namespace corvane
