/*
 * Shared base for the pages of the shader window: it makes labelled controls under item ids, moves
 * values between them and the shader code, and asks for picture files. An edit field or list made
 * here is already wired to ApplyChange, which leaves the decision to the view. A derived page
 * finds its controls again through Item and fills them in its Load. Its Build reads them back with
 * Read, ReadInt and ChoiceValue, and stops when a read returns false.
 */
#include "editviews/shaders/shader_page.h"

#include "core/fstring.h"
#include "editviews/shaders/shader_texture_page.h"
#include "editviews/shaders/shader_view.h"
#include "shell/file_preferences.h"
#include "fileio/picture_filters.h"
#include "platform/control_table.h"
#include "shell/controls/fcontrols.h"
#include "shell/controls/num_edit.h"
#include "shell/file_dialog.h"
#include "shell/status_line.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

SHADER_PAGE::SHADER_PAGE(SHADER_VIEW* view, int kind) : QWidget(view), m_view(view), m_kind(kind)
{
    setObjectName(QStringLiteral("SHADER_PAGE_%1").arg(kind));
    // An explicitly hidden child stays hidden when its parent window is shown, so a page appears
    // only once it is shown itself.
    hide();
}

SHADER_PAGE::~SHADER_PAGE() = default;

bool SHADER_PAGE::HandleAltKey(int, bool)
{
    return false;
}

bool SHADER_PAGE::HandleEnter(QWidget*)
{
    return false;
}

QWidget* SHADER_PAGE::Item(int id) const
{
    return dlg_item(const_cast<SHADER_PAGE*>(this), id);
}

NUM_EDIT* SHADER_PAGE::AddField(int id, const QString& label, QRect where, double minimum, double maximum,
                                double default_value, bool integer, QWidget* parent)
{
    QWidget* owner = parent ? parent : this;
    // The label takes the left part of the row, the field the last 64 pixels.
    auto* text = new QLabel(label, owner);
    // QRect::right() is left + width - 1, so the field ends flush with the row and leaves a gap of
    // 2 pixels. For a row 146 wide at x 0 the label covers 0 to 79 and the field starts at 145 -
    // 63 = 82.
    text->setGeometry(where.left(), where.top(), where.width() - 66, where.height());
    auto* field = new NUM_EDIT(owner);
    field->setGeometry(where.right() - 63, where.top(), 64, where.height());
    set_dlg_item_id(field, id);
    text->setBuddy(field);
    field->SetRange(minimum, maximum);
    field->SetDefault(default_value);
    field->SetStep(1.0);
    field->SetFlags(integer ? NUM_EDIT::integer_display : NUM_EDIT::hundredths);
    connect(field, &QLineEdit::editingFinished, this, [this] { ApplyChange(); });
    return field;
}

FCOMBO* SHADER_PAGE::AddList(int id, const QString& label, QRect where, const std::vector<SHADER_PAGE_CHOICE>& rows,
                             QWidget* parent)
{
    QWidget* owner = parent ? parent : this;
    auto* text = new QLabel(label, owner);
    text->setGeometry(where.left(), where.top(), where.width(), 18);
    auto* list = new FCOMBO(owner);
    list->setGeometry(where.left(), where.top() + 18, where.width(), where.height() - 18);
    set_dlg_item_id(list, id);
    text->setBuddy(list);
    for (const SHADER_PAGE_CHOICE& row : rows)
        list->addItem(QString::fromLatin1(row.text));
    // QComboBox emits activated only for a choice by the user, so the setCurrentIndex in
    // ShowChoice does not apply the page while it is being loaded.
    connect(list, &QComboBox::activated, this, [this](int) { ApplyChange(); });
    return list;
}

// Unlike AddField and AddList this connects nothing; the caller wires the box to whatever a click
// should do.
QCheckBox* SHADER_PAGE::AddCheck(int id, const QString& label, QRect where, QWidget* parent)
{
    auto* box = new QCheckBox(label, parent ? parent : this);
    box->setGeometry(where);
    set_dlg_item_id(box, id);
    return box;
}

bool SHADER_PAGE::Read(NUM_EDIT* field, double& value)
{
    return field->ExchangeDouble(exchange_save, value, true);
}

bool SHADER_PAGE::ReadInt(NUM_EDIT* field, int& value)
{
    return field->ExchangeInt(exchange_save, value, true);
}

void SHADER_PAGE::ShowChoice(FCOMBO* list, const std::vector<SHADER_PAGE_CHOICE>& rows, int value)
{
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].value == value) {
            list->setCurrentIndex(int(i));
            return;
        }
    list->setCurrentIndex(0);
}

// The index is the link between list and value, so rows must be the vector given to AddList, in
// the same order, and not empty. An index of -1, which Qt gives when no row is current, yields the
// first row's value.
int SHADER_PAGE::ChoiceValue(const FCOMBO* list, const std::vector<SHADER_PAGE_CHOICE>& rows)
{
    const int index = list->currentIndex();
    return index >= 0 && size_t(index) < rows.size() ? rows[size_t(index)].value : rows.front().value;
}

QString SHADER_PAGE::AskForFile(const QString& title, const QString& file)
{
    FILE_DIALOG dialog(true, 0, false, this);
    dialog.SetInitialFolder(file.isEmpty() ? graphic_default_folder() : QFileInfo(file).absolutePath());
    QString path;
    if (!dialog.Run(path, -1, title, true, false))
        return {};
    return path;
}

bool SHADER_PAGE::SayIfNotReady(const SHADER* shader, const QString& name)
{
    if (shader_picture_ready(shader))
        return true;
    // The message is set before the logging call, which is given no text of its own. An empty name
    // still gets the message, but neither log entry nor beep.
    status_message_text(QStringLiteral("Error accessing '%1'.").arg(name));
    if (!name.isEmpty()) {
        log_status_message();
        error_beep();
    }
    return false;
}

void SHADER_PAGE::FocusItem(QWidget* control)
{
    if (!control)
        return;
    control->setFocus();
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->selectAll();
}

void SHADER_PAGE::ApplyChange()
{
    m_view->ApplyUnlessLoading();
}

QString shader_page_graphic_extension()
{
    return graphic_filter_ext_copy();
}

QString shader_page_shown_name(const QString& path)
{
    FSTRING shown(path);
    const QString folder = graphic_default_folder();
    if (!folder.isEmpty())
        shown.MakeRelativePath(folder);
    return QString(shown).replace(u'\\', u'/');
}

// Counterpart of shader_page_shown_name: both use the same default folder, so a name shown
// relative to it can be read back. Without such a folder the name is only trimmed.
QString shader_page_typed_name(const QString& typed)
{
    FSTRING name(typed.trimmed());
    const QString folder = graphic_default_folder();
    if (!folder.isEmpty())
        name.PrependDir(folder);
    return name;
}
