#pragma once
// One switcher without a window, on a manual clock, its serial link a fake that records what
// goes out; replies come in byte by byte as the port delivers them. What the firmware, reset
// and beeper exchanges report lands in a log. Where the window would go on when its pop-up
// closes (FinishEnd, TimeOutSeen), the test calls that itself. The device's answers and the
// steps that drive a run below serve the whole-program tests too (anything with Reply(body)
// and Advance(ms)).

#include "framework/Clock.h"
#include "session/Switcher.h"
#include "tests/support/FakeLink.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::test {

// Reply bodies (bytes 2..11) the device sends during a run.
inline const std::string kStartOk = "20 01 AA 00 00 00 00 00 00 00";
inline const std::string kRequest80Ok = "20 01 00 00 00 00 00 00 EE 00";
inline const std::string kRequest10Ok = "20 01 00 00 00 00 00 00 00 00";
inline const std::string kDeviceBack = "01 01 00 00 00 00 00 00 00 00";
inline std::string BlockOk(const std::string& b10 = "00") {
    return "20 01 00 00 00 01 01 00 " + b10 + " 00";
}

// A firmware file of n bytes whose bytes differ from their neighbours.
inline std::vector<std::uint8_t> FileOf(int n) {
    std::vector<std::uint8_t> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(i * 37 + 11 + i / 256);
    return v;
}

// From the upgrade start on the wire to the first block's data on the wire.
template <class Rig>
void AnswerUpToFirstBlock(Rig& h) {
    h.Reply(kStartOk);
    h.Advance(50);  // the 0x80 request follows a short pause
    h.Reply(kRequest80Ok);
    h.Reply(kRequest10Ok);
    h.Advance(50);  // and so does each block's data
}

// Acknowledges the block on the wire and lets the next one go out.
template <class Rig>
void AckBlock(Rig& h, const std::string& b10 = "00") {
    h.Reply(BlockOk(b10));
    h.Advance(50);
}

// The factory reset's six steps as they go out, and what the switcher answers to each.
inline const char* const kResetStepBodies[] = {
    "02 03 03 00 01 00 00 00 00 00", "0A 06 02 00 01 00 00 00 00 00",
    "0A 0C 01 00 01 00 00 00 00 00", "03 08 F0 00 00 00 00 00 00 00",
    "03 02 04 F0 03 00 00 00 00 00", "12 01 F0 F0 03 00 00 00 00 00",
};
inline const char* const kResetAnswers[] = {
    "02 03 00 03 01 00 00 00 00 00", "0A 06 00 02 01 00 00 00 00 00",
    "0A 0C 00 01 01 00 00 00 00 00", "03 08 00 00 00 00 00 00 00 00",
    "03 02 00 00 03 00 00 00 00 00", "12 01 00 00 00 00 00 00 00 00",
};

class ExchangeLog final : public FirmwareController::Listener,
                          public FactoryResetListener,
                          public BeeperListener {
public:
    void RunLogCleared() override {
        runLog.clear();
        failures.clear();
    }
    void RunLogLine(const QString& line, FirmwareController::LineKind kind) override {
        runLog += line;
        if (kind == FirmwareController::LineKind::Failure) failures << line;
    }
    void ImageLoaded(const QString&, int) override {}
    void FileRefused(const QString& message) override { refused << message; }
    void Progress(int position) override { progress.push_back(position); }
    void Ended(FirmwareController::End end) override { ends.push_back(end); }

    void OnResetStepAnswered(int step) override { resetSteps.push_back(step); }
    void OnResetDone() override { ++resetDone; }
    void OnResetFinished() override { ++resetFinished; }
    void OnResetTimedOut() override { ++resetTimedOut; }

    void OnBeeperState(bool enabled) override { beeper.push_back(enabled); }

    QString runLog;        // since the run began, lines ending in "\r\n"
    QStringList failures;  // the lines of runLog reported as failures
    QStringList refused;
    std::vector<int> progress;
    std::vector<FirmwareController::End> ends;
    std::vector<int> resetSteps;
    int resetDone = 0, resetFinished = 0, resetTimedOut = 0;
    std::vector<bool> beeper;
};

class SwitcherRig {
public:
    SwitcherRig() {
        device.Session().Sender().SetSerialLink(&link);
        device.Session().Link().comUp = 1;
        device.Firmware().AddListener(&log);
        device.Reset().AddListener(&log);
        device.Beeper().AddListener(&log);
    }

    void Reply(const Frame& frame) {
        for (std::uint8_t b : frame)
            device.Session().OnRxByte(b);
        clock.RunPending();
    }
    void Reply(const std::string& body) { Reply(FrameFromBody(body)); }
    // Lets posted send requests go out without moving time.
    void Settle() { clock.RunPending(); }
    void Advance(std::int64_t ms) { clock.Advance(ms); }
    bool Ready() const { return device.Session().IsReady(); }

    ManualClock clock;
    FakeLink link;
    ExchangeLog log;
    Switcher device{clock};
};

}  // namespace corvane::test
