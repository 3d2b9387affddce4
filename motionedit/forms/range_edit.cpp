/*
 * Shows and edits a layer as text, either a number or a name, and judges that text against the
 * layers of one side's graphic. The graphic, its layer count and its layer names come through
 * layer_lookup_hooks, where an unset hook reads as no graphic, no layers or an empty name. A
 * change of the text passes through OnTextChanged, which fills in an emptied text, completes a
 * typed one and recolours it last. While m_inside is above zero the edit is changing its own text,
 * and the signals this raises are ignored.
 */
#include "motionedit/forms/range_edit.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QPalette>
#include <algorithm>

namespace
{
// A whole decimal number, all of the text.
bool range_edit_whole_int(const QString& text, int32_t* value)
{
    bool ok = false;
    const int number = text.toInt(&ok, 10);
    // Written on success alone, so the caller's start value survives a text such as "Title" or an
    // empty one.
    if (ok)
        *value = number;
    return ok;
}

const ARCHIVE_DOCUMENT* range_edit_graphic(int side)
{
    const LAYER_LOOKUP_HOOKS& hooks = layer_lookup_hooks();
    return hooks.channel_document ? hooks.channel_document(side == 0 ? -5 : -6) : nullptr;
}

int range_edit_layer_count(const ARCHIVE_DOCUMENT* graphic)
{
    const LAYER_LOOKUP_HOOKS& hooks = layer_lookup_hooks();
    return graphic && hooks.layer_count ? hooks.layer_count(graphic) : 0;
}

QString range_edit_layer_name(const ARCHIVE_DOCUMENT* graphic, int n)
{
    const LAYER_LOOKUP_HOOKS& hooks = layer_lookup_hooks();
    return graphic && hooks.layer_name ? hooks.layer_name(graphic, n) : QString();
}
} // namespace

// ---- LAYER_NAME_LIST ----

LAYER_NAME_LIST::LAYER_NAME_LIST()
{
    Clear();
}

void LAYER_NAME_LIST::Clear()
{
    m_entries.clear();
    // The entry for 0 stands first and the first match wins, so a later entry added for 0 is never
    // found by its number.
    m_entries.push_back({0, QStringLiteral("All Remaining")});
}

void LAYER_NAME_LIST::Add(int32_t number, const QString& name)
{
    m_entries.push_back({number, name});
}

bool LAYER_NAME_LIST::Resolve(LAYER_DESC& layer) const
{
    // A layer that matches no entry is left untouched; TextNamesALayer relies on this and uses its
    // copy again.
    for (const ENTRY& entry : m_entries) {
        const bool found = layer.kind == INT_STRING::kind_name ? entry.name == layer.text
                           : layer.kind == INT_STRING::kind_number || layer.kind == INT_STRING::kind_both
                               ? entry.number == layer.number
                               : false;
        if (found) {
            layer.number = entry.number;
            layer.text = entry.name;
            layer.kind = INT_STRING::kind_both;
            return true;
        }
    }
    return false;
}

// ---- RANGE_EDIT ----

RANGE_EDIT::RANGE_EDIT(QWidget* parent) : QLineEdit(parent)
{
    setObjectName(QStringLiteral("range_edit"));
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { OnTextChanged(text); });
}

void RANGE_EDIT::SelectSide(int side)
{
    // Any side but 0 and 1 becomes -1: there is no graphic to check against, and the text keeps
    // its normal colour.
    m_side = side == 0 || side == 1 ? side : -1;
    Recolour();
}

void RANGE_EDIT::SetLayer(const LAYER_DESC& layer)
{
    if (layer.kind == INT_STRING::kind_number) {
        // Number 0 shows as "All Remaining"; a number without a known name shows as its digits.
        LAYER_DESC named = layer;
        setText(m_names.Resolve(named) ? named.text : QString::number(layer.number));
    } else if (layer.kind == INT_STRING::kind_name || layer.kind == INT_STRING::kind_both) {
        setText(layer.text);
    }
}

void RANGE_EDIT::Empty()
{
    // Raised before the clearing, because OnTextChanged would otherwise answer the empty text with
    // layer 0.
    ++m_inside;
    clear();
    m_previous.clear();
    --m_inside;
}

void RANGE_EDIT::ExchangeLayer(bool saving, LAYER_DESC& layer)
{
    if (!saving) {
        SetLayer(layer);
        return;
    }
    int32_t number = 0;
    if (range_edit_whole_int(text(), &number)) {
        // The description stays a plain number even where its name is known; the name goes to the
        // display alone.
        layer = LAYER_DESC(INT_STRING(number, QString(), INT_STRING::kind_number));
        LAYER_DESC named = layer;
        if (m_names.Resolve(named))
            setText(named.text);
    } else {
        // Whatever is no whole number is kept as a name, the empty text included.
        layer = LAYER_DESC(INT_STRING(0, text(), INT_STRING::kind_name));
    }
}

void RANGE_EDIT::StepLayer(int delta, int side)
{
    const ARCHIVE_DOCUMENT* graphic = range_edit_graphic(side);
    if (!graphic)
        return;
    int32_t target = 0;
    if (range_edit_whole_int(text(), &target)) {
        // No layer lies below 0: a negative number would only ever show in red.
        target = std::max(0, target + delta);
    } else {
        // The known names are asked first, then the graphic's layers, which count from 1. A name
        // found in neither counts as 0, so a step of 1 from it lands on layer 1.
        LAYER_DESC named(INT_STRING(0, text(), INT_STRING::kind_name));
        int32_t number = 0;
        if (m_names.Resolve(named)) {
            number = named.number;
        } else {
            for (int n = 1; n <= range_edit_layer_count(graphic); ++n)
                if (range_edit_layer_name(graphic, n) == text()) {
                    number = n;
                    break;
                }
        }
        target = std::max(0, number + delta);
    }
    // Layer 0 and numbers past the last layer have no name in the graphic and go through SetLayer:
    // one step down from layer 1 gives 0 and shows "All Remaining".
    const QString name = target >= 1 && target <= range_edit_layer_count(graphic)
                             ? range_edit_layer_name(graphic, target)
                             : QString();
    if (!name.isEmpty())
        setText(name);
    else
        SetLayer(LAYER_DESC(INT_STRING(target, QString(), INT_STRING::kind_number)));
}

bool RANGE_EDIT::TextNamesALayer() const
{
    // The known names are good without any graphic, so they are tried before one is looked up.
    LAYER_DESC named(INT_STRING(0, text(), INT_STRING::kind_name));
    if (m_names.Resolve(named))
        return true;
    const ARCHIVE_DOCUMENT* graphic = m_side >= 0 ? range_edit_graphic(m_side) : nullptr;
    if (!graphic)
        return false;
    int32_t number = 0;
    LAYER_DESC layer = range_edit_whole_int(text(), &number)
                           ? LAYER_DESC(INT_STRING(number, QString(), INT_STRING::kind_number))
                           : named;
    // With 5 layers the numbers 1 to 5 are good; a typed 0 is not.
    if (layer.kind == INT_STRING::kind_number)
        return number >= 1 && number <= range_edit_layer_count(graphic);
    for (int n = 1; n <= range_edit_layer_count(graphic); ++n)
        if (range_edit_layer_name(graphic, n) == text())
            return true;
    // A pattern ("*" a wildcard) is good when it matches a layer.
    std::vector<int32_t> numbers;
    return layer.HasWildcard() && layer.CollectLayers(graphic, &numbers);
}

void RANGE_EDIT::Recolour()
{
    QPalette colours = palette();
    colours.setColor(QPalette::Text,
                     m_side < 0 || TextNamesALayer() ? QPalette().color(QPalette::Text) : QColor(255, 0, 0));
    setPalette(colours);
}

void RANGE_EDIT::keyPressEvent(QKeyEvent* event)
{
    // The base class goes first, so OnTextChanged has already run for this key with the flags as
    // they stood. What is set below counts from the next change of the text.
    QLineEdit::keyPressEvent(event);
    // A character after a deletion completes again; a deletion itself never does.
    if (m_list && !event->text().isEmpty() && event->key() != Qt::Key_Backspace && event->key() != Qt::Key_Delete &&
        event->text().at(0).isPrint()) {
        m_may_complete = true;
        if (text().size() >= m_minimum)
            m_minimum = 0;
    }
}

void RANGE_EDIT::OnTextChanged(const QString& typed)
{
    if (m_inside)
        return;
    ++m_inside;
    if (typed.isEmpty()) {
        SetLayer(LAYER_DESC(INT_STRING(0, QString(), INT_STRING::kind_number)));
        // The signal from SetLayer was ignored, so the text now shown has to be recorded here.
        m_previous = text();
        --m_inside;
        Recolour();
        return;
    }
    if (m_list) {
        // Shorter than before: something was deleted or typed over a longer selection.
        if (typed.size() < m_previous.size()) {
            m_may_complete = false;
            m_minimum = int(typed.size());
        }
        m_previous = typed;
        if (m_may_complete && typed.size() >= m_minimum) {
            for (int i = 0; i < m_list->count(); ++i) {
                const QString item = m_list->item(i)->text();
                if (!item.startsWith(typed, Qt::CaseInsensitive))
                    continue;
                // The first item that matches without regard to case ends the search, but it
                // completes the text when the case agrees too and something is left to add. "La"
                // with the item "Layer" becomes "Layer" with "yer" selected, so the next key types
                // over the rest.
                if (item.startsWith(typed, Qt::CaseSensitive) && item.size() > typed.size()) {
                    setText(typed + item.mid(typed.size()));
                    setSelection(int(typed.size()), int(item.size() - typed.size()));
                    m_previous = text();
                }
                break;
            }
        }
    }
    --m_inside;
    Recolour();
}
