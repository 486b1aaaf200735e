#pragma once
// The device's information: its type, size (inputs x outputs) and firmware version, read by a
// chain of three queries. The first goes through the connection guard, which it frees at once:
// the answers come while other exchanges may run, and each leads to the next query.

#include "protocol/Replies.h"
#include "session/Listeners.h"
#include "session/SessionHost.h"

#include <cstdint>

namespace corvane {

class DeviceInfoListener {
public:
    virtual ~DeviceInfoListener() = default;
    virtual void OnDeviceType(std::uint8_t /*type*/) {}
    virtual void OnDeviceSize(int /*inputs*/, int /*outputs*/) {}
    virtual void OnVersion(int /*major*/, int /*minor*/) {}
};

class DeviceInfoController {
public:
    explicit DeviceInfoController(SessionHost& host) : host_(host) {}

    void AddListener(DeviceInfoListener* listener) { listeners_.Add(listener); }
    void RemoveListener(DeviceInfoListener* listener) { listeners_.Remove(listener); }

    // The device-type query; false when the guard refused.
    bool Query();
    // An answer to one of the three queries; true when the reply was one.
    bool OnReply(const protocol::Reply& reply);

private:
    SessionHost& host_;
    Listeners<DeviceInfoListener> listeners_;
};

}  // namespace corvane
