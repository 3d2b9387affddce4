#include "effects/edl_import.h"

#include "core/errors.h"
#include "effects/effect.h"
#include "effects/effect_commands.h"
#include "effects/seq_commands.h"
#include "effects/seq_doc.h"
#include "fileio/file_queries.h"
#include "klang/execute.h"
#include "platform/codepage.h"
#include "platform/regular_file.h"
#include "shell/doc_manager.h"

#include <QDir>
#include <QFile>

namespace
{
bool edl_is_graphic_line(const EDL_RECORD& line, const QString& reel_name)
{
    return edl_has_reel(&line, 1, reel_name);
}

EFFECT_SETTINGS edl_settings(int32_t control, const QString& name, double rate, int32_t units,
                             const TIMECODE_VALUE& in_time, const TIMECODE_VALUE& out_time)
{
    EFFECT_SETTINGS settings;
    settings.control = control;
    settings.delay = 0.0;
    settings.components = components_all;
    settings.name = name;
    settings.rate = rate;
    settings.units = units;
    settings.preset = -1;
    settings.in_time = in_time;
    settings.out_time = out_time;
    settings.channel = effect_channel_none;
    return settings;
}

void edl_cursor_down()
{
    call_sequence_cursor(EXEC_RUN | EXEC_NO_LEARN, cursor_down, 0);
}
} // namespace

void cmd_readedl(const QString& name, const QString& reel_name)
{
    // A Windows-form name is translated; a relative one is found in the folder the program
    // works in (the process's own folder is never relied on).
    QString path = file_system_path(name);
    if (path.isEmpty())
        path = name;
    if (!path.isEmpty() && QDir::isRelativePath(path))
        path = QDir(get_working_directory()).absoluteFilePath(path);
    // The list is opened through the file layer, whose judge holds a remote caller to the
    // data folders (and every caller away from the settings files).
    QFile file(path);
    QString why;
    if (!open_regular_qfile(file, &why)) {
        report_error(QStringLiteral("Could not open file '%1'.\n%2").arg(name, why));
        return;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty() || file.error() != QFileDevice::NoError)
        return;
    const QString text = cp1252_to_unicode(bytes);

    // Without a sequence every event would go to the temporary list and be lost: the
    // sequence is made.
    if (!get_seq_doc(true))
        throw_error(QStringLiteral("There is no sequence to import the list into."));

    call_efx_clear(EXEC_RUN | EXEC_NO_LEARN, edl_settings(control_none, QString(), 0.0, units_none, {}, {}), true);
    edl_cursor_down();

    bool cleared = true;
    QString current_clip;
    EDL_EVENT records;
    qsizetype position = 0;
    for (int count = ReadEdl(text, position, records); count > 0; count = ReadEdl(text, position, records)) {
        const EDL_RECORD& first = records[0];
        if (!edl_has_reel(records.data(), count, reel_name)) {
            if (!cleared) {
                call_efx_clear(EXEC_RUN | EXEC_NO_LEARN,
                               edl_settings(control_tcode, QString(), 0.0, units_frames, first.record_in,
                                            first.record_out),
                               true);
                // Past the clear, as after every other event: the next one is inserted at
                // the cursor, and would come before the clear in the sequence.
                edl_cursor_down();
            }
            current_clip.clear();
            cleared = true;
            continue;
        }
        cleared = false;
        if (first.transition != u"C")
            continue;   // keys and the other transitions make no event
        if (count == 1) {
            call_efx_cut(EXEC_RUN | EXEC_NO_LEARN,
                         edl_settings(control_tcode, first.clip, 0.0, units_frames, first.record_in, first.record_out),
                         true);
            current_clip = first.clip;
            edl_cursor_down();
            continue;
        }
        if (edl_is_graphic_line(first, reel_name) && first.clip != current_clip) {
            call_efx_cut(EXEC_RUN | EXEC_NO_LEARN,
                         edl_settings(control_tcode, first.clip, 0.0, units_frames, first.record_in, first.record_out),
                         true);
            edl_cursor_down();
        }
        const EDL_RECORD& second = records[1];
        QString target;
        if (edl_is_graphic_line(second, reel_name)) {
            target = second.clip;
            current_clip = target;
        } else {
            target = QStringLiteral("clear");
            current_clip.clear();
        }
        call_dissolve(EXEC_RUN | EXEC_NO_LEARN,
                      edl_settings(control_tcode, target, double(second.duration), units_frames, second.record_in,
                                   second.record_out),
                      true);
        if (current_clip.isEmpty())
            cleared = true;
        edl_cursor_down();
    }
}
