// The copy engine in a process without widgets (a QCoreApplication), as a tool built on the
// program's libraries runs it: no progress window, so the main thread must keep answering
// what the worker asks of it (whether a file is a document, for related and product-only
// copies) until the worker ends.
//   copy_peer SOURCE TARGET   copies the folder with related files, prints "copied N"
#include "app/install_subsystems.h"
#include "fileio/copy_threads.h"
#include "fileio/file_copier.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    compose_program();
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    QTextStream out(stdout);
    if (arguments.size() != 3) {
        out << "usage: copy_peer SOURCE TARGET" << Qt::endl;
        return 2;
    }
    FILE_COPIER copier(false, QString(), false, false, true, true, FILE_COPIER::overwrite_always, false, true);
    {
        COPY_DIR_THREAD worker(arguments[1], arguments[2], copier);
        run_copy_under_progress(copier, worker);
    }
    out << "copied " << copier.CopiedCount() << Qt::endl;
    if (!copier.ErrorText().isEmpty())
        out << "error " << copier.ErrorText() << Qt::endl;
    return 0;
}
