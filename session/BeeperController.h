#pragma once
// The beeper: its state asked for when a link comes up, and set on the operator's wish. Neither
// holds the ready flag nor waits for its answer; the answers report the device's state.

#include "protocol/Replies.h"
#include "session/Listeners.h"
#include "session/SessionHost.h"

namespace corvane {

class BeeperListener {
public:
    virtual ~BeeperListener() = default;
    // The device said whether its beeper is on.
    virtual void OnBeeperState(bool enabled) = 0;
};

class BeeperController {
public:
    explicit BeeperController(SessionHost& host) : host_(host) {}

    void AddListener(BeeperListener* listener) { listeners_.Add(listener); }
    void RemoveListener(BeeperListener* listener) { listeners_.Remove(listener); }

    // The state query, sent without the connection guard.
    void Query();
    // Switches the beeper on or off through the connection guard; false when the guard refused.
    bool Set(bool enable);

    // The answers to the query and to a set, whenever they come: true when the reply was one.
    bool OnReply(const protocol::Reply& reply);

private:
    SessionHost& host_;
    Listeners<BeeperListener> listeners_;
};

}  // namespace corvane
