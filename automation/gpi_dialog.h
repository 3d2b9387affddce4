// The "GPI Trigger Settings" dialog: whether the GPI input is on (gpi_enabled) and the
// serial port its lines are on (gpi_comport). With no port to offer it shows "No Ports
// Available", its check box is disabled and OK stores nothing.
#pragma once

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QListWidget;

class GPI_DIALOG : public QDialog {
    Q_OBJECT
public:
    enum ITEM : int {
        id_ok = 1,
        id_cancel = 2,
        id_enabled = 1604,
        id_ports = 1605,
        id_port_label = 1606,
    };
    static constexpr const char16_t* no_ports_text = u"No Ports Available";

    // The list holds the ports given, or the single "No Ports Available" entry; the port of
    // gpi_comport is selected (the first entry that begins with its name).
    explicit GPI_DIALOG(const QStringList& ports, QWidget* parent = nullptr);
    ~GPI_DIALOG() override;

    QListWidget* Ports() const { return m_ports; }
    QCheckBox* Enabled() const { return m_enabled; }
    bool HasPorts() const { return !m_no_ports; }
    // The selected port (empty when none) and the check box, as the controls hold them.
    QString PortName() const;
    bool IsEnabled() const;
    // Stores both settings when there are ports, then closes.
    void accept() override;

private:
    QListWidget* m_ports = nullptr;
    QCheckBox* m_enabled = nullptr;
    bool m_no_ports = true;
};

// The ports offered: the COM names of the port map whose devices exist, then "COMn" for each
// serial device the kernel found (/dev/ttyS<n-1>) that no mapped name stands for; in the
// order of their numbers.
QStringList gpi_port_choices();
// The dialog over the main window, modal; true when accepted. Nobody can choose without a
// display: then it is not shown and false.
bool run_gpi_dialog();
