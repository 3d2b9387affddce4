// The Font page of the style form: the current style's font, every change one
// `font_edit` holding the values that differ from the font. A custom typeface of fixed
// proportions brings its own size, and the size the operator had comes back with the
// next ordinary typeface.
#include "editviews/style/style_view.h"

#include "core/choice.h"
#include "core/fstring.h"
#include "core/rescalable.h"
#include "editviews/style/style_doc.h"
#include "editviews/style/style_view_parts.h"
#include "editviews/textbar/text_bar_style.h"
#include "editviews/textbar/typeface_names.h"
#include "editviews/textinput/keyboard_combo.h"
#include "editviews/textinput/keyboard_layouts.h"
#include "klang/kparam.h"
#include "model/kgen_doc.h"
#include "render/font.h"
#include "shell/controls/fcontrols.h"
#include "shell/controls/num_edit.h"
#include "pixels/video_raster.h"

#include <QCheckBox>
#include <QFont>
#include <QLabel>
#include <QPushButton>

using namespace style_form;

namespace
{
// The name under which the choice tables and defaults of this page are looked up. The edit itself
// runs under another name, the `font_edit` written out at the end of ApplyFont.
const QString font_command = QStringLiteral("font");

// The text a field showed when it was filled: a field whose text is still that was not
// edited, whatever rounding the display made.
const char* const shown_text = "style_form_shown";

// The snapshot is read back from the field after SetValue, so it holds the text as displayed.
// Taken before SetValue it would hold the previous text, and an untouched field would count as
// edited.
void show_number(NUM_EDIT* field, double value)
{
    field->SetValue(value);
    field->setProperty(shown_text, field->text());
}

// The walk stops at the entry carrying end_flag, which is itself still added unless it is secret,
// so a table must have such an entry. A null table just leaves the combo empty.
void fill_choices(FCOMBO* combo, const CHOICE_TABLE_ENTRY* table)
{
    combo->clear();
    for (const CHOICE_TABLE_ENTRY* row = table; row; ++row) {
        // Secret entries are left out, so a combo index is not a table index. That is why
        // selecting and reading back go by keyword text.
        if (!(row->flags & CHOICE_TABLE_ENTRY::secret_flag))
            combo->addItem(QString::fromUtf16(row->keyword));
        if (row->flags & CHOICE_TABLE_ENTRY::end_flag)
            break;
    }
}

void select_choice(FCOMBO* combo, const CHOICE_TABLE_ENTRY* table, int value)
{
    // A combo made before the language had its tables is filled when first shown.
    if (combo->count() == 0)
        fill_choices(combo, table);
    // A value whose keyword is not in the list, or a missing table, gives index -1 and selects
    // nothing.
    combo->setCurrentIndex(table ? combo->findText(choice_keyword(table, value)) : -1);
}
} // namespace

namespace style_form
{
// The comparison is of text, not of numbers: "12" retyped as "12.0" counts as edited, and
// ApplyFont then decides with `differs` whether the value is written. A field that was never
// filled has an empty snapshot, so any text in it counts as edited.
bool edited(const NUM_EDIT* field)
{
    return field->text() != field->property(shown_text).toString();
}
// The helpers above are local to this file; this function and the next ones make them callable
// through style_form.
void show_value(NUM_EDIT* field, double value)
{
    show_number(field, value);
}
void fill_choice_combo(FCOMBO* combo, const CHOICE_TABLE_ENTRY* table)
{
    fill_choices(combo, table);
}
void select_choice_value(FCOMBO* combo, const CHOICE_TABLE_ENTRY* table, int value)
{
    select_choice(combo, table, value);
}
// An empty combo text means nothing is selected, so no parameter is added and the model keeps its
// value.
void add_choice_text(QString& text, const QString& name, FCOMBO* combo, int value, const CHOICE_TABLE_ENTRY* table)
{
    const QString keyword = combo->currentText();
    if (keyword.isEmpty() || !table)
        return;
    param_text_choice_text(text, name, keyword, value, table);
}
} // namespace style_form

// The typeface and keyboard combos have classes of their own, so they are created, given a row and
// connected to ApplyChanges by hand; the other controls come from the shared row helpers.
void STYLE_VIEW::BuildFontPage()
{
    const uint32_t p = panel_font;
    m_typeface = new TYPEFACE_COMBO(this);
    AddRow(new QLabel(QStringLiteral("&Typeface"), this), m_typeface, p, id_typeface);
    connect(m_typeface, &QComboBox::activated, this, [this] { ApplyChanges(); });
    m_bold = Check(id_bold, QStringLiteral("B&old"), p);
    m_italic = Check(id_italic, QStringLiteral("&Italic"), p);
    m_browse = Button(id_browse, QStringLiteral("&Browse..."), p);
    m_size = Number(id_size, QStringLiteral("&Size"), p, 0.01, 1000.0, 0.01);
    m_width = Number(id_width, QStringLiteral("&Width %"), p, 0.0, 1000000.0, 1.0);
    m_capitalization = Combo(id_capitalization, QStringLiteral("Capitali&zation"), p);
    m_quotes = Check(id_contextual_quotes, QStringLiteral("Contextual &Quotes"), p);
    m_leading = Number(id_leading, QStringLiteral("Lea&ding"), p, -1000000.0, 1000000.0, 1.0);
    m_kerning = Number(id_kerning, QStringLiteral("&Kerning"), p, -1000000.0, 1000000.0, 1.0);
    m_rotate = Number(id_rotation, QStringLiteral("Rot&ation"), p, -3600000.0, 3600000.0, 1.0);
    m_skew = Number(id_skew, QStringLiteral("Sk&ew"), p, -1000000.0, 1000000.0, 1.0);
    m_spacing = Combo(id_spacing, QStringLiteral("Spa&cing"), p);
    m_filter = Combo(id_filter, QStringLiteral("&Filter"), p);
    m_keyboard = new KEYBOARD_COMBO(this);
    AddRow(new QLabel(QStringLiteral("Ke&yboard"), this), m_keyboard, p, id_keyboard);
    connect(m_keyboard, &QComboBox::activated, this, [this] { ApplyChanges(); });
    m_orientation = Combo(id_orientation, QStringLiteral("Orientatio&n"), p);

    // These tables may still be null here. The combos then stay empty, and select_choice fills
    // them on the first FillFont that finds the tables.
    fill_choices(m_capitalization, choices_of(font_command, QStringLiteral("capitalization")));
    fill_choices(m_spacing, choices_of(font_command, QStringLiteral("spacing")));
    fill_choices(m_filter, choices_of(font_command, QStringLiteral("filter")));
    fill_choices(m_orientation, choices_of(font_command, QStringLiteral("orientation")));
    const struct {
        NUM_EDIT* field;
        const char16_t* param;
        double fallback;
    } defaults[] = {{m_leading, u"leading", 0.0}, {m_kerning, u"kerning", 0.0}, {m_width, u"width", 100.0},
                    {m_rotate, u"rotate", 0.0}, {m_skew, u"skew", 0.0}};
    for (const auto& row : defaults)
        row.field->SetDefault(default_of(font_command, QString::fromUtf16(row.param), row.fallback));
    // Stays off until FillFont finds a browse_typefaces link set.
    m_browse->setEnabled(false);
}

// Selects the current font's name, or the default name when there is no font or the list cannot
// show it. The typeface snapshot is not renewed here; until FillFont does so, ApplyFont could take
// this selection for the operator's pick.
void STYLE_VIEW::FillTypefaceCombo()
{
    // The combo shows the shared list of names; names in other scripts need a font that
    // has them when the default face is another than Arial.
    const QString default_name = default_font_name();
    if (default_name != QLatin1String("Arial")) {
        QFont face(default_name);
        face.setPixelSize(16);
        face.setStyleHint(QFont::SansSerif);
        m_typeface->setFont(face);
    }
    FONT* font = GetStyleDocument() ? GetStyleDocument()->PeekFont() : nullptr;
    if (!m_typeface->SelectDrawnName(font ? font->typeface_name : default_name))
        m_typeface->SelectDrawnName(default_name);
}

void STYLE_VIEW::FillFont(FONT* font)
{
    // Declared outside the `if` because `font` points into it for the rest of the function; inside
    // the block the temporary font would be released before its values are shown.
    KPTR<FONT> fallback;
    if (!font) {
        fallback = new FONT;
        fallback->typeface_name = default_font_name();
        fallback->keyboard = get_current_layout_name();
        font = fallback.get();
    }
    // A name the list does not hold shows the family that draws it ("Arial" drawn with
    // Liberation Sans). What the combo shows now stands for the font's name, even where
    // the list writes it in other capitals or names the family in its place: only a name
    // the operator picks counts as a change.
    m_typeface->SelectDrawnName(font->typeface_name);
    m_typeface->setProperty(shown_text, m_typeface->currentText());
    m_bold->setChecked(font->bold != 0);
    m_italic->setChecked(font->italic != 0);
    m_quotes->setChecked(font->contextual_quotes != 0);
    // Only the display is rounded. ApplyFont starts from font->size and reads this field only when
    // its text was changed, so showing a font never alters its size.
    show_number(m_size, round_to_line_grid(font->size, 10000));
    show_number(m_width, font->width);
    show_number(m_leading, font->leading);
    show_number(m_kerning, font->kerning);
    show_number(m_rotate, font->rotate);
    show_number(m_skew, font->skew);
    select_choice(m_capitalization, choices_of(font_command, QStringLiteral("capitalization")), font->capitalization);
    select_choice(m_spacing, choices_of(font_command, QStringLiteral("spacing")), font->spacing);
    select_choice(m_filter, choices_of(font_command, QStringLiteral("filter")), font->filter);
    select_choice(m_orientation, choices_of(font_command, QStringLiteral("orientation")), font->orientation);
    // With false the name goes into the combo; ApplyFont passes true to read it out. The local
    // copy keeps the font's own string out of the exchange.
    QString keyboard = font->keyboard;
    m_keyboard->ExchangeText(false, keyboard);
    // Bold and italic only where the typeface has such a face.
    KGEN_DOC* graphic = find_current_kgen_doc(false);
    // A disabled box keeps its check mark, so ApplyFont still finds it equal to the font's flag.
    m_bold->setEnabled(can_bold(graphic));
    m_italic->setEnabled(can_italic(graphic));
    m_browse->setEnabled(static_cast<bool>(style_view_links().browse_typefaces));
}

// Works in three steps: read the edited numbers, collect the differing values as parameter text,
// run that text as one command. No font or no difference counts as success; false means a refused
// field or a failed run.
bool STYLE_VIEW::ApplyFont()
{
    STYLE_DOC* style = GetStyleDocument();
    FONT* font = style ? style->GetFont() : nullptr;
    if (!font)
        return true;
    // Every edited field first: one that holds no acceptable number stops it all.
    struct FIELD_VALUE {
        NUM_EDIT* field;
        double model;
        double value;
    };
    // Each value starts as the model's, so an unedited field compares equal whatever its display
    // rounded. The order is relied on below: 0 is size, 1 to 3 match `names`, 4 is rotate and 5 is
    // skew.
    FIELD_VALUE fields[] = {{m_size, font->size, font->size},         {m_leading, font->leading, font->leading},
                            {m_kerning, font->kerning, font->kerning}, {m_width, font->width, font->width},
                            {m_rotate, font->rotate, font->rotate},    {m_skew, font->skew, font->skew}};
    // This loop comes before anything is changed, so a refusal leaves the remembered size and the
    // size field as they were.
    for (FIELD_VALUE& row : fields)
        if (edited(row.field) && !ReadNumber(row.field, row.value))
            return false;
    // A reference, so that a size brought by a new typeface replaces the value compared further
    // down.
    double& size = fields[0].value;

    QString text;
    const QString shown_name = m_typeface->currentText();
    // With a font named "Arial" shown as "Liberation Sans", the combo text differs from the font's
    // name but equals the snapshot, so it is not a pick.
    const bool picked = m_typeface->currentIndex() >= 0 && shown_name != m_typeface->property(shown_text).toString();
    if (picked && shown_name != font->typeface_name) {
        text = QStringLiteral("typeface=") + FSTRING(shown_name).Quoted() + u' ';
        const TYPEFACE_SIZE_CHANGE change =
            size_for_typeface_change(typeface_own_size(font->typeface_name), typeface_own_size(shown_name),
                                     style->GetRememberedSize(), world_height());
        // Must come before `size` is replaced. If the size is 12 and the new typeface brings 40,
        // then 12 is remembered, `size` becomes 40 and the command carries both typeface and size;
        // in the other order 40 would be remembered.
        if (change.remember)
            style->SetRememberedSize(size);
        if (change.size > 0.0) {
            size = change.size;
            // Sets the number without renewing the snapshot, which the next FillFont does.
            m_size->SetValue(size);
        }
    }
    const CHOICE_TABLE_ENTRY* spacing = choices_of(font_command, QStringLiteral("spacing"));
    const CHOICE_TABLE_ENTRY* filter = choices_of(font_command, QStringLiteral("filter"));
    const CHOICE_TABLE_ENTRY* orientation = choices_of(font_command, QStringLiteral("orientation"));
    const CHOICE_TABLE_ENTRY* capitalization = choices_of(font_command, QStringLiteral("capitalization"));
    add_choice_text(text, QStringLiteral("spacing"), m_spacing, font->spacing, spacing);
    add_choice_text(text, QStringLiteral("filter"), m_filter, font->filter, filter);
    add_choice_text(text, QStringLiteral("orientation"), m_orientation, font->orientation, orientation);
    QString keyboard;
    m_keyboard->ExchangeText(true, keyboard);
    // Names differing only in capitals count as the same keyboard, and an empty one adds nothing.
    if (!keyboard.isEmpty() && keyboard.compare(font->keyboard, Qt::CaseInsensitive) != 0)
        param_text_string(text, QStringLiteral("keyboard"), keyboard, font->keyboard);
    if (differs(size, font->size))
        param_text_real(text, QStringLiteral("size"), size, font->size);
    const char16_t* names[] = {u"leading", u"kerning", u"width"};
    // `names` starts at leading while `fields` starts at size, hence the index shift: fields[1]
    // goes with names[0].
    for (int i = 1; i <= 3; ++i)
        if (differs(fields[i].value, fields[i].model))
            param_text_real(text, QString::fromUtf16(names[i - 1]), fields[i].value, fields[i].model);
    // Both sides are reduced to 0 or 1, so any nonzero flag equals a checked box.
    param_text_int(text, QStringLiteral("bold"), m_bold->isChecked() ? 1 : 0, font->bold ? 1 : 0);
    param_text_int(text, QStringLiteral("italic"), m_italic->isChecked() ? 1 : 0, font->italic ? 1 : 0);
    add_choice_text(text, QStringLiteral("capitalization"), m_capitalization, font->capitalization, capitalization);
    if (differs(fields[4].value, fields[4].model))
        param_text_real(text, QStringLiteral("rotate"), fields[4].value, fields[4].model);
    if (differs(fields[5].value, fields[5].model))
        param_text_real(text, QStringLiteral("skew"), fields[5].value, fields[5].model);
    param_text_int(text, QStringLiteral("contextual_quotes"), m_quotes->isChecked() ? 1 : 0,
                   font->contextual_quotes ? 1 : 0);
    // Picking the entry already selected also gets here; with nothing to change, no command runs
    // and no undo step is made.
    if (text.isEmpty())
        return true;
    return run_text(QStringLiteral("font_edit ") + text);
}
