#pragma once
// The factory reset: six commands, each sent on the answer to the one before, each sent once
// more when its answer is 3 s late and given up 3 s after that. The ready flag stays taken
// from the start until the last answer or until the operator has seen the time-out.

#include "framework/WindowTimers.h"
#include "protocol/Replies.h"
#include "session/Listeners.h"
#include "session/SessionHost.h"

namespace corvane {

class FactoryResetListener {
public:
    virtual ~FactoryResetListener() = default;
    // The sequence runs; step 1 goes out in 3 s.
    virtual void OnResetStarted() {}
    // Step (1..6) was answered: what it set is set.
    virtual void OnResetStepAnswered(int /*step*/) {}
    // The last step was answered; the ready flag is back.
    virtual void OnResetDone() {}
    // 900 ms after OnResetDone.
    virtual void OnResetFinished() {}
    // A step was given up. Call TimeOutSeen() once the operator has seen it.
    virtual void OnResetTimedOut() {}
};

class FactoryResetController {
public:
    static constexpr int kResetSteps = 6;
    // Step k is sent when timer kResetFirstTimer fires (step 1) or on the answer to step k - 1,
    // sent again when kResetFirstTimer + 2(k - 1) fires, and given up when the odd timer after
    // it fires.
    static constexpr int kResetFirstTimer = 2500;
    static constexpr int kResetLastTimer = 2511;
    static constexpr int kResetPeriod = 3000;
    static constexpr int kResetCloseTimer = 1006;
    static constexpr int kResetClosePeriod = 900;
    // What the first steps leave set: input HDMI 3, 1080P, audio INT.
    static constexpr int kResetInput = 3;
    static constexpr int kResetResolution = 2;
    static constexpr int kResetAudio = 1;

    FactoryResetController(SessionHost& host, Clock& clock);

    void AddListener(FactoryResetListener* listener) { listeners_.Add(listener); }
    void RemoveListener(FactoryResetListener* listener) { listeners_.Remove(listener); }

    // The connection guard: takes the ready flag, or refuses (false) as the session reports.
    bool Request();
    // After Request(): the operator confirmed (the sequence starts) or declined (the ready
    // flag comes back).
    void Start();
    void Decline();
    // A reply from the device; true when it answered the step that is out, which moves the
    // sequence on. A late or stray reply cannot send the later steps.
    bool OnReply(const protocol::Reply& reply);
    // The operator saw the time-out: the ready flag comes back.
    void TimeOutSeen();

    // The step whose frame is out and not yet answered, or 0.
    int SentStep() const { return sentStep_; }
    const WindowTimers& Timers() const { return timers_; }

private:
    void OnTimer(int id);
    void SendStep(int step);
    void OnStepAnswered(int step);

    SessionHost& host_;
    WindowTimers timers_;
    Listeners<FactoryResetListener> listeners_;
    int sentStep_ = 0;
};

}  // namespace corvane
