#include "effects/effect_doc_commands.h"

#include "core/errors.h"
#include "core/fstring.h"
#include "core/preference.h"
#include "core/remote_files.h"
#include "core/settings.h"
#include "effects/effect.h"
#include "effects/effect_doc.h"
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
#include "render/fbuf.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <iterator>

namespace
{
constexpr uint32_t SWITCH = PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT;
constexpr uint32_t INT = PT_INT | PAR_CONST_DEFAULT;
constexpr uint32_t OBJECT = PT_OBJECT | PAR_TEXT_DEFAULT;
constexpr unsigned effect_doc_first_title_id = 7160;

// clang-format off
const CHOICE_TABLE_ENTRY frame_how_choices[] = {
    {u"interleave_fields", interleave_fields, nullptr, 0},
    {u"reverse_interleave_fields", reverse_interleave_fields, nullptr, 0},
    {u"frame_per_field", frame_per_field, nullptr, CHOICE_TABLE_ENTRY::end_flag},
};

const PARAMETER_TABLE_ENTRY perform_effect_params[] = {
    {u"effect", u"Effect object", OBJECT, nullptr, nullptr, nullptr, PARAM_DEFAULT(u"null"), kclass_code("effx"), nullptr, nullptr},
    {u"swap", u"Preview and program swapped at end of playback (faster). Otherwise, duplicate preview.", SWITCH, nullptr, nullptr, nullptr, PARAM_DEFAULT(1), 0, nullptr, nullptr},
    {u"validate_roll", u"Check the roll rate first", SWITCH | PAR_LAST, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};
const PARAMETER_TABLE_ENTRY effect_frame_params[] = {
    {u"effect", u"Effect object", PT_OBJECT, nullptr, nullptr, nullptr, {}, kclass_code("effx"), nullptr, nullptr},
    {u"frame", u"Frame number", INT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"field", u"Field number", INT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"type", u"How to create a frame", PT_CHOICE | PAR_CONST_DEFAULT | PAR_LAST, nullptr, frame_how_choices, nullptr, PARAM_DEFAULT(interleave_fields), 0, nullptr, nullptr},
};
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
const PARAMETER_TABLE_ENTRY playback_rate_params[] = {
    {u"amount", u"Rate or change of rate", PT_REAL, nullptr, nullptr, param_default_real_0, {}, 0, nullptr, nullptr},
    {u"type", u"What the amount is", PT_CHOICE | PAR_CONST_DEFAULT | PAR_LAST, nullptr, playback_rate_types, nullptr, PARAM_DEFAULT(5), 0, nullptr, nullptr},
};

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

void glue_perform_effect(KVAL* c, int)
{
    cmd_perform_effect(k_object_or_null(c[0]), glue::switch_arg(c[1]), glue::switch_arg(c[2]));
}

void glue_effect_frame(KVAL* c, int)
{
    glue::store_object(cmd_effect_frame(k_object_or_null(c[0]), int_arg(c[1], 0), int_arg(c[2], 0),
                                        int_arg(c[3], interleave_fields)),
                       c[0]);
}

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

COMMAND_TABLE_ENTRY* const effect_doc_rows =
    make_command_rows(effect_doc_commands, std::size(effect_doc_commands), effect_doc_first_title_id);
const bool s_registered =
    (register_command_rows(CT_EFFECTS, effect_doc_rows), register_command_handlers(effect_doc_handlers), true);

// ---------------------------------------------------------------------------------------
// effect_save

QString effect_folder()
{
    if (DOC_MANAGER* manager = get_doc_manager())
        if (DOC_TEMPLATE* effect_template = manager->GetTemplate(kind_effect))
            return effect_template->GetFolder();
    PREFERENCE* preferences = GetPreferences();
    return preferences ? preferences->GetDefaultDir(kind_effect) : QString();
}

bool has_extension(const QString& path)
{
    return !QFileInfo(path).suffix().isEmpty();
}

// Command text from a remote caller writes only inside the effect folder, as the system
// reaches it (a link there that leads out is outside), and never the settings.
void check_remote_target(const QString& path, const QString& folder)
{
    if (!remote_kframe_active())
        return;
    const QString root = folder.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).absolutePath());
    if (root.isEmpty() || !resolved_path_is_below(path, root) || path_in_settings_folders(path))
        k_error_text(QStringLiteral("Frames of an effect are saved only in the effect folder '%1'.").arg(root));
}

// The held frames go whichever way a pass ends, a cancel included.
struct HELD_STILL_RELEASE {
    EFFECT_DOC& document;
    ~HELD_STILL_RELEASE() { document.ReleaseHeldStill(); }
};

struct SAVE_PASS {
    EFFECT_DOC& document;
    EFFECT& effect;
    QString first_name;
    bool movie = false;
    bool key = false;
    int32_t how = interleave_fields;
    int32_t first_frame = 0;
    int32_t last_frame = 0;
};

int run_save_pass(const SAVE_PASS& pass)
{
    const SETTINGS* settings = GetSettings();
    const int bits = settings && settings->export_with_key ? 32 : 24;
    const bool compress = settings && settings->use_file_compression;
    // One record for the pass: a movie stays open from its first page to its last.
    int count = 0;
    QString name = pass.first_name;
    {
        const HELD_STILL_RELEASE release{pass.document};
        PICTURE_IMPORT record;
        int64_t frame = pass.first_frame;
        int32_t field = 0;
        while (frame <= pass.last_frame) {
            cancel_check();
            const int64_t index = 2 * frame + field;
            if (index > INT32_MAX)
                break;
            KPTR<FBUF> picture(pass.document.RenderEffectFrame(&pass.effect, int32_t(index), pass.how));
            if (!picture)
                break;
            // Each frame is written at the raster's size, a copy the key pass may grey.
            KPTR<FBUF> output(new FBUF(*picture));
            if (pass.key)
                output->KeyToGrey();
            const QString target = pass.key ? effect_key_file_name(name) : name;
            // Fill and key go to a keyer as a pair: the fill is written shaped, as rendered,
            // so that it matches effect_frame's picture byte for byte.
            if (!record.export_picture_file(target, *output, bits, compress, false, pass.movie ? count : 0)) {
                record.ReportError(&pass.document, true);
                // A movie that fails leaves no file: none of its pages was saved.
                if (pass.movie)
                    count = 0;
                break;
            }
            ++count;
            if (pass.movie)
                FSTRING(QStringLiteral("Saving file %1, page %2").arg(target).arg(count)).ShowPrompt();
            else
                FSTRING(QStringLiteral("Saved file %1").arg(target)).ShowPrompt();
            // The end of the effect ends the pass, however far frame2 reaches: a moving
            // effect at its last position, or any effect past its frame count. The count is
            // the played copy's, measured on the graphic it played (a roll's travel is its
            // graphic's, not that of whatever the preview holds after the frame).
            const EFFECT* played = pass.document.GetEffect();
            const int32_t frames = played ? played->ComputeFrameCount() : pass.effect.ComputeFrameCount();
            if (pass.effect.GetShownPosition() >= 1.0 || index >= frames)
                break;
            if (!pass.movie)
                name = increment_file_number(name);
            if (pass.how == frame_per_field && field == 0) {
                field = 1;
            } else {
                ++frame;
                field = 0;
            }
        }
    }
    if (pass.movie) {
        const QString shown = pass.key ? effect_key_file_name(pass.first_name) : pass.first_name;
        FSTRING(QStringLiteral("Effect render complete. %1 created with %2 pages").arg(shown).arg(count)).ShowPrompt();
    }
    return count;
}
} // namespace

QString effect_key_file_name(const QString& fill_name)
{
    const int slash = int(fill_name.lastIndexOf(u'/'));
    const int dot = int(fill_name.lastIndexOf(u'.'));
    if (dot <= slash + 1)
        return fill_name + QStringLiteral("_key");
    return fill_name.left(dot) + QStringLiteral("_key") + fill_name.mid(dot);
}

void cmd_perform_effect(KOBJ* effect, int32_t swap, int32_t validate_roll)
{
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
    EFFECT_DOC* document = get_effect_doc(false);
    if (!document || !document->IsPaused())
        return 0;
    document->Sequence()->Resume();
    return 1;
}

void cmd_effect_cancel()
{
    if (EFFECT_DOC* document = get_effect_doc(false); document && document->Sequence())
        document->Sequence()->Cancel();
}

FBUF* cmd_effect_frame(KOBJ* effect, int32_t frame, int32_t field, int32_t type)
{
    auto* shown = dynamic_cast<EFFECT*>(effect);
    if (!shown)
        return nullptr;
    EFFECT_DOC* document = get_effect_doc(true);
    if (!document)
        return nullptr;
    const int64_t index = std::clamp<int64_t>(int64_t(frame) * 2 + field, 0, INT32_MAX);
    return document->RenderEffectFrame(shown, int32_t(index), type);
}

int32_t cmd_effect_save(const QString& name, KOBJ* effect, int32_t type, int32_t frame1, int32_t frame2)
{
    EFFECT_DOC* document = get_effect_doc(true);
    if (!document)
        return 0;
    KPTR<EFFECT> played(dynamic_cast<EFFECT*>(effect));
    if (!played) {
        SEQ_DOC* sequence = get_seq_doc(false);
        played = sequence ? sequence->GetEvent(sequence->GetCursor(), false) : nullptr;
        if (!played)
            return 0;
    }
    // No name, no file: an empty name would write a movie named only ".avi".
    if (name.trimmed().isEmpty())
        return 0;
    const QString folder = effect_folder();
    FSTRING fill(name);
    if (QFileInfo(fill).isRelative() && !folder.isEmpty())
        fill.PrependDir(folder);
    // A folder alone names no file (it would become a hidden ".avi" inside it).
    if (QFileInfo(fill).fileName().isEmpty())
        return 0;
    if (!has_extension(fill))
        fill += QStringLiteral(".avi");
    check_remote_target(fill, folder);
    // The export decides the same way: a movie keeps one record from its first page to its last.
    const bool movie = is_movie_file_name(fill);
    const int32_t last = frame2 < 0 ? INT32_MAX : frame2;

    SAVE_PASS pass{*document, *played, fill, movie, false, type, std::max(frame1, 0), last};
    const int filled = run_save_pass(pass);
    pass.key = true;
    const int keyed = run_save_pass(pass);
    return std::min(filled, keyed);
}

int32_t call_perform_effect(uint32_t flags, EFFECT* effect, int32_t swap, int32_t validate_roll)
{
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
