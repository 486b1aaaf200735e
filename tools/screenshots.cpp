// Renders every window and page of the program to PNG files, without a display.
// Usage: corvane-screenshots DIR [SCALE]
#include "app/CCorvaneDlg.h"
#include "app/NetworkControl.h"
#include "app/Program.h"
#include "app/TrafficMonitor.h"
#include "link/Link.h"
#include "link/SerialDiagnosis.h"
#include "link/SerialPorts.h"
#include "pages/CEDIDDlg.h"
#include "pages/CFWDlg.h"
#include "resources/resource.h"
#include "sim/DeviceModel.h"
#include "widgets/PopUps.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTableView>
#include <QTextStream>

#include <cerrno>

using namespace corvane;

namespace {

// The same two adapters on every machine, so that the pictures do not depend on its ports.
class ShownPorts : public PortSource {
public:
    // Two fixed adapters, USB first, so the port list in the pictures is the same on any machine.
    std::vector<PortDevice> Devices() override {
        return {{QStringLiteral("/dev/ttyUSB0"), QStringLiteral("ttyUSB0")},
                {QStringLiteral("/dev/ttyS0"), QStringLiteral("ttyS0")}};
    }
    PortDescription Describe(const PortDevice& device) override {
        PortDescription d;
        // Only ttyUSB0 gets a description, the USB flag and the ids. Any other device gets a
        // default-constructed PortDescription.
        if (device.name == QStringLiteral("ttyUSB0")) {
            d.description = QStringLiteral("USB-Serial Controller");
            d.isUsb = true;
            d.vendorId = 0x067B;
            d.productId = 0x2303;
        }
        return d;
    }
    // No port is reported as held, so no picture shows a port taken by another program.
    bool IsHeld(const PortDevice&) override { return false; }
};

// One instance at namespace scope, passed by pointer to both main windows, so it outlives both of
// them.
ShownPorts shownPorts;

class Shots {
public:
    explicit Shots(QString dir) : dir_(std::move(dir)) {}

    // Pending events are processed first, so the layout and repaints queued by the preceding
    // clicks appear in the grab. A null widget or a failed save prints FAILED, and from then on
    // ok() stays false.
    void Save(QWidget* w, const QString& name) {
        QCoreApplication::processEvents();
        const QString path = QDir(dir_).filePath(name + ".png");
        const bool saved = w && w->grab().save(path);
        QTextStream(stdout) << (saved ? "wrote " : "FAILED ") << path << "\n";
        ok_ = ok_ && saved;
    }
    bool ok() const { return ok_; }

private:
    QString dir_;
    bool ok_ = true;
};

// A null dialog, or an id that isn't a button, is ignored, so a pop-up that didn't open doesn't
// stop the run.
void Click(CDialog* dialog, int id) {
    if (auto* b = qobject_cast<QAbstractButton*>(dialog ? dialog->Item(id) : nullptr)) b->click();
}

// Takes what is sent and drops it; the answers are fed in by hand.
class SilentLink final : public Link {
public:
    // Reporting the link as open lets the sender write. Whatever is written is dropped.
    bool IsOpen() const override { return true; }
    void Write(const std::uint8_t*, std::size_t) override {}
};

// The simulator's device model behind the serial side: its replies come back byte by byte when
// they fall due on the manual clock.
class SimulatedLink final : public Link {
public:
    // Holds references only. In FirmwareUploadTraffic it is declared after the model, clock and
    // window, so it is destroyed before them.
    SimulatedLink(sim::DeviceModel& model, ManualClock& clock, CCorvaneDlg& main)
        : model_(model), clock_(clock), main_(main) {}
    bool IsOpen() const override { return true; }
    // Each write goes to the model with the clock's current time. Each reply is copied into a task
    // due delayMs later, so its bytes reach the session only when the clock is advanced or run.
    void Write(const std::uint8_t* bytes, std::size_t length) override {
        for (const sim::Reply& r : model_.Receive(bytes, length, clock_.Now())) {
            // Replies marked closeLine deliver nothing here.
            if (r.closeLine) continue;
            clock_.Schedule(r.delayMs, [this, data = r.bytes] {
                for (std::uint8_t b : data)
                    main_.Session().OnRxByte(b);
            });
        }
    }

private:
    sim::DeviceModel& model_;
    ManualClock& clock_;
    CCorvaneDlg& main_;
};

// Counts the traffic rows whose meaning has this name. An empty model gives 0.
int CountNamed(const TrafficModel& traffic, const char* name) {
    int n = 0;
    for (int row = 0; row < traffic.rowCount(); ++row)
        n += traffic.Entry(row).Meaning().name == name;
    return n;
}

// A firmware upload of a 3000-byte file against the simulator, with the traffic monitor open:
// once after the fifth data block and once when the run has ended.
void FirmwareUploadTraffic(Shots& shots) {
    // A separate clock, program and window, so the upload shares no state with the pictures taken
    // in main.
    ManualClock clock;
    Program program(clock);
    CCorvaneDlg main(program, &shownPorts);
    main.InitDialog();
    main.show();
    sim::DeviceModel device;
    SimulatedLink link(device, clock, main);
    main.Session().Sender().SetSerialLink(&link);
    // With the link set and comUp raised, the firmware page acts as connected and shows no "Open
    // COM failed!".
    main.Link().comUp = 1;
    main.OnTabClicked(kPageFirmware);
    clock.RunPending();

    // A fixed name, so that the pictures are the same from run to run.
    const QString path = QDir::temp().filePath(QStringLiteral("corvane-screenshots/image.fw"));
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    QByteArray image(3000, Qt::Uninitialized);
    for (int i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 13 + 5 + i / 256 * 71);
    file.write(image);
    file.close();
    CFWDlg* page = main.FirmwarePage();
    // The chooser returns the fixed path, so Open loads the file without showing a file dialog.
    page->SetFileChooser([path](QWidget*) { return path; });
    Click(page, IDC_FW_OPEN);
    clock.RunPending();

    TrafficMonitor* monitor = main.ShowTraffic();
    monitor->resize(1000, 420);
    // Cleared after the file is opened, so the monitor shows only the upload.
    main.Traffic().Clear();
    Click(page, IDC_FW_UPGRADE);
    // The clock advances in 10 ms steps until five data blocks appear, up to 3000 steps (30 s of
    // clock). If the cap is reached, the picture is taken anyway.
    for (int i = 0; i < 3000 && CountNamed(main.Traffic(), "data block") < 5; ++i)
        clock.Advance(10);
    shots.Save(monitor, "traffic-firmware-upload");
    // Runs until the page's messages report success, with the same 30 s cap.
    for (int i = 0;
         i < 3000 && !page->ItemText(IDC_FW_MESSAGES).contains(QStringLiteral("successfully")); ++i)
        clock.Advance(10);
    // Scrolled to the bottom, so the last rows of the run are in the picture.
    monitor->View()->scrollToBottom();
    shots.Save(monitor, "traffic-firmware-done");
    shots.Save(&main, "main-firmware-done");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        QTextStream(stderr) << "usage: corvane-screenshots DIR [SCALE]\n";
        return 2;
    }
    // SCALE has to be in the environment before QApplication is built for Qt to use it.
    if (argc > 2) qputenv("QT_SCALE_FACTOR", argv[2]);
    // Without a display the offscreen platform is used. A platform already chosen in the
    // environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QString dir = QString::fromLocal8Bit(argv[1]);
    // If the directory can't be made, every save reports FAILED, and the exit code is 1.
    QDir().mkpath(dir);
    Shots shots(dir);

    ManualClock clock;
    Program program(clock);
    PopUps& popUps = program.popUps;
    CCorvaneDlg main(program, &shownPorts);
    main.InitDialog();
    main.show();
    shots.Save(&main, "main-general");

    // Without a link the Switch and FW Upgrade tabs show "Open COM failed!" over the page.
    const struct {
        int page;
        const char* name;
    } pages[] = {
        {kPageEdid, "main-edid"}, {kPageSwitch, "main-switch"}, {kPageFirmware, "main-firmware"}};
    for (const auto& page : pages) {
        main.OnTabClicked(page.page);
        // Without a link, switching tabs can open a message. Its picture is kept only for the
        // Switch page. It is dismissed and the clock's pending tasks are run before the page is
        // shot, so the page appears without it.
        if (popUps.MessageOpen()) {
            if (page.page == kPageSwitch)
                shots.Save(popUps.MessageWindow(), "message-open-com-failed");
            Click(popUps.MessageWindow(), IDC_MSG_OK);
            clock.RunPending();
        }
        shots.Save(&main, page.name);
    }

    // With a link up, the pages as the device's answers leave them.
    SilentLink silent;
    main.Session().Sender().SetSerialLink(&silent);
    main.Link().comUp = 1;
    // Feeds a frame in as if the device had sent it. The first two bytes go to MakeFrame as they
    // are, and the other eight as its data. Elements left out of the list are zero, so {0x02,
    // 0x01, 0x01, 0x00, 0x06} ends in five zero bytes.
    auto reply = [&](std::array<std::uint8_t, 10> body) {
        main.Session().DispatchFrame(
            MakeFrame(body[0], body[1],
                      {body[2], body[3], body[4], body[5], body[6], body[7], body[8], body[9]}));
        clock.RunPending();
    };
    main.OnTabClicked(kPageSwitch);
    reply({0x02, 0x01, 0x01, 0x00, 0x06});  // input VGA 1
    reply({0x90, 0x06, 0x02, 0x00, 0x01});  // 1080P
    reply({0x90, 0x01, 0x01, 0x00, 0x06});  // RGBHV
    shots.Save(&main, "main-switch-vga1");
    main.OnTabClicked(kPageEdid);
    // setCurrentIndex doesn't emit activated, so the signal is emitted by hand to run the page's
    // own handler. If the control isn't a combo box, this step is skipped.
    if (auto* presets = main.EdidPage()->ItemAs<QComboBox>(IDC_EDID_PRESET)) {
        presets->setCurrentIndex(15);
        emit presets->activated(15);
    }
    shots.Save(&main, "main-edid-default");
    Click(main.EdidPage(), IDC_EDID_SET);
    // Taken after Set is clicked and before any answer arrives.
    shots.Save(popUps.BusyWindow(), "busy-edid-setting");
    reply({0x03, 0x08, 0x00});
    reply({0x03, 0x02, 0x00, 0x00, 0x01});
    shots.Save(popUps.BusyWindow(), "busy-edid-success");
    // The clock runs on by 900 ms before going back to General.
    clock.Advance(900);
    main.OnTabClicked(kPageGeneral);

    // "Open COM failed!" with the reason for a port that a user outside its group tried, and
    // for one that another program holds.
    serialdiag::NodeFacts facts;
    // Describes the port node and the user for the EACCES reason.
    facts.exists = true;
    facts.mode = 0660;
    facts.ownerName = "root";
    facts.groupName = "dialout";
    facts.groupGid = 20;
    facts.userName = "operator";
    popUps.ShowMessage(
        QStringLiteral("Open COM failed!"),
        QString::fromStdString(serialdiag::OpenFailureReason("/dev/ttyUSB0", EACCES, facts)));
    shots.Save(popUps.MessageWindow(), "message-open-com-permission");
    Click(popUps.MessageWindow(), IDC_MSG_OK);
    // Adds one holder, a process id and its name, for the EBUSY reason. The facts are otherwise
    // unchanged.
    facts.holders = {{2817, "minicom"}};
    popUps.ShowMessage(
        QStringLiteral("Open COM failed!"),
        QString::fromStdString(serialdiag::OpenFailureReason("/dev/ttyUSB0", EBUSY, facts)));
    shots.Save(popUps.MessageWindow(), "message-open-com-busy");
    Click(popUps.MessageWindow(), IDC_MSG_OK);
    clock.RunPending();

    popUps.ShowMessage(QStringLiteral("Time out!"));
    shots.Save(popUps.MessageWindow(), "message-time-out");
    Click(popUps.MessageWindow(), IDC_MSG_OK);
    popUps.ShowMessage(QStringLiteral("Connect to Matrix failed!"));
    shots.Save(popUps.MessageWindow(), "message-connect-failed");
    Click(popUps.MessageWindow(), IDC_MSG_OK);
    popUps.ShowMessage(QStringLiteral("Please open the file(.fw)!"));
    shots.Save(popUps.MessageWindow(), "message-open-file");
    Click(popUps.MessageWindow(), IDC_MSG_OK);
    clock.RunPending();
    // Ask takes an empty callback here. Cancel then closes the question.
    popUps.Ask(QStringLiteral("Do you want to reset to factory settings?"), {});
    shots.Save(popUps.MessageWindow(), "message-question");
    Click(popUps.MessageWindow(), IDC_MSG_CANCEL);
    clock.RunPending();

    popUps.ShowBusy(QStringLiteral("Setting"));
    shots.Save(popUps.BusyWindow(), "busy-setting");
    // The 300 ms advance shows the busy text as its timed change leaves it at that point.
    clock.Advance(300);
    shots.Save(popUps.BusyWindow(), "busy-setting-one-dot");
    popUps.SetBusyText(QStringLiteral("Set successfully!"));
    popUps.FinishBusy();
    shots.Save(popUps.BusyWindow(), "busy-finished");
    popUps.CloseBusy();
    clock.RunPending();

    // The network configuration dialog as a search leaves it.
    program.network.targetIp = {"198", "51", "100", "10"};
    program.network.targetMac = {"02", "43", "56", "00", "00", "01"};
    main.Network().OnConfig();
    shots.Save(main.Network().ConfigDialog(), "config-ip");
    Click(main.Network().ConfigDialog(), IDC_CFG_CANCEL);
    clock.RunPending();

    shots.Save(main.ShowAbout(), "about");

    // Taken last, with its own clock and program.
    FirmwareUploadTraffic(shots);
    // Exits 1 if any picture failed to save.
    return shots.ok() ? 0 : 1;
}
