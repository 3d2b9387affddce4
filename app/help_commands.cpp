/*
 * Carries out the Help commands by working out an address and handing it to the desktop. Menu
 * commands and the What's This? click turn a section name or home page setting into a URL, and
 * open_web_page or open_help_contents passes that to the open_url hook when one is set, otherwise
 * to an external opener process. The guide is looked up on disk at each request, and an empty path
 * or URL stands for a guide that was not found. Failures known at once come back as text or a
 * message; an opener that fails later reports through its finished signal.
 */
#include "app/help_commands.h"

#include "automation/plugin_server.h"
#include "core/errors.h"
#include "core/log_file.h"
#include "platform/settings_store.h"
#include "platform/wait_cursor.h"
#include "shell/about_dialog.h"
#include "shell/child_frame.h"
#include "shell/divud_doc.h"
#include "shell/doc_manager.h"
#include "shell/main_frame.h"
#include "app/vellastro_app.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace
{
constexpr const char* guide_page = "index.html";

// The guide's sections on the windows that have one; the others go to the list of windows.
struct KIND_SECTION {
    int kind;
    const char* section;
};
// Searched from the top by help_section_of_kind. Each string becomes the fragment of the guide's
// URL, so it has to match an anchor in index.html exactly.
constexpr KIND_SECTION kind_sections[] = {
    {kind_graphic, "window-graphic"}, {kind_macro, "window-macro"},       {kind_style, "window-style"},
    {kind_sequence, "window-sequence"}, {kind_emem, "window-emem"},
};

struct HOME_PAGE {
    int command;
    const char* setting;
    const char* section;   // the guide's page when the setting is empty
};
constexpr HOME_PAGE home_pages[] = {
    {id_maker_home_page, "maker_home_page", "quorvale"},
    {id_product_home_page, "product_home_page", "vellastro"},
};

// An empty text means success here, so callers can pass on whatever open_web_page left in its
// error string without testing it first.
void show_failure(const QString& text)
{
    if (!text.isEmpty())
        report_error(text);
}

// What's This?: the next click on the desk opens the guide's section for the window it
// falls in, and goes no further; Escape gives the mode up.
class CONTEXT_HELP_CLICK : public QObject {
public:
    // Does nothing while the mode is already on. A second filter would need a second click to
    // clear, and override cursors stack, so each one set needs its own restore in End.
    static void Start()
    {
        if (s_active)
            return;
        s_active = new CONTEXT_HELP_CLICK;
        qApp->installEventFilter(s_active);
        QApplication::setOverrideCursor(Qt::WhatsThisCursor);
    }
    static bool Active() { return s_active != nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter sits on the application, so Escape is caught whichever object has the focus,
        // and it is consumed so that it does not also act on that object.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            End();
            return true;
        }
        if (event->type() != QEvent::MouseButtonPress)
            return false;
        // An application filter also sees the press as it reaches the native window object, which
        // is not a QWidget. Letting that one through allows Qt to deliver the press to the widget
        // under the pointer, where it is handled.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget)
            return false;
        int kind = 0;
        // Climbs from the clicked widget to the nearest enclosing CHILD_FRAME. A click outside
        // such a frame, or in one without a document, leaves the kind at 0.
        for (QWidget* w = widget; w; w = w->parentWidget())
            if (auto* frame = dynamic_cast<CHILD_FRAME*>(w)) {
                kind = frame->Document() ? frame->Document()->GetKind() : 0;
                break;
            }
        // The mode ends before anything is opened or reported, so the filter cannot swallow input
        // meant for what appears next.
        End();
        const QUrl address = help_guide_section(help_section_of_kind(kind));
        QString error;
        if (address.isEmpty())
            error = QStringLiteral("The guide to this program is not installed.");
        else
            open_web_page(address, &error);
        show_failure(error);
        return true;
    }

private:
    void End()
    {
        qApp->removeEventFilter(this);
        QApplication::restoreOverrideCursor();
        s_active = nullptr;
        // Deletion is deferred because End is called from inside this object's own eventFilter,
        // which is still running.
        deleteLater();
    }
    static inline CONTEXT_HELP_CLICK* s_active = nullptr;
};


// Starts the desktop's opener (help_hooks().opener, else xdg-open, looked up on PATH at each
// call) with the address. It runs on by itself: when it ends later with a failure (no browser
// for the page, say) that is shown then, after `failed`. Empty when it started, else why not.
QString start_desktop_opener(const QUrl& address, const QString& failed)
{
    const QString opener = help_hooks().opener.isEmpty() ? QStringLiteral("xdg-open") : help_hooks().opener;
    const QString program = QStandardPaths::findExecutable(opener);
    if (program.isEmpty())
        return QStringLiteral("%1, which hands it to the web browser, is not installed.").arg(opener);
    // The application is the parent, so the process object outlives this function and is still
    // there to receive the finished signal.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(program);
    process->setArguments({address.toString()});
    // Its output is the terminal's, as a browser started from a shell would have it.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // Only a process that started emits finished, so this handler covers late failures and the
    // code after start() covers the immediate ones. With exit status 3 from xdg-open the message
    // is the `failed` line followed by "xdg-open ended with exit status 3."
    QObject::connect(process, &QProcess::finished, process,
                     [process, failed, opener](int code, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit)
                             report_error(failed + QStringLiteral("%1 stopped abnormally.").arg(opener));
                         else if (code != 0)
                             report_error(failed + QStringLiteral("%1 ended with exit status %2.").arg(opener).arg(code));
                         process->deleteLater();
                     });
    process->start();
    // Blocks until the program has started or failed to, but does not wait for it to end.
    if (!process->waitForStarted()) {
        // The text is built before the delete, since errorString belongs to the process object.
        const QString why = QStringLiteral("%1 could not be started: %2").arg(opener, process->errorString());
        delete process;
        return why;
    }
    return QString();
}

// Hands the guide to the desktop's opener.
bool open_with_desktop(const QUrl& address, const QString& page)
{
    const QString failed = QStringLiteral("Could not open the guide %1\n").arg(page);
    const QString why = start_desktop_opener(address, failed);
    if (!why.isEmpty()) {
        report_error(failed + why);
        return false;
    }
    return true;
}

class HELP_COMMANDS : public COMMAND_TARGET {
public:
    // True means the command was dealt with here, even if opening failed and an error was shown;
    // false means the id is not one of these.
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
        case id_help_using: {
            const QUrl address = help_guide_section(QStringLiteral("using-help"));
            QString error = address.isEmpty() ? QStringLiteral("The guide to this program is not installed.") : QString();
            if (!address.isEmpty())
                open_web_page(address, &error);
            show_failure(error);
            return true;
        }
        case id_help_context:
            // The mode needs widgets and an override cursor, which exist only under a
            // QApplication. With a plain QCoreApplication the command is accepted and has no
            // effect.
            if (qobject_cast<QApplication*>(QCoreApplication::instance()))
                CONTEXT_HELP_CLICK::Start();
            return true;
        case id_maker_home_page:
        case id_product_home_page: {
            QString error;
            if (!open_web_page(home_page_address(id), &error))
                show_failure(error);
            return true;
        }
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
        // These stay enabled without the guide: the home pages may have addresses of their own in
        // the settings, and the components box does not use it.
        case id_software_components:
        case id_maker_home_page:
        case id_product_home_page:
            ui.Enable(true);
            return true;
        case id_help_using:
            ui.Enable(!help_guide_path().isEmpty());
            return true;
        case id_help_context:
            ui.Enable(!help_guide_path().isEmpty());
            // The item shows as checked from the moment the mode starts until a click or Escape
            // ends it.
            ui.SetCheck(CONTEXT_HELP_CLICK::Active());
            return true;
        default:
            return false;
        }
    }
};
} // namespace

// Returns one shared object, created at the first call, so a change made through the reference
// applies to later lookups and openings.
HELP_HOOKS& help_hooks()
{
    static HELP_HOOKS hooks;
    return hooks;
}

QString help_guide_path()
{
    QStringList folders;
    // A folder set in the hooks replaces both standard places; if index.html is not in it, the
    // result is empty and they are not tried.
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
    if (help_hooks().open_url) {
        const bool opened = help_hooks().open_url(address);
        if (!opened)
            report_error(QStringLiteral("Could not open the guide %1").arg(page));
        return opened;
    }
    return open_with_desktop(address, page);
}

// For "window-macro" the result is the file URL of index.html ending in #window-macro. An empty
// section gives the page without a fragment.
QUrl help_guide_section(const QString& section)
{
    const QString page = help_guide_path();
    if (page.isEmpty())
        return QUrl();
    QUrl address = QUrl::fromLocalFile(page);
    if (!section.isEmpty())
        address.setFragment(section);
    return address;
}

QString help_section_of_kind(int kind)
{
    for (const KIND_SECTION& row : kind_sections)
        if (row.kind == kind)
            return QString::fromLatin1(row.section);
    return QStringLiteral("windows");
}

QUrl home_page_address(int command)
{
    for (const HOME_PAGE& page : home_pages) {
        if (page.command != command)
            continue;
        const SETTINGS_KEY key = SETTINGS_STORE::OpenKey(user_root, QString::fromUtf16(help_settings_key), false, true);
        // A setting of only blanks counts as unset. fromUserInput accepts what a person would
        // type, so a bare host name is given a scheme.
        if (key.IsOpen())
            if (const auto text = key.GetText(QString::fromLatin1(page.setting)); text && !text->trimmed().isEmpty())
                return QUrl::fromUserInput(text->trimmed());
        return help_guide_section(QString::fromLatin1(page.section));
    }
    return QUrl();
}

// The edit lock is tested first, so during a locked edit that refusal is given even for an empty
// address. The caller gets a short error, while the detailed reason goes to the log.
bool open_web_page(const QUrl& address, QString* error)
{
    QString unused;
    if (!error)
        error = &unused;
    const QString shown = address.toString();
    if (const PLUGIN_SERVER* server = get_plugin_server(); server && server->IsEditLocked()) {
        *error = QStringLiteral("Go to %1 when not editing title for %2").arg(shown, server->GetHostName());
        return false;
    }
    if (address.isEmpty()) {
        // No address set and no guide to fall back on.
        *error = QStringLiteral("The guide to this program is not installed.");
        return false;
    }
    const WAIT_CURSOR busy;
    // The same opener as the guide's: found on PATH when asked for, and a failure named.
    const QString failed = QStringLiteral("Could not run Internet Browser\n");
    // The hook answers only yes or no, so a fixed reason stands in for its failure; the opener
    // supplies its own, empty when it started.
    const QString why = help_hooks().open_url
                            ? (help_hooks().open_url(address) ? QString() : QStringLiteral("the desktop started no program for it"))
                            : start_desktop_opener(address, failed);
    if (!why.isEmpty()) {
        *error = QStringLiteral("Could not run Internet Browser");
        log_line(QStringLiteral("Could not open %1: %2").arg(shown, why));
        return false;
    }
    log_line(QStringLiteral("Opened %1").arg(shown));
    // Clears any text left from earlier use, because callers take a non-empty error as failure.
    error->clear();
    return true;
}

COMMAND_TARGET* make_help_commands()
{
    return new HELP_COMMANDS;
}
