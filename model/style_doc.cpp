/*
 * Holds the program's current font and look in one style document and carries each change of them
 * to undo, to the selected text and to a blank graphic. Setters and the bracket record a
 * checkpoint first, then change slots that keep clones or copy-on-write objects, and end in
 * StyleChanged, which fills empty slots from preset 1. Commands that edit the style in place must
 * call BeginStyleChange before touching it and EndStyleChange after. The system variables and the
 * font link reach the document through get_style_doc, where reads pass false and writes pass true.
 * Presets sit behind a replaceable link and are made from command texts on first use.
 */
#include "model/style_doc.h"

#include "platform/archive.h"
#include "core/archive_queries.h"
#include "core/errors.h"
#include "core/fstring.h"
#include "klang/command_registry.h"
#include "klang/execute.h"
#include "klang/kcommand.h"
#include "klang/kval.h"
#include "klang/sysvar.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/selection_link.h"
#include "model/graphic_edit.h"
#include "model/style_commands.h"
#include "render/details.h"
#include "render/font.h"
#include "render/font_styles.h"
#include "render/shader.h"
#include "shell/checkpoint_items.h"
#include "shell/doc_manager.h"

#include <algorithm>

IMPLEMENT_SERIAL_CLASS(STYLE_DOC, DIVUD_DOC, 1)

namespace
{
// The default texts of the style presets, by number.
constexpr const char16_t* preset_font_texts[STYLE_PRESETS_LINK::preset_count] = {
    u"font", u"font", u"font rotate=20. skew=20.", u"font", u"font -bold", u"font", u"font", u"font",
};
// Each text is run as a command, so it must stay valid look syntax. Entry 0 also replaces texts
// that need a ramp, so it must not use one itself.
constexpr const char16_t* preset_look_texts[STYLE_PRESETS_LINK::preset_count] = {
    u"look (face @white)",
    u"look (face (hsv 0. 0. 0.) priority=41. export=merged) (edge (hsv 0. 0. 92.) 7. size=6. priority=42.)",
    u"look (edge (hsv 0. 0. 92.) type=outer size=1.) (shadow (ramp (hsv 0. 0. 60.) (hsv 0. 0. 18.) "
    u"(hsv 0. 0. 18.) (hsv 0. 0. 60.) -hilite_enabled hilitedirection=106. hilitethickness=7. "
    u"hilitecolor=(hsv 0. 0. 84.)) type=deep distance=4.) (face (ramp (hsv 0. 100. 74.8) (hsv 0. 100. 74.8) "
    u"(hsv 242. 51. 27.) (hsv 242. 51. 27.) hilitedirection=106. hilitethickness=7. hilitecolor=(hsv 0. 0. 84.1)) "
    u"priority=41.) (shadow blur=8. distance=23. priority=42.)",
    u"look (face (ramp (hsv 0. 0. 45.) (hsv 0. 0. 78.) (hsv 0. 0. 78.) (hsv 0. 0. 45.) -hilite_enabled "
    u"hilitedirection=31. hilitethickness=42. hilitecolor=(hsv 0. 0. 94.))) (edge (ramp (hsv 0. 0. 60.) "
    u"(hsv 0. 0. 18.) (hsv 0. 0. 18.) (hsv 0. 0. 60.) -hilite_enabled hilitedirection=106. hilitethickness=7. "
    u"hilitecolor=(hsv 0. 0. 90.)) size=1. priority=31.) (shadow (hsv 0. 0. 0. 60.))",
    u"look (edge (hsv 0. 0. 92.) type=outer size=1.) (edge (hsv 242.2 68.2 75.3) 6. priority=31.)",
    u"look (face (hsv 0. 0. 0.)) (shadow (hsv 0. 0. 98.1) direction=300. distance=1.) (shadow (hsv 0. 0. 0. 39.) "
    u"4. distance=3. priority=41.) (frame (ramp (hsv 0. 0. 80.) (hsv 0. 0. 80. 0.) (hsv 0. 0. 80.) "
    u"(hsv 0. 0. 80. 0.) hilitedirection=106. hilitethickness=7. hilitecolor=(hsv 0. 0. 84.1) group=word) "
    u"height=64.) (underline (hsv 6.7 94.4 92.) height=26. width=19. offset=3. priority=51.)",
    u"look (face (hsv 0. 0. 0.)) (shadow (hsv 0. 0. 92.) direction=300. distance=2.) (shadow (hsv 0. 0. 0. 50.) "
    u"4. distance=3. priority=41.) (frame (ramp (hsv 43.7 34. 100.) (hsv 43.7 73.8 83.2) (hsv 43.7 73.8 83.2) "
    u"(hsv 37.3 100. 63.6) hilitedirection=106. hilitethickness=7. hilitecolor=(hsv 0. 0. 84.1) group=word) "
    u"shape=round height=65. vtoffset=1.) (edge (ramp (hsv 37.3 54. 97.2) (hsv 37.3 100. 77.6) "
    u"(hsv 37.3 100. 77.6) (hsv 37.3 100. 100.) hilitedirection=106. hilitethickness=7. "
    u"hilitecolor=(hsv 0. 0. 84.1) group=row) shape=square size=2. priority=51.)",
    u"look (face (ramp (hsv 37.3 100. 82.2) (hsv 37.3 100. 82.2) (hsv 37.3 28. 94.4) (hsv 37.3 28. 94.4) "
    u"hilitedirection=106. hilitethickness=7. hilitecolor=(hsv 0. 0. 84.1))) (edge (ramp (hsv 37.3 72. 67.3) "
    u"(hsv 37.3 72. 67.3) (hsv 37.3 72. 67.3) (hsv 37.3 72. 67.3) -hilite_enabled hilitedirection=106. "
    u"hilitethickness=12. hilitecolor=(hsv 37.3 22. 93.5)) size=2.) (shadow (hsv 0. 0. 0. 50.) direction=300. "
    u"distance=15.)",
};

// Set while a style document is made on demand (a command that changes the style finds
// none): the new style then leaves the selected text alone, which only a reset of the
// style restyles.
bool g_made_on_demand = false;

// This store answers while g_presets is null; a link set through set_style_presets_link takes its
// place without emptying it.
STYLE_PRESETS_LINK g_default_presets;
STYLE_PRESETS_LINK* g_presets = nullptr;

// A command that this build does not have yet (it stands in the placeholder list).
bool command_still_to_come(const QString& name)
{
    // Without a command index nothing can be looked up, so the name counts as still to come. The
    // null test comes first because the placeholder test needs the command's row.
    KCOMMAND* command = command_index() ? find_command(name) : nullptr;
    return !command || command_index()->IsPlaceholder(command->row);
}

// The object a default text makes, when it is of the class; null without the language.
template <class T>
T* object_of_default_text(QString text)
{
    if (!command_index())
        return nullptr;
    // Defaults that need the ramp shader stand in as the plain look until ramps exist.
    if (text.contains(QStringLiteral("(ramp ")) && command_still_to_come(QStringLiteral("ramp")))
        text = QString::fromUtf16(preset_look_texts[0]);
    // The guarded run reports a failure in the error text, and then null is returned instead of an
    // object. A result of another class also gives null, through the cast.
    QString error;
    const KVAL* result = execute_command_guarded(text, error);
    T* object = result && error.isEmpty() ? dynamic_cast<T*>(k_object_or_null(*result)) : nullptr;
    return object;
}

template <class T>
void set_slot(KPTR<T>& slot, T* object)
{
    slot = object;
}

// A clone the style keeps of an object it is given (null stays null).
template <class T>
T* clone_of(const T* object)
{
    // The cast back to T relies on Clone making an object of the same class as its source.
    return object ? static_cast<T*>(object->Clone()) : nullptr;
}

// ---- the FONT_STYLE_LINK of "@font" and "@fontlist" ----

// Reading the style never makes its document (a new style document restyles a blank
// graphic); writing does. Where no document can be made, the link keeps the font itself.
class STYLE_DOC_FONT_LINK : public FONT_STYLE_LINK {
public:
    FONT* GetCurrentFont() override
    {
        STYLE_DOC* style = get_style_doc(false);
        return style ? style->GetFont() : FONT_STYLE_LINK::GetCurrentFont();
    }
    void SetCurrentFont(FONT* font) override
    {
        if (STYLE_DOC* style = get_style_doc(true))
            style->SetFont(font);
        else
            FONT_STYLE_LINK::SetCurrentFont(font);
    }
    FONT* GetPresetFont(int n) override { return style_presets_link().GetFont(n); }
    void SetPresetFont(int n, FONT* font) override { style_presets_link().SetFont(n, font); }
    void Reset() override
    {
        // Both halves are let go: what the base link keeps for the time without a document, and
        // the presets behind whichever presets link is in force.
        FONT_STYLE_LINK::Reset();
        style_presets_link().Reset();
    }
};

// What installation replaced is kept here, so that removal can put back the earlier font link and
// the earlier accessors of both system variables.
struct INSTALLED {
    bool installed = false;
    STYLE_DOC_FONT_LINK font_link;
    FONT_STYLE_LINK* previous_font_link = nullptr;
    SYSVAR_ACCESSORS look;
    SYSVAR_ACCESSORS looklist;
};
INSTALLED g_installed;

// The element a row's access names: its subscript, element 1 without one.
int preset_number(const SYSVAR_ROW* row)
{
    // A subscript out of range also falls back to 1, so the result can index the presets directly:
    // 8 stays 8, while 0 and 9 both give 1.
    return row && row->current >= 1 && row->current <= STYLE_PRESETS_LINK::preset_count ? row->current : 1;
}

void look_get(KVAL& result, SYSVAR_ROW*)
{
    // Reading @look makes no document. While there is none, the answer is preset 1's look, the
    // same one a new document would copy on its first GetLook.
    STYLE_DOC* style = get_style_doc(false);
    k_set_object(style ? style->GetLook() : style_presets_link().GetLook(1), result);
}

int look_set(const KVAL& value, SYSVAR_ROW*)
{
    // The value is checked before the document is asked for, so assigning something that is not a
    // look returns 0 without making a style document as a side effect.
    auto* look = dynamic_cast<LOOK*>(k_object_or_null(value));
    STYLE_DOC* style = look ? get_style_doc(true) : nullptr;
    if (!style)
        return 0;
    style->SetLook(look);
    return 1;
}

void looklist_get(KVAL& result, SYSVAR_ROW* row)
{
    k_set_object(style_presets_link().GetLook(preset_number(row)), result);
}

int looklist_set(const KVAL& value, SYSVAR_ROW* row)
{
    // A value that is no look arrives as null and empties the preset, whose default is then made
    // again on the next read.
    style_presets_link().SetLook(preset_number(row), dynamic_cast<LOOK*>(k_object_or_null(value)));
    return 1;
}
} // namespace

// ---------------------------------------------------------------------------------------
// STYLE_DOC

STYLE_DOC::STYLE_DOC() = default;

STYLE_DOC::~STYLE_DOC() = default;

void STYLE_DOC::ResetStyleState()
{
    m_font.Reset();
    m_look.Reset();
    m_detail_index = 0;
    m_prerendered = 0;
    m_follow = 0;
    m_previous_font.Reset();
    m_previous_look.Reset();
}

void STYLE_DOC::DeleteContents()
{
    // The style's own slots are emptied before the base class clears its part; GetFont and GetLook
    // fill them again from preset 1 when next asked.
    ResetStyleState();
    DIVUD_DOC::DeleteContents();
}

bool STYLE_DOC::OnNewDocument()
{
    if (!DIVUD_DOC::OnNewDocument())
        return false;
    // Without the language the two commands cannot run. The document is still valid with empty
    // slots, since the getters cope with that.
    if (!command_index())
        return true;
    // Held in a KPTR so that the font survives the running of the second command. SetStyle then
    // clones both, and these references end with the function.
    KPTR<KOBJ> font(k_object_or_null(*execute_command_text(QStringLiteral("font"))));
    KPTR<KOBJ> look(k_object_or_null(*execute_command_text(QStringLiteral("look"))));
    SetStyle(dynamic_cast<FONT*>(font.get()), dynamic_cast<LOOK*>(look.get()));
    if (!g_made_on_demand)
        title_selection_link().ApplyStyleToSelection(get_kgen_doc_if_open(), m_font.get(), m_look.get(), 0);
    return true;
}

void STYLE_DOC::Serialize(ARCHIVE& archive)
{
    DIVUD_DOC::Serialize(archive);
    // A file save and other archives differ in layout: the current detail index travels only in
    // the others, so a style file does not carry it.
    const bool file = archive_is_file_save(archive);
    serialize_schema(archive, this, body_schema);
    if (archive.IsStoring()) {
        // The order is font, look, one byte for the glyph tables and, outside files, the index as
        // 32 bits. The reading branch must take them in the same order.
        m_font.Serialize(archive);
        m_look.Serialize(archive);
        // Pre-rendered glyph tables are written by the style editor's Render and Save;
        // every other save says it holds none.
        archive.WriteU8(0);
        if (!file)
            archive.WriteU32(uint32_t(m_detail_index));
    } else {
        m_font.Serialize(archive);
        // The font is named after the path of the document it was read from, not after anything
        // stored with it.
        if (FONT* font = m_font.get())
            font->style_name = GetPathName();
        m_look.Serialize(archive);
        bool illegal = false;
        // An illegal look is dropped, and the font loses the style name because it no longer
        // stands for the whole file. The empty slot is filled from preset 1 by the next GetLook.
        if (LOOK* look = m_look.get(); look && !look->IsLegal()) {
            illegal = true;
            if (FONT* font = m_font.get())
                font->style_name.clear();
            m_look.Reset();
        }
        // The byte is read for both kinds of archive, but a nonzero value stops the load only for
        // a file, where glyph data would follow that cannot be read here.
        m_prerendered = archive.ReadU8();
        if (m_prerendered && file)
            throw_error(QStringLiteral("The style holds pre-rendered glyphs, which this build cannot read"));
        if (!file)
            m_detail_index = illegal ? 0 : int32_t(archive.ReadU32());
        if (illegal)
            FSTRING(QStringLiteral("Style has illegal look")).MessageBox(0);
        // The index may not fit the look that was read. With 3 details an index of 5 becomes 2,
        // and without a look it becomes 0.
        ClampDetailIndex();
    }
    SerializeExtra(archive);
}

bool STYLE_DOC::TakeLoadedContents(DIVUD_DOC& loaded)
{
    auto* other = dynamic_cast<STYLE_DOC*>(&loaded);
    if (!other)
        return false;
    // The own contents go first, so the swaps below hand empty slots to the loaded document and
    // move its objects here without cloning.
    DeleteContents();
    TakeHeaderFields(loaded);
    std::swap(m_font, other->m_font);
    std::swap(m_look, other->m_look);
    m_detail_index = other->m_detail_index;
    m_prerendered = other->m_prerendered;
    // The name was set from the loaded document's path while reading; it has to follow the path of
    // this document now.
    if (FONT* font = m_font.get())
        font->style_name = GetPathName();
    StyleChanged();
    return true;
}

FONT* STYLE_DOC::GetFont()
{
    // Filling the slot is not a change by the user, so nothing is recorded and StyleChanged is not
    // called. A clone keeps edits of the style away from the preset. The result is null if the
    // preset has no font to give.
    if (!m_font)
        set_slot(m_font, clone_of(style_presets_link().GetFont(1)));
    return m_font.get();
}

LOOK* STYLE_DOC::GetLook()
{
    if (!m_look) {
        // As in GetFont, a quiet clone of preset 1. The index may still belong to an earlier look,
        // so it is clamped to the new one.
        set_slot(m_look, clone_of(style_presets_link().GetLook(1)));
        ClampDetailIndex();
    }
    return m_look.get();
}

void STYLE_DOC::SetFont(FONT* font)
{
    // The test is on identity, not content: an equal font in another object is still recorded and
    // cloned.
    if (font == m_font.get())
        return;
    // Recorded before the slot changes, so that undo holds the old style.
    record_saved_doc_checkpoint(this);
    if (!font) {
        // Return without StyleChanged, which calls GetFont and would fill the emptied slot with
        // preset 1 at once.
        m_font.Reset();
        return;
    }
    set_slot(m_font, clone_of(font));
    StyleChanged();
}

void STYLE_DOC::SetLook(LOOK* look)
{
    if (look == m_look.get())
        return;
    record_saved_doc_checkpoint(this);
    if (!look) {
        // As in SetFont, StyleChanged is left out here so that the slot stays empty until the next
        // GetLook.
        m_look.Reset();
        return;
    }
    set_slot(m_look, clone_of(look));
    // If detail 4 was current and the new look has 3 details, the index becomes 2.
    if (m_detail_index >= m_look->GetDetailCount())
        SetDetailIndex(m_look->GetDetailCount() - 1);
    StyleChanged();
}

void STYLE_DOC::SetStyle(FONT* font, LOOK* look)
{
    if (font == m_font.get() && look == m_look.get())
        return;
    // One checkpoint covers both halves, which is why this does not simply call SetFont and
    // SetLook.
    record_saved_doc_checkpoint(this);
    if (font != m_font.get())
        set_slot(m_font, clone_of(font));
    if (look != m_look.get()) {
        set_slot(m_look, clone_of(look));
        if (m_look && m_detail_index >= m_look->GetDetailCount())
            SetDetailIndex(m_look->GetDetailCount() - 1);
    }
    // If just one of the two is null, StyleChanged fills it from preset 1. If both are null they
    // stay empty, since the call is skipped.
    if (m_font || m_look)
        StyleChanged();
}

void STYLE_DOC::SetDetailIndex(int index)
{
    if (index < 0)
        return;
    record_saved_doc_checkpoint(this);
    // The slot is read directly instead of through GetLook, so setting an index does not bring a
    // preset look into being.
    const int count = m_look ? m_look->GetDetailCount() : 0;
    m_detail_index = count > 0 ? std::min(index, count - 1) : 0;
}

// The unrecorded counterpart of SetDetailIndex, for loading and for the quiet filling of the look,
// where no undo entry belongs. It also lifts a negative index to 0.
void STYLE_DOC::ClampDetailIndex()
{
    const int count = m_look ? m_look->GetDetailCount() : 0;
    if (m_detail_index >= count)
        m_detail_index = count > 0 ? count - 1 : 0;
    if (m_detail_index < 0)
        m_detail_index = 0;
}

DETAIL* STYLE_DOC::GetDetail(int index)
{
    // GetLook may fill an empty slot first, so the index is checked against the look really in
    // use. Out of range gives null.
    LOOK* look = GetLook();
    return look && index >= 0 && index < look->GetDetailCount() ? look->DetailAt(index) : nullptr;
}

DETAIL* STYLE_DOC::GetCurrentDetail()
{
    return GetDetail(m_detail_index);
}

void STYLE_DOC::ChangeOwnFont(void (FONT::*change)(bool), bool on)
{
    record_saved_doc_checkpoint(this);
    // An empty slot is filled first, so there is a font to change. The copy-on-write after it
    // matters because the previous and committed slots may share this font and must not take the
    // flag.
    GetFont();
    m_font.CopyOnWrite();
    if (FONT* font = m_font.get())
        (font->*change)(on);
}

void STYLE_DOC::SetBold(bool on)
{
    ChangeOwnFont(&FONT::SetBold, on);
}

void STYLE_DOC::SetItalic(bool on)
{
    ChangeOwnFont(&FONT::SetItalic, on);
}

void STYLE_DOC::SetSmallCap(bool on)
{
    ChangeOwnFont(&FONT::SetSmallCap, on);
}

void STYLE_DOC::SetDetailShaderOfKind(uint32_t kind, SHADER* shader)
{
    // This makes the look private, so the pointer fetched next is the copy that may be edited. A
    // look pointer taken before it could be the shared one.
    BeginStyleChange();
    LOOK* look = GetLook();
    if (!look)
        return;
    // Without a resulting detail, as when the shader was removed, the index stays, and
    // EndStyleChange holds it to the new count.
    if (DETAIL* detail = look->SetDetailShader(kind, shader))
        m_detail_index = look->IndexOf(detail);
    EndStyleChange(look, false);
}

FONT* STYLE_DOC::GetPreviousFont() const
{
    return m_previous_font.get();
}

LOOK* STYLE_DOC::GetPreviousLook() const
{
    return m_previous_look.get();
}

FONT* STYLE_DOC::GetCommittedFont() const
{
    return m_committed_font.get();
}

LOOK* STYLE_DOC::GetCommittedLook() const
{
    return m_committed_look.get();
}

void STYLE_DOC::CommitCurrentStyle()
{
    record_saved_doc_checkpoint(this);
    // The committed slots share the current objects instead of cloning them. That works because
    // the setters replace the slot and the other changes here copy on write first.
    set_slot(m_committed_font, GetFont());
    set_slot(m_committed_look, GetLook());
}

void STYLE_DOC::BeginStyleChange()
{
    record_saved_doc_checkpoint(this);
    // Empty slots are filled before they are remembered, so the previous pair is the style that
    // was really in force.
    GetFont();
    GetLook();
    m_previous_font = m_font;
    m_previous_look = m_look;
    // The previous slots share the objects now, so each copy-on-write gives a fresh clone.
    m_font.CopyOnWrite();
    m_look.CopyOnWrite();
}

void STYLE_DOC::EndStyleChange(KOBJ* changed, bool apply)
{
    FONT* font = m_font.get();
    LOOK* look = m_look.get();
    const bool font_changed = changed && changed == font;
    bool look_changed = changed && changed == look;
    // The details are searched only when the look itself was not named. For a change inside a
    // detail, Update is called on the look here; a caller that passes the look does not get that
    // call.
    for (int i = 0; look && changed && !look_changed && i < look->GetDetailCount(); ++i) {
        const DETAIL* detail = look->DetailAt(i);
        if (detail == changed || (detail && static_cast<const KOBJ*>(detail->Shader()) == changed)) {
            look->Update(true, false);
            look_changed = true;
        }
    }
    // An object that is no part of the style ends the change here: no restyling, no follow flag
    // and no new stamp.
    if (!font_changed && !look_changed)
        return;

    // Kept across StyleChanged and the restyling, then put back through SetDetailIndex, which also
    // holds it to the look's present count.
    const int index = m_detail_index;
    StyleChanged();
    const FONT* previous = m_previous_font.get();
    // Equal leading before and after means the change was about something else, a size for
    // instance. The selection is then restyled with 1 as its last argument, otherwise with 0.
    const bool keep_spacing = previous && font && previous->leading == font->leading;

    bool applied = false;
    KGEN_DOC* document = get_kgen_doc_if_open();
    TITLE_SELECTION_LINK& selection = title_selection_link();
    if (apply && document && selection.HasSelection(document)) {
        DNODE* first = selection.FirstSelectedNode(document);
        // Done before the restyling and with the changed style, because m_font and m_look already
        // hold the edited copies.
        if (first && first->ClassCode() == LETTER::kclass_LETTER.code)
            CommitCurrentStyle();
        // Only the half that changed is handed over, the other as null, so a font edit does not
        // push the style's look onto the selected letters.
        selection.ApplyStyleToSelection(document, font_changed ? font : nullptr, look_changed ? look : nullptr,
                                        keep_spacing ? 1 : 0);
        applied = true;
    }
    // 1 covers each way of not reaching a selection: apply was false, no graphic is open, or
    // nothing is selected in it.
    m_follow = applied ? 0 : 1;
    SetDetailIndex(index);
    // Callers that kept an earlier GetChangeStamp value can compare it to notice the change.
    m_change_stamp = next_kobj_serial();
}

void STYLE_DOC::InsertDetail(const DETAIL* detail, int index)
{
    BeginStyleChange();
    LOOK* look = GetLook();
    look->InsertAt(detail, std::clamp(index, 0, look->GetDetailCount()));
    // Set after the insertion, because the limit is the grown count. With 3 details and index 9,
    // the clone goes in at 3 and detail 3 of now 4 becomes current.
    SetDetailIndex(index);
    EndStyleChange(look, true);
}

void STYLE_DOC::RemoveDetail(int index)
{
    BeginStyleChange();
    LOOK* look = GetLook();
    if (index >= 0 && index < look->GetDetailCount())
        look->RemoveAt(index);
    // The detail that moved up becomes current, or the new last one: removing 0 keeps index 0,
    // while removing 2 of three gives 1. An index out of range removes nothing.
    SetDetailIndex(index);
    EndStyleChange(look, true);
}

void STYLE_DOC::ApplyTypefaceAndSize(const QString& name, double size)
{
    KGEN_DOC* document = get_kgen_doc();
    if (document && title_selection_link().HasSelection(document)) {
        call_font_change(EXEC_RUN, name, size);
        return;
    }
    QString text;
    if (!name.isEmpty())
        text += QStringLiteral("typeface=") + FSTRING(name).Quoted() + QLatin1Char(' ');
    // A size of 0 and an empty name each mean leave that property alone. A name with size 0 gives
    // just the typeface part, and with neither no command is run.
    if (size != 0.0)
        text += QStringLiteral("size=") + FSTRING().FormatReal(size) + QLatin1Char(' ');
    if (!text.isEmpty())
        run_font_edit(text);
}

void STYLE_DOC::StyleChanged()
{
    FONT* font = GetFont();
    LOOK* look = GetLook();
    // This sets the flag both ways: cached glyphs for this font and look mark the document
    // modified, and none, or no font, mark it unmodified.
    SetModified(font && font->FindCachedGlyphs(look) != 0);
    if (KGEN_DOC* document = get_kgen_doc_if_open())
        document->AdoptStyleIfBlank(font, look);
}

STYLE_DOC* require_style_doc()
{
    if (STYLE_DOC* style = get_style_doc(true))
        return style;
    throw_error(QStringLiteral("There is no current style to change"));
}

STYLE_DOC* get_style_doc(bool create)
{
    DOC_MANAGER* manager = get_doc_manager();
    if (!manager)
        return nullptr;
    // An existing document is returned before the flag below is touched, so the flag is raised
    // only while one is really being made.
    if (auto* style = dynamic_cast<STYLE_DOC*>(manager->GetDocument(kind_style, create_never)); style || !create)
        return style;
    // The earlier value is put back, not plain false, so a nested call does not end the outer
    // one's state. The catch does the same; otherwise a failed creation would leave later new
    // styles not reaching the selection.
    const bool outer = g_made_on_demand;
    g_made_on_demand = true;
    DIVUD_DOC* made = nullptr;
    try {
        made = manager->GetDocument(kind_style, create_hidden);
    } catch (...) {
        g_made_on_demand = outer;
        throw;
    }
    g_made_on_demand = outer;
    return dynamic_cast<STYLE_DOC*>(made);
}

// ---------------------------------------------------------------------------------------
// The presets

STYLE_PRESETS_LINK::~STYLE_PRESETS_LINK() = default;

FONT* STYLE_PRESETS_LINK::GetFont(int n)
{
    if (n < 1 || n > preset_count)
        return nullptr;
    KPTR<FONT>& slot = m_fonts[n - 1];
    // A text that could not be run leaves the slot empty, so the next call tries again instead of
    // remembering the failure.
    if (!slot)
        slot = object_of_default_text<FONT>(QString::fromUtf16(preset_font_texts[n - 1]));
    return slot.get();
}

LOOK* STYLE_PRESETS_LINK::GetLook(int n)
{
    if (n < 1 || n > preset_count)
        return nullptr;
    KPTR<LOOK>& slot = m_looks[n - 1];
    if (!slot)
        slot = object_of_default_text<LOOK>(QString::fromUtf16(preset_look_texts[n - 1]));
    return slot.get();
}

void STYLE_PRESETS_LINK::SetFont(int n, FONT* font)
{
    if (n < 1 || n > preset_count)
        return;
    m_fonts[n - 1] = font;
    // Later edits of the current style never reach a preset.
    m_fonts[n - 1].CopyOnWrite();
}

void STYLE_PRESETS_LINK::SetLook(int n, LOOK* look)
{
    if (n < 1 || n > preset_count)
        return;
    m_looks[n - 1] = look;
    m_looks[n - 1].CopyOnWrite();
}

void STYLE_PRESETS_LINK::Reset()
{
    for (KPTR<FONT>& font : m_fonts)
        font.Reset();
    for (KPTR<LOOK>& look : m_looks)
        look.Reset();
}

STYLE_PRESETS_LINK& style_presets_link()
{
    return g_presets ? *g_presets : g_default_presets;
}

STYLE_PRESETS_LINK* set_style_presets_link(STYLE_PRESETS_LINK* link)
{
    // The caller gets the link that was in force, null for the default, and can pass it back later
    // to restore it. The link is not owned here.
    STYLE_PRESETS_LINK* previous = g_presets;
    g_presets = link;
    return previous;
}

// ---------------------------------------------------------------------------------------
// Installation

void install_style_document()
{
    // A second run would save this file's own link and accessors as the previous ones, and removal
    // could no longer restore the real ones.
    if (g_installed.installed)
        return;
    g_installed.installed = true;
    g_installed.previous_font_link = set_font_style_link(&g_installed.font_link);
    g_installed.look = set_sysvar_accessors(u"look", {look_get, look_set, nullptr});
    g_installed.looklist = set_sysvar_accessors(u"looklist", {looklist_get, looklist_set, nullptr});
}

void remove_style_document()
{
    // This comes before the installed test, since presets can be made without an installation. The
    // default store is emptied separately because the font link's Reset reaches only the presets
    // link in force, which may be another one.
    g_installed.font_link.Reset();
    g_default_presets.Reset();
    if (!g_installed.installed)
        return;
    // Undone in the reverse order of the installation.
    restore_sysvar_accessors(u"looklist", g_installed.looklist);
    restore_sysvar_accessors(u"look", g_installed.look);
    set_font_style_link(g_installed.previous_font_link);
    g_installed.installed = false;
    g_installed.previous_font_link = nullptr;
}
