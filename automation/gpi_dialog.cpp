/*
 * Lets the operator switch the GPI input on and choose its serial port. run_gpi_dialog collects
 * the ports with gpi_port_choices and passes them to the dialog, which fills its controls from
 * SETTINGS and writes them back in accept. m_no_ports, fixed in the constructor, decides whether
 * the controls mean anything: while it is set, PortName is empty, IsEnabled is false and nothing
 * is stored.
 */
#include "automation/gpi_dialog.h"

#include "devices/comm_channel.h"
#include "devices/port_list.h"
#include "devices/serial_port.h"
#include "klang/settings.h"
#include "klang/presenter.h"
#include "platform/control_table.h"
#include "platform/settings_store.h"
#include "shell/main_frame.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>

namespace
{
// clang-format off
const CONTROL_ROW gpi_rows[] = {
    {GPI_DIALOG::id_enabled, control_check_box, u"&GPI Enabled", {10, 8, 150, 20}},
    {GPI_DIALOG::id_port_label, control_label, u"&Com port", {10, 36, 150, 18}},
    {GPI_DIALOG::id_ports, control_list_box, u"", {10, 56, 150, 90}},
    {GPI_DIALOG::id_ok, control_push_button, u"OK", {172, 8, 90, 24}},
    {GPI_DIALOG::id_cancel, control_push_button, u"Cancel", {172, 38, 90, 24}},
};
// clang-format on

int64_t com_number(const QString& name)
{
    // Skips the three letters before the number, so COM10 sorts as 10, after COM9, where a text
    // comparison would put it first. A rest that is not a number counts as 0.
    return name.mid(3).toLongLong();
}
} // namespace

GPI_DIALOG::GPI_DIALOG(const QStringList& ports, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("GPI Trigger Settings"));
    setObjectName(QStringLiteral("gpi_settings_232"));
    build_controls(this, gpi_rows);
    setFixedSize(272, 156);
    m_ports = static_cast<QListWidget*>(dlg_item(this, id_ports));
    m_enabled = static_cast<QCheckBox*>(dlg_item(this, id_enabled));
    // A label's '&' marks its hot key once it knows which control it names.
    static_cast<QLabel*>(dlg_item(this, id_port_label))->setBuddy(m_ports);

    // Without settings no port is asked for and the box starts unchecked.
    const SETTINGS* settings = GetSettings();
    const QString port = settings ? settings->gpi_comport : QString();
    // A false result means the list holds only the no-ports text, which must not be taken for a
    // port name.
    m_no_ports = !fill_port_list(*m_ports, ports, QString::fromUtf16(no_ports_text), port);
    m_enabled->setEnabled(!m_no_ports);
    m_enabled->setChecked(!m_no_ports && settings && settings->gpi_enabled);

    connect(static_cast<QPushButton*>(dlg_item(this, id_ok)), &QPushButton::clicked, this, &QDialog::accept);
    connect(static_cast<QPushButton*>(dlg_item(this, id_cancel)), &QPushButton::clicked, this, &QDialog::reject);
    static_cast<QPushButton*>(dlg_item(this, id_ok))->setDefault(true);
}

GPI_DIALOG::~GPI_DIALOG() = default;

QString GPI_DIALOG::PortName() const
{
    if (m_no_ports)
        return QString();
    const QListWidgetItem* item = m_ports->currentItem();
    // Qt keeps the current row apart from the selection; a row that is current but not selected
    // counts as no port.
    return item && item->isSelected() ? item->text() : QString();
}

bool GPI_DIALOG::IsEnabled() const
{
    return !m_no_ports && m_enabled->isChecked();
}

void GPI_DIALOG::accept()
{
    // With no ports the stored choice stays as it was, so a port that is absent for the moment is
    // not forgotten.
    if (!m_no_ports) {
        if (SETTINGS* settings = GetSettings()) {
            settings->gpi_enabled = IsEnabled() ? 1 : 0;
            settings->gpi_comport = PortName();
        }
    }
    QDialog::accept();
}

QStringList gpi_port_choices()
{
    QStringList choices;
    const SETTINGS_KEY map = SETTINGS_STORE::OpenKey(user_root, QString::fromUtf16(port_map_key), false, true);
    if (map.IsOpen()) {
        for (const QString& name : map.ValueNames()) {
            if (!is_com_port_name(name) || name.startsWith(u'\\'))
                continue;
            const QString device = serial_device_path(name);
            const QString port = name.toUpper();
            // Names are compared in upper case, so "com3" and "COM3" give one entry.
            if (!device.isEmpty() && QFileInfo::exists(device) && !choices.contains(port))
                choices.append(port);
        }
    }
    // Runs after the map has been read, because the names found so far tell it which devices are
    // already covered.
    choices += kernel_serial_ports(choices);
    std::stable_sort(choices.begin(), choices.end(),
                     [](const QString& a, const QString& b) { return com_number(a) < com_number(b); });
    return choices;
}

bool run_gpi_dialog()
{
    if (presenter().AnswersByDefault())
        return false;
    GPI_DIALOG dialog(gpi_port_choices(), get_main_frame());
    return dialog.exec() == QDialog::Accepted;
}
