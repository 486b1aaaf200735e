#pragma once
// One switcher kept on line for corvane-bridge and corvane-cli watch: it connects (the serial
// path opened anew each time, so a by-id link that moved is followed; or TCP), reads what the
// pages read, polls the input and what belongs to it, marks the switcher offline when a poll and
// its retry go unanswered or the link fails, and reconnects with a capped back-off. Commands
// from the front ends run one exchange at a time behind the poll in flight. A pass-through
// client may borrow the link; the whole state is read again when it gives it back.
//
// Every exchange goes through the switcher object; the reply gate lets only the exchange in
// flight take replies, so a late answer to one cannot end another.

#include "bridge/Front.h"
#include "protocol/Address.h"
#include "session/Switcher.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace corvane::bridge {

struct KeeperSettings {
    QString name;
    QString serialPort;                      // a device path; or
    std::optional<protocol::HostPort> host;  // a switcher on the network
    std::chrono::milliseconds poll{2000};    // between state reads
    unsigned portNumber = 1;                 // the serial session's number, for its log
};

class SwitcherKeeper final : public Front,
                             private SessionObserver,
                             private SwitchListener,
                             private BeeperListener,
                             private DeviceInfoListener {
    Q_OBJECT
public:
    static constexpr int kFirstBackoffMs = 500;
    static constexpr int kMaxBackoffMs = 5000;
    // The pages' time-out: the wait for a TCP connection and for answers no exchange times.
    static constexpr int kAnswerWaitMs = DeviceSession::kTimeoutPeriod;
    // A poll waits for its answer as long as the poll interval, within these bounds.
    static constexpr int kMinPollWaitMs = 1000;
    // Commands waiting beyond this are turned away as busy: a front end that floods cannot hold
    // the others up for minutes.
    static constexpr std::size_t kMaxQueued = 32;

    SwitcherKeeper(Clock& clock, SocketFactory& sockets, KeeperSettings settings,
                   QObject* parent = nullptr);
    ~SwitcherKeeper() override;

    // Connects and keeps connecting until Stop().
    void Start();
    // Closes the link; commands still waiting end offline.
    void Stop();

    // Front
    QString Name() const override { return settings_.name; }
    const Snapshot& State() const override { return snapshot_; }
    void Command(Setting setting, int value, Done done) override;

    // The pass-through. Lend asks for the link: polling stops, waiting commands and new ones end
    // busy, and once the exchange in flight has ended (and the link is up, connecting at once if
    // it is not) granted runs and everything received goes to receive, unassembled. lost runs
    // instead when the link fails or cannot be made; the loan is then over. Return ends the loan
    // (or the wait for it) and reads the whole state again.
    void Lend(DeviceSession::RawReceiver receive, std::function<void()> granted,
              std::function<void()> lost);
    void WriteRaw(const std::uint8_t* bytes, std::size_t count);
    void Return();

    int PollWaitMs() const;
    Switcher& Device() { return switcher_; }

private:
    enum class Phase { Stopped, Connecting, Waiting, Reading, Ready, Lent };
    // The exchange in flight.
    enum class Step { None, Info, Beeper, Status, Command };
    struct Job {
        bool poll = false;
        Setting setting = Setting::Input;
        int value = 0;
        Done done;
    };
    static Job PollJob() {
        Job job;
        job.poll = true;
        return job;
    }
    class WatchedSockets;

    void Connect();
    void LinkUp();
    void AttemptFailed(const QString& reason);
    void LinkDown(const QString& reason);
    void CloseLink();
    void ScheduleReconnect();
    void GoOnline();

    void SchedulePump();
    void Pump();
    void RunRead(Step step);
    void RunJob();
    void RunCommand(const Job& job);
    std::optional<QString> Inapplicable(const Job& job) const;
    void StepDone();
    void Miss();
    void EndCommand(Outcome outcome);
    void Finish(Job job, Outcome outcome, const QString& why = {});
    void FailQueued(Outcome outcome);
    void AbandonStep();
    void HandOver();
    void EndLoan(bool lost);

    void StartWait(int ms, std::function<void()> expired);
    void StopWait();
    void SchedulePoll();
    unsigned Allowed() const;
    void Refresh();
    QString Where() const;
    QString Describe(Setting setting, int value) const;

    // SessionObserver
    void OnLinkRefused(const QString& text) override;
    void OnSerialLinkLost() override;
    void OnMainTimeout() override;
    void OnTcpConnected() override;
    void OnTcpClosed() override;
    // SwitchListener
    void OnSwitchState(int, int) override {}
    void OnSwitchEnd(SwitchListener::End end) override;
    // BeeperListener
    void OnBeeperState(bool enabled) override;
    // DeviceInfoListener
    void OnVersion(int major, int minor) override;

    Clock& clock_;
    KeeperSettings settings_;
    std::unique_ptr<WatchedSockets> sockets_;  // outlives the switcher's TCP link
    Switcher switcher_;

    Phase phase_ = Phase::Stopped;
    Step step_ = Step::None;
    std::deque<Step> reads_;      // what is left to read after a connect or a loan
    std::deque<Job> jobs_;        // polls and commands, in order
    std::optional<Job> command_;  // the command in flight
    bool draining_ = false;       // a command of a lost link holds the switching exchange
    int misses_ = 0;              // unanswered reads in a row
    bool pollQueued_ = false;
    bool online_ = false;
    bool everOnline_ = false;
    bool failing_ = false;  // a failed attempt was logged since the last time on line
    std::int64_t lostAt_ = 0;
    int backoffMs_ = 0;
    Clock::TimerToken wait_ = 0;
    Clock::TimerToken pollTimer_ = 0;
    Clock::TimerToken reconnect_ = 0;
    bool pumpPosted_ = false;

    struct Loan {
        DeviceSession::RawReceiver receive;
        std::function<void()> granted;
        std::function<void()> lost;
    };
    std::optional<Loan> loan_;

    Snapshot snapshot_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace corvane::bridge
