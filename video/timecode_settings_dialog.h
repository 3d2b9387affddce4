// The Timecode Settings dialog: which serial port the timecode source is on (a port of the
// list, or a name typed in) and the drop-frame mode, kept in the settings timecode_comport
// and timecode_dropmode. Opened by the sequence window's timecode settings command.
#pragma once

#include <QDialog>
#include <QStringList>

class QLineEdit;
class QListWidget;

class TIMECODE_SETTINGS_DIALOG : public QDialog {
    Q_OBJECT
public:
    enum ITEM : int {
        id_ok = 1,
        id_cancel = 2,
        id_ports = 1011,
        id_port_label = 1012,
        id_name_label = 1017,
        id_name = 1018,
        id_mode_group = 1913,
        id_drop = 1914,
        id_non_drop = 1915,
        id_tape = 1916,
    };
    static constexpr const char16_t* no_ports_text = u"No Ports Available";

    // The list holds the ports given, or the single "No Ports Available" entry.
    explicit TIMECODE_SETTINGS_DIALOG(const QStringList& ports, QWidget* parent = nullptr);
    ~TIMECODE_SETTINGS_DIALOG() override;

    QListWidget* Ports() const { return m_ports; }
    QLineEdit* PortName() const { return m_name; }
    // The port text and the mode as the controls hold them now.
    QString PortText() const;
    int32_t Mode() const;
    // With no port listed and none typed, OK stores nothing.
    bool HasPorts() const;
    // Stores the port and the mode when there is a port, then closes.
    void accept() override;

private:
    QListWidget* m_ports = nullptr;
    QLineEdit* m_name = nullptr;
    bool m_listed = false;
};

// The ports offered: the names of the port map whose device is not a pseudo-terminal, then
// "COMn" for each serial device of the machine (/dev/ttyS<n-1>) not named already.
QStringList timecode_port_choices();
// The dialog over the main window, modal; true when accepted. Nobody can choose without a
// display: then it is not shown and false.
bool run_timecode_settings_dialog();
