// CHANNEL_CONTROLLER: the slots of the preview and program title documents, the channel
// usage, the keyer state, the transfers between preview and program, the standard chosen
// for the next start, and the hooks into the document framework. Its commands and menu
// entries are in channel_commands.cpp.
#include "video/channel_controller.h"

#include "core/notification.h"
#include "klang/settings.h"
#include "klang/settings_registry.h"
#include "klang/command_text.h"
#include "klang/execute.h"
#include "klang/presenter.h"
#include "platform/frame_window.h"
#include "platform/view_window.h"
#include "shell/checkpoint_items.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/idle_loop.h"
#include "shell/main_frame.h"
#include "shell/program_hold.h"
#include "shell/divud_app.h"
#include "video/clip_server_registry.h"
#include "video/hardware.h"
#include "video/title_channel_doc.h"
#include "video/tv_platform.h"
#include "pixels/video_standards.h"
#include "video/video_registrations.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <algorithm>
#include <utility>

TITLE_CHANNEL_DOC::~TITLE_CHANNEL_DOC() = default;

// Returns null for a null document, a document that is not a graphic, or a graphic of another
// class, so callers can pass in whatever a lookup gave them and test the result once.
TITLE_CHANNEL_DOC* title_channel_doc(DIVUD_DOC* document)
{
    if (!document || document->GetKind() != DIVUD_DOC::kind_graphic)
        return nullptr;
    return dynamic_cast<TITLE_CHANNEL_DOC*>(document);
}

namespace
{
// Not owned here. set_channel_controller puts the pointer in and the controller's destructor takes
// it out, so whoever reads it must be ready for null.
CHANNEL_CONTROLLER* g_controller = nullptr;
CHANNEL_CONTROLLER_HOOKS g_hooks;

// The function object is built on the first call, so a road set while other globals are still
// being constructed is not lost to initialisation order.
std::function<void(const QString&)>& open_road()
{
    static std::function<void(const QString&)> road;
    return road;
}

// ---- windows ----------------------------------------------------------------------------

// The frame of a document's view, or null.
QMdiSubWindow* frame_of(const DIVUD_DOC* document)
{
    DOC_VIEW* view = document ? document->GetView() : nullptr;
    return view ? child_frame_of(view) : nullptr;
}

// Where a frame stands, as a window placement records it.
struct FRAME_PLACEMENT {
    QRect normal;
    bool hidden = false;
    bool minimized = false;
    bool maximized = false;
};

// Finds the geometry a frame has when restored, together with its state flags. For a minimised or
// maximised frame this briefly changes the real window, so a caller that cares about the active
// frame should ask for it before calling.
FRAME_PLACEMENT read_placement(QMdiSubWindow* frame)
{
    FRAME_PLACEMENT placement;
    placement.hidden = frame->isHidden();
    placement.minimized = frame->isMinimized();
    placement.maximized = frame->isMaximized();
    if (!placement.minimized && !placement.maximized) {
        placement.normal = frame->geometry();
        return placement;
    }
    // The restored size of a minimised or maximised frame is the frame's own: read it by
    // restoring for a moment.
    QWidget* area = frame->parentWidget();
    // Painting of the parent is held back so that the short restore is not seen. It must be
    // switched on again before returning.
    if (area)
        area->setUpdatesEnabled(false);
    frame->showNormal();
    placement.normal = frame->geometry();
    if (placement.minimized)
        frame->showMinimized();
    else
        frame->showMaximized();
    // showMinimized and showMaximized make a frame visible, so one that was hidden has to be
    // hidden once more to leave as it came.
    if (placement.hidden)
        frame->hide();
    if (area)
        area->setUpdatesEnabled(true);
    return placement;
}

// Hidden or minimised: hidden first, the placement set, minimised, and hidden again.
void place_frame(QMdiSubWindow* frame, const FRAME_PLACEMENT& placement)
{
    const bool out_of_sight = placement.hidden || placement.minimized;
    if (out_of_sight)
        frame->hide();
    // The geometry has to be set in the normal state, so that it becomes the restored rectangle
    // and not the size of an icon or of the maximised frame.
    if (frame->isMinimized() || frame->isMaximized())
        frame->showNormal();
    frame->setGeometry(placement.normal);
    // Maximised is tested first. A hidden, maximised placement is therefore maximised and then
    // hidden below, while a hidden, normal one goes through the minimised state before it is
    // hidden.
    if (placement.maximized)
        frame->showMaximized();
    else if (out_of_sight)
        frame->showMinimized();
    else
        frame->show();
    if (placement.hidden)
        frame->hide();
}

QMdiArea* main_mdi_area()
{
    MAIN_FRAME* frame = get_main_frame();
    return frame ? frame->MdiArea() : nullptr;
}

// The active child frame, even while the main window itself is not active.
QMdiSubWindow* current_frame()
{
    QMdiArea* area = main_mdi_area();
    return area ? area->currentSubWindow() : nullptr;
}

void activate_frame(QMdiSubWindow* frame)
{
    if (!frame)
        return;
    // A disabled frame is enabled for the moment it takes the activation.
    const bool was_disabled = !frame->isEnabled();
    if (was_disabled)
        frame->setEnabled(true);
    if (QMdiArea* area = frame->mdiArea())
        area->setActiveSubWindow(frame);
    if (was_disabled)
        frame->setEnabled(false);
}

void show_frame(DIVUD_DOC* document)
{
    if (QMdiSubWindow* frame = frame_of(document))
        frame->show();
}

// ---- the rest of the program ---------------------------------------------------------------

// Whether the graphic template makes graphics of a class of their own: a program without
// one would make plain documents, which no channel can show.
bool graphics_have_their_class()
{
    const DOC_MANAGER* manager = get_doc_manager();
    const DOC_TEMPLATE* graphics = manager ? manager->GetTemplate(kind_graphic) : nullptr;
    const SERIAL_CLASS* record = graphics ? graphics->GetDocumentClass() : nullptr;
    // Comparing the class records tells a derived graphic class from the plain document class
    // without making a document. A missing manager, template or record counts as no.
    return record && record != SERIAL_CLASS_OF(DIVUD_DOC);
}

bool hardware_is_hidef()
{
    HARDWARE* settings = peek_hardware();
    return settings && settings->IsHiDef();
}

bool valid_usage(int usage)
{
    // A range test, so it depends on the usage values staying in order between usage_offline and
    // usage_dual_program. A value added outside those two would be refused by SetUsage.
    return usage >= usage_offline && usage <= usage_dual_program;
}

} // namespace

// ---- hooks and the one controller -----------------------------------------------------------

void set_channel_controller_hooks(const CHANNEL_CONTROLLER_HOOKS& hooks)
{
    g_hooks = hooks;
}

const CHANNEL_CONTROLLER_HOOKS& channel_controller_hooks()
{
    return g_hooks;
}

void set_channel_open_road(std::function<void(const QString& path)> open)
{
    // An empty function takes the road away again; ReadNext tests for that before calling it.
    open_road() = std::move(open);
}

CHANNEL_CONTROLLER* get_channel_controller()
{
    return g_controller;
}

void set_channel_controller(CHANNEL_CONTROLLER* controller)
{
    g_controller = controller;
}

int get_channel_usage()
{
    // The usage is not cached in the controller. Each call reads the settings, which is why code
    // that may have changed the usage asks again.
    return settings_channel_usage();
}

bool is_video_offline()
{
    return get_channel_usage() == usage_offline;
}

// The template whose file list read-next steps through: the kind of the last file opened
// into a graphic or automation document, graphics at first.
DOC_TEMPLATE* read_next_template()
{
    DOC_MANAGER* manager = get_doc_manager();
    if (!manager)
        return nullptr;
    const int kind = manager->GetLastOpenedKind();
    DOC_TEMPLATE* found = kind > 0 ? manager->GetTemplate(kind) : nullptr;
    return found ? found : manager->GetTemplate(kind_graphic);
}

// ---- construction ----------------------------------------------------------------------------

CHANNEL_CONTROLLER::CHANNEL_CONTROLLER() = default;

// The keyer is not switched off through SetKeyer, because that would reattach documents and might
// create new ones during destruction.
CHANNEL_CONTROLLER::~CHANNEL_CONTROLLER()
{
    if (m_keyer) {
        // Only the stored state: the windows may be gone already.
        m_keyer = 0;
        if (SETTINGS* settings = GetSettings())
            settings->keying = 0;
    }
    // Another controller may have been installed in the meantime, and its pointer must stay. The
    // installed hooks that reach the controller test this pointer first, so they skip it once it
    // is null.
    if (g_controller == this)
        g_controller = nullptr;
}

bool CHANNEL_CONTROLLER::Closing() const
{
    // The hook, when set, decides alone. Without a hook or an application object the answer is no.
    // Attaching and creating documents both stop on a yes, so shutting down does not bring up new
    // title windows.
    if (g_hooks.closing)
        return g_hooks.closing();
    DIVUD_APP* app = get_divud_app();
    return app && app->IsClosing();
}

DIVUD_DOC* CHANNEL_CONTROLLER::CurrentTitleDocument() const
{
    if (g_hooks.current_title_document)
        return g_hooks.current_title_document();
    DOC_MANAGER* manager = get_doc_manager();
    DOC_TEMPLATE* graphics = manager ? manager->GetTemplate(kind_graphic) : nullptr;
    return graphics ? graphics->PeekCurrentDocument() : nullptr;
}

int CHANNEL_CONTROLLER::CurrentLetter() const
{
    const DIVUD_DOC* current = CurrentTitleDocument();
    if (!current)
        return letter_any;
    // Whatever is not letter A counts as B, so a current document always gives one of two letters.
    // letter_any is kept for having no current document.
    return current->GetChannel() == letter_a ? letter_a : letter_b;
}

// ---- usage and slots --------------------------------------------------------------------------

void CHANNEL_CONTROLLER::SetUsage(int usage)
{
    if (!valid_usage(usage))
        return;
    // The old usage must be read before the settings are written, since the test for leaving the
    // A/B windows below compares against it.
    const int old = get_channel_usage();
    // usage_online is a request, not a state that is stored. From offline it becomes
    // program/preview; when video is online already, the usage in force is left as it is.
    if (usage == usage_online) {
        if (old != usage_offline)
            return;
        usage = usage_program_preview;
    }
    // High definition hardware keeps its usage in a field of its own, so changing one leaves the
    // choice made for the other kind of hardware untouched.
    if (SETTINGS* settings = GetSettings()) {
        if (hardware_is_hidef())
            settings->hidef_usage = usage;
        else
            settings->usage = usage;
    }
    // Comes after the settings are written, because attaching reads the usage back to decide which
    // output a document gets.
    ReattachAll();
    if (old == usage_ab_windows && usage != usage_ab_windows)
        MoveBDocumentsToA();
    if (g_hooks.layouts_changed)
        g_hooks.layouts_changed();
}

void CHANNEL_CONTROLLER::MoveBDocumentsToA()
{
    // The documents are gathered before one is changed, since changing letters and numbers during
    // the walk would alter what the iterator is selecting by.
    std::vector<DIVUD_DOC*> moving;
    DOC_ITERATOR graphics(kind_graphic, 0, channel_b, false);
    graphics.Start();
    while (DIVUD_DOC* document = graphics.Next())
        if (document->GetChannel() != letter_a)
            moving.push_back(document);
    // Moving in number order keeps the B documents in their old sequence behind the A documents.
    std::sort(moving.begin(), moving.end(),
              [](const DIVUD_DOC* a, const DIVUD_DOC* b) { return a->GetNumber() < b->GetNumber(); });
    for (DIVUD_DOC* document : moving) {
        // The highest A number is looked up anew for each move, because the move before has raised
        // it. With A holding 1 and 2 and B holding 1 and 2, B 1 becomes A 3, and B 2 then finds 3
        // as the highest and becomes A 4.
        int highest = 0;
        DOC_ITERATOR a_documents(kind_graphic, 0, channel_a, false);
        a_documents.Start();
        while (DIVUD_DOC* other = a_documents.Next())
            if (other->GetChannel() == letter_a)
                highest = std::max(highest, other->GetNumber());
        // The letter goes through SetChannelIndex and the number through SetChannel, although
        // GetChannel returns the letter. Mixing up the two setters would give the document the
        // wrong place.
        document->SetChannelIndex(letter_a);
        document->SetChannel(highest + 1);
        document->UpdateTitle();
    }
}

// Makes sure letter A has both a program and a preview, creating what is absent, and connects them
// for the present usage. The program goes first because a new one takes number 1 and moves the
// others up, which affects the roles read from the numbers.
void CHANNEL_CONTROLLER::ReattachAll()
{
    if (Closing())
        return;
    if (DIVUD_DOC* program = GetOrCreateDocument(DIVUD_DOC::display_program, letter_a))
        AttachDocument(program);
    if (DIVUD_DOC* preview = GetOrCreateDocument(DIVUD_DOC::display_preview, letter_a))
        AttachDocument(preview);
}

// Disconnects the titles but leaves the slots filled, so a later ReattachAll finds the same
// documents and connects them again.
void CHANNEL_CONTROLLER::ReleaseOutputs()
{
    DOC_ITERATOR graphics(kind_graphic, 0, channel_any, false);
    graphics.Start();
    while (DIVUD_DOC* document = graphics.Next())
        if (TITLE_CHANNEL_DOC* title = title_channel_doc(document))
            title->ConnectOutput(nullptr, nullptr);
}

// Puts the document into the slot for its letter and number, and connects it to that slot's
// output. Returns what ConnectOutput gave, or 0 if nothing was attached. During a swap it does
// nothing, because the numbers, slots and outputs are then being exchanged by hand and a
// half-changed number would pick the wrong slot.
int CHANNEL_CONTROLLER::AttachDocument(DIVUD_DOC* document)
{
    if (!document || m_swapping || Closing() || document->GetNumber() < 1)
        return 0;
    // Dual program does not outlast an attachment: it is turned into program/preview first. That
    // SetUsage call runs its own ReattachAll, which comes back here with the new usage, so the
    // usage is read afresh on the next statement.
    if (get_channel_usage() == usage_dual_program)
        SetUsage(usage_program_preview);
    const int usage = get_channel_usage();

    // The role comes from the number (1 program, 2 and above preview), which is what the
    // display kind of a document with a view says; a document still without its view
    // takes the role its number gives it.
    const bool program = document->GetNumber() <= 1;
    const bool letter_is_a = document->GetChannel() == letter_a;
    DIVUD_DOC** slot = nullptr;
    VIDEO_CHANNEL* output = nullptr;
    // On letter A, number 1 takes the program slot and output 1, while number 3 takes the preview
    // slot and gets output 2 under program/preview usage. Letter B documents take a slot but no
    // output channel.
    if (letter_is_a && program) {
        slot = &m_program_a;
        output = GetOutputChannel(1);
    } else if (letter_is_a) {
        slot = &m_preview_a;
        output = usage == usage_program_preview ? GetOutputChannel(2) : nullptr;
    } else {
        slot = program ? &m_program_b : &m_preview_b;
    }
    // A document holds one role: it leaves any other slot it was in.
    for (DIVUD_DOC** other : {&m_preview_a, &m_program_a, &m_preview_b, &m_program_b})
        if (other != slot && *other == document)
            *other = nullptr;
    // The previous holder of the slot is disconnected before the new one is connected, so the two
    // do not hold the same output together. Attaching the same document again skips this and just
    // connects it anew.
    DIVUD_DOC* replaced = std::exchange(*slot, document);
    if (replaced && replaced != document)
        if (TITLE_CHANNEL_DOC* title = title_channel_doc(replaced))
            title->ConnectOutput(nullptr, nullptr);

    TITLE_CHANNEL_DOC* title = title_channel_doc(document);
    // While offline the platform is passed as null, and GetOutputChannel has returned null as
    // well, so ConnectOutput gets neither.
    TV_PLATFORM* platform = is_video_offline() ? nullptr : get_platform();
    const int result = title ? title->ConnectOutput(platform, output) : 0;
    if (output)
        output->SetAttached(result);
    return result;
}

// A pure lookup that creates and attaches nothing. A kind other than render or program is treated
// as preview; the render document comes from a hook and has no slot or letter.
DIVUD_DOC* CHANNEL_CONTROLLER::GetSlotDocument(int kind, int letter) const
{
    if (kind == DIVUD_DOC::display_render)
        return g_hooks.plugin_document ? g_hooks.plugin_document() : nullptr;
    const bool program = kind == DIVUD_DOC::display_program;
    DIVUD_DOC* a = program ? m_program_a : m_preview_a;
    DIVUD_DOC* b = program ? m_program_b : m_preview_b;
    if (letter == letter_a)
        return a;
    if (letter == letter_b)
        return b;
    // Any letter (no current title document): the A slot, else the B slot. Matching no
    // slot would make a new program window on every call.
    if (letter == letter_any)
        return a ? a : b;
    return nullptr;
}

// Looks for a preview among the open windows when the slot does not have one. Frames that hold
// something other than a title document are passed over.
DIVUD_DOC* CHANNEL_CONTROLLER::FindPreviewWindow(int letter) const
{
    QMdiArea* area = main_mdi_area();
    if (!area)
        return nullptr;
    const QList<QMdiSubWindow*> stacked = area->subWindowList(QMdiArea::StackingOrder);
    // Qt lists the stacking order from bottom to top, so walking it backwards finds the uppermost
    // matching preview first.
    for (auto it = stacked.crbegin(); it != stacked.crend(); ++it) {
        auto* frame = qobject_cast<MDI_CHILD_WINDOW*>(*it);
        auto* document = frame ? dynamic_cast<DIVUD_DOC*>(frame->GetDocument()) : nullptr;
        if (!document || !title_channel_doc(document) || document->GetDisplayKind() != DIVUD_DOC::display_preview)
            continue;
        const int document_letter = document->GetChannel() == letter_a ? letter_a : letter_b;
        if (letter == letter_any || letter == document_letter)
            return document;
    }
    return nullptr;
}

// Returns null if the program is closing, or if no document could be made. letter_any creates on
// A, so the next search with letter_any finds the new document in the A slot.
DIVUD_DOC* CHANNEL_CONTROLLER::GetOrCreateDocument(int kind, int letter)
{
    if (DIVUD_DOC* document = FindDocument(kind, letter))
        return document;
    if (Closing())
        return nullptr;
    // Not activated; a program takes number 1 and the documents after it move up.
    const int channel = letter == letter_b ? letter_b : letter_a;
    const int position = kind == DIVUD_DOC::display_program ? 1 : 0;
    DIVUD_DOC* made = nullptr;
    if (g_hooks.create_title_document) {
        made = g_hooks.create_title_document(channel, position);
    } else if (graphics_have_their_class()) {
        made = new_document_of_kind(kind_graphic, position, channel, false);
        show_frame(made);
    }
    if (!made)
        return nullptr;
    // Filling the slot right away is what lets the next call find this document and not make
    // another.
    AttachDocument(made);
    return made;
}

// Not a plain lookup for previews: if the slot is empty, the uppermost preview window is taken
// into it, which can also connect an output. Programs and render documents are not searched for
// among the windows, so an empty slot gives null.
DIVUD_DOC* CHANNEL_CONTROLLER::FindDocument(int kind, int letter)
{
    if (DIVUD_DOC* document = GetSlotDocument(kind, letter))
        return document;
    if (kind == DIVUD_DOC::display_program || kind == DIVUD_DOC::display_render)
        return nullptr;
    DIVUD_DOC* found = FindPreviewWindow(letter);
    if (found)
        AttachDocument(found);
    return found;
}

// The letter follows the current title document. The Get functions create a document that is
// absent; the Find functions below return null instead, for callers that must not bring up a
// window.
DIVUD_DOC* CHANNEL_CONTROLLER::GetPreviewDocument()
{
    return GetOrCreateDocument(DIVUD_DOC::display_preview, CurrentLetter());
}

DIVUD_DOC* CHANNEL_CONTROLLER::GetProgramDocument()
{
    return GetOrCreateDocument(DIVUD_DOC::display_program, CurrentLetter());
}

DIVUD_DOC* CHANNEL_CONTROLLER::FindPreviewDocument()
{
    return FindDocument(DIVUD_DOC::display_preview, CurrentLetter());
}

DIVUD_DOC* CHANNEL_CONTROLLER::FindProgramDocument()
{
    return FindDocument(DIVUD_DOC::display_program, CurrentLetter());
}

// Compares addresses and does not look inside the document, so it can be called while the document
// is being destroyed. Without it a slot would go on pointing at a deleted document.
void CHANNEL_CONTROLLER::ForgetDocument(const DIVUD_DOC* document)
{
    if (!document)
        return;
    for (DIVUD_DOC** slot : {&m_preview_a, &m_program_a, &m_preview_b, &m_program_b})
        if (*slot == document)
            *slot = nullptr;
}

bool CHANNEL_CONTROLLER::CanCloseDocument(const DIVUD_DOC* document) const
{
    // The cast is there because title_channel_doc takes a non-const pointer; the document is not
    // changed. A null document fails the first test and is reported as closable.
    auto* title = const_cast<DIVUD_DOC*>(document);
    return !(title_channel_doc(title) && document->GetDisplayKind() == DIVUD_DOC::display_preview);
}

// Output 1 is the platform's main channel. Output 2 exists only if the hardware settings report
// more than one output. Callers have to expect null, which is also the answer while video is
// offline.
VIDEO_CHANNEL* CHANNEL_CONTROLLER::GetOutputChannel(int which) const
{
    TV_PLATFORM* platform = get_platform();
    if (!platform || is_video_offline())
        return nullptr;
    if (which == 1)
        return platform->GetOutputChannel();
    if (which == 2) {
        HARDWARE* settings = peek_hardware();
        return settings && settings->outputs > 1 ? platform->GetSecondOutputChannel() : nullptr;
    }
    return nullptr;
}

QString CHANNEL_CONTROLLER::GetChannelLabel(const DIVUD_DOC* document) const
{
    if (!document)
        return QString();
    int kind = document->GetDisplayKind();
    // The number outranks the display kind: number 2 or above is labelled as a graphic. On letter
    // A, number 2 reads "Graphic A" with A/B windows and "Graphic" under the other usages, where
    // the letter would tell nothing.
    if (document->GetNumber() >= 2)
        kind = DIVUD_DOC::kind_graphic;
    const bool a = document->GetChannel() == letter_a;
    const int usage = get_channel_usage();
    switch (kind) {
    case DIVUD_DOC::display_program:
        if (!a)
            return QStringLiteral("Program B");
        return usage == usage_ab_windows || usage == usage_dual_program ? QStringLiteral("Program A")
                                                                         : QStringLiteral("Program");
    case DIVUD_DOC::kind_graphic:
        if (!a)
            return QStringLiteral("Graphic B");
        return usage == usage_ab_windows ? QStringLiteral("Graphic A") : QStringLiteral("Graphic");
    case DIVUD_DOC::display_render: return QStringLiteral("Render");
    default: return QString();
    }
}

// ---- moving graphics -------------------------------------------------------------------------

void CHANNEL_CONTROLLER::Transfer(int function)
{
    // A sequence that was waiting uses up the command: if the hook reports that it resumed one, no
    // graphic is moved.
    if (g_hooks.resume_waiting_sequence && g_hooks.resume_waiting_sequence() != 0)
        return;
    // A run that does not wait takes its own events to air: no other take comes between.
    if (function != transfer_program_to_preview && refuse_program_change(FindProgramDocument()))
        return;
    // Creates the preview if there is none, before a copy or swap needs it.
    GetPreviewDocument();
    switch (function) {
    case transfer_preview_to_program: CopyPreviewToProgram(); break;
    case transfer_swap: SwapPreviewProgram(); break;
    // Returns here and not through break, because the program has not changed and its clip must
    // not start again.
    case transfer_program_to_preview: CopyProgramToPreview(); return;
    default: return;
    }
    // The program's associated clips play with it, unless a sequence is in charge.
    TITLE_CHANNEL_DOC* program = title_channel_doc(GetProgramDocument());
    // The program was looked up after the move, since a swap makes a different document the
    // program and its clip is the one to play.
    if (!program)
        return;
    const bool playing = g_hooks.playing_document ? g_hooks.playing_document() != nullptr
                                                  : idle_loop().PlayingDocument() != nullptr;
    // The external clip is started only if nothing is playing and the program has no associated
    // clip of the other kind.
    if (playing || !program->GetAssociatedClip().isEmpty())
        return;
    const QString external = program->GetAssociatedExtClip();
    if (external.isEmpty())
        return;
    if (g_hooks.play_external_clip)
        g_hooks.play_external_clip(external);
    else
        play_external_clip_on_server(external);
}

namespace
{
// The target becomes a copy of the source, deselected; the copy records its undo state.
bool copy_title(DIVUD_DOC* source, DIVUD_DOC* target)
{
    TITLE_CHANNEL_DOC* from = title_channel_doc(source);
    TITLE_CHANNEL_DOC* to = title_channel_doc(target);
    // Copying a title onto itself is refused, as is a document that is not a title. The false
    // result tells the callers to leave the attachments alone.
    if (!from || !to || from == to)
        return false;
    to->CopyFrom(*from);
    to->SelectAll(0);
    return true;
}

} // namespace

void CHANNEL_CONTROLLER::CopyPreviewToProgram()
{
    DIVUD_DOC* preview = GetPreviewDocument();
    if (copy_title(preview, GetProgramDocument()))
        ReattachAll();
}

void CHANNEL_CONTROLLER::CopyProgramToPreview()
{
    DIVUD_DOC* preview = GetPreviewDocument();
    if (copy_title(GetProgramDocument(), preview))
        ReattachAll();
}

// Exchanges the roles of two documents without copying their contents: the numbers, slots, outputs
// and window placements change places. From the number exchange onwards the local names still tell
// the old roles, so "preview" is the document that is now the program.
void CHANNEL_CONTROLLER::SwapPreviewProgram()
{
    DIVUD_DOC* preview = GetPreviewDocument();
    DIVUD_DOC* program = GetProgramDocument();
    if (!preview || !program || preview == program)
        return;
    TITLE_CHANNEL_DOC* preview_title = title_channel_doc(preview);
    TITLE_CHANNEL_DOC* program_title = title_channel_doc(program);
    m_swapping = true;
    // Clears the flag on whatever way the function is left, an exception included. If it stayed
    // set, AttachDocument would refuse documents from then on.
    struct SWAPPING {
        bool& flag;
        ~SWAPPING() { flag = false; }
    } swapping{m_swapping};

    // Both up to date before they change places.
    for (TITLE_CHANNEL_DOC* title : {preview_title, program_title}) {
        if (!title)
            continue;
        // Online, each title is rendered to completion before its output changes hands; offline,
        // the pending rendering is enough.
        if (is_video_offline())
            title->RenderPendingNow();
        else
            title->RenderToCompletion();
    }
    for (TITLE_CHANNEL_DOC* title : {program_title, preview_title})
        if (title)
            title->SelectAll(0);
    // The two titles trade outputs directly, without a disconnect and a new connection in between.
    // This needs both to be title documents.
    if (preview_title && program_title)
        program_title->ExchangeOutputs(*preview_title);

    // The active frame and the current role are noted before numbers and windows change, because
    // both answers would differ afterwards.
    QMdiSubWindow* active = current_frame();
    const bool program_was_current = CurrentTitleDocument() == program;

    DOC_MANAGER* manager = get_doc_manager();
    // The checkpoints are recorded before the exchange, the active document ahead of the swap
    // itself. create_never keeps this question from making a document.
    if (DIVUD_DOC* active_document = manager ? manager->GetDocument(select_last_active, create_never) : nullptr)
        record_active_doc_checkpoint(active_document);
    record_swap_checkpoint();

    QMdiSubWindow* preview_frame = frame_of(preview);
    QMdiSubWindow* program_frame = frame_of(program);
    FRAME_PLACEMENT preview_place;
    FRAME_PLACEMENT program_place;
    // Both placements are read before either frame is moved, since placing the first would
    // otherwise overwrite what the second is to receive.
    if (preview_frame)
        preview_place = read_placement(preview_frame);
    if (program_frame)
        program_place = read_placement(program_frame);

    // The number is saved because the next statement overwrites it. With the preview at 2 and the
    // program at 1, the old preview ends as 1 and the old program as 2.
    const int preview_number = preview->GetNumber();
    preview->SetChannel(program->GetNumber());
    program->SetChannel(preview_number);
    // The slots follow the numbers at once, so lookups made further down already see the new
    // roles.
    if (preview->GetChannel() == letter_a)
        std::swap(m_preview_a, m_program_a);
    else
        std::swap(m_preview_b, m_program_b);

    if (preview_frame && program_frame) {
        // A minimised preview frame goes first, so the frame coming up takes its place
        // after it.
        if (preview_place.minimized && !program_place.minimized) {
            place_frame(preview_frame, program_place);
            place_frame(program_frame, preview_place);
        } else {
            place_frame(program_frame, preview_place);
            place_frame(preview_frame, program_place);
        }
    }
    program->UpdateTitle();
    preview->UpdateTitle();

    // The role that was current stays current.
    if (manager)
        manager->SetActiveDocument(program_was_current ? preview : program, false);
    // The activation moves to the other frame for the same reason: the window now filling the
    // place the user was working in becomes the active one.
    if (active && active == preview_frame)
        activate_frame(program_frame);
    else if (active && active == program_frame)
        activate_frame(preview_frame);

    DIVUD_DOC* playing = g_hooks.playing_document ? g_hooks.playing_document() : idle_loop().PlayingDocument();
    // The exchange may have covered the playing document, so its frame is raised again. Only a
    // sequence takes the activation too. With nothing playing, frame_of gives null and the kind is
    // not asked for.
    if (QMdiSubWindow* playing_frame = frame_of(playing); playing_frame && playing_frame->isVisible()) {
        playing_frame->raise();
        if (playing->GetKind() == kind_sequence)
            activate_frame(playing_frame);
    }

    // Cleared by hand ahead of the guard, because the two attachments below would return 0 while
    // it is set. They settle slots and outputs from the new numbers.
    m_swapping = false;
    AttachDocument(preview);
    AttachDocument(program);
    motion_notifier().Notify(nullptr, notify_motion_swap, 0, 0, NOTIFY_CHANNEL::mode_post, nullptr);
}

void CHANNEL_CONTROLLER::ReadNext(const QString& name)
{
    // The take comes first, and while a run holds the program graphic only the run takes.
    if (refuse_program_change(FindProgramDocument()))
        return;
    // The waiting preview goes to program first, which leaves the old program graphic as the
    // preview that is made active further down.
    SwapPreviewProgram();
    DIVUD_DOC* program = FindProgramDocument();
    // The new program is painted before the search for and the opening of the next file begin, so
    // its window does not wait for that work.
    if (QMdiSubWindow* frame = frame_of(program); frame && frame->isVisible())
        if (TITLE_CHANNEL_DOC* title = title_channel_doc(program))
            title->RepaintNow();
    // A given name wins; without one, the file list of the template last opened from supplies the
    // next path.
    QString path = name;
    if (path.isEmpty())
        if (DOC_TEMPLATE* doc_template = read_next_template())
            path = doc_template->SeekFileList();
    DIVUD_DOC* preview = FindPreviewDocument();
    if (QMdiSubWindow* frame = frame_of(preview)) {
        activate_frame(frame);
        AttachDocument(preview);
    }
    // The preview is made the active document before the file is opened.
    if (preview)
        if (DOC_MANAGER* manager = get_doc_manager())
            manager->SetActiveDocument(preview, false);
    // An exhausted or absent list ends here. The swap has been done by then and stays.
    if (path.isEmpty())
        return;
    if (g_hooks.open_file)
        g_hooks.open_file(path);
    else if (get_divud_app() && open_road())
        open_road()(path);
}

void CHANNEL_CONTROLLER::ShowProgramDrawBuffer()
{
    DIVUD_DOC* program = FindProgramDocument();
    if (TITLE_CHANNEL_DOC* title = title_channel_doc(program); title && program->GetView())
        title->ShowDrawGraphic();
}

// ---- keyer ----------------------------------------------------------------------------------

void CHANNEL_CONTROLLER::SetKeyer(int state)
{
    m_keyer = state;
    if (SETTINGS* settings = GetSettings())
        settings->keying = state;
    // Connects the outputs again after the state is stored. The priority and freeze setters below
    // do not do this.
    ReattachAll();
}

void CHANNEL_CONTROLLER::SetKeyOver(int over)
{
    m_key_over = over;
    if (SETTINGS* settings = GetSettings())
        settings->key_over = over;
}

void CHANNEL_CONTROLLER::SetKeyerFreeze(int state)
{
    // Kept in the controller alone; unlike the keyer state and the priority, it is not written to
    // the settings.
    m_keyer_freeze = state;
}

// ---- video standard -------------------------------------------------------------------------

int CHANNEL_CONTROLLER::ChosenStandard() const
{
    // A pending standard of 0 means none was chosen since the start, and the hardware's own
    // standard holds. NTSC is the answer when there are no hardware settings.
    if (m_pending_standard)
        return m_pending_standard;
    HARDWARE* settings = peek_hardware();
    return settings ? settings->video_standard : vs_ntsc;
}

void CHANNEL_CONTROLLER::SetVideoStandard(int code, bool report)
{
    // Comparing with the chosen standard and not the running one lets a pending choice be taken
    // back, while choosing the same one twice stays without effect or message.
    if (!video_standard_row(code) || code == vs_custom || code == vs_unknown || code == ChosenStandard())
        return;
    // The live standard stays: documents, rasters and outputs keep theirs until the next
    // start reads the choice back.
    HARDWARE* settings = get_hardware();
    // Going back to the running standard clears the pending choice. With NTSC running and another
    // standard pending, choosing NTSC stores 0 here.
    m_pending_standard = settings && code == settings->video_standard ? 0 : code;
    if (SETTINGS* stored = GetSettings())
        stored->video_standard = code;
    // Written to the settings key at once, as a quoted keyword and not as the number, so the next
    // start can read it.
    SETTINGS_KEY key = CreateObjectRegKey(user_root, QStringLiteral("@settings"));
    if (key.IsOpen())
        key.SetText(QStringLiteral("video_standard"), quote_value_text(nullptr, choice_keyword(video_standard_choices, code)));
    if (report)
        presenter().MessageBox(
            QStringLiteral("The video standard change will take effect the next time the application is started."),
            MB_BUTTONS_OK, MB_ICON_INFORMATION);
}

// ---- the framework's side ----------------------------------------------------------------

namespace
{
// The framework's hooks the controller takes over. While it is installed they hold what
// was there before, which the controller's own hooks call on.
struct HELD_HOOKS {
    std::function<void(DIVUD_DOC*)> forget_document;
    std::function<bool(DIVUD_DOC*)> can_close_frame;
    std::function<void(DIVUD_DOC*)> attach_to_channel;
    std::function<int()> channel_usage;
    std::function<DIVUD_DOC*(int, bool)> output_document;
    std::function<void()> platform_state_check;
    std::function<void(int)> dump_video_allocations;
    std::function<bool()> video_offline;
    // Where video_offline went in (the place named when the controller was installed).
    std::function<bool()>* video_offline_place = nullptr;
};
HELD_HOOKS g_held;
// Tells which way round the hooks are: true while the controller's are in the framework and g_held
// has the earlier ones.
bool g_hooked = false;

std::function<bool()>*& video_offline_place()
{
    static std::function<bool()>* place = nullptr;
    return place;
}

// The preview title is never closed, or the channel would lose its preview. Its close box
// (after the save question the close has already put) keeps it for undo, starts it again
// empty and hides its window, so the X does what a person expects of it.
void empty_and_hide_preview(DIVUD_DOC* document)
{
    // The checkpoint has to come before OnNewDocument, which empties the document; afterwards
    // there would be nothing left to bring back by undo.
    record_saved_doc_checkpoint(document);
    document->OnNewDocument();
    if (doc_manager_hooks().hide_frame)
        doc_manager_hooks().hide_frame(document);
}

// Installing and removing are the same move: the held hooks and the framework's change places.
void exchange_hooks()
{
    DIVUD_DOC_HOOKS& documents = divud_doc_hooks();
    // The template and manager hooks are copies, changed here and handed back by the set calls at
    // the end. The document and idle hooks are references and change in place. A hook added to
    // this exchange must follow the way of its own group.
    DOC_TEMPLATE_HOOKS templates = doc_template_hooks();
    DOC_MANAGER_HOOKS manager = doc_manager_hooks();
    IDLE_HOOKS& idle = idle_hooks();
    // The place for the offline question is optional; without one the question simply stays in
    // g_held.
    if (g_held.video_offline_place)
        std::swap(*g_held.video_offline_place, g_held.video_offline);
    std::swap(documents.forget_document, g_held.forget_document);
    std::swap(templates.can_close_frame, g_held.can_close_frame);
    std::swap(templates.attach_to_channel, g_held.attach_to_channel);
    std::swap(templates.channel_usage, g_held.channel_usage);
    std::swap(manager.output_document, g_held.output_document);
    std::swap(idle.platform_state_check, g_held.platform_state_check);
    std::swap(idle.dump_video_allocations, g_held.dump_video_allocations);
    set_doc_template_hooks(templates);
    set_doc_manager_hooks(manager);
}

// Serves the framework's requests for a document by display kind. The create flag chooses between
// the Get and Find functions, and has no effect on the render document, which is only looked up.
DIVUD_DOC* output_document(int selector, bool create)
{
    if (!g_controller)
        return nullptr;
    switch (selector) {
    case DIVUD_DOC::display_render: return g_controller->GetSlotDocument(selector, letter_any);
    case DIVUD_DOC::display_preview:
        return create ? g_controller->GetPreviewDocument() : g_controller->FindPreviewDocument();
    case DIVUD_DOC::display_program:
        return create ? g_controller->GetProgramDocument() : g_controller->FindProgramDocument();
    default: return nullptr;
    }
}
} // namespace

// Returns the previous place so that a caller can restore it. The new place counts from the next
// install, because install_channel_controller copies the pointer; hooks already in go back to the
// place they came from.
std::function<bool()>* set_video_offline_question(std::function<bool()>* place)
{
    return std::exchange(video_offline_place(), place);
}

void install_channel_controller(CHANNEL_CONTROLLER* controller)
{
    // A controller already installed is taken out first, which puts the framework's own hooks
    // back. Installing a second one therefore does not chain to the first, and passing null just
    // uninstalls.
    if (g_hooked) {
        exchange_hooks();
        g_held = HELD_HOOKS{};
        g_hooked = false;
    }
    set_channel_controller(controller);
    if (!controller)
        return;
    // The functions put into g_held here read g_held again when they are called. By then the
    // exchange has replaced its contents with the earlier hooks, so the call at the end reaches
    // the previous hook and not this function itself.
    g_held.forget_document = [](DIVUD_DOC* document) {
        if (g_controller)
            g_controller->ForgetDocument(document);
        if (g_held.forget_document)
            g_held.forget_document(document);
    };
    g_held.can_close_frame = [](DIVUD_DOC* document) {
        // Answers no for a preview title after emptying and hiding it, so the close looks done to
        // the user while the document lives on. Other documents are left to the earlier hook, or
        // may close if there was none.
        if (g_controller && !g_controller->CanCloseDocument(document)) {
            empty_and_hide_preview(document);
            return false;
        }
        return !g_held.can_close_frame || g_held.can_close_frame(document);
    };
    g_held.attach_to_channel = [](DIVUD_DOC* document) {
        if (g_controller)
            g_controller->AttachDocument(document);
    };
    g_held.channel_usage = []() { return get_channel_usage(); };
    g_held.output_document = output_document;
    g_held.platform_state_check = []() { platform_state_check(get_platform()); };
    // Renderers and title documents skip their output work while video is offline.
    g_held.video_offline = []() { return is_video_offline(); };
    g_held.video_offline_place = video_offline_place();
    g_held.dump_video_allocations = [](int argument) {
        if (TV_PLATFORM* platform = get_platform())
            platform->DumpAllocations(argument);
    };
    // Must come after the fields above are filled, since it trades them for the framework's hooks
    // in one go.
    exchange_hooks();
    g_hooked = true;
}

void register_channel_controller()
{
    // The undo steps of the shell below swap preview and program again through this.
    set_preview_program_swap([] {
        // The controller is looked up when the undo step runs and not captured now, so a
        // controller replaced or removed since then is respected.
        if (CHANNEL_CONTROLLER* controller = get_channel_controller())
            controller->SwapPreviewProgram();
    });
}
