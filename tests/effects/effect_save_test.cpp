// Frames of an effect written to disk: numbered Targa files at the raster's size that hold
// what effect_frame gives, key files named with "_key" before the extension whose grey is
// the alpha, the end of the effect ending a run without a last frame, a field a file, and
// what writes nothing (frames the wrong way round, no effect, no name, no movie writer).
#include "seq_fixture.h"

#include "effects/effect_doc.h"
#include "render/fbuf.h"
#include "support/language_support.h"
#include "video/movie_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace
{
class EffectSaveTest : public SeqTest {
protected:
    void SetUp() override
    {
        SeqTest::SetUp();
        MakeSolid(*program, 0xFFFFFFFF);
        MakeSolid(*preview, 0xFF804020);
        doc = std::make_unique<EFFECT_DOC>();
        current() = doc.get();
        m_previous_source = set_effect_doc_source([](bool) { return current(); });
        // No movie writer unless a test installs one.
        m_previous_writer = set_movie_writer_factory({});
        ASSERT_TRUE(folder.isValid());
    }
    void TearDown() override
    {
        set_movie_writer_factory(m_previous_writer);
        set_effect_doc_source(m_previous_source);
        current() = nullptr;
        doc.reset();
        SeqTest::TearDown();
    }
    static EFFECT_DOC*& current()
    {
        static EFFECT_DOC* document = nullptr;
        return document;
    }

    // The result of effect_save with these arguments (and a dissolve of the given frames).
    int Save(const QString& arguments, int frames = 10)
    {
        const QString text = QStringLiteral("effect_save effect=(dissolve rate=%1 units=frames insert=0) %2")
                                 .arg(frames)
                                 .arg(arguments);
        const ktest::TEXT_RESULT result = ktest::run_text(text);
        EXPECT_TRUE(result.error.isEmpty()) << qPrintable(result.error);
        return result.value.payload.i;
    }
    QString Path(const QString& name) const { return folder.filePath(name); }
    QStringList Files() const { return QDir(folder.path()).entryList(QDir::Files, QDir::Name); }

    // The pixels of an uncompressed Targa file exactly as stored (24 bits: alpha 255).
    static KPTR<FBUF> Read(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = file.readAll();
        if (bytes.size() < 18 || bytes[2] != 2)
            return {};
        const auto u8 = [&bytes](int at) { return int(uint8_t(bytes[at])); };
        const int width = u8(12) | u8(13) << 8;
        const int height = u8(14) | u8(15) << 8;
        const int depth = u8(16) / 8;
        const bool top_down = (u8(17) & 0x20) != 0;
        const int start = 18 + u8(0);
        if ((depth != 3 && depth != 4) || bytes.size() < start + qsizetype(width) * height * depth)
            return {};
        KPTR<FBUF> picture(new FBUF(width, height));
        for (int row = 0; row < height; ++row)
            for (int x = 0; x < width; ++x) {
                const int at = start + (row * width + x) * depth;
                const uint32_t alpha = depth == 4 ? uint32_t(u8(at + 3)) : 255u;
                picture->SetPixel(x, top_down ? row : height - 1 - row,
                                  alpha << 24 | uint32_t(u8(at + 2)) << 16 | uint32_t(u8(at + 1)) << 8 | uint32_t(u8(at)));
            }
        return picture;
    }

    QTemporaryDir folder;
    std::unique_ptr<EFFECT_DOC> doc;

private:
    EFFECT_DOC_SOURCE m_previous_source = nullptr;
    MOVIE_WRITER_FACTORY m_previous_writer;
};

bool same_pixels(const FBUF& a, const FBUF& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.GetPixel(x, y) != b.GetPixel(x, y))
                return false;
    return true;
}

bool grey_is_alpha(const FBUF& key)
{
    for (int y = 0; y < key.Height(); ++y)
        for (int x = 0; x < key.Width(); ++x) {
            const uint32_t p = key.GetPixel(x, y);
            const uint32_t a = p >> 24;
            if ((p & 0xFF) != a || ((p >> 8) & 0xFF) != a || ((p >> 16) & 0xFF) != a)
                return false;
        }
    return true;
}

TEST_F(EffectSaveTest, NumberedTargaFilesHoldTheFramesAndTheirKeys)
{
    EXPECT_EQ(Save(QStringLiteral("name=\"%1\" frame1=0 frame2=3").arg(Path("shot07.tga"))), 4);
    EXPECT_EQ(Files(), QStringList({"shot07.tga", "shot07_key.tga", "shot08.tga", "shot08_key.tga", "shot09.tga",
                                    "shot09_key.tga", "shot10.tga", "shot10_key.tga"}));
    EXPECT_FALSE(doc->IsHoldingStill()) << "each pass lets the held still go";
    for (int frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        const QString fill = Path(QStringLiteral("shot%1.tga").arg(7 + frame, 2, 10, QLatin1Char('0')));
        const QString key = Path(QStringLiteral("shot%1_key.tga").arg(7 + frame, 2, 10, QLatin1Char('0')));
        KPTR<FBUF> written = Read(fill);
        ASSERT_TRUE(written);
        EXPECT_EQ(written->Width(), 720);
        EXPECT_EQ(written->Height(), 486);
        const QString frame_text =
            QStringLiteral("effect_frame (dissolve rate=10 units=frames insert=0) frame=%1").arg(frame);
        auto* expected = dynamic_cast<FBUF*>(Run(frame_text));
        ASSERT_NE(expected, nullptr);
        EXPECT_TRUE(same_pixels(*written, *expected));
        KPTR<FBUF> grey = Read(key);
        ASSERT_TRUE(grey);
        EXPECT_EQ(grey->Height(), 486);
        EXPECT_TRUE(grey_is_alpha(*grey));
    }
}

TEST_F(EffectSaveTest, RunsThatWriteLessOrNothing)
{
    struct CASE {
        const char* name;
        const char* arguments;
        int frames;
        int result;
        QStringList files;
    };
    const CASE cases[] = {
        {"frame1 past frame2", "name=\"%1/a.tga\" frame1=3 frame2=2", 10, 0, {}},
        {"no last frame: the effect's end", "name=\"%1/b0.tga\"", 2, 3,
         {"b0.tga", "b0_key.tga", "b1.tga", "b1_key.tga", "b2.tga", "b2_key.tga"}},
        {"a field a file", "name=\"%1/c.tga\" type=frame_per_field frame1=0 frame2=1", 10, 4,
         {"c.tga", "c1.tga", "c2.tga", "c3.tga", "c1_key.tga", "c2_key.tga", "c3_key.tga", "c_key.tga"}},
        {"no name", "name=\"\"", 10, 0, {}},
        {"a movie with no writer", "name=\"%1/spin\" frame2=2", 10, 0, {}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& file : Files())
            QFile::remove(Path(file));
        EXPECT_EQ(Save(QString::fromLatin1(c.arguments).arg(folder.path()), c.frames), c.result);
        QStringList expected = c.files;
        expected.sort();
        QStringList files = Files();
        files.sort();
        EXPECT_EQ(files, expected);
        EXPECT_FALSE(doc->IsHoldingStill());
    }
}

TEST_F(EffectSaveTest, WithoutAnEffectTheSequencesCursorEventIsSaved)
{
    const ktest::TEXT_RESULT none = ktest::run_text(QStringLiteral("effect_save name=\"%1\"").arg(Path("x.tga")));
    EXPECT_EQ(none.value.payload.i, 0) << "no event, nothing written";
    EXPECT_TRUE(Files().isEmpty());
    ASSERT_TRUE(Run("dissolve rate=10 units=frames") != nullptr);
    ASSERT_EQ(seq->GetEventCount(), 1);
    seq->SetCursor(0);
    const ktest::TEXT_RESULT saved =
        ktest::run_text(QStringLiteral("effect_save name=\"%1\" frame2=1").arg(Path("x.tga")));
    EXPECT_TRUE(saved.error.isEmpty()) << qPrintable(saved.error);
    EXPECT_EQ(saved.value.payload.i, 2);
    EXPECT_EQ(Files(), QStringList({"x.tga", "x1.tga", "x1_key.tga", "x_key.tga"}));
}
} // namespace
