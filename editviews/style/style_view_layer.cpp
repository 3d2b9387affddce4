// The Layer page of the style form: the layer holding the text cursor. A text layer shows
// its justification, word wrap, spread and automatic scaling; every layer the fields of its
// automatic update; the second panel its name, box, transform and flags. The box and the
// transform change through the node commands (position, width, height, scale, rotate,
// origin, skew), the rest through one `layer_edit`.
#include "editviews/style/style_view.h"

#include "core/choice.h"
#include "core/fstring.h"
#include "editviews/style/style_doc.h"
#include "editviews/style/style_view_parts.h"
#include "klang/execute.h"
#include "klang/kparam.h"
#include "klang/presenter.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/node_commands.h"
#include "model/shape.h"
#include "geometry/tform.h"
#include "shell/controls/fcontrols.h"
#include "shell/controls/num_edit.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace style_form;

namespace
{
// The command whose parameters supply this page's justification and automatic-size choices and its
// default spread.
const QString field_command = QStringLiteral("field");
constexpr int what_selected = KGEN_DOC::what_selected;

// Name of the Qt property in which show_text keeps the text it last wrote into a line edit.
// ApplyLayer compares against it to tell a typed change from a filled-in value.
const char* const shown_text = "style_form_shown";

// The layer's box and transform as the page shows them.
struct GEOMETRY {
    double left = 0, top = 0, width = 0, height = 0;
    double h_scale = 1, v_scale = 1, rotation = 0, skew = 0, h_origin = 0, v_origin = 0;
};

// Reads the layer's values afresh from the model. FillLayer shows the result, and ApplyLayer uses
// it as the state to compare the typed numbers with, so both must derive width and height the same
// way.
GEOMETRY geometry_of(LAYER* layer)
{
    GEOMETRY g;
    const DRECT& box = layer->GetBox();
    g.left = box.left;
    g.top = box.top;
    g.width = box.right - box.left;
    // Heights grow upwards here: a box with top 300 and bottom 100 has height 200. Swapping the
    // operands would turn the sign of the height and of the aspect.
    g.height = box.top - box.bottom;
    // A layer without a transform keeps the defaults of GEOMETRY, which are scales of 1 and zero
    // for rotation, skew and origin.
    if (TFORM* xform = layer->GetTform(false)) {
        const XFORM_PARAMS& v = xform->Values();
        g.h_scale = v.sx;
        g.v_scale = v.sy;
        g.rotation = v.rz;
        g.skew = v.kxy;
        g.h_origin = v.ox;
        g.v_origin = v.oy;
    }
    return g;
}

// Sets the text and remembers it as the shown one. A field filled by a bare setText would look
// typed to ApplyLayer, which would then send its content as a change.
void show_text(QLineEdit* edit, const QString& text)
{
    edit->setText(text);
    edit->setProperty(shown_text, text);
}

// A name or text as typed, with the control characters a command line cannot carry as
// blanks.
QString typed_text(const QLineEdit* edit)
{
    QString text = edit->text();
    // Replaces character by character, so the length stays the same: a tab between two words
    // becomes one blank.
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u' ';
    return text;
}

// A zero height or aspect cannot make the others: the field refuses it.
bool refuse_zero(NUM_EDIT* field, double value)
{
    // True means refused, so callers must stop without applying. The field gets the focus back
    // with its content selected, ready to be typed over.
    if (value != 0.0)
        return false;
    presenter().MessageBox(QStringLiteral("Please enter a number other than 0."), MB_BUTTONS_OK, MB_ICON_EXCLAMATION);
    field->setFocus();
    field->selectAll();
    return true;
}

} // namespace

// Creates the page's controls and ties them to panel flags; the layer's own values come later
// through FillLayer. The edits that need more than a plain apply (automatic update, coupled box
// sizes) are connected here to their own handlers.
void STYLE_VIEW::BuildLayerPage()
{
    const uint32_t text = panel_layer_text;
    Button(id_layer_more, QStringLiteral("&More..."), panel_layer);
    m_horizontal = Combo(id_horizontal, QStringLiteral("&Horizontal"), text);
    m_vertical = Combo(id_vertical, QStringLiteral("&Vertical"), text);
    m_spread = Number(id_spread, QStringLiteral("Spr&ead %"), text, 0.0, 1000000.0, 1.0);
    m_word_wrap = Check(id_word_wrap, QStringLiteral("Word &wrap"), text);
    static const char* const auto_labels[3] = {"&None", "S&cale to fit box", "Shr&ink to fit box"};
    // The order of the labels carries meaning: button i stands for automatic size i + 1 in
    // FillLayer and ApplyLayer, and its control id is id_auto_none + i. A reordering must keep all
    // of these in step.
    for (int i = 0; i < 3; ++i) {
        m_auto[i] = new QRadioButton(QString::fromLatin1(auto_labels[i]), this);
        AddRow(nullptr, m_auto[i], text, id_auto_none + i);
        // Qt emits clicked for a user's click but not for setChecked, so FillLayer can set the
        // buttons without applying anything.
        connect(m_auto[i], &QRadioButton::clicked, this, [this] { ApplyChanges(); });
    }
    fill_choice_combo(m_horizontal, choices_of(field_command, QStringLiteral("horizontal")));
    fill_choice_combo(m_vertical, choices_of(field_command, QStringLiteral("vertical")));
    m_spread->SetDefault(default_of(field_command, QStringLiteral("extra_space"), 4.0));

    // The automatic-update fields apply and then update the layer at once.
    auto id_number = [this](int id, const QString& label, uint32_t panels) {
        auto* field = new NUM_EDIT_EX(this);
        field->SetRange(0, 999);
        field->SetStep(1);
        field->SetFlags(NUM_EDIT::integer_display);
        field->AddNamedValue(0, QStringLiteral("off"));
        AddRow(new QLabel(label, this), field, panels, id);
        connect(field, &QLineEdit::editingFinished, this, [this] { ApplyAndUpdateField(); });
        return static_cast<NUM_EDIT*>(field);
    };
    auto frequency = [this](int id, uint32_t panels) {
        auto* field = new NUM_EDIT(this);
        field->SetRange(0, 1000000);
        field->SetStep(1);
        AddRow(new QLabel(QStringLiteral("Frequency"), this), field, panels, id);
        connect(field, &QLineEdit::editingFinished, this, [this] { ApplyAndUpdateField(); });
        return field;
    };
    // A text field whose finished edit goes through ApplyAndUpdateField, so the new macro, query
    // or SQL text is stored in the layer before the layer updates from it.
    auto update_text = [this](int id, const QString& label, uint32_t panels) {
        QLineEdit* edit = Text(id, label, panels);
        connect(edit, &QLineEdit::editingFinished, this, [this] { ApplyAndUpdateField(); });
        return edit;
    };
    // The controls below are grouped by usage. ID and frequency exist several times because a
    // control belongs to its usage's panel; FillLayer gives the copies the same value, and
    // ApplyLayer reads the copy that fits the layer's usage.
    m_clock_id = id_number(id_clock_id, QStringLiteral("ID"), panel_usage_clock);
    m_view_clocks = Button(id_view_clocks, QStringLiteral("View Clocks"), panel_usage_clock);
    m_macro_text = update_text(id_macro_text, QStringLiteral("Macro"), panel_usage_macro);
    m_macro_frequency = frequency(id_macro_frequency, panel_usage_macro);
    m_query_field = update_text(id_query_field, QStringLiteral("Query"), panel_usage_query);
    m_query_id = id_number(id_query_id, QStringLiteral("ID"), panel_usage_query);
    m_query_frequency = frequency(id_query_frequency, panel_usage_query);
    m_replace_id = id_number(id_replace_id, QStringLiteral("ID"), panel_usage_replace);
    m_sql_text = update_text(id_sql_text, QStringLiteral("SQL"), panel_usage_sql);
    Button(id_sql_view, QStringLiteral("View"), panel_usage_sql);
    m_sql_frequency = frequency(id_sql_frequency, panel_usage_sql);
    // The result macro has a panel of its own because it is not tied to a single usage; ApplyLayer
    // sends it for usages other than string and none.
    m_result_macro = update_text(id_result_macro, QStringLiteral("Process update result"), panel_usage_result);

    const uint32_t more = panel_layer_more;
    m_layer_name = Text(id_layer_name, QStringLiteral("Na&me"), more);
    connect(m_layer_name, &QLineEdit::editingFinished, this, [this] { ApplyChanges(); });
    m_left = Number(id_box_left, QStringLiteral("L&eft"), more, -1e9, 1e9, 1);
    m_top = Number(id_box_top, QStringLiteral("T&op"), more, -1e9, 1e9, 1);
    // Width, Height and Aspect keep each other when Fixed aspect is on.
    auto coupled = [this](int id, const QString& label, double low, double high, void (STYLE_VIEW::*edited)()) {
        auto* field = new NUM_EDIT(this);
        field->SetRange(low, high);
        AddRow(new QLabel(label, this), field, panel_layer_more, id);
        connect(field, &QLineEdit::editingFinished, this, edited);
        return field;
    };
    m_box_width = coupled(id_box_width, QStringLiteral("W&idth"), -1e9, 1e9, &STYLE_VIEW::OnWidthEdited);
    m_box_height = coupled(id_box_height, QStringLiteral("Heigh&t"), -1e9, 1e9, &STYLE_VIEW::OnHeightEdited);
    m_aspect = coupled(id_box_aspect, QStringLiteral("&Aspect"), 0.0, 2000.0, &STYLE_VIEW::OnAspectEdited);
    // A setting of the form, not of the layer: FillLayer does not set it and ApplyLayer does not
    // send it. It steers what the width and height handlers recalculate.
    m_fixed = new QCheckBox(QStringLiteral("Fi&xed aspect"), this);
    AddRow(nullptr, m_fixed, more, id_fixed_aspect);
    m_h_scale = Number(id_h_scale, QStringLiteral("H &Scale"), more, 0.0, 2000.0, 0.01);
    m_v_scale = Number(id_v_scale, QStringLiteral("V S&cale"), more, 0.0, 2000.0, 0.01);
    m_layer_rotation = Number(id_layer_rotation, QStringLiteral("Rotatio&n"), more, -3600000.0, 3600000.0, 1.0);
    m_layer_skew = Number(id_layer_skew, QStringLiteral("Ske&w"), more, -1000000.0, 1000000.0, 1.0);
    m_h_origin = Number(id_h_origin, QStringLiteral("&H Origin"), more, -1e9, 1e9, 1);
    m_v_origin = Number(id_v_origin, QStringLiteral("&V Origin"), more, -1e9, 1e9, 1);
    m_merge = Check(id_merge_previous, QStringLiteral("Merge with previo&us"), more);
    m_layer_hide = Check(id_layer_hide, QStringLiteral("Hi&de"), more);
    m_lock = Check(id_layer_lock, QStringLiteral("Loc&k"), more);
    m_keyhole = Check(id_layer_keyhole, QStringLiteral("Keyhole"), more);
    // Stays disabled until FillLayer finds that a view_clocks link has been set.
    m_view_clocks->setEnabled(false);
}

bool STYLE_VIEW::FixedAspect() const
{
    // The null test makes the answer false as long as the page's controls have not been built.
    return m_fixed && m_fixed->isChecked();
}

// Copies the layer into the controls and then settles which of them show. A null layer leaves the
// form as it is. The text fields go through show_text, so that ApplyLayer later sees them as
// unchanged.
void STYLE_VIEW::FillLayer(LAYER* layer)
{
    if (!layer)
        return;
    auto* field = dynamic_cast<FIELD*>(layer);
    // Remembered before the controls are shown again at the end. The cast result also decides
    // whether the text-only fields are filled.
    m_text_layer = field != nullptr;
    const GEOMETRY g = geometry_of(layer);
    show_value(m_left, g.left);
    show_value(m_top, g.top);
    show_value(m_box_width, g.width);
    show_value(m_box_height, g.height);
    // A box 400 wide and 200 high shows 2. A zero height shows 0, which OnWidthEdited takes as "no
    // aspect to keep" and so never divides by it.
    show_value(m_aspect, g.height != 0.0 ? g.width / g.height : 0.0);
    show_value(m_h_scale, g.h_scale);
    show_value(m_v_scale, g.v_scale);
    show_value(m_layer_rotation, g.rotation);
    show_value(m_layer_skew, g.skew);
    show_value(m_h_origin, g.h_origin);
    show_value(m_v_origin, g.v_origin);
    m_merge->setChecked(layer->SamePriority() != 0);
    // The box says Hide while the model stores show, so the sense is turned round here and turned
    // back in ApplyLayer.
    m_layer_hide->setChecked(layer->OwnShow() == 0);
    m_lock->setChecked(layer->IsLocked());
    m_keyhole->setChecked(layer->IsKeyhole());
    QString name;
    layer->GetLayerName(name);
    show_text(m_layer_name, name);

    const int usage = layer->StringUsage();
    // String and replace usages show a frequency of 0 whatever the layer holds; ApplyLayer has no
    // frequency field for them and so does not write that 0 back.
    const double frequency = usage == usage_string || usage == usage_replace ? 0.0 : layer->Frequency();
    // The layer has one string, whose meaning depends on the usage. It goes into the matching
    // field and the other two are blanked, so no text of a previously shown layer stays behind.
    show_text(m_macro_text, usage == usage_macro ? layer->String() : QString());
    show_text(m_query_field, usage == usage_query ? layer->String() : QString());
    show_text(m_sql_text, usage == usage_sql ? layer->String() : QString());
    for (NUM_EDIT* f : {m_macro_frequency, m_query_frequency, m_sql_frequency})
        show_value(f, frequency);
    for (NUM_EDIT* f : {m_clock_id, m_query_id, m_replace_id})
        show_value(f, double(layer->AutomationId()));
    show_text(m_result_macro, layer->UpdateMacro());
    m_view_clocks->setEnabled(static_cast<bool>(style_view_links().view_clocks));
    // For a layer that is no FIELD these controls keep their old contents. That does no harm
    // because ApplyLayer reads them under the same condition.
    if (field) {
        select_choice_value(m_horizontal, choices_of(field_command, QStringLiteral("horizontal")),
                            field->GetHorizontal());
        select_choice_value(m_vertical, choices_of(field_command, QStringLiteral("vertical")), field->GetVertical());
        m_word_wrap->setChecked(field->GetWordWrap());
        // Automatic sizes count from 1: a value of 2 checks the button with index 1, "Scale to fit
        // box".
        const int auto_size = field->GetAutoSize();
        for (int i = 0; i < 3; ++i)
            m_auto[i]->setChecked(i == auto_size - 1);
        show_value(m_spread, field->ExtraSpace());
    }
    // SetUsage stores the new usage and shows the controls itself when the layer page is up. With
    // an unchanged usage they are still shown anew, because m_text_layer may differ from the last
    // layer's.
    if (usage != m_usage)
        SetUsage(usage);
    else
        ShowControls();
}

void STYLE_VIEW::SetUsage(int usage)
{
    // Showing a layer only shows its panel: nothing is applied or updated by looking.
    m_usage = usage;
    if (m_page == page_layer)
        ShowControls();
}

// Works in two stages: first it reads the edited numbers and collects the layer_edit parameters,
// then it runs the commands. An unreadable number returns false before any command has run, so the
// layer is not left half changed by a typing error. Having no layer counts as success.
bool STYLE_VIEW::ApplyLayer()
{
    auto* layer = dynamic_cast<LAYER*>(find_current_kgen_doc(false) ? find_current_kgen_doc(false)->GetCurrentNode()
                                                                     : nullptr);
    if (!layer)
        return true;
    // Two copies: model stays as read, g takes the typed numbers. A field that was not edited
    // keeps the model's exact value, so digits lost in the display cannot pass for a change.
    const GEOMETRY model = geometry_of(layer);
    GEOMETRY g = model;
    const struct {
        NUM_EDIT* field;
        double* value;
    } numbers[] = {{m_left, &g.left},         {m_top, &g.top},           {m_box_width, &g.width},
                   {m_box_height, &g.height}, {m_h_scale, &g.h_scale},   {m_v_scale, &g.v_scale},
                   {m_layer_rotation, &g.rotation}, {m_layer_skew, &g.skew}, {m_h_origin, &g.h_origin},
                   {m_v_origin, &g.v_origin}};
    for (const auto& row : numbers)
        if (edited(row.field) && !ReadNumber(row.field, *row.value))
            return false;
    // Tested only after an edit of the height, so a layer whose box already has zero height can
    // still have its other values changed.
    if (edited(m_box_height) && refuse_zero(m_box_height, g.height))
        return false;
    auto* field = dynamic_cast<FIELD*>(layer);
    double spread = field ? field->ExtraSpace() : 0.0;
    if (field && edited(m_spread) && !ReadNumber(m_spread, spread))
        return false;
    // The usage picks the fields to read: macro and SQL have a frequency, clock and replace an ID,
    // a query both. For the remaining usages both pointers are null and the tests below skip them.
    const int usage = layer->StringUsage();
    NUM_EDIT* frequency_field = usage == usage_macro ? m_macro_frequency
                                : usage == usage_query ? m_query_frequency
                                : usage == usage_sql   ? m_sql_frequency
                                                       : nullptr;
    NUM_EDIT* id_field = usage == usage_clock ? m_clock_id
                         : usage == usage_query ? m_query_id
                         : usage == usage_replace ? m_replace_id
                                                  : nullptr;
    double frequency = layer->Frequency();
    // Held as a double because ReadNumber delivers one; it goes back to int when the parameter is
    // written.
    double automation_id = layer->AutomationId();
    if (frequency_field && edited(frequency_field) && !ReadNumber(frequency_field, frequency))
        return false;
    if (id_field && edited(id_field) && !ReadNumber(id_field, automation_id))
        return false;

    // The rest as one layer_edit, read before the node commands run (they refresh the form).
    QString text;
    // The last two arguments are the wanted value and the model's. Both are brought to 0 or 1, so
    // a model flag with another nonzero value does not look like a difference.
    param_text_int(text, QStringLiteral("show"), m_layer_hide->isChecked() ? 0 : 1, layer->OwnShow() ? 1 : 0);
    param_text_int(text, QStringLiteral("same_priority"), m_merge->isChecked() ? 1 : 0, layer->SamePriority() ? 1 : 0);
    if (field) {
        add_choice_text(text, QStringLiteral("horizontal"), m_horizontal, field->GetHorizontal(),
                        choices_of(field_command, QStringLiteral("horizontal")));
        add_choice_text(text, QStringLiteral("vertical"), m_vertical, field->GetVertical(),
                        choices_of(field_command, QStringLiteral("vertical")));
        if (edited(m_spread) && differs(spread, field->ExtraSpace()))
            param_text_real(text, QStringLiteral("extra_space"), spread, field->ExtraSpace());
        param_text_int(text, QStringLiteral("wordwrap"), m_word_wrap->isChecked() ? 1 : 0,
                       field->GetWordWrap() ? 1 : 0);
        // Starts from the model's value, so if no button is checked the size counts as unchanged.
        // Without a choice table the parameter is left out.
        int auto_size = field->GetAutoSize();
        for (int i = 0; i < 3; ++i)
            if (m_auto[i]->isChecked())
                auto_size = i + 1;
        if (const CHOICE_TABLE_ENTRY* sizes = choices_of(field_command, QStringLiteral("auto_size")))
            param_text_choice(text, QStringLiteral("auto_size"), auto_size, field->GetAutoSize(), sizes);
    }
    QLineEdit* string_field = usage == usage_macro ? m_macro_text
                              : usage == usage_query ? m_query_field
                              : usage == usage_sql   ? m_sql_text
                                                     : nullptr;
    // The raw text is compared with what was shown, and the cleaned text is sent. Comparing the
    // cleaned one could report a change nobody typed, when the layer's own string holds a control
    // character.
    if (string_field && string_field->text() != string_field->property(shown_text).toString())
        param_text_string(text, QStringLiteral("string"), typed_text(string_field), layer->String());
    if (frequency_field && edited(frequency_field) && differs(frequency, layer->Frequency()))
        param_text_real(text, QStringLiteral("frequency"), frequency, layer->Frequency());
    if (id_field && edited(id_field))
        param_text_int(text, QStringLiteral("automation_id"), int(automation_id), int(layer->AutomationId()));
    if (usage != usage_string && usage != usage_none &&
        m_result_macro->text() != m_result_macro->property(shown_text).toString())
        param_text_string(text, QStringLiteral("macro_for_autoupdate_result"), typed_text(m_result_macro),
                          layer->UpdateMacro());
    param_text_int(text, QStringLiteral("lock"), m_lock->isChecked() ? 1 : 0, layer->IsLocked() ? 1 : 0);
    if (m_layer_name->text() != m_layer_name->property(shown_text).toString()) {
        QString name;
        layer->GetLayerName(name);
        param_text_string(text, QStringLiteral("layer_name"), typed_text(m_layer_name), name);
    }
    param_text_int(text, QStringLiteral("keyhole"), m_keyhole->isChecked() ? 1 : 0, layer->IsKeyhole() ? 1 : 0);
    bool ok = true;
    // The action stands before "&& ok" on purpose: it runs even when an earlier one failed, while
    // a single failure still makes the final result false.
    auto run = [&ok](const std::function<void()>& action) { ok = run_action(action) && ok; };
    // The box and transform as node commands, each its own step.
    if (differs(g.left, model.left) || differs(g.top, model.top)) {
        // The position command gets a distance, not a place: moving left from 100 to 120 with the
        // top untouched gives dx 20 and dy 0. The commands after it get the new values themselves.
        const double dx = g.left - model.left, dy = g.top - model.top;
        run([=] { call_position(EXEC_RUN, dx, dy, what_selected, 0); });
    }
    if (differs(g.width, model.width))
        run([=] { call_width(EXEC_RUN, g.width, what_selected); });
    if (differs(g.height, model.height))
        run([=] { call_height(EXEC_RUN, g.height, what_selected); });
    // Scale takes both directions in one call, so changing one sends the other with the value the
    // model already has. The origin below works the same way.
    if (differs(g.h_scale, model.h_scale) || differs(g.v_scale, model.v_scale))
        run([=] { call_scale(EXEC_RUN, 1.0, g.h_scale, g.v_scale, -1, what_selected, 1); });
    if (differs(g.rotation, model.rotation))
        run([=] { call_rotate(EXEC_RUN, g.rotation, what_selected, 1); });
    if (differs(g.h_origin, model.h_origin) || differs(g.v_origin, model.v_origin))
        run([=] { call_origin(EXEC_RUN, g.h_origin, g.v_origin, what_selected); });
    if (differs(g.skew, model.skew))
        run([=] { call_skew(EXEC_RUN, g.skew, -1, what_selected, 1); });

    // The text was built from the layer's state before the node commands. It runs last, and also
    // when one of them failed.
    if (!text.isEmpty())
        ok = run_text(QStringLiteral("layer_edit ") + text) && ok;
    return ok;
}

void STYLE_VIEW::ToggleLayerMore()
{
    if (m_page != page_layer)
        return;
    m_layer_more = !m_layer_more;
    ShowControls();
}

// With Fixed aspect on, the height follows: width 400 at aspect 2 gives height 200. Otherwise the
// aspect follows: 300 by 200 gives 1.5. If one of the three numbers cannot be read, nothing is
// recalculated or applied.
void STYLE_VIEW::OnWidthEdited()
{
    double width = 0, height = 0, aspect = 0;
    if (!ReadNumber(m_box_width, width) || !ReadNumber(m_box_height, height) || !ReadNumber(m_aspect, aspect))
        return;
    if (FixedAspect() && aspect != 0.0) {
        m_box_height->SetValue(width / aspect);
    } else if (height != 0.0) {
        m_aspect->SetValue(width / height);
    }
    ApplyChanges();
}

// With Fixed aspect on, the width follows: aspect 2 and height 150 give 300. Otherwise the aspect
// is worked out from the width.
void STYLE_VIEW::OnHeightEdited()
{
    double width = 0, height = 0, aspect = 0;
    if (!ReadNumber(m_box_width, width) || !ReadNumber(m_box_height, height) || !ReadNumber(m_aspect, aspect))
        return;
    // Must come before the division below, which needs a height other than 0.
    if (refuse_zero(m_box_height, height))
        return;
    if (FixedAspect())
        m_box_width->SetValue(aspect * height);
    else
        m_aspect->SetValue(width / height);
    ApplyChanges();
}

// The height is held and the width follows, whether Fixed aspect is on or not: aspect 1.5 at
// height 200 gives 300. ApplyLayer does not read the aspect, so it reaches the layer through the
// width alone.
void STYLE_VIEW::OnAspectEdited()
{
    double height = 0, aspect = 0;
    if (!ReadNumber(m_box_height, height) || !ReadNumber(m_aspect, aspect))
        return;
    // The second test is skipped once the first has refused, so the user gets one message at a
    // time.
    if (refuse_zero(m_aspect, aspect) || refuse_zero(m_box_height, height))
        return;
    m_box_width->SetValue(aspect * height);
    ApplyChanges();
}

void STYLE_VIEW::ApplyAndUpdateField()
{
    // After a failed apply the update is left out, since the layer would run with its old macro,
    // query or frequency.
    if (!ApplyChanges())
        return;
    // The document and its current node are looked up after the apply, because the commands just
    // run may have changed them.
    KGEN_DOC* graphic = find_current_kgen_doc(false);
    // The layer's own update, through the model and its rules for macros and requests.
    if (auto* layer = dynamic_cast<LAYER*>(graphic ? graphic->GetCurrentNode() : nullptr))
        run_action([layer] { layer->StartAutoUpdate(); });
}
