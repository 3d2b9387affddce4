// Glyphs and glyph descriptors: the reuse test, the glyph a descriptor holds, the archive
// forms in memory and in document files, and glyph records read back from a file.
#include "../render/glyph_test_pictures.h"
#include "render_test_support.h"

#include "core/memfile.h"
#include "model/kgen_doc.h"
#include "model/look.h"
#include "model/shape.h"
#include "model/shape_glyph_desc.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "render/glyph.h"
#include "render/glyph_manager.h"
#include "pixels/pixarr.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <thread>

namespace
{
using glyph_pictures::coverage_picture;
using glyph_pictures::memory_bytes;
using glyph_pictures::raster_720;

// The shift is added to a default matrix, so the result differs from DMATRIX() in nothing but its
// translation. The reuse test relies on that when it shifts by amounts near the tolerance.
DMATRIX translated(double x, double y)
{
    DMATRIX m;
    m.AddTranslation(x, y, 0.0);
    return m;
}

// Reads one object from bytes in memory. The file and the archive end with the call, while the
// bytes stay the caller's. ReadObject is given the class to expect, so the cast itself checks
// nothing. What it throws on bad input passes through to the caller, and each caller takes the
// answer into a KPTR or hands it to KOBJ::Release.
KOBJ* read_memory(const QByteArray& bytes, SERIAL_OBJECT* document = nullptr,
                  const SERIAL_CLASS* expected = GLYPH_DESC::StaticSerialClass())
{
    MEMORY_FILE file;
    file.Attach(bytes.constData(), bytes.size());
    ARCHIVE reader(&file, ARCHIVE::load, document);
    return static_cast<KOBJ*>(reader.ReadObject(expected));
}
} // namespace

class GlyphTest : public RenderTest {
protected:
    // Each call adds a new shape with an equal look and a height of 100. Two calls with one width
    // therefore give distinct objects that differ in nothing the test set, as the case of the
    // similar shape needs.
    SHAPE* Shape(double width)
    {
        KPTR<LOOK> look(Look("look (face (rgb 100 0 0))"));
        return AddShape(false, DRECT(0, 100, width, 0), look.get());
    }
};

TEST_F(GlyphTest, TheReuseTestWeighsSourceRasterQualityAndTransform)
{
    SHAPE* shape = Shape(100);
    SHAPE* similar = Shape(100);
    SHAPE* wider = Shape(120);
    const VIDEO_RASTER raster_576(720, 576, aspect_4x3);
    // Each row after the first changes one thing of the cached side or the asked quality. The
    // asked side keeps the same shape, the 720 raster and a default transform, so a wrong answer
    // points at a single property. The last two rows sit on either side of the tolerance: 0.000005
    // is half of 1e-5, and 0.00002 is twice it.
    const struct {
        const char* name;
        SHAPE* cached_shape;
        VIDEO_RASTER cached_raster;
        int cached_quality;
        DMATRIX cached_transform;
        int asked_quality;
        bool matches;
    } cases[] = {
        {"equal", shape, raster_720, 2, DMATRIX(), 2, true},
        {"a similar shape", similar, raster_720, 2, DMATRIX(), 2, true},
        {"quality 2 served by a cached 4", shape, raster_720, 4, DMATRIX(), 2, true},
        {"quality 4 not served by a cached 2", shape, raster_720, 2, DMATRIX(), 4, false},
        {"another raster", shape, raster_576, 2, DMATRIX(), 2, false},
        {"another shape size", wider, raster_720, 2, DMATRIX(), 2, false},
        {"a transform within 1e-5", shape, raster_720, 2, translated(0.000005, 0.0), 2, true},
        {"a transform beyond 1e-5", shape, raster_720, 2, translated(0.00002, 0.0), 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KPTR<TEST_GLYPH_DESC> cached(new TEST_GLYPH_DESC(c.cached_shape, c.cached_transform, c.cached_raster,
                                                         c.cached_quality));
        KPTR<TEST_GLYPH_DESC> asked(new TEST_GLYPH_DESC(shape, DMATRIX(), raster_720, c.asked_quality));
        // The order of the two matters, as quality is weighed one way only: a cached 4 serves a
        // request for 2, but a cached 2 does not serve a request for 4.
        EXPECT_EQ(asked->Matches(cached.get()), c.matches);
    }
    KPTR<TEST_GLYPH_DESC> any(new TEST_GLYPH_DESC(shape, DMATRIX(), raster_720, 2));
    EXPECT_FALSE(any->Matches(nullptr));
    // A copy of the shape is what the glyph was made from: later edits do not reach it.
    EXPECT_NE(any->SourceOwner(), static_cast<KOBJ*>(static_cast<LAYER*>(shape)));
}

TEST_F(GlyphTest, AGlyphCountsItsPicturesAndAFinalDescriptorHasNone)
{
    KPTR<TEST_GLYPH_DESC> descriptor(new TEST_GLYPH_DESC(Shape(100), DMATRIX(), raster_720, 4));
    KPTR<PIXARR> a(coverage_picture(10, 10, 255));
    KPTR<PIXARR> b(coverage_picture(20, 5, 128));
    // CreateGlyph is not called here: attaching pictures must be enough to give the descriptor a
    // glyph.
    descriptor->AttachImage(a.get());
    descriptor->AttachImage(b.get());
    GLYPH* glyph = descriptor->Glyph();
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->size, a->DataSize() + b->DataSize());
    EXPECT_EQ(glyph->owner, descriptor.get());
    EXPECT_FALSE(descriptor->HasGlyph());   // not complete yet
    // Set by hand, as no render step runs in this test. HasGlyph answers for a finished glyph, not
    // for a mere pointer.
    glyph->complete = 1;
    EXPECT_TRUE(descriptor->HasGlyph());
    descriptor->SetGlyph(nullptr);          // keeps the glyph
    EXPECT_EQ(descriptor->Glyph(), glyph);
    // A final state outweighs a complete glyph: HasGlyph turns false although the glyph is still
    // attached. Only ReleaseGlyph below takes it away.
    descriptor->SetState(1);
    EXPECT_FALSE(descriptor->HasGlyph());
    descriptor->ReleaseGlyph();
    EXPECT_EQ(descriptor->Glyph(), nullptr);
}

TEST_F(GlyphTest, MemoryArchivesKeepTheGlyphAndQualityAndTakeTheSecondTransform)
{
    const DMATRIX first = translated(3.5, 7.25);
    const DMATRIX second = translated(9.5, 1.25);
    // The descriptor is made with the second matrix alone. The first is kept for patching the
    // bytes further down, so the two must differ.
    KPTR<TEST_GLYPH_DESC> descriptor(new TEST_GLYPH_DESC(Shape(100), second, raster_720, 2));
    descriptor->CreateGlyph();
    while (!descriptor->HasGlyph())
        descriptor->RenderStep(true);
    QByteArray bytes = memory_bytes(descriptor.get());

    KPTR<TEST_GLYPH_DESC> read(dynamic_cast<TEST_GLYPH_DESC*>(read_memory(bytes)));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->quality, 2);
    EXPECT_TRUE(read->raster.Matches(raster_720));
    ASSERT_TRUE(read->HasGlyph());
    EXPECT_EQ(read->Glyph()->size, descriptor->Glyph()->size);
    EXPECT_TRUE(read->transform == second);

    // The transform stands twice; the first copy is not the one read.
    MEMFILE one;
    // Each matrix is stored alone to learn its exact bytes, which serve as the search pattern and
    // as the replacement.
    ARCHIVE matrix_writer(&one, ARCHIVE::store);
    DMATRIX written = second;
    written.Serialize(matrix_writer);
    const QByteArray second_bytes(reinterpret_cast<const char*>(one.Data()), int(one.Length()));
    MEMFILE other;
    ARCHIVE other_writer(&other, ARCHIVE::store);
    DMATRIX changed = first;
    changed.Serialize(other_writer);
    const QByteArray first_bytes(reinterpret_cast<const char*>(other.Data()), int(other.Length()));
    // With equal lengths the replacement leaves everything behind it in place. Otherwise the read
    // could fail for a shifted archive and say nothing about the transform.
    ASSERT_EQ(first_bytes.size(), second_bytes.size());
    // Looking for the pattern twice in a row finds the stored pair, not a chance single match.
    // Only the first of the two is then overwritten.
    const qsizetype at = bytes.indexOf(second_bytes + second_bytes);
    ASSERT_GE(at, 0);
    bytes.replace(at, second_bytes.size(), first_bytes);
    KPTR<TEST_GLYPH_DESC> patched(dynamic_cast<TEST_GLYPH_DESC*>(read_memory(bytes)));
    ASSERT_TRUE(patched);
    EXPECT_TRUE(patched->transform == second);
}

TEST_F(GlyphTest, ADamagedOrNewerArchiveIsRefused)
{
    KPTR<TEST_GLYPH_DESC> descriptor(new TEST_GLYPH_DESC(Shape(100), DMATRIX(), raster_720, 2));
    const QByteArray bytes = memory_bytes(descriptor.get());
    // The descriptor part's schema word (6) follows the class records.
    const qsizetype at = bytes.indexOf(QByteArray("\x06\x00", 2));
    ASSERT_GT(at, 0);
    QByteArray newer = bytes;
    // The word is stored low byte first, so changing this one byte turns schema 6 into 7.
    newer[at] = 7;
    // Release takes the object if the read succeeds after all, so a failing expectation does not
    // leak it as well.
    EXPECT_THROW(KOBJ::Release(read_memory(newer)), std::exception);
    // Cuts of 1, 8, 15 and so on bytes, each shorter than the whole archive, so every one of them
    // must throw.
    for (int cut = 1; cut < bytes.size(); cut += 7) {
        SCOPED_TRACE(cut);
        EXPECT_THROW(KOBJ::Release(read_memory(bytes.left(cut))), std::exception);
    }
    // Frees whatever the refused reads left in the temp list, so that it cannot disturb the
    // instance counts taken below.
    KOBJ::FreeTempList();

    // Back-references that close a loop: refused, and nothing is left alive.
    const struct {
        const char* name;
        const char* base64;
        const SERIAL_CLASS* expected;
    } looped[] = {
        {"a picture of the glyph naming the descriptor being read as its child",
         "//8BABAAU0hBUEVfR0xZUEhfREVTQwEAAQAGAAEAAAD//wEABQBHTFlQSAEAAQD//wEABgBQSVhBUlIBAAEAAgAAAAAAAAAAAAAA"
         "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAx"
         "AABIREVT8wAAQwE=",
         GLYPH_DESC::StaticSerialClass()},
        {"a descriptor below a glyph holding that glyph, then a damaged child",
         "//8BAAUAR0xZUEgBAAEA//8BABAAU0hBUEVfR0xZUEhfREVTQwEAAQAGAAEAAAACAAAAAP////////////////////////////"
         "//////////////////////////////////////////////////////////////////////////////////////////////////"
         "AAAABQAA",
         GLYPH::StaticSerialClass()},
        {"a face below a glyph listing that glyph among its characters, so that the refusal frees it",
         "//8BAAUAR0xZUEgBAAEA//8BAAUARE5PREUBAAAAAAD//wEACABUWVBFRkFDRQAAAAADAAAAAgAAAAAAAAAAAAAAAAAAAAAAAAAA"
         "AABURkNfREVTQwEAS0NPSVRHTlM=",
         GLYPH::StaticSerialClass()},
    };
    for (const auto& entry : looped) {
        SCOPED_TRACE(entry.name);
        // Counted anew for each entry, so a leak in one does not make the next one fail too. The
        // comparison comes after FreeTempList, since objects still in that list would count as
        // alive.
        const int32_t glyphs = GLYPH::kclass_GLYPH.instance_count;
        const int32_t pictures = PIXARR::kclass_PIXARR.instance_count;
        const int32_t shape_descriptors = SHAPE_GLYPH_DESC::kclass_SHAPE_GLYPH_DESC.instance_count;
        EXPECT_THROW(KOBJ::Release(read_memory(QByteArray::fromBase64(entry.base64), nullptr, entry.expected)),
                     std::exception);
        KOBJ::FreeTempList();
        EXPECT_EQ(GLYPH::kclass_GLYPH.instance_count, glyphs);
        EXPECT_EQ(PIXARR::kclass_PIXARR.instance_count, pictures);
        EXPECT_EQ(SHAPE_GLYPH_DESC::kclass_SHAPE_GLYPH_DESC.instance_count, shape_descriptors);
    }
}

TEST_F(GlyphTest, AFileSaveKeepsGlyphsAsRecordsThatAreReadBackUntilTheFileChanges)
{
    const QString path = test_root_dir() + QStringLiteral("/glyph_records.kvo");
    KPTR<TEST_GLYPH_DESC> descriptor(new TEST_GLYPH_DESC(Shape(100), DMATRIX(), raster_720, 2));
    descriptor->CreateGlyph();
    while (!descriptor->HasGlyph())
        descriptor->RenderStep(true);
    const uint32_t glyph_size = descriptor->Glyph()->size;
    document->SetPathText(path);
    {
        DISK_FILE file;
        file.Open(path, DISK_FILE::Create | DISK_FILE::WriteOnly);
        // Four bytes ahead of the object, so it does not start at offset 0. The reader below has
        // to seek past them.
        file.Write("body", 4);
        ARCHIVE writer(&file, ARCHIVE::store, document.get());
        // Writing the descriptor with the document's archive enters its glyph in the document's
        // record list, hence the count of 1. The record itself is written by WriteGlyphRecords,
        // which must follow while the file is still open.
        writer.WriteObject(descriptor.get());
        EXPECT_EQ(document->MakeGlyphRecordList()->Count(), 1);
        document->WriteGlyphRecords(file);
        EXPECT_GT(descriptor->record_offset, 0);
        file.Close();
    }

    DISK_FILE file;
    file.Open(path, DISK_FILE::ReadOnly);
    file.Seek(4);
    ARCHIVE reader(&file, ARCHIVE::load, document.get());
    // The file is closed right after this read, so LoadStoredGlyph below cannot use this handle
    // and depends on the path name and the record offset.
    KPTR<TEST_GLYPH_DESC> read(static_cast<TEST_GLYPH_DESC*>(reader.ReadObject(GLYPH_DESC::StaticSerialClass())));
    file.Close();
    ASSERT_TRUE(read);
    // The descriptor was written with quality 2, but one read from a document file comes back with
    // file_quality. It has no glyph until its record is loaded.
    EXPECT_EQ(read->quality, GLYPH_DESC::file_quality);
    EXPECT_EQ(read->record_offset, descriptor->record_offset);
    EXPECT_EQ(read->GetPathName(), path);
    EXPECT_EQ(read->Glyph(), nullptr);
    EXPECT_FALSE(read->IsStoredInStyle());
    ASSERT_TRUE(read->LoadStoredGlyph());
    ASSERT_TRUE(read->HasGlyph());
    EXPECT_EQ(read->Glyph()->size, glyph_size);

    // A file changed since the offset was read: the record is forgotten and built again.
    read->ReleaseGlyph();
    QFile touched(path);
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    // Qt needs the file open to set its time. The content stays the same, so the changed time
    // alone must make the record invalid.
    touched.setFileTime(QFileInfo(path).lastModified().addSecs(5), QFileDevice::FileModificationTime);
    touched.close();
    EXPECT_FALSE(read->LoadStoredGlyph());
    EXPECT_EQ(read->record_offset, 0);
    // With the offset at 0 there is no record left to try, and a second call is refused as well.
    EXPECT_FALSE(read->LoadStoredGlyph());
}

