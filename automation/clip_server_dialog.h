// The "Clip Server" dialog: the list of clip servers the program may address (an id, a name
// and the protocol component that drives the server), kept in the "ClipServer" settings
// key (video/clip_server_list.h) and written only by this dialog's OK. A list line is tied
// to its server by the whole id, so ids above 65535 stay apart. It works with no protocol
// installed: the protocol column is then empty and nothing can be inserted.
//
// Command 32601 ("Configure a server to playback clips") asks first, then releases the
// current clip server, marks the list stale and shows the dialog.
#pragma once

#include <QDialog>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

class COMMAND_TARGET;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

class CLIP_SERVER_DIALOG : public QDialog {
    Q_OBJECT
public:
    enum ITEM : int {
        id_ok = 1,
        id_cancel = 2,
        id_server_id = 4551,
        id_name = 4552,
        id_protocol = 4553,
        id_servers = 4554,
        id_properties = 4555,
        id_insert = 4556,
        id_delete = 4557,
        id_server_id_label = 4558,
        id_name_label = 4559,
        id_protocol_label = 4560,
    };
    // The list line's data: the server's id, and whether its protocol offers properties.
    static constexpr int id_role = 0x0100;       // Qt::UserRole
    static constexpr int properties_role = 0x0101;

    // Loads the configured servers; the line of initial_id is selected (else the first).
    explicit CLIP_SERVER_DIALOG(int32_t initial_id, QWidget* parent = nullptr);
    ~CLIP_SERVER_DIALOG() override;

    QListWidget* Servers() const { return m_servers; }
    QLineEdit* ServerId() const { return m_server_id; }
    QLineEdit* Name() const { return m_name; }
    QComboBox* Protocol() const { return m_protocol; }
    QPushButton* Button(int id) const;
    // The servers as OK would write them, in the order they were inserted.
    const std::vector<int32_t>& Ids() const { return m_ids; }
    const QStringList& Names() const { return m_names; }
    const QStringList& Protocols() const { return m_protocol_ids; }

    // The text of a list line: "%-4d %-22.22s %-22.22s" of the id, the name and the
    // protocol's display name.
    static QString LineText(int32_t id, const QString& name, const QString& protocol_name);
    // The Server ID field's number: an unsigned decimal that fits the list (-1 ends it).
    static std::optional<int32_t> ReadId(const QString& text);

    // Writes the list and closes; a list that cannot be written is reported and the dialog
    // stays open.
    void accept() override;

private:
    void Refresh();
    void OnIdOrProtocolChanged();
    void OnInsert();
    void OnDelete();
    void OnProperties();
    void AddLine(int32_t id, const QString& protocol_id, const QString& name);
    int LineOfId(int32_t id) const;
    int IndexOfId(int32_t id) const;
    QString ProtocolName(const QString& protocol_id) const;

    int32_t m_initial_id = 0;
    std::vector<int32_t> m_ids;
    QStringList m_names;
    QStringList m_protocol_ids;   // class ids in registry form
    QStringList m_available;      // the installed protocols' class ids
    int m_current = -1;           // the line the fields show, -1 when none

    QListWidget* m_servers = nullptr;
    QLineEdit* m_server_id = nullptr;
    QLineEdit* m_name = nullptr;
    QComboBox* m_protocol = nullptr;
};

// Command 32601: the warning question; on Yes the current clip server is released, the list
// marked stale and the dialog shown modally over the parent. False when answered No, or when
// nobody can answer (no display): then nothing happens.
bool configure_clip_servers(QWidget* parent);
// The main frame's target for command 32601; the caller owns it.
COMMAND_TARGET* make_clip_server_commands();

enum CLIP_SERVER_COMMAND_ID : int {
    id_configure_clip_servers = 32601,
};
