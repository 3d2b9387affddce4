// The number and colour prompts of the command language ("getnum", "getcolor") as the
// program's own dialogs: a numeric edit with its spin button under the prompt, and four
// numeric edits (red, green, blue and opacity in percent) with spin buttons beside a
// swatch of the colour. Both are built from control tables; the items keep the numbers
// the command tables and prompts know them by.
#pragma once

#include "klang/presenter.h"

#include <QDialog>
#include <functional>

class COLOR_BUTTON;
class KCOLOR;
class FSTATIC;
class NUM_EDIT;
class SPINBUT;

class GET_NUMBER_DIALOG : public QDialog {
    Q_OBJECT
public:
    enum ITEM : int { id_ok = 1, id_cancel = 2, id_edit = 1591, id_spin = 1592, id_prompt = 1593 };
    explicit GET_NUMBER_DIALOG(const NUMBER_REQUEST& request, QWidget* parent = nullptr);
    ~GET_NUMBER_DIALOG() override;
    // The answer of an accepted dialog: rounded to an integer for the integer type.
    double Value() const { return m_value; }
    NUM_EDIT* Edit() const { return m_edit; }
    // Takes the value back: out of range it is reported and the dialog stays open,
    // unless the request clips.
    void accept() override;

private:
    NUMBER_REQUEST m_request;
    NUM_EDIT* m_edit = nullptr;
    SPINBUT* m_spin = nullptr;
    double m_value = 0;
};

// The colour prompt's Pick button is an eyedropper the title views make (they know how to
// read a colour off the program's windows). Unset, the button stays, disabled.
struct PROMPT_EYEDROPPER {
    // Takes over the dialog's item of that id; null when it made none.
    std::function<QWidget*(QWidget* dialog, int id)> make;
    // The colour the button's last pick gave; null when none.
    std::function<const KCOLOR*(QWidget* button)> picked;
    // The notification code the button sends the dialog after a pick.
    int picked_notification = 0;
};
// Installs the maker; returns the one installed before.
PROMPT_EYEDROPPER set_prompt_eyedropper(PROMPT_EYEDROPPER eyedropper);

class GET_COLOR_DIALOG : public QDialog {
    Q_OBJECT
public:
    enum ITEM : int {
        id_ok = 1, id_cancel = 2, id_eyedropper = 1921, id_red = 1923, id_green = 1925, id_blue = 1927,
        id_swatch = 1929, id_opacity = 1931, id_red_spin = 1932, id_green_spin = 1933, id_blue_spin = 1934,
        id_opacity_spin = 1935, id_prompt = 1936,
    };
    GET_COLOR_DIALOG(const QString& prompt, const COLOR_PERCENTS& initial, const QString& title,
                     QWidget* parent = nullptr);
    ~GET_COLOR_DIALOG() override;
    // The four edits read without range reports (clamped into 0-100).
    COLOR_PERCENTS Value() const;
    // OK: an edit that holds no number, or one out of 0-100, says so and the dialog stays
    // open.
    void accept() override;
    // The Pick button: the eyedropper when one could be made, else the table's item,
    // disabled.
    QWidget* PickButton() const { return m_pick; }
    NUM_EDIT* Edit(int id) const;
    COLOR_BUTTON* Swatch() const { return m_swatch; }
    // Loads a colour into the edits and the swatch (what a picked colour does).
    void SetPercents(const COLOR_PERCENTS& colour);

protected:
    bool event(QEvent* event) override;

private:
    void UpdateSwatch();
    NUM_EDIT* m_edits[4] = {};
    SPINBUT* m_spins[4] = {};
    COLOR_BUTTON* m_swatch = nullptr;
    QWidget* m_pick = nullptr;
};
