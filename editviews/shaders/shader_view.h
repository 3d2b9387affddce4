// SHADER_VIEW: the shader window's form. It mixes a colour being edited (the component
// fields in RGB or HSV, the two palettes, the eyedropper, the current shader's colour) and
// hands what it builds to the shader document's target, which runs it as its own command:
// the Set Shader Color action (menu, Enter, a right click on the current colour) builds a
// colour from the four fields, and the 18 preset swatches select (click) or store (right
// click) a preset. The kind radios switch the target's shader to the remembered shader of
// another kind. The ramp, texture, video and CAP pages (shader_*_page.h) show beside the
// colour controls (below them in a narrow window) for a shader of their kind and build its
// new shader; the keyhole has no fields. A shader that cannot be built changes nothing and
// the status line says so; a field out of its range says so itself and nothing changes
// either.
#pragma once

#include "core/kobj.h"
#include "platform/view_window.h"
#include "pixels/color_shader.h"

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class COLOR_BUTTON;
class COMMAND_TARGET;
class EYEBUT;
class KCOLOR;
class NUM_EDIT;
class PALETTE1D_BUTTON;
class PALETTE2D_BUTTON;
class QLabel;
class QPushButton;
class QRadioButton;
class SHADER;
class SHADER_BUTTON;
class SHADER_CAP_PAGE;
class SHADER_DOC;
class SHADER_PAGE;
class SHADER_RAMP_PAGE;
class SHADER_TEXTURE_PAGE;
class SHADER_VIDEO_PAGE;

// The control and command ids of the form.
enum SHADER_VIEW_ID : int {
    id_kind_colour = 778,   // to 783: colour, ramp, texture, keyhole, video, CAP
    id_section_title = 918,
    id_current_colour = 858,
    id_display_rgb = 854,   // 855 HSV, 856 options
    id_comp_edit = 863,     // to 866: Comp1, Comp2, Comp3, opacity
    id_comp_radio = 867,    // to 870
    id_palette_2d = 977,
    id_palette_1d = 871,
    id_edited_colour = 810,
    id_legal = 1971,
    id_eyedropper = 857,
    id_preset_select = 33322,   // + n (1-18): the preset swatches
    id_preset_set = 33340,      // + n: set preset n (right click, menu)
    id_preset_face = 33464,     // + n (1-8): face shader from preset n
    face_preset_count = 8,
    id_text_bar_face_colour = 538,   // the text bar's face swatch: the face edited here
    id_set_shader_colour = 1575,
    id_ramp_corner = 947,       // to 950: top left, top right, bottom left, bottom right
    id_ramp_hilight = 809,
    id_copy_shader = 32828,
    id_reset_shader_presets = 33320,
    id_save_shader_presets = 33212,
    id_save_shader_presets_as = 33213,
};

// Private messages: a texture's or a clip's file could not be opened (said in an error box).
inline constexpr uint32_t WM_TEXTURE_FILE_ERROR = 0x241F;
inline constexpr uint32_t WM_CLIP_FILE_ERROR = 0x2421;

// A maker of the shaders of the kinds other than colour (ramp 1, texture 2, keyhole 3,
// video 4, CAP 5) in place of the form's own pages. Unset: the pages build them.
struct SHADER_PAGES {
    // The shader the page's fields make; null when they make none.
    std::function<SHADER*(int page)> build;
};
SHADER_PAGES set_shader_pages(SHADER_PAGES pages);

class SHADER_VIEW : public DOC_VIEW {
    Q_OBJECT
public:
    enum PAGE : int { page_colour = 0, page_ramp, page_texture, page_keyhole, page_video, page_cap };
    enum DISPLAY : int { display_rgb = 0, display_hsv = 1, display_options = 2 };

    explicit SHADER_VIEW(QWidget* parent = nullptr);
    ~SHADER_VIEW() override;

    SHADER_DOC* GetShaderDocument() const;
    // The page kind of a shader: texture 2, ramp 1, keyhole 3, clip 5, video 4, else 0.
    static int KindOf(const SHADER* shader);

    void OnInitialUpdate() override;
    void OnUpdate(DOC_VIEW* sender, intptr_t hint, void* hint_object) override;
    void OnActivateView(bool active) override;
    int OnIdleUpdate(int count);

    // The target's shader is not the one last shown.
    bool ShownShaderChanged();
    // The page of the shader's kind shown and loaded from it. A page switch moves the
    // focus, which may finish an edit; that runs nothing meanwhile (IsUpdating).
    void ShowShader(SHADER* shader);

    // ---- the colour being edited ----
    KCOLOR* EditedColour() const { return m_edited.get(); }
    void SetEditedColour(const KCOLOR* colour);
    // The colour of the four fields in the colour model; null (the field has said why)
    // when a field is out of range or holds no number.
    KPTR<KCOLOR> ColourFromFields();
    // The colour being edited from the fields; false when they make none.
    bool TakeFields();
    // Builds the shader of the page and hands it to the target; false (nothing changed,
    // the status line says so) when none could be built or there is no target.
    bool Apply();
    // The current graphic's window is activated: the keyboard goes back to the title.
    void ReturnToTitle();
    // Apply from a control of a page: skipped while a texture or clip is being loaded.
    void ApplyUnlessLoading();
    // The page's shader from its fields and the target's current shader; null with refused
    // set when a field refused its value (or one is being read already).
    KPTR<SHADER> BuildPage(SHADER_PAGE* page, bool& refused);
    // The shader to the target; false (said on the status line) when it was not taken.
    bool GiveShader(SHADER* shader);
    // The page shown again from the target's current shader.
    void ReloadPage();
    // The last shader of the kind shown in this window (null when none).
    SHADER* Remembered(int kind) const;
    bool IsLoading() const { return m_loading; }
    // The form is showing the target's shader: a page put away meanwhile takes the focus
    // from its edit, whose finished edit then asks for nothing.
    bool IsUpdating() const { return m_updating; }
    // Marks a texture or clip load in progress; a load already going on, or one asked for
    // while the form shows the target's shader, makes Started false.
    class LOADING {
    public:
        explicit LOADING(SHADER_VIEW* view) : m_view(view), m_started(!view->m_loading && !view->m_updating)
        {
            if (m_started)
                view->m_loading = true;
        }
        ~LOADING()
        {
            if (m_started)
                m_view->m_loading = false;
        }
        LOADING(const LOADING&) = delete;
        LOADING& operator=(const LOADING&) = delete;
        bool Started() const { return m_started; }

    private:
        SHADER_VIEW* m_view;
        bool m_started;
    };
    // Set Shader Color: the fields, then Apply.
    bool SetShaderColour();
    // The colour being edited into a corner of the target's ramp (0 top left, 1 top right,
    // 2 bottom left, 3 bottom right) or its highlight (4); false without a ramp.
    bool SetRampColour(int which);

    // ---- the form's choices ----
    void SwitchKind(int kind);
    void SetDisplayMode(int mode);
    void SetCheckedComponent(int component);
    // The legality button: a legal colour is reported, another made legal.
    void CompositeCheck();
    void SelectPreset(int n);
    void RefreshPresets();
    // Alt with a letter; true when the key is the form's (run unless only asked).
    bool HandleAltKey(int key, bool run = true);

    int Page() const { return m_page; }
    int NewPage() const { return m_new_page; }
    int DisplayMode() const { return m_display; }
    int ColourModel() const { return m_model; }
    int CheckedComponent() const { return m_checked; }
    bool IsActive() const { return m_active; }
    NUM_EDIT* Field(int i) const { return m_fields[size_t(i)]; }
    QRadioButton* ComponentRadio(int i) const { return m_comp_radios[size_t(i)]; }
    QRadioButton* KindRadio(int i) const { return m_kind_radios[size_t(i)]; }
    QRadioButton* DisplayRadio(int i) const { return m_display_radios[size_t(i)]; }
    SHADER_BUTTON* PresetButton(int n) const { return n >= 1 && n <= 18 ? m_presets[size_t(n - 1)] : nullptr; }
    COLOR_BUTTON* CurrentColourButton() const { return m_current; }
    COLOR_BUTTON* EditedColourButton() const { return m_edited_button; }
    QPushButton* LegalButton() const { return m_legal; }
    PALETTE2D_BUTTON* Palette2D() const { return m_palette2d; }
    PALETTE1D_BUTTON* Palette1D() const { return m_palette1d; }
    EYEBUT* Eyedropper() const { return m_eye; }
    SHADER_RAMP_PAGE* RampPage() const { return m_ramp_page; }
    SHADER_TEXTURE_PAGE* TexturePage() const { return m_texture_page; }
    SHADER_VIDEO_PAGE* VideoPage() const { return m_video_page; }
    SHADER_CAP_PAGE* CapPage() const { return m_cap_page; }
    // The page of the kind (null for colour and keyhole).
    SHADER_PAGE* PageOf(int kind) const;
    QString Title() const { return m_title; }
    void SetTitle(const QString& title) { m_new_title = title; }

    // The arrangement for a window narrower than the pages beside the colour controls need
    // (they then lie below them); the form takes the one its window's width calls for.
    bool IsNarrow() const { return m_narrow; }
    void Arrange(bool narrow);
    // The size laid out wide (the pages beside), and the least the narrow arrangement needs.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    intptr_t OnPrivateMessage(uint32_t number, intptr_t first, intptr_t second, bool& handled) override;

private:
    static constexpr QSize wide_size{690, 362};
    static constexpr int narrow_width = 300;
    static constexpr int narrow_page_top = 388;
    struct PLACE {
        QPointer<QWidget> control;
        QRect wide, narrow;
    };
    void NotePlaces(QWidget* presets_label);
    QSize NarrowSize() const;
    void FitToParent();

    void LoadFields(SHADER* shader);
    void ShowComponentControls();
    void SetPalettes();
    void Remember(SHADER* shader);

    std::array<QRadioButton*, 6> m_kind_radios{};
    std::array<QRadioButton*, 3> m_display_radios{};
    std::array<QRadioButton*, 4> m_comp_radios{};
    std::array<NUM_EDIT*, 4> m_fields{};
    std::array<SHADER_BUTTON*, 18> m_presets{};
    QLabel* m_section = nullptr;
    COLOR_BUTTON* m_current = nullptr;
    COLOR_BUTTON* m_edited_button = nullptr;
    PALETTE2D_BUTTON* m_palette2d = nullptr;
    PALETTE1D_BUTTON* m_palette1d = nullptr;
    QPushButton* m_legal = nullptr;
    EYEBUT* m_eye = nullptr;
    SHADER_RAMP_PAGE* m_ramp_page = nullptr;
    SHADER_TEXTURE_PAGE* m_texture_page = nullptr;
    SHADER_VIDEO_PAGE* m_video_page = nullptr;
    SHADER_CAP_PAGE* m_cap_page = nullptr;

    bool m_initialised = false;
    bool m_loading = false;
    bool m_updating = false;
    // The default graphic folder the file names of the pages are shown against.
    QString m_graphic_folder;
    bool m_reading_fields = false;
    bool m_active = false;
    KPTR<SHADER> m_last_shown;
    std::array<KPTR<SHADER>, 6> m_remembered;
    KPTR<KCOLOR> m_edited;
    int m_checked = 2;
    int m_page = -1;
    int m_new_page = 0;
    int m_display = display_hsv;
    int m_model = 2;
    QString m_title;
    QString m_new_title;
    std::unique_ptr<COMMAND_TARGET> m_commands;
    std::vector<PLACE> m_places;
    bool m_narrow = false;
    QPointer<QWidget> m_watched_parent;
};
