// The firmware page as a view of the switcher's run: loading files, the run log in the messages
// box, the progress bar, the pop-ups of a run's end, the device information line and the key
// filter. The run on the wire is tested in tests/session/FirmwareRunTest.cpp.
#include "pages/CFWDlg.h"
#include "resources/resource.h"
#include "tests/support/Harness.h"
#include "tests/support/SwitcherRig.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTemporaryDir>

namespace corvane::test {
namespace {

class FirmwareTest : public ::testing::Test {
protected:
    // The link is cleared after the tab opens, so every Count in the tests counts only the frames
    // the test itself causes.
    void SetUp() override {
        h.main.OnTabClicked(kPageFirmware);
        h.Settle();
        page = h.main.FirmwarePage();
        ASSERT_NE(page, nullptr);
        h.link.Clear();
    }

    // QFile closes when f leaves scope, so the bytes are on disk before Open reads the path.
    QString Write(const std::vector<std::uint8_t>& bytes, const QString& name = "image.fw") {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        return path;
    }
    void Open(const QString& path) {
        // The chooser returns the path directly, so no file dialog is shown.
        page->SetFileChooser([path](QWidget*) { return path; });
        Harness::Click(page, IDC_FW_OPEN);
        h.Settle();
    }
    void Load(const std::vector<std::uint8_t>& bytes) { Open(Write(bytes)); }
    void Upgrade() {
        Harness::Click(page, IDC_FW_UPGRADE);
        h.Settle();
    }

    QString Messages() const { return page->ItemText(IDC_FW_MESSAGES); }
    QColor MessageColour() const {
        return page->ItemAs<QPlainTextEdit>(IDC_FW_MESSAGES)->palette().color(QPalette::Text);
    }
    QProgressBar* Progress() const { return page->ItemAs<QProgressBar>(IDC_FW_PROGRESS); }
    QString PopUpText() const {
        return h.program.popUps.MessageOpen() ? h.program.popUps.MessageText() : QString();
    }

    Harness h;
    CFWDlg* page = nullptr;
    QTemporaryDir dir;
};

TEST_F(FirmwareTest, FilesWithoutPayloadOrTooLargeForTheImageAreRefused) {
    // Sizes 0 and 2 are refused, and so is 100001, one byte over the 100000 the image holds; each
    // refusal clears the path, so Upgrade asks for a file and sends nothing.
    for (int size : {0, 2, 100001}) {
        SCOPED_TRACE(size);
        Open(Write(FileOf(size), QString("f%1.fw").arg(size)));
        EXPECT_EQ(PopUpText(), "Invalid file(.fw)!");
        h.CloseMessage();
        EXPECT_EQ(page->ItemText(IDC_FW_PATH), "");
        Upgrade();
        EXPECT_EQ(PopUpText(), "Please open the file(.fw)!");
        h.CloseMessage();
        EXPECT_EQ(h.link.Count(), 0u);
    }
}

TEST_F(FirmwareTest, ARefusedOrUnreadableFileKeepsTheImageLoadedBefore) {
    const QString good = Write(FileOf(100000));  // exactly what the image holds
    Open(good);
    EXPECT_EQ(h.main.Device().Firmware().ImageLength(), 100000);
    // The progress bar's maximum is set to the length of the loaded image.
    EXPECT_EQ(Progress()->maximum(), 100000);
    Open(Write(FileOf(1), "short.fw"));
    h.CloseMessage();
    // A missing file raises no pop-up, unlike a refused one, yet it too leaves the earlier image
    // and path in place.
    Open(dir.filePath("missing.fw"));
    EXPECT_FALSE(h.program.popUps.MessageOpen());
    EXPECT_EQ(page->ItemText(IDC_FW_PATH), good);
    EXPECT_EQ(h.main.Device().Firmware().ImageLength(), 100000);
}

TEST_F(FirmwareTest, OpenDoesNothingWhileAnExchangeIsOutstanding) {
    int asked = 0;
    page->SetFileChooser([&asked](QWidget*) {
        ++asked;
        return QString();
    });
    // With ready at 0 an exchange is outstanding, so the click must not even ask for a file.
    h.main.Link().ready = 0;
    Harness::Click(page, IDC_FW_OPEN);
    EXPECT_EQ(asked, 0);
    h.main.Link().ready = 1;
    Harness::Click(page, IDC_FW_OPEN);
    EXPECT_EQ(asked, 1);
}

TEST_F(FirmwareTest, TheDeviceInformationRepliesBuildTheStatusLine) {
    // Type 02, the 08 in bytes 4 and 6, and version 02 0A build the line, with 0A shown as 10.
    h.Reply("01 01 02 00 00 00 00 00 CC 00");
    h.Reply("01 02 08 00 08 00 00 00 CC 00");
    h.Reply("01 03 02 00 0A 00 00 00 CC 00");
    EXPECT_EQ(page->ItemText(IDC_FW_STATUS), "Device: Pellaro 8x8     Version:2.10");

    const std::pair<const char*, const char*> labels[] = {
        {"00", "Ostrevin"}, {"01", "Corvane"}, {"03", "Ostrevin"}};
    for (const auto& [type, label] : labels) {
        h.Reply(std::string("01 01 ") + type + " 00 00 00 00 00 CC 00");
        h.Reply("01 02 10 00 FF 00 00 00 CC 00");
        h.Reply("01 03 00 00 00 00 00 00 CC 00");
        EXPECT_EQ(page->ItemText(IDC_FW_STATUS),
                  QString("Device: %1 16x255     Version:0.0").arg(label));
    }
}

// The run log as the messages box shows it. A failed run's pop-up comes first and its close
// brings the red line; the next run empties the box and draws it black. The bar stops at its
// end although the position after the last block lies past the file.
TEST_F(FirmwareTest, TheMessagesBoxAndTheBarFollowTheRun) {
    Load(FileOf(258));
    Upgrade();
    // 6000 ms without any reply is enough for the run to time out.
    h.Advance(6000);
    EXPECT_EQ(PopUpText(), "Time out!");
    EXPECT_EQ(Messages(), "->Upgrading MCU...\n");
    h.CloseMessage();
    EXPECT_EQ(Messages(), "->Upgrading MCU...\n->MCU upgrade failed\n");
    EXPECT_EQ(MessageColour(), QColor(255, 0, 0));

    Upgrade();
    EXPECT_EQ(MessageColour(), QColor(0, 0, 0));
    AnswerUpToFirstBlock(h);
    AckBlock(h);
    h.Reply(BlockOk());
    h.Reply(kDeviceBack);
    EXPECT_EQ(Messages(),
              "->Upgrading MCU...\n->System rebooting, please wait...\n->System reboot ok \n"
              "->MCU upgrading complete \n->Firmware upgrade successfully \n");
    // 258 is the file size and so the bar's maximum.
    EXPECT_EQ(Progress()->value(), 258);
    EXPECT_FALSE(h.program.popUps.MessageOpen());
}

TEST_F(FirmwareTest, EnterAndSpaceTypedIntoTheMessagesBoxAreSwallowed) {
    auto* box = page->ItemAs<QPlainTextEdit>(IDC_FW_MESSAGES);
    // Key events are sent straight to the box, so they pass through its filter just as typing
    // would.
    const auto type = [box](int key, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(box, &press);
    };
    type(Qt::Key_Return, "\r");
    type(Qt::Key_Space, " ");
    EXPECT_EQ(box->toPlainText(), "");
    // An ordinary letter still gets through, so the box stays editable while Enter and Space are
    // dropped.
    type(Qt::Key_A, "a");
    EXPECT_EQ(box->toPlainText(), "a");
}

}  // namespace
}  // namespace corvane::test
