// TOOLS_DOC: the editing state every title view shares, kept by the tools window
// (document kind 10, never saved): the drawing tool the mouse uses, what Alt+arrow keys
// do, and whether steps are coarse or fine. The window (tools_window.h) and the menus
// change it through the tool commands; views and markers read it through the accessors
// at the end, which answer the defaults (select, move, coarse) without a tools window.
#pragma once

#include "shell/divud_doc.h"

#include <memory>

struct COMMAND_UI;

// The tool commands of the tools window, its bar and the title window's menus.
enum TOOLS_COMMAND_ID : int {
    id_tool_select = 33013,
    id_tool_text = 33250,
    id_tool_rectangle = 33251,
    id_tool_ellipse = 33252,
    id_tool_curve = 33253,
    id_arrow_move = 32923,
    id_arrow_scale = 32913,
    id_arrow_rotate = 32906,
    id_arrow_kern = 32909,
    id_step_coarse = 32808,
    id_step_fine = 32809,
    id_step_toggle = 32915,
    id_edit_cut = 57635,
    id_edit_copy = 57634,
    id_edit_paste = 57637,
    // Posted to the main frame when the arrow mode or the tool changed.
    id_arrow_mode_changed = 33390,
    id_tool_changed = 33391,
};

class TOOLS_DOC : public DIVUD_DOC {
    DECLARE_SERIAL_CLASS(TOOLS_DOC)

public:
    enum TOOL : int { tool_select = 0, tool_text = 1, tool_rectangle = 2, tool_ellipse = 3 };
    enum ARROW_MODE : int { arrow_move = 0, arrow_scale = 1, arrow_rotate = 2, arrow_kern = 3 };
    enum STEP_SIZE : int { step_coarse = 0, step_fine = 1 };

    TOOLS_DOC();
    ~TOOLS_DOC() override;

    int GetTool() const { return m_tool; }
    // Posts 33391 to the main frame so that bars and menus follow.
    void SetTool(int tool);
    int GetArrowMode() const { return m_arrow_mode; }
    // Posts 33390 to the main frame and lights the dedicated key of the mode.
    void SetArrowMode(int mode);
    int GetStepSize() const { return m_step_size; }
    void SetStepSize(int size);
    // The text button and the baseline-curve button share one place on the bar.
    void ShowCurveButton();
    void ShowTextButton();
    bool CurveButtonShown() const { return m_curve_button; }

    // The tools window's commands (the tool, arrow-mode and step commands) and their
    // check marks; Cut, Copy and Paste go to the last active editing document. False for
    // other commands.
    bool OnCommand(int id);
    bool OnUpdateCommand(COMMAND_UI& ui);

    QString GetTypeName() const override;
    QString GetUntitledName() const override { return QString(); }
    int NewLikeThis() override { return 0; }

private:
    class FRAME_COMMANDS;

    int m_tool = tool_select;
    int m_arrow_mode = arrow_move;
    int m_step_size = step_coarse;
    bool m_curve_button = false;
    // The main frame's menus and accelerators reach the tool commands through it while
    // the document lives.
    std::unique_ptr<FRAME_COMMANDS> m_frame_commands;
};

// The tools document (kind 10) through the document manager; with a create mode (the
// manager's DOC_CREATION_MODE) it is made when missing.
TOOLS_DOC* get_tools_doc(int create_mode);

// What the title views, the markers and the status bar read: the tools document's state,
// or the defaults when there is none.
int tools_current_tool();
int tools_arrow_mode();
int tools_step_size();

// The dedicated key whose lamp shows an arrow mode (159, 168, 204, 205).
int arrow_mode_lamp_key(int mode);
