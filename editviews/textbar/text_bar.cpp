/*
 * Builds the tool bar for typeface, size, colours, style, justification, graphic type and macros,
 * and turns what the operator does there into commands. A click goes through OnCommand, which runs
 * the action inside guarded and then, for most ids, refreshes the bar and hands the keyboard back
 * to the document. State flows the other way: the idle hook installed by create_text_bar calls
 * OnUpdateCmdUI, which fills the buttons, swatches and fields from the open document through
 * OnUpdateCommand. The font last shown is remembered in members, so that ApplyFont can tell a real
 * change from an untouched field.
 */
#include "editviews/textbar/text_bar.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "core/rescalable.h"
#include "editviews/editviews_registrations.h"
#include "editviews/kedit/kedit_doc.h"
#include "editviews/shaders/shader_buttons.h"
#include "editviews/textbar/justify_popups.h"
#include "editviews/textbar/text_bar_style.h"
#include "editviews/textbar/typeface_names.h"
#include "editviews/titleview/selection_collapse.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "klang/kparam.h"
#include "klang/macro_player.h"
#include "klang/presenter.h"
#include "klang/recorder.h"
#include "model/field.h"
#include "model/graphic_edit.h"
#include "model/graphic_menu.h"
#include "model/kgen_doc.h"
#include "model/text_commands.h"
#include "platform/wait_cursor.h"
#include "render/font.h"
#include "shell/doc_manager.h"
#include "shell/idle_loop.h"
#include "shell/main_frame.h"
#include "shell/window_layout.h"
#include "shell/controls/num_edit.h"
#include "pixels/video_raster.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <cmath>
#include <iterator>
#include <span>

namespace
{
// Turns null by itself when the bar is destroyed, so get_text_bar needs no clearing in the
// destructor.
QPointer<TEXT_BAR> g_bar;

constexpr int kind_shader_window = 8;
// This array and the four below it are read by one shared index, which is also the index into
// m_details. Keep them in the same order and at five entries: the loops over them count to 5.
constexpr int detail_switch_ids[] = {id_bar_face, id_bar_edge, id_bar_shadow, id_bar_underline, id_bar_frame};
constexpr int detail_colour_ids[] = {id_bar_face_color, id_bar_edge_color, id_bar_shadow_color,
                                     id_bar_underline_color, id_bar_frame_color};
const char16_t* const detail_pictures[] = {u"FACE", u"EDGE", u"SHADOW", u"UNDERLINE", u"FRAME"};
const char16_t* const detail_words[] = {u"face", u"edge", u"shadow", u"underline", u"frame"};
// The details' tags, in the bar's order.
const char* const detail_tags[] = {"face", "edg ", "shad", "ulin", "frm "};

// The frame's own answer to whether something plays, else the idle loop's.
bool frame_playing()
{
    // The frame's hook is final when it is set, even when it answers no; the idle loop is asked
    // only without a frame or without that hook.
    if (MAIN_FRAME* frame = get_main_frame(); frame && frame->Hooks().playing)
        return frame->Hooks().playing();
    return idle_hooks().playing_document && idle_hooks().playing_document();
}

// Decides whether a graphic type may be offered. A link set in text_bar_links decides alone;
// otherwise the plug-in server is asked, and with no server every type is allowed.
bool allows_type(int type)
{
    const TEXT_BAR_LINKS& links = text_bar_links();
    if (links.allows_graphic_type)
        return links.allows_graphic_type(type);
    MAIN_FRAME* frame = get_main_frame();
    const PLUGIN_REQUEST_SERVER* server =
        frame && frame->Hooks().plugin_server ? frame->Hooks().plugin_server() : nullptr;
    return !server || server->AllowsEffectType(type);
}

// Reports what the command said went wrong, as every operator action's failure is.
void guarded(const std::function<void()>& action)
{
    // Only DIVUD_EXCEPTION stops here; any other exception passes on to the caller. After a caught
    // one the caller carries on with its next statement, so code following a guarded call must
    // hold for a failed action too.
    try {
        action();
    } catch (const DIVUD_EXCEPTION& error) {
        if (error.Code() != DIVUD_EXCEPTION::already_reported)
            report_error(error.Text());
    }
}

// Sequence to Macro is the sequence's command, asked of the main frame's targets: where the
// bar is one of them it must not ask itself again.
bool g_forwarding_sequence_to_macro = false;

// Clears the flag on every way out, exceptions included. Scopes must not nest, since the inner one
// would clear the flag for the outer; the users below return before making a scope when the flag
// is already set.
class FORWARDING_SCOPE {
public:
    FORWARDING_SCOPE() { g_forwarding_sequence_to_macro = true; }
    ~FORWARDING_SCOPE() { g_forwarding_sequence_to_macro = false; }
    FORWARDING_SCOPE(const FORWARDING_SCOPE&) = delete;
    FORWARDING_SCOPE& operator=(const FORWARDING_SCOPE&) = delete;
};

// Graphic to Macro: the graphic writes itself into the macro window as commands, into an
// emptied window unless the operator keeps its text; Cancel changes nothing.
void graphic_to_macro(KGEN_DOC* graphic)
{
    const int answer = ask_to_clear_macro_window();
    if (answer == MB_ANSWER_CANCEL)
        return;
    // Made after the question is answered, so the busy cursor does not cover the time the operator
    // spends choosing.
    const WAIT_CURSOR busy;
    graphic->Learn(answer == MB_ANSWER_YES);
}
} // namespace

// The picture buttons: id, picture, caption, status-line text and tool tip (after "\n"),
// whether they show a check.
struct TEXT_BAR_BUTTON_ROW {
    int id;
    const char16_t* picture;
    const char16_t* caption;
    // The part before the newline becomes the status text and the part after it the tool tip.
    // Without a newline, as in the spelling row, the whole text serves as both.
    const char16_t* tip;
    bool checkable;
};
const TEXT_BAR_BUTTON_ROW browse_rows[] = {
    {id_bar_take, u"TAKE", u"Take", u"Display on Video Output\nTake to video", false},
    {id_bar_looks, u"LOOKS", u"Looks", u"Browse looks\nBrowse Looks", false},
};
const TEXT_BAR_BUTTON_ROW text_rows[] = {
    {id_bar_bold, u"BOLD", u"B", u"Make the selected text bold (toggle)\nBold", true},
    {id_bar_italic, u"ITALIC", u"I", u"Make the selected text italic (toggle)\nItalic", true},
    {id_bar_small_cap, u"LOWCAP", u"Sc",
     u"Make lower case letters appear as small capital letters (toggle)\nSmall Caps", true},
    {id_bar_justify, u"JUSTIFY0", u"J", u"Justify the text in the current layer\nJustify", true},
    {id_bar_hjustify, u"JUSTHOFF", u"H", u"Justify text in the current layer horizontally\nHorizontal Justify", true},
    {id_bar_vjustify, u"JUSTVOFF", u"V", u"Justify text in the current layer vertically\nVertical Justify", true},
    {id_bar_spell, u"SPELLCHECK", u"Abc", u"Check Graphic for spelling mistakes", false},
};
const TEXT_BAR_BUTTON_ROW macro_rows[] = {
    // Beside the graphic's effect box these name what they work on: the macro, never the
    // effect (the graphic's effect plays from the sequence and the effect form).
    {id_macro_run, u"RUN", u"Run Macro", u"Play the current Macro\nPlay the current Macro (not the graphic's effect)", true},
    {id_macro_record, u"RECORD", u"Rec Macro", u"Record command history into current Macro window\nRecord Macro", true},
    {id_macro_pause, u"PAUSE", u"Pause Macro", u"Pause Macro playback\nPause Macro", true},
    {id_macro_stop, u"STOP", u"Stop Macro", u"Stop Macro playback\nStop Macro", false},
    {id_graphic_to_macro, u"GRAPHIC2MACRO", u"Graphic to Macro",
     u"Write the current Graphic into the Macro window as commands\nGraphic to Macro", false},
    {id_sequence_to_macro, u"SEQUENCE2MACRO", u"Sequence to Macro",
     u"Write the Sequence into the Macro window as commands\nSequence to Macro", false},
};

TEXT_BAR_LINKS& text_bar_links()
{
    // Created at the first call and handed out by reference, so links can be set before a bar
    // exists and a later change is seen at the next command or update.
    static TEXT_BAR_LINKS links;
    return links;
}

// ---- building ---------------------------------------------------------------------------

TEXT_BAR::TEXT_BAR(QWidget* parent) : QToolBar(QStringLiteral("Text Bar"), parent)
{
    setObjectName(QStringLiteral("TEXT_BAR"));
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(16, 16));

    // Widgets stand on the bar in the order they are added, so the sequence of calls in this
    // constructor is the layout.
    AddButtons(browse_rows, std::size(browse_rows));

    m_typeface = new TYPEFACE_COMBO(this);
    m_typeface->setObjectName(QStringLiteral("typeface"));
    // Must come before lineEdit() is used below: a combo box that is not editable has no line
    // edit. NoInsert keeps typed names out of the list.
    m_typeface->setEditable(true);
    m_typeface->setInsertPolicy(QComboBox::NoInsert);
    m_typeface->setProperty("control_id", int(id_bar_typeface));
    m_typeface->setToolTip(QStringLiteral("Typeface name"));
    m_typeface->setStatusTip(QStringLiteral("Change the typeface of the Current Style"));
    addWidget(m_typeface);
    // activated is sent for the operator's choice, not when code sets the index or the text, so
    // ShowStyleFont can fill the box without running a command.
    connect(m_typeface, &QComboBox::activated, this, [this](int) { ApplyTypefaceAndSize(); });
    // Escape in the list or its line: back to the document.
    m_typeface->installEventFilter(this);
    m_typeface->lineEdit()->installEventFilter(this);

    m_size = new NUM_EDIT(this);
    m_size->setObjectName(QStringLiteral("size"));
    m_size->setProperty("control_id", int(id_bar_size));
    m_size->setToolTip(QStringLiteral("Typeface size"));
    m_size->setStatusTip(QStringLiteral("Change the size of the current typeface"));
    m_size->setMaximumWidth(60);
    m_size->installEventFilter(this);
    // textEdited is sent for typing but not for a value set by code. A new edit after a refused
    // size lets the next loss of focus apply the field again.
    connect(m_size, &QLineEdit::textEdited, this, [this] { m_size_refused = false; });
    addWidget(m_size);
    SetSizeRange();

    addSeparator();
    m_screen = new SCREEN_SHADER_BUTTON(this);
    m_screen->setObjectName(QStringLiteral("background_swatch"));
    AddButton(id_bar_screen, QStringLiteral("SCREEN"), QStringLiteral("Bg"),
              QStringLiteral("Show or hide the background color of the current graphic\nBackground On/Off"), true);
    AddSwatch(m_screen, id_bar_screen_color,
              QStringLiteral("Change the background color of the current graphic\nBackground Color"));
    // For index 1 the word "edge" gives the title "Edge", the caption "Ed", the status text "Turn
    // the Current Style's edge on and off" and the tool tip "Edge On/Off". The frame, index 4, has
    // its own wording.
    for (int i = 0; i < 5; ++i) {
        const QString word = QString::fromUtf16(detail_words[i]);
        const QString title = word.left(1).toUpper() + word.mid(1);
        const QString on_off = i == 4 ? QStringLiteral("Turn the frame behind characters on and off\nFrame On/Off")
                                      : QStringLiteral("Turn the Current Style's %1 on and off\n%2 On/Off").arg(word, title);
        AddButton(detail_switch_ids[i], QString::fromUtf16(detail_pictures[i]), title.left(2), on_off, true);
        m_details[i] = new DETAIL_SHADER_BUTTON(kclass_code(detail_tags[i]), this);
        m_details[i]->setObjectName(word + QStringLiteral("_swatch"));
        AddSwatch(m_details[i], detail_colour_ids[i],
                  QStringLiteral("Change the %1 color of the Current Style\n%2 Color").arg(word, title));
    }

    addSeparator();
    AddButtons(text_rows, std::size(text_rows));

    addSeparator();
    m_graphic_type = new QComboBox(this);
    m_graphic_type->setObjectName(QStringLiteral("graphic_type"));
    m_graphic_type->setProperty("control_id", int(id_bar_graphic_type));
    // The box chooses how the graphic goes to air; it plays nothing by itself.
    m_graphic_type->setToolTip(
        QStringLiteral("Effect of the Graphic: how it goes to air (Still, Roll, Crawl, Reveal) when a sequence or the "
                       "effect form plays it"));
    m_graphic_type->setStatusTip(QStringLiteral("Change the effect associated with the Graphic"));
    addWidget(m_graphic_type);
    connect(m_graphic_type, &QComboBox::activated, this, [this](int) { ApplyGraphicType(); });
    m_graphic_type->installEventFilter(this);
    FillGraphicTypes();

    addSeparator();
    AddButtons(macro_rows, std::size(macro_rows));
}

TEXT_BAR::~TEXT_BAR()
{
    // Another bar may have become the keyboard's since, and then it must stay. The frame has to
    // forget this target in any case, or it would go on calling a destroyed object.
    if (keyboard_text_bar() == this)
        set_keyboard_text_bar(nullptr);
    if (MAIN_FRAME* frame = get_main_frame())
        frame->RemoveCommandTarget(this);
}

QToolButton* TEXT_BAR::AddButton(int id, const QString& picture, const QString& text, const QString& tip,
                                 bool checkable)
{
    auto* button = new QToolButton(this);
    button->setObjectName(picture);
    button->setText(text);
    button->setProperty("control_id", id);
    button->setCheckable(checkable);
    // A click leaves the keyboard focus where it was; moving it is left to the command.
    button->setFocusPolicy(Qt::NoFocus);
    const qsizetype cut = tip.indexOf(u'\n');
    button->setStatusTip(cut < 0 ? tip : tip.left(cut));
    button->setToolTip(cut < 0 ? tip : tip.mid(cut + 1));
    addWidget(button);
    // m_buttons is what the idle update walks and what Button searches. m_pictures holds the
    // picture name now shown, which UpdateJustifyButtons compares with before repainting.
    m_buttons[id] = button;
    m_pictures[id] = picture;
    // The check state is the bar's to set: a click asks for the command and the idle
    // update shows what came of it.
    connect(button, &QToolButton::clicked, this, [this, id, button] {
        // Qt has already flipped a checkable button when clicked arrives. UpdateButton puts back
        // the state from before the click, so a command that fails or is cancelled leaves no false
        // check.
        if (button->isCheckable())
            UpdateButton(id);
        OnCommand(id);
    });
    return button;
}

// Swatches are not entered in m_buttons, so UpdateButton does nothing for their ids;
// RefreshSwatches keeps them up to date instead. Their clicks still end in OnCommand like those of
// the buttons.
void TEXT_BAR::AddSwatch(QWidget* swatch, int id, const QString& tip)
{
    const qsizetype cut = tip.indexOf(u'\n');
    swatch->setStatusTip(tip.left(cut));
    swatch->setToolTip(tip.mid(cut + 1));
    swatch->setProperty("control_id", id);
    swatch->setFixedSize(30, 20);
    swatch->setFocusPolicy(Qt::NoFocus);
    addWidget(swatch);
    if (auto* button = qobject_cast<QAbstractButton*>(swatch))
        connect(button, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
}

// Null for an id that has no picture button, such as the colour ids and id_justify_dialog.
QToolButton* TEXT_BAR::Button(int id) const
{
    const auto found = m_buttons.find(id);
    return found == m_buttons.end() ? nullptr : found->second;
}

void TEXT_BAR::AddButtons(const TEXT_BAR_BUTTON_ROW* rows, size_t count)
{
    for (const TEXT_BAR_BUTTON_ROW& row : std::span(rows, count))
        AddButton(row.id, QString::fromUtf16(row.picture), QString::fromUtf16(row.caption),
                  QString::fromUtf16(row.tip), row.checkable);
}

// A detail's switch and its colour share one index: id_bar_edge and id_bar_edge_color both give 1.
// An id of neither kind gives -1, which must not be used as an index.
int TEXT_BAR::DetailIndexOf(int id) const
{
    for (int i = 0; i < 5; ++i)
        if (detail_switch_ids[i] == id || detail_colour_ids[i] == id)
            return i;
    return -1;
}

DETAIL_SHADER_BUTTON* TEXT_BAR::DetailSwatch(int id) const
{
    const int index = DetailIndexOf(id);
    return index < 0 ? nullptr : m_details[index];
}

QString TEXT_BAR::Picture(int id) const
{
    const auto found = m_pictures.find(id);
    return found == m_pictures.end() ? QString() : found->second;
}

// ---- typeface and size ------------------------------------------------------------------

void TEXT_BAR::SetSizeRange()
{
    // The smallest size and the step are a hundredth of the height's power of ten, the largest is
    // twice the height. A height of 1080 gives a power of 1000, so 10 to 2160 in steps of 10. A
    // height of zero or less counts as 1, since its logarithm would be no use.
    const double height = world_height() > 0 ? world_height() : 1.0;
    // Kept so that OnUpdateCmdUI notices when the height has changed and sets the range again.
    m_range_height = height;
    const double power = std::pow(10.0, std::floor(std::log10(height)));
    m_size->SetRange(power / 100.0, 2.0 * height);
    m_size->SetStep(power / 100.0);
    // Stays 0 when the command's default cannot be read, and the field then keeps the default it
    // had.
    double fallback = 0.0;
    try {
        fallback = command_param_default_real(QStringLiteral("font"), QStringLiteral("size"));
    } catch (const std::exception&) {
    }
    if (fallback > 0)
        m_size->SetDefault(fallback);
}

// Both limits are valid sizes. On failure the caller's variable is left alone and the operator has
// already been told, so callers just stop.
bool TEXT_BAR::ReadSize(double& size)
{
    double read = 0.0;
    // One number and nothing else: "12abc" is no size.
    const bool number = parse_real_strict(m_size->text(), read) && std::isfinite(read);
    if (number && read >= m_size->Minimum() && read <= m_size->Maximum()) {
        size = read;
        m_size_refused = false;
        return true;
    }
    // The field's own message; the field keeps the focus, nothing runs.
    m_size_refused = true;
    presenter().MessageBox(QStringLiteral("Please enter a number between %1 and %2.")
                               .arg(QString::number(m_size->Minimum(), 'g', 15),
                                    QString::number(m_size->Maximum(), 'g', 15)),
                           MB_BUTTONS_OK, MB_ICON_EXCLAMATION);
    m_size->setFocus(Qt::OtherFocusReason);
    m_size->selectAll();
    return false;
}

void TEXT_BAR::ApplyTypefaceAndSize()
{
    double size = 0.0;
    // A bad size holds back the typeface as well, so nothing is applied until the field is put
    // right.
    if (!ReadSize(size))
        return;
    ApplyFont(m_typeface->currentText().trimmed(), size);
    // The drop-down closes after its choice is told: the keyboard goes back once it has.
    const QPointer<TEXT_BAR> self = this;
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->ReturnToDocument();
        },
        Qt::QueuedConnection);
}

void TEXT_BAR::ApplyFont(const QString& name, double size)
{
    // An empty name means only the size is meant, and a size of 0 only the name. Values are
    // compared with the font last shown, since that is what the operator saw while typing; the
    // style's font stands in when none is remembered.
    FONT* shown = m_shown_font ? m_shown_font.get() : text_bar_style_font();
    QString new_name;
    double new_size = 0.0;
    bool remember = false;
    // The family shown for the font's name (the one that draws it) is no new name.
    const bool same_name =
        shown && (name == shown->typeface_name || (shown == m_shown_font.get() && name == m_shown_typeface));
    // A new name goes before a new size: the size sent along is then the one
    // size_for_typeface_change gives, and the size passed in serves only to be remembered. Where
    // the box shows a substitute family, same_name keeps an untouched box from renaming the font
    // to it.
    if (!name.isEmpty() && !same_name) {
        new_name = name;
        // A custom typeface of fixed proportions brings its own size; leaving it gives
        // back the size the ordinary typeface had.
        const TYPEFACE_SIZE_CHANGE change =
            size_for_typeface_change(shown ? typeface_own_size(shown->Typeface()) : 0.0, typeface_own_size(name),
                                     text_bar_remembered_size(), world_height());
        new_size = change.size;
        remember = change.remember;
    } else if (size != 0.0 && (!shown || std::fabs(size - m_shown_size) > 1e-6)) {
        // Reached only when the size differs by more than 1e-6, so rounding alone sends no
        // command: with 48 shown, 48.0000001 is ignored and 48.5 is applied.
        new_size = size;
    }
    if (!new_name.isEmpty() || new_size != 0.0)
        guarded([&] { text_bar_apply_typeface_and_size(new_name, new_size); });
    // After the command: a style that changes its font keeps the old one's size on its own,
    // but the size typed is the one that comes back.
    if (remember)
        text_bar_remember_size(size != 0.0 ? size : m_shown_size);
    // Runs whether the command succeeded, failed or was not needed, so the fields end up showing
    // the font the style really has.
    ShowStyleFont();
}

void TEXT_BAR::ShowStyleFont()
{
    FONT* font = text_bar_style_font();
    // Pointer and serial are kept together: OnUpdateCmdUI shows the font again when either
    // differs, which also catches a change that leaves the pointer the same.
    m_shown_font = font;
    m_shown_serial = font ? font->Serial() : 0;
    // Without a font the two fields keep what they last showed.
    if (!font)
        return;
    // A name not installed shows the family that draws it.
    if (!m_typeface->SelectDrawnName(font->typeface_name))
        m_typeface->setEditText(font->typeface_name);
    // Read back from the box, since the name there may be the drawing family's and not the font's
    // own. ApplyFont accepts both as unchanged.
    m_shown_typeface = m_typeface->currentText();
    // The rounded size is both displayed and remembered, so ApplyFont compares typed text with the
    // displayed number and not with the font's finer value.
    m_shown_size = round_to_line_grid(font->size, 10000);
    m_size->SetValue(m_shown_size);
}

// ---- idle ---------------------------------------------------------------------------------

void TEXT_BAR::OnUpdateCmdUI()
{
    // Set by eventFilter when the field loses the focus; the work waits until here so that no
    // command or message box runs inside the focus event. The flag is dropped first, or an update
    // arriving while ReadSize has its message open would read the same size again.
    if (m_size_entered) {
        m_size_entered = false;
        double size = 0.0;
        if (ReadSize(size)) {
            ApplyFont(QString(), size);
            ReturnToDocument();
        }
    }
    // A new resolution: the field's range again, and the font shown anew.
    if (const double height = world_height() > 0 ? world_height() : 1.0; height != m_range_height) {
        SetSizeRange();
        // With no font remembered the comparison further down finds a difference, and
        // ShowStyleFont runs again if a document is open and its style has a font.
        m_shown_font = nullptr;
    }
    const bool playing = frame_playing();
    // True only at the update where playing ends, so paints held back meanwhile are made up for
    // once.
    if (m_was_playing && !playing) {
        m_screen->RedrawIfPostponed();
        for (DETAIL_SHADER_BUTTON* swatch : m_details)
            swatch->RedrawIfPostponed();
    }
    m_was_playing = playing;
    if (get_kgen_doc_if_open()) {
        FONT* font = text_bar_style_font();
        if (font != m_shown_font.get() || (font && font->Serial() != m_shown_serial))
            ShowStyleFont();
    }
    RefreshSwatches();
    for (const auto& [id, button] : m_buttons)
        UpdateButton(id);
    // Has to follow the loop: OnUpdateCommand sets no check for the three justify ids, so
    // UpdateButton leaves them with the default of COMMAND_UI, and this call puts in the real
    // state.
    UpdateJustifyButtons();
    FillGraphicTypes();
}

void TEXT_BAR::RefreshSwatches()
{
    // The qualified name runs SHADER_BUTTON's own SetShader, whatever the derived class declares
    // under that name.
    m_screen->SHADER_BUTTON::SetShader(static_cast<const SHADER*>(m_screen->GetShader()));
    m_screen->setEnabled(m_screen->GetSwatchShader() != nullptr);
    for (DETAIL_SHADER_BUTTON* swatch : m_details)
        swatch->Refresh();
}

void TEXT_BAR::UpdateButton(int id)
{
    QToolButton* button = Button(id);
    if (!button)
        return;
    COMMAND_UI ui;
    ui.id = id;
    // False means the bar has no answer for now, as for Sequence to Macro while it is being
    // forwarded; the button then stays as it is.
    if (!OnUpdateCommand(ui))
        return;
    button->setEnabled(ui.enabled);
    if (button->isCheckable())
        button->setChecked(ui.checked);
}

void TEXT_BAR::UpdateJustifyButtons()
{
    FIELD* field = current_justified_field();
    // Without a justified field the pictures are those for 1 and 1, not sideways, and the check
    // rule below keeps the horizontal and vertical buttons off.
    const int horizontal = field ? field->GetHorizontal() : 1;
    const int vertical = field ? field->GetVertical() : 1;
    const bool sideways = field && field->IsVertical();
    const int position = current_justify_position();
    const QString pictures[3] = {justify_button_picture(position),
                                 horizontal_button_picture(horizontal, vertical, sideways),
                                 vertical_button_picture(horizontal, vertical, sideways)};
    const int ids[3] = {id_bar_justify, id_bar_hjustify, id_bar_vjustify};
    for (int i = 0; i < 3; ++i) {
        // Not tested for null: text_rows must keep a row for each of these three ids.
        QToolButton* button = Button(ids[i]);
        // Repainted only when the picture changes.
        if (m_pictures[ids[i]] != pictures[i]) {
            m_pictures[ids[i]] = pictures[i];
            button->setObjectName(pictures[i]);
            button->update();
        }
        // Justify is on for a position above 0. The other two take their check from the picture's
        // name, so a name ending in OFF, such as JUSTHOFF, has to stay the mark of the unset
        // state.
        const bool on = i == 0 ? position > 0 : field && !pictures[i].endsWith(QStringLiteral("OFF"));
        button->setChecked(on);
    }
}

void TEXT_BAR::ReturnToDocument()
{
    // A drop-down or pop-up that just closed may have left its window the active one: the
    // title's window is the main window's.
    if (QWidget* top = window(); top && top != this && top->isVisible())
        top->activateWindow();
    // The window is activated before this, so that the document gets the keyboard in a window that
    // is already active. A bar standing without a parent is its own window and is passed over
    // above.
    if (DOC_MANAGER* manager = get_doc_manager())
        manager->ActivateDocument(0, create_never);
}

bool TEXT_BAR::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_size) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                // Enter (the bar's OK): the size applied, then back to the title, whose
                // selection the size went to is kept from the next key typed there.
                double size = 0.0;
                if (ReadSize(size)) {
                    ApplyFont(QString(), size);
                    ReturnToDocument();
                    keep_selection_from_next_key(get_kgen_doc_if_open());
                }
                // Swallowed even when the size was refused, so the field does not handle the same
                // key as well.
                return true;
            }
            if (key == Qt::Key_Escape) {
                // Writes the font's size over the typed one. If the loss of focus that follows
                // marks the size as entered, the idle update finds it equal to the size shown and
                // sends no command.
                ShowStyleFont();
                ReturnToDocument();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // Left by the operator: applied at the next idle update. A message box about
            // the value takes the focus without that.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // A switch to another window or an open pop-up menu does not count as leaving the
            // field, so a half-typed size is not applied then.
            if (!m_size_refused && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                m_size_entered = true;
        }
        // Everything else, the loss of focus included, still reaches the field itself.
        return false;
    }
    if ((watched == m_typeface || watched == m_typeface->lineEdit() || watched == m_graphic_type) &&
        event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        ShowStyleFont();
        ReturnToDocument();
        return true;
    }
    return QToolBar::eventFilter(watched, event);
}

// ---- the graphic types ----------------------------------------------------------------

bool TEXT_BAR::FillGraphicTypes()
{
    // One bit for each optional type: Roll and Reveal without Crawl give 1 + 4 = 5, and the list
    // is then Still, Roll, Reveal. Still needs no permission.
    const int permissions = (allows_type(graphic_roll) ? 1 : 0) | (allows_type(graphic_crawl) ? 2 : 0) |
                            (allows_type(graphic_reveal) ? 4 : 0);
    // OnUpdateCmdUI calls this at each update. Rebuilding an unchanged list would throw away the
    // operator's choice, since a rebuilt one starts again at Still.
    if (permissions == m_type_permissions)
        return false;
    m_type_permissions = permissions;
    const QSignalBlocker blocker(m_graphic_type);
    m_graphic_type->clear();
    m_graphic_type->addItem(QStringLiteral("Still"), int(graphic_cut));
    if (permissions & 1)
        m_graphic_type->addItem(QStringLiteral("Roll"), int(graphic_roll));
    if (permissions & 2)
        m_graphic_type->addItem(QStringLiteral("Crawl"), int(graphic_crawl));
    if (permissions & 4)
        m_graphic_type->addItem(QStringLiteral("Reveal"), int(graphic_reveal));
    m_graphic_type->setCurrentIndex(0);
    return true;
}

int TEXT_BAR::SelectedGraphicType() const
{
    const int type = m_graphic_type->currentData().toInt();
    // The test needs graphic_reveal to be the lowest type and graphic_cut the highest. A value
    // outside that range is read as graphic_cut.
    return type >= graphic_reveal && type <= graphic_cut ? type : int(graphic_cut);
}

void TEXT_BAR::ShowGraphicType(int type)
{
    // A type the host does not allow is missing from the list; the box then keeps its present
    // entry.
    const int index = m_graphic_type->findData(type);
    if (index < 0)
        return;
    const QSignalBlocker blocker(m_graphic_type);
    m_graphic_type->setCurrentIndex(index);
}

void TEXT_BAR::ApplyGraphicType()
{
    // With no document open the choice changes nothing but the box.
    if (KGEN_DOC* graphic = get_kgen_doc_if_open())
        graphic->SetGraphicType(SelectedGraphicType());
    ReturnToDocument();
}

// ---- commands -----------------------------------------------------------------------------

void TEXT_BAR::EditDetail(int index)
{
    // The window first: its document is the host the swatch becomes the target of. The
    // swatch shows its detail where it is not shown yet (one command, learned as any).
    show_window_of_kind(kind_shader_window, true, true, layout_channel_any, 1, 0, 1);
    // The index is not checked: OnCommand calls this only for the five colour ids, for which
    // DetailIndexOf gives 0 to 4.
    DETAIL_SHADER_BUTTON* swatch = m_details[index];
    guarded([swatch] { swatch->Activate(); });
}

void TEXT_BAR::EditBackground()
{
    if (!get_kgen_doc_if_open())
        return;
    // The window first, as for a detail: its document is the host the swatch becomes the
    // target of. The background is shown first when hidden, and the selection cleared, so
    // that the background is what is edited.
    show_window_of_kind(kind_shader_window, true, true, layout_channel_any, 1, 0, 1);
    guarded([this] { m_screen->Activate(); });
    // Guarded apart from the line above, so the selection is cleared even when activating the
    // swatch was reported as failed.
    guarded([] { call_select(EXEC_RUN, KGEN_DOC::what_clear); });
}

void TEXT_BAR::RunJustifyPopup(int id)
{
    // Must be settled before Button is asked: this id has no button, and the pointer below is used
    // without a test.
    if (id == id_justify_dialog) {
        // Without a position and without a parent: the window system places it.
        RunJustifyDialog(new JUSTIFY_DIALOG(QRect(), nullptr));
        return;
    }
    QToolButton* button = Button(id);
    const QRect rect(button->mapToGlobal(QPoint(0, 0)), button->size());
    // Screen coordinates, and QRect's bottom is top + height - 1. A button at (100, 50) of 40 by
    // 30 has its bottom at 79, so the corner is (122, 63), while the Justify dialog gets the
    // rectangle at (122, 50) of 18 by 14, which ends at the same 63.
    const QPoint corner(rect.left() + 22, rect.bottom() - 16);
    if (id == id_bar_justify)
        RunJustifyDialog(
            new JUSTIFY_DIALOG(QRect(rect.left() + 22, rect.top(), rect.width() - 22, rect.height() - 16), this));
    else
        RunJustifyDialog(new JUSTIFY_POPUP(id == id_bar_hjustify ? JUSTIFY_POPUP::horizontal : JUSTIFY_POPUP::vertical,
                                           corner, this));
}

void TEXT_BAR::RunJustifyDialog(QDialog* dialog)
{
    // The dialog is deleted at the end of this function; if closing it deleted it too, that would
    // happen twice.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    guarded([dialog] {
        // A run_dialog link takes the place of exec. It has to return only when the dialog is
        // finished and must not keep the pointer, because the dialog is deleted right after.
        if (text_bar_links().run_dialog)
            text_bar_links().run_dialog(dialog);
        else
            dialog->exec();
    });
    delete dialog;
}

// Returns true when the id is the bar's, even if nothing could be done, and false to leave it to
// others. Cases that break share the ending, which refreshes the whole bar and returns to the
// document; the macro cases refresh their own button and leave the focus alone.
bool TEXT_BAR::OnCommand(int id)
{
    KGEN_DOC* graphic = get_kgen_doc_if_open();
    const int detail = DetailIndexOf(id);
    switch (id) {
    case id_bar_take:
        if (text_bar_links().take)
            guarded(text_bar_links().take);
        break;
    case id_bar_looks:
        if (text_bar_links().looks)
            guarded(text_bar_links().looks);
        break;
    case id_bar_screen: guarded([this] { m_screen->Toggle(); }); break;
    case id_bar_screen_color: EditBackground(); break;
    case id_bar_face:
    case id_bar_edge:
    case id_bar_shadow:
    case id_bar_underline:
    case id_bar_frame:
        guarded([this, detail] { m_details[detail]->Toggle(); });
        break;
    case id_bar_face_color:
    case id_bar_edge_color:
    case id_bar_shadow_color:
    case id_bar_underline_color:
    case id_bar_frame_color: EditDetail(detail); break;
    // Only a state of exactly 1 is turned off; any other value turns bold on. Italic and small
    // caps follow the same rule.
    case id_bar_bold: guarded([graphic] { call_bold(EXEC_RUN, graphic_bold_state(graphic) == 1 ? 0 : 1); }); break;
    case id_bar_italic:
        guarded([graphic] { call_italic(EXEC_RUN, graphic_italic_state(graphic) == 1 ? 0 : 1); });
        break;
    case id_bar_small_cap:
        guarded([graphic] { call_small_cap(EXEC_RUN, graphic_small_cap_state(graphic) == 1 ? 0 : 1); });
        break;
    case id_bar_justify:
    case id_bar_hjustify:
    case id_bar_vjustify:
    case id_justify_dialog: RunJustifyPopup(id); break;
    case id_bar_spell:
        if (graphic && graphic_menu_links().spell_check)
            guarded([graphic] { graphic_menu_links().spell_check(graphic); });
        break;
    case id_macro_record:
        guarded([] { toggle_macro_recording(); });
        UpdateButton(id);
        return true;
    case id_macro_run:
        guarded(play_current_macro);
        UpdateButton(id);
        return true;
    case id_macro_pause:
        guarded([] { cmd_pause(0.0, 0, 0); });
        UpdateButton(id);
        return true;
    case id_macro_stop:
        // Raised before cancel_check so that the check finds it set. OnUpdateCommand keeps Stop
        // disabled for as long as the flag is up.
        cancel_flag_set(1);
        guarded([] { cancel_check(); });
        UpdateButton(id);
        return true;
    case id_graphic_to_macro:
        if (graphic)
            guarded([graphic] { graphic_to_macro(graphic); });
        UpdateButton(id);
        return true;
    case id_sequence_to_macro:
        // The frame has come back to this bar while looking for someone to answer. Saying no here
        // lets the request go on to the sequence and ends the circle.
        if (g_forwarding_sequence_to_macro)
            return false;
        // The sequence's own commands answer it (through the main frame, like its menu).
        if (MAIN_FRAME* main = get_main_frame()) {
            // Lives only as long as the forwarded command. It must be gone before UpdateButton
            // below, since OnUpdateCommand returns false while the flag is set and the button
            // would not be refreshed.
            const FORWARDING_SCOPE forwarding;
            guarded([main] { main->RunCommand(id_sequence_to_macro); });
        }
        UpdateButton(id);
        return true;
    default: return false;
    }
    // Done at once instead of at the next idle update, so the check cleared or restored at the
    // click shows the command's result straight away.
    OnUpdateCmdUI();
    ReturnToDocument();
    return true;
}

// Answers both UpdateButton and the main frame, so it only fills in ui and leaves the widgets
// alone.
bool TEXT_BAR::OnUpdateCommand(COMMAND_UI& ui)
{
    KGEN_DOC* graphic = get_kgen_doc_if_open();
    const int detail = DetailIndexOf(ui.id);
    switch (ui.id) {
    case id_bar_take: ui.Enable(bool(text_bar_links().take)); return true;
    case id_bar_looks: ui.Enable(bool(text_bar_links().looks)); return true;
    case id_bar_screen:
        ui.Enable(graphic != nullptr);
        ui.SetCheck(m_screen->GetCheck() == 1);
        return true;
    case id_bar_screen_color: ui.Enable(graphic && m_screen->GetSwatchShader()); return true;
    case id_bar_face:
    case id_bar_edge:
    case id_bar_shadow:
    case id_bar_underline:
    case id_bar_frame:
        ui.Enable(true);
        ui.SetCheck(m_details[detail]->GetCheck() == 1);
        return true;
    case id_bar_face_color:
    case id_bar_edge_color:
    case id_bar_shadow_color:
    case id_bar_underline_color:
    case id_bar_frame_color: ui.Enable(true); return true;
    case id_bar_bold:
        ui.Enable(graphic && graphic_can_bold(graphic));
        ui.SetCheck(graphic && graphic_bold_state(graphic) == 1);
        return true;
    case id_bar_italic:
        ui.Enable(graphic && graphic_can_italic(graphic));
        ui.SetCheck(graphic && graphic_italic_state(graphic) == 1);
        return true;
    case id_bar_small_cap:
        ui.Enable(graphic && graphic_can_small_cap(graphic));
        ui.SetCheck(graphic && graphic_small_cap_state(graphic) == 1);
        return true;
    case id_bar_justify:
    case id_bar_hjustify:
    case id_bar_vjustify:
    case id_justify_dialog: ui.Enable(true); return true;
    case id_bar_spell: ui.Enable(current_letter() && graphic_menu_links().spell_check); return true;
    case id_macro_record:
        ui.Enable(true);
        ui.SetCheck(recording_on());
        return true;
    case id_macro_run: update_play_current_macro(ui); return true;
    case id_macro_pause:
        // Pause and Stop can be used only while kframe_depth is above 0.
        ui.Enable(kframe_depth() > 0);
        ui.SetCheck(macro_program_paused());
        return true;
    case id_macro_stop: ui.Enable(kframe_depth() > 0 && !cancel_flag_get()); return true;
    case id_graphic_to_macro: ui.Enable(graphic != nullptr); return true;
    case id_sequence_to_macro: {
        if (g_forwarding_sequence_to_macro)
            return false;
        // Without the flag the frame would ask this bar again, and the two would call each other
        // without end. The button takes over the answer of the frame's other targets and is
        // disabled when there is no frame.
        const FORWARDING_SCOPE forwarding;
        MAIN_FRAME* main = get_main_frame();
        ui.Enable(main && main->UpdateCommand(id_sequence_to_macro).enabled);
        return true;
    }
    default: return false;
    }
}

// ---- the keyboard's view of the bar ------------------------------------------------------

void TEXT_BAR::ToggleTypefaceList()
{
    // The same call opens and closes the list, so one key can serve for both.
    if (m_typeface->view() && m_typeface->view()->isVisible()) {
        m_typeface->hidePopup();
        return;
    }
    m_typeface->setFocus(Qt::ShortcutFocusReason);
    m_typeface->showPopup();
}

void TEXT_BAR::FocusSizeField()
{
    m_size->setFocus(Qt::ShortcutFocusReason);
    // The whole number is selected, so the first digit typed replaces it.
    m_size->selectAll();
}

void TEXT_BAR::PostCommand(int control_id)
{
    // The command runs when the event loop is next reached, after the caller has returned.
    // OnCommand's result is dropped, so an id the bar does not know has no effect.
    const QPointer<TEXT_BAR> self = this;
    QMetaObject::invokeMethod(
        this,
        [self, control_id] {
            if (self)
                self->OnCommand(control_id);
        },
        Qt::QueuedConnection);
}

// ---- the main window's bar ----------------------------------------------------------------

TEXT_BAR* create_text_bar(MAIN_FRAME* frame)
{
    // The frame, as parent, owns the bar; without a frame the caller has to delete it.
    auto* bar = new TEXT_BAR(frame);
    if (frame) {
        frame->addToolBar(Qt::TopToolBarArea, bar);
        frame->SetBarWindow(select_text_bar, bar);
        frame->AddCommandTarget(bar);
    }
    // The newest bar takes over here and as the keyboard's bar, which is why the destructor tests
    // before it clears the latter.
    g_bar = bar;
    set_keyboard_text_bar(bar);
    watch_font_changes(true);
    // The swatches hold their paints back while the frame says something plays.
    const QPointer<MAIN_FRAME> weak_frame = frame;
    set_swatch_playing_query([weak_frame]() {
        if (weak_frame && weak_frame->Hooks().playing)
            return weak_frame->Hooks().playing();
        return idle_hooks().playing_document && idle_hooks().playing_document() != nullptr;
    });
    IDLE_HOOKS& idle = idle_hooks();
    // The earlier idle function is kept and called first, so whatever was hooked in before goes on
    // working. The hook is not taken out again: once the bar is gone the weak pointer is null and
    // only the earlier function runs.
    auto previous = idle.base_idle;
    const QPointer<TEXT_BAR> weak = bar;
    idle.base_idle = [weak, previous](int count) {
        if (previous)
            previous(count);
        // A hidden bar is not updated, so a size waiting in m_size_entered stays there until the
        // bar is visible again or a command refreshes it.
        if (weak && weak->isVisible())
            weak->OnUpdateCmdUI();
    };
    return bar;
}

TEXT_BAR* get_text_bar()
{
    // Null before the first bar is created and after the latest one is destroyed.
    return g_bar.data();
}

void register_text_bar()
{
    // The graphic window's Graphic Type entries ask the host as the effect list does and show
    // what they chose in it.
    GRAPHIC_MENU_LINKS& links = graphic_menu_links();
    // Can be registered before any bar exists: allows_type needs none, and the function below
    // looks for the bar each time it is called and does nothing without one.
    links.allows_graphic_type = allows_type;
    links.show_graphic_type = [](int type) {
        if (TEXT_BAR* bar = get_text_bar())
            bar->ShowGraphicType(type);
    };
}
