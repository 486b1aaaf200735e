/*
 * Runs the firmware page. Its buttons open a .fw file and start the firmware or scaler upgrade on
 * the switcher. As a listener of the firmware run and of the device information, it draws what
 * those report. Messages append to a non-wrapping log whose whole text turns red on a failure line
 * and black again when the log is cleared. The progress bar spans the loaded image, and three
 * device answers are assembled into one status line.
 */
#include "pages/CFWDlg.h"

#include "protocol/Vocabulary.h"
#include "resources/DialogTemplates.h"
#include "resources/resource.h"
#include "widgets/PopUps.h"

#include <QFileDialog>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextCursor>

#include <algorithm>

namespace corvane {

CFWDlg::CFWDlg(Switcher& switcher, PopUps& popUps, QWidget* parent)
    : CDialog(FirmwareTemplate(), switcher.clock(), parent),
      switcher_(switcher),
      popUps_(popUps),
      chooseFile_(&CFWDlg::ChooseFileWithDialog) {
    SetFilterKeys(true);
    switcher_.Firmware().AddListener(this);
    switcher_.Info().AddListener(this);
}

CFWDlg::~CFWDlg() {
    switcher_.Firmware().RemoveListener(this);
    switcher_.Info().RemoveListener(this);
}

QString CFWDlg::ChooseFileWithDialog(QWidget* parent) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("Binary file(*.fw)"));
    dialog.setDefaultSuffix(QStringLiteral("fw"));
    // Cancelling and accepting with no file both give an empty string, which OnOpen treats as no
    // choice.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

void CFWDlg::OnInitDialog() {
    if (auto* box = ItemAs<QPlainTextEdit>(IDC_FW_MESSAGES)) {
        box->setLineWrapMode(QPlainTextEdit::NoWrap);
    }
    // A page built after a failed run starts red, matching the controller's state.
    ApplyMessageColour(switcher_.Firmware().Failed());
}

void CFWDlg::OnCommand(int id, Notify code) {
    if (code != Notify::Clicked) return;
    switch (id) {
        case IDC_FW_OPEN:
            OnOpen();
            break;
        case IDC_FW_UPGRADE:
            switcher_.Firmware().StartUpgrade();
            break;
        case IDC_FW_SCALER:
            switcher_.Firmware().StartScalerUpgrade();
            break;
        default:
            break;
    }
}

void CFWDlg::OnOpen() {
    // Clicks are ignored until the session is ready. An empty chooser likewise leads to no load.
    if (!switcher_.Session().IsReady()) return;
    const QString path = chooseFile_ ? chooseFile_(this) : QString();
    if (path.isEmpty()) return;
    switcher_.Firmware().LoadFile(path);
}

void CFWDlg::RunLogCleared() {
    ApplyMessageColour(false);
    if (auto* box = ItemAs<QPlainTextEdit>(IDC_FW_MESSAGES)) {
        box->clear();
        box->update();
    }
}

void CFWDlg::RunLogLine(const QString& line, FirmwareController::LineKind kind) {
    if (kind == FirmwareController::LineKind::Failure) ApplyMessageColour(true);
    auto* box = ItemAs<QPlainTextEdit>(IDC_FW_MESSAGES);
    if (!box) return;
    QString text = line;
    // Each CR-LF pair becomes a single newline before insertion at the box's cursor. Setting the
    // cursor back keeps the next line after this one.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QTextCursor cursor = box->textCursor();
    cursor.insertText(text);
    box->setTextCursor(cursor);
}

void CFWDlg::ImageLoaded(const QString& absolutePath, int length) {
    if (auto* bar = ItemAs<QProgressBar>(IDC_FW_PROGRESS)) {
        bar->setValue(0);
        // The range runs from 0 to the reported length, so Progress positions map onto it
        // directly.
        bar->setRange(0, length);
        bar->setValue(0);
    }
    SetItemText(IDC_FW_PATH, absolutePath);
}

void CFWDlg::FileRefused(const QString& message) {
    popUps_.ShowMessage(message);
}

// The bar stops at its end: after the last block the position may lie past the file.
void CFWDlg::Progress(int position) {
    if (auto* bar = ItemAs<QProgressBar>(IDC_FW_PROGRESS)) {
        bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
    }
}

// The answers must arrive as type, then size, then version. OnDeviceSize wraps whatever was
// collected so far in the "Device: " prefix, and OnVersion appends the version, shows the line and
// clears it for the next round. For example, type name T, size 8 and 4, and version 1.2 give
// "Device: T 8x4     Version:1.2".
void CFWDlg::OnDeviceType(std::uint8_t type) {
    const std::string_view name = protocol::DeviceTypeName(type);
    deviceInfo_ += QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

void CFWDlg::OnDeviceSize(int inputs, int outputs) {
    deviceInfo_ = QStringLiteral("Device: ") + deviceInfo_ + QStringLiteral(" ") +
                  QString::number(inputs) + QStringLiteral("x") + QString::number(outputs);
}

void CFWDlg::OnVersion(int major, int minor) {
    deviceInfo_ += QStringLiteral("     Version:") + QString::number(major) + QStringLiteral(".") +
                   QString::number(minor);
    SetItemText(IDC_FW_STATUS, deviceInfo_);
    deviceInfo_.clear();
}

// A failed run shows its pop-up first; the ready flag and the red line follow when it closes.
void CFWDlg::Ended(FirmwareController::End end) {
    // Ends that need no acknowledgement show nothing. The others call FinishEnd only once their
    // message is closed.
    if (!FirmwareController::WaitsForFinish(end)) return;
    popUps_.ShowMessage(FirmwareController::EndMessage(end),
                        [this, end](int) { switcher_.Firmware().FinishEnd(end); });
}

void CFWDlg::ApplyMessageColour(bool failed) {
    if (auto* box = ItemAs<QPlainTextEdit>(IDC_FW_MESSAGES)) {
        QPalette pal = box->palette();
        // The palette colours the text of the whole box, not single lines.
        pal.setColor(QPalette::Text, failed ? QColor(255, 0, 0) : QColor(0, 0, 0));
        box->setPalette(pal);
        box->viewport()->update();
    }
}

}  // namespace corvane
