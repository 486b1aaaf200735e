/*
 * Reads the device's type, size and version as a chain. Query sends the type query through the
 * guard. Each answer handled by OnReply composes the next query into the shared frame buffer and
 * posts a send request before telling listeners what arrived. The version answer ends the chain.
 */
#include "session/DeviceInfoController.h"

namespace corvane {

using protocol::ReplyKind;

bool DeviceInfoController::Query() {
    if (!host_.CheckLinkReady()) return false;
    host_.SetReady(true);
    TransmitBuffers& tx = host_.Tx();
    protocol::DeviceTypeQuery().ComposeInto(tx);
    host_.SendFrame(tx.frame);
    return true;
}

bool DeviceInfoController::OnReply(const protocol::Reply& reply) {
    TransmitBuffers& tx = host_.Tx();
    switch (reply.Kind()) {
        case ReplyKind::DeviceType:
            // The query is only composed here. The posted request sends whatever frame the buffer
            // holds when it runs.
            protocol::DeviceSizeQuery().ComposeInto(tx);
            host_.PostSendRequest(kSendFirmwareFrame);
            listeners_.Notify([&](DeviceInfoListener& l) { l.OnDeviceType(reply.Value()); });
            return true;
        case ReplyKind::DeviceSize:
            protocol::VersionQuery().ComposeInto(tx);
            host_.PostSendRequest(kSendFirmwareFrame);
            listeners_.Notify(
                [&](DeviceInfoListener& l) { l.OnDeviceSize(reply.Value(), reply.Second()); });
            return true;
        case ReplyKind::Version:
            listeners_.Notify(
                [&](DeviceInfoListener& l) { l.OnVersion(reply.Value(), reply.Second()); });
            return true;
        // Any other reply kind is left for other handlers and returns false.
        default:
            return false;
    }
}

}  // namespace corvane
