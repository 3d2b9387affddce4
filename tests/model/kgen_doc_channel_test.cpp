// What the channel controller asks of a title document without a window: a copy of
// another graphic (the transfers between preview and program), and the view operations
// that do nothing while no view shows the graphic.
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/root.h"
#include "model_fixture.h"
#include "video/tv_platform.h"

namespace
{
class KgenDocChannelTest : public ModelTest {
protected:
    // The names of the graphic's layers, in order.
    static QStringList LayerNames(const KGEN_DOC& document)
    {
        QStringList names;
        // Layers are numbered from 1, so the count itself is the last valid number.
        for (int n = 1; n <= document.GetLayerCount(); ++n) {
            QString name;
            document.GetLayerName(n, name);
            names << name;
        }
        return names;
    }
};

TEST_F(KgenDocChannelTest, ACopyTakesTheGraphicWithItsFileNameAndModifiedState)
{
    KGEN_DOC* source = Document();
    Run("@root = root");
    Run("rectangle box=(fbox 100 -100 -200 200) layer_name=\"Sky\"");
    Run("ellipse box=(fbox 50 -50 -60 60) layer_name=\"Sun\"");
    source->SetAssociatedClip(QStringLiteral("intro.cap"));
    source->SetPathText(QStringLiteral("/titles/weather.qvx"));
    // The source must be modified here, or the later check on the target could not show that the
    // modified state was carried over.
    ASSERT_TRUE(source->IsModified());

    KGEN_DOC target;
    target.OnNewDocument();
    target.CopyFrom(*source);
    EXPECT_EQ(LayerNames(target), QStringList({"Sky", "Sun"}));
    EXPECT_EQ(target.GetAssociatedClip(), "intro.cap");
    EXPECT_EQ(target.GetPathName(), "/titles/weather.qvx");
    EXPECT_TRUE(target.IsModified());
    // The copied root must point back to the document that now holds it, not to the source.
    EXPECT_EQ(target.GetRoot()->Document(), &target);

    // The copy is a graphic of its own.
    Run("rectangle box=(fbox -100 -200 -300 300) layer_name=\"Ground\"");
    // Run works on the fixture's document, the source. Its third layer must not appear in the
    // target, which would happen if the two shared one tree.
    EXPECT_EQ(LayerNames(*source), QStringList({"Sky", "Sun", "Ground"}));
    EXPECT_EQ(LayerNames(target), QStringList({"Sky", "Sun"}));
}

TEST_F(KgenDocChannelTest, TheSameFileUnmodifiedOnBothSidesIsNotCopiedAgain)
{
    KGEN_DOC* source = Document();
    Run("@root = root");
    Run("rectangle box=(fbox 100 -100 -200 200) layer_name=\"Sky\"");
    source->SetPathText(QStringLiteral("/titles/weather.qvx"));
    // Cleared last, since the commands above leave the document modified, and a copy is skipped
    // only when both sides are unmodified.
    source->SetModified(false);

    // The first path differs from the source's only in letter case and still counts as the same
    // file. Each of the other rows breaks one condition, the target's unmodified state or the
    // path, and so must be copied.
    const struct {
        const char* name;
        const char* target_path;
        bool target_modified;
        bool skipped;
    } cases[] = {
        {"same file, both unmodified", "/titles/WEATHER.qvx", false, true},
        {"the target changed since", "/titles/weather.qvx", true, false},
        {"another file", "/titles/news.qvx", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KGEN_DOC target;
        target.OnNewDocument();
        target.GetRoot();
        target.SetPathText(QString::fromUtf8(c.target_path));
        // Set after the root and the path, so that CopyFrom meets exactly the state the case
        // names.
        target.SetModified(c.target_modified);
        const int layers_before = target.GetLayerCount();
        target.CopyFrom(*source);
        if (c.skipped) {
            EXPECT_EQ(target.GetLayerCount(), layers_before);
            // The target keeps its own spelling, WEATHER in capitals; a copy would have brought
            // the source's lower-case path.
            EXPECT_EQ(target.GetPathName(), QString::fromUtf8(c.target_path));
        } else {
            EXPECT_EQ(LayerNames(target), QStringList({"Sky"}));
            EXPECT_EQ(target.GetPathName(), "/titles/weather.qvx");
            // For the target that was modified, this shows the source's clean state replacing its
            // own.
            EXPECT_FALSE(target.IsModified());
        }
    }
    // A graphic copied onto itself stays as it is.
    source->CopyFrom(*source);
    // Copying onto itself must not empty the tree before reading it, or Sky would be lost.
    EXPECT_EQ(LayerNames(*source), QStringList({"Sky"}));
}

TEST_F(KgenDocChannelTest, WithoutAWindowTheViewOperationsDoNothing)
{
    KGEN_DOC* document = Document();
    SOFTWARE_ONLY_PFORM platform;
    EXPECT_EQ(document->ConnectOutput(&platform, nullptr), 0);
    KGEN_DOC other;
    document->ExchangeOutputs(other);
    document->SetShowKey(true);
    // With no view to hold the setting, turning the key display on leaves it reading false.
    EXPECT_FALSE(document->GetShowKey());
    // These two calls have no result to check; the test asks only that they return without a view.
    document->ShowDrawGraphic();
    document->RepaintNow();
}
} // namespace
