/*
 * Keeps eight numbered presets, each a font and a look, as a document of its own. GetFont and
 * GetLook fill an empty slot with its default when first asked, while PeekFont and PeekLook show
 * the slot as it is. SetPreset copies a style into a slot and SelectPreset brings a slot into the
 * current style; m_current remembers the last number, and FindCurrentPreset checks it against the
 * style. Menu and key commands arrive at OnCommand, run as cmd_ routines and come back through
 * SetPreset and SelectPreset.
 */
#include "editviews/style/presets_doc.h"

#include "core/archive_queries.h"
#include "core/errors.h"
#include "core/fstring.h"
#include "core/notification.h"
#include "klang/preference.h"
#include "klang/settings.h"
#include "editviews/style/style_doc.h"
#include "editviews/style/style_presets.h"
#include "editviews/textinput/keyboard.h"
#include "klang/execute.h"
#include "klang/presenter.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/look.h"
#include "model/model_hints.h"
#include "model/root.h"
#include "platform/archive.h"
#include "platform/view_window.h"
#include "render/font.h"
#include "editviews/style/style_undo_items.h"
#include "shell/checkpoint_items.h"
#include "shell/doc_manager.h"
#include "shell/idle_loop.h"
#include "shell/main_frame.h"
#include "shell/undoer.h"
#include "editviews/editviews_registrations.h"

#include <QPointer>

IMPLEMENT_SERIAL_CLASS(PRESETS_DOC, DIVUD_DOC, 1)

namespace
{
// The dedicated keyboard's preset keys, presets 1 to 8.
constexpr int preset_key_codes[PRESETS_DOC::preset_count] = {0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0x98, 0x99, 0x9A};

// Preset numbers start at 1 and the arrays at 0, so slot n - 1 may be used only after this check.
bool in_range(int n)
{
    return n >= 1 && n <= PRESETS_DOC::preset_count;
}

// False when there is no undoer.
bool undo_restoring()
{
    UNDOER* undoer = get_undoer();
    return undoer && undoer->IsRestoring();
}

// Both present and not equivalent, or exactly one present.
bool differs(const KOBJ* old_object, const KOBJ* new_object)
{
    if (old_object && new_object)
        return !old_object->IsEquivalent(new_object);
    // Two empty slots count as equal, so storing null over null does not mark the document.
    return (old_object == nullptr) != (new_object == nullptr);
}

// A font's pre-rendered glyph file that the cache cannot give is forgotten; its name is
// returned (empty when nothing was forgotten).
QString drop_unavailable_glyph_file(KPTR<FONT>& font, LOOK* look)
{
    // A result of 0 from FindCachedGlyphs counts as success here and keeps the name; any other
    // value leads to the name being dropped.
    if (!font || font->style_name.isEmpty() || font->FindCachedGlyphs(look) == 0)
        return QString();
    // The name is copied before it is cleared. CopyOnWrite gives this pointer a font of its own
    // first, so others sharing the old font keep their name. The pointer may then refer to a new
    // object, and a caller that passed in a local copy has to store it back.
    const QString name = font->style_name;
    font.CopyOnWrite();
    font->style_name.clear();
    font->Touch();
    return name;
}
} // namespace

// ---------------------------------------------------------------------------------------
// The main frame's accelerators and menus reach the presets while the document lives.

class PRESETS_DOC::FRAME_COMMANDS : public COMMAND_TARGET {
public:
    explicit FRAME_COMMANDS(PRESETS_DOC* document) : m_document(document), m_frame(get_main_frame())
    {
        // Asked before the frame's own handlers, which know the entries only as commands
        // of the active window.
        if (m_frame)
            m_frame->AddCommandTarget(this, true);
    }
    // The target is taken off only the frame it was added to; a main frame that came later does
    // not know it.
    ~FRAME_COMMANDS() override
    {
        // A main frame on its way out is no longer one to tell.
        if (MAIN_FRAME* frame = get_main_frame(); frame && frame == m_frame)
            frame->RemoveCommandTarget(this);
    }
    bool OnCommand(int id) override { return m_document->OnCommand(id); }
    bool OnUpdateCommand(COMMAND_UI& ui) override
    {
        // Preset entries go first because they also need their text and check mark; the other
        // commands of the document are just enabled.
        if (m_document->UpdatePresetCmdUI(ui))
            return true;
        if (m_document->HasWindowCommand(ui.id)) {
            ui.Enable(true);
            return true;
        }
        return false;
    }

private:
    // Not owned. The document owns this object and so outlives it.
    PRESETS_DOC* m_document;
    // Becomes null by itself when the frame is destroyed, so the destructor does not compare
    // against a dead address.
    QPointer<MAIN_FRAME> m_frame;
};

// ---------------------------------------------------------------------------------------
// The presets

PRESETS_DOC::PRESETS_DOC() : m_frame_commands(std::make_unique<FRAME_COMMANDS>(this)) {}

// Defaulted here, where FRAME_COMMANDS is complete and can be deleted.
PRESETS_DOC::~PRESETS_DOC() = default;

// Filling an empty slot does not mark the document as modified. The slot keeps the font, so the
// returned pointer is good until the slot is set or cleared.
FONT* PRESETS_DOC::GetFont(int n)
{
    if (!in_range(n))
        return nullptr;
    KPTR<FONT>& slot = m_fonts[n - 1];
    if (!slot)
        slot = make_default_preset_font(n);
    return slot.get();
}

LOOK* PRESETS_DOC::GetLook(int n)
{
    if (!in_range(n))
        return nullptr;
    KPTR<LOOK>& slot = m_looks[n - 1];
    if (!slot)
        slot = make_default_preset_look(n);
    return slot.get();
}

// Null can mean an empty slot as well as a number out of range, and nothing is filled in.
FONT* PRESETS_DOC::PeekFont(int n) const
{
    return in_range(n) ? m_fonts[n - 1].get() : nullptr;
}

LOOK* PRESETS_DOC::PeekLook(int n) const
{
    return in_range(n) ? m_looks[n - 1].get() : nullptr;
}

void PRESETS_DOC::SetFont(int n, FONT* font)
{
    if (!in_range(n))
        return;
    KPTR<FONT>& slot = m_fonts[n - 1];
    // Compared before the assignment, which may release the old font. An equivalent font is still
    // stored, but the document is not marked for it. Null empties the slot, and the next GetFont
    // fills it with the default.
    const bool changed = differs(slot.get(), font);
    slot = font;
    // Later edits of the style it came from never reach the preset.
    slot.CopyOnWrite();
    if (changed)
        SetModified(true);
}

void PRESETS_DOC::SetLook(int n, LOOK* look)
{
    if (!in_range(n))
        return;
    // Works as in SetFont: compare, store, detach, then mark.
    KPTR<LOOK>& slot = m_looks[n - 1];
    const bool changed = differs(slot.get(), look);
    slot = look;
    slot.CopyOnWrite();
    if (changed)
        SetModified(true);
}

void PRESETS_DOC::SetPreset(int n, FONT* font, LOOK* look)
{
    if (!in_range(n))
        return;
    // Recorded before either slot changes, so that undo has the old presets.
    record_saved_doc_checkpoint(this);
    KPTR<FONT> kept_font(font);
    KPTR<LOOK> kept_look(look);
    // Only what is missing comes from the current style: SetPreset(2, font, nullptr) stores the
    // given font with the style's look. If something is missing and there is no style document,
    // both slots stay as they were.
    if (!font || !look) {
        STYLE_DOC* style = get_style_doc(create_never);
        if (!style)
            return;
        if (!font)
            kept_font = style->GetFont();
        if (!look)
            kept_look = style->GetLook();
    }
    SetLook(n, kept_look.get());
    SetFont(n, kept_font.get());
    m_current = n;
}

void PRESETS_DOC::SelectPreset(int n)
{
    // Recorded for a number out of range too, since that also changes m_current: it becomes 0, no
    // preset, and the style is left alone.
    record_preset_select_checkpoint();
    if (!in_range(n)) {
        m_current = 0;
        return;
    }
    m_current = n;
    STYLE_DOC* style = get_style_doc(create_never);
    if (!style)
        return;
    // These are local holders. If the glyph file is dropped, font points to a changed copy, which
    // is put back into the slot; otherwise the slot would go on naming the missing file. The look
    // is fetched first because the glyph lookup needs it.
    KPTR<LOOK> look(GetLook(n));
    KPTR<FONT> font(GetFont(n));
    // A style whose pre-rendered glyphs are gone renders normally.
    if (!drop_unavailable_glyph_file(font, look.get()).isEmpty())
        m_fonts[n - 1] = font.get();
    style->SetStyle(font.get(), look.get());
    const PREFERENCE* preferences = current_preferences();
    if (preferences && !preferences->auto_select)
        style->RememberStyle();
    // During a restore the letters are left to the undoer, as restyling the selection here would
    // interfere with what it is putting back. The change level is set in both cases.
    if (KGEN_DOC* graphic = find_current_kgen_doc(false)) {
        if (!undo_restoring())
            graphic->ApplyStyleToSelection(style->GetFont(), style->GetLook(), 0);
        graphic->SetChangeLevel(1);
    }
}

int PRESETS_DOC::FindCurrentPreset()
{
    STYLE_DOC* style = get_style_doc(create_never);
    FONT* font = style ? style->PeekFont() : nullptr;
    LOOK* look = style ? style->PeekLook() : nullptr;
    if (!font || !look)
        return 0;
    // The last number used is tried first. If presets 2 and 5 are equivalent and 5 was selected, 5
    // stays the current one, where the loop alone would answer 2.
    if (in_range(m_current) && font->IsEquivalent(GetFont(m_current)) && look->IsEquivalent(GetLook(m_current)))
        return m_current;
    for (int n = 1; n <= preset_count; ++n) {
        if (font->IsEquivalent(GetFont(n)) && look->IsEquivalent(GetLook(n))) {
            m_current = n;
            return n;
        }
    }
    // m_current keeps its value when nothing matches, so the same preset is tried first again once
    // the style returns to it.
    return 0;
}

// A null font or look matches any preset, so a search can go by one of them alone. With both null
// every preset would match, so that case gives 0. Among several matches the lowest number wins.
int PRESETS_DOC::FindMatchingPreset(FONT* font, LOOK* look)
{
    if (!font && !look)
        return 0;
    for (int n = 1; n <= preset_count; ++n) {
        if (font && !font->IsEquivalent(GetFont(n)))
            continue;
        if (look && !look->IsEquivalent(GetLook(n)))
            continue;
        return n;
    }
    return 0;
}

// Fills the presets from 1 upwards with the different styles found on the letters of the graphic,
// in the order of the tree, and stops when all eight are filled. Blank letters are passed over.
// Presets that are not reached keep what they had.
void PRESETS_DOC::PickFromGraphic(KGEN_DOC* graphic)
{
    KNODE* root = graphic ? graphic->GetRootIfAny() : nullptr;
    if (!root) {
        SelectPreset(1);
        return;
    }
    int next = 1;
    for (KNODE* node = root; node && next <= preset_count;) {
        auto* letter = dynamic_cast<LETTER*>(node);
        if (letter && !letter->IsBlank()) {
            FONT* font = letter->GetFont();
            LOOK* look = letter->GetLook();
            // Slots below next were filled in this run, those from next on still hold old values.
            // With next at 3, a match at 2 means the style is already taken; a match at 5 is an
            // old preset that may yet be overwritten, so the style goes into 3.
            const int match = FindMatchingPreset(font, look);
            if (match == 0 || match >= next) {
                SetPreset(next, font, look);
                ++next;
            }
        }
        // Goes down to the first child, then across to the sibling, and past the finished subtree
        // when there is neither.
        if (KNODE* child = node->GetFirstChild())
            node = child;
        else if (KNODE* sibling = node->GetNext())
            node = sibling;
        else
            node = node->NextAfterSubtree(false);
    }
    // SetPreset has left m_current on the last slot filled; this makes preset 1 current and brings
    // it into the style.
    SelectPreset(1);
}

QString PRESETS_DOC::PresetMenuText(int id)
{
    // Both ranges start one above their base, so base + 3 is preset 3. An id in neither range
    // gives a number outside 1 to 8 and an empty text.
    const bool select = id > id_select_preset_base && id <= id_select_preset_base + preset_count;
    const int n = select ? id - id_select_preset_base : id - id_set_preset_base;
    if (!in_range(n))
        return QString();
    FONT* font = GetFont(n);
    const QString face = font ? font->typeface_name : QString();
    FSTRING size;
    size.FormatReal(font ? font->size : 0.0);
    // Face and size go in with one two-argument call, which replaces both in a single pass; a face
    // name containing "%3" is then not taken for a placeholder.
    QString text = QStringLiteral("%1 - %2 %3").arg(n).arg(face, QString(size));
    // Preset 3 gets "Shift+F3" on the select entry and "03" on the set entry, after the tab that
    // sets off a menu's shortcut.
    const QString accelerator = select ? QStringLiteral("Shift+F") : QStringLiteral("0");
    text += QStringLiteral("\t%1%2").arg(accelerator).arg(n);
    return text;
}

bool PRESETS_DOC::UpdatePresetCmdUI(COMMAND_UI& ui)
{
    int n = 0;
    if (ui.id > id_select_preset_base && ui.id <= id_select_preset_base + preset_count)
        n = ui.id - id_select_preset_base;
    else if (ui.id > id_set_preset_base && ui.id <= id_set_preset_base + preset_count)
        n = ui.id - id_set_preset_base;
    else
        return false;
    ui.Enable(true);
    ui.SetText(PresetMenuText(ui.id));
    const bool checked = n == FindCurrentPreset();
    ui.SetCheck(checked);
    // The select and the set entry of a preset share one lamp and arrive at the same state. The
    // last state is remembered, so the keyboard is told about changes and not at each menu update.
    if (int(checked) != m_lamps[n - 1]) {
        m_lamps[n - 1] = checked ? 1 : 0;
        if (KEYBOARD* keyboard = get_keyboard())
            keyboard->SetKeyLight(preset_key_codes[n - 1], checked);
    }
    return true;
}

// Returns true for each id of this document even when the command failed, because the failure has
// been dealt with here and the id should not be offered elsewhere.
bool PRESETS_DOC::OnCommand(int id)
{
    if (!HasWindowCommand(id))
        return false;
    // The operator's action: learned while recording, one undo step; a failure is
    // reported where every command's is and the action ends there.
    try {
        if (id > id_select_preset_base && id <= id_select_preset_base + preset_count)
            call_routine_as_command(EXEC_RUN, cmd_select_style_preset, {int32_t(id - id_select_preset_base)});
        else if (id > id_set_preset_base && id <= id_set_preset_base + preset_count)
            call_routine_as_command(EXEC_RUN, cmd_set_style_preset, {int32_t(id - id_set_preset_base)});
        else if (id == id_pick_style)
            call_routine_as_command(EXEC_RUN, cmd_pick_style, {});
        else if (id == id_pick_look)
            call_routine_as_command(EXEC_RUN, cmd_pick_look, {});
        else if (id == id_pick_font)
            call_routine_as_command(EXEC_RUN, cmd_pick_font, {});
        else if (id == id_pick_presets)
            call_routine_as_command(EXEC_RUN, cmd_pick_presets, {});
        else if (id == id_reset_presets)
            execute_command_undoable(QStringLiteral("clear style_presets"));
    } catch (const DIVUD_EXCEPTION& error) {
        // An error marked as already reported is not shown a second time.
        if (error.Code() != DIVUD_EXCEPTION::already_reported)
            report_error(error.Text());
    }
    return true;
}

// The base class gets just the ids that HasWindowCommand does not list.
bool PRESETS_DOC::OnKeyboardCommand(int id)
{
    return OnCommand(id) || DIVUD_DOC::OnKeyboardCommand(id);
}

// Has to list the same ids as the branches in OnCommand: an id listed here without a branch there
// would be claimed and do nothing.
bool PRESETS_DOC::HasWindowCommand(int id) const
{
    return id == id_reset_presets || id == id_pick_style || id == id_pick_look || id == id_pick_font ||
           id == id_pick_presets || (id > id_select_preset_base && id <= id_select_preset_base + preset_count) ||
           (id > id_set_preset_base && id <= id_set_preset_base + preset_count);
}

// ---------------------------------------------------------------------------------------
// The document

void PRESETS_DOC::Serialize(ARCHIVE& archive)
{
    // The order in the archive is the base part, the schema, then font and look for presets 1 to
    // 8. Storing and loading have to keep the same order.
    DIVUD_DOC::Serialize(archive);
    serialize_schema(archive, this, body_schema);
    const bool loading = !archive.IsStoring();
    const bool plain_open = GetSaveFlags() == 0;
    for (int n = 1; n <= preset_count; ++n) {
        KPTR<FONT>& font = m_fonts[n - 1];
        KPTR<LOOK>& look = m_looks[n - 1];
        // Dropping a glyph file acts on the slot itself, so the preset in memory loses the name
        // along with the stored one.
        if (!loading) {
            // A saved preset never names glyphs that are not there to load.
            if (archive_is_file_save(archive) && plain_open)
                drop_unavailable_glyph_file(font, look.get());
            font.Serialize(archive);
            look.Serialize(archive);
            continue;
        }
        // Both are read before the check, because the glyph lookup for the font takes the look as
        // well.
        font.Serialize(archive);
        look.Serialize(archive);
        if (plain_open) {
            // The dropped name goes into the load warnings of the document that the archive
            // belongs to, if there is one; the preset stays usable without its glyph file.
            const QString missing = drop_unavailable_glyph_file(font, look.get());
            if (!missing.isEmpty())
                if (DIVUD_DOC* owner = archive_divud_doc(archive))
                    owner->GetLoadWarnings().AddUniqueName(missing);
        }
        // An illegal look is replaced by the default of the same number, while the font stays. A
        // null look passes and is filled in later by GetLook.
        if (look && !look->IsLegal()) {
            presenter().MessageBox(QStringLiteral("Preset %1 has illegal look").arg(n), MB_BUTTONS_OK,
                                   MB_ICON_EXCLAMATION);
            look = make_default_preset_look(n);
        }
    }
}

bool PRESETS_DOC::TakeLoadedContents(DIVUD_DOC& loaded)
{
    // The class is checked before anything is deleted, so a document of another kind leaves the
    // present contents alone.
    auto* other = dynamic_cast<PRESETS_DOC*>(&loaded);
    if (!other)
        return false;
    DeleteContents();
    TakeHeaderFields(loaded);
    for (int i = 0; i < preset_count; ++i) {
        // The slot takes the same object as the loaded document, not a copy.
        m_fonts[i] = other->m_fonts[i].get();
        m_looks[i] = other->m_looks[i].get();
    }
    return true;
}

// Leaves the slots empty, not at their defaults; those come back with the next GetFont or GetLook.
// An m_current of 0 stands for no preset.
void PRESETS_DOC::ClearPresets()
{
    for (int i = 0; i < preset_count; ++i) {
        m_fonts[i].Reset();
        m_looks[i].Reset();
        m_lamps[i] = 0;
    }
    m_current = 0;
}

void PRESETS_DOC::DeleteContents()
{
    ClearPresets();
    DIVUD_DOC::DeleteContents();
}

bool PRESETS_DOC::OnNewDocument()
{
    if (!DIVUD_DOC::OnNewDocument())
        return false;
    // Called for their side effect: each empty slot gets its default now. The modified flag is
    // cleared last, so a new document starts out unmodified.
    for (int n = 1; n <= preset_count; ++n) {
        GetFont(n);
        GetLook(n);
    }
    SetModifiedFlag(false);
    return true;
}

int PRESETS_DOC::OnIdleWork()
{
    // The loop's count for this document: 0 on the first pass of its turn, growing while
    // it asks for more time.
    m_idle_count = idle_loop().SliceCounter();
    // Without a visible view there is nothing to bring up to date, and 0 asks for no more time.
    if (!m_view_link || !m_view_link->Visible())
        return 0;
    UpdateTitle();
    return m_view_link->IdleUpdate(m_idle_count);
}

QString PRESETS_DOC::GetTypeName() const
{
    QString name = QStringLiteral("Preset style");
    if (GetNumber() > 1)
        name += QStringLiteral(".%1").arg(GetNumber());
    // The cast is needed because FindCurrentPreset may fill empty slots and move m_current.
    // Document number 2 with preset 3 current gives "Preset style.2 - Style 3"; without a match
    // the last part is left out.
    if (const int current = const_cast<PRESETS_DOC*>(this)->FindCurrentPreset())
        name += QStringLiteral(" - Style %1").arg(current);
    return name;
}

// Null without a manager, and also when the manager returns no document or one of another class.
// Whether a missing document is made depends on create_mode, which is passed on as it is.
PRESETS_DOC* get_presets_doc(int create_mode)
{
    DOC_MANAGER* manager = get_doc_manager();
    return manager ? dynamic_cast<PRESETS_DOC*>(manager->GetDocument(kind_presets, create_mode)) : nullptr;
}

void register_presets_doc_classes()
{
    register_class_PRESETS_DOC();
}
