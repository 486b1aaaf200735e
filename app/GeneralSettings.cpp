/*
 * Connects the General page's factory-reset button and beeper check box to the switcher's
 * controllers, and listens to both for as long as it lives. A reset goes Request, then the
 * question pop-up unless reminders are turned off, then Start or Decline. The listener calls then
 * show the busy pop-up, relabel and finish it, and close it, or replace it with a time-out message
 * whose dismissal calls TimeOutSeen.
 */
#include "app/GeneralSettings.h"

#include "app/CCorvaneDlg.h"
#include "resources/resource.h"

namespace corvane {

GeneralSettings::GeneralSettings(CCorvaneDlg& main) : main_(main) {
    main_.Device().Reset().AddListener(this);
    main_.Device().Beeper().AddListener(this);
}

GeneralSettings::~GeneralSettings() {
    main_.Device().Reset().RemoveListener(this);
    main_.Device().Beeper().RemoveListener(this);
}

FactoryResetController& GeneralSettings::Reset() {
    return main_.Device().Reset();
}

void GeneralSettings::OnFactoryReset() {
    // A refused request ends here with no pop-up.
    if (!Reset().Request()) return;
    PopUps& popUps = main_.PopUp();
    if (popUps.NoLongerRemind()) {
        Reset().Start();
        return;
    }
    popUps.Ask(kResetQuestion, [this](int result) {
        if (result != kResultOk) {
            Reset().Decline();
            return;
        }
        Reset().Start();
    });
}

void GeneralSettings::OnResetStarted() {
    main_.PopUp().ShowBusy(QStringLiteral("Setting"));
}

void GeneralSettings::OnResetDone() {
    PopUps& popUps = main_.PopUp();
    popUps.SetBusyText(QStringLiteral("Set successfully!"));
    popUps.FinishBusy();
}

void GeneralSettings::OnResetFinished() {
    main_.PopUp().CloseBusy();
}

void GeneralSettings::OnResetTimedOut() {
    PopUps& popUps = main_.PopUp();
    popUps.CloseBusy();
    popUps.ShowMessage(QStringLiteral("Time out!"), [this](int) { Reset().TimeOutSeen(); });
}

void GeneralSettings::OnEnableBeep() {
    // The box follows the device's answer, not the click.
    const bool enable = main_.IsItemChecked(IDC_ENABLE_BEEP);
    // Undoes the click's flip, so the mark changes only when OnBeeperState reports the device's
    // state.
    main_.CheckItem(IDC_ENABLE_BEEP, !enable);
    main_.Device().Beeper().Set(enable);
}

void GeneralSettings::OnBeeperState(bool enabled) {
    main_.CheckItem(IDC_ENABLE_BEEP, enabled);
}

}  // namespace corvane
