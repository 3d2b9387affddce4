// Window layouts: where the windows of each kind go on the desktop and which are shown.
// A LAYOUT is a named list of LAYOUT_ITEMs, each naming a window kind (a document kind or
// an output-window selector), a rectangle of the desktop, a channel and matching rules.
// Seven layouts are built in; the operator saves up to nine of his own from the windows on
// screen, kept in the settings store as the command text of `layout_list`. Applying a
// layout makes the documents it needs, cascades the matching frames into their
// rectangles, shows the frames that belong to it and hides the others. The same list
// gives every document kind its default frame rectangle, computed from the desk and the
// video aspect ratio.
//
// Three lists exist: the built-in one, the user's one and the combined one (built-ins
// first) that get_layout_list returns and everything else works on.
#pragma once

#include "core/int_rect.h"
#include "core/kobj.h"
#include "klang/action.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class CHILD_FRAME;
class DIVUD_DOC;

// The default window rectangles, in their order.
enum LAYOUT_ENTRY : int {
    entry_graphic,
    entry_graphic_client,
    entry_quarter1,
    entry_quarter2,
    entry_quarter3,
    entry_quarter4,
    entry_presets_bar,
    entry_style_panel,
    entry_macro_edit,
    entry_macro_record,
    entry_tools,
    entry_shader_column,
    entry_automation,
    entry_spare1,
    entry_left_column,
    entry_sequence_stills,
    entry_effects,
    entry_face_panel,
    entry_face_preview,
    entry_sample_panel,
    entry_spare2,
    entry_motion,
    entry_clip_edit,
    entry_clocks,
    entry_cast,
    entry_spare3,
    layout_entry_count
};
// The entry that gives a document kind's frames their default rectangle.
int layout_entry_of_kind(int kind);

// Item channels (the channel choices of the language).
enum LAYOUT_CHANNEL : int { layout_channel_a = 0, layout_channel_b = 1, layout_channel_any = 2,
                            layout_channel_current = 3, layout_channel_other = 4 };

// The least frame sizes (border and caption included) that the forms of the panels need to
// show whole; 0 where no such window is open yet (the rectangles are then the original's).
struct FORM_SIZES {
    int style_width = 0, style_height = 0;
    int shader_width = 0, shader_height = 0;
    // The width at which the shader form lays its pages beside its colour controls (it
    // needs only shader_width, laid out narrow).
    int shader_wide_width = 0;
    int presets_width = 0, presets_height = 0;
    int sequence_height = 0;
    int tools_height = 0;   // the Tools window's, frame and all (its bar's two rows)
    int effect_width = 0, effect_height = 0;   // the effect window's bar
    bool operator==(const FORM_SIZES& other) const = default;
};

// What the rectangles are computed from: the desk (the main frame's area for child
// windows, in its own coordinates), the screen width, the display aspect of the current
// video raster, the frame and caption sizes of child frames, which templates have a
// sizing border and what the panels' forms need.
struct DESKTOP_METRICS {
    INT_RECT desk{0, 0, 1024, 600};
    int screen_width = 1280;
    double aspect = 4.0 / 3.0;
    int frame_x = 4;          // sizing border, horizontal and vertical
    int frame_y = 4;
    int border_x = 1;         // thin border
    int border_y = 1;
    int caption_width = 18;   // a caption button
    int caption_height = 18;
    bool style_sizable = true;
    bool presets_sizable = true;
    bool tools_sizable = false;
    FORM_SIZES forms;
};
// The program's metrics: the main frame's layout area, the screen, the child frames' style
// and the templates. A test installs its own source; an empty one restores the program's.
DESKTOP_METRICS current_desktop_metrics();
void set_desktop_metrics_source(std::function<DESKTOP_METRICS()> source);

// Fits a rectangle to the aspect (width over height), keeping its top-left corner.
void fit_rect_to_video_aspect(INT_RECT& rect, double aspect);
// The same for a frame: its client area is fitted and handed out when asked.
void fit_frame_to_video_aspect(INT_RECT& rect, INT_RECT* client, const DESKTOP_METRICS& metrics);

class LAYOUT_ITEM : public KOBJ {
    DECLARE_KCLASS(LAYOUT_ITEM)

public:
    LAYOUT_ITEM();
    LAYOUT_ITEM(int kind, const INT_RECT& box, int channel, uint32_t visibility, int number, uint32_t all_documents);
    LAYOUT_ITEM(const LAYOUT_ITEM& other) = default;
    LAYOUT_ITEM& operator=(const LAYOUT_ITEM& other) = default;

    int32_t kind = -1;
    INT_RECT box;
    int32_t channel = layout_channel_any;
    // 1: a frame matches shown or not; 2: a program window shown or not, others only when
    // shown; else only frames that are visible and not minimised.
    uint32_t visibility = 1;
    int32_t number = 0;          // 0 any document
    // 0: with number 0 and channel any or current only the manager's document of the kind
    // matches; 1: every document of the kind.
    uint32_t all_documents = 0;

    ACTION* GetAction() const override;
    KOBJ* Clone() const override { return new LAYOUT_ITEM(*this); }
    void EditDone(KOBJ*) override {}
    bool IsEquivalent(const KOBJ* other) const override;

    bool MatchesDocument(const DIVUD_DOC* document, const CHILD_FRAME* frame) const;
    bool MatchesFrame(const CHILD_FRAME* frame) const;
    // The item governs windows of this kind on this channel.
    bool MatchesKind(int kind, int channel) const;
    // Cascades the matching frames into the box.
    void Arrange() const;
    // A new document of the item's kind for its channel, activated; null on failure.
    DIVUD_DOC* OpenDocument() const;
    // Shows (or hides) every matching frame, with fresh stamps when asked.
    void ShowFrames(bool show, bool set_stamps) const;
};

class LAYOUT : public KOBJ {
    DECLARE_KCLASS(LAYOUT)

public:
    LAYOUT();
    LAYOUT(const LAYOUT& other) = default;
    LAYOUT& operator=(const LAYOUT& other) = default;

    QString name;
    uint32_t activate = 1;       // the topmost frame of the last item is activated
    uint32_t user_defined = 0;
    std::vector<KPTR<LAYOUT_ITEM>> items;

    ACTION* GetAction() const override;
    KOBJ* Clone() const override { return new LAYOUT(*this); }
    void EditDone(KOBJ*) override {}

    LAYOUT_ITEM* AddItem(int kind, const INT_RECT& box, int channel, uint32_t visibility);
    void OpenMissingDocuments();
    void MarkFrames();
    void ArrangeAll();
};

class LAYOUT_LIST : public KOBJ {
    DECLARE_KCLASS(LAYOUT_LIST)

public:
    LAYOUT_LIST();
    explicit LAYOUT_LIST(int slot_count);
    LAYOUT_LIST(const LAYOUT_LIST& other) = default;
    LAYOUT_LIST& operator=(const LAYOUT_LIST& other) = default;

    QString current_name;
    std::vector<KPTR<LAYOUT>> layouts;   // slots; a slot may be empty
    INT_RECT desk;
    INT_RECT rects[layout_entry_count];
    uint32_t applying = 0;
    // What the panels' forms needed when the rectangles were made.
    FORM_SIZES forms;

    ACTION* GetAction() const override;
    KOBJ* Clone() const override { return new LAYOUT_LIST(*this); }
    void EditDone(KOBJ*) override {}

    int Count() const { return int(layouts.size()); }
    // The layouts held (empty slots skipped).
    int LayoutCount() const;
    LAYOUT* GetLayout(int index) const;
    int IndexOf(const QString& name) const;
    LAYOUT* FindLayout(const QString& name) const;
    bool Contains(const QString& name) const { return FindLayout(name) != nullptr; }
    bool IsCurrent(const QString& name) const { return !name.isEmpty() && name == current_name; }
    LAYOUT* GetCurrentLayout() const { return FindLayout(current_name); }
    bool IsApplying() const { return applying != 0; }
    const INT_RECT& Rect(int entry) const { return rects[entry]; }

    // The default rectangles for the metrics.
    void ComputeRects(const DESKTOP_METRICS& metrics);
    // Rectangles, then the built-in layouts.
    void MakeBuiltIns(const DESKTOP_METRICS& metrics);

    // Makes the layout current and applies it; an unknown name is an error.
    void ApplyLayout(const QString& name);
    // Applies the current layout; with keep_active the window that was active stays so when
    // it is still shown (the layout applied again for a new desk), rather than the layout's
    // own last window.
    void ApplyCurrent(bool keep_active = false);
    void ApplyStartupLayout();
    // The visible frames become a user layout of that name (stored at once).
    void SaveCurrentAsLayout(const QString& name);
    void DeleteLayout(const QString& name);
    bool HasItemFor(int kind, int channel) const;
    void PlaceDocWindow(int kind, int channel, uint32_t visibility, bool set_stamps);
    void PlaceWindowOfDocument(DIVUD_DOC* document, bool only_with_auto_cascade);
    void ActivateLastDocument();
};

// The combined list (built on first use), the user list (loaded on first use).
LAYOUT_LIST* get_layout_list();
LAYOUT_LIST* get_user_layout_list();
// Rebuilds the built-in and combined lists (the desk changed, a user layout came or went).
LAYOUT_LIST* rebuild_layout_lists(bool keep_current_name);
// The desk changed size: the lists are made for the new size, and the current layout
// applies again when every shown window still stands where it put them.
void layout_desk_resized();
// Makes the list the user list and rebuilds the combined list.
void set_user_layout_list(LAYOUT_LIST* list);
// Writes the user list to the settings store; 1 on success.
int save_user_layouts();
// Drops all three lists (tests, shut-down); the next use builds them again.
void release_layout_lists();
// The most user layouts there may be.
inline constexpr int max_user_layouts = 9;

// A window that covers any part of another is placed beside it, on the side of the
// desk with the more room, as large as that room allows at the video aspect (never larger
// than it was); with less room than a quarter of the other's width it stays where it is.
void place_beside_window(CHILD_FRAME* frame, const CHILD_FRAME* other);

// Shows, hides or activates the windows of a kind (the bars for -7, -8, -9).
void show_window_of_kind(int kind, bool show, bool activate, int channel, uint32_t visibility, int number,
                         uint32_t all_documents);
// The status bar (-7), text bar (-8) or command bar (-9), recorded for undo.
void show_bar(int selector, bool show);
// Activates the frame of the document with exactly that title; an unknown title is an error.
void select_window(const QString& title);

// Installs the accessors of "@layout_list" (start-up and tests); uninstalling puts back
// what was there.
void install_layout_sysvar();
void uninstall_layout_sysvar();

// ---- the commands `layout_item`, `layout` and `layout_list` ----
struct CHOICE_TABLE_ENTRY;
// a 0, b 1, current 3, any 2, other 4.
extern const CHOICE_TABLE_ENTRY layout_channel_choices[];
// A null or missing box is an empty rectangle; `all` is the item's all-documents field.
LAYOUT_ITEM* cmd_layout_item(int32_t type, KOBJ* box, int32_t channel, int32_t number, bool all);
// "no layout items" for an empty list, "not a layout item" for another object.
LAYOUT* cmd_layout(const QString& name, bool activate, const std::vector<KOBJ*>& items);
// "no layouts" for an empty list, "not a layout" for an object that is not a layout.
LAYOUT_LIST* cmd_layout_list(const std::vector<KOBJ*>& layouts);
