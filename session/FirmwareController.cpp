#include "session/FirmwareController.h"

#include "session/FirmwareFile.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace corvane {
namespace {

using protocol::ReplyKind;

constexpr int kRetryPeriod = 3000;
constexpr int kPausePeriod = 50;

}  // namespace

FirmwareController::FirmwareController(SessionHost& host, Clock& clock)
    : host_(host), timers_(clock, [this](int id) { OnTimer(id); }) {}

QString FirmwareController::EndMessage(End end) {
    switch (end) {
        case End::NoImage:
            return QStringLiteral("Please open the file(.fw)!");
        case End::TimedOut:
        case End::UnexpectedAcknowledgement:
        case End::ScalerTimedOut:
            // The operator is told of a stopped run as of a time-out; the log says why.
            return QStringLiteral("Time out!");
        case End::Upgraded:
        case End::ScalerAccepted:
            break;
    }
    return {};
}

bool FirmwareController::WaitsForFinish(End end) {
    return !EndMessage(end).isEmpty();
}

FirmwareController::LoadResult FirmwareController::LoadFile(const QString& path) {
    if (stage_ != Stage::Idle) return LoadResult::Busy;
    const FirmwareFile file = ReadFirmwareFile(path.toStdString());
    switch (file.status) {
        case FirmwareFile::Status::Unreadable:
            return LoadResult::Unreadable;
        case FirmwareFile::Status::NotAFile:
            listeners_.Notify(
                [](Listener& l) { l.FileRefused(QString::fromLatin1(kInvalidFirmwareFile)); });
            return LoadResult::Refused;
        case FirmwareFile::Status::Read:
            break;
    }
    return LoadImage(file.bytes, QFileInfo(path).absoluteFilePath());
}

FirmwareController::LoadResult FirmwareController::LoadImage(std::span<const std::uint8_t> file,
                                                             const QString& path) {
    if (stage_ != Stage::Idle) return LoadResult::Busy;
    // An empty image or one cut short can leave the device unable to start: never send those.
    if (!IsAcceptableFirmwareLength(static_cast<long long>(file.size()))) {
        listeners_.Notify(
            [](Listener& l) { l.FileRefused(QString::fromLatin1(kInvalidFirmwareFile)); });
        return LoadResult::Refused;
    }
    imageLength_ = static_cast<int>(file.size());
    std::memcpy(image_.data(), file.data(), file.size());
    std::fill(image_.begin() + imageLength_, image_.end(), 0);
    TransformFirmware(image_.data(), imageLength_);
    listeners_.Notify([&](Listener& l) { l.ImageLoaded(path, imageLength_); });
    return LoadResult::Loaded;
}

bool FirmwareController::StartUpgrade() {
    if (!host_.CheckLinkReady()) return false;
    if (!HasImage()) {
        ReportEnd(End::NoImage);
        return true;
    }
    failed_ = false;
    listeners_.Notify([](Listener& l) { l.RunLogCleared(); });
    Log(QStringLiteral("->Upgrading MCU...\r\n"));
    plan_ = BlockPlan(imageLength_);
    unanswered_ = 0;
    EnterStage(Stage::Start);
    SendStageFrame();
    timers_.SetTimer(kStartRetryTimer, kRetryPeriod);
    return true;
}

bool FirmwareController::StartScalerUpgrade() {
    if (!host_.CheckLinkReady()) return false;
    protocol::ScalerUpgrade().ComposeInto(host_.Tx());
    host_.PostSendRequest(kSendFirmwareFrame);
    scalerPending_ = true;
    timers_.SetTimer(kScalerRetryTimer, kRetryPeriod);
    return true;
}

void FirmwareController::FinishEnd(End end) {
    switch (end) {
        case End::NoImage:
        case End::ScalerTimedOut:
            host_.SetReady(true);
            break;
        case End::TimedOut:
        case End::UnexpectedAcknowledgement:
            host_.SetReady(true);
            plan_.Restart();
            failed_ = true;
            Log(QStringLiteral("->MCU upgrade failed\r\n"), LineKind::Failure);
            break;
        case End::Upgraded:
        case End::ScalerAccepted:
            break;
    }
}

// Each answer counts only in the stage that waits for it, and only once the stage's request
// has gone out: a late or repeated answer to an earlier step is ignored.
bool FirmwareController::OnReply(const protocol::Reply& reply) {
    const bool sent = sends_ > 0;
    switch (reply.Kind()) {
        case ReplyKind::UpgradeStartAccepted:
            if (stage_ != Stage::Start || !sent) return false;
            EnterStage(Stage::Request80);
            StartPause(kRequest80Timer);
            return true;
        case ReplyKind::Request80Accepted:
            if (stage_ != Stage::Request80 || !sent) return false;
            EnterStage(Stage::Request10);
            SendStageFrame();
            timers_.SetTimer(kRequest10RetryTimer, kRetryPeriod);
            return true;
        case ReplyKind::Request10Accepted:
            if (stage_ != Stage::Request10 || !sent) return false;
            plan_.Restart();
            EnterStage(Stage::Block);
            host_.Tx().block.fill(0);
            SendStageFrame();
            FillBlockData(image_.data(), imageLength_, plan_.Position(),
                          host_.Tx().block.data() + 1);
            StartPause(kBlockDataTimer);
            return true;
        case ReplyKind::BlockAccepted:
            return OnBlockAccepted(reply.Steer());
        case ReplyKind::DeviceBack:
            // Outside a run nothing was upgraded, whatever the device says.
            if (stage_ != Stage::Reboot || !sent) return false;
            Succeed();
            return true;
        case ReplyKind::ScalerUpgradeAccepted:
            if (!scalerPending_) return false;
            timers_.KillTimer(kScalerRetryTimer);
            timers_.KillTimer(kScalerFailTimer);
            scalerPending_ = false;
            host_.SetReady(true);
            ReportEnd(End::ScalerAccepted);
            return true;
        default:
            return false;
    }
}

// The acknowledgement carries no block number, so the controller keeps count of the data
// blocks that are still owed an answer. An answer that comes when none is owed is one too many:
// the device answered some block twice, or a late answer was taken for a newer block's. Which
// block each earlier answer belonged to, and so where its steering byte applied, is then no
// longer certain, and the run stops rather than report an image that may be wrong.
//
// While answers and blocks pair one to one, an answer arriving after a block's data went out is
// that block's: everything older has had its answer. A block that went out twice is owed two
// answers. The first accepts it; the run waits for the second, or until the resend's answer is
// overdue (kBlockFailTimer), before the next block goes out, so that the second is not taken for
// the next block's. If the resend's answer never comes it is written off; should it come after
// all, the count is one short from then on, and the surplus shows at the latest after the last
// block, where the device's last answer arrives with nothing owed, before it answers the
// reboot probe.
//
// Not even a surplus that arrives before the next block's announcement went out is harmless:
// it may be the true answer to the block just accepted, arriving behind a stale one that was
// taken for it.
bool FirmwareController::OnBlockAccepted(std::uint8_t steer) {
    if (stage_ != Stage::Block && stage_ != Stage::BlockAccepted && stage_ != Stage::Reboot)
        return false;
    // An answer nobody was owed still ends the run: it was taken.
    if (!TakeDueAcknowledgement()) return true;
    // A late answer to the last block's second send: expected, and nothing left to steer.
    if (stage_ == Stage::Reboot) return true;
    if (stage_ == Stage::BlockAccepted) {
        // Both answers are the same block's; if they steer differently one of them is not.
        if (steer != pendingSteer_) {
            FailOutOfTurn();
            return true;
        }
        if (unanswered_ == 0 && !ResendDataDue()) NextBlock(pendingSteer_);
        return true;
    }
    // Every send answered; or the last block, whose second answer the reboot stage takes.
    if ((unanswered_ == 0 || plan_.IsLast()) && !ResendDataDue()) {
        NextBlock(steer);
        return true;
    }
    // The block went out twice, or its announcement did and the data is about to follow: the
    // device must get the whole pair, and will answer it too.
    pendingSteer_ = steer;
    stage_ = Stage::BlockAccepted;
    timers_.KillTimer(kBlockRetryTimer);
    return true;
}

bool FirmwareController::ResendDataDue() const {
    return timers_.IsRunning(kBlockResendDataTimer);
}

// Counts an incoming block acknowledgement against the ones owed; false (and the run failed)
// when none was.
bool FirmwareController::TakeDueAcknowledgement() {
    if (unanswered_ == 0) {
        FailOutOfTurn();
        return false;
    }
    --unanswered_;
    return true;
}

void FirmwareController::OnTimer(int id) {
    timers_.KillTimer(id);
    switch (id) {
        case kStartRetryTimer:
            SendStageFrame();
            timers_.SetTimer(kStartFailTimer, kRetryPeriod);
            break;
        case kRequest80Timer:
            SendStageFrame();
            timers_.SetTimer(kRequest80RetryTimer, kRetryPeriod);
            break;
        case kRequest80RetryTimer:
            SendStageFrame();
            timers_.SetTimer(kRequest80FailTimer, kRetryPeriod);
            break;
        case kRequest10RetryTimer:
            SendStageFrame();
            timers_.SetTimer(kRequest10FailTimer, kRetryPeriod);
            break;
        case kBlockDataTimer:
            SendBlockData();
            ReportProgress(plan_.Position());
            timers_.SetTimer(kBlockRetryTimer, kRetryPeriod);
            break;
        case kBlockRetryTimer:
            SendStageFrame();
            StartPause(kBlockResendDataTimer);
            break;
        case kBlockResendDataTimer:
            SendBlockData();
            timers_.SetTimer(kBlockFailTimer, kRetryPeriod);
            break;
        case kBlockFailTimer:
            if (stage_ == Stage::BlockAccepted) {
                // The block was accepted; its resend's answer is written off (see above).
                unanswered_ = 0;
                NextBlock(pendingSteer_);
            } else {
                Fail(End::TimedOut);
            }
            break;
        case kStartFailTimer:
        case kRequest80FailTimer:
        case kRequest10FailTimer:
        case kRebootFailTimer:
            Fail(End::TimedOut);
            break;
        case kScalerRetryTimer:
            protocol::ScalerUpgrade().ComposeInto(host_.Tx());
            host_.PostSendRequest(kSendFirmwareFrame);
            timers_.SetTimer(kScalerFailTimer, kRetryPeriod);
            break;
        case kScalerFailTimer:
            scalerPending_ = false;
            ReportEnd(End::ScalerTimedOut);
            break;
        default:
            if (id >= kRebootFirstTimer && id < kRebootFailTimer) {
                SendStageFrame();
                timers_.SetTimer(id + 1, kRetryPeriod);
            }
            break;
    }
}

void FirmwareController::EnterStage(Stage stage) {
    StopRunTimers();
    stage_ = stage;
    sends_ = 0;
}

// A pause is the least the device needs, and one comes before every block: an upload of a few
// hundred blocks would be longer by a late wake-up's worth for each of them.
void FirmwareController::StartPause(int id) {
    timers_.SetTimer(id, kPausePeriod, WindowTimers::Timing::Exact);
}

// No resend of an earlier step may go out once the run has moved on.
void FirmwareController::StopRunTimers() {
    for (int id = kBlockDataTimer; id <= kRebootFailTimer; ++id)
        timers_.KillTimer(id);
    for (int id = kStartRetryTimer; id <= kBlockResendDataTimer; ++id)
        timers_.KillTimer(id);
}

// Composed afresh for every send and resend, so that a device information query written into
// the shared frame meanwhile cannot go out in place of the run's request.
void FirmwareController::SendStageFrame() {
    TransmitBuffers& tx = host_.Tx();
    switch (stage_) {
        case Stage::Start:
            protocol::UpgradeStart().ComposeInto(tx);
            break;
        case Stage::Request80:
            protocol::UpgradeRequest80().ComposeInto(tx);
            break;
        case Stage::Request10:
            protocol::UpgradeRequest10().ComposeInto(tx);
            break;
        case Stage::Block:
        case Stage::BlockAccepted:
            protocol::BlockAnnouncement(plan_.Mark(), plan_.Region(), plan_.PageNumber())
                .ComposeInto(tx);
            break;
        case Stage::Reboot:
            protocol::RebootProbe().ComposeInto(tx);
            break;
        case Stage::Idle:
            return;
    }
    host_.PostSendRequest(kSendFirmwareFrame);
    // A block is counted by its data, not by its announcement.
    if (stage_ != Stage::Block && stage_ != Stage::BlockAccepted) ++sends_;
}

void FirmwareController::SendBlockData() {
    host_.PostSendRequest(kSendFirmwareBlock);
    ++sends_;
    ++unanswered_;
}

void FirmwareController::NextBlock(std::uint8_t steer) {
    StopRunTimers();
    host_.Tx().ClearFrameBody();
    host_.Tx().block.fill(0);
    if (!plan_.Accept(steer)) {
        BeginReboot();
        return;
    }
    EnterStage(Stage::Block);
    SendStageFrame();
    FillBlockData(image_.data(), imageLength_, plan_.Position(), host_.Tx().block.data() + 1);
    StartPause(kBlockDataTimer);
}

void FirmwareController::BeginReboot() {
    EnterStage(Stage::Reboot);
    ReportProgress(plan_.Position());
    Log(QStringLiteral("->System rebooting, please wait...\r\n"));
    SendStageFrame();
    timers_.SetTimer(kRebootFirstTimer, kRetryPeriod);
}

void FirmwareController::Succeed() {
    EnterStage(Stage::Idle);
    Log(QStringLiteral("->System reboot ok \r\n"));
    Log(QStringLiteral("->MCU upgrading complete \r\n"));
    Log(QStringLiteral("->Firmware upgrade successfully \r\n"));
    plan_.Restart();
    host_.SetReady(true);
    ReportEnd(End::Upgraded);
}

// An acknowledgement came that no block was owed: the run ends as a failure, with the reason
// in the run log ahead of the red line.
void FirmwareController::FailOutOfTurn() {
    Log(QStringLiteral("->Unexpected acknowledgement, upgrade stopped\r\n"));
    Fail(End::UnexpectedAcknowledgement);
}

// The device is not told. The ready flag and the red line wait for FinishEnd.
void FirmwareController::Fail(End end) {
    EnterStage(Stage::Idle);
    ReportEnd(end);
}

void FirmwareController::Log(const QString& line, LineKind kind) {
    listeners_.Notify([&](Listener& l) { l.RunLogLine(line, kind); });
}

void FirmwareController::ReportProgress(int position) {
    listeners_.Notify([position](Listener& l) { l.Progress(position); });
}

void FirmwareController::ReportEnd(End end) {
    listeners_.Notify([end](Listener& l) { l.Ended(end); });
}

}  // namespace corvane
