// The keyhole and live-video shaders: what the command makes, copies, archive forms, and a
// graphic that keeps its keyhole through its file while live video, which this program
// cannot show, is replaced and counted.
#include "render_test_support.h"

#include "core/memfile.h"
#include "model/kgen_doc.h"
#include "model/look.h"
#include "model/root.h"
#include "model/shape.h"
#include "platform/archive.h"
#include "pixels/color_shader.h"
#include "render/details.h"
#include "render/keyhole.h"
#include "support/language_support.h"

#include <QDir>

namespace
{
// Archives the object to memory and loads the bytes again as a new object, so a test can compare
// the two. The cast is unchecked: T must be the class that was archived. The bytes are declared
// before the file and the archive, so they outlive both.
template <class T>
KPTR<T> read_back(const KOBJ* object)
{
    const QByteArray bytes = ktest::archived(object);
    MEMFILE file;
    file.Attach(bytes.constData(), bytes.size());
    ARCHIVE archive(&file, ARCHIVE::load);
    return KPTR<T>(static_cast<T*>(archive.ReadObject(T::StaticSerialClass())));
}
} // namespace

class KeyholeTest : public ProgramLinkRenderTest {};

TEST_F(KeyholeTest, TheCommandMakesANewLetterGroupKeyholeEachTime)
{
    // Both keyholes are held at the same time. Were the first released before the second was made,
    // its address could be used again and the comparison of the pointers would prove nothing.
    KPTR<KEYHOLE> first = ktest::object_of<KEYHOLE>("keyhole");
    KPTR<KEYHOLE> second = ktest::object_of<KEYHOLE>("keyhole");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->group, 21);
    EXPECT_EQ(ktest::creating_text(first.get()), "keyhole");
    KPTR<KOBJ> clone(first->Clone());
    ASSERT_TRUE(dynamic_cast<KEYHOLE*>(clone.get()));
    EXPECT_TRUE(first->IsEquivalent(clone.get()));
    // Equivalence goes by content: two separately made keyholes are equivalent although their
    // pointers differ.
    EXPECT_TRUE(first->IsEquivalent(second.get()));
    KPTR<KEYHOLE> back = read_back<KEYHOLE>(first.get());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->group, 21);
}

TEST_F(KeyholeTest, LiveVideoKeepsItsPlacingThroughArchivesAndCopies)
{
    struct CASE {
        const char* name;
        bool fit, aspect;
        double h, v;
    };
    // The value 1e-3 has no exact binary form, so the exact comparison of the offsets below would
    // fail if the archive narrowed them to float. The negative values check that the sign
    // survives.
    const CASE cases[] = {{"the defaults", true, true, 0.0, 0.0},
                          {"not fitted", false, true, 12.5, -3.25},
                          {"fitted without its aspect", true, false, -100.0, 1e-3}};
    KPTR<VIDEO_SHDR> defaults(new VIDEO_SHDR);
    EXPECT_EQ(defaults->scale_to_fit, 1);
    EXPECT_EQ(defaults->maintain_aspect, 1);
    EXPECT_EQ(defaults->group, 21);
    EXPECT_EQ(defaults->GetAction(), nullptr);
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        KPTR<VIDEO_SHDR> video(new VIDEO_SHDR(c.fit, c.aspect, c.h, c.v));
        KPTR<VIDEO_SHDR> back = read_back<VIDEO_SHDR>(video.get());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->scale_to_fit, c.fit ? 1 : 0);
        EXPECT_EQ(back->maintain_aspect, c.aspect ? 1 : 0);
        EXPECT_EQ(back->h_offset, c.h);
        EXPECT_EQ(back->v_offset, c.v);
        EXPECT_TRUE(back->IsEquivalent(video.get()));
        KPTR<KOBJ> clone(video->Clone());
        EXPECT_TRUE(video->IsEquivalent(clone.get()));
        // True for the first case alone, whose values are the defaults. The second differs in fit
        // and in both offsets, the third in aspect and in both offsets, so each must be told apart
        // from the defaults.
        EXPECT_EQ(video->IsEquivalent(defaults.get()), c.fit && c.aspect && c.h == 0.0 && c.v == 0.0);
    }
    KPTR<KEYHOLE> keyhole(new KEYHOLE);
    // Another shader class and a null pointer both answer false, although a new keyhole has the
    // same group, 21, as the defaults.
    EXPECT_FALSE(defaults->IsEquivalent(keyhole.get()));
    EXPECT_FALSE(defaults->IsEquivalent(nullptr));
}

TEST_F(KeyholeTest, AGraphicKeepsItsKeyholeThroughItsFile)
{
    KPTR<LOOK> keyhole(Look("look (face (keyhole))"));
    AddShape(false, DRECT(-100, 50, 100, -50), keyhole.get(), "hole");
    KPTR<LOOK> video(Look("look (face @white)"));
    KPTR<VIDEO_SHDR> live(new VIDEO_SHDR(false, true, 4.0, 5.0));
    // The look is first made with a plain white face, then the live video takes the place of that
    // face's shader in detail 0, the detail read again after loading.
    video->DetailAt(0)->SetShader(live.get());
    AddShape(false, DRECT(-100, 150, 100, 100), video.get(), "video");
    const QString path = QDir(qEnvironmentVariable("TMPDIR", QDir::tempPath())).filePath("keyhole.kvo");
    ASSERT_EQ(document->SaveNative(path, true, false), 1);

    KGEN_DOC again;
    ASSERT_EQ(again.OpenFile(path, 0), 1);
    std::vector<const SHADER*> faces;
    // Walks the root's children in order, so the keyhole shape, added first, gives faces[0] and
    // the video shape faces[1]. The pointers stay owned by the loaded document, which outlives the
    // list.
    for (KNODE* at = again.GetRootIfAny()->GetFirstChild(); at; at = at->GetNext())
        if (auto* shape = dynamic_cast<SHAPE*>(at))
            faces.push_back(shape->GetLook()->DetailAt(0)->Shader());
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_TRUE(dynamic_cast<const KEYHOLE*>(faces[0]));
    // Live video has no picture here: a clear colour stands in and the load counts it.
    EXPECT_TRUE(dynamic_cast<const KCOLOR*>(faces[1]));
    EXPECT_EQ(again.GetLoadWarnings().video_substitutions, 1);
    EXPECT_EQ(again.GetLoadWarnings().keyhole_substitutions, 0);
}
