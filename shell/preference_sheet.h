// The "Preferences" sheet: six tabbed pages that edit a copy of the program's PREFERENCE.
// OK installs the copy once the page in front accepted its values, and learns what
// changed as one "edit @preference" line; Cancel changes nothing. A reset button puts the
// page in front back to the defaults of the "preference" command, and is enabled only
// while that page differs from them.
#pragma once

#include "core/kobj.h"

#include <QColor>
#include <QDialog>
#include <functional>
#include <vector>

class NUM_EDIT;
class PREFERENCE;
class PREFERENCE_PROPERTY_SHEET;
class QPushButton;
class QTabWidget;
struct CHOICE_TABLE_ENTRY;
struct CONTROL_ROW;

// A PREFERENCE with every default of the "preference" command, not installed.
KPTR<PREFERENCE> make_default_preference();

// One parameter as a page compares and records it.
struct PREFERENCE_FIELD {
    enum KIND : int { flag, integer, real, text, choice, character, colour };
    const char16_t* name;   // the name it is recorded under
    KIND kind;
    int32_t PREFERENCE::*int_member = nullptr;
    double PREFERENCE::*real_member = nullptr;
    QString PREFERENCE::*text_member = nullptr;
    const CHOICE_TABLE_ENTRY* choices = nullptr;
};
bool preference_field_differs(const PREFERENCE_FIELD& field, const PREFERENCE& a, const PREFERENCE& b);
// Appends "name=value" and the separator 4 when the value in now differs from old.
void append_preference_field(const PREFERENCE_FIELD& field, const PREFERENCE& now, const PREFERENCE& old,
                             QString& text);

class PREFERENCE_PROPERTY_PAGE : public QWidget {
    Q_OBJECT
public:
    PREFERENCE_PROPERTY_PAGE(PREFERENCE_PROPERTY_SHEET* sheet, const QString& caption);
    ~PREFERENCE_PROPERTY_PAGE() override;
    QString Caption() const { return m_caption; }

    // The page's parameters in the sheet's edited copy differ from the defaults.
    virtual bool DiffersFromDefaults() const;
    // The object's values into the controls.
    virtual void LoadFrom(const PREFERENCE& preferences);
    // The controls' values into the object (a value an edit cannot read stays as it was).
    virtual void StoreTo(PREFERENCE& preferences);
    // Each parameter of the page whose value differs between now and old, as command text.
    virtual void AppendChanges(const PREFERENCE& now, const PREFERENCE& old, QString& text) const;
    // Every change of a control ends here.
    void OnControlChanged();
    // The page gives up the front: every numeric edit holds a number in its range (an
    // edit that does not is reported and takes the focus); false keeps the page in front.
    virtual bool Accept();
    // What the page does when OK closes the sheet with it in front.
    virtual void OnOk() {}
    PREFERENCE_PROPERTY_SHEET* Sheet() const { return m_sheet; }
    NUM_EDIT* NumberEdit(int id) const;

protected:
    struct CHECK_BINDING {
        int id;
        int32_t PREFERENCE::*member;
    };
    struct RADIO_BINDING {
        int32_t PREFERENCE::*member;
        std::vector<std::pair<int, int32_t>> buttons;   // id and the value it stands for
        int otherwise;                                  // the button of any other value
    };
    struct NUMBER_BINDING {
        int id;
        int spin_id;
        double PREFERENCE::*member;
        double minimum, maximum;
    };
    struct TEXT_BINDING {
        int id;
        QString PREFERENCE::*member;
    };

    // Builds the form, takes the numeric edits and spin buttons over, hides the hidden
    // controls (disabling those listed too) and routes every change to OnControlChanged.
    // The page loads itself from the edited copy afterwards (Initialize).
    void Build(const CONTROL_ROW* rows, size_t count, const std::vector<int>& hidden,
               const std::vector<int>& disabled = {});
    void Initialize();
    virtual void LoadSpecial(const PREFERENCE&) {}
    virtual void StoreSpecial(PREFERENCE&) {}
    virtual bool SpecialDiffers(const PREFERENCE&, const PREFERENCE&) const { return false; }
    bool event(QEvent* event) override;
    // A control reported a command (a click on a swatch).
    virtual void OnControlCommand(int) {}

    std::vector<PREFERENCE_FIELD> m_fields;
    std::vector<CHECK_BINDING> m_checks;
    std::vector<RADIO_BINDING> m_radios;
    std::vector<NUMBER_BINDING> m_numbers;
    std::vector<TEXT_BINDING> m_texts;
    bool m_loading = false;

private:
    // What each numeric edit showed after the last load, and the value it was loaded with.
    struct SHOWN_NUMBER {
        int id;
        QString text;
        double value;
    };
    std::vector<SHOWN_NUMBER> m_shown_numbers;
    // Labels with a mnemonic and the id of the control it brings forward.
    std::vector<std::pair<class QLabel*, int>> m_buddies;
    PREFERENCE_PROPERTY_SHEET* m_sheet;
    QString m_caption;
};

class PREFERENCE_PROPERTY_SHEET : public QDialog {
    Q_OBJECT
public:
    explicit PREFERENCE_PROPERTY_SHEET(QWidget* parent = nullptr, int start_page = RememberedPage());
    ~PREFERENCE_PROPERTY_SHEET() override;

    PREFERENCE* Edited() const;
    const PREFERENCE* Defaults() const;
    int PageCount() const { return int(m_pages.size()); }
    PREFERENCE_PROPERTY_PAGE* Page(int index) const;
    PREFERENCE_PROPERTY_PAGE* ActivePage() const;
    int ActiveIndex() const;
    // Brings the page to the front, as a click on its tab does (refused while the page in
    // front does not accept its values).
    bool SetActivePage(int index);
    QTabWidget* Tabs() const { return m_tabs; }
    QPushButton* ResetButton() const { return m_reset; }
    QPushButton* OkButton() const { return m_ok; }

    void UpdateResetButton();
    void OnResetPage();
    // OK: nothing happens until the page in front accepts; then the copy is installed,
    // the changes learned and the sheet closes.
    void accept() override;
    void reject() override;
    void LearnChanges(const PREFERENCE& now, const PREFERENCE& old) const;
    // The changes as the text after "edit @preference ".
    QString ChangeText(const PREFERENCE& now, const PREFERENCE& old) const;

    // The page that was in front last, for the whole run.
    static int RememberedPage();
    static void SetRememberedPage(int index);

private:
    void OnTabChanged(int index);

    KPTR<PREFERENCE> m_edited;
    KPTR<PREFERENCE> m_defaults;
    std::vector<PREFERENCE_PROPERTY_PAGE*> m_pages;
    QTabWidget* m_tabs = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_reset = nullptr;
    int m_front = 0;
    bool m_switching = false;
};

// The Options > Preferences command: the sheet, modal, on the remembered page. Not shown
// where nobody can answer it (the status line and the log say so).
void run_preferences_sheet();

// How the sheet meets the person; tests put in their own and put them back.
// The sheet's pages, made for it (which then owns them) in the order it shows them. The
// pages reach the subsystems each preference is about, so they are the application's
// (app/preference_pages.h), which puts its maker here as the program is linked; unset: a
// sheet without pages.
using PREFERENCE_PAGES_MAKER = std::vector<PREFERENCE_PROPERTY_PAGE*> (*)(PREFERENCE_PROPERTY_SHEET* sheet);
void set_preference_pages_maker(PREFERENCE_PAGES_MAKER maker);

struct PREFERENCE_SHEET_HOOKS {
    // Runs the sheet until it closes; unset: QDialog::exec.
    std::function<void(PREFERENCE_PROPERTY_SHEET& sheet)> run_modal;
    // The colour chooser, starting from the colour; false when nothing was chosen.
    // Unset: the platform's colour dialog where a person can answer it.
    std::function<bool(QColor& colour, QWidget* parent)> choose_colour;
};
PREFERENCE_SHEET_HOOKS& preference_sheet_hooks();

// What applying preferences asks of the shell: whether the main window is there (start-up
// is over) and the document manager's current folder. Merged into the hooks set so far;
// start-up calls it before the preferences are first made.
void install_preference_shell_hooks();
