// The "Hardware Settings" sheet: tabbed pages that edit the working copy of the hardware
// settings. OK makes the working copy current (a new standard goes out across the system)
// and learns what changed as one "edit @hardware" line; Cancel puts the current settings
// out again. A page may apply its changes live: the working copy is put out as soon as it
// differs from the settings last put out, once per finished scroll-bar drag. The reset
// button puts the page in front back to the defaults and is enabled only while the page
// differs from them.
//
// A page stores only the values whose control the operator changed: OK on an untouched
// sheet changes nothing and learns nothing (the keying flags the title commands set stay).
#pragma once

#include "core/kobj.h"

#include <QDialog>
#include <QWidget>
#include <functional>
#include <vector>

class HARDWARE;
class HARDWARE_PROPERTY_SHEET;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QTabWidget;

class HARDWARE_PROPERTY_PAGE : public QWidget {
    Q_OBJECT
public:
    HARDWARE_PROPERTY_PAGE(HARDWARE_PROPERTY_SHEET* sheet, const QString& caption);
    ~HARDWARE_PROPERTY_PAGE() override;
    QString Caption() const { return m_caption; }
    HARDWARE_PROPERTY_SHEET* Sheet() const { return m_sheet; }

    // A control changed: the sheet stores the page and puts the working copy out.
    virtual void OnChanged();
    virtual bool DiffersFromDefaults() const = 0;
    // The settings into the controls; what the controls show now counts as unchanged.
    virtual void LoadFrom(const HARDWARE& settings) = 0;
    // The values of the controls the operator changed since the last load.
    virtual void StoreTo(HARDWARE& settings) = 0;
    // "name=value" and the separator for each of the page's values that differ.
    virtual void AppendCommandText(const HARDWARE& now, const HARDWARE& old, QString& text) const = 0;
    // "Reset this page to defaults": the page's values of the defaults into the working
    // copy, and the page loaded from it.
    virtual void ResetFrom(const HARDWARE& defaults, HARDWARE& working) = 0;

    // A scroll bar of the page: while it is dragged the sheet does not apply live; the
    // end of the drag, or a step made without dragging, is one change.
    void WatchScrollBar(QScrollBar* bar);

protected:
    bool m_loading = false;

private:
    HARDWARE_PROPERTY_SHEET* m_sheet;
    QString m_caption;
};

// The Common page: video standard, input key, output key and genlock.
class COMMON_HW_PAGE : public HARDWARE_PROPERTY_PAGE {
    Q_OBJECT
public:
    enum ITEM : int {
        id_in_key_enabled = 1589,
        id_in_shaped = 1656,
        id_key_gain = 1400,
        id_key_gain_edit = 1401,
        id_key_delay = 1402,
        id_key_delay_edit = 1403,
        id_vert_position = 1404,
        id_vert_position_edit = 1405,
        id_input_source = 1406,
        id_standard = 1407,
        id_out_key_gain = 1408,
        id_out_key_gain_edit = 1409,
        id_out_key_delay = 1410,
        id_out_key_delay_edit = 1411,
        id_out_fine_delay = 1412,
        id_out_fine_delay_edit = 1413,
        id_genlock = 1414,
        id_genlocking = 1415,
        id_burst_present = 1416,
        id_horiz_position = 1423,
        id_horiz_position_edit = 1424,
        id_out_shaped = 1701,
        id_wide_fill = 1702,
        id_input_group = 1,
        id_output_group = 2,
        id_genlock_group = 3,
        id_genlock_label = 4,
    };

    explicit COMMON_HW_PAGE(HARDWARE_PROPERTY_SHEET* sheet);
    ~COMMON_HW_PAGE() override;

    // Changes take effect on OK: the page only keeps the sheet's reset button up to date.
    void OnChanged() override;
    bool DiffersFromDefaults() const override;
    void LoadFrom(const HARDWARE& settings) override;
    void StoreTo(HARDWARE& settings) override;
    void AppendCommandText(const HARDWARE& now, const HARDWARE& old, QString& text) const override;
    void ResetFrom(const HARDWARE& defaults, HARDWARE& working) override;
    // A new standard: stored at once; yuv input becomes mii under a PAL standard.
    void OnStandardChanged();
    void OnInputSourceChanged();

    QComboBox* StandardBox() const { return m_standard; }
    QComboBox* InputSourceBox() const { return m_source; }

private:
    struct SCROLL {
        QScrollBar* bar = nullptr;
        QLineEdit* edit = nullptr;
        int loaded = 0;
    };
    void MakeScroll(SCROLL& scroll, int bar_id, int edit_id, int minimum, int maximum);
    static void ShowScroll(SCROLL& scroll, int32_t value);
    static bool ScrollChanged(const SCROLL& scroll);
    // A combo box chose a standard (true) or a source: stored at once and shown again.
    void TakeSelection(bool standard);

    QCheckBox* m_in_key = nullptr;
    QCheckBox* m_in_shaped = nullptr;
    QCheckBox* m_out_shaped = nullptr;
    QCheckBox* m_wide_fill = nullptr;
    QCheckBox* m_genlock = nullptr;
    QCheckBox* m_genlocking = nullptr;
    QCheckBox* m_burst = nullptr;
    QComboBox* m_standard = nullptr;
    QComboBox* m_source = nullptr;
    SCROLL m_key_gain, m_key_delay, m_horiz, m_vert, m_out_gain, m_out_delay, m_out_fine;
    // What the controls showed after the last load.
    bool m_loaded_in_key = false, m_loaded_in_shaped = false, m_loaded_out_shaped = false,
         m_loaded_wide_fill = false, m_loaded_genlock = false;
    QString m_loaded_standard, m_loaded_source;
    bool m_platform_open = false;
    bool m_unshaper = false;
};

class HARDWARE_PROPERTY_SHEET : public QDialog {
    Q_OBJECT
public:
    // The working copy is a clone of the current settings; the Common page is added.
    explicit HARDWARE_PROPERTY_SHEET(QWidget* parent = nullptr, int start_page = RememberedPage());
    // The working copy goes.
    ~HARDWARE_PROPERTY_SHEET() override;

    HARDWARE* Working() const;
    // Adds a page after the others (the sheet owns it).
    void AddPage(HARDWARE_PROPERTY_PAGE* page);
    int PageCount() const { return int(m_pages.size()); }
    HARDWARE_PROPERTY_PAGE* Page(int index) const;
    HARDWARE_PROPERTY_PAGE* ActivePage() const;
    COMMON_HW_PAGE* CommonPage() const { return m_common; }
    bool SetActivePage(int index);
    QTabWidget* Tabs() const { return m_tabs; }
    QPushButton* ResetButton() const { return m_reset; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }

    // Stores the page in front, follows it with the reset button and, with apply_now, puts
    // the working copy out when it differs from what was put out last.
    void OnPageChanged(bool apply_now);
    void ApplyLive();
    void SuspendLiveUpdate() { m_suspended = true; }
    void ResumeLiveUpdate() { m_suspended = false; }
    bool LiveUpdateSuspended() const { return m_suspended; }
    void StoreActivePage();
    void OnResetPage();
    // The changes as the text after "edit @hardware ", and learning them.
    QString ChangeText(const HARDWARE& now, const HARDWARE& old) const;
    void LearnChanges(const HARDWARE& now, const HARDWARE& old) const;

    void accept() override;
    void reject() override;

    static int RememberedPage();
    static void SetRememberedPage(int index);

private:
    void OnTabChanged(int index);

    KPTR<HARDWARE> m_working;
    std::vector<HARDWARE_PROPERTY_PAGE*> m_pages;
    COMMON_HW_PAGE* m_common = nullptr;
    QTabWidget* m_tabs = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_reset = nullptr;
    bool m_suspended = false;
};

// Menu "Change hardware settings": the sheet, modal, on the page last in front. Where
// nobody can answer it (headless, remote, unattended) it is not shown: the status line and
// the log say so, and nothing changes.
void run_hardware_sheet();

// How the sheet meets the person; a test puts in its own and puts it back.
struct HARDWARE_SHEET_HOOKS {
    // Runs the sheet until it closes, wherever it runs; unset: QDialog::exec where a
    // person can answer it.
    std::function<void(HARDWARE_PROPERTY_SHEET& sheet)> run_modal;
};
HARDWARE_SHEET_HOOKS& hardware_sheet_hooks();
