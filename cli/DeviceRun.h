#pragma once
// One device's part of a command: its switcher, and the steps the command takes through the
// switcher's exchanges. The steps are the pages' own, and what a window would show in a pop-up
// ends the run with a result.

#include "cli/Job.h"
#include "session/Switcher.h"

#include <QJsonObject>
#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace corvane::cli {

enum class Result { Running, Confirmed, TimeOut, Refused, LinkFailed, Interrupted };
QString ResultName(Result result);
int ExitCodeOf(Result result);

class DeviceRun final : private SessionObserver,
                        private SwitchListener,
                        private FirmwareController::Listener,
                        private BeeperListener,
                        private FactoryResetListener,
                        private EdidListener,
                        private DeviceInfoListener {
public:
    // Waited for an answer that no timer of an exchange guards (the device information and
    // the beeper), and for a TCP connection: as long as the pages' own time-out.
    static constexpr int kAnswerWaitMs = DeviceSession::kTimeoutPeriod;

    DeviceRun(Clock& clock, QString device, const Job& job);
    ~DeviceRun() override;

    // Opens the port; false (and the run ended as a link failure) when it cannot be opened.
    bool OpenSerial(const QString& path, unsigned portNumber);
    // Connects; the steps start once the connection stands.
    void ConnectTcp(SocketFactory& sockets, Ipv4 address, std::uint16_t port);
    void Start();
    // Ctrl+C: nothing more is sent and the port is released.
    void Interrupt();

    const QString& Device() const { return device_; }
    Result GetResult() const { return result_; }
    const QString& Error() const { return error_; }
    const QString& ErrorDetail() const { return detail_; }
    // What the device told or confirmed during the run, by the CLI's names.
    QJsonObject Values() const;
    const Job& GetJob() const { return job_; }
    // apply: whether the device confirmed a change (with --check: whether it would change), and
    // each key's value before and after (with --check: as asked).
    bool Changed() const;
    std::vector<KeyChange> Changes() const;

    std::function<void(DeviceRun&)> onFinished;
    std::function<void(DeviceRun&, int position, int length)> onProgress;

private:
    // SessionObserver
    void OnLinkRefused(const QString& text) override;
    void OnSerialLinkLost() override;
    void OnMainTimeout() override;
    void OnTcpConnected() override;
    void OnTcpClosed() override;
    // SwitchListener
    void OnSwitchState(int kind, int value) override;
    void OnSwitchEnd(SwitchListener::End end) override;
    // FirmwareController::Listener
    void RunLogCleared() override {}
    void RunLogLine(const QString&, FirmwareController::LineKind) override {}
    void ImageLoaded(const QString&, int length) override { imageLength_ = length; }
    void FileRefused(const QString& message) override { Finish(Result::Refused, message); }
    void Progress(int position) override;
    void Ended(FirmwareController::End end) override;
    // BeeperListener
    void OnBeeperState(bool enabled) override;
    // FactoryResetListener
    void OnResetDone() override { Next(); }
    void OnResetTimedOut() override;
    // EdidListener
    void OnEdidEnd(EdidListener::End end) override;
    // DeviceInfoListener
    void OnVersion(int major, int minor) override;

    void PlanSteps();
    void QueryBeeper();
    // apply, after the state was read: the refusal, then one change at a time.
    void ApplyStep();
    void SendChange(const ApplyAction& change);
    // Runs the next step once the handler that ended the last one has returned.
    void Next();
    void RunStep();
    // A step the guard refused: the session has said why, or an exchange is still out.
    void Sent(bool sent);
    void WaitForAnswer();
    void StopWaiting();
    void Finish(Result result, const QString& error = {}, const QString& detail = {});

    Clock& clock_;
    QString device_;
    Job job_;
    Switcher switcher_;

    std::deque<std::function<void()>> steps_;
    Clock::TimerToken wait_ = 0;
    bool waitingForBeeper_ = false;
    bool waitingForInfo_ = false;
    int imageLength_ = 0;
    std::optional<bool> expectedBeeper_;  // a set the device must report back
    // apply: the state read first, the keys sent and those the device confirmed (bits of
    // 1 << key), the one whose command is out, and whether the state was read again.
    std::optional<SwitcherState> before_;
    unsigned sent_ = 0;
    unsigned confirmed_ = 0;
    std::optional<ApplyKey> pending_;
    bool reread_ = false;
    Result result_ = Result::Running;
    QString error_;
    QString detail_;
};

}  // namespace corvane::cli
