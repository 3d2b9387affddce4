/*
 * Lays out a property sheet from the page size outwards: tabs first, then the button row under
 * them, then the fixed size of the sheet.
 */
#include "shell/controls/sheet_frame.h"

#include <QDialog>
#include <QFontMetrics>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

namespace
{
// The frame's measures in pixels.
constexpr int sheet_margin = 7;
constexpr int button_height = 24;
constexpr int button_width = 80;
constexpr int reset_width = 140;
} // namespace

SHEET_FRAME_BUTTONS lay_out_sheet_frame(QDialog* sheet, QTabWidget* tabs, int page_width, int page_height)
{
    // The size hint is used because the tab bar may not have been laid out yet.
    const int tab_bar = tabs->tabBar()->sizeHint().height();
    tabs->setGeometry(sheet_margin, sheet_margin, page_width + 4, page_height + tab_bar + 4);
    const QRect area = tabs->geometry();

    SHEET_FRAME_BUTTONS buttons;
    // QRect's bottom and right are the last pixels inside, hence the + 1. With a 400 by 300 page
    // and a 24 pixel tab bar, the buttons start at y 342 and the sheet measures 418 by 373.
    const int y = area.bottom() + 1 + sheet_margin;
    buttons.ok = new QPushButton(QStringLiteral("OK"), sheet);
    buttons.ok->setGeometry(area.left(), y, button_width, button_height);
    buttons.ok->setDefault(true);
    buttons.cancel = new QPushButton(QStringLiteral("Cancel"), sheet);
    buttons.cancel->setGeometry(area.left() + button_width + 6, y, button_width, button_height);
    buttons.reset = new QPushButton(QStringLiteral("Reset this page to defaults"), sheet);
    buttons.reset->setGeometry(area.right() + 1 - reset_width, y, reset_width, button_height);
    // The button keeps its width: a font too wide for it gets smaller until the text fits.
    QFont font = buttons.reset->font();
    // Stops at 6 points even if the text is still too wide. A font sized in pixels reports -1 and
    // is left alone.
    while (font.pointSizeF() > 6.0 && QFontMetrics(font).horizontalAdvance(buttons.reset->text()) > reset_width - 10)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    buttons.reset->setFont(font);
    sheet->setFixedSize(area.right() + 1 + sheet_margin, y + button_height + sheet_margin);
    return buttons;
}
