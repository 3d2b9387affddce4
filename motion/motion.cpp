/*
 * Implements the motion effect, which plays a motion script named by file, together with its
 * options dialog and its `motion` command. The effect keeps the script's name, a mark of who gave
 * that name, and the smooth flag; the script itself is loaded into a document only when the motion
 * is built. A command call passes through the glue routine to cmd_motion, which creates and places
 * the effect, while make_motion and call_motion turn an effect or its settings back into such a
 * call. The parameter table, the glue, cmd_motion and both of these must keep the same parameter
 * order.
 */
#include "motion/motion.h"

#include "core/archive_queries.h"
#include "core/fstring.h"
#include "core/log_file.h"
#include "klang/preference.h"
#include "klang/settings.h"
#include "effects/effect_commands.h"
#include "motion/motion_registrations.h"
#include "shell/load_warnings.h"
#include "klang/call_args.h"
#include "klang/command_handlers.h"
#include "klang/command_registry.h"
#include "klang/execute.h"
#include "klang/glue_args.h"
#include "klang/kval.h"
#include "klang/remote_files.h"
#include "motion/motion_doc.h"
#include "platform/archive.h"
#include "platform/control_table.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/message_policy.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QPushButton>
#include <array>
#include <iterator>

IMPLEMENT_KCLASS(MOTION, MOTION_EFFECT, 0, "motn")

namespace
{
// Smooth is the default: only an existing settings object with the value 0 turns it off.
int32_t settings_smooth()
{
    const SETTINGS* settings = GetSettings();
    return settings && settings->smooth_motion == 0 ? 0 : 1;
}

// False without a preferences object, in which case MotionPath searches without asking.
bool prompts_for_missing_files()
{
    const PREFERENCE* preferences = GetPreferences();
    return preferences && preferences->prompt_if_file_components_not_found != 0;
}

// Null without a document manager, so callers test the result before searching with it.
DOC_TEMPLATE* motion_template()
{
    const DOC_MANAGER* manager = get_doc_manager();
    return manager ? manager->GetTemplate(kind_motion) : nullptr;
}

// The folder of the document the archive reads or writes; empty without one.
QString archive_folder(const ARCHIVE& archive)
{
    const DIVUD_DOC* document = archive_divud_doc(archive);
    if (!document)
        return {};
    // A saving path, when set, wins over the document's own path, so names written during a save
    // are relative to the file being saved.
    const QString path = !document->GetSavingPath().isEmpty() ? document->GetSavingPath() : document->GetPathName();
    return path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
}

// The motion file named in a file being read: beside that file when relative, found
// through the motion files' template without asking; the name as made absolute when it
// is not there. Recorded with the document's related files.
QString resolve_motion_name(const ARCHIVE& archive, const QString& stored)
{
    FSTRING path(stored);
    // The folder is put in front before the drive conversion, so that the conversion sees the
    // whole path.
    path.PrependDir(archive_folder(archive));
    path.DriveToUnc();
    QString name = path;
    if (DOC_TEMPLATE* motions = motion_template()) {
        QString found;
        if (motions->LocateFile(path, found, QStringLiteral("Motion"), nullptr, true))
            name = found;
    }
    // Recorded whether or not the file was found, with both the stored text and the resolved name.
    if (DIVUD_DOC* document = archive_divud_doc(archive))
        document->GetLoadWarnings().AddRelatedFile(stored, name, QStringLiteral("MOTION"));
    return name;
}

// An empty name means "keep the source's name", which only a MOTION source can supply; from
// another kind of effect the new motion has no name.
EFFECT* make_motion_effect(const EFFECT* source, const QString& motion_name)
{
    QString name = motion_name;
    if (name.isEmpty())
        if (const auto* motion = dynamic_cast<const MOTION*>(source))
            name = motion->GetMotionName();
    return new MOTION(source, name);
}

// ---- the command ----

void smooth_default(KVAL& value, KPARAM*)
{
    // Read when the default is asked for, so a command without `smooth` follows the setting of
    // that moment.
    k_set_int(settings_smooth(), value);
}

constexpr int motion_param_count = effect_common_param_count + 2;

// The common parameters, then the motion file and the smooth flag.
const std::array<PARAMETER_TABLE_ENTRY, motion_param_count> motion_params = [] {
    std::array<PARAMETER_TABLE_ENTRY, motion_param_count> rows{};
    std::copy(effect_common_params, effect_common_params + effect_common_param_count, rows.begin());
    // The last common row ends the shared table, but here two more rows follow. The flag is
    // cleared in this copy only and set again on the `smooth` row.
    rows[effect_common_param_count - 1].type_flags &= ~PAR_LAST;
    rows[effect_common_param_count] = {u"motionname", u"Filename of motion script",
                                       PT_TEXT | PAR_CONST_DEFAULT | PAR_FILE, effect_file_name_valid, nullptr,
                                       nullptr, PARAM_DEFAULT(u""), 0, nullptr, nullptr};
    rows[effect_common_param_count + 1] = {u"smooth", u"Playback motion smoothly", PT_INT | PAR_SWITCH | PAR_LAST,
                                           nullptr, nullptr, smooth_default, {}, 0, nullptr, nullptr};
    return rows;
}();

const COMMAND_DATA motion_commands[] = {
    {u"motion", u"Create a MOTION effect K-object", motion_params.data(), 0x214, nullptr},
};

void glue_motion(KVAL* c, int)
{
    using glue::int_arg;
    using glue::real_arg;
    using glue::text_arg;
    // c[0] is both the first argument and the place of the result. All arguments are read before
    // store_object runs, so overwriting it loses nothing.
    glue::store_object(cmd_motion(int_arg(c[0], control_none), real_arg(c[1], 0.0), int_arg(c[2], components_all),
                                  text_arg(c[3]), real_arg(c[4], 0.0), int_arg(c[5], units_seconds),
                                  glue::switch_arg(c[6]), glue::switch_arg(c[7]), int_arg(c[8], -1),
                                  text_arg(c[9]), text_arg(c[10]), int_arg(c[11], effect_channel_none),
                                  text_arg(c[12]), glue::switch_arg(c[13])),
                       c[0]);
}

const COMMAND_HANDLER motion_handlers[] = {
    COMMAND_HANDLER_ROW(u"motion", glue_motion, cmd_motion),
    {},
};

// No undo title: the id only keeps the row's number apart from the other effect tables.
constexpr unsigned motion_first_title_id = 7196;

// ---- dialog 253 ----

MOTION_DIALOG_HOOKS g_dialog_hooks;

// clang-format off
const CONTROL_ROW options_rows[] = {
    {MOTION_OPTIONS_DLG::id_smooth, control_check_box, u"Smooth motion playback", {12, 14, 180, 22}},
    {MOTION_OPTIONS_DLG::id_ok, control_push_button, u"OK", {200, 12, 80, 24}},
    {MOTION_OPTIONS_DLG::id_cancel, control_push_button, u"Cancel", {200, 42, 80, 24}},
};
// clang-format on
} // namespace

// ---------------------------------------------------------------------------------------

// The archive reader makes its objects here, also where no settings object exists and
// none can be made (no interpreter runs): the settings are not asked, the archive sets
// the flag.
MOTION::MOTION() : MOTION_EFFECT(&kclass_MOTION)
{
    Recompute();
}

// The mark is taken from the work running now and is used later, when the script is loaded. Any
// nonzero smooth value is stored as 1.
MOTION::MOTION(const EFFECT_SETTINGS& settings, const QString& motion_name, int32_t smooth)
    : MOTION_EFFECT(&kclass_MOTION, settings), m_motion_name(motion_name), m_motion_name_mark(current_remote_mark()),
      m_smooth(smooth ? 1 : 0)
{
    Recompute();
}

// The source may be any kind of effect: one that is not a MOTION contributes only its common
// settings, and the smooth flag then comes from the settings.
MOTION::MOTION(const EFFECT* source, const QString& motion_name)
    : MOTION_EFFECT(&kclass_MOTION, source), m_motion_name(motion_name)
{
    const auto* motion = dynamic_cast<const MOTION*>(source);
    m_smooth = motion ? motion->m_smooth : settings_smooth();
    // A copy keeps the giver of the name it keeps; a name given with the copy is the
    // current work's.
    m_motion_name_mark = motion && motion->m_motion_name == motion_name ? motion->m_motion_name_mark
                                                                       : current_remote_mark();
    Recompute();
}

MOTION::~MOTION() = default;

KOBJ* MOTION::Clone() const
{
    // Passing its own name makes the constructor keep the name's mark as well as the smooth flag.
    return new MOTION(this, m_motion_name);
}

ACTION* MOTION::GetAction() const
{
    return make_motion(*this);
}

// Names are compared as stored, without the extension MotionPath would add, so "fly" and "fly.mot"
// count as different.
bool MOTION::IsEquivalent(const KOBJ* other) const
{
    const auto* motion = dynamic_cast<const MOTION*>(other);
    // File names are case-sensitive here: "Fly" and "fly" are two motions.
    if (!motion || m_motion_name != motion->m_motion_name)
        return false;
    return MOTION_EFFECT::IsEquivalent(other);
}

// Both directions use the same order: schema, common effect data, name, the smooth byte if there
// is one, and the name's giver. A change on one side needs the same change on the other.
void MOTION::Serialize(ARCHIVE& archive)
{
    if (archive.IsStoring()) {
        // The schema number itself tells whether a smooth byte follows: 2 with the byte, 1 without
        // it.
        serialize_schema(archive, this, m_smooth ? 2 : 1);
        SerializeMotionEffect(archive);
        FSTRING name(m_motion_name.trimmed());
        // Only file saves shorten the name, for example "/shows/a/fly.mot" to "fly.mot" in a
        // document saved in "/shows/a". Other archives, and documents without a folder, keep the
        // name as it is.
        if (!name.isEmpty() && archive_is_file_save(archive)) {
            const QString folder = archive_folder(archive);
            if (!folder.isEmpty())
                name.MakeRelativePath(folder);
        }
        archive.WriteString(name);
        if (m_smooth)
            archive.WriteU8(1);
        serialize_name_giver(archive, m_motion_name_mark);
        return;
    }
    const uint16_t stored = serialize_schema(archive, this, schema);
    SerializeMotionEffect(archive);
    QString name = archive.ReadString().trimmed();
    // The counterpart of the shortening above, under the same archive condition; names from other
    // archives are taken unchanged.
    if (!name.isEmpty() && archive_is_file_save(archive))
        name = resolve_motion_name(archive, name);
    m_motion_name = name;
    // Schema 1 holds no byte and means not smooth. Reading one there would take a byte of the name
    // giver's data and shift everything after it.
    m_smooth = stored >= 2 ? (archive.ReadU8() != 0 ? 1 : 0) : 0;
    // Cleared first, so that the mark held before the read does not carry over into it.
    m_motion_name_mark = {};
    serialize_name_giver(archive, m_motion_name_mark);
}

// Gives the path to open: the located file, or the name with its extension when the search finds
// nothing or there is no template. An empty name stays empty.
QString MOTION::MotionPath(const QString& name)
{
    if (name.isEmpty())
        return {};
    FSTRING path(name);
    // ToFileName works on a temporary copy, so path keeps its folder. Only the file name's dot
    // counts: "/shows.old/fly" becomes "/shows.old/fly.mot", while "fly.v2" is left alone.
    if (!FSTRING(path).ToFileName().HasDot())
        path += QStringLiteral(".mot");
    if (DOC_TEMPLATE* motions = motion_template()) {
        QString found;
        if (motions->LocateFile(path, found, QStringLiteral("Motion"), nullptr, !prompts_for_missing_files()))
            return found;
    }
    return path;
}

// Lists the script only under an absolute name, with the extension added as in MotionPath but
// without a search. A relative name adds nothing.
QStringList MOTION::NamedFiles() const
{
    QStringList files = MOTION_EFFECT::NamedFiles();
    const QString name = m_motion_name.trimmed();
    if (!name.isEmpty() && QFileInfo(name).isAbsolute()) {
        FSTRING path(name);
        if (!FSTRING(path).ToFileName().HasDot())
            path += QStringLiteral(".mot");
        files << QString(path);
    }
    return files;
}

int MOTION::LoadMotion(MOTION_DOC& document)
{
    document.Reset();
    // The script is found and read the way whoever gave its name may reach it.
    const REMOTE_CALLER_SCOPE giver(m_motion_name_mark);
    // `giver` lives until the return value has been computed, so it covers both the search in
    // MotionPath and the opening of the file.
    return document.OpenFile(MotionPath(m_motion_name), 0);
}

void MOTION::BuildMotion()
{
    // Without a name the motion document is asked for again at each call, so this test must stay
    // ahead of the check for an existing document.
    if (m_motion_name.isEmpty()) {
        SetMotionDoc(get_motion_doc(3), false);
        return;
    }
    // A named script is loaded once; later calls keep the document already set.
    if (GetMotionDoc())
        return;
    auto* document = new MOTION_DOC;
    // The document is attached before loading, and it stays attached whatever LoadMotion returns.
    SetMotionDoc(document, true);
    LoadMotion(*document);
}

bool MOTION::EditOptions()
{
    MOTION_OPTIONS_DLG dialog(*this);
    // An installed hook takes the place of exec() and must leave the dialog's result set, as only
    // Accepted counts as a change.
    if (g_dialog_hooks.run_modal) {
        g_dialog_hooks.run_modal(dialog);
        return dialog.result() == QDialog::Accepted;
    }
    // A modal dialog would wait for an answer that never comes, so the options are left as they
    // are and false is returned.
    if (!questions_reach_a_person()) {
        log_line(QStringLiteral("The Motion Playback Options dialog was not opened: nobody is there to answer it"));
        return false;
    }
    return dialog.exec() == QDialog::Accepted;
}

// ---------------------------------------------------------------------------------------
// Dialog 253

MOTION_OPTIONS_DLG::MOTION_OPTIONS_DLG(MOTION& motion, QWidget* parent) : QDialog(parent), m_motion(&motion)
{
    setWindowTitle(QStringLiteral("Motion Playback Options"));
    build_controls(this, options_rows);
    setFixedSize(292, 78);
    m_smooth = qobject_cast<QCheckBox*>(dlg_item(this, id_smooth));
    if (m_smooth)
        m_smooth->setChecked(motion.GetSmooth() != 0);
    if (auto* ok = qobject_cast<QPushButton*>(dlg_item(this, id_ok))) {
        ok->setDefault(true);
        // accept is virtual, so this connection runs the override below, which stores the flag.
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    }
    if (auto* cancel = qobject_cast<QPushButton*>(dlg_item(this, id_cancel)))
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

MOTION_OPTIONS_DLG::~MOTION_OPTIONS_DLG() = default;

// The flag is written only here, before the dialog closes; Cancel goes to reject and changes
// nothing.
void MOTION_OPTIONS_DLG::accept()
{
    if (m_smooth)
        m_motion->SetSmooth(m_smooth->isChecked() ? 1 : 0);
    QDialog::accept();
}

MOTION_DIALOG_HOOKS& motion_dialog_hooks()
{
    return g_dialog_hooks;
}

// ---------------------------------------------------------------------------------------
// The command

EFFECT* cmd_motion(int32_t control, double time, int32_t components, const QString& name, double rate,
                   int32_t units, int32_t insert, int32_t, int32_t preset, const QString& intime,
                   const QString& outtime, int32_t channel, const QString& motionname, int32_t smooth)
{
    // Inserted like every creating command's effect: a sequence recorded as commands plays
    // its motion events again.
    return place_new_effect(new MOTION(effect_settings_of(control, time, components, name, rate, units, preset,
                                                          intime, outtime, channel),
                                       motionname, smooth),
                            insert);
}

ACTION* make_motion(const EFFECT& effect)
{
    // The action calls cmd_motion through the command registry, so there is none until
    // register_motion_parts has added the command.
    if (!command_index() || !find_command_by_routine(cmd_motion))
        return nullptr;
    K_ARGS args = effect_action_args(effect);
    // An effect of another kind gives an empty script name and the smooth flag of the settings.
    const auto* motion = dynamic_cast<const MOTION*>(&effect);
    args.push_back(K_ARG(motion ? motion->GetMotionName() : QString()));
    args.push_back(K_ARG(int32_t(motion ? motion->GetSmooth() : settings_smooth())));
    return make_routine_action(cmd_motion, std::move(args));
}

int32_t call_motion(uint32_t flags, const EFFECT_SETTINGS& settings, bool insert, const QString& motion_name,
                    int32_t smooth)
{
    // These follow cmd_motion's parameters one for one. The fixed 0 fills the eighth, which
    // cmd_motion ignores, and a time that is not set is passed as the text "null".
    K_ARGS args = {K_ARG(settings.control), K_ARG(settings.delay), K_ARG(settings.components), K_ARG(settings.name),
                   K_ARG(settings.rate),    K_ARG(settings.units), K_ARG(int32_t(insert ? 1 : 0)), K_ARG(int32_t(0)),
                   K_ARG(settings.preset),
                   K_ARG(settings.in_time.IsSet() ? settings.in_time.GetText() : QStringLiteral("null")),
                   K_ARG(settings.out_time.IsSet() ? settings.out_time.GetText() : QStringLiteral("null")),
                   K_ARG(settings.channel), K_ARG(motion_name), K_ARG(smooth)};
    return call_routine_as_command(flags, cmd_motion, args);
}

void register_motion_parts()
{
    register_effect_maker(effect_motion, make_motion_effect);
    register_command_table(CT_EFFECTS, motion_commands, motion_first_title_id, motion_handlers);
}

void register_motion_classes()
{
    // Separate from register_motion_parts, so the class can be registered without the command
    // table.
    register_class_MOTION();
}
