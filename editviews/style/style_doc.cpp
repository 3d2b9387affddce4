/*
 * Holds the current style, which is a font, a look and the index of one of the look's details, and
 * carries its changes to the selected text. Many operator actions become command texts run as
 * undoable steps. Changes made by commands are bracketed by BeginStyleChange, which gives the
 * style its own copies, and EndStyleChange, which finds out what changed and applies it to the
 * selection. In the other direction TakeStyleFromCursor takes the style from the text or puts a
 * remembered one back. An empty font or look is filled from the presets on first use, and the
 * presets and views are reached through a replaceable link.
 */
#include "editviews/style/style_doc.h"

#include "core/archive_queries.h"
#include "core/errors.h"
#include "core/fstring.h"
#include "core/kobj_list.h"
#include "klang/preference.h"
#include "editviews/style/style_presets.h"
#include "editviews/style/style_view.h"
#include "editviews/textinput/keyboard_layouts.h"
#include "klang/command_registry.h"
#include "klang/execute.h"
#include "klang/kval.h"
#include "klang/presenter.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/letter.h"
#include "model/look.h"
#include "platform/view_window.h"
#include "render/details.h"
#include "render/font.h"
#include "pixels/shader.h"
#include "render/typeface.h"
#include "editviews/style/style_undo_items.h"
#include "shell/checkpoint_items.h"
#include "shell/doc_manager.h"
#include "editviews/editviews_registrations.h"

IMPLEMENT_SERIAL_CLASS(STYLE_DOC, DIVUD_DOC, 1)

namespace
{
STYLE_DOC_LINK g_default_link;
// Null means the default link. The pointer is borrowed: nothing here deletes it, so an installed
// link must live until it is replaced.
STYLE_DOC_LINK* g_link = nullptr;

// The stamp of the last style change, which fonts made before it compare with.
uint32_t g_change_stamp = 0;
// The keyboard layout the change notification activated last (one for the program).
QString g_last_style_layout;
// Set while a command makes the style document because there is none.
bool g_made_on_demand = false;

// The result of a command text as an object, null when it gives none or fails; nothing
// runs while the language has no such command (documents made before it started).
KOBJ* command_object(const QString& text)
{
    // Only the word before the first space is looked up, so a text with arguments is found by its
    // command name.
    if (!command_index() || !find_command(text.section(QLatin1Char(' '), 0, 0)))
        return nullptr;
    try {
        const KVAL* result = execute_command_text(text);
        return result ? k_object_or_null(*result) : nullptr;
    } catch (const DIVUD_EXCEPTION&) {
        return nullptr;
    }
}

// Runs a command as one learned undo step; its failure is reported where every command's
// is, and the operator's action ends there.
void run_recorded(const QString& text)
{
    try {
        execute_command_undoable(text);
    } catch (const DIVUD_EXCEPTION& error) {
        // An error already shown is not shown again. Exceptions of other types pass through to the
        // caller.
        if (error.Code() != DIVUD_EXCEPTION::already_reported)
            report_error(error.Text());
    }
}

bool is_ordinary_typeface(FONT* font)
{
    // A missing font or typeface counts as not ordinary, so its size is not remembered.
    TYPEFACE* face = font ? font->Typeface() : nullptr;
    return face && !face->custom;
}

// A layer class as the style window's caption names it.
QString layer_kind_name(const QString& class_name)
{
    if (class_name.compare(QLatin1String("Field"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Text");
    if (class_name.compare(QLatin1String("Ellipse"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Ellipse");
    if (class_name.compare(QLatin1String("Rectangle"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Rectangle");
    return class_name;
}
} // namespace

// ---------------------------------------------------------------------------------------
// STYLE_DOC_LINK defaults

STYLE_DOC_LINK::~STYLE_DOC_LINK() = default;

FONT* STYLE_DOC_LINK::PresetFont()
{
    return style_presets_link().GetFont(1);
}

LOOK* STYLE_DOC_LINK::PresetLook()
{
    return style_presets_link().GetLook(1);
}

bool STYLE_DOC_LINK::ViewIsStale(STYLE_DOC* document)
{
    STYLE_VIEW* view = style_view_of(document);
    return view && view->IsStale();
}

void STYLE_DOC_LINK::ViewIdle(STYLE_DOC* document)
{
    if (STYLE_VIEW* view = style_view_of(document))
        view->OnIdle();
}

int STYLE_DOC_LINK::SampleIdle()
{
    // Zero asks for no more idle time; OnIdleWork returns this value as its own.
    return 0;
}

GLYPH_DESC* STYLE_DOC_LINK::MakeStyleGlyph(LETTER*)
{
    return nullptr;
}

STYLE_DOC_LINK& style_doc_link()
{
    return g_link ? *g_link : g_default_link;
}

STYLE_DOC_LINK* set_style_doc_link(STYLE_DOC_LINK* link)
{
    // The previous link is returned so that the caller can put it back; passing null brings the
    // default link back.
    STYLE_DOC_LINK* previous = g_link;
    g_link = link;
    return previous;
}

uint32_t style_change_stamp()
{
    return g_change_stamp;
}

void reset_style_layout_memory()
{
    // With the memory empty, the next style change activates its font's layout again even if it
    // was the last one activated.
    g_last_style_layout.clear();
}

STYLE_DOC* get_style_doc(int create_mode)
{
    DOC_MANAGER* manager = get_doc_manager();
    return manager ? dynamic_cast<STYLE_DOC*>(manager->GetDocument(kind_style, create_mode)) : nullptr;
}

STYLE_DOC* require_style_doc()
{
    // An existing document is used first; a hidden one is made only when there is none and a
    // document manager exists.
    if (STYLE_DOC* style = get_style_doc(create_never))
        return style;
    if (get_doc_manager()) {
        // Its new-document step would otherwise restyle the selected text with the
        // defaults before the command changes anything.
        const bool outer = g_made_on_demand;
        g_made_on_demand = true;
        STYLE_DOC* made = nullptr;
        try {
            made = get_style_doc(create_hidden);
        } catch (...) {
            g_made_on_demand = outer;
            throw;
        }
        g_made_on_demand = outer;
        if (made)
            return made;
    }
    // No return follows, so this call has to leave by throwing; callers use the result without a
    // null test.
    throw_error(QStringLiteral("There is no current style to change"));
}

STYLE_DOC* archive_style_doc(const ARCHIVE& archive)
{
    return dynamic_cast<STYLE_DOC*>(archive_divud_doc(archive));
}

// ---------------------------------------------------------------------------------------
// Life cycle

STYLE_DOC::STYLE_DOC() = default;

STYLE_DOC::~STYLE_DOC() = default;

void STYLE_DOC::ResetStyleState()
{
    // The remembered and the previous font and look are left alone, so a style kept for the text
    // cursor outlives new or loaded contents.
    m_font.Reset();
    m_look.Reset();
    m_detail_index = 0;
    m_render = 0;
    m_glyph_table_written = 0;
    m_glyph_table.reset();
    m_remembered_size = 0.0;
    m_keep_style = 0;
}

void STYLE_DOC::DeleteContents()
{
    ResetStyleState();
    DIVUD_DOC::DeleteContents();
}

bool STYLE_DOC::OnNewDocument()
{
    if (!DIVUD_DOC::OnNewDocument())
        return false;
    // The defaults of the commands make the new style.
    KPTR<KOBJ> font(command_object(QStringLiteral("font")));
    // The two pointers keep the command results alive until SetStyle has cloned them. A command
    // that gives nothing leaves its half empty, to be filled from the preset at the first GetFont
    // or GetLook.
    KPTR<KOBJ> look(command_object(QStringLiteral("look")));
    SetStyle(dynamic_cast<FONT*>(font.get()), dynamic_cast<LOOK*>(look.get()));
    // A document made on demand by require_style_doc skips this, so the selected text keeps its
    // own style until the command acts. The Peek methods are used so that an empty half stays null
    // instead of being fetched from the presets.
    if (KGEN_DOC* graphic = get_kgen_doc_if_open(); graphic && !g_made_on_demand)
        graphic->ApplyStyleToSelection(PeekFont(), PeekLook(), 0);
    return true;
}

// ---------------------------------------------------------------------------------------
// The current style

FONT* STYLE_DOC::GetFont()
{
    // This getter can change the document: filling an empty font goes through SetFont, with its
    // checkpoint and OnStyleChanged. Use PeekFont where that must not happen. The result is still
    // null when there is no preset.
    if (!m_font) {
        KPTR<FONT> preset(style_doc_link().PresetFont());
        if (preset)
            SetFont(preset.get());
    }
    return m_font.get();
}

LOOK* STYLE_DOC::GetLook()
{
    // Works like GetFont, including the checkpoint and notification when the look has to be filled
    // in.
    if (!m_look) {
        KPTR<LOOK> preset(style_doc_link().PresetLook());
        if (preset)
            SetLook(preset.get());
    }
    return m_look.get();
}

FONT* STYLE_DOC::PeekFont() const
{
    return m_font.get();
}

LOOK* STYLE_DOC::PeekLook() const
{
    return m_look.get();
}

void STYLE_DOC::AssignFont(FONT* font)
{
    // The size of a font of an ordinary typeface is kept for the font page, which gives it
    // back when the operator leaves a custom typeface.
    if (m_font && is_ordinary_typeface(m_font.get()))
        m_remembered_size = m_font->size;
    // The style keeps a clone, so later changes to the caller's font do not reach it. The size had
    // to be read before this line replaces the old font.
    m_font = static_cast<FONT*>(KOBJ::CloneOrNull(font));
    // The document stands for the style file the font came from, if any.
    SetPathText(m_font ? m_font->style_name : QString());
}

void STYLE_DOC::AssignLook(LOOK* look)
{
    // The new look is stored before the index is adjusted, because SetDetailIndex counts the
    // details of the held look.
    m_look = static_cast<LOOK*>(KOBJ::CloneOrNull(look));
    const int count = m_look ? m_look->GetDetailCount() : 0;
    // Index 4 with a new look of two details becomes 1. For a look without details -1 is passed,
    // which SetDetailIndex ignores, so the index stays as it was.
    if (m_detail_index >= count)
        SetDetailIndex(count - 1);
}

void STYLE_DOC::SetFont(FONT* font)
{
    // Only the same object is skipped here; an equal font in another object is still cloned and
    // announced. SetStyle compares values instead.
    if (font == m_font.get())
        return;
    // The checkpoint has to come before the first change, since it records the state to go back
    // to.
    record_saved_doc_checkpoint(this);
    if (!font) {
        // Clearing returns before OnStyleChanged. The next GetFont fills the gap from the preset.
        m_font.Reset();
        return;
    }
    AssignFont(font);
    OnStyleChanged();
}

void STYLE_DOC::SetLook(LOOK* look)
{
    if (look == m_look.get())
        return;
    record_saved_doc_checkpoint(this);
    if (!look) {
        m_look.Reset();
        return;
    }
    AssignLook(look);
    OnStyleChanged();
}

void STYLE_DOC::SetStyle(FONT* font, LOOK* look)
{
    // The style holds copies: a font or look of the same values as the one held (the
    // letter just typed, a field made current again) changes nothing and records nothing.
    const FONT* held_font = m_font.get();
    // The filter type is compared separately, so fonts that IsEquivalent calls equal still differ
    // when only that field does.
    const bool font_differs = font != held_font && !(font && held_font && font->IsEquivalent(held_font) &&
                                                     font->filter_type == held_font->filter_type);
    const bool look_differs = look != m_look.get() && !(look && m_look && look->IsEquivalent(m_look.get()));
    if (!font_differs && !look_differs)
        return;
    // One checkpoint and one notification cover both halves, where SetFont followed by SetLook
    // would make two of each.
    record_saved_doc_checkpoint(this);
    if (font_differs) {
        if (font)
            AssignFont(font);
        else
            m_font.Reset();
    }
    if (look_differs) {
        if (look)
            AssignLook(look);
        else
            m_look.Reset();
    }
    // Setting a half to null alone notifies nobody, as in SetFont and SetLook.
    if ((look_differs && look) || (font_differs && font))
        OnStyleChanged();
}

void STYLE_DOC::SetDetailIndex(int index)
{
    // Negative indexes are ignored, while those past the end are clamped below: 5 with three
    // details becomes 2, and a look without details gives 0.
    if (index < 0)
        return;
    record_saved_doc_checkpoint(this);
    LOOK* look = GetLook();
    const int count = look ? look->GetDetailCount() : 0;
    m_detail_index = count > 0 ? std::min(index, count - 1) : 0;
}

DETAIL* STYLE_DOC::GetDetail(int n)
{
    // Goes through GetLook, so asking for a detail can fill an empty look from the preset. Any
    // index outside the look gives null.
    LOOK* look = GetLook();
    if (!look || n < 0 || n >= look->GetDetailCount())
        return nullptr;
    return look->DetailAt(n);
}

DETAIL* STYLE_DOC::GetCurrentDetail()
{
    return GetDetail(m_detail_index);
}

void STYLE_DOC::SetFontFlag(void (FONT::*set)(bool), bool on)
{
    record_saved_doc_checkpoint(this);
    // Called for its effect: it fills an empty font, so that there is something to copy. The copy
    // then keeps the flag away from whoever shares the old font. This path does not call
    // EndStyleChange, so the selected text is not restyled.
    GetFont();
    m_font.CopyOnWrite();
    if (m_font)
        (m_font.get()->*set)(on);
}

void STYLE_DOC::SetBold(bool on)
{
    SetFontFlag(&FONT::SetBold, on);
}

void STYLE_DOC::SetItalic(bool on)
{
    SetFontFlag(&FONT::SetItalic, on);
}

void STYLE_DOC::SetSmallCap(bool on)
{
    SetFontFlag(&FONT::SetSmallCap, on);
}

void STYLE_DOC::SetDetailShaderOfKind(uint32_t kind, SHADER* shader)
{
    BeginStyleChange();
    // Read after BeginStyleChange, because the look before it is the shared one that must stay
    // unchanged.
    LOOK* look = m_look.get();
    if (!look)
        return;
    // The detail that took the shader becomes the current one, so GetShader and GetName then speak
    // of it.
    if (DETAIL* detail = look->SetDetailShader(kind, shader))
        SetDetailIndex(look->IndexOf(detail));
    // False keeps the change in the style: the selection is not restyled, and EndStyleChange sets
    // the keep flag as it does when nothing is selected.
    EndStyleChange(look, false);
}

// ---------------------------------------------------------------------------------------
// Following the text cursor

void STYLE_DOC::TakeStyleFromCursor()
{
    KGEN_DOC* graphic = find_current_kgen_doc(false);
    if (!graphic)
        return;
    FIELD* field = graphic->GetCurrentField(KGEN_DOC::field_look);
    // With no field to read from, the remembered style comes back and the keep flag is spent.
    if (!field) {
        RestoreRememberedStyle();
        m_keep_style = 0;
        return;
    }
    const PREFERENCE* preferences = current_preferences();
    // Without preferences the style follows the cursor.
    const bool auto_select = !preferences || preferences->auto_select != 0;
    // A style change that was not applied to a selection sets m_keep_style, so the next call
    // passes over the letter at the cursor. The flag is cleared further down, and the call after
    // that follows the cursor again. A selection overrides both the flag and the preference.
    if ((auto_select && !m_keep_style) || graphic->HasSelection()) {
        // A field that gives no letter leaves the style as it is.
        if (LETTER* letter = field->GetStyleLetter(-1))
            SetStyle(letter->GetFont(), letter->GetLook());
        return;
    }
    RestoreRememberedStyle();
    m_keep_style = 0;
}

void STYLE_DOC::RememberStyle()
{
    // The checkpoint is taken before the remembered pair is overwritten. GetFont and GetLook fill
    // empty halves first, so a preset can be what is remembered.
    record_letter_style_checkpoint();
    m_remembered_font = GetFont();
    m_remembered_look = GetLook();
}

void STYLE_DOC::RestoreRememberedStyle()
{
    FONT* font = m_remembered_font.get();
    LOOK* look = m_remembered_look.get();
    // Three cases are needed because SetStyle takes null as an order to clear: with only a font
    // remembered, SetStyle(font, null) would drop the current look. With nothing remembered the
    // style stays.
    if (font && look)
        SetStyle(font, look);
    else if (font)
        SetFont(font);
    else if (look)
        SetLook(look);
}

FONT* STYLE_DOC::GetRememberedFont() const
{
    return m_remembered_font.get();
}

LOOK* STYLE_DOC::GetRememberedLook() const
{
    return m_remembered_look.get();
}

void STYLE_DOC::SetRememberedFont(FONT* font)
{
    // A plain assignment: unlike SetFont it records no checkpoint and does not touch the current
    // style.
    m_remembered_font = font;
}

void STYLE_DOC::SetRememberedLook(LOOK* look)
{
    m_remembered_look = look;
}

// ---------------------------------------------------------------------------------------
// Style changes made by commands

void STYLE_DOC::BeginStyleChange()
{
    // The order is fixed: the checkpoint precedes any change, the getters fill empty halves from
    // the presets, and the old objects are stored as previous before the copies are made. Pointers
    // to the style's font or look fetched before this call refer to the old objects afterwards.
    // Without presets either half can still be null.
    record_saved_doc_checkpoint(this);
    GetFont();
    GetLook();
    m_previous_font = m_font.get();
    m_previous_look = m_look.get();
    // The previous slots share the objects now, so the style gets fresh copies to change
    // and whatever held the old ones keeps them as they were.
    m_font.CopyOnWrite();
    m_look.CopyOnWrite();
}

// `changed` is recognised by its address: the style's font, its look, one of the look's details or
// the shader of a detail. It must therefore be fetched after BeginStyleChange.
void STYLE_DOC::EndStyleChange(KOBJ* changed, bool apply)
{
    update_all_views(this);
    const bool font_changed = changed && changed == m_font.get();
    bool look_changed = changed && changed == m_look.get();
    if (!font_changed && !look_changed && changed && m_look) {
        for (int i = 0; i < m_look->GetDetailCount(); ++i) {
            DETAIL* detail = m_look->DetailAt(i);
            if (detail && (detail == changed || static_cast<KOBJ*>(detail->Shader()) == changed)) {
                // The edit went to a part of the look, so the look itself is told of it before it
                // is applied.
                m_look->Update(true, false);
                look_changed = true;
                break;
            }
        }
    }
    // An object that is not part of the style ends here: the views were updated, but nothing is
    // applied and the stamp stays.
    if (!font_changed && !look_changed)
        return;
    // Put back near the end, so the operator's current detail does not depend on what the calls in
    // between do to the index.
    const int remembered_index = m_detail_index;
    OnStyleChanged();
    // An edit that leaves the leading alone, such as one of the typeface only, sends 1 along when
    // the style is applied; a changed leading sends 0.
    const bool keep_spacing = m_previous_font && m_font && m_previous_font->leading == m_font->leading;
    bool applied = false;
    KGEN_DOC* graphic = find_current_kgen_doc(false);
    if (apply && graphic && graphic->HasSelection()) {
        // With a letter first in the selection, the new style is also remembered, and
        // TakeStyleFromCursor can put it back later.
        if (dynamic_cast<LETTER*>(graphic->GetFirstSelectedNode()))
            RememberStyle();
        // The half that did not change is passed as null, so a font edit does not send the look
        // along.
        graphic->ApplyStyleToSelection(font_changed ? m_font.get() : nullptr, look_changed ? m_look.get() : nullptr,
                                       keep_spacing ? 1 : 0);
        applied = true;
    }
    // A change that reached no selection is marked, so that the next TakeStyleFromCursor does not
    // replace it with the style of the letter at the cursor.
    m_keep_style = applied ? 0 : 1;
    SetDetailIndex(remembered_index);
    g_change_stamp = next_kobj_serial();
}

FONT* STYLE_DOC::GetPreviousFont() const
{
    return m_previous_font.get();
}

LOOK* STYLE_DOC::GetPreviousLook() const
{
    return m_previous_look.get();
}

void STYLE_DOC::InsertDetail(const DETAIL* detail, int index)
{
    BeginStyleChange();
    if (!m_look)
        return;
    m_look->InsertAt(detail, index);
    // The new detail becomes the current one. An index past the end is clamped to the last detail.
    SetDetailIndex(index);
    EndStyleChange(m_look.get(), true);
}

void STYLE_DOC::RemoveDetail(int index)
{
    BeginStyleChange();
    if (!m_look)
        return;
    m_look->RemoveAt(index);
    // The detail that moved into the gap becomes current. Removing index 2 of three leaves two, so
    // the index is clamped to 1.
    SetDetailIndex(index);
    EndStyleChange(m_look.get(), true);
}

void STYLE_DOC::CutCurrentDetail()
{
    // Commands count positions from 1, so the current index 0 is sent as position 1.
    run_recorded(QStringLiteral("detail_delete %1").arg(m_detail_index + 1));
}

void STYLE_DOC::InsertDetailAfterCurrent(DETAIL* detail)
{
    if (!detail)
        return;
    // One is added for counting from 1 and one for the place after the current detail: index 0
    // gives position 2, which InsertDetail receives as index 1.
    run_recorded(QStringLiteral("detail_insert (%1) %2").arg(detail->ToCommandText()).arg(m_detail_index + 2));
}

void STYLE_DOC::ApplyTypefaceAndSize(const QString& name, double size)
{
    KGEN_DOC* graphic = find_current_kgen_doc(false);
    if (graphic && graphic->HasSelection()) {
        // With a selection both values go into the command, even an empty name or a zero size.
        // Without one, only the values given are edited into the style.
        run_recorded(QStringLiteral("font_change %1 %2").arg(FSTRING(name).Quoted(), FSTRING().FormatReal(size)));
        return;
    }
    QStringList values;
    if (!name.isEmpty())
        values << QStringLiteral("typeface=") + FSTRING(name).Quoted();
    if (size != 0.0)
        values << QStringLiteral("size=") + FSTRING().FormatReal(size);
    // An empty name together with size 0 runs no command, so no empty undo step is made.
    if (!values.isEmpty())
        run_recorded(QStringLiteral("font_edit ") + values.join(QLatin1Char(' ')));
}

void STYLE_DOC::OnStyleChanged()
{
    // Reads the members and not GetFont or GetLook, since those can fill an empty half through
    // SetFont or SetLook and so call this method again from within itself.
    FONT* font = m_font.get();
    LOOK* look = m_look.get();
    // Modified only while a pre-rendered style's glyphs for exactly this font and look
    // are missing from the cache.
    SetModified(font && font->FindCachedGlyphs(look) != 0);
    // The font's keyboard layout, when it is another than the one activated last; a
    // layout that cannot be loaded is tried again at the next change.
    if (font && !font->keyboard.isEmpty() && font->keyboard != g_last_style_layout &&
        activate_keyboard_layout(font->keyboard))
        g_last_style_layout = font->keyboard;
    if (KGEN_DOC* graphic = find_current_kgen_doc(false))
        graphic->AdoptStyleIfBlank(font, look);
}

// ---------------------------------------------------------------------------------------
// The document

int STYLE_DOC::OpenFile(const QString& path, uint32_t flags)
{
    const int opened = DIVUD_DOC::OpenFile(path, flags);
    if (!opened)
        return 0;
    // Only the document that is the program's current style restyles the text; any other STYLE_DOC
    // can open a file without touching it.
    if (this == get_style_doc(create_never)) {
        if (KGEN_DOC* graphic = find_current_kgen_doc(false)) {
            graphic->ApplyStyleToSelection(PeekFont(), PeekLook(), 0);
            graphic->AdoptStyleIfBlank(PeekFont(), PeekLook());
        }
    }
    return opened;
}

int STYLE_DOC::SaveNative(const QString& path, bool quiet, bool selection_only)
{
    if (m_font) {
        // The font may be shared with the text or the remembered style, so it is copied before the
        // path goes into it. RenderAndSaveStyle reads the file back by this name.
        m_font.CopyOnWrite();
        m_font->style_name = path;
        m_font->Touch();
    }
    return DIVUD_DOC::SaveNative(path, quiet, selection_only);
}

int STYLE_DOC::OnIdleWork()
{
    STYLE_DOC_LINK& link = style_doc_link();
    if (link.ViewIsStale(this))
        update_all_views(this);
    // The view gets its idle slice only while visible, but the sample gets one in either case, and
    // it alone decides whether more time is wanted.
    if (DOC_VIEW* view = GetView(); view && view->isVisible())
        link.ViewIdle(this);
    return link.SampleIdle();
}

QString STYLE_DOC::GetTypeName() const
{
    KGEN_DOC* graphic = find_current_kgen_doc(false);
    const QString base = DIVUD_DOC::GetTypeName();
    if (!graphic)
        return base;
    // The caption follows the current layer: a "Field" layer reads "Text", and a class without a
    // name of its own shows the class name. A current node that is not a layer leaves the
    // document's own type name.
    if (auto* layer = dynamic_cast<LAYER*>(graphic->GetCurrentNode()))
        return layer_kind_name(QString::fromLatin1(layer->GetSerialClass()->name));
    return layer_kind_name(base);
}

QString STYLE_DOC::GetSaveAsTitle() const
{
    return m_render ? QStringLiteral("Render and Save Style") : DIVUD_DOC::GetSaveAsTitle();
}

bool STYLE_DOC::OnKeyboardCommand(int id)
{
    switch (id) {
    case id_save_style: DoFileSave(); return true;
    case id_save_style_as: DoSave(QString(), true); return true;
    case id_render_and_save_style: RenderAndSaveStyle(); return true;
    // Reset goes through a command, so it can be undone like the other recorded changes.
    case id_reset_style: run_recorded(QStringLiteral("clear style -1")); return true;
    default: return DIVUD_DOC::OnKeyboardCommand(id);
    }
}

bool STYLE_DOC::HasWindowCommand(int id) const
{
    // These are the ids OnKeyboardCommand handles itself; a new command has to be added in both
    // places.
    return id == id_save_style || id == id_save_style_as || id == id_render_and_save_style || id == id_reset_style;
}

int STYLE_DOC::RenderAndSaveStyle()
{
    if (LOOK* look = GetLook(); look && look->HasSpanningFill()) {
        const int answer = presenter().MessageBox(
            QStringLiteral("This style uses a ramp or texture that is not 'letter_based'."
                           "The ramp / texture will be applied dynamically when letters are typed."),
            MB_BUTTONS_OKCANCEL, MB_ICON_EXCLAMATION);
        // Cancelling returns 0 before anything is rendered or written.
        if (answer == MB_ANSWER_CANCEL)
            return 0;
    }
    // RenderedSave clears m_glyph_table_written before saving and does not clear it afterwards, so
    // the test below tells whether this save wrote a glyph table. The result of the save is
    // returned whatever the reading back gives.
    const int saved = RenderedSave([this] { return DoSave(QString(), true); });
    // Read back, so that the cache holds the glyphs of the file just written.
    if (m_glyph_table_written && m_font)
        OpenFile(m_font->style_name, 0);
    return saved;
}

int STYLE_DOC::SaveRendered(const QString& path)
{
    return RenderedSave([this, &path] { return SaveNative(path, true, false); });
}

int STYLE_DOC::RenderedSave(const std::function<int()>& save)
{
    // m_render is set only while `save` runs, and GetSaveAsTitle reads it in that time. Both ways
    // out lower it, because a flag left set by an exception would turn later ordinary saves into
    // rendered ones.
    m_render = 1;
    m_glyph_table_written = 0;
    int saved = 0;
    try {
        saved = save();
    } catch (...) {
        m_render = 0;
        throw;
    }
    m_render = 0;
    return saved;
}

bool STYLE_DOC::TakeLoadedContents(DIVUD_DOC& loaded)
{
    auto* other = dynamic_cast<STYLE_DOC*>(&loaded);
    if (!other)
        return false;
    // The old contents go first, since DeleteContents would also wipe the fields taken below. The
    // font and look are assigned directly, with neither the checkpoint nor the notification that
    // SetFont and SetLook make.
    DeleteContents();
    TakeHeaderFields(loaded);
    m_font = other->m_font.get();
    m_look = other->m_look.get();
    m_detail_index = other->m_detail_index;
    m_render = other->m_render;
    return true;
}

// ---------------------------------------------------------------------------------------
// SHADER_TARGET and BROWSER_SOURCE

SHADER* STYLE_DOC::GetShader()
{
    DETAIL* detail = GetCurrentDetail();
    return detail ? detail->Shader() : nullptr;
}

void STYLE_DOC::SetShader(SHADER* shader)
{
    DETAIL* detail = GetCurrentDetail();
    if (!shader || !detail)
        return;
    // Choosing an equivalent shader again runs no command and so leaves no undo step.
    if (detail->Shader() && detail->Shader()->IsEquivalent(shader))
        return;
    // The change comes back through cmd_detail_edit, which copies the style before editing. The
    // position is the index plus 1.
    run_recorded(QStringLiteral("detail_edit %1 shader=(%2)").arg(m_detail_index + 1).arg(shader->ToCommandText()));
}

QString STYLE_DOC::GetName()
{
    DETAIL* detail = GetCurrentDetail();
    // The class name in lower case, or an empty string when the style has no current detail.
    return detail ? QString::fromLatin1(detail->GetSerialClass()->name).toLower() : QString();
}

QString STYLE_DOC::GetBrowserTitle(int)
{
    return QStringLiteral("Typeface Browser");
}

void STYLE_DOC::ApplyBrowserItem(const QString& item, int)
{
    FONT* font = GetFont();
    // Picking the typeface already in use, or nothing, records no step.
    if (item.isEmpty() || (font && item == font->typeface_name))
        return;
    FSTRING name(item);
    run_recorded(QStringLiteral("font_edit typeface=%1").arg(name.Quoted()));
}

bool STYLE_DOC::AcceptsBrowse(int kind, int mode)
{
    return kind == kind_face && mode == browse_typefaces;
}

void register_style_doc_classes()
{
    register_class_STYLE_DOC();
}
