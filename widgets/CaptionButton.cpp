/*
 * Builds the icon-only buttons of a self-drawn caption bar. The button is attached to an existing
 * dialog control, given hover and normal icons from the resource images, a tooltip that doubles as
 * its accessible name, and the caption band's colour for every background state.
 */
#include "widgets/CaptionButton.h"

#include "framework/Dialog.h"
#include "framework/ResourceImages.h"

namespace corvane {

IconRecord ResourceIcon(int id, QSize size) {
    QIcon icon = ResourceImageIcon(id);
    // An id with no resource image gives an empty IconRecord.
    if (icon.isNull()) return {};
    return {std::move(icon), size};
}

CFlatButton* SetUpCaptionButton(CDialog& dialog, int id, int hoverIcon, int normalIcon,
                                const QString& tooltip) {
    auto* button = new CFlatButton(&dialog);
    // If the control can't be attached, the button is deleted and null is returned.
    if (!button->Attach(dialog, id)) {
        delete button;
        return nullptr;
    }
    const QColor band(30, 144, 225);
    button->SetDrawBorder(false);
    button->SetIcons(ResourceIcon(hoverIcon, kCaptionIconSize),
                     ResourceIcon(normalIcon, kCaptionIconSize));
    button->SetTooltipText(tooltip);
    // An icon is all the button shows; its tooltip says what it does.
    button->setAccessibleName(tooltip);
    button->SetColour(ColourSlot::BackgroundNormal, band);
    button->SetColour(ColourSlot::BackgroundFocus, band);
    button->SetColour(ColourSlot::BackgroundHover, band);
    return button;
}

}  // namespace corvane
