// Another copy of the program's clipboard, in a process of its own, for the tests that
// copy in one process and paste in another.
//   clipboard_peer copy R G B   copies the colour (RGB percentages), prints "copied" and
//                               keeps the clipboard until its input closes
//   clipboard_peer paste        prints "pasted R G B" or "refused"
#include "app/install_subsystems.h"
#include "pixels/color_shader.h"
#include "shell/clipboard.h"
#include "support/color_test_doc.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    compose_program();
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    CLIPBOARD clipboard;
    set_clipboard(&clipboard);
    COLOR_TEST_DOC document;
    QTextStream out(stdout);
    if (arguments.value(1) == QLatin1String("copy") && arguments.size() == 5) {
        document.color = new KCOLOR(color_model_rgb, arguments[2].toDouble(), arguments[3].toDouble(), arguments[4].toDouble(), 100.0);
        if (!clipboard.CopyFrom(&document, clip_format_color, false)) {
            out << "copy failed" << Qt::endl;
            return 1;
        }
        out << "copied" << Qt::endl;
        // The X clipboard is served by its owner: stay until told to go.
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
            char buffer[64];
            if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
                app.quit();
        });
        return app.exec();
    }
    if (arguments.value(1) == QLatin1String("paste")) {
        if (clipboard.PasteInto(&document, QString()) && document.color)
            out << "pasted " << COLOR_TEST_DOC::Components(*document.color) << Qt::endl;
        else
            out << "refused" << Qt::endl;
        return 0;
    }
    out << "usage: clipboard_peer copy R G B | paste" << Qt::endl;
    return 2;
}
