#pragma once
// Switch page: input, output resolution, audio source and VGA format, mirrored from the device's
// answers. A view of the switcher's switching exchange.

#include "framework/Dialog.h"
#include "session/Switcher.h"

namespace corvane {

class PopUps;

class CMatrixDlg : public CDialog, private SwitchListener {
    Q_OBJECT
public:
    static constexpr int kTimeoutTimer = SwitchController::kTimeoutTimer;
    static constexpr int kTimeoutPeriod = SwitchController::kTimeoutPeriod;

    // What ShowSwitchState sets.
    using SwitchListener::kAudio;
    using SwitchListener::Kind;
    using SwitchListener::kInput;
    using SwitchListener::kResolution;
    using SwitchListener::kVgaFormat;

    CMatrixDlg(Switcher& switcher, PopUps& popUps, QWidget* parent);
    ~CMatrixDlg() override;

    // Sets the pressed and enabled states of the buttons from a confirmed value.
    void ShowSwitchState(int kind, int value);

protected:
    void OnCommand(int id, Notify code) override;

private:
    void OnSwitchState(int kind, int value) override { ShowSwitchState(kind, value); }
    void OnSwitchEnd(End end) override;

    Switcher& switcher_;
    PopUps& popUps_;
};

}  // namespace corvane
