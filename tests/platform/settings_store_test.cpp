/*
 * Tests a settings store laid out like the Windows registry: a user and a machine root, keys
 * within keys, and number, text and binary values, all kept in INI files. The fixture first clears
 * the machine folder override and removes the store's folder, so a test starts without a user
 * file. Tests open keys through SETTINGS_STORE and write through SETTINGS_KEY, then look at the
 * result through the same key, through the raw bytes of the file, or through a copy parsed afresh
 * by reopen_from_disk. Damage is made by writing the file directly, and failed saves by lowering
 * the process's file size limit. The environment, that limit and the files are state shared by the
 * whole process, so helpers that change them for one step put them back.
 */
#include "platform/settings_store.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace
{
// The spelling matters as well as the path: the test of case compares Path() with exactly this
// text after opening the key under another spelling.
const QString settings_path = QStringLiteral("Software\\Quorvale Systems\\Vellastro Pro\\settings");

// A file that cannot be opened and an empty file both come back as an empty array; where the
// difference matters, ask QFile::exists as well.
QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE needs it. A failed assertion leaves this helper but not the
// test that called it. The file is closed on return, so the store can read the new bytes straight
// away.
void write_file(const QString& path, const QByteArray& bytes)
{
    // The fixture removes the store's folder, so a test that writes a file by hand before the
    // store has saved anything needs the folder made here.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// QSettings keeps one parsed copy of each file per process, so reopening the same file
// proves nothing about what reached the disk. A copy under a new name has to be parsed
// from its bytes, as the next run of the program would.
SETTINGS_KEY reopen_from_disk(const SETTINGS_KEY& key)
{
    // The counter gives a fresh folder per call. A repeated path could be answered from the copy
    // QSettings holds in memory, and QFile::copy refuses to overwrite a file.
    static int copies = 0;
    const QString dir = test_root_dir() + QStringLiteral("/copies/%1").arg(++copies);
    QDir().mkpath(dir);
    // The copy is named machine.ini whichever root the key came from, because the machine root is
    // the one the tests can point at another folder. A user key is therefore read back through
    // machine_root, under the same key path.
    EXPECT_TRUE(QFile::copy(SETTINGS_STORE::FilePath(key.Root()), dir + "/machine.ini"));
    // qgetenv returns a null array for an unset variable and an empty one for a variable set to
    // nothing; the isNull test below uses this to restore the exact state.
    const QByteArray saved = qgetenv("VELLASTRO_MACHINE_DIR");
    setenv("VELLASTRO_MACHINE_DIR", QFile::encodeName(dir).constData(), 1);
    // Opened without creating, so a key that did not reach the disk shows up as a closed key
    // instead of being made here.
    SETTINGS_KEY copy = SETTINGS_STORE::OpenKey(machine_root, key.Path(), false, true);
    // Callers read from the copy after the override is put back, so they rely on an open key
    // staying with the file it was opened on.
    if (saved.isNull())
        unsetenv("VELLASTRO_MACHINE_DIR");
    else
        setenv("VELLASTRO_MACHINE_DIR", saved.constData(), 1);
    return copy;
}

// Runs a write with the process's file size limit set: even root cannot write past it,
// so the save fails (EFBIG) where permissions would not stop it.
template <typename WRITE>
bool with_file_size_limit(rlim_t bytes, WRITE write)
{
    // The old limit is kept whole, and the soft limit alone is lowered below. With the hard limit
    // untouched, an unprivileged process may raise the soft one again.
    rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit limit = old_limit;
    limit.rlim_cur = bytes;
    // By default SIGXFSZ ends the process. Ignored, it lets the write return an error, so this has
    // to come before the limit is lowered.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limit);
    // The result is handed back for the caller to check once the limit is restored, so a failure
    // message can still be written to a long output file.
    const bool result = write();
    // Undone in reverse order: with the handler back first, a write in between could still end the
    // process.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    return result;
}

// Masking with 07777 drops the file type bits, so a folder with st_mode 040700 yields 0700. The -1
// for a failed stat cannot equal a real mode.
int mode_of(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Fixture for tests that change files and the environment. It cleans up before a test and not
// after, so a test may stop halfway without spoiling the next one.
class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tests share one process when the program is run by hand.
        unsetenv("VELLASTRO_MACHINE_DIR");
        // The default machine folder lies below this one, so both roots lose their files. Folders
        // that tests make elsewhere under the test root are not touched.
        QDir(test_root_dir() + "/config/vellastro-pro").removeRecursively();
    }

    // Opens a user key for writing and makes it, with the keys above it, if it is missing. The
    // last two arguments of OpenKey are create and read-only. The result can be a closed key, for
    // instance when the file is damaged, so callers check IsOpen or the first write.
    static SETTINGS_KEY Create(const QString& path = settings_path)
    {
        return SETTINGS_STORE::OpenKey(user_root, path, true, false);
    }
};

TEST_F(SettingsStore, FilesLieWhereTheEnvironmentSays)
{
    const QString config = test_root_dir() + "/config";
    EXPECT_EQ(SETTINGS_STORE::FilePath(user_root), config + "/vellastro-pro/user.ini");
    EXPECT_EQ(SETTINGS_STORE::FilePath(machine_root), config + "/vellastro-pro/machine/machine.ini");
    EXPECT_EQ(SETTINGS_STORE::RootName(user_root), "HKEY_CURRENT_USER");
    EXPECT_EQ(SETTINGS_STORE::RootName(machine_root), "HKEY_LOCAL_MACHINE");

    // The test makes neither of these two levels itself, so the mode check below covers a parent
    // folder made by the store as well as the last folder.
    const QString machine_dir = test_root_dir() + "/site/shared";
    // FilePath has already answered with the default folder, so the next check also shows that the
    // variable is read anew and not remembered from the first call.
    setenv("VELLASTRO_MACHINE_DIR", QFile::encodeName(machine_dir).constData(), 1);
    EXPECT_EQ(SETTINGS_STORE::FilePath(machine_root), machine_dir + "/machine.ini");
    SETTINGS_KEY key = SETTINGS_STORE::OpenKey(machine_root, "Software\\Quorvale Systems", true, false);
    ASSERT_TRUE(key.IsOpen());
    EXPECT_TRUE(key.SetNumber("video_standard", 1));
    EXPECT_TRUE(QFile::exists(machine_dir + "/machine.ini"));
    // The same path was just created in the machine root; the two roots must not see each other's
    // keys.
    EXPECT_FALSE(SETTINGS_STORE::KeyExists(user_root, "Software\\Quorvale Systems"));

    // Folders made by the store are private; the ones that were there keep their mode.
    const int config_mode = mode_of(config);
    // The mode of the config folder has to be taken before this write, which makes the product
    // folder inside it again after SetUp removed it.
    ASSERT_TRUE(Create().SetText("x", "y"));
    for (const QString& dir : {test_root_dir() + "/site", machine_dir, config + "/vellastro-pro"})
        EXPECT_EQ(mode_of(dir), 0700) << dir.toStdString();
    EXPECT_EQ(mode_of(config), config_mode);
}

TEST_F(SettingsStore, ValuesRoundTripThroughTheFile)
{
    // One value to store. The type says which of number, text and bytes counts, and the others
    // stay empty. Names must differ even when case is ignored, or two rows would share one value
    // and the count of names below would fail.
    struct ROW {
        const char* what;
        QString name;
        SETTINGS_KEY::VALUE_TYPE type;
        uint32_t number;
        QString text;
        QByteArray bytes;
    };
    // Most texts and names here could be mistaken for the file's own syntax. The text
    // dword:0000002a must come back as text, although the same characters written by hand stand
    // for the number 42. The empty name is the key's default value. The byte row gives its length,
    // 8, because it starts with a zero byte that would otherwise end it.
    const ROW rows[] = {
        {"zero", "n0", SETTINGS_KEY::number, 0, {}, {}},
        {"small number", "n1", SETTINGS_KEY::number, 42, {}, {}},
        {"all bits", "n2", SETTINGS_KEY::number, 0xFFFFFFFFu, {}, {}},
        {"empty text", "t0", SETTINGS_KEY::text, 0, "", {}},
        {"plain text", "t1", SETTINGS_KEY::text, 0, "PAL", {}},
        {"INI syntax", "t2", SETTINGS_KEY::text, 0, "\"quoted\" a=b; c, d # e [f]", {}},
        {"line breaks and controls", "t3", SETTINGS_KEY::text, 0, QString("one\ntwo\r\n\tthree") + QChar(0) + QChar(4), {}},
        {"blanks at the ends", "t4", SETTINGS_KEY::text, 0, "  padded  ", {}},
        {"non-Latin", "t5", SETTINGS_KEY::text, 0, QString::fromUtf8("Grüße, Ελλάδα, 日本語 \U0001F3AC"), {}},
        {"looks like a number", "t6", SETTINGS_KEY::text, 0, "dword:0000002a", {}},
        {"looks like bytes", "t7", SETTINGS_KEY::text, 0, "hex:00ff", {}},
        {"looks like our text", "t8", SETTINGS_KEY::text, 0, "sz:sz:", {}},
        {"looks like a Qt type", "t9", SETTINGS_KEY::text, 0, "@ByteArray(x)", {}},
        {"empty bytes", "b0", SETTINGS_KEY::binary, 0, {}, QByteArray()},
        {"every byte", "b1", SETTINGS_KEY::binary, 0, {}, QByteArray("\x00\x01\x7f\x80\xff=;\n", 8)},
        {"default value", "", SETTINGS_KEY::text, 0, "the key's own value", {}},
        {"name with a slash", "in/out", SETTINGS_KEY::number, 7, {}, {}},
        {"name with a backslash", "c:\\titles", SETTINGS_KEY::text, 0, "drive", {}},
        {"name with escapes in it", "50%2F%25 %key", SETTINGS_KEY::number, 50, {}, {}},
        {"non-Latin name", QString::fromUtf8("Schriftgröße"), SETTINGS_KEY::number, 12, {}, {}},
    };

    SETTINGS_KEY writer = Create();
    ASSERT_TRUE(writer.IsOpen());
    for (const ROW& row : rows) {
        // Starting from false makes a row of type none fail the check below instead of passing
        // unwritten.
        bool written = false;
        switch (row.type) {
        case SETTINGS_KEY::number: written = writer.SetNumber(row.name, row.number); break;
        case SETTINGS_KEY::text: written = writer.SetText(row.name, row.text); break;
        case SETTINGS_KEY::binary: written = writer.SetBinary(row.name, row.bytes); break;
        case SETTINGS_KEY::none: break;
        }
        EXPECT_TRUE(written) << row.what;
    }

    SETTINGS_KEY from_disk = reopen_from_disk(writer);
    ASSERT_TRUE(from_disk.IsOpen());
    // The same checks run on both keys: the writer shows that the running program sees its own
    // changes, the copy that the bytes on disk carry them.
    for (const SETTINGS_KEY* key : {&writer, &from_disk}) {
        const char* which = key == &writer ? " (same key)" : " (from disk)";
        for (const ROW& row : rows) {
            EXPECT_EQ(key->TypeOf(row.name), row.type) << row.what << which;
            // The getters return an optional, and an empty optional is not equal to an empty text
            // or array. The rows with empty values therefore fail if the value was lost, not just
            // if it changed.
            switch (row.type) {
            case SETTINGS_KEY::number: EXPECT_EQ(key->GetNumber(row.name), row.number) << row.what << which; break;
            case SETTINGS_KEY::text: EXPECT_EQ(key->GetText(row.name), row.text) << row.what << which; break;
            case SETTINGS_KEY::binary: EXPECT_EQ(key->GetBinary(row.name), row.bytes) << row.what << which; break;
            case SETTINGS_KEY::none: break;
            }
        }
        // Separators in value names must not have made keys.
        EXPECT_TRUE(key->SubkeyNames().isEmpty()) << which;
        // The 20 rows must yield 20 names, the empty one included: no two merged, and no helper
        // entry of the store listed among them.
        EXPECT_EQ(key->ValueNames().size(), std::size(rows)) << which;
    }
    EXPECT_TRUE(from_disk.ValueNames().contains("in/out"));
    // This name already looks escaped. Decoding it once too often would turn %2F into a slash and
    // %25 into a percent sign.
    EXPECT_TRUE(from_disk.ValueNames().contains("50%2F%25 %key"));
}

TEST_F(SettingsStore, QuickRewritesOfTheSameSizeAreSeen)
{
    // QSettings takes a file whose size and time (to the millisecond) are unchanged as unchanged.
    SETTINGS_KEY key = Create();
    // Fifty writes follow each other closely enough for some to fall within one millisecond.
    // Reading after each write catches a stale value at the step where it appears.
    for (uint32_t i = 0; i < 50; ++i) {
        ASSERT_TRUE(key.SetNumber("n", i));
        ASSERT_EQ(key.GetNumber("n"), i);
    }
}

TEST_F(SettingsStore, ValueOfAnotherTypeCountsAsMissing)
{
    SETTINGS_KEY key = Create();
    ASSERT_TRUE(key.SetNumber("number", 1));
    // The text "1" could be converted to a number, and the four bytes below are as long as a
    // uint32_t. Neither may be: a getter answers for its own type and does not convert.
    ASSERT_TRUE(key.SetText("text", "1"));
    ASSERT_TRUE(key.SetBinary("binary", QByteArray(4, '\1')));

    EXPECT_EQ(key.GetText("number"), std::nullopt);
    EXPECT_EQ(key.GetBinary("number"), std::nullopt);
    EXPECT_EQ(key.GetNumber("text"), std::nullopt);
    EXPECT_EQ(key.GetBinary("text"), std::nullopt);
    EXPECT_EQ(key.GetNumber("binary"), std::nullopt);
    EXPECT_EQ(key.GetText("binary"), std::nullopt);
    EXPECT_EQ(key.TypeOf("absent"), SETTINGS_KEY::none);

    // Writing another type replaces the value.
    ASSERT_TRUE(key.SetText("number", "now text"));
    // One name holds one value, so the number must be gone and not merely hidden behind the new
    // text.
    EXPECT_EQ(key.GetNumber("number"), std::nullopt);
    EXPECT_EQ(key.GetText("number"), "now text");
}

TEST_F(SettingsStore, NamesMatchWithoutRegardToCaseAndKeepTheirFirstCase)
{
    ASSERT_TRUE(Create().SetText("Video_Standard", "NTSC"));

    // Mixes both kinds of slash, a doubled separator, a trailing one and other case. As create is
    // false, the open succeeds only if all of that leads to the existing key.
    SETTINGS_KEY key = SETTINGS_STORE::OpenKey(user_root, "SOFTWARE/quorvale systems//Vellastro PRO\\Settings\\", false, false);
    ASSERT_TRUE(key.IsOpen());
    // Path() reports the names as stored, not as the caller typed them.
    EXPECT_EQ(key.Path(), settings_path);
    EXPECT_TRUE(SETTINGS_STORE::KeyExists(user_root, "software\\QUORVALE SYSTEMS"));
    EXPECT_EQ(key.GetText("video_standard"), "NTSC");

    ASSERT_TRUE(key.SetText("VIDEO_STANDARD", "PAL"));
    // The write under another case must update the existing entry. A second entry, or a renamed
    // one, would show in this list.
    EXPECT_EQ(key.ValueNames(), QStringList{"Video_Standard"});
    EXPECT_EQ(key.GetText("Video_Standard"), "PAL");

    // Creating a key that exists in another case opens it rather than making a second one.
    ASSERT_TRUE(SETTINGS_STORE::OpenKey(user_root, "software\\quorvale systems\\vellastro pro\\SETTINGS\\Sub", true, false).IsOpen());
    SETTINGS_KEY product = SETTINGS_STORE::OpenKey(user_root, "Software\\Quorvale Systems\\Vellastro Pro", false, true);
    // Checked from the parent, where a wrongly made second key would be listed beside the first.
    EXPECT_EQ(product.SubkeyNames(), QStringList{"settings"});
    // This handle was opened before Sub was made, so its list of subkeys must come from the
    // current state and not from the time of opening.
    EXPECT_EQ(key.SubkeyNames(), QStringList{"Sub"});
}

TEST_F(SettingsStore, ExactNameWinsOverOneDifferingInCase)
{
    // Only a hand-edited file can hold both spellings.
    write_file(SETTINGS_STORE::FilePath(user_root), "[k]\nFoo=sz:upper\nfoo=sz:lower\n");
    // The section is written as [k], so finding it as K shows that case is ignored for
    // hand-written keys too.
    SETTINGS_KEY key = SETTINGS_STORE::OpenKey(user_root, "K", false, false);
    ASSERT_TRUE(key.IsOpen());
    EXPECT_EQ(key.GetText("Foo"), "upper");
    EXPECT_EQ(key.GetText("foo"), "lower");
    // No entry is spelled FOO, so either may answer. The test asks for a value without fixing
    // which one.
    EXPECT_TRUE(key.GetText("FOO").has_value());
    // Writes follow the same rule as reads: the entry with the exact name changes and its
    // neighbour stays.
    ASSERT_TRUE(key.SetText("foo", "changed"));
    EXPECT_EQ(key.GetText("Foo"), "upper");
}

TEST_F(SettingsStore, HandWrittenValuesReadAsTextUnlessTheyParse)
{
    // A value without a known prefix is text. After dword: come hex digits that must fit 32 bits:
    // 2A is 42, while 12z4 has a wrong digit and 123456789 is too large, so both stay text with
    // their prefix. After hex: digits come in pairs: 0aFF is two bytes, and abc, with three
    // digits, stays text.
    write_file(SETTINGS_STORE::FilePath(user_root),
               "=no name\n"
               "[k]\n"
               "plain=hello\n"
               "number=dword:2A\n"
               "bad_number=dword:12z4\n"
               "long_number=dword:123456789\n"
               "bytes=hex:0aFF\n"
               "odd_bytes=hex:abc\n"
               "list=a, b\n"
               "qt_bytes=@ByteArray(raw)\n"
               "qt_rect=@Rect(1 2 3 4)\n"
               "qt_invalid=@Invalid()\n");
    SETTINGS_KEY key = SETTINGS_STORE::OpenKey(user_root, "k", false, true);
    ASSERT_TRUE(key.IsOpen());
    EXPECT_EQ(key.GetText("plain"), "hello");
    EXPECT_EQ(key.GetNumber("number"), 42u);
    EXPECT_EQ(key.GetText("bad_number"), "dword:12z4");
    EXPECT_EQ(key.GetText("long_number"), "dword:123456789");
    EXPECT_EQ(key.GetBinary("bytes"), QByteArray("\x0a\xff"));
    EXPECT_EQ(key.GetText("odd_bytes"), "hex:abc");
    // QSettings splits an unquoted value at its commas into a list, so the store has to join the
    // parts again to return what was written.
    EXPECT_EQ(key.GetText("list"), "a, b");
    EXPECT_EQ(key.GetBinary("qt_bytes"), QByteArray("raw"));
    // Qt reads these two entries as values that are neither number, text nor bytes. TypeOf then
    // says none although ValueNames still lists the name, so none does not prove that a name is
    // free.
    EXPECT_EQ(key.TypeOf("qt_rect"), SETTINGS_KEY::none);
    EXPECT_EQ(key.TypeOf("qt_invalid"), SETTINGS_KEY::none);
    EXPECT_TRUE(key.ValueNames().contains("qt_rect"));

    // Saving rewrites the whole file: what was written by hand must come through unchanged.
    ASSERT_TRUE(SETTINGS_STORE::OpenKey(user_root, "k", false, false).SetText("plain", "changed"));
    const SETTINGS_KEY from_disk = reopen_from_disk(key);
    EXPECT_EQ(from_disk.GetText("plain"), "changed");
    EXPECT_EQ(from_disk.GetNumber("number"), 42u);
    EXPECT_EQ(from_disk.GetText("list"), "a, b");
    EXPECT_EQ(from_disk.GetBinary("qt_bytes"), QByteArray("raw"));
    // All ten entries of [k] are still there, those of no usable type included. The entry without
    // a name stands above the section and is not counted.
    EXPECT_EQ(from_disk.ValueNames().size(), 10);
}

TEST_F(SettingsStore, CreatedKeysStayEvenWhenEmpty)
{
    SETTINGS_KEY key = Create();
    ASSERT_TRUE(key.IsOpen());
    // A key without values still needs some trace in the file to exist there. That trace must not
    // be listed as a value.
    EXPECT_TRUE(key.ValueNames().isEmpty());
    for (const QString& path : {QString("Software"), QString("Software\\Quorvale Systems"), settings_path})
        EXPECT_TRUE(SETTINGS_STORE::KeyExists(user_root, path)) << path.toStdString();
    EXPECT_TRUE(reopen_from_disk(key).IsOpen());

    // Nor does a key go when its last value or subkey does.
    ASSERT_TRUE(key.SetNumber("only", 1));
    ASSERT_TRUE(key.DeleteValue("only"));
    // With settings gone, its parent has neither values nor subkeys left and must still exist.
    ASSERT_TRUE(SETTINGS_STORE::DeleteKey(user_root, settings_path));
    EXPECT_TRUE(SETTINGS_STORE::KeyExists(user_root, "Software\\Quorvale Systems\\Vellastro Pro"));

    // A hand-written key has no marker of its own.
    write_file(SETTINGS_STORE::FilePath(user_root), "[hand]\nonly=sz:x\n\n[hand/sub]\nv=sz:y\n");
    SETTINGS_KEY hand = SETTINGS_STORE::OpenKey(user_root, "hand", false, false);
    ASSERT_TRUE(hand.DeleteValue("only"));
    // Up to here the section hand/sub still implied the key above it. This call removes the last
    // entry that mentions hand, so the store has to keep the parent by other means.
    ASSERT_TRUE(SETTINGS_STORE::DeleteKey(user_root, "hand\\sub"));
    EXPECT_TRUE(SETTINGS_STORE::KeyExists(user_root, "hand"));
}

TEST_F(SettingsStore, DeletingValuesAndKeys)
{
    SETTINGS_KEY product = Create("Software\\Quorvale Systems\\Vellastro Pro");
    SETTINGS_KEY settings = Create();
    // Makes a and b on the way, giving the deletions below a tree three levels deep.
    SETTINGS_KEY deep = Create(settings_path + "\\a\\b\\c");
    ASSERT_TRUE(deep.SetNumber("n", 1));
    ASSERT_TRUE(settings.SetText("keep", "kept"));
    // A value and a subkey of the same name have nothing to do with each other.
    ASSERT_TRUE(settings.SetText("a", "value named like the subkey"));
    ASSERT_TRUE(product.SetText("settings", "value named like the key"));

    // The value is found despite the other case. The second call returns false because nothing is
    // left to delete, so the result tells whether something was removed.
    EXPECT_TRUE(settings.DeleteValue("A"));
    EXPECT_FALSE(settings.DeleteValue("a"));
    EXPECT_TRUE(SETTINGS_STORE::KeyExists(user_root, settings_path + "\\a\\b\\c"));

    ASSERT_TRUE(settings.SetText("a", "again"));
    // Deletes the subkey with everything below it, again under another case, while the value that
    // shares its name stays.
    EXPECT_TRUE(SETTINGS_STORE::DeleteKey(user_root, settings_path + "\\A"));
    EXPECT_EQ(settings.GetText("a"), "again");
    EXPECT_FALSE(SETTINGS_STORE::KeyExists(user_root, settings_path + "\\a"));
    EXPECT_FALSE(SETTINGS_STORE::KeyExists(user_root, settings_path + "\\a\\b\\c"));
    EXPECT_FALSE(SETTINGS_STORE::DeleteKey(user_root, settings_path + "\\a"));

    // The mirror case, one level up: the key settings goes and the parent's value settings
    // remains.
    EXPECT_TRUE(SETTINGS_STORE::DeleteKey(user_root, settings_path));
    EXPECT_EQ(product.GetText("settings"), "value named like the key");
    EXPECT_TRUE(product.SubkeyNames().isEmpty());

    // The root itself cannot go.
    EXPECT_FALSE(SETTINGS_STORE::DeleteKey(user_root, "\\"));
    EXPECT_TRUE(SETTINGS_STORE::KeyExists(user_root, "Software"));

    const SETTINGS_KEY from_disk = reopen_from_disk(product);
    EXPECT_EQ(from_disk.ValueNames(), QStringList{"settings"});
    EXPECT_TRUE(from_disk.SubkeyNames().isEmpty());
}

TEST_F(SettingsStore, KeyDeletedWhileOpenTakesNoMoreWrites)
{
    SETTINGS_KEY key = Create();
    ASSERT_TRUE(key.SetNumber("n", 1));
    ASSERT_TRUE(SETTINGS_STORE::DeleteKey(user_root, "Software\\Quorvale Systems"));
    // IsOpen speaks of the handle and not of the key behind it; a holder learns of the deletion
    // from writes that fail and reads that find nothing.
    EXPECT_TRUE(key.IsOpen());
    EXPECT_FALSE(key.SetNumber("n", 2));
    EXPECT_EQ(key.GetNumber("n"), std::nullopt);
    // The refused write must not have brought the key back either.
    EXPECT_FALSE(SETTINGS_STORE::KeyExists(user_root, settings_path));
}

TEST_F(SettingsStore, ReadOnlyKeyRefusesWrites)
{
    ASSERT_TRUE(Create().SetNumber("n", 1));
    // Comparing whole files shows more than reading the value again: a refused call must not even
    // have saved the same content anew.
    const QByteArray before = read_file(SETTINGS_STORE::FilePath(user_root));

    SETTINGS_KEY key = SETTINGS_STORE::OpenKey(user_root, settings_path, false, true);
    ASSERT_TRUE(key.IsOpen());
    EXPECT_TRUE(key.IsReadOnly());
    EXPECT_EQ(key.GetNumber("n"), 1u);
    EXPECT_FALSE(key.SetNumber("n", 2));
    EXPECT_FALSE(key.SetText("t", "x"));
    EXPECT_FALSE(key.SetBinary("b", "x"));
    EXPECT_FALSE(key.DeleteValue("n"));
    EXPECT_EQ(key.GetNumber("n"), 1u);
    EXPECT_EQ(read_file(SETTINGS_STORE::FilePath(user_root)), before);
}

TEST_F(SettingsStore, MissingKeyAndClosedKey)
{
    SETTINGS_KEY missing = SETTINGS_STORE::OpenKey(user_root, settings_path, false, false);
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_FALSE(SETTINGS_STORE::KeyExists(user_root, settings_path));
    EXPECT_FALSE(SETTINGS_STORE::DeleteKey(user_root, settings_path));
    // Opening must not have made the key or the file.
    EXPECT_FALSE(QFile::exists(SETTINGS_STORE::FilePath(user_root)));

    SETTINGS_KEY key = Create();
    ASSERT_TRUE(key.SetNumber("n", 1));
    // The store promises more than C++ asks of a moved-from object: the source becomes a closed
    // key, and the loop below holds it to the same answers as a key that was never opened.
    SETTINGS_KEY moved = std::move(key);
    EXPECT_EQ(moved.GetNumber("n"), 1u);
    for (SETTINGS_KEY* closed : {&missing, &key}) {
        EXPECT_FALSE(closed->IsOpen());
        EXPECT_FALSE(closed->SetNumber("n", 2));
        EXPECT_FALSE(closed->SetText("n", "x"));
        EXPECT_FALSE(closed->DeleteValue("n"));
        EXPECT_EQ(closed->GetNumber("n"), std::nullopt);
        EXPECT_TRUE(closed->ValueNames().isEmpty());
        EXPECT_TRUE(closed->SubkeyNames().isEmpty());
    }
    moved.Close();
    EXPECT_FALSE(moved.IsOpen());
    // Closing gives up the handle alone; the value stays in the file for the next one.
    EXPECT_EQ(SETTINGS_STORE::OpenKey(user_root, settings_path, false, true).GetNumber("n"), 1u);
}

TEST_F(SettingsStore, DamagedFileIsReportedAndLeftAlone)
{
    QByteArray noise(4096, '\0');
    // A fixed formula keeps the noise the same in every run. Its bytes lie between 0 and 250,
    // starting 13, 151, and include zeros and control characters.
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 251);
    struct ROW {
        const char* what;
        QByteArray bytes;
    };
    const ROW rows[] = {
        {"unclosed section", "[Software\nx=sz:1\n"},
        {"line without '='", "[Software]\nthis is not a setting\n"},
        {"binary noise", noise},
    };
    const QString file = SETTINGS_STORE::FilePath(user_root);
    for (const ROW& row : rows) {
        write_file(file, row.bytes);
        // Twice, since QSettings reports a damaged file to the first reader only.
        for (int pass = 0; pass < 2; ++pass) {
            EXPECT_FALSE(SETTINGS_STORE::FileProblem(user_root).isEmpty()) << row.what;
            EXPECT_FALSE(SETTINGS_STORE::KeyExists(user_root, "Software")) << row.what;
            // Creating has to fail as well: a save would replace the damaged file and lose
            // whatever could still be rescued by hand.
            EXPECT_FALSE(Create().IsOpen()) << row.what;
            EXPECT_FALSE(SETTINGS_STORE::DeleteKey(user_root, "Software")) << row.what;
        }
        EXPECT_EQ(read_file(file), row.bytes) << row.what;
    }

    // A key opened before the damage refuses too; once the file is mended all is well.
    write_file(file, "");
    SETTINGS_KEY key = Create();
    ASSERT_TRUE(key.SetNumber("n", 1));
    const QByteArray good = read_file(file);
    // An unclosed section header in front spoils the file while the sound text stays in it, as
    // after a slip in an editor.
    write_file(file, "[Software\n" + good);
    EXPECT_FALSE(key.SetNumber("n", 2));
    // The key must not fall back on the value it knew before the damage.
    EXPECT_EQ(key.GetNumber("n"), std::nullopt);
    write_file(file, good);
    EXPECT_TRUE(SETTINGS_STORE::FileProblem(user_root).isEmpty());
    // The same handle recovers without being reopened. The value is 1 because the write of 2 was
    // refused and not put off until later.
    EXPECT_EQ(key.GetNumber("n"), 1u);
    EXPECT_TRUE(key.SetNumber("n", 2));
}

TEST_F(SettingsStore, ADamagedFileIsSetAsideAndTheNextSaveIsSound)
{
    const QString file = SETTINGS_STORE::FilePath(user_root);
    // Nothing to set aside: no file, then a whole one.
    EXPECT_TRUE(SETTINGS_STORE::SetAsideDamagedFile(user_root).isEmpty());
    ASSERT_TRUE(Create().SetNumber("n", 1));
    EXPECT_TRUE(SETTINGS_STORE::SetAsideDamagedFile(user_root).isEmpty());
    EXPECT_EQ(SETTINGS_STORE::OpenKey(user_root, settings_path, false, true).GetNumber("n"), 1u);

    // Each damaged file is kept under a name of its own, never over an earlier one.
    const QByteArray damage[] = {"[Software\nx=sz:1\n", "[Software]\nthis is not a setting\n"};
    // The first damaged file gets the plain suffix, and counting starts at 2 for the next.
    const QString kept[] = {file + ".damaged", file + ".damaged-2"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        write_file(file, damage[i]);
        ASSERT_FALSE(SETTINGS_STORE::FileProblem(user_root).isEmpty());
        EXPECT_EQ(SETTINGS_STORE::SetAsideDamagedFile(user_root), kept[i]);
        // The file is moved and not copied. A missing file is no problem to the store, so the key
        // below can be created from nothing.
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_TRUE(SETTINGS_STORE::FileProblem(user_root).isEmpty());
        // Saving goes on into a sound file.
        SETTINGS_KEY key = Create();
        ASSERT_TRUE(key.SetText("after", "saved"));
        EXPECT_EQ(SETTINGS_STORE::OpenKey(user_root, settings_path, false, true).GetText("after"), "saved");
    }
    // Compared after both rounds, so that the second one overwriting the first file would be
    // noticed.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(read_file(kept[i]), damage[i]);
}

TEST_F(SettingsStore, UnusableFolderGivesFailureNotCrash)
{
    // The machine folder's parent is a file: nothing can be made there.
    const QString blocker = test_root_dir() + "/not-a-folder";
    write_file(blocker, "x");
    setenv("VELLASTRO_MACHINE_DIR", QFile::encodeName(blocker + "/machine").constData(), 1);
    // Even with create set, failure comes back as a closed key that the caller can test.
    EXPECT_FALSE(SETTINGS_STORE::OpenKey(machine_root, settings_path, true, false).IsOpen());
    EXPECT_FALSE(SETTINGS_STORE::KeyExists(machine_root, settings_path));

    // The file's name is taken by a folder: it cannot be read.
    const QString taken = test_root_dir() + "/taken";
    QDir().mkpath(taken + "/machine.ini");
    setenv("VELLASTRO_MACHINE_DIR", QFile::encodeName(taken).constData(), 1);
    // A file that is there but cannot be read counts as a problem, unlike one that is missing.
    EXPECT_FALSE(SETTINGS_STORE::FileProblem(machine_root).isEmpty());
    EXPECT_FALSE(SETTINGS_STORE::OpenKey(machine_root, settings_path, true, false).IsOpen());
}

TEST_F(SettingsStore, FailedSaveKeepsFileAndForgetsTheChange)
{
    SETTINGS_KEY key = Create();
    ASSERT_TRUE(key.SetText("kept", "old"));
    const QString file = SETTINGS_STORE::FilePath(user_root);
    const QByteArray before = read_file(file);

    // The limit is the present size of the file, so a save that needs even one byte more fails.
    // All three changes below make the content longer.
    const rlim_t limit = before.size();
    EXPECT_FALSE(with_file_size_limit(limit, [&] { return key.SetText("kept", "a longer value that does not fit"); }));
    EXPECT_FALSE(with_file_size_limit(limit, [&] { return key.SetNumber("added", 1); }));
    EXPECT_FALSE(with_file_size_limit(limit, [&] { return Create(settings_path + "\\new").IsOpen(); }));
    EXPECT_EQ(read_file(file), before);
    // The failed change must also be gone from memory, or the program would go on with a value
    // that the next run does not find.
    EXPECT_EQ(key.GetText("kept"), "old");
    EXPECT_EQ(key.GetNumber("added"), std::nullopt);
    EXPECT_FALSE(SETTINGS_STORE::KeyExists(user_root, settings_path + "\\new"));

    // Nor may a later write carry the failed ones to the disk.
    ASSERT_TRUE(key.SetNumber("later", 2));
    const SETTINGS_KEY from_disk = reopen_from_disk(key);
    EXPECT_EQ(from_disk.GetText("kept"), "old");
    EXPECT_EQ(from_disk.GetNumber("added"), std::nullopt);
    EXPECT_EQ(from_disk.GetNumber("later"), 2u);
    EXPECT_TRUE(from_disk.SubkeyNames().isEmpty());
    // Hidden files are listed too, so a temporary or lock file left behind by a failed save would
    // show up here.
    EXPECT_EQ(QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{"user.ini"});
}
}   // namespace

// A batch of writes is one save of the file: all of it lands, or none of it.
TEST_F(SettingsStore, BatchOfChangesLandsWholeOrNotAtAll)
{
    SETTINGS_KEY key = Create();
    ASSERT_TRUE(key.SetText("Old", "old"));
    ASSERT_TRUE(key.SetText("gone", "x"));
    using CHANGE = SETTINGS_KEY::CHANGE;
    // A change holds the kind, the name, then number, text and bytes, of which the kind uses at
    // most one.
    QList<CHANGE> changes;
    changes.append({CHANGE::set_text, "old", 0, "new", {}});        // keeps the first case
    changes.append({CHANGE::set_number, "n", 7, {}, {}});
    changes.append({CHANGE::set_binary, "b", 0, {}, QByteArray("\x01\x02", 2)});
    changes.append({CHANGE::remove, "GONE", 0, {}, {}});
    // Removing a name that is not there does not fail the batch, whereas DeleteValue returns false
    // for it.
    changes.append({CHANGE::remove, "never_there", 0, {}, {}});
    ASSERT_TRUE(key.Apply(changes));

    const SETTINGS_KEY from_disk = reopen_from_disk(key);
    EXPECT_EQ(from_disk.GetText("old"), "new");
    EXPECT_EQ(from_disk.GetNumber("n"), 7u);
    EXPECT_EQ(from_disk.GetBinary("b"), QByteArray("\x01\x02", 2));
    EXPECT_EQ(from_disk.TypeOf("gone"), SETTINGS_KEY::none);
    EXPECT_TRUE(from_disk.ValueNames().contains("Old"));

    // A read-only key, or a damaged file, takes none of a batch.
    const QString file = SETTINGS_STORE::FilePath(user_root);
    const QByteArray before = read_file(file);
    SETTINGS_KEY read_only = SETTINGS_STORE::OpenKey(user_root, settings_path, false, true);
    EXPECT_FALSE(read_only.Apply({{CHANGE::set_number, "n", 8, {}, {}}}));
    write_file(file, "[Software\n" + before);
    EXPECT_FALSE(key.Apply({{CHANGE::set_number, "n", 9, {}, {}}}));
    // The refused batch must leave even the damaged bytes as they were.
    EXPECT_EQ(read_file(file), "[Software\n" + before);
}

// One reading answers for many names exactly as the key itself does.
TEST_F(SettingsStore, ReadTextsAnswersLikeTheKey)
{
    SETTINGS_KEY key = Create();
    ASSERT_TRUE(key.SetText("Name", "text"));
    ASSERT_TRUE(key.SetText("empty", ""));
    ASSERT_TRUE(key.SetNumber("number", 5));
    // Takes the key's texts in one reading; the names are then looked up in the result and not in
    // the key.
    const SETTINGS_KEY::TEXT_VALUES values = key.ReadTexts();
    for (const char* name : {"Name", "name", "NAME", "empty", "number", "missing"})
        EXPECT_EQ(values.GetText(name), key.GetText(name)) << name;
    // The loop proves only that the two agree, and they could agree on a wrong answer. These
    // checks fix the answers themselves: an empty text is a value, and a number is not a text.
    EXPECT_EQ(values.GetText("empty"), QString(""));
    EXPECT_EQ(values.GetText("number"), std::nullopt);
    // A key that was never opened still returns a usable result, one that finds nothing.
    EXPECT_EQ(SETTINGS_KEY().ReadTexts().GetText("Name"), std::nullopt);
}
