// The style window's form: its rows and panels, the refresh from the model on idle passes,
// the page choice, the Alt keys, and the commands of its buttons. The pages' own fill and
// apply are in style_view_font.cpp, style_view_look.cpp and style_view_layer.cpp.
#include "editviews/style/style_view.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "editviews/editviews_registrations.h"
#include "klang/preference.h"
#include "editviews/style/style_doc.h"
#include "editviews/style/style_view_parts.h"
#include "editviews/textinput/keyboard.h"
#include "editviews/titleview/selection_collapse.h"
#include "klang/command_registry.h"
#include "klang/command_table.h"
#include "klang/execute.h"
#include "klang/kcommand.h"
#include "klang/kparam.h"
#include "klang/presenter.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/shape.h"
#include "render/font.h"
#include "shell/child_frame.h"
#include "shell/controls/fcontrols.h"
#include "shell/controls/num_edit.h"
#include "shell/desktop_manager.h"
#include "shell/doc_manager.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <cmath>
#include <typeinfo>

using namespace style_form;

// ---------------------------------------------------------------------------------------
// What the page files share

namespace style_form
{
// Written as a negated "less than" so that a NaN on either side counts as different. 1.0 and
// 1.0000005 count as equal, 1.0 and 1.00001 don't.
bool differs(double a, double b)
{
    return !(std::fabs(a - b) < 1e-6);
}

// Walks the command's parameters and returns the choices of the first one that has a table row and
// exactly this name. Null when the language, the command or the parameter is missing, so callers
// must test the result.
const CHOICE_TABLE_ENTRY* choices_of(const QString& command, const QString& param)
{
    KCOMMAND* found = command_index() ? find_command(command) : nullptr;
    for (KPARAM* at = found ? found->FirstParam() : nullptr; at; at = at->NextParam())
        if (at->row && at->Name() == param)
            return at->row->choices;
    return nullptr;
}

// Gives the fallback both when the lookup throws and when the default is infinite or NaN, so a
// caller can put the result straight into a number field.
double default_of(const QString& command, const QString& param, double fallback)
{
    try {
        const double value = command_param_default_real(command, param);
        return std::isfinite(value) ? value : fallback;
    } catch (const std::exception&) {
        return fallback;
    }
}

// Turns a DIVUD_EXCEPTION into a false result, after showing its text unless that was already
// done. Exceptions of other types pass through to the caller.
bool run_action(const std::function<void()>& action)
{
    try {
        action();
        return true;
    } catch (const DIVUD_EXCEPTION& error) {
        if (error.Code() != DIVUD_EXCEPTION::already_reported)
            report_error(error.Text());
        return false;
    }
}

bool run_text(const QString& text)
{
    return run_action([&] { execute_command_undoable(text); });
}
} // namespace style_form

namespace
{
constexpr int row_top = 34;
constexpr int label_width = 104;
constexpr int control_width = 150;
constexpr int lamp_font_page = 155;
constexpr int lamp_look_page = 156;

// The Alt keys of the form after Alt+F, L and R: a control focused, or a command posted.
struct MNEMONIC {
    // A mask: the row counts when at least one of its panels is shown, so one row can serve both
    // frame and underline. The same letter may stand in several rows; HandleAltKey takes the first
    // whose control is visible.
    uint32_t panels;
    char key;
    int id;
    bool post;
};
// clang-format off
const MNEMONIC mnemonics[] = {
    // Font page
    {panel_font, 'A', id_rotation, false}, {panel_font, 'B', id_browse, true},
    {panel_font, 'C', id_spacing, false}, {panel_font, 'D', id_leading, false},
    {panel_font, 'E', id_skew, false}, {panel_font, 'I', id_italic, false},
    {panel_font, 'K', id_kerning, false}, {panel_font, 'N', id_orientation, false},
    {panel_font, 'O', id_bold, false}, {panel_font, 'Q', id_contextual_quotes, false},
    {panel_font, 'S', id_size, false}, {panel_font, 'T', id_typeface, false},
    {panel_font, 'W', id_width, false}, {panel_font, 'Y', id_keyboard, false},
    {panel_font, 'Z', id_capitalization, false},
    // Look page, either panel
    {panel_look, 'A', id_add_detail, true}, {panel_look, 'D', id_delete_detail, true},
    {panel_look, 'M', id_look_more, true}, {panel_look, 'S', id_detail_shader, true},
    {panel_look, 'T', id_details, false},
    // its more panel
    {panel_look_more, 'E', id_detail_hide, false}, {panel_look_more, 'N', id_export, false},
    {panel_look_more, 'O', id_priority, false}, {panel_look_more, 'P', id_import, false},
    // its basic panel
    {panel_look_basic, 'B', id_blur, false}, {panel_look_basic, 'H', id_detail_hide, false},
    {panel_shadow, 'C', id_shadow_distance, false}, {panel_shadow, 'N', id_shadow_angle, false},
    {panel_shadow, 'Y', id_detail_type, false},
    {panel_edge, 'E', id_detail_shape, false}, {panel_edge, 'Y', id_detail_type, false},
    {panel_edge, 'Z', id_edge_size, false},
    {panel_frame | panel_underline, 'C', id_spaces, false}, {panel_frame | panel_underline, 'G', id_line_height, false},
    {panel_frame, 'N', id_descenders, false}, {panel_frame | panel_underline, 'O', id_h_offset, false},
    {panel_frame | panel_underline, 'V', id_v_offset, false}, {panel_frame | panel_underline, 'W', id_line_width, false},
    // Layer page
    {panel_layer, 'M', id_layer_more, true},
    {panel_layer_text, 'C', id_auto_scale, false}, {panel_layer_text, 'E', id_spread, false},
    {panel_layer_text, 'H', id_horizontal, false}, {panel_layer_text, 'I', id_auto_shrink, false},
    {panel_layer_text, 'N', id_auto_none, false}, {panel_layer_text, 'V', id_vertical, false},
    {panel_layer_text, 'W', id_word_wrap, false},
    {panel_layer_more, 'A', id_box_aspect, false}, {panel_layer_more, 'C', id_v_scale, false},
    {panel_layer_more, 'D', id_layer_hide, false}, {panel_layer_more, 'E', id_box_left, false},
    {panel_layer_more, 'H', id_h_origin, false}, {panel_layer_more, 'I', id_box_width, false},
    {panel_layer_more, 'K', id_layer_lock, false}, {panel_layer_more, 'N', id_layer_rotation, false},
    {panel_layer_more, 'O', id_box_top, false}, {panel_layer_more, 'S', id_h_scale, false},
    {panel_layer_more, 'T', id_box_height, false}, {panel_layer_more, 'U', id_merge_previous, false},
    {panel_layer_more, 'V', id_v_origin, false}, {panel_layer_more, 'W', id_layer_skew, false},
    {panel_layer_more, 'X', id_fixed_aspect, false},
};
// clang-format on

KGEN_DOC* current_graphic()
{
    return find_current_kgen_doc(false);
}

DNODE* current_node()
{
    KGEN_DOC* graphic = current_graphic();
    return graphic ? graphic->GetCurrentNode() : nullptr;
}

// Compares the exact class, so a node of a class derived from LETTER doesn't count.
bool is_exactly_letter(const DNODE* node)
{
    return node && typeid(*node) == typeid(LETTER);
}

// Whether the model's object is not the one the form shows. The same object counts as
// shown while its change serial is the one seen (an object changed in place is touched);
// another object (an edit copies what the form holds; undo puts an older one back) is
// compared in full once, and when equivalent it becomes the one kept, so that the next
// pass compares nothing.
template <class T>
bool kept_is_stale(KPTR<T>& kept, uint32_t& seen, T* current)
{
    // Nothing is kept before the first fill and after DropKept, and both call for a refill. The
    // caller must pass a current object that isn't null.
    if (!kept)
        return true;
    if (kept.get() == current)
        return current->Serial() != seen;
    if (!kept->IsEquivalent(current))
        return true;
    kept = current;
    seen = current->Serial();
    return false;
}
} // namespace

STYLE_VIEW_LINKS& style_view_links()
{
    // Made on the first call, so code that fills in the links doesn't depend on the order in which
    // statics are built.
    static STYLE_VIEW_LINKS links;
    return links;
}

// ---------------------------------------------------------------------------------------
// Building

STYLE_VIEW::STYLE_VIEW(QWidget* parent) : DOC_VIEW(parent)
{
    setObjectName(QStringLiteral("STYLE_VIEW"));
    resize(290, 640);
    static const char* const page_labels[3] = {"Laye&r", "&Look", "&Font"};
    auto* pages = new QButtonGroup(this);
    pages->setExclusive(true);
    // The index is the page number as well: labels, ids from id_layer_page on and m_page_buttons
    // share one order, which ShowPage and HandleAltKey rely on. The buttons stand 92 apart, at x
    // 6, 98 and 190.
    for (int i = 0; i < 3; ++i) {
        auto* button = new QPushButton(QString::fromLatin1(page_labels[i]), this);
        button->setCheckable(true);
        button->setGeometry(6 + i * 92, 4, 88, 24);
        set_dlg_item_id(button, id_layer_page + i);
        m_controls[id_layer_page + i] = button;
        pages->addButton(button, i);
        m_page_buttons[i] = button;
        connect(button, &QPushButton::clicked, this, [this, i] { OnCommand(id_layer_page + i); });
    }
    // The fourth page's button is part of the form but never shows.
    auto* graphic = new QPushButton(QStringLiteral("&Graphic"), this);
    set_dlg_item_id(graphic, id_graphic_page);
    m_controls[id_graphic_page] = graphic;
    graphic->hide();

    // The order of these calls is the order of the rows on screen, as the layout walks m_rows from
    // the top. The pre-rendered box is added last and so stands below the rows of whichever page
    // is shown.
    BuildFontPage();
    BuildLookPage();
    BuildLayerPage();
    m_prerendered = Check(id_prerendered, QStringLiteral("Pre-rendered style"), panel_every_page);
    // Only an indicator: UpdateForm sets it, and the user can't click it.
    m_prerendered->setEnabled(false);

    // No page is chosen yet, so nothing may show until ShowControls has placed the rows of the
    // first one.
    for (const ROW& row : m_rows) {
        if (row.label)
            row.label->hide();
        row.control->hide();
    }
    // The form's least size holds every page in its tallest arrangement: a window that
    // gives it less scrolls it.
    const uint32_t arrangements[] = {
        panel_font,
        panel_look | panel_look_basic,
        panel_look | panel_look_basic | panel_edge,
        panel_look | panel_look_basic | panel_shadow,
        panel_look | panel_look_basic | panel_underline,
        panel_look | panel_look_basic | panel_frame,
        panel_look | panel_look_more | panel_import,
        panel_look | panel_look_more | panel_no_import,
        panel_layer | panel_layer_text,
        panel_layer | panel_layer_text | panel_usage_clock | panel_usage_result,
        panel_layer | panel_layer_text | panel_usage_macro | panel_usage_result,
        panel_layer | panel_layer_text | panel_usage_query | panel_usage_result,
        panel_layer | panel_layer_text | panel_usage_replace | panel_usage_result,
        panel_layer | panel_layer_text | panel_usage_sql | panel_usage_result,
        panel_layer | panel_layer_more,
    };
    int tallest = 0;
    // Each entry is a mask as ShownPanels can return it. A new combination there needs an entry
    // here too, or the form may be too short for it.
    for (uint32_t shown : arrangements)
        tallest = std::max(tallest, RowsBottom(shown | panel_every_page));
    const int page_buttons_right = 6 + 3 * 92;
    // The page buttons end at 282 and the rows at 6 + 104 + 4 + 150 = 264, so the buttons decide
    // and the least width is 288.
    setMinimumSize(std::max(page_buttons_right, 6 + label_width + 4 + control_width) + 6, tallest + 6);
    // Comes after all the building, since only children that exist now get the filter; a control
    // made later would miss the Alt keys and the handling of Enter.
    installEventFilter(this);
    for (QWidget* control : findChildren<QWidget*>())
        control->installEventFilter(this);
}

STYLE_VIEW::~STYLE_VIEW() = default;

void STYLE_VIEW::AddRow(QWidget* label, QWidget* control, uint32_t panels, int id, int height)
{
    // A control with id 0 is laid out like the others, but Control can't find it. An id used twice
    // finds the control added last.
    if (id) {
        set_dlg_item_id(control, id);
        m_controls[id] = control;
    }
    // The label names its field: its mnemonic shows underlined, not as an ampersand (the
    // form's own Alt keys still come first).
    if (auto* text = qobject_cast<QLabel*>(label))
        text->setBuddy(control);
    m_rows.push_back(ROW{label, control, panels, height});
}

NUM_EDIT* STYLE_VIEW::Number(int id, const QString& label, uint32_t panels, double low, double high, double step)
{
    auto* field = new NUM_EDIT(this);
    field->SetRange(low, high);
    field->SetStep(step);
    AddRow(new QLabel(label, this), field, panels, id);
    // Sent on Enter or when the field loses the focus, not at each key, so a half-typed number
    // isn't applied.
    connect(field, &QLineEdit::editingFinished, this, [this] { ApplyChanges(); });
    return field;
}

FCOMBO* STYLE_VIEW::Combo(int id, const QString& label, uint32_t panels)
{
    auto* combo = new FCOMBO(this);
    AddRow(new QLabel(label, this), combo, panels, id);
    // Sent only for the user's own choice, not when a fill sets the current entry.
    connect(combo, &QComboBox::activated, this, [this] { ApplyChanges(); });
    return combo;
}

QCheckBox* STYLE_VIEW::Check(int id, const QString& label, uint32_t panels)
{
    auto* check = new QCheckBox(label, this);
    AddRow(nullptr, check, panels, id);
    // Unlike toggled, clicked isn't sent by setChecked, so filling the form applies nothing.
    connect(check, &QCheckBox::clicked, this, [this] { ApplyChanges(); });
    return check;
}

QPushButton* STYLE_VIEW::Button(int id, const QString& label, uint32_t panels)
{
    auto* button = new QPushButton(label, this);
    AddRow(nullptr, button, panels, id, 24);
    // A button runs its command by id, through the same OnCommand that the posted Alt keys use.
    connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
    return button;
}

// Unlike Number, it connects nothing: the caller wires up when the text is to be applied.
QLineEdit* STYLE_VIEW::Text(int id, const QString& label, uint32_t panels)
{
    auto* edit = new FEDIT(this);
    AddRow(new QLabel(label, this), edit, panels, id);
    return edit;
}

QWidget* STYLE_VIEW::Control(int id) const
{
    const auto found = m_controls.find(id);
    return found == m_controls.end() ? nullptr : found->second;
}

// Turns the page, the detail kind, the layer's usage and the two "more" switches into one mask of
// panels. An edge on the look page without "more" gives panel_look, panel_look_basic and
// panel_edge, besides panel_every_page.
uint32_t STYLE_VIEW::ShownPanels() const
{
    uint32_t shown = 0;
    switch (m_page) {
    case page_font: shown = panel_font; break;
    case page_look: {
        shown = panel_look;
        // Decides only between the two variants of the more panel: edges and shadows get the
        // import rows, the other kinds the rows without import.
        const bool imports = m_kind == kclass_code("edg ") || m_kind == kclass_code("shad");
        if (m_look_more) {
            shown |= panel_look_more | (imports ? panel_import : panel_no_import);
        } else {
            shown |= panel_look_basic;
            if (m_kind == kclass_code("edg "))
                shown |= panel_edge;
            else if (m_kind == kclass_code("shad"))
                shown |= panel_shadow;
            else if (m_kind == kclass_code("ulin"))
                shown |= panel_underline;
            else if (m_kind == kclass_code("frm "))
                shown |= panel_frame;
        }
        break;
    }
    case page_layer:
        shown = panel_layer;
        if (m_layer_more) {
            shown |= panel_layer_more;
        } else {
            if (m_text_layer)
                shown |= panel_layer_text;
            // Independent of the text panel above: a usage's own rows show even when m_text_layer
            // is false, and the shared result rows come with each of the five.
            switch (m_usage) {
            case usage_clock: shown |= panel_usage_clock | panel_usage_result; break;
            case usage_macro: shown |= panel_usage_macro | panel_usage_result; break;
            case usage_query: shown |= panel_usage_query | panel_usage_result; break;
            case usage_replace: shown |= panel_usage_replace | panel_usage_result; break;
            case usage_sql: shown |= panel_usage_sql | panel_usage_result; break;
            default: break;
            }
        }
        break;
    // Without a page the mask is empty, so even the rows meant for every page stay hidden.
    default: return 0;
    }
    return shown | panel_every_page;
}

int STYLE_VIEW::RowsBottom(uint32_t shown) const
{
    // The same steps as ShowControls.
    int y = row_top;
    // A row counts once, however many of its panels are shown. One of height 24 takes 27, one of
    // 40 takes 46. A change of these gaps has to be made in ShowControls as well, or the least
    // size no longer fits the layout.
    for (const ROW& row : m_rows)
        if ((row.panels & shown) != 0)
            y += row.height + (row.height > 30 ? 6 : 3);
    return y;
}

// Stacks the rows of the shown panels from the top; a hidden row takes no space, so those below
// move up.
void STYLE_VIEW::ShowControls()
{
    const uint32_t shown = ShownPanels();
    int y = row_top;
    for (const ROW& row : m_rows) {
        const bool on = (row.panels & shown) != 0;
        if (on) {
            if (row.label) {
                row.label->setGeometry(6, y, label_width, row.height);
                row.control->setGeometry(6 + label_width + 4, y, control_width, row.height);
            } else {
                // Without a label the control spans both columns: 104 + 4 + 150 = 258 wide.
                row.control->setGeometry(6, y, label_width + 4 + control_width, row.height);
            }
            y += row.height + (row.height > 30 ? 6 : 3);
        }
        if (row.label)
            row.label->setVisible(on);
        row.control->setVisible(on);
    }
}

// ---------------------------------------------------------------------------------------
// The view

STYLE_DOC* STYLE_VIEW::GetStyleDocument() const
{
    // Every idle pass asks: a document of exactly that class is taken without searching
    // the class tree.
    VIEW_DOCUMENT* document = GetDocument();
    if (document && typeid(*document) == typeid(STYLE_DOC))
        return static_cast<STYLE_DOC*>(document);
    return dynamic_cast<STYLE_DOC*>(document);
}

// Tries the document's own view first, by exact class and then by cast, and only then goes through
// the document's other views. Null when none of them is a style form.
STYLE_VIEW* style_view_of(const STYLE_DOC* document)
{
    if (!document)
        return nullptr;
    DOC_VIEW* view = document->GetView();
    if (view && typeid(*view) == typeid(STYLE_VIEW))
        return static_cast<STYLE_VIEW*>(view);
    if (auto* active = dynamic_cast<STYLE_VIEW*>(view))
        return active;
    for (DOC_VIEW* view : views_of_document(document))
        if (auto* form = dynamic_cast<STYLE_VIEW*>(view))
            return form;
    return nullptr;
}

STYLE_VIEW* current_style_view()
{
    return style_view_of(get_style_doc(create_never));
}

void style_view_clear_fixed_aspect()
{
    if (STYLE_VIEW* view = current_style_view())
        view->ClearFixedAspect();
}

void STYLE_VIEW::OnInitialUpdate()
{
    // Has to be set before ShowPage, which does nothing until then; UpdateForm, ApplyChanges and
    // IsStale wait for it as well.
    m_initialised = true;
    if (QWidget* graphic = Control(id_graphic_page))
        graphic->hide();
    FillTypefaceCombo();
    // Taken now so that the first idle pass doesn't see the folder as moved and fill the form a
    // second time.
    if (const PREFERENCE* preferences = current_preferences())
        m_graphic_dir = preferences->graphic_dir;
    ShowPage(m_requested);
    DOC_VIEW::OnInitialUpdate();
    // Comes last and drops the kept objects, so the next stale check has the form filled again
    // under the new ranges.
    SetRanges();
}

// The arguments don't matter: IsStale compares the form with the model and decides alone.
void STYLE_VIEW::OnUpdate(DOC_VIEW*, intptr_t, void*)
{
    if (!IsStale())
        return;
    // Asks for the page the user chose, not the one shown. With the font page requested, a shape
    // under the cursor shows the look page, and the font page returns once the cursor is on a text
    // layer.
    ShowPage(m_requested);
    // Told after the refill, so the form is already up to date when the shader side hears of the
    // change.
    if (STYLE_DOC* style = GetStyleDocument())
        style->SHADER_TARGET::NotifyChanged();
}

void STYLE_VIEW::OnActivateView(bool active)
{
    STYLE_DOC* style = GetStyleDocument();
    if (active && style) {
        // What the form shows is taken afresh on the next idle pass.
        DropKept();
        run_action([style] { style->SHADER_TARGET::Activate(); });
    }
    SetLamps(active);
    DOC_VIEW::OnActivateView(active);
}

bool STYLE_VIEW::IsActiveWindow() const
{
    CHILD_FRAME* frame = frame_of_document(GetStyleDocument());
    // The null test matters: without it, a form with no frame would count as active whenever no
    // frame is active.
    return frame && active_child_frame() == frame;
}

// At most one of the two lights is on. Both go out on the layer page and when the form isn't
// active.
void STYLE_VIEW::SetLamps(bool active)
{
    KEYBOARD* keyboard = get_keyboard();
    if (!keyboard)
        return;
    keyboard->SetKeyLight(lamp_font_page, active && m_page == page_font);
    keyboard->SetKeyLight(lamp_look_page, active && m_page == page_look);
}

// Answers whether the form must be filled again, looking at the node first and then at what the
// shown page displays. It must agree with ShowPage: a condition that is still true after a refill
// would fill the form on each pass.
bool STYLE_VIEW::IsStale()
{
    STYLE_DOC* style = GetStyleDocument();
    if (!style || !m_initialised)
        return false;
    // The node under the cursor; without a graphic there is none, and the style pages
    // still follow the style.
    DNODE* node = current_node();
    if (node) {
        // ShowPage never leaves the font page up for a shape, nor the layer page for a letter, so
        // these two tests turn false after the refill.
        if (dynamic_cast<SHAPE*>(node) && m_page == page_font)
            return true;
        if (is_exactly_letter(node) && m_page == page_layer)
            return true;
    }
    if (auto* layer = dynamic_cast<LAYER*>(node)) {
        // What is kept is a clone, so its address says nothing and the contents are compared.
        if (!m_layer || !m_layer->IsEquivalent(layer))
            return true;
        m_layer->Touch();
    } else if (m_layer) {
        // A layer was shown, but the cursor is no longer on one.
        return true;
    }
    if (m_page == page_look) {
        if (LOOK* look = style->PeekLook()) {
            if (kept_is_stale(m_look, m_look_serial, look))
                return true;
            // The chosen detail can change while the look itself stays the same, which the serial
            // wouldn't show.
            if (m_shown_index != style->GetDetailIndex())
                return true;
        }
    }
    if (m_page == page_font) {
        if (FONT* font = style->PeekFont()) {
            if (!m_font)
                return true;
            // The same expression as in UpdateForm; if the two differed, the box would never match
            // and each pass would call for a refill.
            const bool prerendered = !style->IsModified() && font->UsesPrerenderedGlyphs();
            if (m_prerendered->isChecked() != prerendered)
                return true;
            if (kept_is_stale(m_font, m_font_serial, font))
                return true;
        }
    }
    return m_page == page_none;
}

int STYLE_VIEW::OnIdle()
{
    const PREFERENCE* preferences = current_preferences();
    const QString none;
    // A reference, with the local empty string standing in when there are no preferences.
    const QString& folder = preferences ? preferences->graphic_dir : none;
    // The form keeps a copy of the preferences' folder: while the two share their
    // characters they are the same text, and the pass compares nothing.
    if (folder.constData() == m_graphic_dir.constData() && folder.size() == m_graphic_dir.size())
        return 0;
    // Worked out before the kept text is replaced below. Case is ignored, so "C:/Art" and "c:/art"
    // are the same folder and only the text is taken over.
    const bool moved = folder.compare(m_graphic_dir, Qt::CaseInsensitive) != 0;
    // The same folder in another text (the preferences read again) is kept too, so that
    // the next passes find it shared.
    m_graphic_dir = folder;
    if (moved)
        UpdateForm();
    return 0;
}

// Corrects the asked page to one the node allows, takes what the form will show, fills it and
// notes the serials. Rows are laid out again only when the page or the kind of layer changed. The
// corrected page goes to m_page only; m_requested keeps the user's choice.
void STYLE_VIEW::ShowPage(int page)
{
    STYLE_DOC* style = GetStyleDocument();
    if (!style || !m_initialised)
        return;
    style->UpdateTitle();
    DNODE* node = current_node();
    auto* layer = dynamic_cast<LAYER*>(node);
    const bool shape = dynamic_cast<SHAPE*>(node) != nullptr;
    const bool rectangle = dynamic_cast<RECTANGLE*>(node) != nullptr;
    const bool letter = is_exactly_letter(node);
    if (page == page_font && shape)
        page = page_look;
    // Also catches the case of no node at all, where the cast gave no layer. The look page is the
    // one that is always possible.
    if (page == page_layer && (letter || !layer))
        page = page_look;
    // Must be read before the members below take the new values. Going from a rectangle to a text
    // layer on the same layer page still counts as anew, since other rows apply.
    const bool anew = page != m_page ||
                      (m_page == page_layer && (shape != m_shape_layer || rectangle != m_rectangle_layer));
    m_shape_layer = shape;
    m_rectangle_layer = rectangle;
    if (anew) {
        m_page = page;
        for (int i = 0; i < 3; ++i)
            m_page_buttons[i]->setChecked(i == page);
    }
    if (IsActiveWindow())
        SetLamps(true);
    m_font = style->GetFont();
    m_look = style->GetLook();
    // Font and look are kept as the objects themselves and watched by serial. The layer is cloned,
    // so a change made in place shows up as a difference from the copy.
    m_layer = layer ? static_cast<LAYER*>(layer->Clone()) : nullptr;
    m_page_buttons[page_font]->setEnabled(!shape);
    KGEN_DOC* graphic = current_graphic();
    // Stays enabled inside a letter as long as the graphic has a current layer, because
    // OnLayerPage first selects that layer.
    m_page_buttons[page_layer]->setEnabled(graphic && graphic->GetCurrentLayer());
    UpdateForm();
    // The serials seen after the fill (asking whether a font is pre-rendered may touch it).
    m_font_serial = m_font ? m_font->Serial() : 0;
    m_look_serial = m_look ? m_look->Serial() : 0;
    if (anew)
        ShowControls();
}

void STYLE_VIEW::UpdateForm()
{
    STYLE_DOC* style = GetStyleDocument();
    if (!style || !m_initialised)
        return;
    // While this is set ApplyChanges returns at once, so signals from controls being filled can't
    // write half-filled values back to the model.
    m_filling = true;
    switch (m_page) {
    case page_font: FillFont(style->GetFont()); break;
    case page_look: FillLook(); break;
    case page_layer: FillLayer(dynamic_cast<LAYER*>(current_node())); break;
    default: break;
    }
    FONT* font = style->PeekFont();
    m_prerendered->setChecked(font && !style->IsModified() && font->UsesPrerenderedGlyphs());
    m_filling = false;
}

// Sends the shown page's values to the model. False means either refused or not run at all; only a
// real refusal sets m_refused.
bool STYLE_VIEW::ApplyChanges()
{
    if (!m_initialised || m_filling || m_applying || !GetStyleDocument())
        return false;
    // Keeps the call from nesting: a message box opened while applying takes the focus from the
    // field, whose finished edit would start another apply.
    m_applying = true;
    bool applied = true;
    switch (m_page) {
    case page_font: applied = ApplyFont(); break;
    case page_look: applied = ApplyLook(); break;
    case page_layer: applied = ApplyLayer(); break;
    default: break;
    }
    m_applying = false;
    // Read by the Enter handling in eventFilter, which clears it before the field takes the key.
    if (!applied)
        m_refused = true;
    return applied;
}

// Applies the control that has the focus by its own route: the usage fields and the box's aspect,
// width and height have handlers of their own, and all others go through the page's ordinary
// apply.
void STYLE_VIEW::ApplyFocusedControl()
{
    const int id = dlg_item_id(QApplication::focusWidget());
    switch (id) {
    case id_clock_id: case id_macro_text: case id_macro_frequency: case id_query_id: case id_query_frequency:
    case id_replace_id: case id_sql_text: case id_sql_frequency: case id_result_macro: case id_query_field:
        ApplyAndUpdateField();
        return;
    case id_box_aspect: OnAspectEdited(); return;
    case id_box_width: OnWidthEdited(); return;
    case id_box_height: OnHeightEdited(); return;
    default: ApplyChanges(); return;
    }
}

// Both limits are allowed: with a range from -2 to 2, 2 is taken and 2.5 refused. On refusal value
// is left as it was, and the caller must stop applying.
bool STYLE_VIEW::ReadNumber(NUM_EDIT* field, double& value)
{
    double read = 0.0;
    const bool number = field->ReadValue(read);
    if (number && read >= field->Minimum() && read <= field->Maximum()) {
        value = read;
        return true;
    }
    // The field's own message, the focus back on it with its text selected.
    presenter().MessageBox(QStringLiteral("Please enter a number between %1 and %2.")
                               .arg(QString::number(field->Minimum(), 'g', 15),
                                    QString::number(field->Maximum(), 'g', 15)),
                           MB_BUTTONS_OK, MB_ICON_EXCLAMATION);
    field->setFocus();
    field->selectAll();
    return false;
}

FONT* STYLE_VIEW::KeptFont() const
{
    return m_font.get();
}

LOOK* STYLE_VIEW::KeptLook() const
{
    return m_look.get();
}

LAYER* STYLE_VIEW::KeptLayer() const
{
    return m_layer.get();
}

// Empties what the form compares against, so that IsStale finds a difference and the next update
// fills the form again.
void STYLE_VIEW::DropKept()
{
    m_font.Reset();
    m_look.Reset();
    m_layer.Reset();
}

void STYLE_VIEW::ClearFixedAspect()
{
    if (!m_fixed || !m_fixed->isChecked())
        return;
    // Setting the box from code sends no clicked signal, so nothing is applied; the refill brings
    // the other fields in line.
    m_fixed->setChecked(false);
    UpdateForm();
}

// ---------------------------------------------------------------------------------------
// Rescaling: the ranges that follow the world height

void STYLE_VIEW::SetRanges()
{
    // A height of zero or less would give empty or reversed ranges, so 1 takes its place.
    const double height = world_height() > 0 ? world_height() : 1.0;
    const double step = power_of_ten_at_most(height) * 0.01;
    // The step is also the smallest size allowed. For a height of 5, sizes go up to 10, offsets
    // run from -10 to 10 and the box measures from -50000 to 50000.
    m_size->SetRange(step, 2.0 * height);
    m_size->SetStep(step);
    m_size->SetDefault(default_of(QStringLiteral("font"), QStringLiteral("size"), 1.0));
    for (NUM_EDIT* offset : {m_h_offset, m_v_offset}) {
        offset->SetRange(-2.0 * height, 2.0 * height);
        offset->SetStep(step);
    }
    for (NUM_EDIT* measure : {m_left, m_top, m_box_width, m_box_height, m_h_origin, m_v_origin}) {
        measure->SetRange(-10000.0 * height, 10000.0 * height);
        measure->SetStep(step);
    }
    DropKept();
}

// The argument isn't needed, as SetRanges reads the world height itself.
void STYLE_VIEW::Rescale(double)
{
    SetRanges();
}

void STYLE_VIEW::TypefaceChanged(const QString&, double)
{
    DropKept();
}

void STYLE_VIEW::CapSizeChanged(int32_t)
{
    DropKept();
}

// ---------------------------------------------------------------------------------------
// Page buttons and commands

void STYLE_VIEW::OnLayerPage()
{
    KGEN_DOC* graphic = current_graphic();
    // In a letter ShowPage would turn the layer page into the look page, so the cursor's layer is
    // selected first.
    if (graphic && is_exactly_letter(graphic->GetCurrentNode()))
        run_action([graphic] { select_layer_of_cursor(graphic); });
    m_layer_more = false;
    CHILD_FRAME* frame = frame_of_document(GetStyleDocument());
    // The other two page buttons ask whether the window is active; here it's enough that the frame
    // is restored and visible.
    if (frame && !frame->IsRestoredAndVisible())
        run_action([] { call_view_show(EXEC_RUN, kind_style, 0, channel_current, false, true); });
    m_requested = page_layer;
    ShowPage(page_layer);
}

void STYLE_VIEW::OnLookPage()
{
    // A failure is reported by run_action and goes no further: the page is still changed.
    if (!IsActiveWindow())
        run_action([] { call_view_show(EXEC_RUN, kind_style, 0, channel_current, false, true); });
    m_requested = page_look;
    ShowPage(page_look);
}

void STYLE_VIEW::OnFontPage()
{
    if (!IsActiveWindow())
        run_action([] { call_view_show(EXEC_RUN, kind_style, 0, channel_current, false, true); });
    m_requested = page_font;
    ShowPage(page_font);
}

void STYLE_VIEW::ShowFirstPage()
{
    m_layer_more = false;
    // Before the form is initialised ShowPage does nothing, but this request stays and
    // OnInitialUpdate shows the page.
    m_requested = page_layer;
    DropKept();
    ShowPage(page_layer);
}

// True means the id belongs to the form, even when nothing was done, as with a link that isn't
// set; false leaves the command to others.
bool STYLE_VIEW::OnCommand(int id)
{
    switch (id) {
    case id_layer_page: OnLayerPage(); return true;
    case id_look_page: OnLookPage(); return true;
    case id_font_page: OnFontPage(); return true;
    case id_add_face: AddDetail(QStringLiteral("face")); return true;
    case id_add_edge: AddDetail(QStringLiteral("edge")); return true;
    case id_add_shadow: AddDetail(QStringLiteral("shadow")); return true;
    case id_add_underline: AddDetail(QStringLiteral("underline")); return true;
    case id_add_frame: AddDetail(QStringLiteral("frame")); return true;
    case id_add_detail:
        if (m_page == page_look)
            style_view_add_menu(this, Control(id_add_detail));
        return true;
    case id_delete_detail: DeleteDetail(); return true;
    case id_look_more: ToggleLookMore(); return true;
    case id_detail_shader: OpenShaderWindow(); return true;
    case id_layer_more: ToggleLayerMore(); return true;
    case id_browse:
        // The link may be empty, and calling an empty function would throw.
        if (style_view_links().browse_typefaces)
            style_view_links().browse_typefaces();
        return true;
    case id_view_clocks: {
        const auto& clocks = style_view_links().view_clocks;
        if (!clocks)
            return true;
        auto* layer = dynamic_cast<LAYER*>(current_node());
        // Only a layer that isn't a shape, uses a clock and has a positive id names one: id 3
        // passes 3, everything else passes 0.
        const bool clock = layer && !dynamic_cast<SHAPE*>(layer) && layer->StringUsage() == usage_clock &&
                           layer->AutomationId() > 0;
        clocks(clock ? int(layer->AutomationId()) : 0);
        return true;
    }
    case id_sql_view: return true;   // nothing to show for a query's request
    default: return false;
    }
}

// ---------------------------------------------------------------------------------------
// Keys

bool STYLE_VIEW::HandleAltKey(int key, bool run)
{
    // With run false it only tells whether the key belongs to the form; with run true it also
    // acts. Keys outside A to Z are left alone, and so is every key while no page is shown.
    if (key < Qt::Key_A || key > Qt::Key_Z || m_page == page_none)
        return false;
    const char letter = char('A' + (key - Qt::Key_A));
    auto post = [this](int id) {
        // Runs after the key event has been dealt with, so a command that opens a window or menu
        // doesn't start inside it. With the form as context, the call is dropped if the form is
        // gone by then.
        QTimer::singleShot(0, this, [this, id] { OnCommand(id); });
    };
    // The form-wide keys come first; a disabled page's key is taken and does nothing.
    const struct {
        char key;
        int page;
    } page_keys[] = {{'F', page_font}, {'L', page_look}, {'R', page_layer}};
    for (const auto& row : page_keys) {
        if (row.key != letter)
            continue;
        if (run && m_page_buttons[row.page]->isEnabled())
            post(id_layer_page + row.page);
        return true;
    }
    const uint32_t shown = ShownPanels();
    for (const MNEMONIC& row : mnemonics) {
        // The same letter means different things by page: Alt+D moves to the leading on the font
        // page but deletes the detail on the look page.
        if (row.key != letter || !(row.panels & shown))
            continue;
        QWidget* control = Control(row.id);
        // The search goes on, so a later row with the same letter can still answer.
        if (!control || !control->isVisible())
            continue;
        if (!run)
            return true;
        if (row.post) {
            post(row.id);
        } else {
            control->setFocus(Qt::ShortcutFocusReason);
            if (auto* edit = qobject_cast<QLineEdit*>(control)) {
                edit->selectAll();
                edit->end(true);
                edit->selectAll();
            }
        }
        return true;
    }
    return false;
}

bool STYLE_VIEW::eventFilter(QObject* watched, QEvent* event)
{
    // The form's Alt keys come before the menu's and the labels' mnemonics.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Accepting the override makes Qt send the key on as an ordinary press instead of a
        // shortcut, and that press runs it below. Here the key is only asked about, otherwise it
        // would act twice. Alt has to be the only modifier.
        if (key->modifiers() == Qt::AltModifier && HandleAltKey(key->key(), false)) {
            event->accept();
            return true;
        }
    } else if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() == Qt::AltModifier && HandleAltKey(key->key()))
            return true;
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (auto* field = qobject_cast<QLineEdit*>(watched); field && enter && key->modifiers() == Qt::NoModifier) {
            // The field takes its text first (its finished edit, as the key goes on to it);
            // taken, the keyboard goes back to the title being edited, as the shader form
            // gives it back: typing and Ctrl+Z go on there. A refused text (its box up
            // meanwhile, or the page refusing it) keeps the field.
            // At once, not after the event loop's next turn: keys typed behind the Enter are
            // already on their way, and must find the title.
            // The selection the style was applied to stays safe: the first key typed there
            // goes on after it instead of replacing it.
            m_refused = false;
            // Taking the text can run commands, and the pointer turns null if the field is
            // destroyed meanwhile.
            const QPointer<QLineEdit> taking(field);
            // Called directly, so the key doesn't pass this filter again. The event counts as
            // handled afterwards, so the field doesn't get it a second time.
            field->event(event);
            if (taking && taking->hasFocus() && taking->hasAcceptableInput() && !m_refused &&
                !QApplication::activeModalWidget())
                if (DOC_MANAGER* manager = get_doc_manager())
                    keep_selection_from_next_key(manager->ActivateDocument(kind_graphic, create_never));
            return true;
        }
    }
    return DOC_VIEW::eventFilter(watched, event);
}

// Gives the same words that OnCommand hands to AddDetail. Codes have four characters, so the blank
// in "edg " and "frm " belongs to them. An unknown kind gives question marks, not an empty text.
QString STYLE_VIEW::DetailKindName(uint32_t kind)
{
    if (kind == kclass_code("face"))
        return QStringLiteral("face");
    if (kind == kclass_code("edg "))
        return QStringLiteral("edge");
    if (kind == kclass_code("shad"))
        return QStringLiteral("shadow");
    if (kind == kclass_code("ulin"))
        return QStringLiteral("underline");
    if (kind == kclass_code("frm "))
        return QStringLiteral("frame");
    return QStringLiteral("?????");
}

void register_style_view()
{
    // The document passed in isn't used: the view is made without a parent and finds its document
    // later through GetDocument.
    register_view_class(QStringLiteral("STYLE_VIEW"), [](DIVUD_DOC*) -> DOC_VIEW* { return new STYLE_VIEW; });
    install_first_page_link();
}
