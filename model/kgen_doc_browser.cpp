// The title document as a source of the file browser: pictures picked in the graphics
// browser open as titles, in the backgrounds browser they replace the background.
#include "model/kgen_doc.h"

#include "klang/settings.h"
#include "fileio/file_commands.h"
#include "klang/execute.h"
#include "model/graphic_menu.h"

QString KGEN_DOC::GetBrowserTitle(int mode)
{
    return mode == browse_graphics ? QStringLiteral("Graphic Browser") : QStringLiteral("Background Browser");
}

bool KGEN_DOC::AcceptsBrowse(int kind, int mode)
{
    return kind == kind_graphic && (mode == browse_graphics || mode == browse_backgrounds);
}

void KGEN_DOC::ApplyBrowserItem(const QString& item, int mode)
{
    const SETTINGS* settings = GetSettings();
    const int32_t aspect = settings ? settings->nonnative_aspect : 0;
    const int32_t resolution = settings ? settings->unknown_resolution : 0;
    if (mode == browse_graphics)
        call_routine_as_command(EXEC_RUN, cmd_file_open,
                                {K_ARG(item), K_ARG(int32_t(-1)), K_ARG(int32_t(0)), K_ARG(int32_t(0)), K_ARG(aspect),
                                 K_ARG(resolution)});
    else
        call_replace_background_with(EXEC_RUN, item, -1, aspect, resolution);
}
