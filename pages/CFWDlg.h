#pragma once
// Firmware upgrade page: a view of the switcher's firmware run and device information. It
// forwards the buttons, draws the run log, the progress and the device information, and shows
// the pop-ups the run's ends call for.

#include "framework/Dialog.h"
#include "session/Switcher.h"

#include <QString>

#include <functional>

namespace corvane {

class PopUps;

class CFWDlg : public CDialog, private FirmwareController::Listener, private DeviceInfoListener {
    Q_OBJECT
public:
    // Asks the operator for a .fw file; an empty result means cancelled. Tests replace it.
    using FileChooser = std::function<QString(QWidget* parent)>;
    using Stage = FirmwareController::Stage;

    CFWDlg(Switcher& switcher, PopUps& popUps, QWidget* parent);
    ~CFWDlg() override;

    void SetFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }

    static QString ChooseFileWithDialog(QWidget* parent);

protected:
    void OnInitDialog() override;
    void OnCommand(int id, Notify code) override;

private:
    void OnOpen();

    // FirmwareController::Listener
    void RunLogCleared() override;
    void RunLogLine(const QString& line, FirmwareController::LineKind kind) override;
    void ImageLoaded(const QString& absolutePath, int length) override;
    void FileRefused(const QString& message) override;
    void Progress(int position) override;
    void Ended(FirmwareController::End end) override;
    // DeviceInfoListener: "Device: <type> <w>x<h>     Version:<major>.<minor>", built up as the
    // answers come.
    void OnDeviceType(std::uint8_t type) override;
    void OnDeviceSize(int inputs, int outputs) override;
    void OnVersion(int major, int minor) override;

    void ApplyMessageColour(bool failed);

    Switcher& switcher_;
    PopUps& popUps_;
    FileChooser chooseFile_;
    QString deviceInfo_;
};

}  // namespace corvane
