// The fuzz targets' seeds of the ramp, keyhole and live-video shaders: the archive target's
// read as that target reads them, to their last byte, holding the classes they are there
// for; and the title document target's graphic of ramps, read as a file from memory, its
// ramps carrying the records of their pictures.
#include "render_test_support.h"

#include "core/kobj_list.h"
#include "core/memfile.h"
#include "core/uint_array.h"
#include "model/kgen_doc.h"
#include "model/layer.h"
#include "model/look.h"
#include "model/root.h"
#include "platform/archive.h"
#include "render/details.h"
#include "shell/checkpoint.h"
#include "render/keyhole.h"
#include "render/ramp.h"
#include "render/ramp_glyph_desc.h"
#include "support/test_env.h"

#include <QFile>
#include <QString>

namespace
{
// Reads one seed, for example fuzz/corpus/archive/made_12.arc for the target archive. A file that
// does not open is recorded as a failure, but the test goes on with what could be read.
QByteArray seed(const QString& target, const QString& name)
{
    QFile file(source_path(QStringLiteral("fuzz/corpus/%1/%2").arg(target, name)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    return file.readAll();
}
} // namespace

class ShaderFuzzSeedTest : public ProgramLinkRenderTest {};

TEST_F(ShaderFuzzSeedTest, TheArchiveTargetsShaderSeedsReadWhole)
{
    // count is the number of objects in the seed's list, and first_class is the serial class name
    // expected at its head.
    struct CASE {
        const char* name;
        const char* first_class;
        int count;
    };
    const CASE cases[] = {
        {"class_RAMP.arc", "RAMP", 1},         {"class_KEYHOLE.arc", "KEYHOLE", 1},
        {"class_VIDEO_SHDR.arc", "VIDEO_SHDR", 1}, {"class_RAMP_GLYPH_DESC.arc", "RAMP_GLYPH_DESC", 1},
        {"made_12.arc", "RAMP", 2},            {"made_13.arc", "KEYHOLE", 2},
        {"video_shader.arc", "VIDEO_SHDR", 2},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = seed(QStringLiteral("archive"), QString::fromLatin1(c.name));
        MEMFILE file;
        file.Attach(bytes.constData(), bytes.size());
        KOBJ_LIST list;
        UINT_ARRAY numbers;
        ARCHIVE reader(&file, ARCHIVE::load);
        // An archive is read in the order it was written: the list, then the numbers, then a
        // string. The string's value is not needed, but reading it moves to the end, so that
        // BytesLeft can prove nothing remains.
        list.Serialize(reader);
        numbers.Serialize(reader);
        reader.ReadString();
        EXPECT_EQ(reader.BytesLeft(), 0);
        // Has to hold before the head is used, since an empty list has no object to ask for its
        // class.
        ASSERT_EQ(list.GetCount(), c.count);
        EXPECT_STREQ(list.GetHead()->GetSerialClass()->name, c.first_class);
    }
    // The ramp made by the language keeps its values.
    const QByteArray bytes = seed(QStringLiteral("archive"), QStringLiteral("made_12.arc"));
    MEMFILE file;
    file.Attach(bytes.constData(), bytes.size());
    KOBJ_LIST list;
    ARCHIVE reader(&file, ARCHIVE::load);
    // Reads just the list this time; the numbers and the string behind it do not matter for the
    // ramp's values.
    list.Serialize(reader);
    const auto* ramp = dynamic_cast<const RAMP*>(list.GetHead());
    ASSERT_TRUE(ramp);
    EXPECT_EQ(ramp->group, 23);
    EXPECT_EQ(ramp->hilight_enabled, 1);
    EXPECT_EQ(ramp->hilight_direction, 106.0);
}

TEST_F(ShaderFuzzSeedTest, TheTitleTargetsGraphicOfRampsReadsWithTheirPictureRecords)
{
    const QByteArray bytes = seed(QStringLiteral("title_doc"), QStringLiteral("ramps.kvo"));
    MEMFILE file;
    file.SetFileArchiveFlag(1);
    file.Attach(bytes.constData(), bytes.size());
    KGEN_DOC graphic;
    // The test makes no file at this path. The content comes from the memory file passed along
    // with it.
    ASSERT_TRUE(graphic.LoadFromFile(QStringLiteral("/fuzz/title.kvo"), &file, 1));
    // The background is checked separately because the walk below looks at the details of nodes'
    // looks only.
    EXPECT_TRUE(dynamic_cast<RAMP*>(graphic.GetBackgroundShader()));
    int ramps = 0, recorded = 0, keyholes = 0;
    // Walks the whole tree from the root; a graphic without a root gives no rounds, and the counts
    // below then fail.
    for (KNODE* at = graphic.GetRootIfAny(); at; at = next_in_tree(at, graphic.GetRootIfAny())) {
        const auto* node = dynamic_cast<DNODE*>(at);
        // Nodes that are not DNODEs and nodes without a look end up with a null look, which the
        // inner loop's condition skips.
        const LOOK* look = node ? node->GetLook() : nullptr;
        for (int i = 0; look && i < look->GetDetailCount(); ++i) {
            const SHADER* shader = look->DetailAt(i)->Shader();
            keyholes += dynamic_cast<const KEYHOLE*>(shader) ? 1 : 0;
            if (const auto* ramp = dynamic_cast<const RAMP*>(shader)) {
                ++ramps;
                // Counts a ramp only if it has a cached glyph and that glyph's record offset is
                // above 0. The pointer is tested first, so a ramp without one adds 0.
                recorded += ramp->CachedGlyph() && ramp->CachedGlyph()->record_offset > 0 ? 1 : 0;
            }
        }
    }
    // The ramp counts are lower bounds, so not every ramp needs a record, but the keyhole must be
    // found exactly once.
    EXPECT_GE(ramps, 3);
    EXPECT_GT(recorded, 0);
    EXPECT_EQ(keyholes, 1);
}
