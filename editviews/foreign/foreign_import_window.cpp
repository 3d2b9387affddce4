/*
 * Shows foreign disk media as a tree of groups with their numbered messages and fonts, and
 * converts the selected one. CHYRON_DOCUMENT holds the reader and the parsed volume of one drive
 * at a time; CHYRON_VIEW has it open a drive when that drive's item is expanded, then fills the
 * tree from the volume. Selecting an item sets m_selected and m_group_item, from which the font
 * list, the conversion and the dumps work. The font list leaves the font name of each slot in
 * m_slot_font_names, and Convert turns these into typefaces through m_font_map.
 */
#include "editviews/foreign/foreign_import_window.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "editviews/foreign/foreign_script_writer.h"
#include "fileio/foreign_volume.h"
#include "fileio/raw_disk_reader.h"
#include "klang/presenter.h"
#include "platform/regular_file.h"
#include "platform/settings_store.h"
#include "platform/wait_cursor.h"
#include "render/typeface.h"
#include "shell/child_frame.h"
#include "shell/doc_bytes_save.h"
#include "shell/doc_manager.h"
#include "editviews/editviews_registrations.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <utility>

IMPLEMENT_SERIAL_CLASS(CHYRON_DOCUMENT, DIVUD_DOC, 1)

namespace
{
CHYRON_VIEW::FILE_CHOOSER g_file_chooser;
CHYRON_VIEW::DIALOG_RUNNER g_dialog_runner;

constexpr int kind_role = Qt::UserRole;

// Gives -1 for a null item, so callers can pass m_selected without testing it first.
int item_kind(const QTreeWidgetItem* item)
{
    return item ? item->data(0, kind_role).toInt() : -1;
}

QTreeWidgetItem* add_item(QTreeWidgetItem* parent, const QString& text, int kind)
{
    auto* item = new QTreeWidgetItem(parent, QStringList{text});
    item->setData(0, kind_role, kind);
    return item;
}

QString number_text(int number)
{
    // Padded with zeros to four digits, so the tree's sorting by text is also by number up to
    // 9999: 7 becomes "0007" and comes before "0012". The handlers read the number back from this
    // text with toUInt.
    return QString::asprintf("%4.4d", number);
}

void show_exclamation(const QString& text)
{
    presenter().MessageBox(text, MB_BUTTONS_OK, MB_ICON_EXCLAMATION);
}

// The drive text as the tree shows it, and back.
QString drive_item_text(const QString& drive)
{
    return drive;
}

bool run_dialog(QDialog& dialog)
{
    // An installed runner decides in place of the user. Without one, a presenter that answers by
    // default counts as a cancel, so no modal loop is entered with nobody there to end it.
    if (g_dialog_runner)
        return g_dialog_runner(dialog);
    if (presenter().AnswersByDefault())
        return false;
    return dialog.exec() == QDialog::Accepted;
}
} // namespace

// ---------------------------------------------------------------------------------------
// The document

CHYRON_DOCUMENT::CHYRON_DOCUMENT()
{
    SetKind(kind_chyron_import);
}

CHYRON_DOCUMENT::~CHYRON_DOCUMENT()
{
    // The volume was built on the reader's raw pointer, so it goes first.
    m_volume.reset();
    m_reader.reset();
}

bool CHYRON_DOCUMENT::OnNewDocument()
{
    if (!DIVUD_DOC::OnNewDocument())
        return false;
    SetKind(kind_chyron_import);
    m_drives.clear();
    // The removable drives come first, then the image paths kept in the settings, one to a line.
    // Blank lines are dropped and the spaces around a path are cut: "a.img", an empty line and "
    // b.img " add two entries.
    for (const REMOVABLE_DRIVE& drive : removable_drives())
        m_drives << drive.device;
    SETTINGS_KEY key = SETTINGS_STORE::OpenKey(user_root, SettingsKey(), false, true);
    if (const std::optional<QString> images = key.GetText(ImagesValue()))
        for (const QString& image : images->split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (!image.trimmed().isEmpty())
                m_drives << image.trimmed();
    return true;
}

// True means that the drive could be opened, not that there is a volume: media that fail to parse
// also give true, with GetVolume() left null. Callers have to test the volume separately.
bool CHYRON_DOCUMENT::OpenDrive(const QString& drive)
{
    const VOLUME_SIGNATURE signature = volume_signature();
    WAIT_CURSOR wait;
    // The drive held until now is let go before the new one is opened, volume before reader. The
    // same drive may be asked for again, and a failure further on leaves both members null.
    m_volume.reset();
    m_reader.reset();
    auto reader = std::make_unique<RAW_DISK_READER>();
    if (!reader->Open(drive, signature.sector, signature.text)) {
        show_exclamation(QStringLiteral("Device not detected or already in use by another apllication"));
        return false;
    }
    // The locals are destroyed in reverse order, so when Load fails the volume still goes before
    // the reader it points to. The members take them over only after a successful Load.
    auto volume = std::make_unique<CHYRON_VOLUME>(reader.get());
    if (!volume->Load()) {
        show_exclamation(QStringLiteral("Failed to parse Chyron media"));
        return true;
    }
    m_reader = std::move(reader);
    m_volume = std::move(volume);
    return true;
}

// Null when there is no document manager or when the document it gives is of another class.
CHYRON_DOCUMENT* get_chyron_document(int create_mode)
{
    DOC_MANAGER* manager = get_doc_manager();
    return manager ? dynamic_cast<CHYRON_DOCUMENT*>(manager->GetDocument(kind_chyron_import, create_mode)) : nullptr;
}

// ---------------------------------------------------------------------------------------
// The view

CHYRON_VIEW::FILE_CHOOSER CHYRON_VIEW::SetFileChooser(FILE_CHOOSER chooser)
{
    // Returns the chooser that was set before, so that a caller can put it back afterwards.
    return std::exchange(g_file_chooser, std::move(chooser));
}

CHYRON_VIEW::DIALOG_RUNNER CHYRON_VIEW::SetDialogRunner(DIALOG_RUNNER runner)
{
    return std::exchange(g_dialog_runner, std::move(runner));
}

CHYRON_VIEW::CHYRON_VIEW(QWidget* parent) : DOC_VIEW(parent)
{
    setObjectName(QStringLiteral("CHYRON_VIEW"));
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("chyron_tree_%1").arg(id_tree));
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    m_tree->setSortingEnabled(true);
    // Items are sorted at each level as they are added, so ExpandDrive may add groups and numbers
    // in any order.
    m_tree->sortByColumn(0, Qt::AscendingOrder);
    m_tree->setDragEnabled(false);
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("chyron_text_%1").arg(id_name));
    m_second_name = new QLabel(this);
    m_second_name->setObjectName(QStringLiteral("chyron_text_%1").arg(id_second_name));
    auto* convert = new QPushButton(QStringLiteral("&Convert"), this);
    convert->setObjectName(QStringLiteral("chyron_button_%1").arg(id_convert));
    m_font_groups = new QComboBox(this);
    m_font_groups->setObjectName(QStringLiteral("chyron_combo_%1").arg(id_font_groups));
    auto* details = new QPushButton(QStringLiteral("&Details"), this);
    details->setObjectName(QStringLiteral("chyron_button_%1").arg(id_details));
    m_font_list = new QListWidget(this);
    m_font_list->setObjectName(QStringLiteral("chyron_list_%1").arg(id_font_list));

    auto* directory = new QGroupBox(QStringLiteral("Directory"), this);
    auto* directory_layout = new QVBoxLayout(directory);
    directory_layout->addWidget(m_tree);
    auto* mapping = new QGroupBox(QStringLiteral("Font Mapping"), this);
    auto* mapping_layout = new QVBoxLayout(mapping);
    auto* mapping_row = new QHBoxLayout;
    mapping_row->addWidget(m_font_groups, 1);
    mapping_row->addWidget(details);
    mapping_layout->addLayout(mapping_row);
    mapping_layout->addWidget(m_font_list);
    auto* names = new QVBoxLayout;
    names->addWidget(m_name);
    names->addWidget(m_second_name);
    names->addWidget(convert);
    names->addStretch(1);
    auto* layout = new QGridLayout(this);
    layout->addWidget(directory, 0, 0, 2, 1);
    layout->addLayout(names, 0, 1);
    layout->addWidget(mapping, 1, 1);

    // The title is brought up to date for any expanded item, but only a drive is read from its
    // medium, and this happens at every expansion, not just the first.
    connect(m_tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        UpdateTitlePath();
        if (m_expanding || item_kind(item) != kind_drive)
            return;
        // When the drive cannot be opened, ExpandDrive returns before it touches the item's
        // children. The item is closed again with its children in place, so expanding it once more
        // makes another attempt.
        if (!ExpandDrive(item)) {
            m_expanding = true;
            item->setExpanded(false);
            m_expanding = false;
            return;
        }
        // At most one drive open in the tree.
        m_expanding = true;
        // The document has a single volume, so the groups under another drive would no longer
        // belong to it. Opening that drive again reads it anew.
        for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
            if (m_tree->topLevelItem(i) != item)
                m_tree->topLevelItem(i)->setExpanded(false);
        m_expanding = false;
    });
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item, QTreeWidgetItem*) { OnSelChanged(item); });
    // Drives and folders can be activated too; Convert returns at once for them, since
    // m_group_item is set only for messages and fonts.
    connect(m_tree, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem*, int) { Convert(); });
    connect(convert, &QPushButton::clicked, this, [this] { Convert(); });
    connect(details, &QPushButton::clicked, this, [this] { OnDetails(); });
    // The slots' font names are looked up in the chosen group, so another group means other names
    // for the same message.
    connect(m_font_groups, &QComboBox::currentIndexChanged, this, [this](int) { RefreshFontList(); });
    connect(m_font_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { OnFontListDblClk(); });
}

CHYRON_VIEW::~CHYRON_VIEW() = default;

// Null when the view has no document or one of another class; the handlers test for it.
CHYRON_DOCUMENT* CHYRON_VIEW::Document() const
{
    return dynamic_cast<CHYRON_DOCUMENT*>(GetDocument());
}

void CHYRON_VIEW::OnInitialUpdate()
{
    DOC_VIEW::OnInitialUpdate();
    m_tree->clear();
    m_font_groups->clear();
    m_font_list->clear();
    // Clearing the tree deleted the items these pointed to.
    m_selected = m_group_item = nullptr;
    if (CHYRON_DOCUMENT* document = Document())
        for (const QString& drive : document->Drives()) {
            auto* item = new QTreeWidgetItem(m_tree, QStringList{drive_item_text(drive)});
            item->setData(0, kind_role, int(kind_drive));
            // The device text is kept apart from the text shown; ExpandDrive opens the drive by
            // this value.
            item->setData(0, Qt::UserRole + 1, drive);
            // A tree item without children gets no expand arrow. The empty child provides one
            // before the drive has been read, and ExpandDrive removes it.
            add_item(item, QString(), kind_placeholder);
        }
    m_font_map.Clear();
}

void CHYRON_VIEW::SetFlags(bool y_adjust, bool shape_pixels)
{
    m_y_adjust = y_adjust;
    m_shape_pixels = shape_pixels;
}

// Inserts before the first entry that does not sort below the group, ignoring case: "beta" added
// to "ALPHA" and "GAMMA" goes to index 1. The group added last becomes the current one, so after a
// drive is read the combo stands on the last group that came in, not on the first in the list.
void CHYRON_VIEW::AddFontGroup(const QString& group)
{
    // Sorted, as the form's combo box keeps its entries.
    int at = 0;
    while (at < m_font_groups->count() && QString::compare(m_font_groups->itemText(at), group, Qt::CaseInsensitive) < 0)
        ++at;
    m_font_groups->insertItem(at, group);
    m_font_groups->setCurrentIndex(at);
}

// Opens the drive and builds its branch anew: drive, group, a MESSAGE or MACHINE folder, number.
// False leaves the branch as it was. With media that do not parse it still returns true, and the
// drive ends up without children.
bool CHYRON_VIEW::ExpandDrive(QTreeWidgetItem* drive)
{
    CHYRON_DOCUMENT* document = Document();
    if (!document || !document->OpenDrive(drive->data(0, Qt::UserRole + 1).toString()))
        return false;
    // Clearing and filling the combo would otherwise call RefreshFontList for each change, while
    // the tree is half built. The one call at the end takes the place of these.
    const QSignalBlocker block(m_font_groups);
    m_font_groups->clear();
    // The selection must leave the old children before they are deleted, or m_selected and
    // m_group_item would point at freed items. setCurrentItem calls OnSelChanged, which makes the
    // drive the selected item.
    if (m_selected && m_selected != drive) {
        m_selected = m_group_item = nullptr;
        m_tree->setCurrentItem(drive);
    }
    qDeleteAll(drive->takeChildren());
    CHYRON_VOLUME* volume = document->GetVolume();
    if (volume) {
        QStringList message_groups, font_groups;
        volume->GetMessageGroups(message_groups);
        volume->GetFontGroups(font_groups);
        const auto add_numbers = [](QTreeWidgetItem* folder, const std::vector<std::uint16_t>& numbers, int kind) {
            for (std::uint16_t number : numbers)
                add_item(folder, number_text(number), kind);
        };
        std::vector<std::uint16_t> numbers;
        for (const QString& group : message_groups) {
            QTreeWidgetItem* group_item = add_item(drive, group, kind_folder);
            QTreeWidgetItem* messages = add_item(group_item, QStringLiteral("MESSAGE"), kind_folder);
            volume->GetMessageNumbers(group, numbers);
            add_numbers(messages, numbers, kind_message);
            // A group that has both messages and fonts gets one item with both folders, and its
            // name leaves font_groups so that the second loop does not add it again. With messages
            // in A and B and fonts in B and C, A gets MESSAGE, B gets both and C gets only
            // MACHINE.
            if (font_groups.contains(group)) {
                AddFontGroup(group);
                font_groups.removeAll(group);
                QTreeWidgetItem* fonts = add_item(group_item, QStringLiteral("MACHINE"), kind_folder);
                volume->GetFontNumbers(group, numbers);
                add_numbers(fonts, numbers, kind_font);
            }
        }
        for (const QString& group : font_groups) {
            AddFontGroup(group);
            QTreeWidgetItem* group_item = add_item(drive, group, kind_folder);
            QTreeWidgetItem* fonts = add_item(group_item, QStringLiteral("MACHINE"), kind_folder);
            volume->GetFontNumbers(group, numbers);
            add_numbers(fonts, numbers, kind_font);
        }
    }
    RefreshFontList();
    return true;
}

// Sets the state that the other commands work from and shows the names of the selected message or
// font. For any other item m_group_item stays null and both labels are emptied.
void CHYRON_VIEW::OnSelChanged(QTreeWidgetItem* item)
{
    m_selected = item;
    m_group_item = nullptr;
    QString first, second;
    CHYRON_VOLUME* volume = Document() ? Document()->GetVolume() : nullptr;
    const int kind = item_kind(item);
    // The group is two levels above a number, with the MESSAGE or MACHINE folder between them.
    if ((kind == kind_message || kind == kind_font) && item->parent() && item->parent()->parent()) {
        m_group_item = item->parent()->parent();
        const std::uint16_t number = std::uint16_t(item->text(0).toUInt());
        if (volume && kind == kind_message)
            volume->GetMessageName(m_group_item->text(0), number, first);
        if (volume && kind == kind_font) {
            volume->GetFontNames(m_group_item->text(0), number, first, second);
            m_font_list->clear();
        }
    }
    // Must come after m_selected and m_group_item are set, since the list is built from both.
    RefreshFontList();
    m_name->setText(first);
    m_second_name->setText(second);
    UpdateTitlePath();
}

// Walks from the selected item up to its drive, putting each text in front of the path. Message
// 0012 of group NEWS on drive E: grows from "0012" to "MESSAGE\0012", "NEWS\MESSAGE\0012" and at
// last "E:\NEWS\MESSAGE\0012". A drive selected by itself gets no separator added.
QString CHYRON_VIEW::TitlePath() const
{
    QString path;
    for (const QTreeWidgetItem* at = m_selected; at; at = at->parent()) {
        if (item_kind(at) == kind_drive) {
            QString drive = at->text(0);
            if (!drive.endsWith(QLatin1Char('\\')) && !drive.endsWith(QLatin1Char('/')) && !path.isEmpty())
                drive += QLatin1Char('\\');
            return drive + path;
        }
        path = at->text(0) + (item_kind(at) == kind_folder ? QStringLiteral("\\") : QString()) + path;
    }
    return path;
}

void CHYRON_VIEW::UpdateTitlePath()
{
    if (CHYRON_DOCUMENT* document = Document()) {
        document->SetPathText(TitlePath());
        document->UpdateTitle();
    }
}

QString CHYRON_VIEW::SelectedFontGroup() const
{
    // An empty combo gives an empty group name.
    return m_font_groups->count() > 0 && m_font_groups->currentIndex() >= 0 ? m_font_groups->currentText() : QString();
}

// Lists the font slots of the selected message, each with its font number, the font's name in the
// chosen group and the typeface mapped to it. It also fills m_slot_font_names, which Convert and
// OnFontListDblClk read, so it has to run after any change of message or group.
void CHYRON_VIEW::RefreshFontList()
{
    m_font_list->clear();
    CHYRON_VOLUME* volume = Document() ? Document()->GetVolume() : nullptr;
    // For anything but a message the list stays empty and the slot vectors keep their last
    // contents; Convert reads these only for a message.
    if (!volume || item_kind(m_selected) != kind_message || !m_group_item)
        return;
    const std::uint16_t number = std::uint16_t(m_selected->text(0).toUInt());
    volume->GetMessageFontNumbers(m_group_item->text(0), number, m_slot_font_numbers);
    const QString font_group = SelectedFontGroup();
    m_slot_font_names.clear();
    for (std::uint16_t slot_number : m_slot_font_numbers) {
        QString name, second;
        // A single space marks a slot whose font has no name in the group. It keeps the names in
        // step with the numbers; Convert and the loop below test for it.
        m_slot_font_names << (volume->GetFontNames(font_group, slot_number, name, second) ? name : QStringLiteral(" "));
    }
    for (std::size_t i = 0; i < m_slot_font_numbers.size(); ++i) {
        QString line = QString::asprintf("%2.2d\t", int(i) + 1);
        line += m_slot_font_numbers[i] >= 9999 ? QStringLiteral("????\t") : number_text(m_slot_font_numbers[i]) + u'\t';
        const QString& name = m_slot_font_names[qsizetype(i)];
        if (name != QLatin1String(" "))
            line += name + u'\t' + m_font_map.Lookup(name).value_or(QString());
        auto* row = new QListWidgetItem(line, m_font_list);
        // The row keeps its slot's index, so a double click need not parse the text.
        row->setData(Qt::UserRole, int(i));
    }
}

void CHYRON_VIEW::OnFontListDblClk()
{
    QListWidgetItem* row = m_font_list->currentItem();
    if (!row)
        return;
    const int slot = row->data(Qt::UserRole).toInt();
    if (slot < 0 || slot >= m_slot_font_names.size())
        return;
    const QString name = m_slot_font_names[slot];
    CHYRON_FONT_PICK_DIALOG dialog(this);
    if (!run_dialog(dialog))
        return;
    // The typeface is stored under the font's name, not the slot, so it holds for other slots and
    // messages that use the same font. The list is then rebuilt to show it.
    m_font_map.Set(name, dialog.Chosen());
    RefreshFontList();
}

// Writes the selected message as a script, or imports the shapes of the selected font. In both
// cases the volume drives the writer it is given, so the writer's options must be set before that
// call.
void CHYRON_VIEW::Convert()
{
    WAIT_CURSOR wait;
    CHYRON_VOLUME* volume = Document() ? Document()->GetVolume() : nullptr;
    if (!m_selected || !m_group_item || !volume)
        return;
    const std::uint16_t number = std::uint16_t(m_selected->text(0).toUInt());
    if (item_kind(m_selected) == kind_message) {
        QStringList typefaces;
        // The writer gets sixteen entries however many slots the message has. A slot that is
        // missing or has no font name gives an empty string, while a named font without a mapping
        // gets the default typeface: with only slot 0 named and not mapped, the list is the
        // default and fifteen empty strings.
        for (int slot = 0; slot < 16; ++slot) {
            const QString name = slot < m_slot_font_names.size() ? m_slot_font_names[slot] : QStringLiteral(" ");
            typefaces << (name == QLatin1String(" ") ? QString() : m_font_map.Lookup(name).value_or(default_font_name()));
        }
        // The path is the one last picked in ChooseMacroFile, or empty if none was.
        CHYRON_SCRIPT_WRITER writer(m_macro_path);
        writer.SetFontNames(typefaces);
        writer.SetYAdjust(m_y_adjust);
        writer.SetShapePixels(m_shape_pixels);
        volume->ConvertMessage(m_group_item->text(0), SelectedFontGroup(), number, &writer);
        QString why;
        if (!writer.Finish(&why))
            show_exclamation(why);
    } else if (item_kind(m_selected) == kind_font) {
        CHYRON_SCRIPT_WRITER writer(QString(), CHYRON_SCRIPT_WRITER::PURPOSE::font_shapes);
        writer.SetYAdjust(m_y_adjust);
        writer.SetShapePixels(m_shape_pixels);
        volume->ImportFontShapes(m_group_item->text(0), number, &writer);
    }
}

std::optional<QString> CHYRON_VIEW::AskFile(const FILE_QUESTION& question)
{
    // Asked in the same order as in run_dialog: the installed chooser, then a presenter that
    // answers by default, which counts as a cancel, and only then a real dialog.
    if (g_file_chooser)
        return g_file_chooser(question);
    if (presenter().AnswersByDefault())
        return std::nullopt;
    QFileDialog dialog(this, question.title, question.default_name, question.filter);
    dialog.setAcceptMode(question.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setDefaultSuffix(question.extension);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

// Only remembers the path; the writer gets it at the next Convert. A cancelled question keeps the
// earlier path, and a chosen one stays in use for later messages as well.
void CHYRON_VIEW::ChooseMacroFile()
{
    if (item_kind(m_selected) != kind_message)
        return;
    const std::optional<QString> path =
        AskFile({true, QStringLiteral("Dump Macro"), m_selected->text(0) + QStringLiteral(".mcr"),
                 QStringLiteral("Macro Files (*.mcr);;Text Files (*.txt)"), QStringLiteral("mcr")});
    if (path)
        m_macro_path = *path;
}

// Saves the file of the selected message or font as the volume reads it, without conversion. The
// bytes are fetched before the user is asked for a name.
void CHYRON_VIEW::DumpBinary()
{
    CHYRON_VOLUME* volume = Document() ? Document()->GetVolume() : nullptr;
    // OnSelChanged sets m_group_item only along with m_selected, so this test also covers the use
    // of m_selected below.
    if (!volume || !m_group_item)
        return;
    const std::uint16_t number = std::uint16_t(m_selected->text(0).toUInt());
    QByteArray bytes;
    if (item_kind(m_selected) == kind_message)
        volume->ReadMessageFile(m_group_item->text(0), number, bytes);
    else if (item_kind(m_selected) == kind_font)
        volume->ReadFontFile(m_group_item->text(0), number, bytes);
    else
        return;
    const std::optional<QString> path = AskFile({true, QStringLiteral("Dump Binary"), m_selected->text(0) + QStringLiteral(".bin"),
                                                 QStringLiteral("Binary Files (*.bin)"), QStringLiteral("bin")});
    if (!path)
        return;
    QString why;
    if (!save_doc_bytes(*path, bytes, &why))
        show_exclamation(why);
}

void CHYRON_VIEW::LoadFontMap()
{
    const std::optional<QString> path = AskFile(
        {false, QStringLiteral("Open Font Map"), CHYRON_FONT_MAP::DefaultFileName(), QStringLiteral("Map Files (*.txt)"), QStringLiteral("txt")});
    if (!path)
        return;
    QString why;
    if (!m_font_map.Load(*path, &why))
        show_exclamation(why);
    // The rows show the mapped typefaces, so they are rebuilt from the map just read; after a
    // failed Load the map, and so the list, is unchanged.
    RefreshFontList();
}

void CHYRON_VIEW::SaveFontMap()
{
    const std::optional<QString> path = AskFile(
        {true, QStringLiteral("Save Font Map"), CHYRON_FONT_MAP::DefaultFileName(), QStringLiteral("Map Files (*.txt)"), QStringLiteral("txt")});
    if (!path)
        return;
    QString why;
    if (!m_font_map.Save(*path, &why))
        show_exclamation(why);
}

void CHYRON_VIEW::OnDetails()
{
    CHYRON_DETAILS_DIALOG dialog(this, this);
    // Only the two check boxes wait for OK. What the dialog's other buttons did to the map, the
    // macro path or a file stays done if it is cancelled.
    if (run_dialog(dialog))
        SetFlags(dialog.YAdjust(), dialog.ShapePixels());
}

// ---------------------------------------------------------------------------------------
// The dialogs

CHYRON_DETAILS_DIALOG::CHYRON_DETAILS_DIALOG(CHYRON_VIEW* owner, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Chyron Import Details"));
    setObjectName(QStringLiteral("CHYRON_DETAILS_DIALOG"));
    m_y_adjust = new QCheckBox(QStringLiteral("Chyron &Y adjust"), this);
    m_y_adjust->setObjectName(QStringLiteral("chyron_check_%1").arg(id_y_adjust));
    m_y_adjust->setChecked(owner->YAdjust());
    m_shape_pixels = new QCheckBox(QStringLiteral("S&hape RGBA files"), this);
    m_shape_pixels->setObjectName(QStringLiteral("chyron_check_%1").arg(id_shape_pixels));
    m_shape_pixels->setChecked(owner->ShapePixels());
    auto* maps = new QGroupBox(QStringLiteral("Font Maps"), this);
    auto* maps_layout = new QHBoxLayout(maps);
    const auto button = [](const QString& text, int id, QWidget* in) {
        auto* b = new QPushButton(text, in);
        b->setObjectName(QStringLiteral("chyron_button_%1").arg(id));
        // Push buttons in a dialog are auto-default unless told otherwise, and one with the focus
        // would then take the Enter key from OK.
        b->setAutoDefault(false);
        return b;
    };
    QPushButton* save = button(QStringLiteral("&Save"), id_save, maps);
    QPushButton* open = button(QStringLiteral("&Open"), id_open, maps);
    maps_layout->addWidget(save);
    maps_layout->addWidget(open);
    QPushButton* macro = button(QStringLiteral("Dump &Macro"), id_macro, this);
    QPushButton* binary = button(QStringLiteral("Dump &Binary"), id_binary, this);
    QPushButton* ok = button(QStringLiteral("OK"), 1, this);
    ok->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_y_adjust);
    layout->addWidget(m_shape_pixels);
    layout->addWidget(maps);
    layout->addWidget(macro);
    layout->addWidget(binary);
    layout->addWidget(ok);
    // These four act on the view at once, with the dialog still open. The view is the context
    // object, so the connections end with it.
    connect(save, &QPushButton::clicked, owner, [owner] { owner->SaveFontMap(); });
    connect(open, &QPushButton::clicked, owner, [owner] { owner->LoadFontMap(); });
    connect(macro, &QPushButton::clicked, owner, [owner] { owner->ChooseMacroFile(); });
    connect(binary, &QPushButton::clicked, owner, [owner] { owner->DumpBinary(); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

bool CHYRON_DETAILS_DIALOG::YAdjust() const
{
    return m_y_adjust->isChecked();
}

bool CHYRON_DETAILS_DIALOG::ShapePixels() const
{
    return m_shape_pixels->isChecked();
}

CHYRON_FONT_PICK_DIALOG::CHYRON_FONT_PICK_DIALOG(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Enumerated Kavo Fonts"));
    setObjectName(QStringLiteral("CHYRON_FONT_PICK_DIALOG"));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("chyron_list_%1").arg(id_list));
    m_list->setSortingEnabled(true);
    TYPEFACE_LIST typefaces(TYPEFACE_LIST::both);
    typefaces.Fill();
    m_list->addItems(typefaces.Names());
    auto* accept = new QPushButton(QStringLiteral("Accept"), this);
    accept->setObjectName(QStringLiteral("chyron_button_1"));
    accept->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("chyron_button_2"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(accept);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addLayout(buttons);
    // Follows the list's current row, so the choice is at hand after the dialog has closed. A
    // double click makes its row current before it accepts.
    connect(m_list, &QListWidget::currentTextChanged, this, [this](const QString& text) { m_chosen = text; });
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(accept, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// ---------------------------------------------------------------------------------------

void install_foreign_import()
{
    // The view is made without a parent and ignores the document passed in; it finds its document
    // later through GetDocument().
    register_view_class(QStringLiteral("CHYRON_VIEW"), [](DIVUD_DOC*) -> DOC_VIEW* { return new CHYRON_VIEW; });
}

void remove_foreign_import()
{
    // Uses the same name as install_foreign_import, with a null factory in place of the view's;
    // the two names must stay equal.
    register_view_class(QStringLiteral("CHYRON_VIEW"), nullptr);
}

void register_foreign_import_window_classes()
{
    register_class_CHYRON_DOCUMENT();
}
