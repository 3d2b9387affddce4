/*
 * Keeps the tool, arrow mode and step size that the title views share, and turns command ids into
 * changes of them. A command arrives at TOOLS_DOC::OnCommand from the tools view, or from the main
 * frame through FRAME_COMMANDS, which is registered there while the document lives. Small tables
 * translate the id into a value, and the matching setter stores it and updates the views.
 * OnUpdateCommand reads the same tables for the check marks. The free functions at the end let
 * other code read the state without creating the document.
 */
#include "editviews/titleview/tools_doc.h"

#include "editviews/textinput/keyboard.h"
#include "platform/view_window.h"
#include "shell/doc_manager.h"
#include "shell/main_frame.h"
#include "editviews/editviews_registrations.h"

#include <QMetaObject>
#include <QPointer>

IMPLEMENT_SERIAL_CLASS(TOOLS_DOC, DIVUD_DOC, 1)

namespace
{
// The frame's menus and bars follow a change through a command posted to the main
// frame, as the title views do.
void post_frame_command(int command)
{
    MAIN_FRAME* frame = get_main_frame();
    if (!frame)
        return;
    // Queued, so the frame runs the command from the event loop after the calling setter has
    // finished. The frame is also the context object: if it is destroyed first, Qt drops the call.
    QMetaObject::invokeMethod(
        frame, [frame, command] { frame->RunCommand(command); }, Qt::QueuedConnection);
}

// The menu and bar commands that set a tool or an arrow mode, and their values.
struct CHOICE_COMMAND {
    int id;
    int value;
};
// Text and curve share one value, so choosing either sets tool_text and OnUpdateCommand checks
// both rows.
constexpr CHOICE_COMMAND tool_commands[] = {
    {id_tool_select, TOOLS_DOC::tool_select}, {id_tool_text, TOOLS_DOC::tool_text},
    {id_tool_curve, TOOLS_DOC::tool_text},    {id_tool_rectangle, TOOLS_DOC::tool_rectangle},
    {id_tool_ellipse, TOOLS_DOC::tool_ellipse},
};
constexpr CHOICE_COMMAND arrow_commands[] = {
    {id_arrow_move, TOOLS_DOC::arrow_move},
    {id_arrow_scale, TOOLS_DOC::arrow_scale},
    {id_arrow_rotate, TOOLS_DOC::arrow_rotate},
    {id_arrow_kern, TOOLS_DOC::arrow_kern},
};
constexpr CHOICE_COMMAND step_commands[] = {
    {id_step_coarse, TOOLS_DOC::step_coarse},
    {id_step_fine, TOOLS_DOC::step_fine},
};

// A null result is what lets OnCommand and OnUpdateCommand go on to the next table.
template <size_t N>
const CHOICE_COMMAND* find_command(const CHOICE_COMMAND (&table)[N], int id)
{
    for (const CHOICE_COMMAND& row : table)
        if (row.id == id)
            return &row;
    return nullptr;
}
} // namespace

int arrow_mode_lamp_key(int mode)
{
    // Indexed by ARROW_MODE, so the order must match that enum: arrow_rotate (2) gives key 204. A
    // mode outside 0 to 3 gives 0.
    static constexpr int keys[] = {159, 168, 204, 205};
    return mode >= 0 && mode < 4 ? keys[mode] : 0;
}

// The tool, arrow-mode and step commands as the main frame routes them; Cut, Copy and
// Paste stay with the frame's other targets.
class TOOLS_DOC::FRAME_COMMANDS : public COMMAND_TARGET {
public:
    explicit FRAME_COMMANDS(TOOLS_DOC* document) : m_document(document), m_frame(get_main_frame())
    {
        if (m_frame)
            m_frame->AddCommandTarget(this);
    }
    // The QPointer reads null once its frame is destroyed, so the comparison also fails for a
    // different, later frame.
    ~FRAME_COMMANDS() override
    {
        // A main frame on its way out is no longer one to tell.
        if (MAIN_FRAME* frame = get_main_frame(); frame && frame == m_frame)
            frame->RemoveCommandTarget(this);
    }
    // The clipboard ids must be refused here: TOOLS_DOC::OnCommand answers true for them even when
    // no document takes them, which would keep them from the frame's other targets.
    bool OnCommand(int id) override { return !IsEditCommand(id) && m_document->OnCommand(id); }
    bool OnUpdateCommand(COMMAND_UI& ui) override
    {
        return !IsEditCommand(ui.id) && m_document->OnUpdateCommand(ui);
    }

private:
    static bool IsEditCommand(int id) { return id == id_edit_cut || id == id_edit_copy || id == id_edit_paste; }

    TOOLS_DOC* m_document;
    QPointer<MAIN_FRAME> m_frame;
};

TOOLS_DOC::TOOLS_DOC() : m_frame_commands(std::make_unique<FRAME_COMMANDS>(this)) {}

// Defined here because the unique_ptr needs the complete FRAME_COMMANDS to delete it.
TOOLS_DOC::~TOOLS_DOC() = default;

void TOOLS_DOC::SetTool(int tool)
{
    // An unchanged tool still goes through the update. A click flips a checkable button by itself,
    // and the refresh that follows sets the current tool's button down again.
    m_tool = tool;
    update_all_views(this);
    post_frame_command(id_tool_changed);
}

void TOOLS_DOC::SetArrowMode(int mode)
{
    m_arrow_mode = mode;
    update_all_views(this);
    post_frame_command(id_arrow_mode_changed);
    // Each key is set on or off, so the previous mode's lamp goes out: for arrow_rotate, 204 is
    // lit and 159, 168 and 205 are cleared. The loop needs the enum values to stay consecutive.
    if (KEYBOARD* keyboard = get_keyboard())
        for (int each = arrow_move; each <= arrow_kern; ++each)
            keyboard->SetKeyLight(arrow_mode_lamp_key(each), each == mode);
}

void TOOLS_DOC::SetStepSize(int size)
{
    m_step_size = size;
    update_all_views(this);
}

void TOOLS_DOC::ShowCurveButton()
{
    m_curve_button = true;
    update_all_views(this);
}

void TOOLS_DOC::ShowTextButton()
{
    m_curve_button = false;
    update_all_views(this);
}

QString TOOLS_DOC::GetTypeName() const
{
    return QStringLiteral("Tools");
}

bool TOOLS_DOC::OnCommand(int id)
{
    if (const CHOICE_COMMAND* row = find_command(tool_commands, id)) {
        SetTool(row->value);
        return true;
    }
    if (const CHOICE_COMMAND* row = find_command(arrow_commands, id)) {
        SetArrowMode(row->value);
        return true;
    }
    if (const CHOICE_COMMAND* row = find_command(step_commands, id)) {
        SetStepSize(row->value);
        return true;
    }
    if (id == id_step_toggle) {
        SetStepSize(m_step_size == step_fine ? step_coarse : step_fine);
        return true;
    }
    if (id == id_edit_cut || id == id_edit_copy || id == id_edit_paste) {
        // The editing document the operator worked in last; nothing without one.
        DOC_MANAGER* manager = get_doc_manager();
        DIVUD_DOC* document = manager ? manager->GetDocument(select_not_tool, create_never) : nullptr;
        // The comparison keeps the command from coming back to the tools document itself.
        if (document && document != this)
            document->OnKeyboardCommand(id);
        return true;
    }
    return false;
}

bool TOOLS_DOC::OnUpdateCommand(COMMAND_UI& ui)
{
    if (const CHOICE_COMMAND* row = find_command(tool_commands, ui.id)) {
        ui.SetCheck(m_tool == row->value);
        return true;
    }
    if (const CHOICE_COMMAND* row = find_command(arrow_commands, ui.id)) {
        ui.SetCheck(m_arrow_mode == row->value);
        return true;
    }
    if (const CHOICE_COMMAND* row = find_command(step_commands, ui.id)) {
        ui.SetCheck(m_step_size == row->value);
        return true;
    }
    // The toggle is recognised but gets no check mark; the coarse and fine rows show the state.
    return ui.id == id_step_toggle;
}

TOOLS_DOC* get_tools_doc(int create_mode)
{
    DOC_MANAGER* manager = get_doc_manager();
    return manager ? dynamic_cast<TOOLS_DOC*>(manager->GetDocument(kind_tools, create_mode)) : nullptr;
}

// With create_never, asking for the tool does not make a tools document. The fallback equals the
// member's initial value, as in the two functions below.
int tools_current_tool()
{
    const TOOLS_DOC* tools = get_tools_doc(create_never);
    return tools ? tools->GetTool() : TOOLS_DOC::tool_select;
}

int tools_arrow_mode()
{
    const TOOLS_DOC* tools = get_tools_doc(create_never);
    return tools ? tools->GetArrowMode() : TOOLS_DOC::arrow_move;
}

int tools_step_size()
{
    const TOOLS_DOC* tools = get_tools_doc(create_never);
    return tools ? tools->GetStepSize() : TOOLS_DOC::step_coarse;
}

void register_tools_doc_classes()
{
    register_class_TOOLS_DOC();
}
