// AUTO_VIEW: the automation window. The operator switches the link on, chooses the
// protocol, this machine's ID, the port, the buffer that message text goes to and the
// character width, and reads the status log. Changes are applied at the next idle pass
// (or at once for the two check boxes); the settings remember them.
#pragma once

#include "platform/view_window.h"

#include <QString>
#include <cstdint>
#include <functional>

class AUTO_DOC;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class AUTO_VIEW : public DOC_VIEW {
    Q_OBJECT

public:
    // The status log keeps at most about this many characters: above it the log is cut to
    // its second half before new text is added.
    static constexpr qsizetype log_limit = 24000;
    // The edit shows at most this many characters of a line of the log, then the line's
    // length (" \u2026 (65541 characters)"); the log itself keeps the whole line.
    static constexpr qsizetype shown_line_limit = 1000;

    // Changing port, type or width closes the link and waits this long before connecting
    // again, so that the other end sees the old connection go first.
    static constexpr int64_t reconnect_pause_ms = 100;
    // How the window waits (an empty function: the real clock, sleeping); returns the
    // previous one.
    using PAUSE = std::function<void(int64_t milliseconds)>;
    static PAUSE SetPause(PAUSE pause);

    explicit AUTO_VIEW(QWidget* parent = nullptr);

    AUTO_DOC* GetAutoDocument() const;
    void OnInitialUpdate() override;

    // Takes the controls' values (or shows the fields in them), then enables the controls
    // and moves the pending log into the status edit.
    void DataExchange(bool take);
    // Applies type, buffer, ID, width and port to the document and the settings, and
    // (re)connects or closes the link.
    void ApplySettings();
    // The idle pass: applies what was edited, shows new log text.
    int OnIdle();
    // Adds text to the status log, and to the edit as it shows the log: a line to a block,
    // long lines cut (shown_line_limit).
    void AppendLog(const QString& text);
    const QString& LogText() const { return m_log_text; }

    QCheckBox* EnabledBox() const { return m_enabled_box; }
    QCheckBox* UnicodeBox() const { return m_unicode_box; }
    QComboBox* TypeList() const { return m_type_list; }
    QComboBox* DefaultDocList() const { return m_default_doc_list; }
    QLabel* DefaultDocLabel() const { return m_default_doc_label; }
    QLineEdit* PortEdit() const { return m_port_edit; }
    QLineEdit* IdEdit() const { return m_id_edit; }
    QPlainTextEdit* LogEdit() const { return m_log_edit; }
    bool IsChanged() const { return m_changed; }
    const QString& AppliedPort() const { return m_applied_port; }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void MarkChanged();
    void ToggleEnabled();
    void ToggleUnicode();
    void ClearLog();

    bool m_enabled = false;
    bool m_wide_input = false;
    bool m_applied_wide_input = false;
    int m_machine_id = 1;
    int m_type = 0;
    int m_applied_type = 0;
    int m_default_doc = 0;
    QString m_port;
    QString m_applied_port;
    bool m_changed = false;
    bool m_filling = false;
    QString m_log_text;
    int m_idle_timer = 0;

    QCheckBox* m_enabled_box = nullptr;
    QCheckBox* m_unicode_box = nullptr;
    QComboBox* m_type_list = nullptr;
    QComboBox* m_default_doc_list = nullptr;
    QLabel* m_default_doc_label = nullptr;
    QLineEdit* m_id_edit = nullptr;
    QLineEdit* m_port_edit = nullptr;
    QPushButton* m_clear_button = nullptr;
    QPlainTextEdit* m_log_edit = nullptr;
};

// Registers the automation and E-MEM views with the frames.
void register_automation_views();
