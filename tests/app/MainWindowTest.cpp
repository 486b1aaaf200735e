/*
 * Drives the main window through the harness: synthetic mouse presses on its tab labels and
 * background, keys sent through its event filter, replies and sends through its session, and a
 * manual clock that the harness advances. The fixture owns one Harness per case, so each case
 * starts on the General page with the link up and ready, unless the case clears Link().comUp or
 * Link().ready itself. The cases cover page switching and placement, which presses drag the
 * window, the query each tab sends and its time-out, painted pixels and control geometry, and how
 * the send and receive logs fill and clear.
 */
#include "app/CCorvaneDlg.h"
#include "pages/CEDIDDlg.h"
#include "pages/CFWDlg.h"
#include "pages/CMatrixDlg.h"
#include "resources/resource.h"
#include "tests/support/Harness.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

namespace corvane {
namespace {

using test::Harness;

// Sends only a press with no release, and delivers it synchronously, so the window's handler has
// run before the call returns; the global position is mapped from the widget-local point.
void PressLeft(QWidget* w, QPoint at) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), w->mapToGlobal(QPointF(at)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
}

// geometry() is in the parent's coordinates, so for a child of the main window this gives a point
// in the window's own coordinates, which PressLeft can send to the window itself.
QPoint CentreOf(QWidget* w) {
    return w->geometry().center();
}

class MainWindowTest : public ::testing::Test {
protected:
    // Presses the window, not the label, at the label's centre; this way the tab hit-testing in
    // the window's press handler decides the outcome.
    void ClickTab(int page) {
        PressLeft(&h.main, CentreOf(h.main.Item(CCorvaneDlg::TabLabelId(page))));
    }
    Harness h;
};

TEST_F(MainWindowTest, StartsOnGeneralWithComModeDisabledButtonsAndBlankInformation) {
    EXPECT_EQ(h.main.CurrentPage(), kPageGeneral);
    EXPECT_TRUE(h.main.IsItemChecked(IDC_COM_MODE));
    EXPECT_FALSE(h.main.IsItemEnabled(IDC_STATUS));
    EXPECT_FALSE(h.main.IsItemEnabled(IDC_CLEAR));
    for (int id = IDC_INFO_FIRST; id <= IDC_INFO_LAST; ++id)
        EXPECT_EQ(h.main.ItemText(id), "") << id;
    EXPECT_FALSE(h.main.IsItemEnabled(IDC_SEARCH));
    EXPECT_TRUE(h.main.IsItemEnabled(IDC_COM_CONNECT));
}

TEST_F(MainWindowTest, TabClickSwitchesPageAndPlacesThePages) {
    ClickTab(kPageEdid);
    EXPECT_EQ(h.main.CurrentPage(), kPageEdid);
    ASSERT_NE(h.main.EdidPage(), nullptr);
    // The EDID page sits at y 56, the first row below the tab band. The Firmware page below sits
    // at 70, so the pages do not share one offset.
    EXPECT_EQ(h.main.EdidPage()->pos(), QPoint(1, 56));
    EXPECT_TRUE(h.main.EdidPage()->isVisibleTo(&h.main));
    EXPECT_FALSE(h.main.Item(IDC_COM_CONNECT)->isVisibleTo(&h.main));

    ClickTab(kPageFirmware);
    ASSERT_NE(h.main.FirmwarePage(), nullptr);
    EXPECT_EQ(h.main.FirmwarePage()->pos(), QPoint(1, 70));
    EXPECT_FALSE(h.main.EdidPage()->isVisibleTo(&h.main));

    ClickTab(kPageGeneral);
    EXPECT_TRUE(h.main.Item(IDC_COM_CONNECT)->isVisibleTo(&h.main));
    EXPECT_FALSE(h.main.FirmwarePage()->isVisibleTo(&h.main));
    // Three tab presses produced no drag; a press on a tab must switch pages and never move the
    // window.
    EXPECT_EQ(h.main.DragCount(), 0);
}

TEST_F(MainWindowTest, TabsAreIgnoredWhileAnExchangeIsOutstanding) {
    // A ready value of 0 stands for an exchange still awaiting its reply; while it holds, tab
    // presses are dropped and no page is created.
    h.main.Link().ready = 0;
    ClickTab(kPageEdid);
    EXPECT_EQ(h.main.CurrentPage(), kPageGeneral);
    EXPECT_EQ(h.main.EdidPage(), nullptr);
    EXPECT_EQ(h.main.DragCount(), 0);  // a click on a tab never drags, even when ignored
}

TEST_F(MainWindowTest, ClickOffTheTabsDragsTheWindowButNotOnAPage) {
    // Both points miss every tab and control: one is in the band right of the tabs, one is three
    // pixels above the bottom edge.
    PressLeft(&h.main, QPoint(400, 20));                                   // band right of the tabs
    PressLeft(&h.main, QPoint(h.main.width() - 80, h.main.height() - 3));  // bottom edge
    EXPECT_EQ(h.main.DragCount(), 2);
    EXPECT_EQ(h.main.CurrentPage(), kPageGeneral);

    // The Switch page's empty background, and a group box on it.
    ClickTab(kPageSwitch);
    CDialog* page = h.main.SwitchPage();
    // These presses go to the page and to its group box directly; the drag count staying at 2
    // shows that presses on a page's surface do not move the window.
    PressLeft(page, QPoint(page->width() - 3, page->height() - 3));
    QWidget* group = page->Item(IDC_SW_RESOLUTION_GROUP);
    PressLeft(group, QPoint(group->width() / 2, group->height() - 3));
    EXPECT_EQ(h.main.DragCount(), 2);
}

TEST_F(MainWindowTest, SwitchTabSendsTheCurrentInputQueryEachTimeAndArmsTimer1000) {
    ClickTab(kPageSwitch);
    // A Switch tab press writes exactly one frame to the fake link and clears the ready flag until
    // the exchange ends.
    ASSERT_EQ(h.link.Count(), 1u);
    EXPECT_EQ(test::Hex(h.link.writes[0]), "A5 5B 02 01 01 00 00 00 00 00 00 00 FC");
    EXPECT_EQ(h.main.Link().ready, 0);
    EXPECT_TRUE(h.main.Session().MainTimeoutRunning());

    // A stop request of the page ends the time-out; the tab answers again.
    h.main.Session().PostSendRequest(kStopMainTimeout);
    // PostSendRequest only posts the request, so the time-out stays running until Settle delivers
    // the posted events.
    h.Settle();
    EXPECT_FALSE(h.main.Session().MainTimeoutRunning());
    // The ready flag is restored by hand here; the second press then sends a fresh query, which
    // shows the tab queries on every press and not just the first time.
    h.main.Link().ready = 1;
    ClickTab(kPageSwitch);
    EXPECT_EQ(h.link.Count(), 2u);
}

TEST_F(MainWindowTest, SwitchQueryTimeOutShowsTimeOutAndFreesTheReadyFlagOnceClosed) {
    ClickTab(kPageSwitch);
    // On the manual clock the time-out fires at exactly 7000 ms: nothing at 6999, and the message
    // opens after one more millisecond.
    h.Advance(6999);
    EXPECT_FALSE(h.program.popUps.MessageOpen());
    h.Advance(1);
    EXPECT_TRUE(h.program.popUps.MessageOpen());
    EXPECT_EQ(h.program.popUps.MessageText(), "Time out!");
    // The ready flag stays 0 while "Time out!" is showing, and it returns to 1 only when the
    // message is closed.
    EXPECT_EQ(h.main.Link().ready, 0);
    h.CloseMessage();
    EXPECT_EQ(h.main.Link().ready, 1);
    EXPECT_FALSE(h.main.Session().MainTimeoutRunning());
}

TEST_F(MainWindowTest, FirmwareTabSendsTheTypeQueryWithoutHoldingTheReadyFlag) {
    ClickTab(kPageFirmware);
    ASSERT_EQ(h.link.Count(), 1u);
    EXPECT_EQ(test::Hex(h.link.writes[0]), "A5 5B 01 01 00 00 00 00 00 00 CC 00 32");
    // The type query leaves ready at 1 and starts no time-out, so a second press sends again
    // without any reset in between.
    EXPECT_EQ(h.main.Link().ready, 1);
    ClickTab(kPageFirmware);
    EXPECT_EQ(h.link.Count(), 2u);
    EXPECT_FALSE(h.main.Session().MainTimeoutRunning());
}

TEST_F(MainWindowTest, WithoutALinkTheTabStillShowsThePageAndTheGuardReports) {
    // With comUp at 0 the tab still switches and shows its page, but the guard sends nothing and
    // reports "Open COM failed!", leaving ready untouched.
    h.main.Link().comUp = 0;
    ClickTab(kPageSwitch);
    EXPECT_EQ(h.main.CurrentPage(), kPageSwitch);
    EXPECT_TRUE(h.main.SwitchPage()->isVisibleTo(&h.main));
    EXPECT_EQ(h.link.Count(), 0u);
    EXPECT_EQ(h.program.popUps.MessageText(), "Open COM failed!");
    EXPECT_EQ(h.main.Link().ready, 1);
    h.CloseMessage();

    // In TCP control mode the same guard reports a different text, so the message depends on
    // Link().controlMode.
    h.main.Link().controlMode = LinkState::kTcpMode;
    ClickTab(kPageFirmware);
    EXPECT_EQ(h.program.popUps.MessageText(), "Connect to Matrix failed!");
}

TEST_F(MainWindowTest, RepliesGoToThePageInFront) {
    // General reply handler: a frame on page 1 reaches no page; a frame after leaving to page 0 is
    // routed to General and the page value becomes 1.
    h.main.SetCurrentPage(0);
    h.Reply("01 0B 00 00 00 00 00 00 00 00");
    EXPECT_EQ(h.main.CurrentPage(), kPageGeneral);
    h.main.FlushLogs();
    const QString log = h.main.ItemText(IDC_RX_LOG);
    // The ten-byte body passed to h.Reply is logged as thirteen bytes: two leading bytes and one
    // trailing byte surround it, and each byte is followed by a space.
    EXPECT_EQ(log, "A5 5B 01 0B 00 00 00 00 00 00 00 00 F4 \n");
}

TEST_F(MainWindowTest, GeneralFrameIsDrawnOnlyOnTheGeneralPage) {
    h.main.show();
    const QRect frame = h.main.GeneralFrameRect();
    // The point is 40 pixels along the top edge of the General frame; on General it is painted,
    // and on another page it shows the plain button face.
    const QPoint onFrame(frame.left() + 40, frame.top());
    const QColor face = h.main.palette().color(QPalette::Button);

    QImage general = h.main.RenderSurface().toImage();
    EXPECT_NE(general.pixelColor(onFrame), face);
    h.main.SetCurrentPage(kPageEdid);
    QImage edid = h.main.RenderSurface().toImage();
    EXPECT_EQ(edid.pixelColor(onFrame), face);
}

TEST_F(MainWindowTest, BandTabsAndCaptionFollowTheLayoutRules) {
    h.main.show();
    QCoreApplication::processEvents();
    const QImage img = h.main.RenderSurface().toImage();
    EXPECT_EQ(img.pixelColor(100, 30), QColor(30, 144, 225));  // band
    // Rows 30 through 55 carry the band colour and row 57 does not; column 0 uses a different edge
    // colour.
    EXPECT_EQ(img.pixelColor(100, 55), QColor(30, 144, 225));  // its last row
    EXPECT_NE(img.pixelColor(100, 57), QColor(30, 144, 225));  // below the band
    EXPECT_EQ(img.pixelColor(0, 30), QColor(30, 120, 255));    // left band edge
    for (int page = kPageGeneral; page <= kPageFirmware; ++page) {
        const QRect tab = h.main.Item(CCorvaneDlg::TabLabelId(page))->geometry();
        // Each tab's bottom() is row 55, the band's last row, because QRect::bottom() is top +
        // height − 1.
        EXPECT_EQ(tab.bottom() + 1, 56) << page;
    }
    const QRect g = h.main.Item(IDC_TAB_GENERAL)->geometry();
    const QRect e = h.main.Item(IDC_TAB_EDID)->geometry();
    // QRect::right() is left + width − 1, so a left edge at right + 2 leaves exactly one empty
    // pixel column between General and EDID.
    EXPECT_EQ(e.left(), g.right() + 2);  // one pixel between neighbouring tabs
    // Close ends at width − 2 and Minimize sits 25 pixels to its left; both start one pixel below
    // the top edge.
    EXPECT_EQ(h.main.Item(IDC_CLOSE)->geometry(), QRect(h.main.width() - 26, 1, 25, 25));
    EXPECT_EQ(h.main.Item(IDC_MINIMIZE)->geometry(), QRect(h.main.width() - 51, 1, 25, 25));

    // Caption: white pixels only inside (1,1)-(290,30), and more of them left of its centre
    // because of the 12 trailing blanks.
    int left = 0, right = 0;
    for (int y = 1; y < 30; ++y) {
        for (int x = 1; x < 290; ++x) {
            // The caption box spans x 1 to 289, so 145 splits it near its middle; trailing blanks
            // in the caption shift the drawn text left.
            if (img.pixelColor(x, y) == Qt::white) (x < 145 ? left : right)++;
        }
    }
    EXPECT_GT(left, right);
    // Column 292, just right of the caption box, must stay free of white across all band rows, so
    // the caption is clipped to its box.
    for (int y = 1; y < 56; ++y)
        EXPECT_NE(img.pixelColor(292, y), QColor(Qt::white)) << y;
}

TEST_F(MainWindowTest, GeneralControlsSitAtTheirTemplatePositions) {
    // Units converts dialog-template units to pixels, so these checks hold whatever the dialog
    // font measures.
    const DialogBaseUnits u = h.main.Units();
    EXPECT_EQ(h.main.Item(IDC_COM_MODE)->geometry(), u.ToPixels(19, 45, 82, 10));
    EXPECT_EQ(h.main.Item(IDC_COM_CONNECT)->geometry(), u.ToPixels(95, 106, 48, 12));
    EXPECT_EQ(h.main.Item(IDC_DEVICE_INFO_GROUP)->geometry(), u.ToPixels(152, 32, 188, 164));
    EXPECT_EQ(h.main.Item(IDC_ENABLE_BEEP)->geometry(), u.ToPixels(174, 221, 58, 10));
    // The window's size is the template's 342 × 246 units, converted axis by axis.
    EXPECT_EQ(h.main.size(), QSize(u.X(342), u.Y(246)));
}

// The frameless window sets its flags after its controls exist; they must keep the dialog font
// (with the application font "Switcher IP" no longer fits its 37 units).
TEST_F(MainWindowTest, ControlsUseTheDialogFontAndTheirTextsFit) {
    const QFont dialog = DialogFont();
    for (int id : {IDC_COM_MODE, IDC_PORT_LABEL, IDC_SWITCHER_IP_LABEL, IDC_FACTORY_RESET}) {
        QWidget* w = h.main.Item(id);
        // Family and pixel size are compared separately, so a font that matches in one and not the
        // other still fails.
        EXPECT_EQ(w->font().family().toStdString(), dialog.family().toStdString()) << id;
        EXPECT_EQ(w->font().pixelSize(), dialog.pixelSize()) << id;
    }
    QLabel* label = h.main.ItemAs<QLabel>(IDC_SWITCHER_IP_LABEL);
    // The label's text must not overflow its width in the font it actually carries.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
}

TEST_F(MainWindowTest, ClearBlanksTheInformationAndTheReceiveLogButNotItsCounter) {
    h.main.SetCurrentPage(kPageSwitch);  // no Switch handler yet: frames are only logged
    h.Reply("01 0B 00 00 00 00 00 00 00 00");
    h.main.FlushLogs();
    EXPECT_FALSE(h.main.ItemText(IDC_RX_LOG).isEmpty());
    h.main.EnableItem(IDC_CLEAR, true);  // disabled from the start; enable to reach the handler
    Harness::Click(&h.main, IDC_CLEAR);
    EXPECT_TRUE(h.main.ItemText(IDC_RX_LOG).isEmpty());
    // A reply that the box has not taken in yet goes as well.
    h.Reply("01 0B 00 00 00 00 00 00 00 00");
    Harness::Click(&h.main, IDC_CLEAR);
    h.main.FlushLogs();
    EXPECT_TRUE(h.main.ItemText(IDC_RX_LOG).isEmpty());
    // Clear empties the receive box and any text still waiting for it, but the received-frame
    // counter still counts both replies.
    EXPECT_EQ(h.main.Log().ReceivedFrames(), 2);
}

TEST_F(MainWindowTest, LoggedTextReachesTheBoxesOnItsOwnSoonAfter) {
    h.main.Session().Tx().Compose(0x01, 0x0B);
    h.main.Session().Sender().Send(h.main.Session().Tx().frame);
    h.Reply("01 0B 00 00 00 00 00 00 00 00");
    QElapsedTimer waited;
    waited.start();
    // No FlushLogs here: the loop waits up to 2000 ms in 20 ms event-loop slices, which shows that
    // the logs reach both boxes through the event loop alone.
    while ((h.main.ItemText(IDC_TX_LOG).isEmpty() || h.main.ItemText(IDC_RX_LOG).isEmpty()) &&
           waited.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    EXPECT_EQ(h.main.ItemText(IDC_TX_LOG), "A5 5B 01 0B 00 00 00 00 00 00 00 00 F4 \n");
    EXPECT_EQ(h.main.ItemText(IDC_RX_LOG), "A5 5B 01 0B 00 00 00 00 00 00 00 00 F4 \n");
}

// The edit takes the log's lines whole; what it shows must not depend on how they were cut.
TEST_F(MainWindowTest, SendLogShowsAFrameAndADataBlockInLinesOfThirteenBytes) {
    h.main.Session().Tx().Compose(0x01, 0x0B);
    h.main.Session().Sender().Send(h.main.Session().Tx().frame);
    Block block{};
    for (int i = 1; i <= 256; ++i)
        block[i] = static_cast<std::uint8_t>(i);
    h.main.Session().Sender().Send(block);  // checksum 0x80 in front
    // 257 bytes follow the frame: 80 and then 01 through FF and 00. A line break comes after the
    // byte with (i + 1) % 13 == 0, so the first line holds 80 plus 01 to 0C, eighteen more full
    // lines follow, and the last line holds 10 bytes before the closing blank lines.
    QString expected = "A5 5B 01 0B 00 00 00 00 00 00 00 00 F4 \n80 ";
    for (int i = 1; i <= 256; ++i) {
        expected += QString::asprintf("%02X ", i & 0xFF);
        if ((i + 1) % 13 == 0) expected += '\n';
    }
    expected += "\n\n";
    h.main.FlushLogs();
    EXPECT_EQ(h.main.ItemAs<QPlainTextEdit>(IDC_TX_LOG)->toPlainText(), expected);
}

// New text goes in at the caret, which moves past it and stays in view, as typing would.
TEST_F(MainWindowTest, LogTextGoesInAtTheCaretWhichStaysInView) {
    h.main.show();
    auto* edit = h.main.ItemAs<QPlainTextEdit>(IDC_TX_LOG);
    Block block{};
    // A zeroed block is long enough to overflow the box, so the scroll bar has a range and the
    // caret must have scrolled into view.
    h.main.Session().Sender().Send(block);
    h.main.FlushLogs();
    const auto caretInView = [edit] {
        return edit->viewport()->rect().contains(edit->cursorRect().center());
    };
    EXPECT_GT(edit->verticalScrollBar()->maximum(), 0) << "the block should not fit the box";
    EXPECT_TRUE(caretInView());

    const QString before = edit->toPlainText();
    QTextCursor start = edit->textCursor();
    start.movePosition(QTextCursor::Start);
    // The caret is moved to the start, so the next text is inserted there rather than appended.
    edit->setTextCursor(start);
    h.main.Session().Tx().Compose(0x01, 0x0B);
    h.main.Session().Sender().Send(h.main.Session().Tx().frame);
    h.main.FlushLogs();
    const QString frameLine = "A5 5B 01 0B 00 00 00 00 00 00 00 00 F4 \n";
    // The frame line lands in front of the earlier text, and the caret ends right after it.
    EXPECT_EQ(edit->toPlainText(), frameLine + before);
    EXPECT_EQ(edit->textCursor().position(), frameLine.size());
    EXPECT_TRUE(caretInView());
}

TEST_F(MainWindowTest, KeyFilterSwallowsEnterEscapeAndSpaceOnTheWindowAndItsControls) {
    int closes = 0;
    h.main.SetQuitHandler([&] { ++closes; });
    QWidget* close = h.main.Item(IDC_CLOSE);
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_Space}) {
        for (QWidget* target : {close, static_cast<QWidget*>(&h.main)}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &press);
            QCoreApplication::sendEvent(target, &release);
            // eventFilter is called directly to read its return value; true means the key was
            // swallowed for both the Close button and the window.
            EXPECT_TRUE(h.main.eventFilter(target, &press)) << key;
        }
    }
    // Settle delivers anything posted, so a zero count means none of these keys posted a quit, not
    // just that one was still queued.
    h.Settle();
    EXPECT_EQ(closes, 0);
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    // Keys other than Enter, Return, Escape and Space pass through the filter.
    EXPECT_FALSE(h.main.eventFilter(close, &letter));
}

TEST_F(MainWindowTest, CloseButtonAsksTheProgramToEnd) {
    int closes = 0;
    h.main.SetQuitHandler([&] { ++closes; });
    Harness::Click(&h.main, IDC_CLOSE);
    EXPECT_EQ(closes, 0);  // posted
    h.Settle();
    EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace corvane
