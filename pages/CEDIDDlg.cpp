/*
 * Runs the EDID page. Its lists choose either a preset and its target input, or a source output
 * and the input its EDID is copied to, and its buttons start the switcher's EDID exchange. The
 * dialog is an EDID listener for its whole life. It shows a busy pop-up while an exchange runs and
 * closes or replaces it when OnEdidEnd reports the outcome. Changing the preset trims or extends
 * the target list, so only inputs that preset allows can be picked.
 */
#include "pages/CEDIDDlg.h"

#include "protocol/Vocabulary.h"
#include "resources/DialogTemplates.h"
#include "resources/resource.h"
#include "widgets/PopUps.h"

#include <QComboBox>

namespace corvane {
namespace {

// A list with no selection reports -1, which is mapped to 0, the first entry.
int Position(const QComboBox* list) {
    return list->currentIndex() < 0 ? 0 : list->currentIndex();
}

QString Text(std::string_view name) {
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

}  // namespace

CEDIDDlg::CEDIDDlg(Switcher& switcher, PopUps& popUps, QWidget* parent)
    : CDialog(EdidTemplate(), switcher.clock(), parent), switcher_(switcher), popUps_(popUps) {
    SetFilterKeys(true);
    switcher_.Edid().AddListener(this);
}

CEDIDDlg::~CEDIDDlg() {
    switcher_.Edid().RemoveListener(this);
}

void CEDIDDlg::OnInitDialog() {
    auto* presets = ItemAs<QComboBox>(IDC_EDID_PRESET);
    presets->clear();
    // Presets are added in table order, so a list index is also the kEdidPresets index that
    // AdjustTargets uses.
    for (const protocol::EdidPreset& preset : protocol::kEdidPresets)
        presets->addItem(Text(preset.name));
    for (int id : {IDC_EDID_PRESET, IDC_EDID_TARGET, IDC_EDID_SOURCE, IDC_EDID_COPY_TARGET}) {
        ItemAs<QComboBox>(id)->setCurrentIndex(0);
    }
}

void CEDIDDlg::OnCommand(int id, Notify code) {
    if (id == IDC_EDID_PRESET && code == Notify::SelChange) {
        AdjustTargets();
    } else if (id == IDC_EDID_SET && code == Notify::Clicked) {
        // The busy pop-up appears only when the exchange actually starts; a refused start leaves
        // the page unchanged.
        if (switcher_.Edid().StartPreset([this] { return CurrentChoice(); }))
            popUps_.ShowBusy(QStringLiteral("Setting"));
    } else if (id == IDC_EDID_COPY && code == Notify::Clicked) {
        if (switcher_.Edid().StartCopy([this] { return CurrentChoice(); }))
            popUps_.ShowBusy(QStringLiteral("Setting"));
    }
}

// Only some presets can go to HDMI 3, HDMI 4 and DVI; for the others the list offers the two
// bypass inputs alone.
void CEDIDDlg::AdjustTargets() {
    const int preset = ItemAs<QComboBox>(IDC_EDID_PRESET)->currentIndex();
    const bool known = preset >= 0 && preset < static_cast<int>(protocol::kEdidPresets.size());
    const int allowed = known ? protocol::kEdidPresets[static_cast<std::size_t>(preset)].inputs
                              : protocol::kEdidCopyInputCount;
    auto* targets = ItemAs<QComboBox>(IDC_EDID_TARGET);
    const int selected = targets->currentIndex();
    // Growing appends the missing EdidInputs entries from the current count onward, keeping their
    // order. Shrinking removes the item at index allowed until the count fits, and a selection
    // past the new end falls back to 0. For example, with 5 targets, selection 3 and allowed 2,
    // three items are removed and the first is selected.
    if (targets->count() < allowed) {
        const auto inputs = protocol::EdidInputs();
        for (int i = targets->count(); i < allowed; ++i)
            targets->addItem(Text(inputs[static_cast<std::size_t>(i)].name));
        targets->setCurrentIndex(selected);
    } else if (targets->count() > allowed) {
        while (targets->count() > allowed)
            targets->removeItem(allowed);
        targets->setCurrentIndex(selected >= allowed ? 0 : selected);
    }
}

// Read when the device is ready for the operation.
EdidChoice CEDIDDlg::CurrentChoice() const {
    EdidChoice choice;
    choice.preset = Position(ItemAs<QComboBox>(IDC_EDID_PRESET));
    choice.target = Position(ItemAs<QComboBox>(IDC_EDID_TARGET));
    choice.source = Position(ItemAs<QComboBox>(IDC_EDID_SOURCE));
    choice.copyTarget = Position(ItemAs<QComboBox>(IDC_EDID_COPY_TARGET));
    return choice;
}

// The success text stays up for a moment after the link is freed.
void CEDIDDlg::OnEdidEnd(End end) {
    PopUps& popUps = popUps_;
    if (end == End::Confirmed) {
        popUps.SetBusyText(QStringLiteral("Set successfully!"));
        popUps.FinishBusy();
        SetTimer(kCloseBusyTimer, kCloseBusyPeriod);
        return;
    }
    // Any end other than Confirmed is shown as a time-out. The controller gets TimeOutAcknowledged
    // only when the operator closes the message.
    popUps.CloseBusy();
    popUps.ShowMessage(QStringLiteral("Time out!"),
                       [this](int) { switcher_.Edid().TimeOutAcknowledged(); });
}

void CEDIDDlg::OnTimer(int id) {
    if (id == kCloseBusyTimer) {
        // The timer is killed on its first expiry, so it fires once.
        KillTimer(kCloseBusyTimer);
        popUps_.CloseBusy();
    }
}

}  // namespace corvane
