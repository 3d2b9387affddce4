#include "shell/help_commands.h"

#include "core/errors.h"
#include "shell/about_dialog.h"
#include "shell/main_frame.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace
{
constexpr const char* guide_page = "index.html";

class HELP_COMMANDS : public COMMAND_TARGET {
public:
    bool OnCommand(int id) override
    {
        switch (id) {
        case id_help_contents:
        case id_help_index:
        case id_help_finder:
            open_help_contents();
            return true;
        case id_software_components:
            show_components_box(get_main_frame());
            return true;
        default:
            return false;
        }
    }
    bool OnUpdateCommand(COMMAND_UI& ui) override
    {
        switch (ui.id) {
        case id_help_contents:
        case id_help_index:
        case id_help_finder:
            ui.Enable(!help_guide_path().isEmpty());
            return true;
        case id_software_components:
            ui.Enable(true);
            return true;
        default:
            return false;
        }
    }
};
} // namespace

HELP_HOOKS& help_hooks()
{
    static HELP_HOOKS hooks;
    return hooks;
}

QString help_guide_path()
{
    QStringList folders;
    if (!help_hooks().guide_folder.isEmpty()) {
        folders << help_hooks().guide_folder;
    } else {
        const QString program = QCoreApplication::applicationDirPath();
        folders << program + QStringLiteral("/help") << program + QStringLiteral("/../share/vellastro-pro/help");
    }
    for (const QString& folder : folders) {
        const QFileInfo page(QDir(folder).filePath(QString::fromLatin1(guide_page)));
        if (page.isFile())
            return page.canonicalFilePath();
    }
    return QString();
}

bool open_help_contents()
{
    const QString page = help_guide_path();
    if (page.isEmpty()) {
        report_error(QStringLiteral("The guide to this program is not installed."));
        return false;
    }
    const QUrl address = QUrl::fromLocalFile(page);
    const bool opened = help_hooks().open_url ? help_hooks().open_url(address) : QDesktopServices::openUrl(address);
    if (!opened)
        report_error(QStringLiteral("Could not open the guide %1").arg(page));
    return opened;
}

COMMAND_TARGET* make_help_commands()
{
    return new HELP_COMMANDS;
}
