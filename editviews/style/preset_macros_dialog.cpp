/*
 * Edits 26 macro file names, one for each letter, and plays the one the operator picks. The names
 * are copied from the settings when the dialog is built, then kept side by side in m_names and in
 * the list rows; SaveNames writes them back when the modified flag is set. Run leaves its choice
 * in m_chosen and ends the dialog, and show_preset_macros plays it after exec has returned. A
 * command target at the end ties the dialog to a main frame command.
 */
#include "editviews/style/preset_macros_dialog.h"

#include "klang/preference.h"
#include "klang/settings.h"
#include "klang/macro_player.h"
#include "klang/presenter.h"
#include "platform/control_table.h"
#include "shell/doc_manager.h"
#include "shell/main_frame.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

namespace
{
// The icon of a letter: the letter on a small plate.
QIcon letter_icon(QChar letter)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(QColor(0, 0, 128));
    QPainter painter(&pixmap);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(12);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QString(letter));
    // Painting ends before the pixmap goes into the icon, so no painter is still active on it when
    // it is shared.
    painter.end();
    return QIcon(pixmap);
}

// The default macro folder with a closing slash, so that a file name can be appended directly:
// "C:/macros" gives "C:/macros/". An empty folder stays empty, because a lone "/" would turn a
// relative name into one at the root.
QString macro_folder()
{
    PREFERENCE* preferences = GetPreferences();
    QString folder = preferences ? preferences->GetDefaultDir(kind_macro) : QString();
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}
} // namespace

PRESET_MACROS_DIALOG::PRESET_MACROS_DIALOG(QWidget* parent) : DIVUD_DIALOG(276, parent)
{
    setWindowTitle(QStringLiteral("Preset Macros"));
    auto* grid = new QGridLayout(this);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("PresetMacList"));
    set_dlg_item_id(m_list, list_id);
    m_list->setMinimumWidth(220);
    // A double click runs the macro, so it must not open an editor as well; the Edit button starts
    // one through editItem.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->addWidget(m_list, 0, 0, 6, 1);
    auto* run = new QPushButton(QStringLiteral("Run"), this);
    set_dlg_item_id(run, 1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    set_dlg_item_id(cancel, 2);
    auto* select = new QPushButton(QStringLiteral("Select File..."), this);
    set_dlg_item_id(select, select_file_id);
    auto* edit = new QPushButton(QStringLiteral("Edit"), this);
    set_dlg_item_id(edit, edit_id);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    set_dlg_item_id(ok, ok_id);
    grid->addWidget(run, 0, 1);
    grid->addWidget(select, 1, 1);
    grid->addWidget(edit, 2, 1);
    grid->addWidget(ok, 3, 1);
    grid->addWidget(cancel, 4, 1);
    grid->addWidget(new QLabel(QStringLiteral("Selected Macro:"), this), 6, 0, 1, 2);
    m_selected = new QLabel(this);
    set_dlg_item_id(m_selected, selected_id);
    grid->addWidget(m_selected, 7, 0, 1, 2);

    m_folder = macro_folder();
    const SETTINGS* settings = GetSettings();
    for (int i = 0; i < letter_count; ++i) {
        // Row, array index and letter are one number: row 2 is m_names[2], psmacro[2] and the
        // letter C. Without settings the rows start empty.
        m_names[size_t(i)] = settings ? settings->psmacro[i] : QString();
        auto* item = new QListWidgetItem(letter_icon(QChar(u'A' + i)), m_names[size_t(i)], m_list);
        // editItem works on items with this flag alone, even though the list's own edit triggers
        // are off.
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    // The first row is made current before the signals are connected, so the handlers do not run
    // during set-up and the label is refreshed by hand.
    m_list->setCurrentRow(0);
    m_list->installEventFilter(this);
    RefreshSelected();

    // A row of -1 means that the list has no current row; the last letter then stays in force.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0) {
            m_current = row;
            RefreshSelected();
        }
    });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { Run(); });
    // The list connected its own commitData handler earlier, so the typed text is already in the
    // item here. It is read back, completed to a full name and stored; setText does not raise
    // commitData again, so this does not loop.
    connect(m_list->itemDelegate(), &QAbstractItemDelegate::commitData, this, [this](QWidget*) {
        // The operator edited a row in place.
        QListWidgetItem* item = m_list->item(m_current);
        if (item)
            SetName(m_current, CompleteName(item->text()));
    });
    connect(run, &QPushButton::clicked, this, &PRESET_MACROS_DIALOG::Run);
    // Goes to reject without SaveNames, so the edits in m_names go away with the dialog.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(select, &QPushButton::clicked, this, &PRESET_MACROS_DIALOG::SelectFile);
    connect(edit, &QPushButton::clicked, this, [this] {
        m_list->setFocus();
        if (QListWidgetItem* item = m_list->item(m_current))
            m_list->editItem(item);
    });
    // Ends with ended_by_ok (8) instead of QDialog::Accepted (1), which is how show_preset_macros
    // knows not to play anything.
    connect(ok, &QPushButton::clicked, this, [this] {
        SaveNames();
        done(ended_by_ok);
    });
}

PRESET_MACROS_DIALOG::~PRESET_MACROS_DIALOG() = default;

QString PRESET_MACROS_DIALOG::SelectedText() const
{
    return m_selected->text();
}

// Reads the row's text and not m_names, so it has to come after the row was changed. With
// m_current 2 and the row "x.mcr" the label shows key C and file x.mcr.
void PRESET_MACROS_DIALOG::RefreshSelected()
{
    const QListWidgetItem* item = m_list->item(m_current);
    m_selected->setText(QStringLiteral("Key: %1\tFile: %2")
                            .arg(QChar(u'A' + m_current))
                            .arg(item ? item->text() : QString()));
}

// The label is refreshed here as well as in the row handler, because the list sends no signal when
// the row was current already. A letter outside 0 to 25 changes nothing.
void PRESET_MACROS_DIALOG::SetCurrent(int letter)
{
    if (letter < 0 || letter >= letter_count)
        return;
    m_current = letter;
    m_list->setCurrentRow(letter);
    RefreshSelected();
}

// With the folder "C:/m/", " demo " becomes "C:/m/demo.mcr", "demo.txt" becomes "C:/m/demo.txt"
// and "D:/x.mcr" stays as it is.
QString PRESET_MACROS_DIALOG::CompleteName(const QString& typed) const
{
    QString name = typed.trimmed();
    if (name.isEmpty())
        return name;
    if (!name.contains(QLatin1Char('.')))
        name += QStringLiteral(".mcr");
    if (!QFileInfo(name).isAbsolute())
        name = m_folder + name;
    return name;
}

// Stores the name as given, so typed text has to pass through CompleteName first. The array and
// the row are changed together, and the label last because it reads the row.
void PRESET_MACROS_DIALOG::SetName(int letter, const QString& name)
{
    if (letter < 0 || letter >= letter_count)
        return;
    m_names[size_t(letter)] = name;
    if (QListWidgetItem* item = m_list->item(letter); item && item->text() != name)
        item->setText(name);
    m_modified = true;
    RefreshSelected();
}

// The names are saved on both ways out, so running a macro also keeps the edits made before it. An
// empty row ends as a cancel and leaves m_chosen empty.
void PRESET_MACROS_DIALOG::Run()
{
    const QListWidgetItem* item = m_list->item(m_current);
    m_chosen = item ? item->text() : QString();
    SaveNames();
    if (m_chosen.isEmpty())
        reject();
    else
        accept();
}

void PRESET_MACROS_DIALOG::SaveNames()
{
    if (!m_modified)
        return;
    if (SETTINGS* settings = GetSettings())
        for (int i = 0; i < letter_count; ++i)
            settings->psmacro[i] = m_names[size_t(i)];
    m_modified = false;
}

// The file dialog returns a full path, so CompleteName is not needed; an empty path means that it
// was cancelled. The focus goes back to the list, where the event filter waits for letter keys.
void PRESET_MACROS_DIALOG::SelectFile()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Select Preset Macro"), m_folder,
                                                      QStringLiteral("Macros (*.mcr);;All files (*)"));
    if (!path.isEmpty())
        SetName(m_current, path);
    m_list->setFocus();
}

// Sees the keys before the list does, so a letter runs its macro instead of starting the list's
// search by typing. Shift is let through, while Ctrl or Alt leaves the key to the list. Key C
// gives 2, the row of C. While a row is being edited the keys go to the editor widget, so typing a
// name runs nothing.
bool PRESET_MACROS_DIALOG::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z && !(key->modifiers() & ~Qt::ShiftModifier)) {
            SetCurrent(key->key() - Qt::Key_A);
            Run();
            return true;
        }
    }
    return DIVUD_DIALOG::eventFilter(watched, event);
}

void PRESET_MACROS_DIALOG::closeEvent(QCloseEvent* event)
{
    // Saved before the base class handles the close, which ends the dialog.
    SaveNames();
    DIVUD_DIALOG::closeEvent(event);
}

bool play_preset_macro(const QString& name)
{
    if (play_macro_file(name))
        return true;
    presenter().MessageBox(QStringLiteral("Could not execute ") + name, MB_BUTTONS_OK, MB_ICON_EXCLAMATION);
    return false;
}

int show_preset_macros()
{
    PRESET_MACROS_DIALOG dialog(get_main_frame());
    const int result = dialog.exec();
    // Reject (0) and OK (8) both fall through here and are just returned to the caller.
    if (result == QDialog::Accepted && !dialog.Chosen().isEmpty())
        play_preset_macro(dialog.Chosen());
    return result;
}

namespace
{
class PRESET_MACROS_COMMAND : public COMMAND_TARGET {
public:
    bool OnCommand(int id) override
    {
        if (id != id_preset_macros)
            return false;
        show_preset_macros();
        return true;
    }
    bool OnUpdateCommand(COMMAND_UI& ui) override
    {
        if (ui.id != id_preset_macros)
            return false;
        ui.Enable(true);
        return true;
    }
};
} // namespace

// May be called repeatedly: joined remembers the frame that already has the target, so it is not
// added twice. The target is static and so outlives any frame. When a frame is destroyed joined
// becomes null, and a later frame is joined anew even at the same address.
void join_preset_macros_to_main_frame()
{
    static PRESET_MACROS_COMMAND target;
    static QPointer<MAIN_FRAME> joined;
    MAIN_FRAME* frame = get_main_frame();
    if (!frame || joined == frame)
        return;
    frame->AddCommandTarget(&target);
    joined = frame;
    QObject::connect(frame, &QObject::destroyed, [] { joined = nullptr; });
}
