// The clocks window: CLOCKS_DOCUMENT (kind 25, stores nothing of its own) and its one view
// CLOCKS_VIEW, which lists the clocks with their live text and adds, configures, deletes,
// starts, pauses and resets them. The view owns the clock list and keeps it in the user's
// "clocks.clk" (loaded when first shown, saved after every change and when it goes).
//
// Every 100 ms, while a clock runs or the window shows, the view takes each clock's text;
// a changed one is shown and sent on the clock channel as message 9298 with the clock's
// number less one, so title layers bound to that clock (by their automation id) update.
// The `clock` command acts on a row of the list by its position; title layers ask for a
// clock's text by its number through TITLE_SERVICE_LINK::ClockText.
#pragma once

#include "platform/view_window.h"
#include "shell/divud_doc.h"
#include "video/clock_list.h"
#include "video/clocks.h"

#include <QString>
#include <functional>
#include <map>

class CLOCK_DIALOG;
class QPushButton;
class QTableWidget;
class QTimer;

class CLOCKS_DOCUMENT : public DIVUD_DOC {
    DECLARE_SERIAL_CLASS(CLOCKS_DOCUMENT)

public:
    CLOCKS_DOCUMENT();
    ~CLOCKS_DOCUMENT() override;
};

// The open clocks document (kind 25), made in the mode of DOC_MANAGER::GetDocument.
CLOCKS_DOCUMENT* get_clocks_document(int create_mode);

class CLOCKS_VIEW : public DOC_VIEW {
    Q_OBJECT

public:
    enum ITEM : int {
        id_close = 1,
        id_list = 4887,
        id_add = 4888,
        id_config = 4889,
        id_delete = 4890,
        id_start = 4891,
        id_reset = 4899,
    };
    static constexpr int notify_clock_changed = 9298;
    static constexpr int refresh_ms = 100;

    // How the Configure Clock dialog is run (tests fill it in); unset: modal, and not at
    // all where nobody can answer (then it counts as cancelled). Returns the previous one.
    using DIALOG_RUNNER = std::function<bool(CLOCK_DIALOG& dialog)>;
    static DIALOG_RUNNER SetDialogRunner(DIALOG_RUNNER runner);
    // Where the list is kept (tests give their own); empty: clocks_file_path().
    static void SetFilePath(const QString& path);
    static QString FilePath();

    explicit CLOCKS_VIEW(QWidget* parent = nullptr);
    ~CLOCKS_VIEW() override;

    // The one clocks view, or null.
    static CLOCKS_VIEW* Instance();

    void OnInitialUpdate() override;

    CLOCK_LIST& List() { return m_list; }
    QTableWidget* Table() const { return m_table; }
    QPushButton* Button(int id) const;

    // Row operations (position from 0); a row that is not there does nothing.
    void StartRow(int row);
    void PauseRow(int row);
    void ResumeRow(int row);
    void ResetRow(int row);
    QString TextOfRow(int row);
    void SelectRow(int row);
    int SelectedRow() const;
    void UpdateButtons();

    // The buttons' work: true when the list changed (and was saved).
    bool Add();
    bool Configure(int row);
    bool Delete(int row);
    void StartPressed();
    void ResetPressed();
    // Hides the clocks window.
    void Close();

    // One pass of the refresh timer.
    void Refresh();
    bool RefreshRunning() const;
    // Writes clocks.clk; false when it could not be written (the reason is logged).
    bool Save();
    // Reads clocks.clk into the list; a damaged file leaves the list as it was.
    bool Load();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Changed(int row);
    void FillRow(int row);
    void FillTable();
    void LearnClock(const QString& action, int row);
    void KeepRefreshing();
    bool RunDialog(CLOCK_DIALOG& dialog);

    CLOCK_LIST m_list;
    QTableWidget* m_table = nullptr;
    std::map<int, QPushButton*> m_buttons;
    QTimer* m_timer = nullptr;
    bool m_loaded = false;
};

