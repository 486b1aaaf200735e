#pragma once
// The General page's device settings as the operator sees them: the beeper check box and the
// factory reset behind its question, with their pop-ups. The exchanges are the switcher's; the
// main window owns this view of them.

#include "session/BeeperController.h"
#include "session/FactoryResetController.h"

#include <QString>

namespace corvane {

class CCorvaneDlg;

class GeneralSettings : private FactoryResetListener, private BeeperListener {
public:
    static inline const QString kResetQuestion =
        QStringLiteral("Do you want to reset to factory settings?");

    explicit GeneralSettings(CCorvaneDlg& main);
    ~GeneralSettings() override;

    // IDC_FACTORY_RESET.
    void OnFactoryReset();
    // IDC_ENABLE_BEEP, after its click has flipped the mark.
    void OnEnableBeep();

private:
    // FactoryResetListener
    void OnResetStarted() override;
    void OnResetDone() override;
    void OnResetFinished() override;
    void OnResetTimedOut() override;
    // BeeperListener
    void OnBeeperState(bool enabled) override;

    FactoryResetController& Reset();

    CCorvaneDlg& main_;
};

}  // namespace corvane
