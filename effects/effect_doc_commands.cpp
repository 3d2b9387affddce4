/*
 * Connects the command rows for playing, resuming, cancelling, rendering and saving a single
 * effect to the effect document. Parameter tables describe the arguments, glue functions unpack
 * them from the KVAL array by position, and the cmd_ functions do the work; the call_ functions
 * start the same cmd_ functions from C++ through call_routine_as_command. Frame and save commands
 * first ask whether a render may run at all, because rendering uses the same player as playback.
 * Saving has two stages: effect_save_setup settles effect, file name and range, then an
 * EFFECT_FILE_RENDER is stepped until it finishes.
 */
#include "effects/effect_doc_commands.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "effects/effects_registrations.h"
#include "klang/preference.h"
#include "klang/remote_files.h"
#include "klang/settings.h"
#include "effects/effect.h"
#include "effects/effect_doc.h"
#include "effects/effect_render.h"
#include "effects/seq_commands.h"
#include "effects/seq_doc.h"
#include "effects/effect_commands.h"
#include "fileio/file_queries.h"
#include "fileio/picture_import.h"
#include "klang/call_args.h"
#include "klang/command_handlers.h"
#include "klang/command_registry.h"
#include "klang/execute.h"
#include "klang/glue_args.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "pixels/fbuf.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/program_hold.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <iterator>

namespace
{
constexpr uint32_t SWITCH = PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT;
constexpr uint32_t INT = PT_INT | PAR_CONST_DEFAULT;
// The default of an object row is text, which is why the rows using this give the word null and
// not a number.
constexpr uint32_t OBJECT = PT_OBJECT | PAR_TEXT_DEFAULT;
constexpr unsigned effect_doc_first_title_id = 7160;

// clang-format off
const CHOICE_TABLE_ENTRY frame_how_choices[] = {
    {u"interleave_fields", interleave_fields, nullptr, 0},
    {u"reverse_interleave_fields", reverse_interleave_fields, nullptr, 0},
    {u"frame_per_field", frame_per_field, nullptr, CHOICE_TABLE_ENTRY::end_flag},
};

// Row order is the index order glue_perform_effect reads: c[0] effect, c[1] swap, c[2]
// validate_roll. PAR_LAST marks the final row, so it has to move if a row is added below it.
const PARAMETER_TABLE_ENTRY perform_effect_params[] = {
    {u"effect", u"Effect object", OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"null"), kclass_code("effx"), nullptr, nullptr},
    {u"swap", u"Preview and program swapped at end of playback (faster). Otherwise, duplicate preview.", SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"validate_roll", u"Check the roll rate first", SWITCH | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
// Unlike the other two effect rows, this one has no default for the effect. Its type value goes on
// to RenderEffectFrame as the way the two fields are combined.
const PARAMETER_TABLE_ENTRY effect_frame_params[] = {
    {u"effect", u"Effect object", PT_OBJECT, nullptr, nullptr, nullptr, {}, kclass_code("effx"), nullptr, nullptr},
    {u"frame", u"Frame number", INT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"field", u"Field number", INT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"type", u"How to create a frame", PT_CHOICE | PAR_CONST_DEFAULT | PAR_LAST, nullptr, frame_how_choices, nullptr, PARAM_DEFAULT(interleave_fields), 0, nullptr, nullptr},
};
// An effect left at null means the event at the sequence cursor, and frame2 left at -1 means no
// upper limit; effect_save_setup resolves both.
const PARAMETER_TABLE_ENTRY effect_save_params[] = {
    {u"name", u"Filename of first frame", PT_TEXT | PAR_CONST_DEFAULT | PAR_FILE, effect_file_name_valid, nullptr, nullptr, PARAM_DEFAULT(u""), 0, nullptr, nullptr},
    {u"effect", u"Effect object", OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"null"), kclass_code("effx"), nullptr, nullptr},
    {u"type", u"How to create a frame", PT_CHOICE | PAR_CONST_DEFAULT, nullptr, frame_how_choices, nullptr, PARAM_DEFAULT(interleave_fields), 0, nullptr, nullptr},
    {u"frame1", u"first frame number", INT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"frame2", u"final frame number", INT | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(-1), 0, nullptr, nullptr},
};

// The rate units of an effect, and the two ways the playback form changes the rate.
const CHOICE_TABLE_ENTRY playback_rate_types[] = {
    {u"adjust", 6, nullptr, 0},
    {u"chars/sec", 3, nullptr, 0},
    {u"frames", 1, nullptr, 0},
    {u"lines/frame", 4, nullptr, 0},
    {u"pages/sec", 2, nullptr, 0},
    {u"preset", 5, nullptr, 0},
    {u"seconds", 0, nullptr, CHOICE_TABLE_ENTRY::end_flag},
};
// The default type 5 is the preset choice; glue_playback_rate repeats it as its fallback, so the
// two have to change together.
const PARAMETER_TABLE_ENTRY playback_rate_params[] = {
    {u"amount", u"Rate or change of rate", PT_REAL, nullptr, nullptr, param_default_real_0, {}, 0, nullptr, nullptr},
    {u"type", u"What the amount is", PT_CHOICE | PAR_CONST_DEFAULT | PAR_LAST, nullptr, playback_rate_types, nullptr, PARAM_DEFAULT(5), 0, nullptr, nullptr},
};

// The names here match those in effect_doc_handlers. Rows without a parameter table have a null
// glue there, since they have no arguments to unpack.
const COMMAND_DATA effect_doc_commands[] = {
    {u"perform_effect", u"Perform an effect", perform_effect_params, 0x410, nullptr},
    {u"effect_pause", u"Pause effect playback", nullptr, 0x410, nullptr},
    {u"effect_resume", u"Resume effect playback", nullptr, 0x10, nullptr},
    {u"effect_cancel", u"Cancel effect playback", nullptr, 0x400, nullptr},
    {u"effect_frame", u"Create single frame of effect", effect_frame_params, 0x14, nullptr},
    {u"effect_save", u"Save frames of an effect to disk", effect_save_params, 0x0, nullptr},
    {u"playback_rate", u"Adjust current effect's playback rate", playback_rate_params, 0x410, nullptr},
};
// clang-format on

using glue::int_arg;

// An absent effect arrives as null and is passed on; cmd_perform_effect decides that nothing
// plays.
void glue_perform_effect(KVAL* c, int)
{
    cmd_perform_effect(k_object_or_null(c[0]), glue::switch_arg(c[1]), glue::switch_arg(c[2]));
}

// The picture goes back into c[0], the slot that held the effect argument, so every argument has
// to be read before the result is stored.
void glue_effect_frame(KVAL* c, int)
{
    glue::store_object(cmd_effect_frame(k_object_or_null(c[0]), int_arg(c[1], 0), int_arg(c[2], 0),
                                        int_arg(c[3], interleave_fields)),
                       c[0]);
}

// The page count replaces the file name in c[0]. The fallbacks 0 and -1 repeat the table's
// defaults for the frame range.
void glue_effect_save(KVAL* c, int)
{
    k_set_int(cmd_effect_save(glue::text_arg(c[0]), k_object_or_null(c[1]), int_arg(c[2], interleave_fields),
                              int_arg(c[3], 0), int_arg(c[4], -1)),
              c[0]);
}

// The rate a playing effect runs at is not changed from the command language: the row is
// learned and logged, and does nothing.
void glue_playback_rate(KVAL* c, int)
{
    cmd_playback_rate(k_real(c[0]), int_arg(c[1], 5));
}

// clang-format off
const COMMAND_HANDLER effect_doc_handlers[] = {
    COMMAND_HANDLER_ROW(u"perform_effect", glue_perform_effect, cmd_perform_effect),
    COMMAND_HANDLER_ROW(u"effect_pause", nullptr, cmd_effect_pause),
    COMMAND_HANDLER_ROW(u"effect_resume", nullptr, cmd_effect_resume),
    COMMAND_HANDLER_ROW(u"effect_cancel", nullptr, cmd_effect_cancel),
    COMMAND_HANDLER_ROW(u"effect_frame", glue_effect_frame, cmd_effect_frame),
    COMMAND_HANDLER_ROW(u"effect_save", glue_effect_save, cmd_effect_save),
    COMMAND_HANDLER_ROW(u"playback_rate", glue_playback_rate, cmd_playback_rate),
    {},
};
// clang-format on

// ---------------------------------------------------------------------------------------
// effect_save

QString folder_of_effects()
{
    // The effect template's folder wins whenever the template exists, even if that folder is
    // empty. The preference is asked only without a manager or template, and an empty answer
    // leaves a relative name as it is.
    if (DOC_MANAGER* manager = get_doc_manager())
        if (DOC_TEMPLATE* effect_template = manager->GetTemplate(kind_effect))
            return effect_template->GetFolder();
    PREFERENCE* preferences = GetPreferences();
    return preferences ? preferences->GetDefaultDir(kind_effect) : QString();
}

// Only the last path component counts: "shots.v2/wipe" has no extension although its folder name
// contains a dot.
bool has_extension(const QString& path)
{
    return !QFileInfo(path).suffix().isEmpty();
}

} // namespace

QString effect_key_file_name(const QString& fill_name)
{
    const int slash = int(fill_name.lastIndexOf(u'/'));
    const int dot = int(fill_name.lastIndexOf(u'.'));
    // The dot must lie beyond the first character of the file name to start an extension. For
    // "a/wipe.tga" slash is 1 and dot is 6, giving "a/wipe_key.tga". For "a.b/wipe" the dot (1)
    // belongs to the folder, and in ".avi" it opens the name (0 <= 0), so both get the suffix at
    // the end.
    if (dot <= slash + 1)
        return fill_name + QStringLiteral("_key");
    return fill_name.left(dot) + QStringLiteral("_key") + fill_name.mid(dot);
}

void cmd_perform_effect(KOBJ* effect, int32_t swap, int32_t validate_roll)
{
    // This test comes before the effect is looked at, so even a null effect raises the error while
    // something plays.
    if (get_playing_doc())
        throw DIVUD_EXCEPTION(QStringLiteral("Cannot play sequence while playing an effect"),
                              DIVUD_EXCEPTION::program_error);
    auto* played = dynamic_cast<EFFECT*>(effect);
    if (!played)
        return;
    if (EFFECT_DOC* document = get_effect_doc(true))
        document->Play(played, swap != 0, validate_roll != 0);
}

void cmd_effect_pause() {}

void cmd_playback_rate(double, int32_t) {}

int32_t cmd_effect_resume()
{
    // The document is not created for this: one that does not exist cannot be paused. The answer
    // is 1 only when a paused effect was told to go on.
    EFFECT_DOC* document = get_effect_doc(false);
    if (!document || !document->IsPaused())
        return 0;
    document->Sequence()->Resume();
    return 1;
}

void cmd_effect_cancel()
{
    // Cancelling also leaves a missing document missing; without a document or a sequence there is
    // nothing to end.
    if (EFFECT_DOC* document = get_effect_doc(false); document && document->Sequence())
        document->Sequence()->Cancel();
}

// True means the render must not start and the reason has been passed to refuse_command; the
// caller returns its own empty answer.
bool refuse_effect_render()
{
    const QString reason = effect_render_refusal();
    if (reason.isEmpty())
        return false;
    refuse_command(reason);
    return true;
}

FBUF* cmd_effect_frame(KOBJ* effect, int32_t frame, int32_t field, int32_t type)
{
    auto* shown = dynamic_cast<EFFECT*>(effect);
    // The effect is tested first, so a null or other object gives null without any refusal being
    // reported.
    if (!shown || refuse_effect_render())
        return nullptr;
    EFFECT_DOC* document = get_effect_doc(true);
    if (!document)
        return nullptr;
    // Frame 3, field 1 becomes index 7. The sum is made in 64 bits because doubling a large frame
    // number would overflow 32; frame 2000000000 ends at INT32_MAX, and a negative sum at 0.
    const int64_t index = std::clamp<int64_t>(int64_t(frame) * 2 + field, 0, INT32_MAX);
    return document->RenderEffectFrame(shown, int32_t(index), type);
}

QString effect_save_folder()
{
    return folder_of_effects();
}

// Fills setup only after every check has passed, so on false the caller's setup is unchanged.
bool effect_save_setup(const QString& name, KOBJ* effect, int32_t type, int32_t frame1, int32_t frame2,
                       EFFECT_FILE_RENDER::SETUP& setup)
{
    EFFECT_DOC* document = get_effect_doc(true);
    if (!document)
        return false;
    KPTR<EFFECT> played(dynamic_cast<EFFECT*>(effect));
    if (!played) {
        // A null effect, or an object that is not an EFFECT, falls back to the event at the
        // sequence cursor. The sequence document is only looked up, never created.
        SEQ_DOC* sequence = get_seq_doc(false);
        played = sequence ? sequence->GetEvent(sequence->GetCursor(), false) : nullptr;
        if (!played)
            return false;
    }
    // No name, no file: an empty name would write a movie named only ".avi".
    if (name.trimmed().isEmpty())
        return false;
    const QString folder = folder_of_effects();
    FSTRING fill(name);
    if (QFileInfo(fill).isRelative() && !folder.isEmpty())
        fill.PrependDir(folder);
    // A folder alone names no file (it would become a hidden ".avi" inside it).
    if (QFileInfo(fill).fileName().isEmpty())
        return false;
    // The extension has to be settled before the write check and the movie test below, since both
    // judge the final name: "wipe" is treated as the movie "wipe.avi".
    if (!has_extension(fill))
        fill += QStringLiteral(".avi");
    // The file layer judges every frame as it is written; the first is judged before
    // anything plays, so a refused save changes nothing.
    check_remote_write(fill);
    setup.document = document;
    setup.effect = played;
    setup.first_name = fill;
    // The export decides the same way: a movie keeps one record from its first page to its last.
    setup.movie = is_movie_file_name(fill);
    setup.how = type;
    setup.first_frame = std::max(frame1, 0);
    // A negative last frame becomes INT32_MAX, so the range itself sets no end; a negative first
    // frame was raised to 0 above.
    setup.last_frame = frame2 < 0 ? INT32_MAX : frame2;
    return true;
}

int32_t cmd_effect_save(const QString& name, KOBJ* effect, int32_t type, int32_t frame1, int32_t frame2)
{
    // Nothing could start: the answer a macro goes on with.
    if (refuse_effect_render())
        return 0;
    EFFECT_FILE_RENDER::SETUP setup;
    if (!effect_save_setup(name, effect, type, frame1, frame2, setup))
        return 0;
    // The render's end closes what a cancel left open: the pages written stay.
    EFFECT_FILE_RENDER render(std::move(setup));
    // The cancel check comes before every step, the first included, so a cancel already pending is
    // noticed before any step is made.
    do
        cancel_check();
    while (render.Step());
    // A page that could not be written fails the render: said once, on the status line and
    // in the log, and no page counts (a macro goes on with the answer 0, as it always could).
    if (render.Failed()) {
        render.SayFailure();
        return 0;
    }
    // Fill and key pages are counted separately and the smaller count is the answer: 10 fill pages
    // with 9 key pages give 9.
    return std::min(render.FillPages(), render.KeyPages());
}

int32_t call_perform_effect(uint32_t flags, EFFECT* effect, int32_t swap, int32_t validate_roll)
{
    // The arguments must stand in the order of cmd_perform_effect's parameters. The cast gives the
    // first one the KOBJ pointer type that function declares.
    return call_routine_as_command(flags, cmd_perform_effect,
                                   {K_ARG(static_cast<KOBJ*>(effect)), K_ARG(swap), K_ARG(validate_roll)});
}

int32_t call_effect_pause(uint32_t flags)
{
    return call_routine_as_command(flags, cmd_effect_pause, {});
}

int32_t call_effect_resume(uint32_t flags)
{
    return call_routine_as_command(flags, cmd_effect_resume, {});
}

int32_t call_effect_cancel(uint32_t flags)
{
    return call_routine_as_command(flags, cmd_effect_cancel, {});
}

int32_t call_playback_rate(uint32_t flags, double amount, int32_t type)
{
    return call_routine_as_command(flags, cmd_playback_rate, {K_ARG(amount), K_ARG(type)});
}

void register_effect_doc_commands()
{
    // Commands and handlers are registered together under CT_EFFECTS, so a new command needs a row
    // in both tables.
    register_command_table(CT_EFFECTS, effect_doc_commands, effect_doc_first_title_id, effect_doc_handlers);
}
