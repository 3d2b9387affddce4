// The forms of the crawl and the roll: "Crawl Options" (the rates of rows 2 to 4 and the
// in-layer flag), "Roll Options" (the in-layer flag) and the two "Smooth Roll Playback
// Adjustment" forms through which the roll's speed advisor asks what to change. Each is
// modal; where nobody can answer (headless, remote) none is opened.
#pragma once

#include "core/kobj.h"

#include <QDialog>
#include <functional>

class CRAWL;
class ROLL;
class KGEN_DOC;
struct ROLL_ADJUST_OFFER;
class NUM_EDIT;
class QCheckBox;
class QComboBox;
class QRadioButton;

class CRAWL_OPTIONS_DLG : public QDialog {
public:
    enum ITEM : int {
        id_ok = 1, id_cancel = 2, id_rate2 = 1829, id_rate3 = 1824, id_rate4 = 1825, id_units2 = 1826,
        id_units3 = 1827, id_units4 = 1828, id_in_layer = 4945, id_continuous = 4746,
    };
    // Shows the crawl's rows 2 to 4 (with the effect's rate where a row takes row 1's).
    explicit CRAWL_OPTIONS_DLG(CRAWL& crawl, QWidget* parent = nullptr);
    ~CRAWL_OPTIONS_DLG() override;
    NUM_EDIT* Rate(int row) const;   // row 2 to 4
    QComboBox* Units(int row) const;
    QCheckBox* Check(int id) const;
    // The rows take the edited rates and the units named in the lists; the flag its box.
    void accept() override;

private:
    KPTR<CRAWL> m_crawl;
};

class ROLL_OPTIONS_DLG : public QDialog {
public:
    enum ITEM : int { id_ok = 1, id_cancel = 2, id_in_layer = 4950 };
    explicit ROLL_OPTIONS_DLG(ROLL& roll, QWidget* parent = nullptr);
    ~ROLL_OPTIONS_DLG() override;
    QCheckBox* InLayer() const;
    void accept() override;

private:
    KPTR<ROLL> m_roll;
};

// Dialog 235 (rates only) or 233 (rates and row spacing), "Smooth Roll Playback
// Adjustment": one group of options; OK answers the option chosen, Ignore -1.
class ROLL_ADJUST_DLG : public QDialog {
public:
    enum ITEM : int { id_ok = 1, id_ignore = 2, id_option0 = 1609, id_option1 = 1610, id_option2 = 2440,
                      id_option3 = 2441, id_option4 = 2442, id_option5 = 1611 };
    explicit ROLL_ADJUST_DLG(const ROLL_ADJUST_OFFER& offer, QWidget* parent = nullptr);
    ~ROLL_ADJUST_DLG() override;
    // The dialog's number: 235 or 233.
    int Number() const { return m_number; }
    QRadioButton* Option(int index) const;
    // The option checked (OK), -1 after Ignore.
    int Answer() const { return m_answer; }
    void accept() override;
    void reject() override;

private:
    int m_number = 235;
    int m_answer = -1;
};

// How the forms are run; tests put in their own and put it back. Unset: QDialog::exec.
struct ROLL_CRAWL_DIALOG_HOOKS {
    std::function<void(QDialog& dialog)> run_modal;
};
ROLL_CRAWL_DIALOG_HOOKS& roll_crawl_dialog_hooks();

// The options forms of a crawl and a roll; nothing when the preference restrict is on or
// nobody can answer. True after OK.
bool edit_crawl_options(CRAWL& crawl);
bool edit_roll_options(ROLL& roll);
// The advisor's chooser through the adjustment forms (installed when the effects start
// where a person can answer): the option chosen, -1 for Ignore.
int choose_roll_adjustment(const ROLL_ADJUST_OFFER& offer);
// The advisor's save check (installed when the effects start): the program's save dialog
// confirms writing the spacing back into the graphic file under its own name. True to go
// ahead; Cancel, another name, or nobody there to answer leaves the file alone.
bool confirm_roll_spacing_save(KGEN_DOC& document, const QString& path);
