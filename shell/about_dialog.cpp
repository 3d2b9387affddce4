/*
 * Builds two modal boxes: one with the program's name, version and notices over a picture, one
 * with a table of program files. The version texts and numbers come from the constants in
 * core/version.h, not from the files on disk. Text items are found again by object name, so an
 * item has to exist under its name before its text can be set. Both boxes are created on the stack
 * and go through one helper, which does not wait for the user on the offscreen platform.
 */
#include "shell/about_dialog.h"

#include "core/version.h"
#include "platform/app_base.h"
#include "shell/controls/fcontrols.h"
#include "shell/controls/ownerdraw_button.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace
{
constexpr int brand_width = 500;
constexpr int brand_height = 360;

QString application_name()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Vellastro Pro") : name;
}

// The small print: a sans face at 8 pixels, as the boxes' notices use it.
QFont small_font()
{
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

// The parent owns the item and deletes it. The object name is the key by which set_version_text
// and ABOUT_DIALOG::Static find it later.
STATIC_CLEAR_BGD* make_static(QWidget* parent, const QString& name, const QColor& colour, const QString& text,
                              const QRect& place)
{
    auto* item = new STATIC_CLEAR_BGD(parent);
    item->setObjectName(name);
    item->text_colour = colour;
    item->SetText(text);
    item->setGeometry(place);
    return item;
}

// Canonical paths resolve links and "..", so two spellings of the same file compare equal. An
// empty program path matches nothing.
bool is_program_file(const QString& path)
{
    const QString program = get_exe_path();
    return !program.isEmpty() && QFileInfo(path).canonicalFilePath() == QFileInfo(program).canonicalFilePath();
}
} // namespace

// The revision shows only when it is above zero: release "7.2", build 310, revision 4 gives
// "Version 7.2  [ Build 310-4 ]"; with revision 0 it ends in "[ Build 310 ]".
QString version_text(const QString& release, int build, int revision)
{
    const QString build_text = revision > 0 ? QStringLiteral("[ Build %1-%2 ]").arg(build).arg(revision)
                                            : QStringLiteral("[ Build %1 ]").arg(build);
    return QStringLiteral("Version %1").arg(release) + QStringLiteral("  ") + build_text;
}

QString program_version_text()
{
    return version_text(QString::fromLatin1(vellastro_release), vellastro_build_number, vellastro_revision);
}

// Does nothing for a null dialog, or when no STATIC_CLEAR_BGD of that name lies below it.
void set_version_text(QWidget* dialog, const QString& control)
{
    if (!dialog)
        return;
    if (auto* item = dialog->findChild<STATIC_CLEAR_BGD*>(control))
        item->SetText(program_version_text());
}

// Answers for the running program's own file only; for another path it returns false and leaves
// the array as it was.
bool read_file_version(const QString& path, std::array<uint16_t, 4>& version)
{
    if (!is_program_file(path))
        return false;
    const QStringList parts = QString::fromLatin1(vellastro_release).split(QLatin1Char('.'));
    // The first two parts of the release, then build and revision: "7.2", 310 and 4 give 7, 2,
    // 310, 4. A missing or non-numeric part counts as 0, a third part is ignored, and each number
    // keeps its low 16 bits.
    version = {uint16_t(parts.value(0).toUInt()), uint16_t(parts.value(1).toUInt()), uint16_t(vellastro_build_number),
               uint16_t(vellastro_revision)};
    return true;
}

bool read_product_version(const QString& path, std::array<uint16_t, 4>& version)
{
    return read_file_version(path, version);
}

// A registered bitmap 153 takes precedence and is returned in its own size; the picture is drawn
// only when there is none.
QImage brand_picture()
{
    const QImage registered = button_bitmap(153);
    if (!registered.isNull())
        return registered;
    // Our own: a night-blue field with a lit horizon and a lower-third bar, in the
    // broadcast colours of the program's windows.
    QImage picture(brand_width, brand_height, QImage::Format_RGB32);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, brand_height);
    sky.setColorAt(0.0, QColor(8, 16, 48));
    sky.setColorAt(0.55, QColor(24, 56, 120));
    sky.setColorAt(1.0, QColor(230, 236, 245));
    // A new QImage holds undefined pixels, so this opaque fill must cover the whole picture before
    // the translucent layers blend over it.
    p.fillRect(picture.rect(), sky);
    QRadialGradient glow(QPointF(380, 120), 160);
    glow.setColorAt(0.0, QColor(255, 210, 120, 200));
    glow.setColorAt(1.0, QColor(255, 210, 120, 0));
    p.fillRect(picture.rect(), glow);
    // Three ribbons sweeping across, like a title's motion path.
    for (int i = 0; i < 3; ++i) {
        // Each ribbon starts 14 pixels lower and is thinner and fainter than the one before:
        // widths 6, 4, 2 and alphas 90, 65, 40. The ends at x -20 and 520 lie outside the
        // 500-pixel picture, so no line end shows.
        QPainterPath ribbon;
        ribbon.moveTo(-20, 150 + i * 14);
        ribbon.cubicTo(150, 60 + i * 20, 300, 220 - i * 10, 520, 110 + i * 16);
        p.setPen(QPen(QColor(255, 255, 255, 90 - i * 25), 6 - i * 2));
        p.drawPath(ribbon);
    }
    // The light band the texts stand on.
    p.fillRect(QRect(0, 200, brand_width, 160), QColor(255, 255, 255, 170));
    p.fillRect(QRect(20, 203, 6, 40), QColor(200, 30, 40));
    QFont mark(QStringLiteral("Arial"));
    mark.setPixelSize(44);
    mark.setBold(true);
    p.setFont(mark);
    p.setPen(QColor(255, 255, 255, 230));
    p.drawText(QRect(30, 40, 440, 60), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("VELLASTRO"));
    mark.setPixelSize(18);
    mark.setBold(false);
    mark.setLetterSpacing(QFont::AbsoluteSpacing, 6);
    // The painter keeps its own copy of the font, so the changed size, weight and spacing count
    // only after it is set again.
    p.setFont(mark);
    p.drawText(QRect(34, 98, 440, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("PRO  TITLING"));
    return picture;
}

// ---- ABOUT_DIALOG ----

ABOUT_DIALOG::ABOUT_DIALOG(QWidget* parent) : QDialog(parent), m_background(brand_picture())
{
    setObjectName(QStringLiteral("about_dialog"));
    const QString name = application_name();
    setWindowTitle(QStringLiteral("About %1").arg(name));
    const QColor black(0, 0, 0), red(255, 0, 0);
    make_static(this, QStringLiteral("361"), black, name, QRect(34, 210, 420, 16));
    make_static(this, QStringLiteral("365"), red, QString(), QRect(34, 228, 420, 16));
    // Fills the item made empty just above; it is looked up by name, so it must already exist.
    set_version_text(this, QStringLiteral("365"));
    const QFont small = small_font();
    const struct {
        const char* id;
        const char* text;
        int y;
    } notices[] = {
        {"366", "Broadcast character generator and titling workstation", 256},
        {"1599", "Copyright (C) Quorvale Systems. All rights reserved.", 272},
        {"367", "This program is protected by copyright law and international treaties.", 288},
        {"368", "Unauthorized reproduction or distribution of this program, or any portion", 304},
        {"363", "of it, may result in severe civil and criminal penalties.", 320},
    };
    for (const auto& notice : notices) {
        STATIC_CLEAR_BGD* item = make_static(this, QString::fromLatin1(notice.id), black,
                                             QString::fromLatin1(notice.text), QRect(23, notice.y, 460, 16));
        item->setFont(small);
    }
    // The box is 40 pixels taller than the drawn picture. The size must be set before the centring
    // below, which reads rect().
    resize(brand_width, 400);
    if (parent) {
        QRect place = rect();
        place.moveCenter(parent->geometry().center());
        move(place.topLeft());
    }
}

// A null picture is allowed: paintEvent then falls back to the plain dialog background.
void ABOUT_DIALOG::SetBackground(const QImage& picture)
{
    m_background = picture;
    update();
}

STATIC_CLEAR_BGD* ABOUT_DIALOG::Static(const QString& name) const
{
    return findChild<STATIC_CLEAR_BGD*>(name);
}

void ABOUT_DIALOG::paintEvent(QPaintEvent* event)
{
    if (m_background.isNull()) {
        QDialog::paintEvent(event);
        return;
    }
    QPainter p(this);
    // Covers what the picture leaves free, such as the strip below it, and shows through where a
    // picture is transparent.
    p.fillRect(rect(), palette().window());
    p.drawImage(QPoint(0, 0), m_background);
}

// ---- COMPONENTS_DIALOG ----

COMPONENTS_DIALOG::COMPONENTS_DIALOG(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("components_dialog"));
    setWindowTitle(QStringLiteral("%1 %2").arg(application_name(), QStringLiteral("Software Components")));
    auto* layout = new QVBoxLayout(this);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("4912"));
    m_list->setRootIsDecorated(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::MultiSelection);
    m_list->setHeaderLabels({QStringLiteral("Component"), QStringLiteral("Version"), QStringLiteral("Path"),
                             QStringLiteral("Status")});
    // Together 530 pixels, which fits the 560-pixel width set at the end.
    const int widths[] = {135, 80, 205, 110};
    for (int i = 0; i < 4; ++i)
        m_list->setColumnWidth(i, widths[i]);
    // Grid lines between the cells.
    m_list->setStyleSheet(QStringLiteral("QTreeView::item { border: 1px solid #d0d0d0; }"));
    layout->addWidget(m_list);
    AddFileRow(get_exe_path());
    // Row 0 exists here because AddFileRow adds a row even for a missing file.
    m_list->topLevelItem(0)->setText(3, QStringLiteral("OK"));
    m_list->addTopLevelItem(new QTreeWidgetItem(QStringList{QString(), QString(), QString(), QString()}));
    resize(560, 240);
}

// A missing file gets "N/A" as version and path and is selected. An existing one shows its folder
// and either the four-part version or, where read_file_version declines, its modification date.
void COMPONENTS_DIALOG::AddFileRow(const QString& path)
{
    const QFileInfo info(path);
    auto* row = new QTreeWidgetItem(QStringList{info.fileName(), QStringLiteral("N/A"), QString(), QString()});
    // The tree takes ownership of the row. It must be added before setSelected below, which has no
    // effect on an item outside a tree.
    m_list->addTopLevelItem(row);
    if (!info.exists()) {
        row->setText(2, QStringLiteral("N/A"));
        row->setSelected(true);
        return;
    }
    row->setText(2, QDir::toNativeSeparators(info.absolutePath()));
    std::array<uint16_t, 4> version{};
    if (read_file_version(path, version))
        row->setText(1, QStringLiteral("%1.%2.%3.%4").arg(version[0]).arg(version[1]).arg(version[2]).arg(version[3]));
    else
        row->setText(1, info.lastModified().toString(QStringLiteral("MM/dd/yyyy")));
}

namespace
{
// Headless nobody can press OK: the box is made, shown and closed again.
bool headless()
{
    return QGuiApplication::platformName() == QLatin1String("offscreen");
}

// exec() blocks until the box is closed, so the caller's stack dialog outlives its use; the
// offscreen branch returns at once.
void run_modal(QDialog& dialog)
{
    if (headless()) {
        dialog.show();
        dialog.close();
        return;
    }
    dialog.exec();
}
} // namespace

void show_about_box(QWidget* parent)
{
    ABOUT_DIALOG dialog(parent);
    run_modal(dialog);
}

void show_components_box(QWidget* parent)
{
    COMPONENTS_DIALOG dialog(parent);
    run_modal(dialog);
}
