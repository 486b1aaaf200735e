#pragma once
// EDID: loads an EDID preset into an input, or copies an output's EDID to an input. Each
// operation is announced by a preparation frame; the operation itself goes out once the device
// has confirmed the preparation.

#include "framework/Clock.h"
#include "framework/WindowTimers.h"
#include "protocol/Replies.h"
#include "session/Listeners.h"
#include "session/SessionHost.h"

#include <functional>

namespace corvane {

// What the operation is made of: positions in the EDID lists (protocol/Vocabulary.h), from 0.
struct EdidChoice {
    int preset = 0;      // in kEdidPresets: the fifteen in device order, then the default EDID
    int target = 0;      // in EdidInputs(): the input the preset goes to
    int source = 0;      // in kOutputs: the output whose EDID is copied
    int copyTarget = 0;  // in EdidCopyInputs(): the input it is copied to
};

class EdidListener {
public:
    enum class End { Confirmed, TimeOut };

    virtual ~EdidListener() = default;
    // The operation is over. After End::Confirmed the link is free again; after End::TimeOut it
    // stays taken until EdidController::TimeOutAcknowledged() (the "Time out!" message closed).
    virtual void OnEdidEnd(End end) = 0;
};

class EdidController {
public:
    static constexpr int kTimeoutTimer = 1000;
    static constexpr int kTimeoutPeriod = 7000;
    // Asked when the device is ready for the operation: it is built from the choice as it stands
    // then, not as it stood at the start.
    using ChoiceSource = std::function<EdidChoice()>;

    EdidController(SessionHost& host, Clock& clock);
    EdidController(const EdidController&) = delete;
    EdidController& operator=(const EdidController&) = delete;

    void AddListener(EdidListener* listener) { listeners_.Add(listener); }
    void RemoveListener(EdidListener* listener) { listeners_.Remove(listener); }

    // Takes the link and sends the preparation once the caller's handler has returned; false
    // when the link cannot be taken. The one time-out runs from here across both steps.
    bool StartPreset(ChoiceSource choice) { return Start(false, std::move(choice)); }
    bool StartCopy(ChoiceSource choice) { return Start(true, std::move(choice)); }

    // A reply from the device; true when it was the answer the operation waited for.
    bool OnReply(const protocol::Reply& reply);
    // The "Time out!" message was closed: the link is free again.
    void TimeOutAcknowledged() { host_.SetReady(true); }

    bool IsTimerRunning(int id) const { return timers_.IsRunning(id); }

private:
    bool Start(bool copy, ChoiceSource choice);
    void SendOperation();
    void OnTimer(int id);
    void Report(EdidListener::End end);

    SessionHost& host_;
    WindowTimers timers_;
    Listeners<EdidListener> listeners_;
    ChoiceSource choice_;
};

}  // namespace corvane
