// STYLE_VIEW: the form of the style window, the one view of the current style document.
// Three pages edit three things: the layer holding the text cursor (Layer), the current
// detail of the current look (Look) and the current font (Font). The form never changes a
// model object itself: a finished edit (a field's editingFinished, a combo's activated, a
// click) becomes one command of the language, run as one undo step and learned while
// recording, holding only the values that differ from the model (`font_edit`,
// `detail_edit`, or the node commands and one `layer_edit`). The form keeps counted
// references to the font, look and layer it shows; the style document's idle pass asks
// IsStale, which compares them with the model (change serials first, then equivalence),
// and the form refreshes when the model moved on.
//
// The pages' controls and what each edits are in style_view_font.cpp, style_view_look.cpp
// and style_view_layer.cpp; this file's class is the whole form.
#pragma once

#include "core/kobj.h"
#include "core/rescalable.h"
#include "platform/view_window.h"

#include <QString>
#include <functional>
#include <map>
#include <vector>

class DETAIL;
class FCOMBO;
class FLISTBOX;
class FONT;
class KEYBOARD_COMBO;
class KGEN_DOC;
class LAYER;
class LOOK;
class NUM_EDIT;
class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class SHADER_BUTTON;
class STYLE_DOC;
class TYPEFACE_COMBO;

// The control and command ids of the form.
enum STYLE_VIEW_ID : int {
    // the page buttons
    id_layer_page = 1196, id_look_page = 1197, id_font_page = 1198, id_graphic_page = 4767,
    id_prerendered = 1111,
    // Font page
    id_typeface = 1132, id_bold = 714, id_italic = 715, id_browse = 1221, id_size = 711, id_width = 721,
    id_capitalization = 716, id_contextual_quotes = 730, id_leading = 719, id_kerning = 717, id_rotation = 723,
    id_skew = 725, id_spacing = 727, id_filter = 1228, id_keyboard = 1223, id_orientation = 728,
    // Look page
    id_details = 1131, id_add_detail = 614, id_delete_detail = 615, id_detail_hide = 611, id_detail_shader = 612,
    id_look_more = 617, id_look_group = 619, id_blur = 1144, id_detail_type = 1135, id_detail_shape = 1133,
    id_edge_size = 660, id_shadow_angle = 672, id_shadow_distance = 670, id_line_height = 1278,
    id_line_width = 1140, id_h_offset = 681, id_v_offset = 684, id_spaces = 1143, id_descenders = 683,
    id_priority = 625, id_import = 621, id_import_disabled = 1304, id_export = 623,
    id_add_face = 33245, id_add_edge = 33246, id_add_shadow = 33247, id_add_underline = 33248, id_add_frame = 33249,
    // Layer page, main panel
    id_layer_more = 1190, id_horizontal = 1056, id_vertical = 1057, id_spread = 1066, id_word_wrap = 1058,
    id_auto_none = 1059, id_auto_scale = 1060, id_auto_shrink = 1061,
    id_clock_id = 4842, id_view_clocks = 4844, id_macro_text = 4846, id_macro_frequency = 4848,
    id_query_field = 1918, id_query_id = 4852, id_query_frequency = 4855, id_replace_id = 4861,
    id_sql_text = 4863, id_sql_view = 4991, id_sql_frequency = 4865, id_result_macro = 4990,
    // Layer page, more panel
    id_layer_name = 4729, id_box_left = 1151, id_box_top = 1154, id_box_width = 1157, id_box_height = 1160,
    id_box_aspect = 1163, id_fixed_aspect = 1165, id_h_scale = 1170, id_v_scale = 1173, id_layer_rotation = 1176,
    id_layer_skew = 1179, id_h_origin = 1182, id_v_origin = 1185, id_merge_previous = 1189, id_layer_hide = 1187,
    id_layer_lock = 1191, id_layer_keyhole = 1188,
};

// What parts built later do for the form. Unset: their buttons stay disabled.
struct STYLE_VIEW_LINKS {
    // Browse...: the typeface browser with the style document as its source.
    std::function<void()> browse_typefaces;
    // View Clocks: the clocks window, with the clock of that number (0 none) selected.
    std::function<void(int clock)> view_clocks;
};
STYLE_VIEW_LINKS& style_view_links();

class STYLE_VIEW : public DOC_VIEW, public RESCALABLE {
    Q_OBJECT

public:
    enum PAGE : int { page_none = -1, page_layer = 0, page_look = 1, page_font = 2 };
    // The kinds of layer usage panels (the `string_usage` values).
    enum USAGE : int { usage_string = 0, usage_query = 1, usage_macro = 2, usage_replace = 3, usage_sql = 4,
                       usage_clock = 5, usage_none = 6 };

    explicit STYLE_VIEW(QWidget* parent = nullptr);
    ~STYLE_VIEW() override;

    STYLE_DOC* GetStyleDocument() const;

    void OnInitialUpdate() override;
    void OnUpdate(DOC_VIEW* sender, intptr_t hint, void* hint_object) override;
    void OnActivateView(bool active) override;

    // The form shows something other than the model.
    bool IsStale();
    // The graphic folder changed: the values shown again. Returns 0 (no more time wanted).
    int OnIdle();
    // Shows the page (corrected for the node under the cursor), keeps what it shows and
    // fills the values.
    void ShowPage(int page);
    void UpdateForm();
    // The one place edits become commands: the current page's changed values. False when
    // a field holds no acceptable value (it said so; nothing ran).
    bool ApplyChanges();
    // Enter: the focused control's apply (the Layer page's couplings and update fields).
    void ApplyFocusedControl();
    // After the title view scaled or sized by mouse or arrow key.
    void ClearFixedAspect();
    // The page buttons.
    void OnLayerPage();
    void OnLookPage();
    void OnFontPage();
    // Back on the Layer page, refreshed (Layer > Properties).
    void ShowFirstPage();
    void FillTypefaceCombo();
    // Alt with a letter: a control focused or a command posted; true when the key is the
    // form's (run unless only asked).
    bool HandleAltKey(int key, bool run = true);
    // A command of the form (the buttons, the Add menu).
    bool OnCommand(int id);

    // ---- the Look page ----
    void OnDetailRowChanged(int row);
    void AddDetail(const QString& command_name);
    void DeleteDetail();
    void ToggleLookMore();
    void OpenShaderWindow();
    // ---- the Layer page ----
    void ToggleLayerMore();
    void OnWidthEdited();
    void OnHeightEdited();
    void OnAspectEdited();
    // ApplyChanges, then the layer's automatic update at once.
    void ApplyAndUpdateField();

    // ---- RESCALABLE: ranges follow the world height; the kept objects are dropped ----
    void Rescale(double factor) override;
    void TypefaceChanged(const QString& typeface, double reference_height) override;
    void CapSizeChanged(int32_t cap_size) override;
    void* GetOwner() override { return this; }
    void SetRanges();
    // Forgets what the form shows, so that the next idle pass refreshes it.
    void DropKept();

    int Page() const { return m_page; }
    int RequestedPage() const { return m_requested; }
    bool LookMore() const { return m_look_more; }
    bool LayerMore() const { return m_layer_more; }
    bool FixedAspect() const;
    int ShownUsage() const { return m_usage; }
    uint32_t ShownKind() const { return m_kind; }
    FONT* KeptFont() const;
    LOOK* KeptLook() const;
    LAYER* KeptLayer() const;
    // A control of the form by id (null when there is none).
    QWidget* Control(int id) const;
    // The display name of a detail kind (a class tag); "?????" for an unknown one.
    static QString DetailKindName(uint32_t kind);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // ---- building (one row: a label and a control, shown by the panels of its mask) ----
    struct ROW {
        QWidget* label;
        QWidget* control;
        uint32_t panels;
        int height;
    };
    void AddRow(QWidget* label, QWidget* control, uint32_t panels, int id, int height = 22);
    NUM_EDIT* Number(int id, const QString& label, uint32_t panels, double low, double high, double step);
    FCOMBO* Combo(int id, const QString& label, uint32_t panels);
    QCheckBox* Check(int id, const QString& label, uint32_t panels);
    QPushButton* Button(int id, const QString& label, uint32_t panels);
    QLineEdit* Text(int id, const QString& label, uint32_t panels);
    void BuildFontPage();
    void BuildLookPage();
    void BuildLayerPage();
    // The panels the form shows now.
    uint32_t ShownPanels() const;
    // Shows and places exactly the rows of the shown panels.
    void ShowControls();
    // Where the rows of the panels shown end (the form's height for them).
    int RowsBottom(uint32_t shown) const;

    // ---- pages ----
    void FillFont(FONT* font);
    bool ApplyFont();
    void FillLook();
    bool ApplyLook();
    // The shown values of the current detail's fields as the parameter text.
    bool LookChanges(DETAIL* detail, QString& text);
    void FillLayer(LAYER* layer);
    bool ApplyLayer();
    void SetUsage(int usage);
    // A numeric field read for applying; false (the field has said why) when it holds no
    // number or one out of its range.
    bool ReadNumber(NUM_EDIT* field, double& value);
    void SetLamps(bool active);
    bool IsActiveWindow() const;

    std::map<int, QWidget*> m_controls;
    std::vector<ROW> m_rows;

    // Font page
    TYPEFACE_COMBO* m_typeface = nullptr;
    QCheckBox* m_bold = nullptr;
    QCheckBox* m_italic = nullptr;
    QCheckBox* m_quotes = nullptr;
    QPushButton* m_browse = nullptr;
    NUM_EDIT* m_size = nullptr;
    NUM_EDIT* m_width = nullptr;
    NUM_EDIT* m_leading = nullptr;
    NUM_EDIT* m_kerning = nullptr;
    NUM_EDIT* m_rotate = nullptr;
    NUM_EDIT* m_skew = nullptr;
    FCOMBO* m_capitalization = nullptr;
    FCOMBO* m_spacing = nullptr;
    FCOMBO* m_filter = nullptr;
    FCOMBO* m_orientation = nullptr;
    KEYBOARD_COMBO* m_keyboard = nullptr;
    QCheckBox* m_prerendered = nullptr;
    // Look page
    FLISTBOX* m_details = nullptr;
    QLabel* m_group_title = nullptr;
    QCheckBox* m_hide = nullptr;
    SHADER_BUTTON* m_shader = nullptr;
    NUM_EDIT* m_blur = nullptr;
    FCOMBO* m_type = nullptr;
    FCOMBO* m_shape = nullptr;
    NUM_EDIT* m_edge_size = nullptr;
    NUM_EDIT* m_angle = nullptr;
    NUM_EDIT* m_distance = nullptr;
    NUM_EDIT* m_line_height = nullptr;
    NUM_EDIT* m_line_width = nullptr;
    NUM_EDIT* m_h_offset = nullptr;
    NUM_EDIT* m_v_offset = nullptr;
    QCheckBox* m_spaces = nullptr;
    QCheckBox* m_descenders = nullptr;
    NUM_EDIT* m_priority = nullptr;
    FCOMBO* m_import = nullptr;
    FCOMBO* m_import_disabled = nullptr;
    FCOMBO* m_export = nullptr;
    // Layer page
    FCOMBO* m_horizontal = nullptr;
    FCOMBO* m_vertical = nullptr;
    NUM_EDIT* m_spread = nullptr;
    QCheckBox* m_word_wrap = nullptr;
    QRadioButton* m_auto[3] = {};
    NUM_EDIT* m_clock_id = nullptr;
    QPushButton* m_view_clocks = nullptr;
    QLineEdit* m_macro_text = nullptr;
    NUM_EDIT* m_macro_frequency = nullptr;
    QLineEdit* m_query_field = nullptr;
    NUM_EDIT* m_query_id = nullptr;
    NUM_EDIT* m_query_frequency = nullptr;
    NUM_EDIT* m_replace_id = nullptr;
    QLineEdit* m_sql_text = nullptr;
    NUM_EDIT* m_sql_frequency = nullptr;
    QLineEdit* m_result_macro = nullptr;
    QLineEdit* m_layer_name = nullptr;
    NUM_EDIT* m_left = nullptr;
    NUM_EDIT* m_top = nullptr;
    NUM_EDIT* m_box_width = nullptr;
    NUM_EDIT* m_box_height = nullptr;
    NUM_EDIT* m_aspect = nullptr;
    QCheckBox* m_fixed = nullptr;
    NUM_EDIT* m_h_scale = nullptr;
    NUM_EDIT* m_v_scale = nullptr;
    NUM_EDIT* m_layer_rotation = nullptr;
    NUM_EDIT* m_layer_skew = nullptr;
    NUM_EDIT* m_h_origin = nullptr;
    NUM_EDIT* m_v_origin = nullptr;
    QCheckBox* m_merge = nullptr;
    QCheckBox* m_layer_hide = nullptr;
    QCheckBox* m_lock = nullptr;
    QCheckBox* m_keyhole = nullptr;
    // Page buttons
    QPushButton* m_page_buttons[3] = {};

    bool m_initialised = false;
    bool m_filling = false;
    bool m_applying = false;
    bool m_refused = false;   // the last apply refused what a field held
    int m_page = page_none;
    int m_requested = page_font;
    KPTR<FONT> m_font;
    KPTR<LOOK> m_look;
    KPTR<LAYER> m_layer;
    uint32_t m_font_serial = 0;
    uint32_t m_look_serial = 0;
    uint32_t m_kind = 0;
    int m_shown_index = -1;
    bool m_look_more = false;
    bool m_layer_more = false;
    bool m_text_layer = false;
    bool m_shape_layer = false;
    bool m_rectangle_layer = false;
    int m_usage = usage_none;
    QString m_graphic_dir;
};

// The style window's form, when the style document has one; the current style
// document's.
STYLE_VIEW* style_view_of(const STYLE_DOC* document);
STYLE_VIEW* current_style_view();
// The title view scaled or sized: the style window's Fixed aspect goes off.
void style_view_clear_fixed_aspect();
