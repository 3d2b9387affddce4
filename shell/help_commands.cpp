/*
 * Maps the Help menu commands to their actions and finds the guide's first page on disk. One
 * lookup serves both sides: it enables the menu entries, and it runs again when a command opens
 * the page, so a guide removed in between is reported as missing. The page then goes as a file
 * address to the open_url hook if set, otherwise to an external opener process. Hooks are read at
 * each call, so a change applies from the next command.
 */
#include "shell/help_commands.h"

#include "core/errors.h"
#include "shell/about_dialog.h"
#include "shell/main_frame.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace
{
constexpr const char* guide_page = "index.html";

// Hands the guide to the desktop's opener. It runs on its own: a failure it reports later
// (no browser for the page, say) is shown with its exit status then.
bool open_with_desktop(const QUrl& address, const QString& page)
{
    const QString opener = help_hooks().opener.isEmpty() ? QStringLiteral("xdg-open") : help_hooks().opener;
    const QString program = QStandardPaths::findExecutable(opener);
    const QString failed = QStringLiteral("Could not open the guide %1\n").arg(page);
    if (program.isEmpty()) {
        report_error(failed + QStringLiteral("%1, which hands it to the web browser, is not installed.").arg(opener));
        return false;
    }
    // Allocated on the heap because the opener may outlive this call; the application object is
    // its parent.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(program);
    process->setArguments({address.toString()});
    // The lambda copies its strings, since it can run after this function has returned.
    QObject::connect(process, &QProcess::finished, process,
                     [process, failed, opener](int code, QProcess::ExitStatus status) {
                         // The exit code means something only after a normal exit, so a crash is
                         // tested first.
                         if (status != QProcess::NormalExit)
                             report_error(failed + QStringLiteral("%1 stopped abnormally.").arg(opener));
                         else if (code != 0)
                             report_error(failed + QStringLiteral("%1 ended with exit status %2.").arg(opener).arg(code));
                         // Deletion is deferred because the process object is still emitting this
                         // signal.
                         process->deleteLater();
                     });
    process->start();
    if (!process->waitForStarted()) {
        report_error(failed + QStringLiteral("%1 could not be started: %2").arg(opener, process->errorString()));
        // A process that never started emits no finished signal, so the lambda cannot free it.
        delete process;
        return false;
    }
    return true;
}

class HELP_COMMANDS : public COMMAND_TARGET {
public:
    bool OnCommand(int id) override
    {
        switch (id) {
        case id_help_contents:
        case id_help_index:
        case id_help_finder:
            // The result is dropped: failures were already shown, and the command counts as
            // handled either way.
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
    // A set folder replaces both defaults; they are not tried as a fallback.
    if (!help_hooks().guide_folder.isEmpty()) {
        folders << help_hooks().guide_folder;
    } else {
        const QString program = QCoreApplication::applicationDirPath();
        folders << program + QStringLiteral("/help") << program + QStringLiteral("/../share/vellastro-pro/help");
    }
    for (const QString& folder : folders) {
        const QFileInfo page(QDir(folder).filePath(QString::fromLatin1(guide_page)));
        // The first folder with the page wins. The canonical path drops the "..": a program in
        // /usr/bin yields /usr/share/vellastro-pro/help/index.html.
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
    if (help_hooks().open_url) {
        const bool opened = help_hooks().open_url(address);
        // Only the hook's failure is reported here; open_with_desktop reports its own.
        if (!opened)
            report_error(QStringLiteral("Could not open the guide %1").arg(page));
        return opened;
    }
    return open_with_desktop(address, page);
}

COMMAND_TARGET* make_help_commands()
{
    return new HELP_COMMANDS;
}
