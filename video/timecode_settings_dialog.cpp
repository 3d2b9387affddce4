/*
 * Lets the user choose a serial port and a drop-frame mode and writes both to the shared SETTINGS
 * object. run_timecode_settings_dialog gathers the ports, then the constructor builds the controls
 * from timecode_rows and fills them from the settings. The name edit holds the port that counts;
 * the list only copies its selection into it. Nothing reaches the settings until accept, so Cancel
 * leaves them as they were.
 */
#include "video/timecode_settings_dialog.h"

#include "devices/port_list.h"
#include "devices/serial_port.h"
#include "klang/settings.h"
#include "klang/presenter.h"
#include "platform/control_table.h"
#include "platform/settings_store.h"
#include "shell/main_frame.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <iterator>

namespace
{
// clang-format off
const CONTROL_ROW timecode_rows[] = {
    {TIMECODE_SETTINGS_DIALOG::id_port_label, control_label, u"&Com Port", {10, 8, 150, 18}},
    {TIMECODE_SETTINGS_DIALOG::id_ports, control_list_box, u"", {10, 28, 150, 96}},
    {TIMECODE_SETTINGS_DIALOG::id_name_label, control_label, u"Port &name", {10, 132, 150, 18}},
    {TIMECODE_SETTINGS_DIALOG::id_name, control_edit, u"", {10, 152, 150, 22}},
    {TIMECODE_SETTINGS_DIALOG::id_mode_group, control_group_box, u"Drop Frame Mode", {172, 8, 120, 96}},
    {TIMECODE_SETTINGS_DIALOG::id_drop, control_radio_button, u"Drop", {182, 30, 100, 20}, true},
    {TIMECODE_SETTINGS_DIALOG::id_non_drop, control_radio_button, u"Non-Drop", {182, 54, 100, 20}},
    {TIMECODE_SETTINGS_DIALOG::id_tape, control_radio_button, u"Tape", {182, 78, 100, 20}},
    {TIMECODE_SETTINGS_DIALOG::id_ok, control_push_button, u"OK", {172, 120, 120, 24}},
    {TIMECODE_SETTINGS_DIALOG::id_cancel, control_push_button, u"Cancel", {172, 150, 120, 24}},
};
// clang-format on

const int mode_items[] = {TIMECODE_SETTINGS_DIALOG::id_drop, TIMECODE_SETTINGS_DIALOG::id_non_drop,
                          TIMECODE_SETTINGS_DIALOG::id_tape};

bool is_pseudo_terminal(const QString& device)
{
    // Links are followed first, so a /dev/ttyS9 that points to /dev/pts/3 is recognised.
    // canonicalFilePath is empty for a path that does not exist, and then the name as given is
    // tested.
    const QString target = QFileInfo(device).canonicalFilePath();
    const QString path = target.isEmpty() ? device : target;
    return path.startsWith(QLatin1String("/dev/pts/")) || path == QLatin1String("/dev/ptmx") ||
           path.startsWith(QLatin1String("/dev/pty"));
}
} // namespace

TIMECODE_SETTINGS_DIALOG::TIMECODE_SETTINGS_DIALOG(const QStringList& ports, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Timecode Settings"));
    setObjectName(QStringLiteral("timecode_settings_1010"));
    build_controls(this, timecode_rows);
    // Ten pixels beyond the outermost controls: 172 + 120 + 10 = 302 across, 150 + 24 + 10 = 184
    // down.
    setFixedSize(302, 184);
    // The results of dlg_item are cast and used unchecked: each id needs a row in timecode_rows
    // whose kind makes the widget class named here.
    m_ports = static_cast<QListWidget*>(dlg_item(this, id_ports));
    m_name = static_cast<QLineEdit*>(dlg_item(this, id_name));
    // A label's '&' marks its hot key once it knows which control it names.
    static_cast<QLabel*>(dlg_item(this, id_port_label))->setBuddy(m_ports);
    static_cast<QLabel*>(dlg_item(this, id_name_label))->setBuddy(m_name);
    const SETTINGS* settings = GetSettings();
    const QString port = settings ? settings->timecode_comport : QString();
    const int32_t mode = settings ? settings->timecode_dropmode : 2;
    m_listed = fill_port_list(*m_ports, ports, QString::fromUtf16(no_ports_text), port);
    // The stored name is shown even when the list lacks it, so OK keeps a port that is absent at
    // the moment.
    m_name->setText(port);
    if (mode >= 0 && mode < int(std::size(mode_items)))
        static_cast<QRadioButton*>(dlg_item(this, mode_items[mode]))->setChecked(true);

    // A port picked from the list is the name; the entry of an empty list is none.
    connect(m_ports, &QListWidget::currentTextChanged, this, [this](const QString& text) {
        // Connected after the list was filled and the name set, so filling cannot overwrite the
        // stored port. m_listed keeps the placeholder entry out of the name.
        if (m_listed && !text.isEmpty())
            m_name->setText(text);
    });
    connect(static_cast<QPushButton*>(dlg_item(this, id_ok)), &QPushButton::clicked, this, &QDialog::accept);
    connect(static_cast<QPushButton*>(dlg_item(this, id_cancel)), &QPushButton::clicked, this, &QDialog::reject);
    static_cast<QPushButton*>(dlg_item(this, id_ok))->setDefault(true);
}

TIMECODE_SETTINGS_DIALOG::~TIMECODE_SETTINGS_DIALOG() = default;

QString TIMECODE_SETTINGS_DIALOG::PortText() const
{
    return m_name->text().trimmed();
}

// The index in mode_items of the checked button is the value stored: Non-Drop gives 1. With none
// checked it is 2 (Tape), as in the constructor without settings.
int32_t TIMECODE_SETTINGS_DIALOG::Mode() const
{
    for (int i = 0; i < int(std::size(mode_items)); ++i)
        if (static_cast<QRadioButton*>(dlg_item(const_cast<TIMECODE_SETTINGS_DIALOG*>(this), mode_items[i]))
                ->isChecked())
            return i;
    return 2;
}

bool TIMECODE_SETTINGS_DIALOG::HasPorts() const
{
    // With ports listed, a name edited to blank still passes, and accept then stores an empty
    // port.
    return m_listed || !PortText().isEmpty();
}

void TIMECODE_SETTINGS_DIALOG::accept()
{
    if (HasPorts()) {
        if (SETTINGS* settings = GetSettings()) {
            settings->timecode_dropmode = Mode();
            settings->timecode_comport = PortText();
        }
    }
    QDialog::accept();
}

QStringList timecode_port_choices()
{
    QStringList choices;
    const SETTINGS_KEY map = SETTINGS_STORE::OpenKey(user_root, QString::fromUtf16(port_map_key), false, true);
    if (map.IsOpen()) {
        for (const QString& name : map.ValueNames()) {
            const QString device = serial_device_path(name);
            // Names that differ only in case count as one: com1 after COM1 is skipped.
            if (!device.isEmpty() && !is_pseudo_terminal(device) && !choices.contains(name, Qt::CaseInsensitive))
                choices.append(name.toUpper());
        }
    }
    choices += kernel_serial_ports(choices);
    return choices;
}

bool run_timecode_settings_dialog()
{
    if (presenter().AnswersByDefault())
        return false;
    TIMECODE_SETTINGS_DIALOG dialog(timecode_port_choices(), get_main_frame());
    return dialog.exec() == QDialog::Accepted;
}
