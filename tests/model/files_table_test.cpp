// The files, windows and system table and the file utilities table: rows refuse what their
// parameters do not take; the rows of devices this system never has accept their arguments
// and do nothing; and the record stubs build command text that compiles back to the same
// call. (Each row in its table as the whole program has them, with the rows of the
// application among them: tests/app/files_table_rows_test.cpp.)
#include "model_fixture.h"

#include "fileio/file_commands.h"
#include "shell/recorded_calls.h"
#include "klang/action.h"
#include "klang/command_registry.h"
#include "klang/command_table.h"
#include "klang/execute.h"
#include "klang/kcommand.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "klang/pgm.h"
#include "shell/desktop_manager.h"
#include "video/channel_commands.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

namespace
{
class FilesTableTest : public ModelTest {
protected:
    // The result of the text as a text ("<none>" without one); a language error fails.
    QString ResultOf(const QString& text)
    {
        const KVAL* result = execute_command_text(text);
        if (!result || result->type == KT::UNDEF)
            return QStringLiteral("<none>");
        return k_text(*result);
    }

    // The command text of the action a record stub builds without running it.
    static QString StubText(const std::function<void(uint32_t)>& stub)
    {
        stub(EXEC_BUILD_ONLY);
        KOBJ* built = current_kframe()->built_action.get();
        if (!built || !built->IsKindOf(SERIAL_CLASS_OF(ACTION)))
            return QString();
        return learn_action(0, static_cast<ACTION*>(built));
    }

    // The same text compiled and completed again.
    static QString CompiledText(const QString& text)
    {
        KFRAME* caller = current_kframe();
        KFRAME* frame = compile_command(QString(text).replace(QChar(4), QLatin1Char(' ')), PGM_INTERNAL);
        QString again;
        if (frame && frame->next_action) {
            KPTR<KOBJ> completed(complete_action(0, frame->next_action));
            if (completed)
                again = learn_action(0, static_cast<ACTION*>(completed.get()));
        }
        kframe_pop_to(caller);
        return again;
    }
};
} // namespace

TEST_F(FilesTableTest, RowsRefuseWhatTheirParametersDoNotTake)
{
    struct CASE {
        const char* text;
        const char* error;
    };
    const CASE cases[] = {
        // The copy's own routine checks its choices before anything runs.
        {"multi_file_copy \"a\" \"b\" overwrite=sometimes", "[multi_file_copy:overwrite]  Invalid parameter value"},
        // The required file name is checked before anything runs.
        {"mkdir \"\"", "[mkdir:name]  No file name supplied"},
        {"file_delete name=\"\"", "[file_delete:name]  No file name supplied"},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(ErrorOf(QString::fromLatin1(c.text)).toStdString(), c.error) << c.text;
    // A parameter the row does not have is refused as the real row refuses it.
    EXPECT_NE(ErrorOf(QStringLiteral("clock nowhere")), QStringLiteral("command 'clock' is not available yet"));
}

TEST_F(FilesTableTest, TheDevicesThisSystemHasNoneOfAnswerEmpty)
{
    const std::pair<const char*, const char*> cases[] = {
        {"trelliva_find \"clip1\"", "0"},
        {"odrive_import \"page1\" \"page2\" type=all -quiet", "0"},
        {"odrive_read \"page\"", "0"},
        {"odrive_write \"page\" -newproject", "0"},
        {"odrive_typeface 2 3", "0"},
    };
    for (const auto& [text, result] : cases)
        EXPECT_EQ(ResultOf(QString::fromLatin1(text)).toStdString(), result) << text;
    EXPECT_EQ(ErrorOf(QStringLiteral("odrive_shutdown")), QStringLiteral("no error"));
}

TEST_F(FilesTableTest, ScreenSizesAreHeldBetweenOneAndFourThousand)
{
    for (const char* text : {"file_save screen_width=0", "file_save screen_height=4001"})
        EXPECT_TRUE(ErrorOf(QString::fromLatin1(text)).contains(QStringLiteral("Parameter has invalid value"))) << text;
}

TEST_F(FilesTableTest, RecordStubsBuildTextThatCompilesToTheSameCall)
{
    const std::vector<std::function<void(uint32_t)>> stubs = {
        [](uint32_t f) { call_window(f, 8, QStringLiteral("desk")); },
        [](uint32_t f) { call_channel(f, 4); },
        [](uint32_t f) { call_keyer(f, 1); },
        [](uint32_t f) { call_keyer_priority(f, 0); },
        [](uint32_t f) { call_keyer_freeze(f, 1); },
        [](uint32_t f) { call_transfer(f, 2); },
        [](uint32_t f) { call_show_key_output(f, true); },
        [](uint32_t f) { call_read_next(f, QStringLiteral("next.kvo")); },
        [](uint32_t f) { call_file_new(f, -5, 0); },
        [](uint32_t f) { call_file_close(f, -6, 2, 0, true); },
        [](uint32_t f) { call_view_show(f, -5, 0, 1, false, false); },
        // The choices it does not take are left out as defaults.
        [](uint32_t f) { call_file_open(f, QStringLiteral("title 7.kvo"), -1, true, false); },
        [](uint32_t f) { call_view_hide(f, -6, 1, 0, true); },
        // Rows whose routines come later build their calls already.
        [](uint32_t f) { call_file_info(f, QStringLiteral("info.kvo"), true); },
        [](uint32_t f) { call_clear(f, 2, -5); },
        [](uint32_t f) { call_replace_background(f, QStringLiteral("back.tga"), -6); },
        [](uint32_t f) { call_replace_layers(f, QStringLiteral("layers.kvo"), -5); },
        [](uint32_t f) { call_replace_bgd_key(f, QStringLiteral("key.tga"), -1); },
        [](uint32_t f) { call_replace_texture(f, QStringLiteral("wood.tga"), -6); },
        [](uint32_t f) { call_file_append(f, QStringLiteral("more.kvo"), -5); },
        [](uint32_t f) { call_file_delete(f, QStringLiteral("old.kvo"), true, false); },
        [](uint32_t f) { call_mkdir(f, QStringLiteral("new folder"), false); },
        [](uint32_t f) { call_cd(f, QStringLiteral("/titles"), -5); },
        [](uint32_t f) { call_cut(f, 4); },
        [](uint32_t f) { call_copy(f, 5); },
        [](uint32_t f) { call_paste(f, QStringLiteral("clip text")); },
    };
    for (size_t i = 0; i < stubs.size(); ++i) {
        SCOPED_TRACE(i);
        const QString text = StubText(stubs[i]);
        SCOPED_TRACE(text.toStdString());
        ASSERT_FALSE(text.isEmpty());
        EXPECT_EQ(CompiledText(text).toStdString(), text.toStdString());
    }
}

TEST_F(FilesTableTest, TheSaveAsStubNamesTheFileAndItsKind)
{
    // Its screen sizes default to the raster's, which this fixture has none of, so the
    // text is not compiled again here.
    const QString text = StubText([](uint32_t f) { call_file_save_as(f, QStringLiteral("saved.kvo"), -6); });
    EXPECT_TRUE(text.startsWith(QStringLiteral("file_save_as saved.kvo type=program"))) << text.toStdString();
}
