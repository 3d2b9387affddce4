/*
 * Builds a frameless start-up window from one table of text items. The constructor makes a label
 * per row, named by its number, and SetupTexts and Layout then walk the same table and find each
 * label by that name through Item. Painting draws the picture behind the labels, or the plain
 * dialog when there is none.
 */
#include "shell/splash_dialog.h"

#include "shell/about_dialog.h"
#include "shell/controls/fcontrols.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace
{
// The items in the order the window keeps them, with their texts and where they stand.
struct SPLASH_ITEM {
    int id;
    const char* text;   // null: set at run time
    int x, y;
    bool small;         // the small print
    bool shown;
};
// clang-format off
constexpr SPLASH_ITEM splash_items[] = {
    {1513, nullptr, 34, 210, false, true},
    {1595, nullptr, 34, 225, false, true},
    {1579, "Warning: this copy is not licensed for on-air use.", 29, 290, false, false},
    {1580, "Please contact Quorvale Systems for a licence.", 29, 305, false, false},
    {1514, "Broadcast character generator and titling workstation", 23, 255, false, true},
    {1581, "Copyright (C) Quorvale Systems. All rights reserved.", 23, 275, true, true},
    {1582, "", 23, 290, true, false},
    {1583, "Starting, please wait...", 23, 305, true, true},
};
// clang-format on
constexpr int splash_width = 500;
constexpr int splash_height = 360;
} // namespace

SPLASH_DIALOG::SPLASH_DIALOG(QWidget* parent)
    : QDialog(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_background(brand_picture())
{
    setObjectName(QStringLiteral("splash_dialog"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(10);
    setFont(font);
    // The labels must exist under their numbers before SetupTexts and Layout run, as both use what
    // Item returns without a null check. The dialog is their parent and deletes them.
    for (const SPLASH_ITEM& item : splash_items) {
        auto* control = new STATIC_CLEAR_BGD(this);
        control->setObjectName(QString::number(item.id));
        control->resize(460, 16);
    }
    SetupTexts();
    Layout();
    // Centred on the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Layout has already fixed the size, so rect() is 500 by 360 here. On a 1920 by 1080
        // screen at the origin the centre is (959, 539) and the window's corner lands at (710,
        // 360).
        QRect place = rect();
        place.moveCenter(screen->geometry().center());
        move(place.topLeft());
    }
}

SPLASH_DIALOG::~SPLASH_DIALOG() = default;

void SPLASH_DIALOG::Show()
{
    show();
}

void SPLASH_DIALOG::SetBackground(const QImage& picture)
{
    m_background = picture;
    // Only schedules a repaint; the new picture appears when the event loop next delivers a paint
    // event.
    update();
}

STATIC_CLEAR_BGD* SPLASH_DIALOG::Item(int id) const
{
    return findChild<STATIC_CLEAR_BGD*>(QString::number(id));
}

void SPLASH_DIALOG::SetupTexts()
{
    QFont small(QStringLiteral("Arial"));
    small.setStyleHint(QFont::SansSerif);
    small.setPixelSize(11);
    const QString name = QCoreApplication::applicationName();
    for (const SPLASH_ITEM& item : splash_items) {
        STATIC_CLEAR_BGD* control = Item(item.id);
        control->text_colour = Qt::black;
        if (item.text)
            control->SetText(QString::fromLatin1(item.text));
        if (item.small)
            control->setFont(small);
        // Items 1580 and 1583 share the row at y 305, and 1579 and 1582 the one at y 290; of these
        // only 1583 starts visible.
        control->setVisible(item.shown);
    }
    Item(1513)->SetText(name);
    set_version_text(this, QStringLiteral("1595"));
}

void SPLASH_DIALOG::Layout()
{
    setFixedSize(splash_width, splash_height);
    Item(1513)->SetText(QCoreApplication::applicationName());
    for (const SPLASH_ITEM& item : splash_items)
        Item(item.id)->move(item.x, item.y);
}

void SPLASH_DIALOG::paintEvent(QPaintEvent* event)
{
    if (m_background.isNull()) {
        QDialog::paintEvent(event);
        return;
    }
    QPainter p(this);
    // Stretches the picture to the whole window, without keeping its proportions.
    p.drawImage(rect(), m_background);
}
