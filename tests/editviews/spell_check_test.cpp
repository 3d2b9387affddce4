// The spelling check on a graphic typed in the current style: the words it stops at are the
// ones `hunspell -l` reports for the same text, corrections go in as learned, undoable
// commands, the real correction dialog is answered with real key and mouse events, and the
// dictionaries' encodings come back as Unicode.
#include "editviews/titleview/spell_check.h"
#include "editviews_fixture.h"
#include "model/field.h"
#include "model/graphic_menu.h"
#include "model/kgen_doc.h"
#include "platform/spell_engine.h"
#include "shell/main_frame.h"
#include "shell/undoer.h"
#include "support/undo_scope.h"
#include "support/tool_locale.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QCheckBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace
{
const QString system_dictionaries = QStringLiteral("/usr/share/hunspell");

// A dictionary folder of the test's own holding exactly en_US and fr_FR, linked to the
// installed ones, so which languages are available does not depend on what else the
// machine has (a German dictionary, say). Empty when a link cannot be made.
QString own_dictionaries(const QTemporaryDir& folder)
{
    const QString path = folder.filePath(QStringLiteral("dictionaries"));
    if (!QDir().mkpath(path))
        return {};
    for (const char* name : {"en_US.aff", "en_US.dic", "fr_FR.aff", "fr_FR.dic"}) {
        const QString file = QString::fromLatin1(name);
        const QString target = QFileInfo(system_dictionaries + QLatin1Char('/') + file).canonicalFilePath();
        if (target.isEmpty() || !QFile::link(target, path + QLatin1Char('/') + file))
            return {};
    }
    return path;
}

// The letters of a field as text, without its control letters (a space that breaks a row
// is still a space).
QString field_text(FIELD* field)
{
    QString text;
    for (LETTER* letter : ktest::letters_of(field, false))
        if (!letter->IsBlank() || letter->IsSpace())
            text += QChar(letter->Code());
    return text;
}

// What the operator does in each correction dialog, in order: the dialog's word is noted,
// then the action runs on the open dialog. The dialog is waited for, never a time.
class DIALOG_ANSWERS : public QObject {
public:
    using ACTION = std::function<void(QDialog*)>;
    explicit DIALOG_ANSWERS(std::function<ACTION(int)> action) : m_action(std::move(action))
    {
        m_poll.setInterval(5);
        QObject::connect(&m_poll, &QTimer::timeout, this, [this] { Poll(); });
        m_poll.start();
    }
    QStringList words;

private:
    void Poll()
    {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Each dialog lives on the stack, so the next one may have the same address: a
        // property marks the ones answered.
        if (!dialog || dialog->objectName() != QLatin1String("spell_dialog") || dialog->property("answered").toBool())
            return;
        dialog->setProperty("answered", true);
        words << dialog->findChild<QLabel*>(QStringLiteral("spell_word"))->text();
        m_action(int(words.size()) - 1)(dialog);
    }
    std::function<ACTION(int)> m_action;
    QTimer m_poll;
};

void click(QDialog* dialog, const char* button)
{
    QPushButton* target = dialog->findChild<QPushButton*>(QString::fromLatin1(button));
    ASSERT_NE(target, nullptr) << button;
    QTest::mouseClick(target, Qt::LeftButton);
}

DIALOG_ANSWERS::ACTION ignore_it()
{
    return [](QDialog* dialog) { click(dialog, "spell_ignore"); };
}

class SpellCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        language = std::make_unique<LANGUAGE_SCOPE>(true);
        reset_spell_session();
        ASSERT_TRUE(folder.isValid());
        dictionaries = own_dictionaries(folder);
        ASSERT_FALSE(dictionaries.isEmpty()) << "en_US and fr_FR are installed by setup";
        set_spell_dictionary_folder(dictionaries);
        set_spell_personal_words_path(folder.filePath(QStringLiteral("words.dic")));
        set_spell_language(spell_language_first_id);
        if (!graphic_menu_links().spell_check) {
            install_spell_check();
            installed = true;
        }
        LANGUAGE_SCOPE::shown.clear();
    }
    void TearDown() override
    {
        if (installed)
            remove_spell_check();
        reset_spell_session();
        language.reset();
    }
    // The check as the menu entry runs it.
    static void Check() { graphic_menu_links().spell_check(get_kgen_doc()); }
    static bool Completed() { return LANGUAGE_SCOPE::shown.contains(QStringLiteral("Spell check complete")); }

    std::unique_ptr<LANGUAGE_SCOPE> language;
    QTemporaryDir folder;
    QString dictionaries;
    bool installed = false;
};

// The words Hunspell's own tool reports for the text, in order.
QStringList hunspell_list(const QString& dictionary, const QString& text)
{
    QProcess tool;
    pin_tool_locale(tool);
    tool.start(QStringLiteral("hunspell"), {QStringLiteral("-d"), dictionary, QStringLiteral("-l")});
    if (!tool.waitForStarted())
        return {QStringLiteral("<hunspell did not start>")};
    tool.write(text.toUtf8() + '\n');
    tool.closeWriteChannel();
    tool.waitForFinished(-1);
    return QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
} // namespace

TEST_F(SpellCheck, StopsAtTheWordsHunspellListsAndChangesNothingWhenIgnored)
{
    const QString text =
        QStringLiteral("Teh quick brwon fox, jumpd over the lazy dog. A well-known colour isn't a mispelled one.");
    FIELD* field = ktest::typed_field(text);
    ASSERT_NE(field, nullptr);
    DIALOG_ANSWERS answers([](int) { return ignore_it(); });
    Check();
    EXPECT_EQ(answers.words, hunspell_list(dictionaries + QStringLiteral("/en_US"), text));
    EXPECT_FALSE(answers.words.isEmpty());
    EXPECT_EQ(field_text(field), text);
    EXPECT_TRUE(Completed());
}

TEST_F(SpellCheck, ACorrectionIsOneLearnedFindAndOneLearnedReplaceEachUndoneAlone)
{
    FIELD* field = ktest::typed_field(QStringLiteral("Teh cat"));
    ASSERT_NE(field, nullptr);
    UNDO_SCOPE undoer;
    ktest::LEARN_RECORDER recorder;
    DIALOG_ANSWERS answers([](int) {
        return [](QDialog* dialog) {
            QLineEdit* edit = dialog->findChild<QLineEdit*>(QStringLiteral("spell_new_text"));
            edit->selectAll();
            QTest::keyClicks(edit, QStringLiteral("The"));
            QTest::keyClick(edit, Qt::Key_Return);
        };
    });
    const QStringList learned = recorder.Learned([] { Check(); });
    EXPECT_EQ(answers.words, QStringList{QStringLiteral("Teh")});
    EXPECT_EQ(field_text(field), QStringLiteral("The cat"));
    ASSERT_EQ(learned.size(), 2) << qPrintable(learned.join(QLatin1Char('|')));
    EXPECT_TRUE(learned[0].startsWith(QStringLiteral("text_find"))) << qPrintable(learned[0]);
    EXPECT_TRUE(learned[0].contains(QStringLiteral("Teh"))) << qPrintable(learned[0]);
    EXPECT_TRUE(learned[1].startsWith(QStringLiteral("text_replace"))) << qPrintable(learned[1]);
    EXPECT_TRUE(learned[1].contains(QStringLiteral("The"))) << qPrintable(learned[1]);
    EXPECT_TRUE(Completed());
    EXPECT_FALSE(get_kgen_doc()->HasSelection());

    undoer->Undo(); // the replacement
    EXPECT_EQ(field_text(field), QStringLiteral("Teh cat"));
    ASSERT_TRUE(undoer->CanUndo());
    undoer->Undo(); // the selection the find made
    EXPECT_EQ(field_text(field), QStringLiteral("Teh cat"));
    EXPECT_FALSE(undoer->CanUndo());
}

// A change of the word the walk began at (which takes away the letter the walk started
// from) goes on to every other word Hunspell lists, and only once round.
TEST_F(SpellCheck, AChangeOfTheFirstWordGoesOnToTheOthers)
{
    const QString text = QStringLiteral("Teh cat sat on teh matt");
    FIELD* field = ktest::typed_field(text);
    ASSERT_NE(field, nullptr);
    // The cursor before the first word: the walk starts on the word it then changes.
    field->GetFirstLetter(false)->MakeCurrent(false);
    const QStringList fixes = {QStringLiteral("The"), QStringLiteral("the"), QStringLiteral("mat")};
    DIALOG_ANSWERS answers([&fixes](int index) {
        return [fix = fixes.value(index)](QDialog* dialog) {
            QLineEdit* edit = dialog->findChild<QLineEdit*>(QStringLiteral("spell_new_text"));
            edit->selectAll();
            QTest::keyClicks(edit, fix.isEmpty() ? edit->text() : fix);
            click(dialog, "spell_change");
        };
    });
    Check();
    EXPECT_EQ(answers.words, hunspell_list(dictionaries + QStringLiteral("/en_US"), text));
    EXPECT_EQ(field_text(field), QStringLiteral("The cat sat on the mat"));
    EXPECT_TRUE(Completed());
}

TEST_F(SpellCheck, CancelEndsTheCheckWithoutTheFinalMessage)
{
    FIELD* field = ktest::typed_field(QStringLiteral("Teh cat sat onn the mat"));
    DIALOG_ANSWERS answers([](int) { return [](QDialog* dialog) { click(dialog, "spell_cancel"); }; });
    Check();
    EXPECT_EQ(answers.words, QStringList{QStringLiteral("Teh")});
    EXPECT_EQ(field_text(field), QStringLiteral("Teh cat sat onn the mat"));
    EXPECT_FALSE(Completed());
}

TEST_F(SpellCheck, WordsPastTheEnginesLimitAreSkipped)
{
    // Every one of them is unknown to the dictionary; only those of 63 characters or fewer
    // reach it.
    const QString words[] = {QString(70, QLatin1Char('q')), QString(64, QLatin1Char('x')),
                             QString(63, QLatin1Char('z')), QString(20, QLatin1Char('w'))};
    ktest::typed_field(QStringList(std::begin(words), std::end(words)).join(QLatin1Char(' ')));
    DIALOG_ANSWERS answers([](int) { return ignore_it(); });
    Check();
    EXPECT_EQ(answers.words, (QStringList{words[2], words[3]}));
    EXPECT_TRUE(Completed());
}

TEST_F(SpellCheck, FrenchWordsComeBackWhole)
{
    ASSERT_TRUE(is_spell_language_available(33530)) << "hunspell-fr is installed by setup";
    set_spell_language(33530);
    FIELD* field = ktest::typed_field(QStringLiteral("élève écolle"));
    DIALOG_ANSWERS answers([](int) { return ignore_it(); });
    Check();
    EXPECT_EQ(answers.words, QStringList{QStringLiteral("écolle")});
    EXPECT_EQ(field_text(field), QStringLiteral("élève écolle"));
    SPELL_ENGINE* engine = spell_engine(false);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->CheckWord(QStringLiteral("élève")), 0);
    EXPECT_TRUE(engine->Suggest(QStringLiteral("écolle")).contains(QStringLiteral("école")));
}

TEST_F(SpellCheck, TheLanguagesSetTheirOptions)
{
    struct CASE {
        int id;
        int contractions; // 0x800
        int compounds;    // 0x1000
        int split_words;  // 0x2000
    };
    const CASE cases[] = {
        {33525, 0, 0, 1}, {33529, 0, 1, 0}, {33530, 1, 0, 1}, {33531, 0, 1, 0},
        {33532, 1, 0, 1}, {33533, 1, 0, 1}, {33536, 0, 0, 1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(set_spell_language(c.id));
        EXPECT_EQ(get_spell_language(), c.id);
        EXPECT_EQ(get_spell_option(0x800), c.contractions);
        EXPECT_EQ(get_spell_option(0x1000), c.compounds);
        EXPECT_EQ(get_spell_option(0x2000), c.split_words);
    }
    EXPECT_FALSE(set_spell_language(33537));
    EXPECT_EQ(get_spell_language(), 33536);
    EXPECT_TRUE(is_spell_language_available(33525));
    EXPECT_FALSE(is_spell_language_available(33531)) << "the test's folder holds no German dictionary";
}

TEST_F(SpellCheck, AMissingDictionarySaysWhichOne)
{
    set_spell_dictionary_folder(folder.filePath(QStringLiteral("none")));
    ktest::typed_field(QStringLiteral("Teh cat"));
    LANGUAGE_SCOPE::shown.clear();
    Check();
    ASSERT_FALSE(LANGUAGE_SCOPE::shown.isEmpty());
    EXPECT_TRUE(LANGUAGE_SCOPE::shown.join(QLatin1Char('|')).contains(QStringLiteral("en_US")));
    EXPECT_FALSE(Completed());
}

TEST_F(SpellCheck, AddedWordsAreKnownAndSavedAsUtf8)
{
    FIELD* field = ktest::typed_field(QStringLiteral("Vellastrø frobnicates"));
    DIALOG_ANSWERS answers([](int) { return [](QDialog* dialog) { click(dialog, "spell_add"); }; });
    Check();
    EXPECT_EQ(answers.words, (QStringList{QStringLiteral("Vellastrø"), QStringLiteral("frobnicates")}));
    EXPECT_EQ(field_text(field), QStringLiteral("Vellastrø frobnicates"));
    QFile saved(spell_personal_words_path());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QStringLiteral("Vellastrø\nfrobnicates\n").toUtf8());
    // A new session reads them at load.
    reset_spell_session();
    set_spell_dictionary_folder(dictionaries);
    set_spell_personal_words_path(folder.filePath(QStringLiteral("words.dic")));
    set_spell_language(spell_language_first_id);
    LANGUAGE_SCOPE::shown.clear();
    DIALOG_ANSWERS again([](int) { return ignore_it(); });
    Check();
    EXPECT_TRUE(again.words.isEmpty());
    EXPECT_TRUE(Completed());
}

// A dictionary in an 8-bit encoding: words go to it in that encoding and its suggestions
// come back as Unicode; a word it cannot spell is reported, not turned into "?".
TEST(SpellEngine, An8BitDictionarySpeaksUnicode)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile aff(folder.filePath(QStringLiteral("xx_XX.aff")));
    ASSERT_TRUE(aff.open(QIODevice::WriteOnly));
    aff.write("SET ISO8859-1\nTRY éèalvr\n");
    aff.close();
    QFile dic(folder.filePath(QStringLiteral("xx_XX.dic")));
    ASSERT_TRUE(dic.open(QIODevice::WriteOnly));
    dic.write(QStringLiteral("2\nélève\nmère\n").toLatin1());
    dic.close();
    std::unique_ptr<SPELL_ENGINE> engine = open_hunspell_engine(folder.path(), QStringLiteral("xx_XX"));
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->CheckWord(QStringLiteral("élève")), 0);
    EXPECT_EQ(engine->CheckWord(QStringLiteral("eleve")), 1);
    EXPECT_LT(engine->CheckWord(QStringLiteral("ĉapelo")), 0);
    EXPECT_TRUE(engine->Suggest(QStringLiteral("élèv")).contains(QStringLiteral("élève")));
    engine->AddWord(QStringLiteral("gîte"));
    EXPECT_EQ(engine->CheckWord(QStringLiteral("gîte")), 0);
    QString error;
    EXPECT_EQ(open_hunspell_engine(folder.path(), QStringLiteral("yy_YY"), &error), nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral("yy_YY")));
}

TEST(SpellEngine, PersonalWordListsReadOnlyWholeWords)
{
    struct CASE {
        const char* name;
        QByteArray bytes;
        QStringList words;
    };
    const CASE cases[] = {
        {"plain", "alpha\nbeta\n", {"alpha", "beta"}},
        {"crlf and no last newline", "alpha\r\nbeta", {"alpha", "beta"}},
        {"utf8", "\xc3\xa9l\xc3\xa8ve\n", {QStringLiteral("élève")}},
        {"bad utf8 line dropped", "ok\n\xff\xfe\nfine\n", {"ok", "fine"}},
        {"blank and control lines dropped", "\n  \na b\nx\x01y\nz\n", {"z"}},
        {"duplicates once", "a\na\n", {"a"}},
        {"too long dropped", QByteArray(64, 'w') + "\nshort\n", {"short"}},
        {"nul inside", QByteArray("n\0l\nok\n", 7), {"ok"}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_personal_words(c.bytes), c.words);
        EXPECT_EQ(parse_personal_words(personal_words_bytes(c.words)), c.words);
    }
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("deep/words.dic"));
    ASSERT_TRUE(save_personal_words(path, {QStringLiteral("élève"), QStringLiteral("x")}));
    EXPECT_EQ(read_personal_words(path), (QStringList{QStringLiteral("élève"), QStringLiteral("x")}));
    EXPECT_TRUE(read_personal_words(folder.filePath(QStringLiteral("missing"))).isEmpty());
}

// The languages through the main frame's Options > Spell Check > Language menu, opened and
// chosen with its keys: available ones enabled, the current one checked, the options set.
TEST_F(SpellCheck, TheLanguageMenuChoosesAndShowsTheLanguage)
{
    const MAIN_FRAME_HOOKS hooks;
    MAIN_FRAME frame(QStringLiteral("SpellCheckTest"), hooks);
    join_spell_menu(&frame);
    QMenu* options = frame.TopMenu(QStringLiteral("Options"));
    ASSERT_NE(options, nullptr);
    QAction* french = MAIN_FRAME::FindMenuItem(options, 33530);
    ASSERT_NE(french, nullptr);
    QMenu* languages = qobject_cast<QMenu*>(french->parent());
    ASSERT_NE(languages, nullptr);
    EXPECT_EQ(languages->actions().size(), spell_language_count);

    languages->popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(languages));
    EXPECT_TRUE(MAIN_FRAME::FindMenuItem(options, 33525)->isChecked());
    EXPECT_TRUE(MAIN_FRAME::FindMenuItem(options, 33525)->isEnabled());
    EXPECT_FALSE(french->isChecked());
    EXPECT_EQ(french->isEnabled(), is_spell_language_available(33530));
    EXPECT_FALSE(MAIN_FRAME::FindMenuItem(options, 33531)->isEnabled()) << "the test's folder holds no German dictionary";
    QTest::keyClick(languages, Qt::Key_F);
    EXPECT_EQ(get_spell_language(), 33530);
    EXPECT_EQ(get_spell_option(0x800), 1);
    EXPECT_EQ(get_spell_option(0x2000), 1);
    EXPECT_EQ(get_spell_option(0x1000), 0);

    frame.UpdateMenu(languages);
    EXPECT_TRUE(french->isChecked());
    EXPECT_FALSE(MAIN_FRAME::FindMenuItem(options, 33525)->isChecked());

    // The options dialog over the main window: a box cleared and OK.
    DIALOG_ANSWERS none([](int) { return ignore_it(); });
    QTimer answer;
    answer.setInterval(5);
    QObject::connect(&answer, &QTimer::timeout, [&answer] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != QLatin1String("spell_options"))
            return;
        answer.stop();
        QList<QCheckBox*> boxes = dialog->findChildren<QCheckBox*>();
        ASSERT_EQ(boxes.size(), 3);
        QTest::mouseClick(boxes[0], Qt::LeftButton); // contractions off
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    answer.start();
    EXPECT_TRUE(frame.RunCommand(id_spell_options));
    EXPECT_EQ(get_spell_option(0x800), 0);
    leave_spell_menu(&frame);
}
