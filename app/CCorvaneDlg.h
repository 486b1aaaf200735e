#pragma once
// The main window: title band, tabs, the General page's controls, and the pages laid over the
// client area. The program's switcher does the talking; the window shows it, and lets the page
// in front take the replies.

#include "app/PageGate.h"
#include "app/Program.h"
#include "app/TrafficModel.h"
#include "framework/Dialog.h"
#include "link/SerialDiagnosis.h"
#include "link/SerialPorts.h"
#include "session/Switcher.h"

#include <QFont>
#include <QPixmap>
#include <functional>
#include <memory>
#include <string>

class QComboBox;
class QPainter;

namespace corvane {

class CMatrixDlg;
class CEDIDDlg;
class CFWDlg;
class NetworkControl;
class GeneralSettings;
class TabRow;
class TrafficMonitor;

class CCorvaneDlg : public CDialog, private SessionObserver {
    Q_OBJECT
public:
    static constexpr int kTimeoutTimer = DeviceSession::kTimeoutTimer;
    static constexpr int kTimeoutPeriod = DeviceSession::kTimeoutPeriod;
    static constexpr int kPortListTimer = 1;
    static constexpr int kPortListPeriod = 600;
    // Timer 1's period when the port source reports changes itself: the list follows those
    // reports at once, and the ticks are only a fallback, which need not wake the program.
    static constexpr int kPortListReportedPeriod = 30000;
    static constexpr int kCommFailed = 1;  // what the port thread reports for a failed port
    static inline const QString kCaption = QStringLiteral("Velarin Ver6.34            ");

    // ports lists the machine's serial ports; without one the window uses the system's.
    explicit CCorvaneDlg(Program& program, PortSource* ports = nullptr);
    ~CCorvaneDlg() override;

    // Called when the close button asks the program to end.
    void SetQuitHandler(std::function<void()> quit) { quit_ = std::move(quit); }

    PopUps& PopUp() { return program_.popUps; }

    // Tab labels and pages.
    static int TabLabelId(int page);
    void OnTabClicked(int page);
    void SelectPage(int page);
    void ShowHidePages();
    std::uint8_t CurrentPage() const { return currentPage_; }
    void SetCurrentPage(std::uint8_t page) { currentPage_ = page; }
    // The exchanges whose replies the page in front takes.
    unsigned ExchangesInFront();
    CMatrixDlg* SwitchPage() const { return switchPage_; }
    CEDIDDlg* EdidPage() const { return edidPage_; }
    CFWDlg* FirmwarePage() const { return firmwarePage_; }
    static const std::vector<int>& GeneralControlIds();

    void BlankDeviceInformation();
    // The two log boxes take new text a few milliseconds after it was logged; this puts in what
    // is waiting at once.
    void FlushLogs();
    void ApplyControlMode();
    // Shows the red (down) or green (up) dot in IDC_COM_ICON or IDC_TCP_ICON.
    void SetLinkIcon(int id, bool up);
    // Opens the About box modally; returns its window.
    CDialog* ShowAbout();
    // Shows the traffic monitor (made on first use); returns its window.
    TrafficMonitor* ShowTraffic();
    TrafficModel& Traffic() { return traffic_; }

    // The serial side of the connection workflow (SerialConnection.cpp).
    void RefreshPortList();
    // The port source saw something that may change the list.
    void OnPortsChanged();
    // What the first frame does not show waits for it: the ports' descriptions (their tooltips)
    // and the search for serial traps, both of which read much of /sys.
    void AfterFirstFrame();
    void LookForTrapsOnChange();
    // Waits for the search for serial traps that a refresh or a failed open started.
    bool WaitForTrapSearch(int timeoutMs) { return trapWatch_.WaitForLatestLook(timeoutMs); }
    // IDC_COM_CONNECT: connect, or disconnect when the serial link is up.
    void OnComConnect();
    // The port thread of the connection that session counts reports a failed wait or write.
    void OnCommFailed(int reason, unsigned session);
    // The ports of the last refresh, as enumerated.
    const std::vector<SSerInfo>& Ports() const { return ports_; }

    // The TCP link, the switcher search and the network configuration (NetworkControl.cpp).
    NetworkControl& Network() { return *network_; }
    // The beeper and the factory reset (GeneralSettings.cpp).
    GeneralSettings& Settings() { return *settings_; }

    Program& program() { return program_; }
    // The program's switcher and its connection.
    Switcher& Device() { return program_.switcher; }
    DeviceSession& Session() { return program_.switcher.Session(); }
    LinkState& Link() { return Session().Link(); }
    const LinkState& Link() const { return program_.switcher.Session().Link(); }
    TrafficLog& Log() { return Session().Log(); }

    // The window's own surface (band, frames, caption) as a picture.
    QPixmap RenderSurface() const;
    QRect CaptionRect() const { return QRect(QPoint(1, 1), QPoint(289, 29)); }
    QRect GeneralFrameRect() const;

protected:
    void OnInitDialog() override;
    void OnTimer(int id) override;
    void OnCommand(int id, Notify code) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    class EditLog;
    void LayOutCaption();
    // Draws the surface where it meets area, over the face colour.
    void PaintSurface(QPainter& p, const QRect& area) const;
    void UpdateTabColours();
    void ShowSerialDisconnected();
    // Each port-list item's tooltip: description, USB ids, serial number, device path.
    void UpdatePortToolTips(QComboBox& combo, const std::vector<SSerInfo>& ports);

    // SessionObserver
    void OnLinkRefused(const QString& text) override;
    void OnSerialLinkLost() override;
    void OnMainTimeout() override;
    void OnTcpConnected() override;
    void OnTcpClosed() override;

    Program& program_;
    TrafficModel traffic_;
    std::unique_ptr<TrafficMonitor> trafficMonitor_;
    std::unique_ptr<EditLog> sendLog_;
    std::unique_ptr<EditLog> receiveLog_;
    std::uint8_t currentPage_ = kPageGeneral;
    QFont captionFont_;
    std::function<void()> quit_;

    CMatrixDlg* switchPage_ = nullptr;
    CEDIDDlg* edidPage_ = nullptr;
    CFWDlg* firmwarePage_ = nullptr;
    TabRow* tabRow_ = nullptr;  // owned as a child object

    std::unique_ptr<PortSource> systemPorts_;
    PortSource* portSource_;
    int portListPeriod_ = kPortListPeriod;
    std::vector<SSerInfo> ports_;
    std::vector<QString> listedPorts_;  // the stored port list
    serialdiag::TrapWatch trapWatch_;
    std::string trapSignature_;  // USB devices and ports when the traps were last looked for
    bool firstFramePainted_ = false;
    serialio::LineSettings lineSettings_{115200, 'N', 8, 2, 3};

    std::unique_ptr<NetworkControl> network_;
    std::unique_ptr<GeneralSettings> settings_;
};

}  // namespace corvane
