/*
 * Builds a fixed-size Qt window from a dialog template. Each control spec becomes a widget placed
 * through dialog units, or an empty slot that is filled the first time Item asks for its id.
 * Clicks and list choices reach OnCommand with the control's id. Lookups by id go through items_,
 * while controls_ keeps template order for tab order, stacking and label buddies. RunModal runs
 * OnInitDialog once and shows the window without blocking; EndDialog hides it and posts the
 * continuation with the result. Return, Escape and window close requests are routed to the default
 * and close controls, and the timers are killed when the window is destroyed.
 */
#include "framework/Dialog.h"

#include "framework/ResourceImages.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QWindow>

#include <algorithm>

namespace corvane {
namespace {

// Group boxes as the templates were drawn for: the title sits in the frame's top line. A pushed
// toggle button reads clearly as pushed. Each sheet is given to those controls alone: given to
// the window, it had every control drawn through the style sheet machinery, for the same pixels
// (a rule cache of 7 kB a control, and its polish).
const char* const kGroupBoxStyle = R"(
QGroupBox { border: 1px solid rgb(190,190,190); border-radius: 2px; margin-top: 7px; }
QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 7px;
                   padding: 0px 2px; background-color: palette(button); }
QGroupBox::title:disabled { color: palette(mid); }
)";
const char* const kToggleStyle = R"(
QPushButton:checked { background-color: rgb(204,228,247); border: 1px solid rgb(0,84,153);
                                border-radius: 2px; }
QPushButton:checked:disabled { background-color: rgb(225,232,238);
                                         border: 1px solid rgb(160,170,180); }
)";

// A push button whose caption wraps onto a second line when it does not fit on one.
class WrappingPushButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    // The style draws the button's frame and states with an empty caption, then the caption is
    // drawn over it, inset by 2 pixels, centred and word-wrapped. The pen switches to the
    // palette's Mid colour when the button is disabled.
    void paintEvent(QPaintEvent*) override {
        QStylePainter p(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const QString caption = option.text;
        option.text.clear();
        p.drawControl(QStyle::CE_PushButton, option);
        p.setPen(palette().color(isEnabled() ? QPalette::ButtonText : QPalette::Mid));
        p.drawText(rect().adjusted(2, 2, -2, -2), Qt::AlignCenter | Qt::TextWordWrap, caption);
    }
};

}  // namespace

// Renders a resource icon at the requested size: 32 by 32 for an icon static, or the template
// rectangle's size for a picture.
QPixmap ResourcePixmap(int id, QSize size) {
    return ResourceImageIcon(id).pixmap(size);
}

// Each timer id from the helper is forwarded to OnTimer. controls_ gets one slot per template
// control, in template order, whether the control is made now or later. Index i therefore means
// the same control in t.controls and in controls_, and both the buddy loop and MakeOnFirstUse rely
// on that.
CDialog::CDialog(const DialogTemplate& t, Clock& clock, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags),
      templateId_(t.id),
      clock_(clock),
      timers_(clock, [this](int id) { OnTimer(id); }) {
    setFont(DialogFont());
    // A page laid over a window is not the window's surface: a press on it drags nothing.
    if (parent) setAttribute(Qt::WA_NoMousePropagation);
    // Dialog units are taken before any geometry is set: the fixed window size and every control
    // rectangle are converted through them.
    units_ = DialogUnits();
    setFixedSize(units_.X(t.width), units_.Y(t.height));
    if (!t.title.isEmpty()) setWindowTitle(t.title);
    // The window filters its own events as well as each control's, so the key swallowing in
    // eventFilter also covers keys sent to the window itself.
    installEventFilter(this);
    for (const ControlSpec& control : t.controls) {
        if (control.style & Style::kMadeOnFirstUse) {
            // Only the spec and its slot index are kept; the slot stays an empty pointer until
            // first use.
            firstUse_.push_back({control, controls_.size(), {}});
            controls_.emplace_back();
        } else {
            controls_.emplace_back(MakeControl(control));
        }
    }
    // A screen reader announces a list by its current entry and reads the label beside it.
    for (std::size_t i = 0; i < t.controls.size(); ++i) {
        // A label is paired with a control when its text equals the control's accessible name. For
        // example, a control named "Port" pairs with a label reading "Port". If that control is
        // not made yet, the label is queued on its first-use entry.
        if (t.controls[i].name.isEmpty()) continue;
        for (std::size_t j = 0; j < t.controls.size(); ++j) {
            auto* label = qobject_cast<QLabel*>(controls_[j].data());
            if (!label || t.controls[j].text != t.controls[i].name) continue;
            if (controls_[i]) {
                label->setBuddy(controls_[i]);
            } else {
                for (FirstUse& use : firstUse_) {
                    if (use.position == i) use.labels.emplace_back(label);
                }
            }
        }
    }
}

// Steps shared by controls made with the window and those made on first use.
QWidget* CDialog::MakeControl(const ControlSpec& control) {
    QWidget* w = CreateControl(control);
    w->installEventFilter(this);
    if (control.style & Style::kHidden) w->hide();
    if (control.style & Style::kDisabled) w->setEnabled(false);
    // Kept for widgets that stand in for the control later (ReplaceItem).
    w->setProperty("templateStyle", control.style);
    if (!control.name.isEmpty()) {
        w->setAccessibleName(control.name);
        // The open list of a drop-down list is a window of its own to a screen reader.
        if (auto* list = qobject_cast<QComboBox*>(w)) list->view()->setAccessibleName(control.name);
    }
    // Controls with id 0 are never entered here, so Item cannot reach them.
    if (control.id != 0) items_[control.id] = w;
    return w;
}

QWidget* CDialog::MakeOnFirstUse(int id) {
    const auto pending = std::find_if(firstUse_.begin(), firstUse_.end(),
                                      [id](const FirstUse& use) { return use.control.id == id; });
    // Returns null for id 0 and for ids with no pending entry. Because the entry is then erased, a
    // later lookup of the same id is answered from items_.
    if (id == 0 || pending == firstUse_.end()) return nullptr;
    // Copied before the erase, which invalidates the iterator.
    const FirstUse use = *pending;
    firstUse_.erase(pending);
    QWidget* w = MakeControl(use.control);
    controls_[use.position] = w;
    // Where it would have been had it been made with the window: after the control before it
    // that takes focus in the tab order, under the control after it.
    for (std::size_t k = use.position; k-- > 0;) {
        if (controls_[k] && controls_[k]->focusPolicy() != Qt::NoFocus) {
            QWidget::setTabOrder(controls_[k], w);
            break;
        }
    }
    for (std::size_t k = use.position + 1; k < controls_.size(); ++k) {
        if (controls_[k]) {
            w->stackUnder(controls_[k]);
            break;
        }
    }
    for (const QPointer<QLabel>& label : use.labels) {
        if (label) label->setBuddy(w);
    }
    // A child made after its window is up is not shown with it.
    if (isVisible() && !(use.control.style & Style::kHidden)) w->show();
    return w;
}

// Stops every pending timer first, so none calls OnTimer on a window being destroyed.
CDialog::~CDialog() {
    timers_.KillAll();
}

QWidget* CDialog::CreateControl(const ControlSpec& s) {
    const QRect r = units_.ToPixels(s.x, s.y, s.w, s.h);
    QWidget* w = nullptr;
    switch (s.kind) {
        case ControlKind::PushButton: {
            auto* b = new QPushButton(s.text, this);
            // Return is handled in keyPressEvent through defaultControl_, not by Qt's auto-default
            // buttons. If several buttons carry kDefault, the last one in the template wins.
            b->setAutoDefault(false);
            connect(b, &QPushButton::clicked, this,
                    [this, id = s.id] { OnCommand(id, Notify::Clicked); });
            if (s.style & Style::kDefault) defaultControl_ = s.id;
            w = b;
            break;
        }
        case ControlKind::PushLikeCheck: {
            auto* b = (s.style & Style::kMultiLineText) ? new WrappingPushButton(s.text, this)
                                                        : new QPushButton(s.text, this);
            b->setCheckable(true);
            b->setAutoDefault(false);
            b->setStyleSheet(QString::fromLatin1(kToggleStyle));
            connect(b, &QPushButton::clicked, this,
                    [this, id = s.id] { OnCommand(id, Notify::Clicked); });
            w = b;
            break;
        }
        case ControlKind::CheckBox: {
            auto* b = new QCheckBox(s.text, this);
            connect(b, &QCheckBox::clicked, this,
                    [this, id = s.id] { OnCommand(id, Notify::Clicked); });
            w = b;
            break;
        }
        case ControlKind::Radio: {
            auto* b = new QRadioButton(s.text, this);
            connect(b, &QRadioButton::clicked, this,
                    [this, id = s.id] { OnCommand(id, Notify::Clicked); });
            w = b;
            break;
        }
        case ControlKind::GroupBox:
            w = new QGroupBox(s.text, this);
            w->setStyleSheet(QString::fromLatin1(kGroupBoxStyle));
            break;
        case ControlKind::Text:
        case ControlKind::TextCentred: {
            auto* l = new QLabel(s.text, this);
            l->setAlignment(s.kind == ControlKind::TextCentred ? Qt::AlignHCenter | Qt::AlignTop
                                                               : Qt::AlignLeft | Qt::AlignTop);
            w = l;
            break;
        }
        case ControlKind::Icon:
        case ControlKind::Picture: {
            auto* l = new QLabel(this);
            l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            // An icon static takes the icon's own size; a picture keeps its template size.
            const QSize size = s.kind == ControlKind::Icon ? QSize(32, 32) : r.size();
            l->setPixmap(ResourcePixmap(s.resource, size));
            l->setGeometry(QRect(r.topLeft(), size));
            l->setProperty("resource", s.resource);
            w = l;
            break;
        }
        case ControlKind::DropList: {
            auto* c = new QComboBox(this);
            c->addItems(s.items);
            // activated is emitted only for a user's choice, so setting the entry from code
            // (SetItemText) sends no SelChange.
            connect(c, &QComboBox::activated, this,
                    [this, id = s.id] { OnCommand(id, Notify::SelChange); });
            // Only recorded as a property; the items stay in template order.
            if (s.style & Style::kSorted) c->setProperty("sorted", true);
            w = c;
            break;
        }
        case ControlKind::Edit: {
            auto* e = new QLineEdit(s.text, this);
            e->setReadOnly(s.style & Style::kReadOnly);
            if (s.style & Style::kDigitsOnly) {
                // The pattern accepts an empty field and any run of digits, with no length limit.
                e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
            }
            w = e;
            break;
        }
        case ControlKind::MultiEdit: {
            auto* e = new QPlainTextEdit(this);
            e->setReadOnly(s.style & Style::kReadOnly);
            e->setUndoRedoEnabled(false);
            w = e;
            break;
        }
        case ControlKind::Progress: {
            auto* p = new QProgressBar(this);
            p->setTextVisible(false);
            p->setRange(0, 100);
            p->setValue(0);
            w = p;
            break;
        }
    }
    if (s.kind == ControlKind::DropList) {
        // A drop-down list's template height includes its open list; the closed box is one line.
        w->setGeometry(r.x(), r.y(), r.width(), units_.Y(12) + 2);
    } else if (s.kind != ControlKind::Icon && s.kind != ControlKind::Picture) {
        w->setGeometry(r);
    }
    return w;
}

// Even though it is const, this call can create a widget, which the const_cast allows.
QWidget* CDialog::Item(int id) const {
    auto it = items_.find(id);
    if (it != items_.end()) return it->second;
    // Asking for a control made on first use is its first use.
    return firstUse_.empty() ? nullptr : const_cast<CDialog*>(this)->MakeOnFirstUse(id);
}

bool CDialog::ReplaceItem(int id, QWidget* replacement) {
    QWidget* old = Item(id);
    if (!old || !replacement || old == replacement) return false;
    // Catches a control that was hidden with hide(). One not visible only because the window is
    // down does not count.
    const bool explicitlyHidden =
        old->isHidden() && old->testAttribute(Qt::WA_WState_ExplicitShowHide);
    // The replacement takes over the old control's geometry, enabled flag, template style, name
    // when it has none, and place in stacking and tab order. A button replacement also reports
    // clicks under the old id.
    if (replacement->parentWidget() != this) replacement->setParent(this);
    replacement->setGeometry(old->geometry());
    replacement->setEnabled(!old->testAttribute(Qt::WA_Disabled));
    replacement->setProperty("templateStyle", old->property("templateStyle"));
    if (replacement->accessibleName().isEmpty())
        replacement->setAccessibleName(old->accessibleName());
    replacement->stackUnder(old);
    // Places the replacement right after the old control in the tab chain, so it keeps that place
    // once the old one is deleted.
    QWidget::setTabOrder(old, replacement);
    replacement->installEventFilter(this);
    if (auto* b = qobject_cast<QAbstractButton*>(replacement)) {
        connect(b, &QAbstractButton::clicked, this, [this, id] { OnCommand(id, Notify::Clicked); });
    }
    if (explicitlyHidden)
        replacement->hide();
    else if (old->isVisible())
        replacement->show();
    items_[id] = replacement;
    // The slot is switched to the replacement before the delete; otherwise the QPointer would
    // simply turn null and the slot would be lost to tab order and stacking.
    std::replace(controls_.begin(), controls_.end(), QPointer<QWidget>(old),
                 QPointer<QWidget>(replacement));
    delete old;
    return true;
}

void CDialog::SetItemText(int id, const QString& text) {
    QWidget* w = Item(id);
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(text);
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(text);
    else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        m->setPlainText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        g->setTitle(text);
    else if (auto* c = qobject_cast<QComboBox*>(w))
        c->setCurrentIndex(c->findText(text));
}

QString CDialog::ItemText(int id) const {
    QWidget* w = Item(id);
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* m = qobject_cast<QPlainTextEdit*>(w)) return m->toPlainText();
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentIndex() < 0 ? QString() : c->currentText();
    return {};
}

void CDialog::CheckItem(int id, bool checked) {
    if (auto* b = qobject_cast<QAbstractButton*>(Item(id))) {
        if (qobject_cast<QRadioButton*>(b) && !checked) {
            // An auto-exclusive radio cannot be unchecked directly.
            b->setAutoExclusive(false);
            b->setChecked(false);
            b->setAutoExclusive(true);
        } else {
            b->setChecked(checked);
        }
    }
}

bool CDialog::IsItemChecked(int id) const {
    auto* b = qobject_cast<QAbstractButton*>(Item(id));
    return b && b->isChecked();
}

void CDialog::EnableItem(int id, bool enabled) {
    if (QWidget* w = Item(id)) w->setEnabled(enabled);
}

bool CDialog::IsItemEnabled(int id) const {
    QWidget* w = Item(id);
    return w && w->isEnabled();
}

void CDialog::ShowItem(int id, bool visible) {
    if (QWidget* w = Item(id)) w->setVisible(visible);
}

void CDialog::RunModal(QWidget* owner, std::function<void(int)> then, bool frameless) {
    // Runs OnInitDialog before the window is shown; the showEvent call that follows finds
    // initialised_ set. This call returns as soon as the window is up, and the result arrives
    // later through then.
    InitDialog();
    then_ = std::move(then);
    modalRunning_ = true;
    // Re-parenting with these flags makes the page a dialog window of its own. With an owner it is
    // window-modal and centred on the owner's frame; without one it is application-modal and keeps
    // its position.
    setParent(owner, frameless ? Qt::Dialog | Qt::FramelessWindowHint : Qt::Dialog);
    setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    if (owner) {
        const QRect area = owner->frameGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    show();
    raise();
    activateWindow();
}

void CDialog::EndDialog(int result) {
    // A second EndDialog, or one without RunModal, does nothing.
    if (!modalRunning_) return;
    modalRunning_ = false;
    hide();
    if (then_) {
        // Posted so the continuation runs after the current handler has returned, for example
        // after the click that ended the dialog.
        Post([then = std::move(then_), result] { then(result); });
    }
    then_ = nullptr;
}

void CDialog::StartWindowDrag(QPoint globalPress) {
    // Counts every drag started, including those handed to the window system.
    ++dragCount_;
    QWidget* top = window();
    QWindow* handle = top->windowHandle();
    // When the window system takes the move, nothing more happens here. Otherwise the press offset
    // is kept, and mouseMoveEvent moves the window itself.
    if (handle && handle->startSystemMove()) return;
    // X11 without the window manager's move request, and the offscreen platform: by hand.
    dragOffset_ = globalPress - top->pos();
}

void CDialog::mouseMoveEvent(QMouseEvent* event) {
    // A move with the left button up ends a manual drag, even if the release never arrived.
    if (dragOffset_ && (event->buttons() & Qt::LeftButton)) {
        window()->move(event->globalPosition().toPoint() - *dragOffset_);
        return;
    }
    dragOffset_.reset();
    QWidget::mouseMoveEvent(event);
}

void CDialog::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) dragOffset_.reset();
    QWidget::mouseReleaseEvent(event);
}

void CDialog::InitDialog() {
    if (initialised_) return;
    initialised_ = true;
    OnInitDialog();
}

void CDialog::showEvent(QShowEvent* event) {
    InitDialog();
    QWidget::showEvent(event);
}

void CDialog::closeEvent(QCloseEvent* event) {
    // The window stays until its control has ended it; a window that is not up has nothing to end.
    event->ignore();
    if (!isVisible()) return;
    if (auto* control = qobject_cast<QAbstractButton*>(Item(closeControl_))) control->click();
}

void CDialog::keyPressEvent(QKeyEvent* event) {
    if (!filterKeys_) {
        const int key = event->key();
        int id = 0;
        if (key == Qt::Key_Return || key == Qt::Key_Enter) id = defaultControl_;
        if (key == Qt::Key_Escape) id = closeControl_;
        // Only an enabled, visible button is pressed. Otherwise the key goes on to the base class
        // as usual.
        auto* button = id != 0 ? qobject_cast<QAbstractButton*>(Item(id)) : nullptr;
        if (button && button->isEnabled() && button->isVisible()) {
            button->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

bool CDialog::eventFilter(QObject* watched, QEvent* event) {
    // With filterKeys_ set, Return, Enter, Escape and Space are swallowed before the window or any
    // of its controls sees them. No button is pressed and neither the default nor the close
    // control fires; every other key passes on.
    if (filterKeys_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape ||
            key == Qt::Key_Space) {
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace corvane
