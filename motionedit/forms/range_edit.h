// RANGE_EDIT: the edit in which the operator names the layer a layer motion acts on, by
// number or by name. It shows numbers by their known names, completes typed names from the
// form's list of the graphic's layer names, steps through layer numbers, and draws its text
// in red while it names no layer of the side's graphic. An unknown layer is never refused:
// the value keeps what was typed. Emptied, it shows "All Remaining" (layer 0) at once.
#pragma once

#include "core/int_string.h"

#include <QLineEdit>
#include <QPointer>
#include <vector>

class QListWidget;

// The layer names the edit knows: "All Remaining" for 0, then what its owner adds.
class LAYER_NAME_LIST {
public:
    LAYER_NAME_LIST();
    void Add(int32_t number, const QString& name);
    // A number (kind 1 or 3) gets its name, a name (kind 2) its number, by the first entry
    // that has it (names compared exactly); kind 3 then. False when none does.
    bool Resolve(LAYER_DESC& layer) const;
    void Clear();

private:
    struct ENTRY {
        int32_t number;
        QString name;
    };
    std::vector<ENTRY> m_entries;
};

class RANGE_EDIT : public QLineEdit {
    Q_OBJECT
public:
    explicit RANGE_EDIT(QWidget* parent = nullptr);

    LAYER_NAME_LIST& Names() { return m_names; }
    // The list whose items complete a typed name (null: no completion).
    void SetCompleter(QListWidget* list) { m_list = list; }
    // 0 preview, 1 program: the graphic whose layers make the text good or red.
    void SelectSide(int side);
    int Side() const { return m_side; }
    void SetLayer(const LAYER_DESC& layer);
    // The text emptied by the form (a kind that needs no layer): unlike the operator's
    // emptying, it does not turn into "All Remaining".
    void Empty();
    // Loading shows the description; saving reads the text back into it.
    void ExchangeLayer(bool saving, LAYER_DESC& layer);
    // The layer delta away from the one the text names, on the side's graphic; never
    // below 0 from a name.
    void StepLayer(int delta, int side);
    // False when the text names no layer of the side's graphic (it is drawn in red).
    bool TextNamesALayer() const;
    bool MayComplete() const { return m_may_complete; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnTextChanged(const QString& text);
    void Recolour();

    LAYER_NAME_LIST m_names;
    QPointer<QListWidget> m_list;
    QString m_previous;
    int m_side = -1;
    bool m_may_complete = true;
    int m_minimum = 0;
    int m_inside = 0;
};
