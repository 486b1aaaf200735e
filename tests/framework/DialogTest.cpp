// Controls that the template makes on first use: they appear only when asked for, and then where
// they would have been had they been made with the window.
#include "framework/Dialog.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace corvane {
namespace {

constexpr int kMode = 9, kLabel = 10, kLog = 11, kButton = 12;

// The next control that the Tab key goes to.
QWidget* NextTabStop(QWidget* from) {
    QWidget* w = from->nextInFocusChain();
    while (w != from && !(w->focusPolicy() & Qt::TabFocus))
        w = w->nextInFocusChain();
    return w;
}

const DialogTemplate& Template() {
    static const DialogTemplate t{
        900, 200, 100, [] {
            std::vector<ControlSpec> c;
            c.push_back({kMode, ControlKind::CheckBox, "Mode", 50, 4, 40, 8});
            c.push_back({kLabel, ControlKind::Text, "Receive log", 4, 4, 40, 8});
            c.push_back({kLog, ControlKind::MultiEdit, "", 4, 14, 80, 40,
                         Style::kReadOnly | Style::kMadeOnFirstUse});
            c.back().name = "Receive log";
            c.push_back({kButton, ControlKind::PushButton, "Clear", 4, 60, 40, 12});
            return c;
        }()};
    return t;
}

TEST(DialogFirstUse, MadeWhenAskedForInItsTemplatePlace) {
    ManualClock clock;
    CDialog dialog(Template(), clock);
    dialog.show();
    EXPECT_FALSE(dialog.IsItemMade(kLog));
    EXPECT_TRUE(dialog.findChildren<QPlainTextEdit*>().isEmpty());
    EXPECT_TRUE(dialog.IsItemMade(kButton));

    auto* log = dialog.ItemAs<QPlainTextEdit>(kLog);
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(dialog.IsItemMade(kLog));
    EXPECT_EQ(dialog.Item(kLog), log);
    // Shown with its window although it came after the window was up, in the dialog font, with
    // its name and label, read-only, between the controls around it in tab and stacking order.
    EXPECT_TRUE(log->isVisible());
    EXPECT_EQ(log->font(), dialog.font());
    EXPECT_TRUE(log->isReadOnly());
    EXPECT_EQ(log->accessibleName(), "Receive log");
    EXPECT_EQ(dialog.ItemAs<QLabel>(kLabel)->buddy(), log);
    EXPECT_EQ(NextTabStop(dialog.Item(kMode)), log);
    EXPECT_EQ(NextTabStop(log), dialog.Item(kButton));
    const QObjectList order = dialog.children();
    EXPECT_LT(order.indexOf(log), order.indexOf(dialog.Item(kButton)));
    EXPECT_EQ(dialog.Item(99), nullptr);
}

}  // namespace
}  // namespace corvane
