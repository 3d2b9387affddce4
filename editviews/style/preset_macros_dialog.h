// The "Preset Macros" dialog: the macro files kept on the letters A to Z (the settings
// psmacro01 to psmacro26). A letter typed in the list, a double click or Run ends the
// dialog with the row's macro chosen; Select File... and Edit assign one; OK and the close
// box keep the changes in the settings, Cancel drops them. The main frame opens it with
// F22 (command 33480) and plays the chosen macro.
#pragma once

#include "shell/divud_dialog.h"

#include <QString>
#include <array>

class QLabel;
class QListWidget;
class QListWidgetItem;

inline constexpr int id_preset_macros = 33480;

class PRESET_MACROS_DIALOG : public DIVUD_DIALOG {
    Q_OBJECT

public:
    static constexpr int letter_count = 26;
    static constexpr int list_id = 1982;
    static constexpr int selected_id = 1985;
    static constexpr int select_file_id = 1986;
    static constexpr int edit_id = 1987;
    static constexpr int ok_id = 1990;
    // The end code of OK: nothing is run.
    static constexpr int ended_by_ok = 8;

    explicit PRESET_MACROS_DIALOG(QWidget* parent = nullptr);
    ~PRESET_MACROS_DIALOG() override;

    QString Chosen() const { return m_chosen; }
    QString Name(int letter) const { return letter >= 0 && letter < letter_count ? m_names[size_t(letter)] : QString(); }
    int Current() const { return m_current; }
    bool Modified() const { return m_modified; }
    QListWidget* List() const { return m_list; }
    QString SelectedText() const;
    QString MacroFolder() const { return m_folder; }

    // A name as typed in a row: ".mcr" added without a '.', the macro folder put in front
    // of a name that is not absolute; empty stays empty.
    QString CompleteName(const QString& typed) const;
    // The row's name replaced (the dialog marked modified).
    void SetName(int letter, const QString& name);
    // Ends with the current row's macro chosen (accepted), or cancelled without one.
    void Run();
    // Writes the names into the settings when they changed.
    void SaveNames();
    void SetCurrent(int letter);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void RefreshSelected();
    void SelectFile();

    QListWidget* m_list = nullptr;
    QLabel* m_selected = nullptr;
    QString m_folder;
    std::array<QString, letter_count> m_names;
    QString m_chosen;
    bool m_modified = false;
    int m_current = 0;
};

// Opens the dialog and plays the chosen macro ("Could not execute <name>" when it cannot
// be played). Returns the dialog's end code.
int show_preset_macros();
// Plays a preset macro; false (after the message) when it cannot be played.
bool play_preset_macro(const QString& name);
// The main frame's F22 and command 33480 open the dialog while the frame lives.
void join_preset_macros_to_main_frame();
