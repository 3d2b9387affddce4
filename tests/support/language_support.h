// What the command language's tests share: the runtime every program run needs, the
// command index with a test's own rows, running program text, and catching what a body
// raises. Each test still builds its own rows and hooks beside these.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include "klang/kval.h"
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <iosfwd>
#include <utility>
#include <vector>

class KOBJ;
class SERIAL_OBJECT;
struct SERIAL_CLASS;
struct COMMAND_TABLE_ENTRY;

// QString values show as their text in quotes in a failing expectation.
void PrintTo(const QString& text, std::ostream* out);

namespace ktest
{
using MESSAGE_BOX_SINK = void (*)(const QString& text, int icon);
using STATUS_TEXT_SINK = void (*)(const QString& text);

// The error UI of a test: boxes and status lines go to the sinks (dropped when a sink is
// null), and nothing beeps. The other error hooks stay as they are.
void set_test_error_ui(MESSAGE_BOX_SINK message_box = nullptr, STATUS_TEXT_SINK status_text = nullptr);

// The hooks a program run needs: frame errors, programs, the compiler, the evaluator,
// call arguments and the action executors.
void install_language_hooks();

// The test's error UI, then the language hooks.
void install_language_runtime(MESSAGE_BOX_SINK message_box = nullptr, STATUS_TEXT_SINK status_text = nullptr);

// The language runtime with every box and every status line that is not empty noted in
// the list (null: dropped), and a status line as the program's main window has it: not
// verbose, no beeps. The caller puts the error and status-line hooks back.
// (With the program's test support, language_scope.cpp: it sets the shell's status line.)
void install_noting_runtime(QStringList* noted);

// The command index built afresh over the registered tables, with the test's own rows
// (ending in a row whose name is null) as one more table after them when given.
void rebuild_command_index(COMMAND_TABLE_ENTRY* test_rows = nullptr);

// The values a program may change for the whole process put back as a fresh run has them:
// @random's seed, @colorspace, @epsilon and the matrix tolerance.
void reset_language_values();

// The language as a fresh run has it: every frame popped, the bottom frame without a
// running action or a result, no compile frames, no parameter or position left by an
// error, no user commands, no global or temporary variables; the temporary objects freed.
void reset_language_state();

// How a test puts the frame stack back after a program run failed.
enum class AFTER_ERROR {
    unwind,            // error_unwind(0): the frames the error's exit level lets go
    pop,               // every frame down to the bottom
    unwind_then_pop,   // both, in that order
};

// What a test left of the language, as text (empty: nothing): frames on the command stack,
// marks and a command on the bottom frame, compile frames and temporaries.
QString language_left_alive();

// The value of program text as its type and text; a language error gives error_type and
// the message, after error_unwind(0).
std::pair<int, QString> run_typed(const QString& text, int error_type);

// The value of program text as text, or "error: <message>".
QString text_or_error(const QString& text, AFTER_ERROR after);

// The message of the language error the body raises; a null text when it raises none.
QString raised(const std::function<void()>& body);

// The same, expecting the error to be the reported kind (code 0).
QString reported(const std::function<void()>& body);

// The code and message of what the body raises; code -1 when it raises nothing.
std::pair<int, QString> thrown(const std::function<void()>& body);

// The message of what the body raises, or "no error".
QString error_of(const std::function<void()>& body);

// What program text gave: its value, or the message of the language error it raised
// (the frames are then popped to the bottom).
struct TEXT_RESULT {
    KVAL value;
    QString error;
};
TEXT_RESULT run_text(const QString& text);

// The message of the language error the program text raises, or "no error".
QString error_of_text(const QString& text);

// The number the program text gives; a language error or a value of another type fails the
// test (and gives 0).
double number_of_text(const QString& text);

// The archive bytes of one object written on its own.
QByteArray archived(const KOBJ* object);
// The object such bytes hold, read back as one of kind (archive errors pass on); document
// is the archive's, for objects whose reading asks for one.
SERIAL_OBJECT* unarchived(const QByteArray& bytes, const SERIAL_CLASS* kind, SERIAL_OBJECT* document = nullptr);
// The object the program text gives, of the class asked for (null otherwise); a
// language error fails the test and unwinds the frames.
KOBJ* object_of_text(const QString& text);
template <class T>
T* object_of(const QString& text)
{
    return dynamic_cast<T*>(object_of_text(text));
}
// The command text that re-creates the object, separators as blanks; "(none)" when it
// has no creating command.
QString creating_text(const KOBJ* object);

// Cells holding one value each.
KVAL int_cell(int32_t value);
KVAL real_cell(double value);
KVAL text_cell(const QString& text);
KVAL object_cell(KOBJ* object);

// The tokens of one statement as the compiler collects them: blank mode on, ending with
// the end of statement (the end of the text becomes one).
std::vector<KVAL> statement_tokens(const QString& text);

// A folder of the language's test files (tests/klang/<name>): found from this source's
// folder, or walking up from the test program (a build folder inside the source tree);
// a null text when neither has it.
QString test_data_folder(const QString& name);

// Programs that declare parameters, choice lists and user commands: the runtime with the
// parameter and user-command hooks over an empty index; afterwards the frames, user
// commands and globals are released.
class UserProgramTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The value of the program's last statement as text, or "error: <message>".
    static QString Run(const QString& text) { return text_or_error(text, AFTER_ERROR::pop); }
};

// The base of fixtures whose cases make objects and numbers from command text; the
// fixture starts the language its floor has.
class ObjectTextTest : public ::testing::Test {
protected:
    // The object the command text gives (null when it gives none); a language error
    // fails the test.
    static KOBJ* Run(const QString& text) { return object_of_text(text); }
    template <class T>
    static T* RunAs(const QString& text)
    {
        return dynamic_cast<T*>(Run(text));
    }
    // The number the text gives; a language error or another value fails the test.
    static double Number(const QString& text) { return number_of_text(text); }
    // The message of the error the text raises, or "no error".
    static QString ErrorOf(const QString& text) { return error_of_text(text); }
};
} // namespace ktest
