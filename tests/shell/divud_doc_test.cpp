/*
 * Checks the document class DIVUD_DOC: what a new document starts with, how it matches rasters,
 * ranks change levels, picks its display kind, builds its title, empties itself, and works with
 * views and archives. Most tests are tables of rows, with a fresh document built for each row so
 * that nothing carries over. The document reads process-wide state such as the current raster and
 * the preferences, so the fixture sets that state before a test and resets it afterwards. The view
 * test uses no fixture.
 */
#include "doc_test_docs.h"
#include "test_doc_manager.h"

#include "core/errors.h"
#include "core/memfile.h"
#include "core/version.h"
#include "core/world_coords.h"
#include "klang/preference.h"
#include "platform/archive.h"
#include "platform/view_window.h"
#include "pixels/video_raster.h"

#include <gtest/gtest.h>
#include <optional>

namespace
{
class DivudDocTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        divud_doc_hooks() = DIVUD_DOC_HOOKS();
        // The world of a 16:9 HD standard.
        set_current_raster(VIDEO_RASTER(1920, 1080, 16.0 / 9.0), 0);
        set_world_height(480.0);
        // The program's templates, every kind's folder being /titles.
        DOC_TEMPLATE_HOOKS template_hooks;
        // The argument is ignored, so each kind gets the same folder; the expected titles below
        // depend on this path.
        template_hooks.get_default_dir = [](int) { return QStringLiteral("/titles"); };
        documents.emplace(template_hooks);
    }
    void TearDown() override
    {
        // The manager goes first, while the hooks and the raster it was built under are still in
        // place.
        documents.reset();
        divud_doc_hooks() = DIVUD_DOC_HOOKS();
        reset_video_world();
        reset_preferences();
    }

    // Optional so that SetUp can build it after the globals are set and TearDown can destroy it
    // before they are reset.
    std::optional<TEST_DOC_MANAGER> documents;
};

TEST_F(DivudDocTest, NewDocumentTakesTheCurrentRasterAndRelease)
{
    use_cap_size(1);   // the operator's setting reaches new documents
    // Has to be built after the preference and the raster are set, since no setter is called on it
    // before the checks.
    DIVUD_DOC document;
    EXPECT_EQ(document.GetKind(), -1);
    EXPECT_EQ(document.GetRaster().Width(), 1920);
    EXPECT_EQ(document.GetRaster().Height(), 1080);
    EXPECT_EQ(document.GetOutputRaster(), document.GetRaster());
    EXPECT_TRUE(document.MatchesCurrentRaster());
    EXPECT_EQ(document.GetRelease(), QString::fromLatin1(vellastro_release));
    EXPECT_EQ(document.GetBuildNumber(), vellastro_build_number);
    // The table of a document without pictures is not empty: it holds a single zero.
    EXPECT_EQ(document.GetPictureTable(), std::vector<uint32_t>{0});
    EXPECT_EQ(document.GetCapSize(), 1);
    EXPECT_DOUBLE_EQ(document.GetWorldScale(), 1.0);
    EXPECT_FALSE(document.IsModified());
}

// Width and height must be equal, while the aspect may differ slightly: 5e-7 off still matches and
// 2e-6 off does not.
TEST_F(DivudDocTest, RasterMatchesWithinTheAspectTolerance)
{
    VIDEO_RASTER a;
    a.Set(720, 486, 4.0 / 3.0);
    struct ROW {
        const char* name;
        int width, height;
        double aspect;
        bool matches;
    } rows[] = {
        {"same", 720, 486, 4.0 / 3.0, true},
        {"aspect within 1e-6", 720, 486, 4.0 / 3.0 + 5e-7, true},
        {"aspect off", 720, 486, 4.0 / 3.0 + 2e-6, false},
        {"other height", 720, 480, 4.0 / 3.0, false},
        {"other width", 640, 486, 4.0 / 3.0, false},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        VIDEO_RASTER b;
        b.Set(row.width, row.height, row.aspect);
        EXPECT_EQ(a.Matches(b), row.matches);
    }
}

// Among the levels 1 to 3 a lower request is ignored, so 3 followed by 1 stays 3. Requests of 0
// and -1 are exceptions and take effect even from 3, which is how a level gets cleared.
TEST_F(DivudDocTest, ChangeLevelIsNeverLoweredByALesserRequest)
{
    struct ROW {
        int from, request, result;
    } rows[] = {
        {0, 1, 1}, {0, 2, 2}, {0, 3, 3}, {1, 2, 2}, {2, 1, 2}, {3, 1, 3},
        {3, 2, 3}, {3, 0, 0}, {2, 0, 0}, {1, 3, 3}, {2, 7, 7}, {3, -1, -1},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(testing::Message() << row.from << " <- " << row.request);
        DIVUD_DOC document;
        document.SetChangeLevel(row.from);
        document.SetChangeLevel(row.request);
        EXPECT_EQ(document.GetChangeLevel(), row.result);
    }
}

// Only -5, -6 and -10 map to 1. Other negative kinds such as -1 and -4 pass through unchanged, so
// a test for "below zero" would be wrong. The three selectors are the ones GetDisplayKind returns
// for documents of kind 1.
TEST_F(DivudDocTest, TitleDocumentSelectorsNormalizeToKindOne)
{
    struct ROW {
        int kind, normalized;
    } rows[] = {{-5, 1}, {-6, 1}, {-10, 1}, {1, 1}, {-1, -1}, {-4, -4}, {0, 0}, {13, 13}};
    for (const ROW& row : rows)
        EXPECT_EQ(normalize_doc_kind(row.kind), row.normalized) << row.kind;
}

TEST_F(DivudDocTest, DisplayKindOfGraphicsDependsOnViewsAndNumber)
{
    // A made-up address, not an object: AddView, GetDisplayKind and RemoveView may store and
    // compare the pointer but must not follow it.
    auto* view = reinterpret_cast<DOC_VIEW*>(0x40);
    struct ROW {
        const char* name;
        int kind;
        bool view;
        int number;
        int display;
    } rows[] = {
        {"graphic without a window renders", 1, false, 1, -10},
        {"first graphic is program", 1, true, 1, -6},
        {"second graphic is preview", 1, true, 2, -5},
        {"style keeps its kind", 3, true, 2, 3},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        DIVUD_DOC document;
        document.SetKind(row.kind);
        document.SetChannel(row.number);
        if (row.view)
            document.AddView(view);
        EXPECT_EQ(document.GetDisplayKind(), row.display);
        // Also runs for the row that added no view, so removing an unknown view must do no harm.
        // The fake pointer is gone before the document is destroyed.
        document.RemoveView(view);
        EXPECT_EQ(document.GetView(), nullptr);
    }
}

// Number 1 is left out of the title and higher ones follow a dot. A path below the template's
// folder loses that prefix, so /titles/news/late.kvo shows as news/late.kvo; with flag 0x8 only
// "late" remains, without folder or extension.
TEST_F(DivudDocTest, TitleShowsTypeNumberPathAndModifiedMark)
{
    struct ROW {
        const char* name;
        uint32_t flags;
        int number;
        QString path;
        bool modified;
        QString title;
    } rows[] = {
        {"new and unsaved", 0, 1, QString(), false, "Vellastro Graphic - Untitled"},
        {"modified second graphic", 0, 2, "/titles/news/late.kvo", true, "Vellastro Graphic.2 - news/late.kvo*"},
        {"outside the template's folder", 0, 1, "/elsewhere/a.kvo", false, "Vellastro Graphic - /elsewhere/a.kvo"},
        {"bare file names", 0x8, 3, "/titles/news/late.kvo", false, "Vellastro Graphic.3 - late"},
    };
    DOC_TEMPLATE* graphic_template = documents->Template(kind_graphic);
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one template, so the flags are set again for each of them.
        graphic_template->SetFlags(row.flags);
        DIVUD_DOC document;
        document.SetKind(1);
        document.SetDocTemplate(graphic_template);
        document.SetChannel(row.number);
        document.SetPathText(row.path);
        document.SetModified(row.modified);
        EXPECT_EQ(document.GetTitle(), row.title);
    }
}

TEST_F(DivudDocTest, DocumentOfAnUnsaveableKindIsNeverModified)
{
    struct ROW {
        const char* name;
        int kind;
        bool saveable;
    } rows[] = {{"graphic", kind_graphic, true}, {"tools (flag 0x10)", kind_tools, false},
                {"no template", kind_clip_edit, false}};
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        DIVUD_DOC document;
        // Only the kind is set, no template, so whether the document can be saved has to follow
        // from the kind.
        document.SetKind(row.kind);
        document.SetModified(true);
        EXPECT_EQ(document.IsSaveable(), row.saveable);
        EXPECT_EQ(document.IsModified(), row.saveable);
        if (!row.saveable) {
            EXPECT_TRUE(document.SaveModified()) << "nothing to ask when nothing can be saved";
        }
    }
}

TEST_F(DivudDocTest, DeleteContentsResetsTheFileFields)
{
    const QString folder = fresh_folder("base");
    HDR_TEST_DOC source;
    source.SetComment("to be emptied");
    source.pictures.emplace_back(new HDR_TEST_PIC(1));
    source.pictures.emplace_back(new HDR_TEST_PIC(2));
    // Saving fills the picture table, so the test stops here on failure instead of checking a
    // reset of nothing.
    ASSERT_EQ(source.SaveNativeToFile(folder + "/a.kvo", true), 1);
    source.SetRelease("0.8");
    source.SetBuildNumber(0);
    // Kept whole: a reason after a long path is part of the text.
    source.GetLoadWarnings().SetErrorText(QString(300, 'e'));
    EXPECT_EQ(source.GetLoadWarnings().ErrorText(), QString(300, 'e'));
    // Two entries here against the single zero expected later show that DeleteContents really
    // replaces the table.
    ASSERT_EQ(source.GetPictureTable().size(), 2u);

    source.DeleteContents();
    EXPECT_TRUE(source.GetComment().isEmpty());
    EXPECT_EQ(source.GetRelease(), QString::fromLatin1(vellastro_release));
    EXPECT_EQ(source.GetBuildNumber(), vellastro_build_number);
    EXPECT_EQ(source.GetPictureTable(), std::vector<uint32_t>{0});
    EXPECT_EQ(source.GetPreviewOffset(), 0u);
    EXPECT_TRUE(source.GetLoadWarnings().ErrorText().isEmpty());
}
} // namespace

// A view of the window layer attaches to a document of the program and leaves it when it
// goes; the document never keeps a dangling view.
TEST(DivudDocViews, RealViewsAttachAndLeave)
{
    DIVUD_DOC document;
    {
        // Declared in an inner block so that it dies before the document. No detach is called: the
        // view's destructor has to take it off the document's list.
        DOC_VIEW view;
        view.AttachDocument(&document);
        EXPECT_EQ(document.ViewCount(), 1);
        EXPECT_EQ(document.GetView(), &view);
        EXPECT_EQ(view.GetDocument(), &document);
    }
    EXPECT_EQ(document.ViewCount(), 0);
    EXPECT_EQ(document.GetView(), nullptr);
}

// The title's document is what the object core's serialisers see through the archive: the
// release and build a newer schema is refused with, and the objects of one pass.
TEST_F(DivudDocTest, AnArchiveOfTheDocumentSharesEquivalentObjectsAndNamesItsRelease)
{
    DIVUD_DOC document;
    // Release and build come back in the exception text when the schema is refused at the end.
    document.SetRelease("4.2");
    document.SetBuildNumber(317);
    MEMFILE file;
    file.Reset(1);
    {
        ARCHIVE archive(&file, ARCHIVE::store, &document);
        EXPECT_EQ(archive_document(archive), static_cast<ARCHIVE_DOCUMENT*>(&document));
        EXPECT_EQ(archive_divud_doc(archive), &document);
        // Two separate objects with equal values; the counts of 1 below show that the document
        // keeps them as one.
        KPTR<KOBJ> a = new FBOX(0, 0, 4, 3), b = new FBOX(0, 0, 4, 3);
        a.Serialize(archive);
        b.Serialize(archive);
        // Writes schema 3, which the reader further down refuses because it accepts no higher than
        // 2.
        serialize_schema(archive, nullptr, 3);
    }
    EXPECT_EQ(document.SharedObjects().GetCount(), 1);
    EXPECT_EQ(document.ReferencedObjects().GetCount(), 1);

    file.Seek(0);
    {
        ARCHIVE reader(&file, ARCHIVE::load, &document);
        // Reading follows the order of writing: both objects, then the schema.
        KPTR<KOBJ> a, b;
        a.Serialize(reader);
        b.Serialize(reader);
        // Compares addresses, not values: both pointers must lead to the same loaded object.
        EXPECT_EQ(a.get(), b.get());
        try {
            serialize_schema(reader, nullptr, 2);
            // Reached only if the call returns normally. An exception of another type is not
            // caught here and fails the test through gtest.
            ADD_FAILURE() << "a newer schema was taken";
        } catch (const DIVUD_EXCEPTION& e) {
            EXPECT_EQ(e.Text(), QString("Incompatible Object created with Release 4.2 Build 317"));
        }
    }
    document.DeleteContents();
    // The list belongs to the class and not to this document, so DeleteContents alone is not
    // relied on to empty it.
    KOBJ::FreeTempList();
}
