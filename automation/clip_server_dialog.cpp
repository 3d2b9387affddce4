/*
 * Lets the operator edit the list of clip servers and saves it in the settings. The dialog works
 * on copies: ids, names and protocol ids sit in three parallel lists that insert and delete change
 * together, and only accept() writes them back. The visible list is a sorted view of the same
 * servers, tied to them by id and not by position. Refresh carries the selected line into the
 * fields, and OnIdOrProtocolChanged sets the buttons from what the fields hold.
 * configure_clip_servers asks first, releases the servers in use and then runs the dialog.
 */
#include "automation/clip_server_dialog.h"

#include "core/errors.h"
#include "klang/presenter.h"
#include "platform/control_table.h"
#include "platform/settings_store.h"
#include "shell/main_frame.h"
#include "video/clip_edit.h"
#include "video/clip_server_list.h"
#include "video/clip_server_registry.h"
#include "pixels/video_raster.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QUuid>
#include <climits>

namespace
{
// clang-format off
const CONTROL_ROW clip_server_rows[] = {
    {CLIP_SERVER_DIALOG::id_servers, control_list_box, u"", {10, 10, 380, 200}},
    {CLIP_SERVER_DIALOG::id_server_id_label, control_label, u"&Server ID", {402, 12, 70, 18}},
    {CLIP_SERVER_DIALOG::id_server_id, control_edit, u"", {476, 10, 150, 22}},
    {CLIP_SERVER_DIALOG::id_name_label, control_label, u"&Name", {402, 42, 70, 18}},
    {CLIP_SERVER_DIALOG::id_name, control_edit, u"", {476, 40, 150, 22}},
    {CLIP_SERVER_DIALOG::id_protocol_label, control_label, u"&Protocol", {402, 72, 70, 18}},
    {CLIP_SERVER_DIALOG::id_protocol, control_drop_list, u"", {476, 70, 150, 24}},
    {CLIP_SERVER_DIALOG::id_properties, control_push_button, u"Prop&erties", {476, 102, 150, 24}},
    {CLIP_SERVER_DIALOG::id_insert, control_push_button, u"Inse&rt", {402, 140, 108, 24}},
    {CLIP_SERVER_DIALOG::id_delete, control_push_button, u"&Delete", {518, 140, 108, 24}},
    {CLIP_SERVER_DIALOG::id_ok, control_push_button, u"OK", {402, 186, 108, 24}},
    {CLIP_SERVER_DIALOG::id_cancel, control_push_button, u"Cancel", {518, 186, 108, 24}},
};
// clang-format on

// The protocol whose properties window is handed the video standard in place of the id.
constexpr char16_t standard_properties_protocol[] = u"{37A22184-BD66-11D3-863E-00A0C982DFCD}";
// "WARNING! ..." (string 32606).
constexpr char16_t configure_warning[] = u"WARNING! Make sure there are no clips being played or edited before "
                                         u"configuring the clip servers. Do you wish to continue?";

// Text that is no UUID gives the null QUuid instead of an error. A braced UUID has 38 characters,
// so the cut at 80 touches only overlong text.
QUuid class_id_of(const QString& text)
{
    return QUuid::fromString(QStringView(text).left(80));
}

bool offers_properties(const QString& protocol_id)
{
    return class_id_of(protocol_id) != second_clip_protocol();
}

// Left-aligned in at least width characters, and cut to precision when it is >= 0: printf's
// "%-W.Ps".
QString column(const QString& text, int width, int precision)
{
    // Cutting comes before padding, so a long text cannot push the next column aside: with 22 and
    // 22, a text of 30 characters is cut to 22 and one of 5 is padded to 22.
    return (precision >= 0 ? text.left(precision) : text).leftJustified(width, u' ');
}

class CLIP_SERVER_COMMANDS : public COMMAND_TARGET {
public:
    bool OnCommand(int id) override
    {
        if (id != id_configure_clip_servers)
            return false;
        configure_clip_servers(get_main_frame());
        return true;
    }
    bool OnUpdateCommand(COMMAND_UI& ui) override
    {
        if (ui.id != id_configure_clip_servers)
            return false;
        ui.Enable(true);
        return true;
    }
};
} // namespace

// Fills the protocol box and the list and selects a line before the signals are connected; the
// Refresh at the end then fills the fields once. The three loaded lists are indexed together and
// must be equally long.
CLIP_SERVER_DIALOG::CLIP_SERVER_DIALOG(int32_t initial_id, QWidget* parent) : QDialog(parent), m_initial_id(initial_id)
{
    clip_server_config(&m_ids, &m_names, &m_protocol_ids);

    setWindowTitle(QStringLiteral("Clip Server"));
    setObjectName(QStringLiteral("clip_server_4550"));
    build_controls(this, clip_server_rows);
    setFixedSize(636, 220);
    m_servers = static_cast<QListWidget*>(dlg_item(this, id_servers));
    m_server_id = static_cast<QLineEdit*>(dlg_item(this, id_server_id));
    m_name = static_cast<QLineEdit*>(dlg_item(this, id_name));
    m_protocol = static_cast<QComboBox*>(dlg_item(this, id_protocol));
    static_cast<QLabel*>(dlg_item(this, id_server_id_label))->setBuddy(m_server_id);
    static_cast<QLabel*>(dlg_item(this, id_name_label))->setBuddy(m_name);
    static_cast<QLabel*>(dlg_item(this, id_protocol_label))->setBuddy(m_protocol);
    // The columns of the lines line up only in a fixed font.
    m_servers->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    // The installed protocols in the order they were found; those without a name are left out.
    QStringList names;
    clip_server_protocols_installed(&names, &m_available);
    // The item's data is the index into m_available, because skipped protocols make rows and
    // indexes differ: the names A, empty, C give rows 0 and 1 that hold 0 and 2.
    for (qsizetype i = 0; i < m_available.size(); ++i) {
        const QString name = i < names.size() ? names[i] : QString();
        if (!name.isEmpty())
            m_protocol->addItem(name, QVariant(int(i)));
    }
    // A combo box selects its first item by itself when it is filled; this takes that choice back.
    m_protocol->setCurrentIndex(-1);

    int initial_line = -1;
    for (size_t i = 0; i < m_ids.size(); ++i)
        AddLine(m_ids[i], m_protocol_ids[qsizetype(i)], m_names[qsizetype(i)]);
    initial_line = LineOfId(m_initial_id);
    if (initial_line < 0 && m_servers->count() > 0)
        initial_line = 0;
    if (initial_line >= 0)
        m_servers->setCurrentRow(initial_line);

    connect(m_servers, &QListWidget::currentRowChanged, this, [this] { Refresh(); });
    // Every change of the field counts, the dialog's own writes included.
    connect(m_server_id, &QLineEdit::textChanged, this, [this] { OnIdOrProtocolChanged(); });
    // Only the operator's choice: the dialog's own selection changes no button.
    connect(m_protocol, &QComboBox::activated, this, [this] { OnIdOrProtocolChanged(); });
    connect(Button(id_insert), &QPushButton::clicked, this, [this] { OnInsert(); });
    connect(Button(id_delete), &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(Button(id_properties), &QPushButton::clicked, this, [this] { OnProperties(); });
    connect(Button(id_ok), &QPushButton::clicked, this, &QDialog::accept);
    connect(Button(id_cancel), &QPushButton::clicked, this, &QDialog::reject);
    Button(id_ok)->setDefault(true);

    m_current = -1;
    Refresh();
}

CLIP_SERVER_DIALOG::~CLIP_SERVER_DIALOG() = default;

QPushButton* CLIP_SERVER_DIALOG::Button(int id) const
{
    return static_cast<QPushButton*>(dlg_item(const_cast<CLIP_SERVER_DIALOG*>(this), id));
}

QString CLIP_SERVER_DIALOG::LineText(int32_t id, const QString& name, const QString& protocol_name)
{
    // The id is padded but never cut, so all its digits show: 7 gets three blanks, while 12345
    // takes five places and moves the rest of its line one to the right.
    return column(QString::number(id), 4, -1) + u' ' + column(name, 22, 22) + u' ' + column(protocol_name, 22, 22);
}

// Drops surrounding blanks and refuses everything but the digits 0 to 9, signs included. 007 reads
// as 7 and 2147483647 is the largest id; 2147483648, -1 and an empty field give no value.
std::optional<int32_t> CLIP_SERVER_DIALOG::ReadId(const QString& text)
{
    const QString digits = text.trimmed();
    if (digits.isEmpty())
        return std::nullopt;
    for (QChar c : digits)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok);
    // Stored as a signed number whose -1 ends the list: larger ids would cut it short.
    if (!ok || value > qulonglong(INT32_MAX))
        return std::nullopt;
    return int32_t(value);
}

QString CLIP_SERVER_DIALOG::ProtocolName(const QString& protocol_id) const
{
    QString name;
    clip_server_protocol_name(class_id_of(protocol_id), &name);
    return name;
}

void CLIP_SERVER_DIALOG::AddLine(int32_t id, const QString& protocol_id, const QString& name)
{
    const QString text = LineText(id, name, ProtocolName(protocol_id));
    // A sorted list: the lines stand in the order of their texts, letter case aside.
    int row = 0;
    // Texts are compared, not numbers, so the line of id 10 stands before that of id 9. An equal
    // text goes after those already there.
    while (row < m_servers->count() && m_servers->item(row)->text().compare(text, Qt::CaseInsensitive) <= 0)
        ++row;
    auto* item = new QListWidgetItem(text);
    item->setData(id_role, QVariant(qint64(id)));
    item->setData(properties_role, QVariant(offers_properties(protocol_id)));
    const QSignalBlocker quiet(m_servers);
    m_servers->insertItem(row, item);
}

// Gives a row of the sorted list, which is not the index that IndexOfId gives: with 9 inserted
// first and 10 second, id 9 is at row 1 but at index 0.
int CLIP_SERVER_DIALOG::LineOfId(int32_t id) const
{
    for (int row = 0; row < m_servers->count(); ++row)
        if (m_servers->item(row)->data(id_role).toLongLong() == id)
            return row;
    return -1;
}

int CLIP_SERVER_DIALOG::IndexOfId(int32_t id) const
{
    for (size_t i = 0; i < m_ids.size(); ++i)
        if (m_ids[i] == id)
            return int(i);
    return -1;
}

// Insert starts switched off because the fields are about to show an id that is already in the
// list. With no line selected the fields are left alone, so OnDelete clears them itself after the
// last server goes.
void CLIP_SERVER_DIALOG::Refresh()
{
    QListWidgetItem* line = m_servers->currentItem();
    const int row = line ? m_servers->row(line) : -1;
    Button(id_insert)->setEnabled(false);
    Button(id_delete)->setEnabled(row >= 0);
    Button(id_properties)->setEnabled(row >= 0 && line->data(properties_role).toBool());
    if (row < 0)
        return;
    // Must be set before the id field is written: setText can run OnIdOrProtocolChanged at once,
    // and with an older m_current that would take the id for another line's and switch Delete and
    // Properties off.
    m_current = row;
    const int index = IndexOfId(int32_t(line->data(id_role).toLongLong()));
    if (index < 0)
        return;
    m_server_id->setText(QString::number(m_ids[size_t(index)]));
    m_name->setText(m_names[index]);
    m_protocol->setCurrentIndex(m_protocol->findText(ProtocolName(m_protocol_ids[index])));
}

// Goes by where the typed id is found. A new id allows Insert once a protocol is chosen, and the
// shown line's id allows Delete and perhaps Properties. Another line's id allows none of them, as
// Delete would remove the selected line and not the one typed.
void CLIP_SERVER_DIALOG::OnIdOrProtocolChanged()
{
    const std::optional<int32_t> id = ReadId(m_server_id->text());
    // Without a readable id the buttons stay as they were, so OnInsert tests the id again.
    if (!id)
        return;
    const int row = LineOfId(*id);
    if (row < 0) {
        Button(id_insert)->setEnabled(m_protocol->currentIndex() >= 0);
        Button(id_properties)->setEnabled(false);
        Button(id_delete)->setEnabled(false);
    } else if (row == m_current) {
        Button(id_insert)->setEnabled(false);
        Button(id_delete)->setEnabled(true);
        Button(id_properties)->setEnabled(m_servers->item(row)->data(properties_role).toBool());
    } else {
        Button(id_insert)->setEnabled(false);
        Button(id_delete)->setEnabled(false);
        Button(id_properties)->setEnabled(false);
    }
}

void CLIP_SERVER_DIALOG::OnInsert()
{
    const std::optional<int32_t> id = ReadId(m_server_id->text());
    const int choice = m_protocol->currentIndex();
    const int protocol = choice >= 0 ? m_protocol->itemData(choice).toInt() : -1;
    // Only a new id with a protocol: two servers of one id could not be told apart.
    if (!id || LineOfId(*id) >= 0 || protocol < 0 || protocol >= m_available.size())
        return;
    // The three lists grow together, so that one index names the same server in each.
    m_ids.push_back(*id);
    m_names.append(m_name->text());
    m_protocol_ids.append(m_available[protocol]);
    AddLine(*id, m_available[protocol], m_name->text());
    {
        const QSignalBlocker quiet(m_servers);
        m_servers->setCurrentRow(LineOfId(*id));
    }
    m_current = -1;
    Refresh();
}

void CLIP_SERVER_DIALOG::OnDelete()
{
    QListWidgetItem* line = m_servers->currentItem();
    if (!line)
        return;
    const int32_t id = int32_t(line->data(id_role).toLongLong());
    if (const int index = IndexOfId(id); index >= 0) {
        m_ids.erase(m_ids.begin() + index);
        m_names.removeAt(index);
        m_protocol_ids.removeAt(index);
    }
    const int before = m_current;
    m_current = -1;
    {
        // Taking out the current line moves the selection; the blocker keeps Refresh from running
        // for a line that is current only in passing.
        const QSignalBlocker quiet(m_servers);
        // takeItem hands the item over, so it is deleted here and line must not be used
        // afterwards.
        delete m_servers->takeItem(m_servers->row(line));
        if (m_servers->count() == 0) {
            m_servers->setCurrentRow(-1);
        } else {
            // Selects the line above the deleted one: row 2 after row 3 goes, and the new row 0
            // after row 0 goes. The minimum keeps the result inside the shortened list.
            const int next = before >= 1 ? before - 1 : 0;
            m_servers->setCurrentRow(std::min(next, m_servers->count() - 1));
        }
    }
    if (m_servers->count() == 0) {
        m_server_id->clear();
        m_name->clear();
        m_protocol->setCurrentIndex(-1);
    }
    Refresh();
}

// Works from the fields and not from the selected line: the box gives the protocol, the id field
// the number. The CLIP_EDIT object is made for this call alone and destroyed on return.
void CLIP_SERVER_DIALOG::OnProperties()
{
    const int choice = m_protocol->currentIndex();
    if (choice < 0)
        return;
    const int protocol = m_protocol->itemData(choice).toInt();
    if (protocol < 0 || protocol >= m_available.size())
        return;
    QString message;
    const QUuid class_id = class_id_of(m_available[protocol]);
    std::unique_ptr<CLIP_EDIT> edit = clip_server_create(class_id, &message);
    if (!edit)
        return;
    const std::optional<int32_t> id = ReadId(m_server_id->text());
    if (!id)
        return;
    const int32_t value = class_id == QUuid::fromString(QStringView(standard_properties_protocol))
                              ? current_raster().GetStandard()
                              : *id;
    edit->Properties(this, value);
}

// Gathers all values first and applies them in one call. Two servers give ServerId0, Name0 and
// Protocol0, the same three with 1, and last ServerId2 as -1, the end mark. After a failure the
// edited lists are still there, so the operator can press OK again or cancel.
void CLIP_SERVER_DIALOG::accept()
{
    // All of the list or none of it: a half-written list would end early or mix servers.
    QList<SETTINGS_KEY::CHANGE> changes;
    auto number = [&](const QString& name, int32_t value) {
        SETTINGS_KEY::CHANGE change;
        change.kind = SETTINGS_KEY::CHANGE::set_number;
        change.name = name;
        change.number = uint32_t(value);
        changes.append(change);
    };
    auto text = [&](const QString& name, const QString& value) {
        SETTINGS_KEY::CHANGE change;
        change.kind = SETTINGS_KEY::CHANGE::set_text;
        change.name = name;
        change.text = value;
        changes.append(change);
    };
    for (size_t n = 0; n < m_ids.size(); ++n) {
        number(QStringLiteral("ServerId%1").arg(n), m_ids[n]);
        text(QStringLiteral("Name%1").arg(n), m_names[qsizetype(n)]);
        text(QStringLiteral("Protocol%1").arg(n), m_protocol_ids[qsizetype(n)]);
    }
    // The end mark also shuts out leftovers: when three servers shrink to two it overwrites the
    // old ServerId2, while Name2 and Protocol2 are not among the changes.
    number(QStringLiteral("ServerId%1").arg(m_ids.size()), -1);
    SETTINGS_KEY key = SETTINGS_STORE::OpenKey(user_root, QString::fromUtf16(clip_server_key), true, false);
    if (!key.IsOpen() || !key.Apply(changes)) {
        report_error(QStringLiteral("The clip server list could not be saved."));
        return;
    }
    invalidate_clip_server_list();
    QDialog::accept();
}

// True means that the dialog was shown, not that the list was changed: Cancel gives true as well.
bool configure_clip_servers(QWidget* parent)
{
    // The question leads only to a dialog: without a person there is nothing to do.
    if (presenter().AnswersByDefault())
        return false;
    if (presenter().MessageBox(QString::fromUtf16(configure_warning), MB_BUTTONS_YESNO, MB_ICON_EXCLAMATION) !=
        MB_ANSWER_YES)
        return false;
    // Done before the dialog opens; nothing here takes the servers up again after a Cancel.
    app_clip_servers().ReleaseClipServers(-2, false);
    invalidate_clip_server_list();
    CLIP_SERVER_DIALOG dialog(0, parent);
    dialog.exec();
    return true;
}

COMMAND_TARGET* make_clip_server_commands()
{
    return new CLIP_SERVER_COMMANDS;
}
