#pragma once
// EDID page: loads an EDID preset into an input or copies an output's EDID to an input. A view
// of the switcher's EDID exchange.

#include "framework/Dialog.h"
#include "session/Switcher.h"

namespace corvane {

class PopUps;

class CEDIDDlg : public CDialog, private EdidListener {
    Q_OBJECT
public:
    static constexpr int kTimeoutTimer = EdidController::kTimeoutTimer;
    static constexpr int kTimeoutPeriod = EdidController::kTimeoutPeriod;
    static constexpr int kCloseBusyTimer = 1004;
    static constexpr int kCloseBusyPeriod = 900;

    CEDIDDlg(Switcher& switcher, PopUps& popUps, QWidget* parent);
    ~CEDIDDlg() override;

    // The lists' selection as the operation takes it.
    EdidChoice CurrentChoice() const;

protected:
    void OnInitDialog() override;
    void OnTimer(int id) override;
    void OnCommand(int id, Notify code) override;

private:
    void OnEdidEnd(End end) override;
    void AdjustTargets();

    Switcher& switcher_;
    PopUps& popUps_;
};

}  // namespace corvane
