/*
 * Runs one device through a command as a queue of steps: PlanSteps turns the job into closures,
 * and RunStep runs them one at a time, each posted through the clock. A step sends through the
 * switcher and then waits, either for a controller's end callback or for the run's own timer from
 * WaitForAnswer. That timer covers answers no exchange timer guards: the device information, the
 * beeper and the TCP connection. The listener callbacks either advance with Next or end the run
 * with Finish. Finish keeps only the first result, clears the queue, cancels the wait, closes the
 * links unless confirmed, and posts onFinished. For apply, ApplyStep queues itself again after
 * each command, and before_, sent_, confirmed_ and pending_ carry over between rounds.
 */
#include "cli/DeviceRun.h"

#include "protocol/Vocabulary.h"

namespace corvane::cli {
namespace {

// The line settings the program opens every port with.
const serialio::LineSettings kLineSettings{115200, 'N', 8, 2, 3};

QString SlugText(std::span<const protocol::Term> terms, int number) {
    return QString::fromStdString(protocol::SlugOf(terms, number));
}

}  // namespace

// Running breaks out of the switch into the shared return, so it and any value the switch does not
// list read as "running".
QString ResultName(Result result) {
    switch (result) {
        case Result::Confirmed:
            return QStringLiteral("confirmed");
        case Result::TimeOut:
            return QStringLiteral("timeout");
        case Result::Refused:
            return QStringLiteral("refused");
        case Result::LinkFailed:
            return QStringLiteral("link-failed");
        case Result::Interrupted:
            return QStringLiteral("interrupted");
        case Result::Running:
            break;
    }
    return QStringLiteral("running");
}

// 130 is the code a shell reports for a process ended by Ctrl+C (128 plus SIGINT's 2); TimeOut and
// Running share the fallback 1.
int ExitCodeOf(Result result) {
    switch (result) {
        case Result::Confirmed:
            return 0;
        case Result::Refused:
            return 2;
        case Result::LinkFailed:
            return 3;
        case Result::Interrupted:
            return 130;
        case Result::TimeOut:
        case Result::Running:
            break;
    }
    return 1;
}

// The run registers with the session and every controller it drives, so their callbacks land in
// the private overrides below.
DeviceRun::DeviceRun(Clock& clock, QString device, const Job& job)
    : clock_(clock), device_(std::move(device)), job_(job), switcher_(clock) {
    switcher_.Session().AddObserver(this);
    switcher_.Switching().AddListener(this);
    switcher_.Firmware().AddListener(this);
    switcher_.Edid().AddListener(this);
    switcher_.Beeper().AddListener(this);
    switcher_.Reset().AddListener(this);
    switcher_.Info().AddListener(this);
}

// The timer is cancelled first, because its closure captures this and must not fire once the run
// is gone.
DeviceRun::~DeviceRun() {
    StopWaiting();
    switcher_.Session().EndSerialThread();
}

QJsonObject DeviceRun::Values() const {
    return StateValues(switcher_.State());
}

// The control mode is set before opening. On failure the session's reason becomes the detail, and
// the false return tells the caller not to call Start.
bool DeviceRun::OpenSerial(const QString& path, unsigned portNumber) {
    switcher_.SetControlMode(LinkState::kComMode);
    const DeviceSession::OpenResult open =
        switcher_.OpenSerial(path.toStdString(), portNumber, kLineSettings);
    if (!open.opened) {
        Finish(Result::LinkFailed, QStringLiteral("Open COM failed!"),
               QString::fromStdString(open.reason));
    }
    return open.opened;
}

// Start is left to OnTcpConnected. If no connection comes within kAnswerWaitMs, the timer sees
// tcpUp at 0 and ends the run as a link failure.
void DeviceRun::ConnectTcp(SocketFactory& sockets, Ipv4 address, std::uint16_t port) {
    switcher_.SetControlMode(LinkState::kTcpMode);
    switcher_.UseSockets(sockets);
    switcher_.ConnectTcp(address, port);
    // A failed attempt reports nothing: the wait ends it.
    WaitForAnswer();
}

// The connect wait is cancelled before the steps start, so it cannot end a run that is already
// connected.
void DeviceRun::OnTcpConnected() {
    StopWaiting();
    Start();
}

// A close at any point ends the run as a link failure; after an earlier Finish it changes nothing.
void DeviceRun::OnTcpClosed() {
    Finish(Result::LinkFailed, QStringLiteral("Connect to Matrix failed!"));
}

void DeviceRun::Start() {
    // A run already ended, for example by a failed open, plans and sends nothing.
    if (result_ != Result::Running) return;
    PlanSteps();
    Next();
}

// The controller reference that the closures capture belongs to switcher_, which lives as long as
// the run. onSwitch routes a send's bool through Sent, and the exchange then ends in OnSwitchEnd,
// which calls Next.
void DeviceRun::PlanSteps() {
    using K = Job::Kind;
    SwitchController& switching = switcher_.Switching();
    auto onSwitch = [this](auto send) { steps_.push_back([this, send] { Sent(send()); }); };
    switch (job_.kind) {
        case K::Info:
            // The firmware page's device query, the beeper query of a new link, and the
            // switch page's status chain.
            steps_.push_back([this] {
                // The flag is set before sending, so OnVersion advances only for this query. The
                // wait starts only if Sent did not already end the run.
                waitingForInfo_ = true;
                Sent(switcher_.Info().Query());
                if (result_ == Result::Running) WaitForAnswer();
            });
            steps_.push_back([this] { QueryBeeper(); });
            onSwitch([&switching] { return switching.QueryInput(); });
            break;
        case K::Apply:
            // The state is read as the pages read it: the beeper query of a new link and the
            // switch page's status chain.
            steps_.push_back([this] { QueryBeeper(); });
            onSwitch([&switching] { return switching.QueryInput(); });
            steps_.push_back([this] { ApplyStep(); });
            break;
        case K::Switch:
            // job_.value is read through this when the step runs, not when it is planned.
            onSwitch([this, &switching] { return switching.SelectInput(job_.value); });
            break;
        case K::Resolution:
            onSwitch([this, &switching] { return switching.SetResolution(job_.value); });
            break;
        case K::Audio:
            onSwitch([this, &switching] { return switching.SetAudio(job_.value); });
            break;
        case K::Vga:
            // The format goes with the input in use, which the page reads when it is shown;
            // the page offers the two buttons only while a VGA input is in use.
            onSwitch([&switching] { return switching.QueryInput(); });
            steps_.push_back([this, &switching] {
                // An input never reported reads as 0 and goes through the same check.
                const int input = switcher_.State().input.value_or(0);
                if (!protocol::IsVgaInput(input)) {
                    Finish(Result::Refused,
                           QStringLiteral("The input in use (%1) has no VGA format.")
                               .arg(SlugText(protocol::kInputs, input)));
                    return;
                }
                Sent(switching.SetVgaFormat(job_.value));
            });
            break;
        case K::AutoAdjust:
            onSwitch([&switching] { return switching.AutoAdjust(); });
            break;
        case K::Scaler:
            onSwitch([&switching] { return switching.Scaler(); });
            break;
        case K::EdidPreset:
        case K::EdidCopy:
            steps_.push_back([this] {
                // The controller is handed a callable that yields the job's choice, not the choice
                // itself.
                auto choice = [this] { return job_.edid; };
                EdidController& edid = switcher_.Edid();
                Sent(job_.kind == K::EdidPreset ? edid.StartPreset(choice)
                                                : edid.StartCopy(choice));
            });
            break;
        case K::Beep:
            steps_.push_back([this] {
                waitingForBeeper_ = true;
                // expectedBeeper_ makes OnBeeperState compare the device's report with the value
                // set.
                expectedBeeper_ = job_.value != 0;
                Sent(switcher_.Beeper().Set(job_.value != 0));
                if (result_ == Result::Running) WaitForAnswer();
            });
            break;
        case K::FactoryReset:
            steps_.push_back([this] {
                FactoryResetController& reset = switcher_.Reset();
                // ParseJob demanded --yes, so Start follows straight after Request in place of the
                // window's question. A Request not taken goes to Sent as false.
                const bool taken = reset.Request();
                if (taken) reset.Start();  // the question is answered by --yes
                Sent(taken);
            });
            break;
        case K::Firmware:
            steps_.push_back([this] {
                // A successful load reports the length through ImageLoaded, which Progress uses. A
                // failed load may already have ended the run through FileRefused with its own
                // message; otherwise the generic refusal is used.
                const auto loaded = switcher_.Firmware().LoadImage(job_.image, job_.imagePath);
                if (loaded != FirmwareController::LoadResult::Loaded) {
                    if (result_ == Result::Running)
                        Finish(Result::Refused, QStringLiteral("Invalid file(.fw)!"));
                    return;
                }
                Sent(switcher_.Firmware().StartUpgrade());
            });
            break;
    }
}

// No exchange timer guards the beeper query. With expectedBeeper_ empty, OnBeeperState only stops
// the wait and advances.
void DeviceRun::QueryBeeper() {
    waitingForBeeper_ = true;
    switcher_.Beeper().Query();
    WaitForAnswer();
}

// The first call records the state and runs the refusal and --check checks. Each later call comes
// from the queue, after the previous command's exchange has ended.
void DeviceRun::ApplyStep() {
    const ApplyRequest& request = job_.apply;
    const SwitcherState& state = switcher_.State();
    if (!before_) {
        before_ = state;
        // Without an input among the keys, the keys go with the input in use: only now is it
        // known, and still nothing has been changed.
        if (!request.desired[ApplyKey::Input]) {
            // For example, Vga asked without Input is judged against the input the device just
            // reported, with inputAsked false.
            const QString refusal = Refusal(request.desired, state.input.value_or(0), false);
            if (!refusal.isEmpty()) {
                Finish(Result::Refused, refusal);
                return;
            }
        }
        if (request.check) {
            Finish(Result::Confirmed);
            return;
        }
    }
    // Clearing pending_ keeps the status-chain reports that follow a command from counting as its
    // confirmation.
    pending_.reset();
    // With sent_, a key that was sent and still differs comes back as NotKept instead of being
    // sent again. With reread_, a missing value is read only once.
    const ApplyAction next = NextAction(request.desired, state, reread_, sent_);
    switch (next.kind) {
        case ApplyAction::Kind::Done:
            Finish(Result::Confirmed);
            return;
        case ApplyAction::Kind::NotKept:
            // The message gives the value asked and the value the device reports, which reads as 0
            // when unknown.
            Finish(Result::TimeOut,
                   QStringLiteral("The device confirmed %1=%2 but reports %3.")
                       .arg(KeyName(next.key), ValueName(next.key, next.value),
                            ValueName(next.key, ValueOf(state, next.key).value_or(0))));
            return;
        case ApplyAction::Kind::Read:
            // The status chain after an input change reads only part of the state.
            reread_ = true;
            // ApplyStep is queued before the query goes out, so the Next that ends the chain runs
            // it.
            steps_.push_back([this] { ApplyStep(); });
            Sent(switcher_.Switching().QueryInput());
            return;
        case ApplyAction::Kind::Send:
            steps_.push_back([this] { ApplyStep(); });
            SendChange(next);
            return;
    }
}

// The key's bit in sent_ and pending_ are set before sending. A beeper answer comes through
// OnBeeperState, which records the confirmation and advances.
void DeviceRun::SendChange(const ApplyAction& change) {
    sent_ |= 1u << unsigned(change.key);
    pending_ = change.key;
    const bool beeper = change.key == ApplyKey::Beeper;
    if (beeper) {
        waitingForBeeper_ = true;
        expectedBeeper_ = change.value != 0;
    }
    Sent(switcher_.Set(change.key, change.value));
    // Nothing in the session times the beeper's answer.
    if (beeper && result_ == Result::Running) WaitForAnswer();
}

// Without --check, this counts only keys whose own command was confirmed with the value asked.
// With --check, it compares the state read with the values asked.
bool DeviceRun::Changed() const {
    if (!job_.apply.check) return confirmed_ != 0;
    for (const KeyChange& c : Changes())
        if (c.before != c.after) return true;
    return false;
}

std::vector<KeyChange> DeviceRun::Changes() const {
    // A refused run, or one that never read the state, reports no changes.
    if (!before_ || result_ == Result::Refused) return {};
    return cli::Changes(job_.apply.desired, *before_,
                        job_.apply.check ? nullptr : &switcher_.State());
}

// For example, with Audio pending, a kAudio report of the asked value sets Audio's bit. A report
// of another value, or a kInput report from the chain, sets nothing.
void DeviceRun::OnSwitchState(int kind, int value) {
    // A command's confirmation, as opposed to the reports of the status chain that follows it.
    static constexpr std::pair<int, ApplyKey> kKeys[] = {
        {SwitchListener::kInput, ApplyKey::Input},
        {SwitchListener::kAudio, ApplyKey::Audio},
        {SwitchListener::kResolution, ApplyKey::Resolution},
        {SwitchListener::kVgaFormat, ApplyKey::Vga},
    };
    for (const auto& [k, key] : kKeys) {
        if (k == kind && pending_ == key && job_.apply.desired[key] == value)
            confirmed_ |= 1u << unsigned(key);
    }
}

// A finished run posts nothing. The posted step runs only after the current callback has returned.
void DeviceRun::Next() {
    if (result_ != Result::Running) return;
    clock_.Post([this] { RunStep(); });
}

// The result is checked again because Finish may have run between the post and this call. An empty
// queue means every step has ended, so the run is confirmed.
void DeviceRun::RunStep() {
    if (result_ != Result::Running) return;
    if (steps_.empty()) {
        Finish(Result::Confirmed);
        return;
    }
    // The step is taken off the queue before it runs, since it may queue further steps (ApplyStep)
    // or clear the queue through Finish.
    auto step = std::move(steps_.front());
    steps_.pop_front();
    step();
}

void DeviceRun::Sent(bool sent) {
    // The session reported a refusal of the guard itself (OnLinkRefused); a refusal without a
    // report means an exchange is still out, which a fresh session never has.
    if (!sent && result_ == Result::Running)
        Finish(Result::LinkFailed, QStringLiteral("The link is busy."));
}

void DeviceRun::WaitForAnswer() {
    // Any earlier wait is cancelled, so at most one timer is out at a time.
    StopWaiting();
    wait_ = clock_.Schedule(kAnswerWaitMs, [this] {
        // wait_ is zeroed first, so the StopWaiting inside Finish does not cancel a token that has
        // already fired.
        wait_ = 0;
        const LinkState& link = switcher_.Session().Link();
        if (link.controlMode == LinkState::kTcpMode && link.tcpUp == 0) {
            Finish(Result::LinkFailed, QStringLiteral("Connect to Matrix failed!"));
        } else {
            Finish(Result::TimeOut, QStringLiteral("Time out!"));
        }
    });
}

void DeviceRun::StopWaiting() {
    if (wait_ != 0) clock_.Cancel(wait_);
    wait_ = 0;
}

void DeviceRun::OnLinkRefused(const QString& text) {
    Finish(Result::LinkFailed, text);
}

void DeviceRun::OnSerialLinkLost() {
    Finish(Result::LinkFailed, QStringLiteral("The serial link was lost."));
}

void DeviceRun::OnMainTimeout() {
    // The switcher has given up the status chain; the link is freed as the closed message does.
    switcher_.Session().SetReady(true);
    Finish(Result::TimeOut, QStringLiteral("Time out!"));
}

void DeviceRun::OnSwitchEnd(SwitchListener::End end) {
    if (end == SwitchListener::End::TimeOut) {
        // The controller is told the time-out was seen before the run ends.
        switcher_.Switching().TimeOutAcknowledged();
        Finish(Result::TimeOut, QStringLiteral("Time out!"));
        return;
    }
    Next();
}

void DeviceRun::Progress(int position) {
    // The position is clamped into the image, so with a length of 4096 a report of 5000 shows as
    // 4096 and -3 shows as 0.
    if (onProgress && result_ == Result::Running)
        onProgress(*this, std::clamp(position, 0, imageLength_), imageLength_);
}

void DeviceRun::OnVersion(int, int) {
    // Version reports that no Info step asked for are ignored.
    if (!waitingForInfo_) return;
    waitingForInfo_ = false;
    StopWaiting();
    Next();
}

void DeviceRun::Ended(FirmwareController::End end) {
    using E = FirmwareController::End;
    // The window closes its pop-up first; here there is none to wait for.
    if (FirmwareController::WaitsForFinish(end)) switcher_.Firmware().FinishEnd(end);
    // Upgraded and ScalerAccepted go on to the next step, NoImage is a refusal, and any other end
    // is a time-out carrying the controller's message.
    if (end == E::Upgraded || end == E::ScalerAccepted) {
        Next();
    } else if (end == E::NoImage) {
        Finish(Result::Refused, FirmwareController::EndMessage(end));
    } else {
        Finish(Result::TimeOut, FirmwareController::EndMessage(end));
    }
}

void DeviceRun::OnBeeperState(bool enabled) {
    if (!waitingForBeeper_) return;
    waitingForBeeper_ = false;
    StopWaiting();
    // A set whose report differs ends the run, and the message names the state the device kept.
    if (expectedBeeper_ && enabled != *expectedBeeper_) {
        Finish(Result::TimeOut, QStringLiteral("The device kept its beeper %1.")
                                    .arg(enabled ? QStringLiteral("on") : QStringLiteral("off")));
        return;
    }
    // Only apply leaves the beeper pending; a beep job confirms by reaching this point without a
    // mismatch.
    if (expectedBeeper_ && pending_ == ApplyKey::Beeper)
        confirmed_ |= 1u << unsigned(ApplyKey::Beeper);
    // Resetting the expectation means a later plain query compares nothing.
    expectedBeeper_.reset();
    Next();
}

void DeviceRun::OnResetTimedOut() {
    // The controller is told the time-out was seen before the run ends.
    switcher_.Reset().TimeOutSeen();
    Finish(Result::TimeOut, QStringLiteral("Time out!"));
}

void DeviceRun::OnEdidEnd(EdidListener::End end) {
    if (end == EdidListener::End::TimeOut) {
        // The controller is told the time-out was seen before the run ends.
        switcher_.Edid().TimeOutAcknowledged();
        Finish(Result::TimeOut, QStringLiteral("Time out!"));
        return;
    }
    Next();
}

void DeviceRun::Interrupt() {
    if (result_ != Result::Running) return;
    Finish(Result::Interrupted, QStringLiteral("Interrupted"));
}

void DeviceRun::Finish(Result result, const QString& error, const QString& detail) {
    // Only the first result counts; later calls, such as a close that follows a failure, change
    // nothing.
    if (result_ != Result::Running) return;
    result_ = result;
    error_ = error;
    detail_ = detail;
    StopWaiting();
    steps_.clear();
    // Nothing more goes out: the port is released (its thread ends with the run) and the
    // connection closed.
    if (result != Result::Confirmed) {
        switcher_.CloseSerial();
        switcher_.CloseTcp();
    }
    // onFinished is posted, so it runs after Finish's caller has returned. A confirmed run leaves
    // the links open.
    if (onFinished) clock_.Post([this] { onFinished(*this); });
}

}  // namespace corvane::cli
