// What the typefaces let go of, and what it costs to use them again: the idle loop's quiet
// pass leaves a typeface its open face and kern table (the next letter opens no file); memory
// running short closes the face, which opens again from the file it was read from, with no
// search of the installed fonts; a file changed since, or a change of the installed fonts,
// sends the typeface back to its family. The typeface here is a renamed copy of DejaVu Sans
// in the test's own font folder, so that its file's opens (inotify) are this test's alone,
// and Fontconfig is made to lose sight of it (a rule of the user's configuration rejects the
// file) to show which road a typeface takes.
#include "platform/font_lookup.h"
#include "render/tfchar.h"
#include "render/typeface.h"

#include "support/file_opens.h"
#include "support/font_rename.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

namespace
{
const QString family = QStringLiteral("Kept Facing");   // as long as "DejaVu Sans"

class TypefaceRelease : public testing::Test {
protected:
    void SetUp() override
    {
        const QString fonts = QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("fonts"));
        ASSERT_TRUE(QDir().mkpath(fonts));
        font_lookup::FONT_MATCH match;
        ASSERT_TRUE(font_lookup::find_font(QStringLiteral("DejaVu Sans"), false, false, &match));
        m_file = QDir(fonts).filePath(QStringLiteral("kept_facing.ttf"));
        ASSERT_TRUE(font_rename::write_renamed_font(match.file, m_file, QStringLiteral("DejaVu Sans"), family));
        ReadFontsAgain();
        ASSERT_TRUE(font_lookup::find_font(family, false, false, &match));
        ASSERT_EQ(match.file, m_file);
        ASSERT_TRUE(m_opens.Watch(m_file));
    }
    void TearDown() override
    {
        forget_typeface(family);
        QFile::remove(Rules());
        QFile::remove(m_file);
        ReadFontsAgain();
    }

    // Fontconfig reads its configuration and the fonts again.
    static void ReadFontsAgain() { FcInitReinitialize(); }
    static QString Rules()
    {
        return QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("fontconfig/fonts.conf"));
    }
    // The installed fonts no longer hold the file (a rule rejects it), which stays where it is.
    void HideTheFile()
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(Rules()).path()));
        QFile rules(Rules());
        ASSERT_TRUE(rules.open(QIODevice::WriteOnly));
        rules.write(QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                   "<fontconfig><selectfont><rejectfont><glob>%1</glob></rejectfont></selectfont>"
                                   "</fontconfig>\n")
                        .arg(m_file)
                        .toUtf8());
        rules.close();
        ReadFontsAgain();
        ASSERT_FALSE(font_lookup::find_font(family, false, false, nullptr));
    }
    // The opens of the font file since the last call.
    int Opens() { return m_opens.Opens(); }

    QString m_file;
    FILE_OPENS m_opens;
};

TEST_F(TypefaceRelease, TheQuietPassKeepsTheFaceAndMemoryShortReopensTheFileWithoutASearch)
{
    TYPEFACE* typeface = find_typeface(family);
    ASSERT_NE(typeface, nullptr);
    KPTR<TYPEFACE> held(typeface);
    ASSERT_EQ(typeface->substituted, 0);
    ASSERT_EQ(typeface->font_file, m_file);
    const double kerning = typeface->GetKerning(u'A', u'V');
    ASSERT_NE(kerning, 0.0);
    const int pairs = typeface->KerningCount();
    ASSERT_GT(pairs, 0);
    Opens();

    // The quiet pass: the face and the kern table stay; new letters and pairs open nothing.
    release_typeface_gdi_resources();
    EXPECT_NE(typeface->Face(), nullptr);
    EXPECT_EQ(typeface->KerningCount(), pairs);
    EXPECT_EQ(typeface->GetKerning(u'A', u'V'), kerning);
    ASSERT_NE(typeface->GetChar(u'Q'), nullptr);
    EXPECT_GT(typeface->GetChar(u'Q')->GetWidth(), 0.0);
    EXPECT_EQ(Opens(), 0);

    // Memory short: face and kern table go. Read again, they come from the same file, once,
    // though the installed fonts no longer name it: no search was made.
    release_typeface_fonts();
    EXPECT_EQ(typeface->Face(), nullptr);
    EXPECT_EQ(typeface->KerningCount(), -1);
    ASSERT_NO_FATAL_FAILURE(HideTheFile());
    EXPECT_EQ(typeface->GetKerning(u'A', u'V'), kerning);
    EXPECT_NE(typeface->Face(), nullptr);
    EXPECT_EQ(typeface->KerningCount(), pairs);
    const TYPEFACE* original = find_typeface(QStringLiteral("DejaVu Sans"));
    ASSERT_NE(original, nullptr);
    ASSERT_NE(typeface->GetChar(u'W'), nullptr);
    EXPECT_EQ(typeface->GetChar(u'W')->GetWidth(), const_cast<TYPEFACE*>(original)->GetChar(u'W')->GetWidth());
    EXPECT_EQ(typeface->substituted, 0);
    EXPECT_EQ(typeface->font_file, m_file);
    EXPECT_EQ(Opens(), 1);
}

TEST_F(TypefaceRelease, AFileChangedSinceOrAChangeOfTheInstalledFontsSendsTheTypefaceBackToItsFamily)
{
    TYPEFACE* typeface = find_typeface(family);
    ASSERT_NE(typeface, nullptr);
    KPTR<TYPEFACE> held(typeface);
    ASSERT_NE(typeface->GetKerning(u'A', u'V'), 0.0);

    // Another version of the font in the same file may not have the metrics read: it is not
    // reopened as it stands, the family is searched again (and the installed fonts have no
    // such family now).
    release_typeface_fonts();
    ASSERT_NO_FATAL_FAILURE(HideTheFile());
    QFile file(m_file);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QFileInfo(m_file).lastModified().addSecs(-60), QFileDevice::FileModificationTime));
    file.close();
    Opens();
    EXPECT_EQ(typeface->GetKerning(u'A', u'V'), 0.0);
    EXPECT_EQ(typeface->Face(), nullptr);
    EXPECT_EQ(typeface->error_text, QStringLiteral("Could not find font"));
    EXPECT_EQ(Opens(), 0);

    // With the family installed again, the next letter reads it.
    QFile::remove(Rules());
    ReadFontsAgain();
    typeface->GetChar(u'B');
    ASSERT_NE(typeface->Face(), nullptr);
    EXPECT_EQ(typeface->font_file, m_file);
    EXPECT_NE(typeface->GetKerning(u'A', u'V'), 0.0);

    // A change of the installed fonts: the typeface reads its family again at its next use,
    // not the file it had.
    reload_substituted_typefaces();
    EXPECT_EQ(typeface->Face(), nullptr);
    ASSERT_NO_FATAL_FAILURE(HideTheFile());
    typeface->GetChar(u'C');
    EXPECT_EQ(typeface->Face(), nullptr);
    EXPECT_EQ(typeface->error_text, QStringLiteral("Could not find font"));
}
} // namespace
