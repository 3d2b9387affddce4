// The Look page of the style form: the details of the current look as a list, the
// current detail's values by its kind, and the detail commands: `detail_edit` with the
// changed values, `detail_set` for another row, `detail_insert` after the current detail
// and `detail_delete`.
#include "editviews/style/style_view.h"

#include "core/choice.h"
#include "editviews/shaders/shader_buttons.h"
#include "editviews/style/style_commands.h"
#include "editviews/style/style_doc.h"
#include "editviews/style/style_view_parts.h"
#include "klang/execute.h"
#include "klang/kparam.h"
#include "klang/kval.h"
#include "model/look.h"
#include "render/details.h"
#include "shell/controls/fcontrols.h"
#include "shell/controls/num_edit.h"
#include "shell/window_layout.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

using namespace style_form;

namespace
{
// The kind OpenShaderWindow hands to show_window_of_kind.
constexpr int kind_shader_window = 8;

// The creation command of a detail kind (its display name; a face for an unknown one).
QString kind_command(uint32_t kind)
{
    const QString name = STYLE_VIEW::DetailKindName(kind);
    return name.startsWith(u'?') ? QStringLiteral("face") : name;
}

// Both tests are needed: the first ignores a field the user left alone, whose display may be
// rounded, the second a number typed again with the same value.
void add_real(QString& text, const char16_t* name, NUM_EDIT* field, double value, double model)
{
    if (edited(field) && differs(value, model))
        param_text_real(text, QString::fromUtf16(name), value, model);
}
} // namespace

// Creates the page's controls once for the various detail kinds. Many are shared, with several
// panel flags joined by "|", so one Shape or Height control serves more than one kind, and
// FillLook gives it the current kind's values, choices and defaults.
void STYLE_VIEW::BuildLookPage()
{
    const uint32_t look = panel_look;
    const uint32_t lines = panel_underline | panel_frame;
    m_details = new FLISTBOX(this);
    AddRow(new QLabel(QStringLiteral("De&tails"), this), m_details, look, id_details, 96);
    // FillLook rebuilds the list and moves its current row too. The m_filling test keeps such
    // moves from being taken as the user's choice, which would run detail_set while the form is
    // being filled.
    connect(m_details, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!m_filling)
            OnDetailRowChanged(row);
    });
    Button(id_add_detail, QStringLiteral("&Add..."), look);
    Button(id_delete_detail, QStringLiteral("&Delete"), look);
    // A placeholder title; FillLook replaces it with the kind's name in capitals.
    m_group_title = new QLabel(QStringLiteral("LOOK"), this);
    AddRow(nullptr, m_group_title, look, id_look_group);
    m_hide = Check(id_detail_hide, QStringLiteral("&Hide"), look);
    m_shader = new SHADER_BUTTON(this);
    AddRow(new QLabel(QStringLiteral("&Shader"), this), m_shader, look, id_detail_shader, 40);
    connect(m_shader, &QPushButton::clicked, this, [this] { OnCommand(id_detail_shader); });
    Button(id_look_more, QStringLiteral("&More..."), look);

    m_blur = Number(id_blur, QStringLiteral("&Blur"), panel_look_basic, 0.0, 100.0, 1.0);
    // Type and Shape stay empty here because their choices depend on the detail's kind; FillLook
    // fills them.
    m_type = Combo(id_detail_type, QStringLiteral("T&ype"), panel_edge | panel_shadow);
    m_shape = Combo(id_detail_shape, QStringLiteral("Shap&e"), panel_edge | lines);
    m_edge_size = Number(id_edge_size, QStringLiteral("Si&ze"), panel_edge, 0.0, 1000.0, 1.0);
    m_angle = Number(id_shadow_angle, QStringLiteral("A&ngle"), panel_shadow, -3600000.0, 3600000.0, 1.0);
    m_distance = Number(id_shadow_distance, QStringLiteral("Distan&ce"), panel_shadow, 0.0, 1000.0, 1.0);
    m_line_height = Number(id_line_height, QStringLiteral("Hei&ght"), lines, 0.0, 1000.0, 1.0);
    m_line_width = Number(id_line_width, QStringLiteral("&Width"), lines, 0.0, 1000.0, 1.0);
    m_h_offset = Number(id_h_offset, QStringLiteral("H &offset"), lines, -1000.0, 1000.0, 1.0);
    m_v_offset = Number(id_v_offset, QStringLiteral("&V offset"), lines, -1000.0, 1000.0, 1.0);
    m_spaces = Check(id_spaces, QStringLiteral("Spa&ces"), lines);
    m_descenders = Check(id_descenders, QStringLiteral("Desce&nders"), panel_frame);

    m_priority = Number(id_priority, QStringLiteral("Pri&ority"), panel_look_more, 0.0, 1000.0, 1.0);
    m_import = Combo(id_import, QStringLiteral("From &previous detail"), panel_import);
    // A disabled twin with the same label on a panel of its own. LookChanges reads m_import and
    // not this one.
    m_import_disabled = Combo(id_import_disabled, QStringLiteral("From &previous detail"), panel_no_import);
    m_import_disabled->setEnabled(false);
    m_export = Combo(id_export, QStringLiteral("To &next detail"), panel_look_more);
    // Import and export take their choices from the edge command, once for the kinds together, so
    // FillLook has only to select a value in them.
    fill_choice_combo(m_import, choices_of(QStringLiteral("edge"), QStringLiteral("import")));
    fill_choice_combo(m_export, choices_of(QStringLiteral("edge"), QStringLiteral("export")));
}

// Shows the current detail, or the state of an empty look, and records its kind and index for
// ApplyLook. The caller must make sure there is a style document, because it is used here without
// a test.
void STYLE_VIEW::FillLook()
{
    STYLE_DOC* style = GetStyleDocument();
    LOOK* look = style->GetLook();
    DETAIL* detail = style->GetCurrentDetail();
    // A look with details but no current one gets its first detail as current. This is set
    // directly on the document, not through the detail_set command.
    if (!detail && look && look->GetDetailCount() > 0) {
        style->SetDetailIndex(0);
        detail = style->GetCurrentDetail();
    }
    // The old kind is kept to decide below whether the choice lists must be refilled and the
    // controls shown anew. Without a detail the page acts as for a face.
    const uint32_t old_kind = m_kind;
    m_kind = detail ? detail->ClassCode() : kclass_code("face");
    const QString command = kind_command(m_kind);
    const bool face = m_kind == kclass_code("face");

    show_value(m_blur, detail ? detail->blur : 0.0);
    show_value(m_priority, detail ? detail->priority : default_of(command, QStringLiteral("priority"), 10.0));
    m_hide->setChecked(detail && detail->hide);
    select_choice_value(m_import, choices_of(QStringLiteral("edge"), QStringLiteral("import")),
                        detail ? detail->import : 0);
    select_choice_value(m_export, choices_of(QStringLiteral("edge"), QStringLiteral("export")),
                        detail ? detail->exported : 0);
    // A face still shows its export value, but the user cannot change it.
    m_export->setEnabled(!face);
    m_group_title->setText(DetailKindName(m_kind).toUpper());
    m_shader->SetShader(detail ? detail->Shader() : nullptr);
    m_blur->SetDefault(default_of(command, QStringLiteral("blur"), 0.0));
    m_priority->SetDefault(default_of(command, QStringLiteral("priority"), 10.0));

    const CHOICE_TABLE_ENTRY* types = choices_of(command, QStringLiteral("type"));
    const CHOICE_TABLE_ENTRY* shapes = choices_of(command, QStringLiteral("shape"));
    // Choices are refilled when the kind changes, and also while a list is empty, as on the first
    // fill, when m_kind may already match. This must come before the selections below, which need
    // the entries to be there.
    if (m_kind != old_kind || m_type->count() == 0 || m_shape->count() == 0) {
        fill_choice_combo(m_type, types);
        fill_choice_combo(m_shape, shapes);
    }
    // One branch per kind fills the fields of that kind; the rest keep old values, which does no
    // harm as LookChanges has the same branches. With no detail all the casts give null and the
    // chain is passed over.
    if (auto* edge = dynamic_cast<EDGE*>(detail)) {
        select_choice_value(m_type, types, edge->type);
        select_choice_value(m_shape, shapes, edge->shape);
        show_value(m_edge_size, edge->size);
        m_edge_size->SetDefault(default_of(command, QStringLiteral("size"), 4.0));
    } else if (auto* shadow = dynamic_cast<SHADOW*>(detail)) {
        select_choice_value(m_type, types, shadow->type);
        show_value(m_angle, shadow->direction);
        show_value(m_distance, shadow->distance);
        m_angle->SetDefault(default_of(command, QStringLiteral("direction"), 135.0));
        m_distance->SetDefault(default_of(command, QStringLiteral("distance"), 10.0));
    } else if (auto* underline = dynamic_cast<UNDERLINE*>(detail)) {
        select_choice_value(m_shape, shapes, underline->shape);
        m_spaces->setChecked(underline->spaces != 0);
        show_value(m_line_height, underline->height);
        show_value(m_line_width, underline->width);
        show_value(m_h_offset, underline->hzoffset);
        // The V offset control is shared, but an underline keeps the value as offset and a frame
        // as vtoffset. The default therefore has to be set in each branch under its own parameter
        // name.
        show_value(m_v_offset, underline->offset);
        m_v_offset->SetDefault(default_of(command, QStringLiteral("offset"), 0.0));
    } else if (auto* frame = dynamic_cast<FRAME*>(detail)) {
        select_choice_value(m_shape, shapes, frame->shape);
        m_spaces->setChecked(frame->spaces != 0);
        m_descenders->setChecked(frame->descender != 0);
        show_value(m_line_height, frame->height);
        show_value(m_line_width, frame->width);
        show_value(m_h_offset, frame->hzoffset);
        show_value(m_v_offset, frame->vtoffset);
        m_v_offset->SetDefault(default_of(command, QStringLiteral("vtoffset"), 0.0));
    }
    // The settings that underline and frame have in common under the same parameter names. The
    // blank in "frm " belongs to the class code, which has four characters like the others.
    if (m_kind == kclass_code("ulin") || m_kind == kclass_code("frm ")) {
        m_line_height->SetRange(0.0, 1000.0);
        m_line_width->SetRange(0.0, 1000.0);
        m_line_height->SetDefault(default_of(command, QStringLiteral("height"), 100.0));
        m_line_width->SetDefault(default_of(command, QStringLiteral("width"), 0.0));
        m_h_offset->SetDefault(default_of(command, QStringLiteral("hzoffset"), 0.0));
    }

    // The list follows the look: refilled only when a row, the count or the selection differs.
    const int count = look ? look->GetDetailCount() : 0;
    const int index = detail ? style->GetDetailIndex() : -1;
    // The count is compared first, so the loop asks for rows that exist in the list; it stops at
    // the first name that differs. A list that matches is not rebuilt and keeps its scroll
    // position.
    bool same = m_details->count() == count && m_details->currentRow() == index;
    for (int i = 0; same && i < count; ++i)
        same = m_details->item(i)->text() == DetailKindName(style->GetDetail(i)->ClassCode());
    if (!same) {
        m_details->clear();
        for (int i = 0; i < count; ++i)
            m_details->addItem(DetailKindName(style->GetDetail(i)->ClassCode()));
        // Without a detail the index is -1, which leaves no row current.
        m_details->setCurrentRow(index);
    }
    // ApplyLook compares this with the document's index, to see whether the fields still belong to
    // the current detail.
    m_shown_index = style->GetDetailIndex();
    if (m_kind != old_kind && m_page == page_look)
        ShowControls();
}

// Collects the changed values of the detail as command parameters in text. On false a number could
// not be read; text may already hold some parameters by then, and the caller must not run it. An
// empty text with true means that nothing changed.
bool STYLE_VIEW::LookChanges(DETAIL* detail, QString& text)
{
    const QString command = kind_command(detail->ClassCode());
    double blur = detail->blur, priority = detail->priority;
    if ((edited(m_blur) && !ReadNumber(m_blur, blur)) || (edited(m_priority) && !ReadNumber(m_priority, priority)))
        return false;
    add_real(text, u"blur", m_blur, blur, detail->blur);
    add_real(text, u"priority", m_priority, priority, detail->priority);
    param_text_int(text, QStringLiteral("hide"), m_hide->isChecked() ? 1 : 0, detail->hide ? 1 : 0);
    const CHOICE_TABLE_ENTRY* imports = choices_of(command, QStringLiteral("import"));
    const CHOICE_TABLE_ENTRY* exports = choices_of(command, QStringLiteral("export"));
    // A face takes no import parameter, so whatever the import box still holds from another kind
    // is not read.
    if (detail->ClassCode() != kclass_code("face"))
        add_choice_text(text, QStringLiteral("import"), m_import, detail->import, imports);
    add_choice_text(text, QStringLiteral("export"), m_export, detail->exported, exports);

    const CHOICE_TABLE_ENTRY* types = choices_of(command, QStringLiteral("type"));
    const CHOICE_TABLE_ENTRY* shapes = choices_of(command, QStringLiteral("shape"));
    // The kind's fields: each read when edited (a bad one stops it all), then compared.
    auto read = [this](NUM_EDIT* field, double model, double& value) {
        value = model;
        return !edited(field) || ReadNumber(field, value);
    };
    // The branches match those of FillLook. Within each, the numbers are read before the kind's
    // own parameters are added, so a bad entry stops it early.
    if (auto* edge = dynamic_cast<EDGE*>(detail)) {
        double size = 0;
        if (!read(m_edge_size, edge->size, size))
            return false;
        add_choice_text(text, QStringLiteral("type"), m_type, edge->type, types);
        add_choice_text(text, QStringLiteral("shape"), m_shape, edge->shape, shapes);
        add_real(text, u"size", m_edge_size, size, edge->size);
    } else if (auto* shadow = dynamic_cast<SHADOW*>(detail)) {
        double direction = 0, distance = 0;
        if (!read(m_angle, shadow->direction, direction) || !read(m_distance, shadow->distance, distance))
            return false;
        add_choice_text(text, QStringLiteral("type"), m_type, shadow->type, types);
        add_real(text, u"direction", m_angle, direction, shadow->direction);
        add_real(text, u"distance", m_distance, distance, shadow->distance);
    } else if (auto* underline = dynamic_cast<UNDERLINE*>(detail)) {
        double height = 0, width = 0, offset = 0, hzoffset = 0;
        if (!read(m_line_height, underline->height, height) || !read(m_line_width, underline->width, width) ||
            !read(m_v_offset, underline->offset, offset) || !read(m_h_offset, underline->hzoffset, hzoffset))
            return false;
        param_text_int(text, QStringLiteral("spaces"), m_spaces->isChecked() ? 1 : 0, underline->spaces ? 1 : 0);
        add_real(text, u"height", m_line_height, height, underline->height);
        add_real(text, u"width", m_line_width, width, underline->width);
        add_choice_text(text, QStringLiteral("shape"), m_shape, underline->shape, shapes);
        // The same control as for a frame, but the underline's parameter is called offset and the
        // frame's vtoffset.
        add_real(text, u"offset", m_v_offset, offset, underline->offset);
        add_real(text, u"hzoffset", m_h_offset, hzoffset, underline->hzoffset);
    } else if (auto* frame = dynamic_cast<FRAME*>(detail)) {
        double height = 0, width = 0, hzoffset = 0, vtoffset = 0;
        if (!read(m_line_height, frame->height, height) || !read(m_line_width, frame->width, width) ||
            !read(m_h_offset, frame->hzoffset, hzoffset) || !read(m_v_offset, frame->vtoffset, vtoffset))
            return false;
        param_text_int(text, QStringLiteral("spaces"), m_spaces->isChecked() ? 1 : 0, frame->spaces ? 1 : 0);
        add_real(text, u"height", m_line_height, height, frame->height);
        add_real(text, u"width", m_line_width, width, frame->width);
        add_choice_text(text, QStringLiteral("shape"), m_shape, frame->shape, shapes);
        param_text_int(text, QStringLiteral("descender"), m_descenders->isChecked() ? 1 : 0,
                       frame->descender ? 1 : 0);
        add_real(text, u"hzoffset", m_h_offset, hzoffset, frame->hzoffset);
        add_real(text, u"vtoffset", m_v_offset, vtoffset, frame->vtoffset);
    }
    return true;
}

// Sends the edited values as one detail_edit command. True also stands for having nothing to do:
// no detail, a detail the form does not show, or no change. False means an unreadable number or a
// failed command.
bool STYLE_VIEW::ApplyLook()
{
    STYLE_DOC* style = GetStyleDocument();
    DETAIL* detail = style->GetCurrentDetail();
    // The fields show the detail the form last filled; another one now current (a command
    // ran meanwhile) takes nothing of them.
    if (!detail || detail->ClassCode() != m_kind || style->GetDetailIndex() != m_shown_index)
        return true;
    QString text;
    if (!LookChanges(detail, text))
        return false;
    if (text.isEmpty())
        return true;
    // Details count from 0 in the document and from 1 in commands, so index 0 is written as
    // "detail_edit 1". The parameters are inserted last, so a percent sign with a digit inside
    // them is not taken for a placeholder.
    return run_text(QStringLiteral("detail_edit %1 %2").arg(style->GetDetailIndex() + 1).arg(text));
}

// Makes the chosen row the current detail through detail_set, then shows the page again with its
// values. Row -1, which Qt reports when the list has no current row, is ignored.
void STYLE_VIEW::OnDetailRowChanged(int row)
{
    STYLE_DOC* style = GetStyleDocument();
    if (!style || row < 0)
        return;
    // The edit still open belongs to the detail that was current.
    ApplyChanges();
    run_action([row] { call_detail_set(EXEC_RUN, row + 1); });
    m_look.Reset();
    ShowPage(m_requested);
}

// Runs the given creation command and inserts the detail it returns behind the current one. Open
// edits on the look page are applied first, while the detail they belong to is still current.
void STYLE_VIEW::AddDetail(const QString& command_name)
{
    STYLE_DOC* style = GetStyleDocument();
    if (!style)
        return;
    if (m_page == page_look)
        ApplyChanges();
    run_action([&] {
        const KVAL* made = execute_command_text(command_name);
        // A command that returns nothing, or an object that is no DETAIL, leaves a null pointer
        // here and the look stays unchanged.
        KPTR<DETAIL> detail(made ? dynamic_cast<DETAIL*>(k_object_or_null(*made)) : nullptr);
        // One step turns the index into a command position, the second goes past the current
        // detail: with the second detail current, index 1, the new one becomes number 3.
        if (detail)
            call_detail_insert(EXEC_RUN, detail.get(), style->GetDetailIndex() + 2);
    });
}

// Deletes the current detail by its position counted from 1. It applies no open edits itself, as
// they belong to the detail that is going away.
void STYLE_VIEW::DeleteDetail()
{
    STYLE_DOC* style = GetStyleDocument();
    if (!style || !style->GetCurrentDetail())
        return;
    const int position = style->GetDetailIndex() + 1;
    run_action([position] { call_detail_delete(EXEC_RUN, position); });
}

// Switches the extra fields of the look page; on another page the command does nothing, so the
// setting cannot change unseen.
void STYLE_VIEW::ToggleLookMore()
{
    if (m_page != page_look)
        return;
    m_look_more = !m_look_more;
    ShowControls();
}

void STYLE_VIEW::OpenShaderWindow()
{
    STYLE_DOC* style = GetStyleDocument();
    if (!style)
        return;
    // The window first, then the style becomes what it edits.
    run_action([style] {
        show_window_of_kind(kind_shader_window, true, true, layout_channel_any, 1, 0, 1);
        // The qualified name calls the SHADER_TARGET version directly, past any override or
        // same-named method in STYLE_DOC.
        style->SHADER_TARGET::Activate();
    });
}

// The Add button's menu of detail kinds, under the button.
void style_view_add_menu(STYLE_VIEW* view, QWidget* button)
{
    auto* menu = new QMenu(view);
    // popup returns at once, so the menu must outlive this function. It is created on the heap and
    // deletes itself when closed; the view as parent covers the case that the view goes first.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const struct {
        const char* text;
        int id;
    } kinds[] = {{"&face", id_add_face}, {"&edge", id_add_edge}, {"&shadow", id_add_shadow},
                 {"&underline", id_add_underline}, {"f&rame", id_add_frame}};
    for (const auto& kind : kinds) {
        // A copy for the lambda, which runs after this function has returned, when the kinds table
        // no longer exists. Capturing the loop's reference would leave it dangling.
        const int id = kind.id;
        menu->addAction(QString::fromLatin1(kind.text), view, [view, id] { view->OnCommand(id); });
    }
    // The point is in the button's own coordinates, 60 pixels from its left edge and level with
    // its top, and is turned into the screen position that popup expects.
    menu->popup(button->mapToGlobal(QPoint(60, 0)));
}
