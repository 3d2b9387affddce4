// The custom typeface document's folder watch in the running program: a .FAC file rewritten
// by another process is read again by the titles at an idle pass.
#include "editviews/face/face_doc.h"
#include "../editviews/editviews_fixture.h"
#include "../editviews/face_letters.h"

#include "geometry/polydata.h"
#include "render/tfchar.h"
#include "render/typeface.h"
#include "shell/doc_manager.h"
#include "shell/doc_template.h"
#include "shell/idle_loop.h"
#include "support/app_in_process.h"
#include "support/language_support.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <vector>

using face_letters::draw_letter;

namespace
{
class FaceDocTest : public face_letters::LetterFolder<ProgramInProcess> {
protected:
    void SetUp() override
    {
        ASSERT_NE(StartOnAnEmptyPreview(), nullptr);
        MakeLetterFolder();
    }

    static QString Run(const QString& text) { return ktest::run_text(text).error; }

};
} // namespace

// The face folder's watch: another process rewrites a .FAC file there and, with nothing
// asked of the program, the typeface the titles use is read again from it.
TEST_F(FaceDocTest, TheFolderWatchReadsARewrittenFileAgain)
{
    DOC_MANAGER* manager = get_doc_manager();
    ASSERT_NE(manager, nullptr);
    DOC_TEMPLATE* faces = manager->GetTemplate(5);
    ASSERT_NE(faces, nullptr);
    const QString old_watched = faces->GetWatchedFolder();
    const QString old_face = face_directory();
    set_face_directory(folder);
    faces->WatchFolder(folder);
    ASSERT_TRUE(faces->IsWatching());

    ASSERT_EQ(Run(QStringLiteral("cface function=importfile code=65 name=\"%1\"").arg(letter_a)), "");
    const QString path = QDir(folder).filePath(QStringLiteral("Watched.FAC"));
    ASSERT_EQ(face->SaveNative(path, true, false), 1);
    ASSERT_EQ(Run(QStringLiteral("cface function=importfile code=65 name=\"%1\"").arg(letter_o)), "");
    const QString other = QDir(test_root_dir()).filePath(QStringLiteral("Other.FAC"));
    ASSERT_EQ(face->SaveNative(other, true, false), 1);

    // A title types in the typeface: its font holds it, so only the watch reads it again.
    const QString name = QStringLiteral("Watched (Kavo)");
    ASSERT_EQ(Run(QStringLiteral("field box=(fbox -60 -180 -160 160) font=(font \"%1\" size=100.) string=\"A\"").arg(name)),
              "");
    TYPEFACE* before = find_typeface(name);
    ASSERT_NE(before, nullptr);
    ASSERT_EQ(before->custom, 1);
    ASSERT_NE(before->GetChar(u'A'), nullptr);
    const std::vector<POLYDATA::POINT> points_before = before->GetChar(u'A')->outline->Points();

    // A later time than the one read, however coarse the file system's clock.
    ASSERT_NO_FATAL_FAILURE(face_letters::copy_over_later(other, path));

    // The watch is polled at idle; the operator's next key or click brings an idle pass, here
    // the test asks for one.
    const auto read_again = [&] {
        idle_loop().RequestIdleUpdate();
        TYPEFACE* now = find_typeface(name);
        TFCHAR* a = now ? now->GetChar(u'A') : nullptr;
        return a && a->outline && a->outline->Points() != points_before;
    };
    EXPECT_TRUE(run_events_until(read_again, 120000));
    EXPECT_EQ(reload_changed_typefaces(), 0);
    forget_typeface(name);
    faces->WatchFolder(old_watched);
    set_face_directory(old_face);
}
