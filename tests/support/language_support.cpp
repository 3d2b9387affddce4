/*
 * Runs program text for tests and turns the outcome, a value, an object or a raised
 * DIVUD_EXCEPTION, into something an expectation can compare. The runtime hooks and the command
 * index have to be in place before text is run. The helpers that run text go through
 * execute_command_text and differ in how they put the frame stack back after an error, while those
 * that take a body only catch and leave the frames alone. Frames, symbols, temporaries and the
 * index are shared by the whole process, so the reset functions and UserProgramTest clear them
 * between cases.
 */
#include "support/language_support.h"

#include "core/errors.h"
#include "core/geometry.h"
#include "core/kobj.h"
#include "klang/action.h"
#include "platform/byte_file.h"
#include "platform/archive.h"
#include "klang/call_args.h"
#include "klang/command_registry.h"
#include "klang/compiler.h"
#include "klang/evaluate.h"
#include "klang/execute.h"
#include "klang/kerror.h"
#include "klang/kframe.h"
#include "klang/kparam.h"
#include "klang/ksym.h"
#include "klang/kval.h"
#include "klang/lexer.h"
#include "klang/pgm.h"
#include "klang/sysvar.h"
#include "klang/user_commands.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

// gtest finds this overload by argument-dependent lookup, so it has to stand in QString's
// namespace, the global one, and not in ktest.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace ktest
{
void set_test_error_ui(MESSAGE_BOX_SINK message_box, STATUS_TEXT_SINK status_text)
{
    ERROR_UI_HOOKS hooks = error_ui_hooks();
    if (!message_box)
        message_box = [](const QString&, int) {};
    if (!status_text)
        status_text = [](const QString&) {};
    hooks.message_box = message_box;
    hooks.status_text = status_text;
    hooks.beep = nullptr;
    set_error_ui_hooks(hooks);
}

void install_language_hooks()
{
    install_kframe_error_hooks();
    install_pgm_hooks();
    install_compiler_hooks();
    install_evaluator();
    install_call_args_hooks();
    install_execute_executors();
}

void install_language_runtime(MESSAGE_BOX_SINK message_box, STATUS_TEXT_SINK status_text)
{
    set_test_error_ui(message_box, status_text);
    install_language_hooks();
}

QString language_left_alive()
{
    // Each leftover adds one word and the words are joined by blanks: two frames and three
    // temporaries give "frames=2 temporaries=3", and flags of 16 show in hexadecimal as
    // "bottom-flags=0x10". With nothing left the join gives an empty text.
    QStringList state;
    if (kframe_depth() > 0)
        state << QStringLiteral("frames=%1").arg(kframe_depth());
    if (const uint32_t flags = bottom_kframe()->flags)
        state << QStringLiteral("bottom-flags=0x%1").arg(flags, 0, 16);
    if (bottom_kframe()->command)
        state << QStringLiteral("bottom-command");
    if (current_cplframe() != bottom_cplframe())
        state << QStringLiteral("compile-frames");
    if (const int temporaries = KOBJ::TempListCount())
        state << QStringLiteral("temporaries=%1").arg(temporaries);
    return state.join(QLatin1Char(' '));
}

void rebuild_command_index(COMMAND_TABLE_ENTRY* test_rows)
{
    destroy_command_index();
    // This vector is the call's own copy, so the test's rows never enter the registered tables and
    // a later rebuild without rows leaves them out.
    std::vector<COMMAND_TABLE_REF> tables = registered_command_tables();
    if (test_rows)
        tables.push_back({command_table_count, test_rows, false});
    create_command_index(tables);
}

std::pair<int, QString> run_typed(const QString& text, int error_type)
{
    // The conversion to text is inside the try as well, so a language error raised there also
    // comes back as a pair.
    try {
        KVAL* result = execute_command_text(text);
        return {result->type, k_text(*result)};
    } catch (const DIVUD_EXCEPTION& e) {
        error_unwind(0);
        return {error_type, e.Text()};
    }
}

QString text_or_error(const QString& text, AFTER_ERROR after)
{
    try {
        return k_text(*execute_command_text(text));
    } catch (const DIVUD_EXCEPTION& e) {
        // The two tests cover three cases: pop skips this unwind, unwind skips the pop below, and
        // unwind_then_pop passes both. The unwind comes first because it needs the stack as the
        // error left it.
        if (after != AFTER_ERROR::pop)
            error_unwind(0);
        if (after != AFTER_ERROR::unwind)
            kframe_pop_to(bottom_kframe());
        return QStringLiteral("error: ") + e.Text();
    }
}

QString raised(const std::function<void()>& body)
{
    // Only language errors are caught; another exception passes through to gtest. Frames the body
    // left on the stack stay there, so a body that runs programs needs a reset afterwards.
    try {
        body();
    } catch (const DIVUD_EXCEPTION& e) {
        return e.Text();
    }
    return QString();
}

QString reported(const std::function<void()>& body)
{
    try {
        body();
    } catch (const DIVUD_EXCEPTION& e) {
        // A non-fatal check: with another code the test is marked failed, but the message is still
        // returned for the caller to compare.
        EXPECT_EQ(e.Code(), 0);
        return e.Text();
    }
    return QString();
}

std::pair<int, QString> thrown(const std::function<void()>& body)
{
    try {
        body();
    } catch (const DIVUD_EXCEPTION& e) {
        return {e.Code(), e.Text()};
    }
    return {-1, QString()};
}

QString error_of(const std::function<void()>& body)
{
    try {
        body();
    } catch (const DIVUD_EXCEPTION& e) {
        return e.Text();
    }
    return QStringLiteral("no error");
}

KVAL int_cell(int32_t value)
{
    KVAL cell;
    k_set_int(value, cell);
    return cell;
}

KVAL real_cell(double value)
{
    KVAL cell;
    k_set_real(value, cell);
    return cell;
}

KVAL text_cell(const QString& text)
{
    KVAL cell;
    k_set_string(text, cell);
    return cell;
}

KVAL object_cell(KOBJ* object)
{
    KVAL cell;
    k_set_object(object, cell);
    return cell;
}

std::vector<KVAL> statement_tokens(const QString& text)
{
    std::vector<KVAL> tokens;
    int index = 0;
    for (;;) {
        KVAL cell;
        index = next_token(text, index, true, cell);
        // Worked out before the cell is moved into the list, after which its type can no longer be
        // relied on. Both end kinds stop the loop, so the list holds one statement and its last
        // token is EOS.
        const bool end = cell.type == KT::EOS || cell.type == KT::EOT;
        if (cell.type == KT::EOT)
            k_set_token(KT::EOS, cell);
        tokens.push_back(std::move(cell));
        if (end)
            return tokens;
    }
}

QString test_data_folder(const QString& name)
{
    const QString folder = source_path(QStringLiteral("tests/klang/") + name);
    return QFileInfo(folder).isDir() ? folder : QString();
}

void UserProgramTest::SetUp()
{
    install_language_runtime();
    install_kparam_hooks();
    install_user_command_hooks();
    create_command_index();
}

void reset_language_values()
{
    sysvar_set(int_cell(1), sysvar_lookup(u"random", 0));
    sysvar_set(int_cell(2), sysvar_lookup(u"colorspace", 0));   // hsv
    reset_tolerances();
}

void reset_language_state()
{
    kframe_pop_to(bottom_kframe());
    kframe_pop();   // at the bottom: resets the frame and forgets the last program's traces
    // The bottom frame outlives every program, so a result left in it would keep its value into
    // the next test.
    k_free(bottom_kframe()->result);
    release_departed_frame_slots();
    free_user_commands();
    free_global_symbols();
    free_temporary_symbols();
    // Comes after the result, the commands and the symbols are released, so none of those still
    // refers to a temporary when it is freed.
    KOBJ::FreeTempList();
}

void UserProgramTest::TearDown()
{
    reset_language_values();
    reset_language_state();
    free_user_commands();
    free_global_symbols();
    destroy_command_index();
}
QByteArray archived(const KOBJ* object)
{
    MEMORY_FILE file;
    ARCHIVE archive(&file, ARCHIVE::store);
    archive.WriteObject(object);
    // The constructor used here copies the bytes, which is needed because the memory file is gone
    // when the function returns.
    return QByteArray(reinterpret_cast<const char*>(file.Data()), file.Length());
}

SERIAL_OBJECT* unarchived(const QByteArray& bytes, const SERIAL_CLASS* kind, SERIAL_OBJECT* document)
{
    MEMORY_FILE file;
    file.Attach(bytes.constData(), bytes.size());
    ARCHIVE archive(&file, ARCHIVE::load, document);
    return archive.ReadObject(kind);
}

TEXT_RESULT run_text(const QString& text)
{
    TEXT_RESULT result;
    try {
        KVAL* cell = execute_command_text(text);
        // The cell belongs to the frame and holds its value only until the next program runs, so
        // the value is copied out. A null cell leaves the value as KVAL starts out, with no error
        // set.
        if (cell)
            k_copy(cell, result.value);
    } catch (const DIVUD_EXCEPTION& e) {
        result.error = e.Text();
        kframe_pop_to(bottom_kframe());
    }
    return result;
}

QString error_of_text(const QString& text)
{
    const TEXT_RESULT result = run_text(text);
    // Success is told by the empty message, not by the value.
    return result.error.isEmpty() ? QStringLiteral("no error") : result.error;
}

double number_of_text(const QString& text)
{
    const TEXT_RESULT result = run_text(text);
    // Neither check stops the test, so a number has to be returned in any case: an INT of 3 comes
    // back as 3.0, and a text value fails the second check and gives 0.0.
    EXPECT_TRUE(result.error.isEmpty()) << text.toStdString() << ": " << result.error.toStdString();
    EXPECT_TRUE(result.value.type == KT::DOUBLE || result.value.type == KT::INT) << text.toStdString();
    if (result.value.type == KT::DOUBLE)
        return result.value.payload.d;
    return result.value.type == KT::INT ? double(result.value.payload.i) : 0.0;
}

KOBJ* object_of_text(const QString& text)
{
    const TEXT_RESULT result = run_text(text);
    EXPECT_TRUE(result.error.isEmpty()) << text.toStdString() << ": " << result.error.toStdString();
    // The frame's result cell still holds the object until the next program runs.
    return result.value.type == KT::OBJ ? k_object_or_null(result.value) : nullptr;
}

QString creating_text(const KOBJ* object)
{
    KPTR<ACTION> action(action_of(object));
    QString text;
    if (!action || !action_to_text(0, action.get(), text))
        return QStringLiteral("(none)");
    // Character 4 separates the words of the command text. With <4> for that character,
    // "box<4>10<4>" becomes "box 10 " and then, trimmed, "box 10".
    return text.replace(QChar(4), QChar(' ')).trimmed();
}
} // namespace ktest
