/*
 * Keeps one switcher connected and answering. Start calls Connect, which opens the serial port by
 * name or starts a TCP connect; LinkUp then queues the Info, Beeper and Status reads, and Pump
 * runs them one at a time until GoOnline marks the switcher on line and starts the poll grid.
 * Commands queue in jobs_ behind polls and go out through RunCommand; the listener callbacks end
 * each exchange through StepDone or EndCommand, and expired waits end it through Miss. Failures go
 * through AttemptFailed (never on line yet) or LinkDown, which both close the link and schedule a
 * reconnect with a doubling back-off. A pass-through client can Lend the link: Pump hands it over
 * once no exchange is in flight, and Return starts the full read again.
 */
#include "bridge/SwitcherKeeper.h"

#include "protocol/Vocabulary.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcKeeper, "corvane.keeper")

namespace corvane::bridge {
namespace {

// The line settings the program opens every port with.
const serialio::LineSettings kLineSettings{115200, 'N', 8, 2, 3};

QString Slug(std::span<const protocol::Term> terms, int number) {
    return QString::fromStdString(protocol::SlugOf(terms, number));
}

// Built from the view's pointer and length, so a view that is not null-terminated is read
// correctly.
QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The socket layer reports a failed connect as Qt's socket error plus one.
QString ConnectError(int code) {
    // Example: a code of 1 becomes Qt's 0 and reads "connection refused"; an unlisted code such as
    // 4 reads "cannot connect (socket error 3)".
    switch (code - 1) {
        case 0:
            return QStringLiteral("connection refused");
        case 5:
            return QStringLiteral("connection timed out");
        case 7:
            return QStringLiteral("network unreachable");
        default:
            return QStringLiteral("cannot connect (socket error %1)").arg(code - 1);
    }
}

// Checked before a command is queued. Resolution and Audio take 1 up to their table's size, so a
// table of 5 entries accepts 1 to 5 and refuses 0 and 6; the beeper takes only 0 or 1.
bool InRange(Setting setting, int value) {
    auto within = [value](int low, int high) { return value >= low && value <= high; };
    switch (setting) {
        case Setting::Input:
            return protocol::IsInput(value);
        case Setting::Resolution:
            return within(1, static_cast<int>(protocol::kResolutions.size()));
        case Setting::Audio:
            return within(1, static_cast<int>(protocol::kAudioSources.size()));
        case Setting::Vga:
            // SCALER and AUTO ADJUST are reported, but are commands of their own.
            return within(protocol::kVgaRgbhv, protocol::kVgaYpbpr);
        case Setting::Beeper:
            return within(0, 1);
    }
    // Reached only for a Setting value outside the enumerators, which is refused.
    return false;
}

}  // namespace

// The platform's sockets, with a failed connect told to the keeper: the TCP link itself drops
// that news, and without it every refused attempt would wait out the whole connect time.
class SwitcherKeeper::WatchedSockets final : public SocketFactory {
public:
    WatchedSockets(SocketFactory& real, std::function<void(int)> failed)
        : real_(real), failed_(std::move(failed)) {}

    std::unique_ptr<StreamSocket> MakeStream(StreamSocket::Notify notify) override {
        // The caller's notify still sees every event first; only a connect event that carries a
        // non-zero error is then passed on to failed_. The lambda captures this, so sockets made
        // here depend on this factory staying alive.
        return real_.MakeStream([this, notify = std::move(notify)](int event, int error) {
            notify(event, error);
            if (event == StreamSocket::kConnect && error != 0) failed_(error);
        });
    }
    // Datagram sockets and the interface list come straight from the real factory, unwatched.
    std::unique_ptr<DatagramSocket> MakeDatagram(std::uint16_t port,
                                                 DatagramSocket::Readable readable) override {
        return real_.MakeDatagram(port, std::move(readable));
    }
    std::vector<NetInterface> Interfaces() override { return real_.Interfaces(); }

private:
    SocketFactory& real_;
    std::function<void(int)> failed_;
};

SwitcherKeeper::SwitcherKeeper(Clock& clock, SocketFactory& sockets, KeeperSettings settings,
                               QObject* parent)
    : clock_(clock),
      settings_(std::move(settings)),
      sockets_(std::make_unique<WatchedSockets>(
          sockets,
          [this](int error) {
              // Told from inside the socket's own
              // notification, which closing it would end.
              clock_.Post([this, error, alive = std::weak_ptr(alive_)] {
                  // The call runs later from the clock. alive_ guards against a keeper destroyed
                  // in between, and the phase check drops a failure that arrives after the attempt
                  // has already connected, timed out or been stopped.
                  if (!alive.expired() && phase_ == Phase::Connecting)
                      AttemptFailed(ConnectError(error));
              });
          })),
      switcher_(clock) {
    setParent(parent);
    // The gate asks Allowed() for each reply, so only the exchange named by step_, or a draining
    // switch, can consume it.
    switcher_.SetReplyGate([this] { return Allowed(); });
    switcher_.Session().AddObserver(this);
    switcher_.Switching().AddListener(this);
    switcher_.Beeper().AddListener(this);
    switcher_.Info().AddListener(this);
    // Only TCP mode gets the watched sockets, so a refused connect reaches AttemptFailed at once
    // instead of waiting out kAnswerWaitMs.
    if (settings_.host) {
        switcher_.SetControlMode(LinkState::kTcpMode);
        switcher_.UseSockets(*sockets_, settings_.host->port);
    } else {
        switcher_.SetControlMode(LinkState::kComMode);
    }
}

// alive_ is reset first, so any pump or connect-failure call still posted on the clock finds it
// expired and does nothing. Blocking signals keeps the Refresh inside Stop from emitting Changed
// while the object is being destroyed.
SwitcherKeeper::~SwitcherKeeper() {
    alive_.reset();
    blockSignals(true);
    Stop();
}

int SwitcherKeeper::PollWaitMs() const {
    // The interval is capped at 2^30 ms before it is narrowed to int, then clamped to the range
    // kMinPollWaitMs to kAnswerWaitMs. A 200 ms poll still waits 1000 ms; a 2000 ms poll waits
    // 2000 ms when kAnswerWaitMs is at least that.
    const auto poll = static_cast<int>(std::min<std::int64_t>(settings_.poll.count(), 1 << 30));
    return std::clamp(poll, kMinPollWaitMs, kAnswerWaitMs);
}

QString SwitcherKeeper::Where() const {
    if (!settings_.host) return settings_.serialPort;
    const protocol::Ipv4 a = settings_.host->address;
    return QStringLiteral("%1.%2.%3.%4:%5")
        .arg(a >> 24)
        .arg((a >> 16) & 0xFF)
        .arg((a >> 8) & 0xFF)
        .arg(a & 0xFF)
        .arg(settings_.host->port);
}

QString SwitcherKeeper::Describe(Setting setting, int value) const {
    switch (setting) {
        case Setting::Input:
            return QStringLiteral("input ") + Slug(protocol::kInputs, value);
        case Setting::Resolution:
            return QStringLiteral("resolution ") + Slug(protocol::kResolutions, value);
        case Setting::Audio:
            return QStringLiteral("audio ") + Slug(protocol::kAudioSources, value);
        case Setting::Vga:
            return QStringLiteral("vga ") + Slug(protocol::kVgaFormats, value);
        case Setting::Beeper:
            // Any non-zero beeper value reads as on, matching how the beeper command compares it.
            return value != 0 ? QStringLiteral("beeper on") : QStringLiteral("beeper off");
    }
    return {};
}

// ---- the link ----

void SwitcherKeeper::Start() {
    // Starts only from Stopped; a keeper that is already connecting, waiting or on line is left as
    // it is.
    if (phase_ != Phase::Stopped) return;
    Connect();
}

void SwitcherKeeper::Stop() {
    if (phase_ == Phase::Stopped) return;
    // Set first, so that AttemptFailed and LinkDown ignore any failure reported while the link is
    // being closed below.
    phase_ = Phase::Stopped;
    AbandonStep();
    FailQueued(Outcome::Offline);
    if (loan_) EndLoan(true);
    CloseLink();
    // The poll and reconnect timers are both cancelled and zeroed; AbandonStep has already cleared
    // wait_.
    for (Clock::TimerToken* t : {&pollTimer_, &reconnect_}) {
        if (*t != 0) clock_.Cancel(*t);
        *t = 0;
    }
    online_ = false;
    Refresh();
}

void SwitcherKeeper::Connect() {
    // Zeroed because this runs either from the reconnect timer, which has fired, or after Lend has
    // cancelled it.
    reconnect_ = 0;
    phase_ = Phase::Connecting;
    if (settings_.host) {
        // The connect finishes later through OnTcpConnected. The wait bounds it to kAnswerWaitMs,
        // and a refusal arrives sooner through the watched sockets.
        switcher_.ConnectTcp(settings_.host->address, settings_.host->port);
        StartWait(kAnswerWaitMs, [this] {
            AttemptFailed(QStringLiteral("no connection within %1 s").arg(kAnswerWaitMs / 1000));
        });
        return;
    }
    // Opened by its name every time: a by-id link follows the adapter to its new ttyUSB.
    const DeviceSession::OpenResult open = switcher_.OpenSerial(
        settings_.serialPort.toStdString(), settings_.portNumber, kLineSettings);
    // The serial open is synchronous, so on success the link comes up right here.
    if (!open.opened) {
        AttemptFailed(QString::fromStdString(open.reason));
        return;
    }
    LinkUp();
}

void SwitcherKeeper::OnTcpConnected() {
    if (phase_ == Phase::Connecting) LinkUp();
}

void SwitcherKeeper::LinkUp() {
    // Ends the connect wait, then queues the three reads of a fresh link. Pump runs them in order
    // and calls GoOnline once the list is empty.
    StopWait();
    phase_ = Phase::Reading;
    reads_ = {Step::Info, Step::Beeper, Step::Status};
    misses_ = 0;
    SchedulePump();
}

// A connection that never got as far as on line.
void SwitcherKeeper::AttemptFailed(const QString& reason) {
    // failing_ lets only the first failure of a run of attempts log a warning; GoOnline clears it.
    if (phase_ == Phase::Stopped) return;
    if (!failing_) {
        qCWarning(lcKeeper, "%s: cannot reach it on %s: %s; trying again",
                  qUtf8Printable(settings_.name), qUtf8Printable(Where()), qUtf8Printable(reason));
        failing_ = true;
    }
    AbandonStep();
    if (loan_) EndLoan(true);
    CloseLink();
    phase_ = Phase::Waiting;
    ScheduleReconnect();
}

// The link failed, or the switcher stopped answering.
void SwitcherKeeper::LinkDown(const QString& reason) {
    // Only a link that was up counts here; a loss reported while connecting, waiting or stopped is
    // dropped (AttemptFailed covers connecting).
    if (phase_ != Phase::Reading && phase_ != Phase::Ready && phase_ != Phase::Lent) return;
    // A link that failed during its first reads was never announced on line, so it is treated as a
    // failed attempt and nothing is logged as lost.
    if (!online_) {
        AttemptFailed(reason);
        return;
    }
    qCWarning(lcKeeper, "%s: lost: %s", qUtf8Printable(settings_.name), qUtf8Printable(reason));
    online_ = false;
    failing_ = true;  // the attempts that follow are part of this loss
    // Kept for the "back on line after" figure that GoOnline logs.
    lostAt_ = clock_.Now();
    AbandonStep();
    FailQueued(Outcome::Offline);
    if (loan_) EndLoan(true);
    CloseLink();
    if (pollTimer_ != 0) clock_.Cancel(pollTimer_);
    pollTimer_ = 0;
    Refresh();
    phase_ = Phase::Waiting;
    ScheduleReconnect();
}

void SwitcherKeeper::CloseLink() {
    // The raw receiver is cleared first, so no bytes reach a pass-through client once the link is
    // closing.
    switcher_.Session().SetRawReceiver({});
    if (settings_.host) {
        switcher_.CloseTcp();
    } else {
        switcher_.CloseSerial();
    }
}

void SwitcherKeeper::ScheduleReconnect() {
    // The back-off doubles from kFirstBackoffMs up to kMaxBackoffMs: 500, 1000, 2000, 4000, then
    // 5000 for every later attempt. GoOnline resets it to zero.
    backoffMs_ = backoffMs_ == 0 ? kFirstBackoffMs : std::min(2 * backoffMs_, kMaxBackoffMs);
    reconnect_ = clock_.Schedule(backoffMs_, [this] { Connect(); });
}

void SwitcherKeeper::GoOnline() {
    phase_ = Phase::Ready;
    misses_ = 0;
    backoffMs_ = 0;
    failing_ = false;
    if (!online_) {
        const SwitcherState& s = switcher_.State();
        // everOnline_ chooses between the reconnect log, timed from lostAt_, and the first-connect
        // log with device details; a detail not yet known prints as 0.
        if (everOnline_) {
            qCInfo(lcKeeper, "%s: back on line after %.1f s", qUtf8Printable(settings_.name),
                   static_cast<double>(clock_.Now() - lostAt_) / 1000.0);
        } else {
            qCInfo(lcKeeper, "%s: on line on %s: %s %dx%d, firmware %d.%d",
                   qUtf8Printable(settings_.name), qUtf8Printable(Where()),
                   qUtf8Printable(Text(protocol::DeviceTypeName(
                       static_cast<std::uint8_t>(s.deviceType.value_or(0))))),
                   s.inputs.value_or(0), s.outputs.value_or(0), s.versionMajor.value_or(0),
                   s.versionMinor.value_or(0));
        }
    }
    online_ = true;
    everOnline_ = true;
    Refresh();
    // The first poll lands on the shared grid, and the pump lets queued commands or a waiting loan
    // start.
    SchedulePoll();
    SchedulePump();
}

void SwitcherKeeper::OnSerialLinkLost() {
    LinkDown(QStringLiteral("the serial link failed"));
}

void SwitcherKeeper::OnTcpClosed() {
    if (phase_ == Phase::Connecting) {
        AttemptFailed(QStringLiteral("the connection was closed"));
        return;
    }
    LinkDown(QStringLiteral("the switcher closed the connection"));
}

void SwitcherKeeper::OnLinkRefused(const QString& text) {
    LinkDown(text);
}

// ---- exchanges ----

void SwitcherKeeper::SchedulePump() {
    // pumpPosted_ merges requests, so however many arrive before the clock runs the posted call,
    // Pump runs once. The weak pointer keeps a call posted before destruction from touching the
    // keeper.
    if (pumpPosted_) return;
    pumpPosted_ = true;
    clock_.Post([this, alive = std::weak_ptr(alive_)] {
        if (!alive.expired()) Pump();
    });
}

// Starts the next exchange once none is in flight.
void SwitcherKeeper::Pump() {
    // Cleared first, so anything Pump starts can post the next pump.
    pumpPosted_ = false;
    if (phase_ != Phase::Reading && phase_ != Phase::Ready) return;
    // One exchange at a time: nothing starts while a step is in flight or while a lost command
    // still holds the switching exchange.
    if (step_ != Step::None || draining_) return;
    // A loan waits only for the current exchange. It is handed over ahead of any remaining read or
    // queued job, in Reading as well as in Ready.
    if (loan_) {
        HandOver();
        return;
    }
    if (phase_ == Phase::Reading) {
        if (reads_.empty()) {
            GoOnline();
        } else {
            RunRead(reads_.front());
        }
        return;
    }
    if (!jobs_.empty()) RunJob();
}

// The reads of a connect: the firmware page's device query, the beeper query of a new link and
// the switch page's status chain.
void SwitcherKeeper::RunRead(Step step) {
    // step_ is set before the query, so the reply gate admits the answer and the listeners can
    // match it to this read.
    step_ = step;
    StartWait(PollWaitMs(), [this] { Miss(); });
    bool sent = true;
    switch (step) {
        case Step::Info:
            sent = switcher_.Info().Query();
            break;
        case Step::Beeper:
            // The beeper query's result is not checked, so sent stays true for it.
            switcher_.Beeper().Query();
            break;
        case Step::Status:
            sent = switcher_.Switching().QueryInput();
            break;
        case Step::None:
        case Step::Command:
            break;
    }
    // A refusal for a link that is down has been handled by now (OnLinkRefused).
    if (!sent && step_ == step) LinkDown(QStringLiteral("the link is not ready"));
}

void SwitcherKeeper::RunJob() {
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    if (!job.poll) {
        RunCommand(job);
        return;
    }
    // A poll clears its flag and sets the next grid poll before it runs, so a poll delayed behind
    // commands does not push the grid.
    pollQueued_ = false;
    SchedulePoll();
    RunRead(Step::Status);
}

// Polls fall on a grid of the interval on the clock, shared by every keeper of the process:
// the process then wakes once an interval for all its switchers rather than once for each
// (with 64 switchers a third of the processor time), and a keeper that reconnected falls back
// into step.
void SwitcherKeeper::SchedulePoll() {
    if (pollTimer_ != 0) clock_.Cancel(pollTimer_);
    // Clamped to at least 1 so the modulo never divides by zero. Example with a 2000 ms poll: at
    // clock 10700 the grid point is 1300 ms away, at least half the interval, so the poll fires at
    // 12000. At 11500 only 500 ms remain, under half, so 2000 is added and it fires at 14000;
    // polls thus stay at least half an interval apart.
    const std::int64_t poll = std::clamp<std::int64_t>(settings_.poll.count(), 1, 1 << 30);
    std::int64_t ms = poll - clock_.Now() % poll;
    if (ms < poll / 2) ms += poll;
    pollTimer_ = clock_.Schedule(static_cast<int>(ms), [this] {
        pollTimer_ = 0;
        // A poll still waiting behind commands sets the next one when it runs.
        if (phase_ != Phase::Ready || pollQueued_) return;
        jobs_.push_back(PollJob());
        pollQueued_ = true;
        SchedulePump();
    });
}

// Only Resolution, Audio and Vga depend on the input. They are refused when the input is unknown,
// or when the input in use lacks what the setting changes.
std::optional<QString> SwitcherKeeper::Inapplicable(const Job& job) const {
    const std::optional<int> input = switcher_.State().input;
    const bool needsInput = job.setting == Setting::Resolution || job.setting == Setting::Audio ||
                            job.setting == Setting::Vga;
    if (!needsInput) return std::nullopt;
    if (!input) return QStringLiteral("the input in use is not known");
    // ByNumber's result is dereferenced without a check, so the input held in the state must be
    // one listed in kInputs.
    const QString name = Text(protocol::ByNumber(protocol::kInputs, *input)->name);
    if (job.setting == Setting::Resolution && protocol::IsBypassInput(*input))
        return name + QStringLiteral(" bypasses the scaler");
    if (job.setting == Setting::Audio && !protocol::HasAudioSource(*input))
        return name + QStringLiteral(" has no audio source to choose");
    if (job.setting == Setting::Vga && !protocol::IsVgaInput(*input))
        return name + QStringLiteral(" is no VGA input");
    return std::nullopt;
}

// Checked against the input in use now, after the commands queued before it.
void SwitcherKeeper::RunCommand(const Job& job) {
    // A refused job never takes the exchange, so the pump is asked for the next job at once.
    if (const std::optional<QString> why = Inapplicable(job)) {
        Finish(job, Outcome::Refused, *why);
        SchedulePump();
        return;
    }
    // command_ and step_ are set before Set, so the reply gate admits the answer and the listeners
    // can end this command.
    command_ = job;
    step_ = Step::Command;
    const bool sent = switcher_.Set(job.setting, job.value);
    // Nothing in the session times the beeper's answer.
    if (sent && job.setting == Setting::Beeper) {
        StartWait(kAnswerWaitMs, [this] { EndCommand(Outcome::TimeOut); });
    }
    // command_ is checked again because a failed send may already have ended the command, for
    // instance through a refusal that took the link down.
    if (!sent && command_) {
        step_ = Step::None;
        Job held = std::move(*command_);
        command_.reset();
        Finish(std::move(held), Outcome::Busy, QStringLiteral("the link is held"));
        SchedulePump();
    }
}

void SwitcherKeeper::StepDone() {
    StopWait();
    misses_ = 0;
    step_ = Step::None;
    // In Reading the finished read is popped from reads_; in Ready the state is published, because
    // a poll or command answer may have changed it.
    if (phase_ == Phase::Reading) {
        if (!reads_.empty()) reads_.pop_front();
    } else {
        Refresh();
    }
    SchedulePump();
}

// No answer within the wait: the read goes again once, then the switcher counts as gone.
void SwitcherKeeper::Miss() {
    // Saved before AbandonStep resets step_.
    const Step missed = step_;
    AbandonStep();
    // StepDone resets misses_, so only two unanswered reads in a row take the link down. After a
    // single miss in Reading, the abandoned read is still at the front of reads_, so Pump simply
    // sends it again.
    if (++misses_ >= 2) {
        LinkDown(QStringLiteral("no answer, twice"));
        return;
    }
    // In Ready, a missed poll is put back at the front of the queue, ahead of any waiting
    // commands.
    if (phase_ == Phase::Ready && missed == Step::Status) {
        jobs_.push_front(PollJob());
        pollQueued_ = true;
    }
    SchedulePump();
}

void SwitcherKeeper::OnMainTimeout() {
    // A main time-out counts as a miss only during a status read; a command's time-out arrives
    // through OnSwitchEnd.
    if (step_ == Step::Status) Miss();
}

// Frees what the exchange in flight holds. A switching command holds its exchange until its own
// time-out, which then only frees it.
void SwitcherKeeper::AbandonStep() {
    StopWait();
    // For a status read, the session's main time-out is stopped, the switching exchange is
    // abandoned and the session is marked ready again.
    if (step_ == Step::Status) {
        switcher_.Session().StopMainTimeout();
        switcher_.Switching().Abandon();
        switcher_.Session().SetReady(true);
    }
    if (step_ == Step::Command && command_) {
        // A non-beeper command keeps the switching exchange busy until its own time-out. draining_
        // keeps Pump idle and lets the gate pass that switching reply until OnSwitchEnd clears the
        // flag.
        if (command_->setting != Setting::Beeper) draining_ = true;
        Job lost = std::move(*command_);
        command_.reset();
        Finish(std::move(lost), Outcome::Offline);
    }
    step_ = Step::None;
}

void SwitcherKeeper::OnSwitchEnd(SwitchListener::End end) {
    // The first end after an abandoned command only releases the drain: a time-out is
    // acknowledged, and the pump restarts.
    if (draining_ && step_ == Step::None) {
        if (end == SwitchListener::End::TimeOut) switcher_.Switching().TimeOutAcknowledged();
        draining_ = false;
        SchedulePump();
        return;
    }
    // A status read ends only on a confirmation; any other end is left to the read's wait or to
    // the main time-out.
    if (step_ == Step::Status && end == SwitchListener::End::Confirmed) {
        StepDone();
        return;
    }
    if (step_ != Step::Command) return;
    if (end == SwitchListener::End::TimeOut) {
        switcher_.Switching().TimeOutAcknowledged();
        EndCommand(Outcome::TimeOut);
    } else {
        EndCommand(Outcome::Confirmed);
    }
}

void SwitcherKeeper::OnBeeperState(bool enabled) {
    if (step_ == Step::Beeper) {
        StepDone();
        return;
    }
    // Otherwise only a beeper command is ended here, and it is confirmed only if the reported
    // state matches the value sent: sending 1 and hearing off ends as a time-out.
    if (step_ != Step::Command || !command_ || command_->setting != Setting::Beeper) return;
    EndCommand(enabled == (command_->value != 0) ? Outcome::Confirmed : Outcome::TimeOut);
}

void SwitcherKeeper::OnVersion(int, int) {
    // The info read counts as answered once the version arrives.
    if (step_ == Step::Info) StepDone();
}

void SwitcherKeeper::EndCommand(Outcome outcome) {
    StopWait();
    step_ = Step::None;
    Job job = std::move(*command_);
    command_.reset();
    // Whatever the device confirmed is in the state before the front end hears the end.
    Refresh();
    // After a time-out the next exchange is a poll: it tells whether the switcher still answers,
    // and a late confirmation then arrives while nothing waits for one.
    if (outcome == Outcome::TimeOut && !pollQueued_) {
        jobs_.push_front(PollJob());
        pollQueued_ = true;
    }
    // Finish posts the done callback, so the front end hears the outcome after this returns, with
    // any follow-up poll already queued.
    Finish(std::move(job), outcome);
    SchedulePump();
}

void SwitcherKeeper::Finish(Job job, Outcome outcome, const QString& why) {
    // Only outcomes other than Confirmed are logged; a non-empty why is appended in parentheses.
    if (outcome != Outcome::Confirmed) {
        const std::string_view name = OutcomeName(outcome);
        qCWarning(lcKeeper, "%s: %s: %.*s%s", qUtf8Printable(settings_.name),
                  qUtf8Printable(Describe(job.setting, job.value)), static_cast<int>(name.size()),
                  name.data(),
                  why.isEmpty() ? "" : qUtf8Printable(QStringLiteral(" (") + why + ')'));
    }
    // done is posted rather than called, so a front end that sends another command from its
    // callback never re-enters the keeper in the middle of a step.
    if (job.done) clock_.Post([done = std::move(job.done), outcome] { done(outcome); });
}

void SwitcherKeeper::FailQueued(Outcome outcome) {
    // The queue is emptied before any Finish. Polls carry no callback and are dropped without a
    // report.
    std::deque<Job> jobs = std::move(jobs_);
    jobs_.clear();
    pollQueued_ = false;
    for (Job& job : jobs) {
        if (!job.poll) Finish(std::move(job), outcome);
    }
}

void SwitcherKeeper::Command(Setting setting, int value, Done done) {
    // The checks run in order: value range, a loan, being offline, then a full queue. With
    // kMaxQueued at 32, a 33rd waiting command is refused as busy, and the polls in the queue do
    // not count toward the limit.
    Job job{.poll = false, .setting = setting, .value = value, .done = std::move(done)};
    if (!InRange(setting, value)) {
        Finish(std::move(job), Outcome::Refused, QStringLiteral("out of range"));
    } else if (loan_) {
        Finish(std::move(job), Outcome::Busy, QStringLiteral("a pass-through client has the link"));
    } else if (!online_ || phase_ == Phase::Stopped) {
        Finish(std::move(job), Outcome::Offline);
    } else if (std::count_if(jobs_.begin(), jobs_.end(), [](const Job& j) { return !j.poll; }) >=
               static_cast<std::ptrdiff_t>(kMaxQueued)) {
        Finish(std::move(job), Outcome::Busy,
               QStringLiteral("%1 commands are waiting").arg(kMaxQueued));
    } else {
        jobs_.push_back(std::move(job));
        SchedulePump();
    }
}

// ---- the pass-through ----

void SwitcherKeeper::Lend(DeviceSession::RawReceiver receive, std::function<void()> granted,
                          std::function<void()> lost) {
    loan_ = Loan{std::move(receive), std::move(granted), std::move(lost)};
    // Queued commands end Busy and polling stops at once; the handover itself waits for Pump.
    FailQueued(Outcome::Busy);
    if (pollTimer_ != 0) clock_.Cancel(pollTimer_);
    pollTimer_ = 0;
    Refresh();
    // Stopped ends the loan with lost at once. Waiting skips the back-off and connects now.
    // Reading and Ready hand over when the exchange in flight ends. Connecting is handed over by
    // the pump that LinkUp posts.
    switch (phase_) {
        case Phase::Stopped:
            EndLoan(true);
            break;
        case Phase::Waiting:
            // The client is not kept waiting for the back-off.
            if (reconnect_ != 0) clock_.Cancel(reconnect_);
            Connect();
            break;
        case Phase::Reading:
        case Phase::Ready:
            SchedulePump();
            break;
        case Phase::Connecting:
        case Phase::Lent:
            break;
    }
}

void SwitcherKeeper::HandOver() {
    // From here on every received byte goes to the raw receiver, and granted is called directly
    // rather than posted.
    phase_ = Phase::Lent;
    switcher_.Session().SetRawReceiver(loan_->receive);
    if (loan_->granted) loan_->granted();
}

void SwitcherKeeper::WriteRaw(const std::uint8_t* bytes, std::size_t count) {
    // Bytes from the client are dropped until the link has been handed over.
    if (phase_ == Phase::Lent) switcher_.Session().WriteRaw(bytes, count);
}

void SwitcherKeeper::Return() {
    if (!loan_) return;
    // A loan that was granted causes the whole state to be read again. A loan still waiting to be
    // granted just leaves the current reads or the Ready phase to carry on.
    const bool lent = phase_ == Phase::Lent;
    loan_.reset();
    if (lent) {
        switcher_.Session().SetRawReceiver({});
        // The client may have changed anything, or upgraded the firmware.
        phase_ = Phase::Reading;
        reads_ = {Step::Info, Step::Beeper, Step::Status};
        misses_ = 0;
    }
    Refresh();
    SchedulePump();
}

void SwitcherKeeper::EndLoan(bool lost) {
    std::optional<Loan> loan = std::move(loan_);
    loan_.reset();
    if (phase_ == Phase::Lent) switcher_.Session().SetRawReceiver({});
    // lost is posted, and only when the caller asks for it; a plain return never calls it.
    if (lost && loan && loan->lost) clock_.Post(std::move(loan->lost));
    Refresh();
}

// ---- timers and state ----

void SwitcherKeeper::StartWait(int ms, std::function<void()> expired) {
    // Only one wait is armed at a time, since starting one cancels the last. The timer zeroes
    // wait_ before calling expired, so a wait started inside expired is kept.
    StopWait();
    wait_ = clock_.Schedule(ms, [this, expired = std::move(expired)] {
        wait_ = 0;
        expired();
    });
}

void SwitcherKeeper::StopWait() {
    if (wait_ != 0) clock_.Cancel(wait_);
    wait_ = 0;
}

unsigned SwitcherKeeper::Allowed() const {
    // The gate's mask: each read admits only its own kind of reply, and a command admits beeper or
    // switching replies by its setting. With no step, only a draining command's switching reply
    // passes; otherwise nothing does.
    switch (step_) {
        case Step::Info:
            return kDeviceInfo;
        case Step::Beeper:
            return kBeeper;
        case Step::Status:
            return kSwitching;
        case Step::Command:
            return command_ && command_->setting == Setting::Beeper ? kBeeper : kSwitching;
        case Step::None:
            break;
    }
    return draining_ ? kSwitching : 0u;
}

void SwitcherKeeper::Refresh() {
    Snapshot next;
    // The snapshot is built whole and compared with the last one, so Changed fires only when the
    // state, online or busy actually differ.
    static_cast<SwitcherState&>(next) = switcher_.State();
    next.online = online_;
    next.busy = loan_.has_value();
    if (next == snapshot_) return;
    snapshot_ = next;
    emit Changed();
}

}  // namespace corvane::bridge
