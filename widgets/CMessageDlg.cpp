/*
 * The message pop-up that PopUps shows. It reads the message text, the optional detail and the
 * confirmation mode from PopUps, and it reports Ok, Cancel, the caption close and the "No longer
 * remind" box back to it. paintEvent draws the whole box into an off-screen buffer: a border, a
 * blue caption band, the white body with the text and detail, and a tinted strip under it. The
 * static helpers pick where the text, picture and detail go for each known text. OnInitDialog
 * fixes the controls once, before the first paint.
 */
#include "widgets/CMessageDlg.h"

#include "resources/DialogTemplates.h"
#include "resources/resource.h"
#include "widgets/CaptionButton.h"
#include "widgets/PopUps.h"

#include <QCheckBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

namespace corvane {
namespace {

// These texts are compared exactly against the text PopUps holds, so changing the wording here or
// at a caller changes the layout. Any other text gets the default box.
const QString kConnectFailed = QStringLiteral("Connect to Matrix failed!");
const QString kOpenFile = QStringLiteral("Please open the file(.fw)!");
const QString kResetQuestion = QStringLiteral("Do you want to reset to factory settings?");
const QString kInvalidMac = QStringLiteral("Invalid MAC address!");

}  // namespace

// The message is drawn with the drawing context's stock font, a bold sans of the system.
QFont CMessageDlg::TextFont() {
    QFont font = DialogFont();
    font.setPixelSize(13);
    font.setBold(true);
    return font;
}

CMessageDlg::CMessageDlg(PopUps& popUps, Clock& clock)
    : CDialog(MessageTemplate(), clock), popUps_(popUps) {
    SetFilterKeys(true);
}

// Subtracting (1,1) makes the right-bottom corner inclusive. The default box is (100,60)-(219,99),
// 120 by 40 pixels. The reset question gets 270 pixels, starting at x 50.
QRect CMessageDlg::TextRect(const QString& text) {
    // Rectangles are given as (left, top)-(right, bottom).
    // "Invalid MAC address!" is wider than the box of other texts: it gets the one of a text of
    // its length, so that its ends are not cut.
    if (text == kConnectFailed || text == kInvalidMac)
        return QRect(QPoint(100, 60), QPoint(255, 100) - QPoint(1, 1));
    if (text == kOpenFile) return QRect(QPoint(100, 60), QPoint(260, 100) - QPoint(1, 1));
    if (text == kResetQuestion) return QRect(QPoint(50, 60), QPoint(320, 100) - QPoint(1, 1));
    return QRect(QPoint(100, 60), QPoint(220, 100) - QPoint(1, 1));
}

// The picture is moved only for the reset question, to (9,60), which keeps it clear of that text's
// wider box.
bool CMessageDlg::MovesPicture(const QString& text) {
    return text == kResetQuestion;
}

// Both corners are inclusive. For a width of 300 the rectangle runs over x 8..291 and y 94..119,
// which ends just above the strip painted from y 120.
QRect CMessageDlg::DetailRect(int width) {
    return QRect(QPoint(8, 94), QPoint(width - 9, 119));
}

// The loop tries 11 px, then 10 px, and keeps the first size whose word-wrapped height fits the
// rectangle. If neither size fits, the loop ends at 10 px, and paintEvent clips what overflows.
QFont CMessageDlg::DetailFont(const QString& detail, const QRect& rect) {
    QFont font = DialogFont();
    font.setBold(false);
    for (int px : {11, 10}) {
        font.setPixelSize(px);
        const QRect needed = QFontMetrics(font).boundingRect(
            QRect(0, 0, rect.width(), 1000), Qt::AlignHCenter | Qt::TextWordWrap, detail);
        if (needed.height() <= rect.height()) break;
    }
    return font;
}

void CMessageDlg::OnInitDialog() {
    SetUpCaptionButton(*this, IDC_MSG_CLOSE, IDI_CLOSE_HOVER, IDI_CLOSE, QStringLiteral("Close"));
    // In confirmation mode Cancel takes Ok's place and Ok takes Cancel's. Cancel and the check box
    // are then shown.
    if (popUps_.ConfirmationMode()) {
        QWidget* cancel = Item(IDC_MSG_CANCEL);
        QWidget* ok = Item(IDC_MSG_OK);
        const QPoint cancelAt = cancel->pos();
        cancel->move(ok->pos());
        ok->move(cancelAt);
        cancel->show();
        Item(IDC_MSG_NO_REMIND)->show();
    }
    SetCloseControl(popUps_.ConfirmationMode() ? IDC_MSG_CANCEL : IDC_MSG_OK);
}

// Only click notifications act. Cancel and the caption close both end the message with
// kResultCancel. The check box passes its state to PopUps on every click.
void CMessageDlg::OnCommand(int id, Notify code) {
    if (code != Notify::Clicked) return;
    switch (id) {
        case IDC_MSG_OK:
            popUps_.MessageEnded(kResultOk);
            break;
        case IDC_MSG_CANCEL:
        case IDC_MSG_CLOSE:
            popUps_.MessageEnded(kResultCancel);
            break;
        case IDC_MSG_NO_REMIND:
            popUps_.SetNoLongerRemind(IsItemChecked(IDC_MSG_NO_REMIND));
            break;
        default:
            break;
    }
}

void CMessageDlg::paintEvent(QPaintEvent*) {
    const int w = width();
    const int h = height();
    // The close button is placed on every paint, in the top-right 25 by 25 pixels of the caption
    // band, so it follows any change of size.
    Item(IDC_MSG_CLOSE)->setGeometry(w - 26, 1, 25, 25);

    const QString& text = popUps_.MessageText();
    QWidget* picture = Item(IDC_MSG_PICTURE);
    // The picture is moved before the painting starts. It is moved again on every paint of the
    // reset question.
    if (MovesPicture(text)) picture->move(9, 60);

    // The buffer is sized at the device pixel ratio, so the drawing stays sharp when the screen is
    // scaled. It is copied to the widget in one step.
    QPixmap buffer(size() * devicePixelRatioF());
    buffer.setDevicePixelRatio(devicePixelRatioF());
    buffer.fill(Qt::white);
    {
        QPainter p(&buffer);
        p.setPen(QColor(128, 128, 128, 150));
        p.drawRect(0, 0, w - 1, h - 1);
        p.fillRect(1, 1, w - 2, 25, QColor(30, 144, 225));
        QColor face = palette().color(QPalette::Button);
        // The tint wraps modulo 256. A button colour with red 255 and green 250 becomes red 4 and
        // green 4.
        face.setRed((face.red() + 5) % 256);
        face.setGreen((face.green() + 10) % 256);
        p.fillRect(1, 120, w - 2, h - 121, face);
        p.setPen(QColor(30, 120, 255));
        p.drawLine(0, 0, w - 2, 0);
        p.drawLine(0, 0, 0, 25);
        p.drawLine(w - 1, 0, w - 1, 25);
        p.setPen(Qt::black);
        p.setFont(TextFont());
        const QRect r = TextRect(text);
        // The clip keeps the text inside its box, so a text longer than the box is cut at the
        // box's edges.
        p.setClipRect(r);
        p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text);

        // The detail line leaves the text above exactly as it is without one.
        if (const QString& detail = popUps_.MessageDetail(); !detail.isEmpty()) {
            const QRect d = DetailRect(w);
            p.setClipRect(d);
            p.setFont(DetailFont(detail, d));
            p.setPen(QColor(70, 70, 70));
            p.drawText(d, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, detail);
        }
    }
    QPainter(this).drawPixmap(0, 0, buffer);
}

void CMessageDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) StartWindowDrag(event->globalPosition().toPoint());
    CDialog::mousePressEvent(event);
}

}  // namespace corvane
