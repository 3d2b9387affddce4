// The reader's start from the program: the port of the settings, the rate of the current
// standard and the operator's notice when no port is set. Kept apart from the worker so
// that the worker builds alone (its thread test needs neither settings nor windows).
#include "video/timecode_reader.h"

#include "klang/settings.h"
#include "klang/presenter.h"
#include "shell/status_line.h"
#include "video/timecode_value.h"
#include "pixels/video_raster.h"

bool TIMECODE_READER::Start(const TIMECODE_VALUE& target)
{
    const SETTINGS* settings = GetSettings();
    const QString port = settings ? settings->timecode_comport.trimmed() : QString();
    if (port.isEmpty()) {
        error_beep();
        presenter().MessageBox(QStringLiteral("No comport assigned for timecode input"), MB_BUTTONS_OK,
                               MB_ICON_EXCLAMATION);
        return false;
    }
    // The worker must not read the process-wide raster: the rate goes with the command.
    StartOn(port, target.GetFrames(), current_rate());
    return true;
}
