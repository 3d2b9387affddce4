/*
 * Lays out the shader form and moves shaders between it and the SHADER_DOC. On the way in,
 * OnUpdate takes the document's current shader, ShowShader picks the page, LoadFields fills the
 * controls and Remember keeps copies by kind. On the way out, Apply builds a shader from the page
 * in m_new_page and GiveShader hands it to the document. The colour being edited, m_edited, is
 * separate: changing it does not change the target. The flags m_updating, m_reading_fields and
 * m_loading keep focus changes that the form itself causes from being taken as edits.
 */
#include "editviews/shaders/shader_view.h"

#include "editviews/editviews_registrations.h"
#include "editviews/shaders/shader_buttons.h"
#include "editviews/shaders/shader_cap_page.h"
#include "editviews/shaders/shader_doc.h"
#include "editviews/shaders/shader_ramp_page.h"
#include "editviews/shaders/shader_texture_page.h"
#include "editviews/shaders/shader_video_page.h"
#include "core/errors.h"
#include "shell/file_preferences.h"
#include "editviews/textinput/keyboard.h"
#include "shell/recorded_calls.h"
#include "klang/command_registry.h"
#include "klang/execute.h"
#include "klang/kval.h"
#include "render/clip_shader.h"
#include "pixels/color_shader.h"
#include "render/keyhole.h"
#include "render/ramp.h"
#include "render/texture.h"
#include "shell/child_frame.h"
#include "shell/clipboard.h"
#include "shell/doc_manager.h"
#include "shell/controls/fcontrols.h"
#include "shell/controls/num_edit.h"
#include "shell/controls/palette_picker.h"
#include "shell/main_frame.h"
#include "shell/message_policy.h"
#include "shell/status_line.h"

#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <cmath>
#include <typeinfo>

namespace
{
// When the build hook is set, Apply uses it for every kind but colour, in place of the page's own
// Build. It is looked up at each Apply, so a new hook works at once.
SHADER_PAGES& pages()
{
    static SHADER_PAGES hooks;
    return hooks;
}

// The commands each kind radio falls back on when no shader of the kind is remembered.
const char* const kind_command_text[6] = {nullptr, "ramp", "texture", "keyhole", "video_shader", "cap_shader"};
// Indexed by kind, like the command texts: the order has to stay that of page_colour to page_cap,
// since the same index is passed to SwitchKind and compared with KindOf.
const char* const kind_labels[6] = {"&Color", "Ra&mp", "Te&xture", "&Keyhole", "&Video", "C&AP"};
const char* const rgb_labels[3] = {"Re&d", "Gree&n", "Blu&e"};
const char* const hsv_labels[3] = {"Hu&e", "&Sat", "Val&ue"};

// One decimal, as the fields show it.
double one_decimal(double value)
{
    // Rounds to the nearest tenth for values from zero up: 66.667 becomes 666.67, then 667.17 with
    // the half added, is cut to 667 and gives 66.7.
    return std::trunc(value * 10.0 + 0.5) / 10.0;
}

// The object a command text makes, when it is a shader.
KPTR<SHADER> shader_of_command(const char* text)
{
    // The colour kind's text is null and ends here. An error text, a result that holds no object
    // and an object that is no shader also give null, so the caller has one case to test.
    if (!text || !command_index())
        return KPTR<SHADER>();
    QString error;
    const KVAL* result = execute_command_guarded(QString::fromLatin1(text), error);
    if (!result || !error.isEmpty())
        return KPTR<SHADER>();
    return KPTR<SHADER>(dynamic_cast<SHADER*>(k_object_or_null(*result)));
}

void cannot_build()
{
    status_message("The shader could not be made: nothing was changed");
    error_beep();
}

// The menu commands of the shader window while its view lives: the document's menu and
// the right clicks of the swatches.
class SHADER_COMMANDS : public COMMAND_TARGET {
public:
    explicit SHADER_COMMANDS(SHADER_VIEW* view) : m_view(view), m_frame_object(get_main_frame())
    {
        if (MAIN_FRAME* frame = Frame())
            frame->AddCommandTarget(this, true);
    }
    ~SHADER_COMMANDS() override
    {
        // The view goes with the main frame's windows too: a frame already being
        // destroyed is no longer a main frame to tell.
        if (MAIN_FRAME* frame = Frame())
            frame->RemoveCommandTarget(this);
    }

    bool OnCommand(int id) override
    {
        SHADER_DOC* document = m_view->GetShaderDocument();
        if (!document)
            return false;
        // Preset ids are the base plus a number from 1, so id_preset_set + 3 means preset 3 and
        // the base itself is no preset. The ramp corners below count from 0 and include their
        // base, hence the different comparisons.
        if (id > id_preset_set && id <= id_preset_set + SHADER_DOC::preset_count) {
            call_routine_as_command(EXEC_RUN, cmd_set_shader_preset, {int32_t(id - id_preset_set)});
            return true;
        }
        if (id > id_preset_select && id <= id_preset_select + SHADER_DOC::preset_count) {
            m_view->SelectPreset(id - id_preset_select);
            return true;
        }
        if (id > id_preset_face && id <= id_preset_face + face_preset_count) {
            // The text bar's face swatch becomes the target (its command shows this
            // window), then the preset goes to it.
            if (MAIN_FRAME* frame = Frame())
                frame->RunCommand(id_text_bar_face_colour);
            m_view->SelectPreset(id - id_preset_face);
            return true;
        }
        if (id >= id_ramp_corner && id < id_ramp_corner + 4) {
            m_view->SetRampColour(id - id_ramp_corner);
            return true;
        }
        switch (id) {
        case id_set_shader_colour: m_view->SetShaderColour(); return true;
        // The highlight colour is number 4 in SetRampColour, after the corners 0 to 3.
        case id_ramp_hilight: m_view->SetRampColour(4); return true;
        case id_copy_shader: call_copy(EXEC_RUN, clip_format_shader); return true;
        case id_reset_shader_presets: call_clear(EXEC_RUN, 5, -1); return true;
        case id_save_shader_presets: document->DoFileSave(); return true;
        case id_save_shader_presets_as: call_file_save_as(EXEC_RUN, QString(), kind_shader); return true;
        default: return false;
        }
    }

    // Answers for the same ids as OnCommand, so a command added there needs a case here too. False
    // leaves the item to other command targets.
    bool OnUpdateCommand(COMMAND_UI& ui) override
    {
        SHADER_DOC* document = m_view->GetShaderDocument();
        if (!document)
            return false;
        const int id = ui.id;
        if (id == id_set_shader_colour) {
            ui.Enable(dynamic_cast<KCOLOR*>(document->GetCurrentShader().get()) != nullptr);
            return true;
        }
        if ((id >= id_ramp_corner && id < id_ramp_corner + 4) || id == id_ramp_hilight) {
            ui.Enable(dynamic_cast<RAMP*>(document->GetCurrentShader().get()) != nullptr);
            return true;
        }
        const bool preset = (id > id_preset_set && id <= id_preset_set + SHADER_DOC::preset_count) ||
                            (id > id_preset_select && id <= id_preset_select + SHADER_DOC::preset_count) ||
                            (id > id_preset_face && id <= id_preset_face + face_preset_count);
        if (preset || id == id_copy_shader || id == id_reset_shader_presets || id == id_save_shader_presets ||
            id == id_save_shader_presets_as) {
            ui.Enable(true);
            return true;
        }
        return false;
    }

private:
    // While the frame is being destroyed its MAIN_FRAME part goes first, so the cast gives null
    // even before the QPointer has emptied itself.
    MAIN_FRAME* Frame() const { return qobject_cast<MAIN_FRAME*>(m_frame_object.data()); }

    SHADER_VIEW* m_view;
    QPointer<QObject> m_frame_object;
};

} // namespace

SHADER_PAGES set_shader_pages(SHADER_PAGES hooks)
{
    SHADER_PAGES previous = std::move(pages());
    pages() = std::move(hooks);
    return previous;
}

// ---------------------------------------------------------------------------------------
// The form

SHADER_VIEW::SHADER_VIEW(QWidget* parent) : DOC_VIEW(parent)
{
    setObjectName(QStringLiteral("SHADER_VIEW"));
    const auto place = [](QWidget* control, int id, int x, int y, int w, int h) {
        control->setGeometry(x, y, w, h);
        set_dlg_item_id(control, id);
    };
    // Three groups of radios, each exclusive in itself.
    auto* kinds = new QButtonGroup(this);
    auto* displays = new QButtonGroup(this);
    auto* components = new QButtonGroup(this);
    // The kinds down the left.
    for (int i = 0; i < 6; ++i) {
        auto* radio = new QRadioButton(QString::fromLatin1(kind_labels[i]), this);
        place(radio, id_kind_colour + i, 6, 6 + i * 22, 80, 20);
        // The radio reacts to clicked only. ShowShader checks the radios by program, which does
        // not emit clicked, so showing a shader never switches its kind.
        connect(radio, &QRadioButton::clicked, this, [this, i] { SwitchKind(i); });
        kinds->addButton(radio, i);
        m_kind_radios[size_t(i)] = radio;
    }
    // Keyhole, video and CAP show only for a shader that already is one.
    for (int i = page_keyhole; i <= page_cap; ++i) {
        m_kind_radios[size_t(i)]->setEnabled(false);
        m_kind_radios[size_t(i)]->hide();
    }

    m_section = new QLabel(QStringLiteral("Color"), this);
    place(m_section, id_section_title, 96, 4, 120, 18);
    m_current = new COLOR_BUTTON(this);
    place(m_current, id_current_colour, 96, 24, 60, 40);
    m_current->SetRightClickCommand(id_set_shader_colour);
    // A click on the target's colour copies it into the colour being edited; the target stays as
    // it is.
    connect(m_current, &QPushButton::clicked, this, [this] { SetEditedColour(m_current->GetColor()); });

    const char* const display_labels[3] = {"R&GB", "&HSV", "&Options"};
    for (int i = 0; i < 3; ++i) {
        auto* radio = new QRadioButton(QString::fromLatin1(display_labels[i]), this);
        place(radio, id_display_rgb + i, 166 + i * 66, 24, 76, 20);
        connect(radio, &QRadioButton::clicked, this, [this, i] { SetDisplayMode(i); });
        displays->addButton(radio, i);
        m_display_radios[size_t(i)] = radio;
    }
    for (int i = 0; i < 4; ++i) {
        auto* radio = new QRadioButton(this);
        place(radio, id_comp_radio + i, 166, 52 + i * 26, 80, 22);
        connect(radio, &QRadioButton::clicked, this, [this, i] { SetCheckedComponent(i); });
        components->addButton(radio, i);
        m_comp_radios[size_t(i)] = radio;
        auto* field = new NUM_EDIT(this);
        place(field, id_comp_edit + i, 250, 52 + i * 26, 60, 22);
        // The starting range fits percentages. ShowComponentControls widens the first field to 360
        // when it holds a hue.
        field->SetRange(0.0, 100.0);
        field->SetStep(1.0);
        m_fields[size_t(i)] = field;
    }
    m_comp_radios[3]->setText(QStringLiteral("Opacit&y"));

    m_palette2d = new PALETTE2D_BUTTON(this);
    place(m_palette2d, id_palette_2d, 96, 160, 140, 110);
    connect(m_palette2d, &QPushButton::clicked, this, [this] { SetEditedColour(m_palette2d->GetClickedColor()); });
    m_palette1d = new PALETTE1D_BUTTON(this);
    place(m_palette1d, id_palette_1d, 242, 160, 24, 110);
    connect(m_palette1d, &QPushButton::clicked, this, [this] { SetEditedColour(m_palette1d->GetClickedColor()); });
    m_edited_button = new COLOR_BUTTON(this);
    place(m_edited_button, id_edited_colour, 96, 70, 60, 40);
    m_legal = new QPushButton(QStringLiteral("Legal"), this);
    place(m_legal, id_legal, 96, 120, 60, 28);
    m_legal->setCheckable(true);
    connect(m_legal, &QPushButton::clicked, this, [this] { CompositeCheck(); });
    m_eye = new EYEBUT(this);
    place(m_eye, id_eyedropper, 272, 160, 38, 30);
    m_eye->setText(QStringLiteral("EYEDROPPER"));

    auto* presets_label = new QLabel(QStringLiteral("Preset Shaders"), this);
    presets_label->setGeometry(6, 278, 140, 18);
    for (int n = 1; n <= SHADER_DOC::preset_count; ++n) {
        auto* swatch = new SHADER_BUTTON(this);
        // Nine swatches to a row, counted from 1: preset 10 gives column 0 and row 1, so it sits
        // at x 6, y 328, right under preset 1.
        const int column = (n - 1) % 9, row = (n - 1) / 9;
        place(swatch, id_preset_select + n, 6 + column * 34, 298 + row * 30, 32, 28);
        swatch->SetRightClickCommand(id_preset_set + n);
        connect(swatch, &QPushButton::clicked, this, [this, n] { SelectPreset(n); });
        m_presets[size_t(n - 1)] = swatch;
    }
    // The page of the shader's kind shows to the right of the colour controls.
    m_ramp_page = new SHADER_RAMP_PAGE(this);
    m_texture_page = new SHADER_TEXTURE_PAGE(this);
    m_video_page = new SHADER_VIDEO_PAGE(this);
    m_cap_page = new SHADER_CAP_PAGE(this);
    for (SHADER_PAGE* page : {static_cast<SHADER_PAGE*>(m_ramp_page), static_cast<SHADER_PAGE*>(m_texture_page),
                              static_cast<SHADER_PAGE*>(m_video_page), static_cast<SHADER_PAGE*>(m_cap_page)})
        page->move(384, 4);
    // Must come after every control has its place and the pages have been moved, because the
    // geometry found now is stored as the wide arrangement.
    NotePlaces(presets_label);
    setMinimumSize(wide_size);
    // The form's Alt keys and Enter, wherever the focus is in it.
    installEventFilter(this);
    // Reaches only the controls that exist now, those inside the pages included. One created later
    // would need the filter installed by hand, or Alt keys and Enter would not work in it.
    for (QWidget* control : findChildren<QWidget*>())
        control->installEventFilter(this);
}

// The form has two arrangements: the pages beside the colour controls where its window is
// wide enough for both, and in a narrower window (the shader column beside a graphic on a
// smaller screen) the kind radios in a row across the top, the colour controls under them,
// the presets in narrower swatches and the page below, so that nothing is cut at the side.
void SHADER_VIEW::NotePlaces(QWidget* presets_label)
{
    m_places.clear();
    const auto note = [this](QWidget* control, const QRect& narrow) {
        m_places.push_back({control, control->geometry(), narrow});
    };
    // Colour controls: left by the kind column's width, down by the row the kinds take.
    const QPoint shifted(-90, 26);
    // Keyhole, video and CAP share the fourth place, at x 222. They never overlap, since
    // ShowShader makes only the radio of the shown kind visible among these three.
    for (int i = 0; i < 6; ++i)
        note(m_kind_radios[size_t(i)], QRect(6 + std::min(i, 3) * 72, 4, 72, 20));
    for (QWidget* control : std::initializer_list<QWidget*>{m_section, m_current, m_palette2d, m_palette1d,
                                                              m_edited_button, m_legal, m_eye})
        note(control, control->geometry().translated(shifted));
    for (int i = 0; i < 3; ++i)
        note(m_display_radios[size_t(i)], m_display_radios[size_t(i)]->geometry().translated(shifted));
    for (int i = 0; i < 4; ++i) {
        note(m_comp_radios[size_t(i)], m_comp_radios[size_t(i)]->geometry().translated(shifted));
        note(m_fields[size_t(i)], m_fields[size_t(i)]->geometry().translated(shifted));
    }
    note(presets_label, QRect(6, 304, 140, 18));
    // Here n counts from 0. The last swatch of a row ends at 6 + 8 * 32 + 30 = 292, against 310 in
    // the wide arrangement.
    for (int n = 0; n < SHADER_DOC::preset_count; ++n)
        note(m_presets[size_t(n)], QRect(6 + (n % 9) * 32, 322 + (n / 9) * 30, 30, 28));
    for (QWidget* page : std::initializer_list<QWidget*>{m_ramp_page, m_texture_page, m_video_page, m_cap_page})
        note(page, QRect(QPoint(0, narrow_page_top), page->size()));
}

QSize SHADER_VIEW::NarrowSize() const
{
    int height = 0;
    // The tallest page counts, not the one showing, so the minimum size stays the same when the
    // kind changes.
    for (QWidget* page : std::initializer_list<QWidget*>{m_ramp_page, m_texture_page, m_video_page, m_cap_page})
        height = std::max(height, page->height());
    return QSize(narrow_width, narrow_page_top + height + 4);
}

void SHADER_VIEW::Arrange(bool narrow)
{
    if (narrow == m_narrow)
        return;
    m_narrow = narrow;
    for (const PLACE& place : m_places)
        if (place.control)
            place.control->setGeometry(narrow ? place.narrow : place.wide);
    // The minimum has to follow the arrangement: left at wide_size, it would keep the form too
    // wide for the narrow window.
    setMinimumSize(narrow ? NarrowSize() : wide_size);
}

QSize SHADER_VIEW::sizeHint() const
{
    return wide_size;
}

QSize SHADER_VIEW::minimumSizeHint() const
{
    return NarrowSize();
}

bool SHADER_VIEW::event(QEvent* event)
{
    // The window the form scrolls in tells it the width it has.
    if (event->type() == QEvent::ParentChange) {
        // The filter moves along with the form, because eventFilter learns of a new width from the
        // parent's resize events. The new parent may already be narrow, so the fit is done at once
        // too.
        if (m_watched_parent)
            m_watched_parent->removeEventFilter(this);
        m_watched_parent = parentWidget();
        if (m_watched_parent)
            m_watched_parent->installEventFilter(this);
        FitToParent();
    }
    return DOC_VIEW::event(event);
}

void SHADER_VIEW::FitToParent()
{
    // The parent's width is what counts, not the form's own: in the wide arrangement the minimum
    // size keeps the form at wide_size or more, so its own width would never call for the narrow
    // one.
    if (QWidget* room = parentWidget())
        Arrange(room->width() < wide_size.width());
}

SHADER_VIEW::~SHADER_VIEW()
{
    if (m_watched_parent)
        m_watched_parent->removeEventFilter(this);
    // The command target goes first, while the view it points to is still whole.
    m_commands.reset();
    if (SHADER_DOC* document = GetShaderDocument()) {
        // These callbacks hold this view's address. A document that lives on must not be able to
        // call them once the view is gone.
        document->refresh_buttons = nullptr;
        document->close_window = nullptr;
        document->edited_colour = nullptr;
        document->set_edited_colour = nullptr;
    }
}

SHADER_DOC* SHADER_VIEW::GetShaderDocument() const
{
    return dynamic_cast<SHADER_DOC*>(GetDocument());
}

int SHADER_VIEW::KindOf(const SHADER* shader)
{
    if (dynamic_cast<const TEXTURE*>(shader))
        return page_texture;
    if (dynamic_cast<const RAMP*>(shader))
        return page_ramp;
    if (dynamic_cast<const KEYHOLE*>(shader))
        return page_keyhole;
    if (dynamic_cast<const CLIP_SHDR*>(shader))
        return page_cap;
    if (dynamic_cast<const VIDEO_SHDR*>(shader))
        return page_video;
    // Null ends here too, since every cast of it fails, and so does any shader of no listed kind.
    // A result of page_colour therefore does not prove that there is a KCOLOR; LoadFields tests
    // for one itself.
    return page_colour;
}

void SHADER_VIEW::OnInitialUpdate()
{
    if (SHADER_DOC* document = GetShaderDocument()) {
        document->refresh_buttons = [this] { RefreshPresets(); };
        document->close_window = [this] {
            // Walks up to the nearest child frame and hides it; the view and its callbacks stay in
            // place for the next time it is shown.
            for (QWidget* up = parentWidget(); up; up = up->parentWidget())
                if (auto* frame = qobject_cast<CHILD_FRAME*>(up)) {
                    frame->ShowFrame(false);
                    return;
                }
        };
        document->edited_colour = [this] { return EditedColour(); };
        document->set_edited_colour = [this](KCOLOR* colour) { SetEditedColour(colour); };
    }
    if (!m_commands)
        m_commands = std::make_unique<SHADER_COMMANDS>(this);
    // OnUpdate and ReloadPage do nothing until this is set, so it has to come before the first
    // OnUpdate at the end of this method.
    m_initialised = true;
    SetDisplayMode(m_display);
    RefreshPresets();
    DOC_VIEW::OnInitialUpdate();
    OnUpdate(nullptr, 0, nullptr);
}

void SHADER_VIEW::RefreshPresets()
{
    SHADER_DOC* document = GetShaderDocument();
    if (!document)
        return;
    // Presets count from 1 in ids and commands but from 0 in GetPreset and m_presets, hence the n
    // - 1.
    for (int n = 1; n <= SHADER_DOC::preset_count; ++n)
        m_presets[size_t(n - 1)]->SetShader(static_cast<const SHADER*>(document->GetPreset(n - 1)));
}

bool SHADER_VIEW::ShownShaderChanged()
{
    SHADER_DOC* document = GetShaderDocument();
    if (!document)
        return false;
    const KPTR<SHADER> current = document->GetCurrentShader();
    // With nothing shown yet, or no current shader, the answer is that it changed, so the caller
    // loads the fields rather than trusting what they hold.
    return !m_last_shown || !current || !m_last_shown->IsEquivalent(current.get());
}

namespace
{
// The form shows the target's shader: edits finished meanwhile ask for nothing.
class UPDATING_SCOPE {
public:
    explicit UPDATING_SCOPE(bool& flag) : m_flag(flag), m_had(flag) { flag = true; }
    // Puts back the value found, not false: ShowShader opens a scope inside the one of OnUpdate,
    // and the flag must stay set until the outer one ends.
    ~UPDATING_SCOPE() { m_flag = m_had; }
    UPDATING_SCOPE(const UPDATING_SCOPE&) = delete;
    UPDATING_SCOPE& operator=(const UPDATING_SCOPE&) = delete;

private:
    bool& m_flag;
    bool m_had;
};
} // namespace

void SHADER_VIEW::OnUpdate(DOC_VIEW*, intptr_t, void*)
{
    SHADER_DOC* document = GetShaderDocument();
    if (!document || !m_initialised)
        return;
    // Held here: the target drops its own shader the moment it is given another.
    const KPTR<SHADER> current = document->GetCurrentShader();
    const UPDATING_SCOPE updating(m_updating);
    ShowShader(current.get());
    document->UpdateTitle();
    // An equivalent shader leaves the fields alone, so text half typed survives an update that
    // changed nothing. The target may still be another one, which is why the texture page's file
    // box is refreshed in that case.
    if (ShownShaderChanged()) {
        LoadFields(current.get());
        Remember(current.get());
    } else if (KindOf(current.get()) == page_texture) {
        m_texture_page->RefreshFileBox();
    }
}

// Does the work of OnUpdate without comparing shaders, for cases where the controls are out of
// step although the shader is the same, as after a refused entry or a move of the graphic folder.
void SHADER_VIEW::ReloadPage()
{
    SHADER_DOC* document = GetShaderDocument();
    if (!document || !m_initialised)
        return;
    const KPTR<SHADER> current = document->GetCurrentShader();
    const UPDATING_SCOPE updating(m_updating);
    ShowShader(current.get());
    LoadFields(current.get());
    Remember(current.get());
}

void SHADER_VIEW::ShowShader(SHADER* shown)
{
    const KPTR<SHADER> shader(shown);
    const UPDATING_SCOPE updating(m_updating);
    const int kind = KindOf(shader.get());
    // Nothing to do while the same page shows. Callers that need the radios and pages set again
    // put -1 into m_page first, which matches no kind.
    if (kind == m_new_page && kind == m_page && m_new_title == m_title)
        return;
    m_new_page = kind;
    m_title = m_new_title;
    // The colour controls show for every kind; the page of the kind beside them.
    m_page = kind;
    for (int i = 0; i < 6; ++i) {
        QRadioButton* radio = m_kind_radios[size_t(i)];
        if (i >= page_keyhole) {
            radio->setVisible(i == kind);
            radio->setEnabled(i == kind);
        }
        radio->setChecked(i == kind);
    }
    m_section->setText(kind == page_ramp ? QStringLiteral("Colors") : QStringLiteral("Color"));
    // Colour and keyhole have no page, so for them all four pages are hidden and only the colour
    // controls remain.
    for (int i = page_ramp; i <= page_cap; ++i)
        if (SHADER_PAGE* page = PageOf(i))
            page->setVisible(i == kind);
    LoadFields(shader.get());
}

SHADER_PAGE* SHADER_VIEW::PageOf(int kind) const
{
    switch (kind) {
    case page_ramp: return m_ramp_page;
    case page_texture: return m_texture_page;
    case page_video: return m_video_page;
    case page_cap: return m_cap_page;
    default: return nullptr;
    }
}

SHADER* SHADER_VIEW::Remembered(int kind) const
{
    return kind >= 0 && kind <= page_cap ? m_remembered[size_t(kind)].get() : nullptr;
}

void SHADER_VIEW::Remember(SHADER* shader)
{
    // Copies, not the shader itself: one changed in place would otherwise always equal what it is
    // compared with, and SwitchKind would later give back the changed one.
    m_last_shown = static_cast<SHADER*>(KOBJ::CloneOrNull(shader));
    if (shader)
        m_remembered[size_t(KindOf(shader))] = static_cast<SHADER*>(KOBJ::CloneOrNull(shader));
}

void SHADER_VIEW::LoadFields(SHADER* shader)
{
    if (SHADER_PAGE* page = PageOf(KindOf(shader))) {
        page->Load(shader);
        m_graphic_folder = graphic_default_folder();
        return;
    }
    auto* colour = dynamic_cast<KCOLOR*>(shader);
    // A null shader or a keyhole stops here, leaving the colour being edited as it was.
    if (!colour || KindOf(shader) != page_colour)
        return;
    // The options display belongs to ramps: a colour is shown in its own model.
    if (m_display == display_options) {
        m_display = colour->Model() == color_model_rgb ? display_rgb : display_hsv;
        m_model = colour->Model() == color_model_rgb ? 1 : 2;
        // Has to run before the values go in: it sets the labels and the range of the first field,
        // which must reach 360 before a hue such as 240 is shown.
        ShowComponentControls();
    }
    m_current->SetColor(colour);
    SetEditedColour(colour);
}

void SHADER_VIEW::SetEditedColour(const KCOLOR* colour)
{
    if (!colour)
        return;
    // The colour given may be a picker's own, which the palettes replace below: only the
    // copy is used from here on.
    m_edited = static_cast<KCOLOR*>(KOBJ::CloneOrNull(colour));
    const KCOLOR& edited = *m_edited;
    m_edited_button->SetColor(&edited);
    m_fields[3]->SetValue(one_decimal(edited.Opacity()));
    // The three components of each model are taken as numbered in a row, so adding 0, 1 or 2 to
    // the first gives the one for each field. SetPalettes counts on the same.
    const int first = m_model == 2 ? color_component_hue : color_component_red;
    const int space = m_model == 2 ? color_model_hsv : color_model_rgb;
    // The fields show tenths while m_edited keeps the full value. A colour later taken from the
    // fields has the rounded numbers, so 33.333 comes back as 33.3.
    for (int i = 0; i < 3; ++i)
        m_fields[size_t(i)]->SetValue(one_decimal(edited.GetComponent(first + i, space)));
    SetPalettes();
    const bool legal = IsLegalColour(edited.ComputeRGB());
    m_legal->setChecked(legal);
    m_legal->setDown(!legal);
}

void SHADER_VIEW::SetPalettes()
{
    if (!m_edited)
        return;
    // The checked radio decides which component the palettes vary. Radio 3 is opacity and keeps
    // the alpha set here; with HSV and radio 1 the mode is the hue's number plus 1.
    int mode = color_component_alpha;
    if (m_checked < 3)
        mode = (m_model == 2 ? color_component_hue : color_component_red) + m_checked;
    const int model = m_model == 2 ? PALETTE_PICKER::mode_hsv : PALETTE_PICKER::mode_rgb;
    m_palette2d->SetColor(m_edited.get(), mode, model);
    m_palette1d->SetColor(m_edited.get(), mode, model);
}

KPTR<KCOLOR> SHADER_VIEW::ColourFromFields()
{
    // The message box of a field out of range takes the focus from the field: that focus
    // loss reads nothing again.
    if (m_reading_fields)
        return KPTR<KCOLOR>();
    m_reading_fields = true;
    double values[4] = {0, 0, 0, 0};
    bool read = true;
    // Stops at the first field that refuses, so the operator gets one message and not one for each
    // field.
    for (int i = 0; i < 4 && read; ++i)
        read = m_fields[size_t(i)]->ExchangeDouble(exchange_save, values[i], true);
    // Cleared before the test below returns; left set after a refusal, it would stop the fields
    // from ever being read again.
    m_reading_fields = false;
    if (!read)
        return KPTR<KCOLOR>();
    const uint8_t model = m_model == 2 ? color_model_hsv : color_model_rgb;
    return KPTR<KCOLOR>(new KCOLOR(model, values[0], values[1], values[2], values[3]));
}

// Changes only the colour being edited, never the target. False means that a field refused its
// text or that a read was already running, and m_edited is then unchanged.
bool SHADER_VIEW::TakeFields()
{
    KPTR<KCOLOR> colour = ColourFromFields();
    if (!colour)
        return false;
    SetEditedColour(colour.get());
    return true;
}

bool SHADER_VIEW::Apply()
{
    SHADER_DOC* document = GetShaderDocument();
    if (!document)
        return false;
    KPTR<SHADER> made;
    // A colour is always built from the fields, even with a build hook installed. Keyhole has
    // nothing to read, and the other kinds go through their page.
    if (m_new_page == page_colour) {
        KPTR<KCOLOR> colour = ColourFromFields();
        made = colour.get();
        if (!made)
            return false;   // the field has said why
    } else if (pages().build) {
        made = pages().build(m_new_page);
    } else if (m_new_page == page_keyhole) {
        made = new KEYHOLE();
    } else if (SHADER_PAGE* page = PageOf(m_new_page)) {
        bool refused = false;
        made = BuildPage(page, refused);
        if (refused)
            return false;   // the field has said why
    }
    // Nothing was made and no field complained, so the operator has not been told yet and the
    // message has to come from here.
    if (!made) {
        cannot_build();
        return false;
    }
    return GiveShader(made.get());
}

void SHADER_VIEW::ApplyUnlessLoading()
{
    // Drops the request while a file is being loaded or the form is being filled: the controls may
    // then hold a mix of old and new values.
    if (!m_loading && !m_updating)
        Apply();
}

KPTR<SHADER> SHADER_VIEW::BuildPage(SHADER_PAGE* page, bool& refused)
{
    SHADER_DOC* document = GetShaderDocument();
    // The message box of a field out of range takes the focus from the field: that focus
    // loss reads nothing again.
    if (!document || !page || m_reading_fields) {
        // Reported as refused so that Apply stays silent: when a read is already running, the
        // field concerned gives its own message.
        refused = true;
        return KPTR<SHADER>();
    }
    m_reading_fields = true;
    // Held for the whole build, as a field's message box may let the target take another shader
    // and drop this one while the page still reads from it.
    const KPTR<SHADER> current = document->GetCurrentShader();
    KPTR<SHADER> made = page->Build(current.get(), refused);
    m_reading_fields = false;
    return made;
}

bool SHADER_VIEW::GiveShader(SHADER* shader)
{
    SHADER_DOC* document = GetShaderDocument();
    if (!document || !shader || !document->SetCurrentShader(shader)) {
        cannot_build();
        return false;
    }
    return true;
}

bool SHADER_VIEW::SetShaderColour()
{
    // Reads the fields first, so a number typed but not yet left is part of the colour given.
    // Without this the target would get the colour from before the typing.
    if (!TakeFields())
        return false;
    SHADER_DOC* document = GetShaderDocument();
    if (!document || !m_edited)
        return false;
    // The colour being edited goes to the target whatever page shows.
    if (!document->SetCurrentShader(m_edited.get())) {
        cannot_build();
        return false;
    }
    return true;
}

bool SHADER_VIEW::SetRampColour(int which)
{
    SHADER_DOC* document = GetShaderDocument();
    const KPTR<SHADER> current = document ? document->GetCurrentShader() : KPTR<SHADER>();
    auto* ramp = dynamic_cast<RAMP*>(current.get());
    if (!ramp || !m_edited || which < 0 || which > 4) {
        cannot_build();
        return false;
    }
    // The order is that of the corner command ids, with the highlight colour as number 4. One
    // entry is then replaced: with which at 2, the bottom left corner takes the edited colour and
    // the other four stay.
    KCOLOR* colours[5] = {ramp->TopLeft(), ramp->TopRight(), ramp->BottomLeft(), ramp->BottomRight(),
                          ramp->HilightColour()};
    colours[which] = m_edited.get();
    // A new ramp is made, as the current one may still be in use by the target. Mind the argument
    // order: vscale goes before hscale.
    KPTR<RAMP> made(new RAMP(colours[0], colours[1], colours[2], colours[3], ramp->opacity, ramp->vscale,
                             ramp->hscale, ramp->hilight_enabled != 0, ramp->hilight_hoffset, ramp->hilight_voffset,
                             ramp->hilight_direction, ramp->hilight_thickness, colours[4], ramp->group));
    if (!document->SetCurrentShader(made.get()))
        return false;
    ReloadPage();
    return true;
}

void SHADER_VIEW::SwitchKind(int kind)
{
    SHADER_DOC* document = GetShaderDocument();
    if (!document || kind < 0 || kind > page_cap)
        return;
    const KPTR<SHADER> current = document->GetCurrentShader();
    // When the kind is already right no shader is given, so clicking the checked radio does not
    // replace the target's shader with an older remembered one.
    if (KindOf(current.get()) != kind) {
        KPTR<SHADER> given = m_remembered[size_t(kind)];
        if (kind == page_colour && !given) {
            // White in either model: no hue, no saturation and full value, or all three primaries
            // at 100. The last number is full opacity.
            given = m_model == 2 ? new KCOLOR(color_model_hsv, 0.0, 0.0, 100.0, 100.0)
                                 : new KCOLOR(color_model_rgb, 100.0, 100.0, 100.0, 100.0);
        } else if (kind == page_texture && given) {
            // A remembered picture from the frame buffer may have come from another target. If
            // this one does not take such pictures it is dropped, and the texture command below
            // supplies a fresh texture.
            auto* texture = dynamic_cast<TEXTURE*>(given.get());
            SHADER_TARGET* target = document->CurrentTarget();
            if (texture && texture->IsFromFrameBuffer() && !(target && target->AcceptsFrameBufferTexture()))
                given.Reset();
        }
        if (!given)
            given = shader_of_command(kind_command_text[kind]);
        if (!given) {
            cannot_build();
            // The radios show the kind that is.
            m_page = -1;
            ShowShader(current.get());
            return;
        }
        document->SetCurrentShader(given.get());
    }
    // The clicked radio has already checked itself, so the -1 makes ShowShader set them all again.
    // OnUpdate works from the shader the document has now: if it refused the new one, the old kind
    // comes back.
    m_page = -1;
    OnUpdate(nullptr, 0, nullptr);
}

void SHADER_VIEW::SetDisplayMode(int mode)
{
    if (mode < display_rgb || mode > display_options)
        return;
    m_display = mode;
    // The options display sets no model, so the last one stays in use for reading and showing the
    // edited colour while the options are up.
    if (mode == display_rgb)
        m_model = 1;
    else if (mode == display_hsv)
        m_model = 2;
    ShowComponentControls();
    // Shows the same colour in the numbers of the new model. The extra KPTR keeps it alive while
    // SetEditedColour replaces m_edited with a copy.
    if (m_edited)
        SetEditedColour(KPTR<KCOLOR>(m_edited).get());
}

void SHADER_VIEW::ShowComponentControls()
{
    const bool components = m_display != display_options;
    for (int i = 0; i < 3; ++i)
        m_display_radios[size_t(i)]->setChecked(i == m_display);
    for (int i = 0; i < 4; ++i) {
        m_comp_radios[size_t(i)]->setVisible(components);
        m_fields[size_t(i)]->setVisible(components);
        m_comp_radios[size_t(i)]->setChecked(i == m_checked);
    }
    // The ramp's options and the component controls take turns: one set is hidden whenever the
    // other shows.
    m_ramp_page->ShowOptions(!components);
    const char* const* labels = m_model == 2 ? hsv_labels : rgb_labels;
    for (int i = 0; i < 3; ++i)
        m_comp_radios[size_t(i)]->setText(QString::fromLatin1(labels[i]));
    // Hue runs to 360 degrees, red to 100 percent. The other fields are percentages in both
    // models, so only the first one changes its range.
    m_fields[0]->SetRange(0.0, m_model == 2 ? 360.0 : 100.0);
}

void SHADER_VIEW::SetCheckedComponent(int component)
{
    if (component < 0 || component > 3)
        return;
    const bool changed = component != m_checked;
    m_checked = component;
    for (int i = 0; i < 4; ++i)
        m_comp_radios[size_t(i)]->setChecked(i == component);
    // The palettes depend on the checked component, so they are set again only when it is another
    // one.
    if (changed)
        SetPalettes();
}

void SHADER_VIEW::CompositeCheck()
{
    if (!m_edited)
        return;
    const RGBA before = m_edited->ComputeRGB();
    if (IsLegalColour(before)) {
        // The button is checkable, so the click itself has just unchecked it; a legal colour puts
        // the check back.
        m_legal->setChecked(true);
        status_message("Composite value %.1f (legal)", before.CompositePeak() * 100.0);
        return;
    }
    if (!TakeFields())
        return;
    RGBA legal = m_edited->ComputeRGB();
    // Taken before MakeLegal changes the colour, because the message below gives the value from
    // before as well as the one after.
    const double level = legal.CompositePeak();
    legal.MakeLegal();
    // Kept with the opacity it had.
    // Each byte's middle as a percentage: the colour computes back to the same bytes.
    const auto percent = [](uint8_t byte) { return (byte + 0.5) * (100.0 / 255.0); };
    // Byte 128, for example, becomes 128.5 * 100 / 255, about 50.39 percent. Scaled back that is
    // 128.5, half a step away from either neighbour, so a small rounding error does not change the
    // byte.
    KPTR<KCOLOR> made(
        new KCOLOR(color_model_rgb, percent(legal.red), percent(legal.green), percent(legal.blue), m_edited->Opacity()));
    SetEditedColour(made.get());
    status_message("Composite value %.1f changed to %.1f", level * 100.0, legal.CompositePeak() * 100.0);
}

void SHADER_VIEW::SelectPreset(int n)
{
    SHADER_DOC* document = GetShaderDocument();
    if (!document || n < 1 || n > SHADER_DOC::preset_count)
        return;
    // A command that fails by throwing is reported here and the method ends, leaving both the
    // edited colour and the form as they were.
    try {
        call_routine_as_command(EXEC_RUN | EXEC_NO_LEARN, cmd_select_shader_preset, {int32_t(n)});
    } catch (const std::exception& error) {
        process_message_exception(&error, 0, false);
        return;
    }
    SHADER* preset = document->GetPreset(n - 1);
    // Exact type on purpose of the test: unlike a dynamic_cast, this leaves out classes derived
    // from KCOLOR. Other presets go to the target without changing the colour being edited.
    if (preset && typeid(*preset) == typeid(KCOLOR))
        SetEditedColour(static_cast<KCOLOR*>(preset));
    OnUpdate(nullptr, 0, nullptr);
}

void SHADER_VIEW::OnActivateView(bool active)
{
    m_active = active;
    if (KEYBOARD* keyboard = get_keyboard())
        keyboard->SetKeyLight(200, active);
    DOC_VIEW::OnActivateView(active);
}

// LoadFields stores the folder it loaded with, so a move of the folder reloads the page once and
// not at every idle pass.
int SHADER_VIEW::OnIdleUpdate(int)
{
    // File names are shown against the default graphic folder: shown again when it moved.
    if ((m_page == page_texture || m_page == page_cap) && graphic_default_folder() != m_graphic_folder)
        ReloadPage();
    return 0;
}

bool SHADER_VIEW::HandleAltKey(int key, bool run)
{
    static const int kind_keys[6] = {Qt::Key_C, Qt::Key_M, Qt::Key_X, Qt::Key_K, Qt::Key_V, Qt::Key_A};
    // Kind keys come before all others. The key of a disabled kind is still taken, though nothing
    // is clicked, so it cannot set off something else on the page.
    for (int i = 0; i < 6; ++i)
        if (key == kind_keys[i]) {
            QRadioButton* radio = m_kind_radios[size_t(i)];
            if (run && radio->isEnabled())
                radio->click();
            return true;
        }
    // The pages' own keys; the ramp page also has the colour page's, the other pages none.
    if (SHADER_PAGE* page = PageOf(m_page)) {
        if (page->HandleAltKey(key, run))
            return true;
        if (m_page != page_ramp)
            return false;
        if (key == Qt::Key_O) {
            if (run)
                m_display_radios[2]->setFocus();
            return true;
        }
    } else if (m_page != page_colour && m_page != -1) {
        return false;
    }
    const auto focus_field = [this](int i) {
        NUM_EDIT* field = m_fields[size_t(i)];
        field->setFocus();
        field->selectAll();
    };
    switch (key) {
    case Qt::Key_G:
        if (run)
            m_display_radios[0]->click();
        return true;
    case Qt::Key_H:
        if (run)
            m_display_radios[1]->click();
        return true;
    case Qt::Key_Y:
        if (run) {
            m_comp_radios[3]->click();
            focus_field(3);
        }
        return true;
    default: break;
    }
    const int keys_rgb[3] = {Qt::Key_D, Qt::Key_N, Qt::Key_E};
    const int keys_hsv[3] = {Qt::Key_E, Qt::Key_S, Qt::Key_U};
    // The letter E means blue in RGB and hue in HSV, so the display decides which row is searched.
    const int* keys = m_display == display_hsv ? keys_hsv : keys_rgb;
    for (int i = 0; i < 3; ++i)
        if (key == keys[i]) {
            if (run) {
                m_comp_radios[size_t(i)]->click();
                focus_field(i);
            }
            return true;
        }
    return false;
}

bool SHADER_VIEW::eventFilter(QObject* watched, QEvent* event)
{
    // Answers false so that the parent still handles its own resize.
    if (watched == m_watched_parent && event->type() == QEvent::Resize) {
        FitToParent();
        return false;
    }
    // The form's Alt keys are its own, not the labels' mnemonics.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Qt sends this event before it looks for shortcuts. Accepting it makes the key arrive as
        // an ordinary key press, handled below; here run is false, so nothing happens twice.
        if (key->modifiers() == Qt::AltModifier && HandleAltKey(key->key(), false)) {
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() == Qt::AltModifier && HandleAltKey(key->key()))
            return true;
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && key->modifiers() == Qt::NoModifier) {
            // Enter in the form: a file name or frame count loads; on the texture and CAP
            // pages and in the options display the page applies; else the colour being
            // edited comes from the fields.
            if (SHADER_PAGE* page = PageOf(m_page); page && page->HandleEnter(qobject_cast<QWidget*>(watched)))
                return true;
            // Apply changes the target, TakeFields only the colour being edited. Either way the
            // key is swallowed below, so the control with the focus never sees this Enter.
            const bool taken =
                (m_page == page_texture || m_page == page_cap || m_display == display_options) ? Apply() : TakeFields();
            // Taken, the keyboard goes back to the title being edited, as the text bar gives
            // it back: typing and Ctrl+Z go on there, not in the field. A field that refused
            // its text keeps it.
            if (taken)
                ReturnToTitle();
            return true;
        }
    }
    return DOC_VIEW::eventFilter(watched, event);
}

void SHADER_VIEW::ReturnToTitle()
{
    if (DOC_MANAGER* manager = get_doc_manager())
        manager->ActivateDocument(kind_graphic, create_never);
}

intptr_t SHADER_VIEW::OnPrivateMessage(uint32_t number, intptr_t first, intptr_t second, bool& handled)
{
    // A texture or clip file that cannot be opened, reported where it was found out.
    if (number == WM_TEXTURE_FILE_ERROR || number == WM_CLIP_FILE_ERROR) {
        handled = true;
        SHADER_DOC* document = GetShaderDocument();
        const KPTR<SHADER> current = document ? document->GetCurrentShader() : KPTR<SHADER>();
        QString name;
        // The message has to fit the kind of the current shader. If the target has moved on to
        // another kind, the name stays empty and the report shows a pair of empty quotes.
        if (auto* texture = dynamic_cast<TEXTURE*>(current.get()); texture && number == WM_TEXTURE_FILE_ERROR)
            name = texture->name;
        else if (auto* clip = dynamic_cast<CLIP_SHDR*>(current.get()); clip && number == WM_CLIP_FILE_ERROR)
            name = clip->name;
        report_error(QStringLiteral("Error accessing '%1'.").arg(name));
        return 0;
    }
    if (number == WM_CONTROL_COMMAND) {
        // The id is in the low 16 bits and the notification code above them: 0x020003E8 splits
        // into id 1000 and code 0x200.
        const int id = int(first & 0xFFFF);
        const int code = int(first >> 16);
        if (code == EN_KILLFOCUS && id >= id_comp_edit && id < id_comp_edit + 4) {
            handled = true;
            // A field hidden while the form shows a shader was not left by the operator.
            if (m_updating)
                return 0;
            // On the colour page a field changes only the colour being edited.
            if (m_new_page == page_colour || m_new_page == page_ramp)
                TakeFields();
            else
                Apply();
            return 0;
        }
        // The sender is compared as well as the code, so a notice with the same number from
        // another control goes on to the base class.
        if (code == EYEBUT::picked_notification && second == reinterpret_cast<intptr_t>(m_eye)) {
            handled = true;
            SetEditedColour(m_eye->GetColor());
            return 0;
        }
    }
    return DOC_VIEW::OnPrivateMessage(number, first, second, handled);
}

void register_shader_view()
{
    // The document passed to the factory is not used: the view asks GetDocument each time it needs
    // one and copes with getting none.
    register_view_class(QStringLiteral("SHADER_VIEW"), [](DIVUD_DOC*) -> DOC_VIEW* { return new SHADER_VIEW; });
}
