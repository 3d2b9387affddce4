// GUARDED_APPLICATION: the program's Qt application. An exception that a handler lets
// reach Qt's event dispatch is the last guard's: it is reported (the report hook, by
// default the standard error) and the event counts as not handled. A program on air never
// ends because one handler threw; the handlers mend their own faults, this only keeps the
// program going when one did not.
#pragma once

#include <QApplication>
#include <QString>

class GUARDED_APPLICATION : public QApplication {
public:
    using REPORT = void (*)(const QString& text);

    GUARDED_APPLICATION(int& argc, char** argv);
    ~GUARDED_APPLICATION() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // Where the guard tells what it caught: "An exception reached the event loop ...".
    // Returns the report it replaces; null puts back the standard error.
    static REPORT SetReport(REPORT report);
    // How many exceptions the guard has caught in this process.
    static int CaughtCount();

    // Told as a person's input (a key, a press, a release, a click) starts being handled
    // (true) and when it has been (false); the input's handlers run in between. Returns
    // the hook it replaces; null tells nobody.
    using INPUT_HOOK = void (*)(bool starting);
    static INPUT_HOOK SetInputHook(INPUT_HOOK hook);
};
