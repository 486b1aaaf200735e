/*
 * Runs the matrix page: it turns each button into a switching request and redraws the buttons from
 * what the device reports. CommandOf resolves a click into an action and the device's number for
 * it, which is then passed to the switcher's SwitchController. ShowSwitchState takes a report kind
 * and value, presses the matching button, and enables or disables the others according to what the
 * current input supports. A time-out from the controller produces a message that the operator must
 * acknowledge.
 */
#include "pages/CMatrixDlg.h"

#include "protocol/Vocabulary.h"
#include "resources/DialogTemplates.h"
#include "resources/resource.h"
#include "widgets/PopUps.h"

#include <array>

namespace corvane {
namespace {

// The kinds of button.
enum class Action { Input, Resolution, Audio, AutoAdjust, Scaler, VgaFormat };

// A click's meaning: the button, the kind of request, and the device number sent with it. An id of
// 0 marks a button that is not a command.
struct Command {
    int id;
    Action action;
    int value;
};

// The buttons of the inputs and resolutions, in the device's order of their numbers.
constexpr std::array<int, protocol::kInputs.size()> kInputButtons = {
    IDC_SW_HDMI1, IDC_SW_HDMI2, IDC_SW_HDMI3, IDC_SW_HDMI4,
    IDC_SW_DVI,   IDC_SW_VGA1,  IDC_SW_VGA2,  IDC_SW_CV};
constexpr std::array<int, protocol::kResolutions.size()> kResolutionButtons = {
    IDC_SW_1920X1200, IDC_SW_1080P, IDC_SW_1360X768, IDC_SW_720P, IDC_SW_1024X768};
constexpr std::array<int, protocol::kAudioSources.size()> kAudioButtons = {IDC_SW_INT, IDC_SW_EXT};

// What a click asks the device for.
Command CommandOf(int id) {
    // Entry i of each button array pairs with entry i of its protocol table, so the third input
    // button sends kInputs[2].number. The order of each array must therefore follow its table.
    for (std::size_t i = 0; i < kInputButtons.size(); ++i)
        if (kInputButtons[i] == id) return {id, Action::Input, protocol::kInputs[i].number};
    for (std::size_t i = 0; i < kResolutionButtons.size(); ++i)
        if (kResolutionButtons[i] == id)
            return {id, Action::Resolution, protocol::kResolutions[i].number};
    for (std::size_t i = 0; i < kAudioButtons.size(); ++i)
        if (kAudioButtons[i] == id) return {id, Action::Audio, protocol::kAudioSources[i].number};
    switch (id) {
        case IDC_SW_AUTO_ADJUST:
            return {id, Action::AutoAdjust, 0};
        case IDC_SW_SCALER:
            return {id, Action::Scaler, 0};
        case IDC_SW_YPBPR:
            return {id, Action::VgaFormat, protocol::kVgaYpbpr};
        case IDC_SW_RGBHV:
            return {id, Action::VgaFormat, protocol::kVgaRgbhv};
        default:
            // Unknown ids return id 0, which OnCommand ignores; the action here is only a filler.
            return {0, Action::Input, 0};
    }
}

}  // namespace

CMatrixDlg::CMatrixDlg(Switcher& switcher, PopUps& popUps, QWidget* parent)
    : CDialog(MatrixTemplate(), switcher.clock(), parent), switcher_(switcher), popUps_(popUps) {
    SetFilterKeys(true);
    switcher_.Switching().AddListener(this);
}

CMatrixDlg::~CMatrixDlg() {
    switcher_.Switching().RemoveListener(this);
}

void CMatrixDlg::OnCommand(int id, Notify code) {
    if (code != Notify::Clicked) return;
    const Command row = CommandOf(id);
    if (row.id == 0) return;
    // The button shows only what the device confirms, never the click itself.
    CheckItem(id, !IsItemChecked(id));
    // Each action maps to one SwitchController call. The buttons change only when ShowSwitchState
    // later reports the device's answer.
    SwitchController& switching = switcher_.Switching();
    switch (row.action) {
        case Action::Input:
            switching.SelectInput(row.value);
            return;
        case Action::Resolution:
            switching.SetResolution(row.value);
            return;
        case Action::Audio:
            switching.SetAudio(row.value);
            return;
        case Action::AutoAdjust:
            switching.AutoAdjust();
            return;
        case Action::Scaler:
            switching.Scaler();
            return;
        case Action::VgaFormat:
            switching.SetVgaFormat(row.value);
            return;
    }
}

void CMatrixDlg::OnSwitchEnd(End end) {
    // Only time-outs reach the operator. The controller waits for TimeOutAcknowledged until the
    // message is closed.
    if (end != End::TimeOut) return;
    popUps_.ShowMessage(QStringLiteral("Time out!"),
                        [this](int) { switcher_.Switching().TimeOutAcknowledged(); });
}

void CMatrixDlg::ShowSwitchState(int kind, int value) {
    auto set = [this](int id, bool pressed, bool enabled) {
        CheckItem(id, pressed);
        EnableItem(id, enabled);
    };
    switch (kind) {
        case kInput: {
            // Values that are not inputs leave every button as it was. For an input, the button
            // whose number matches is checked and the other input buttons are cleared.
            if (!protocol::IsInput(value)) return;
            for (std::size_t i = 0; i < kInputButtons.size(); ++i)
                CheckItem(kInputButtons[i], protocol::kInputs[i].number == value);
            const bool bypass = protocol::IsBypassInput(value);
            const bool vga = protocol::IsVgaInput(value);
            const bool audio = protocol::HasAudioSource(value);
            // Bypass inputs release and disable the scaler and every resolution button. Other
            // inputs get the scaler pressed and the resolutions enabled, with their checks left to
            // a resolution report. Auto adjust is pressed and enabled only for VGA inputs.
            if (bypass) {
                set(IDC_SW_SCALER, false, false);
            } else {
                set(IDC_SW_SCALER, true, true);
            }
            set(IDC_SW_AUTO_ADJUST, vga, vga);
            // Inputs with an audio source only enable the two audio buttons, leaving their checks
            // to the audio report. Other inputs clear and disable both.
            if (audio) {
                EnableItem(IDC_SW_INT, true);
                EnableItem(IDC_SW_EXT, true);
            } else {
                set(IDC_SW_INT, false, false);
                set(IDC_SW_EXT, false, false);
            }
            for (int id : kResolutionButtons) {
                if (bypass) {
                    set(id, false, false);
                } else {
                    EnableItem(id, true);
                }
            }
            if (vga) {
                EnableItem(IDC_SW_YPBPR, true);  // RGBHV waits for the format report
            } else {
                set(IDC_SW_YPBPR, false, false);
                set(IDC_SW_RGBHV, false, false);
            }
            return;
        }
        case kResolution:
            // Unknown resolution or audio numbers are ignored rather than clearing the buttons.
            if (!protocol::ByNumber(protocol::kResolutions, value)) return;
            for (std::size_t i = 0; i < kResolutionButtons.size(); ++i)
                CheckItem(kResolutionButtons[i], protocol::kResolutions[i].number == value);
            return;
        case kAudio:
            if (!protocol::ByNumber(protocol::kAudioSources, value)) return;
            for (std::size_t i = 0; i < kAudioButtons.size(); ++i)
                CheckItem(kAudioButtons[i], protocol::kAudioSources[i].number == value);
            return;
        case kVgaFormat:
            switch (value) {
                // A format report overrides what the input report set. RGBHV presses auto adjust,
                // scaler and RGBHV, and releases YPbPr while keeping it enabled. YPbPr presses
                // itself and the scaler, disables auto adjust, and leaves RGBHV enabled for
                // switching back.
                case protocol::kVgaRgbhv:
                    set(IDC_SW_AUTO_ADJUST, true, true);
                    set(IDC_SW_SCALER, true, true);
                    set(IDC_SW_YPBPR, false, true);
                    set(IDC_SW_RGBHV, true, true);
                    return;
                case protocol::kVgaYpbpr:
                    set(IDC_SW_YPBPR, true, true);
                    set(IDC_SW_AUTO_ADJUST, false, false);
                    set(IDC_SW_SCALER, true, true);
                    set(IDC_SW_RGBHV, false, true);
                    return;
                // Scaler and auto-adjust reports only press their own button, leaving every
                // enabled state alone.
                case protocol::kVgaScaler:
                    CheckItem(IDC_SW_SCALER, true);
                    return;
                case protocol::kVgaAutoAdjust:
                    CheckItem(IDC_SW_AUTO_ADJUST, true);
                    return;
                default:
                    return;
            }
        default:
            return;
    }
}

}  // namespace corvane
