// The .mot file, byte for byte: files of schemas 1, 3, 4, 5 and 6 written by a Python writer
// (python3's struct module, from the file layout) are read here and are the very bytes this
// program writes for the same motion; the files written here are decoded by a Python
// reader. Then the checks of reading and writing: the schema chosen, a stored affected
// channel of all ones, old sprite lists converted, damaged counts and non-finite numbers
// refused, a refused open leaving the default motion with the error kept, a refused save
// leaving the old file as it was, and appending a file as one undo step.
#include "motion_doc_fixture.h"
#include "motion_records_fixture.h"

#include "core/rescalable.h"
#include "core/version.h"
#include "geometry/curve.h"
#include "motion/motion_obj.h"
#include "motion/motion_param.h"
#include "motion/motion_rules.h"
#include "motion/spline_motion_desc.h"
#include "shell/undoer.h"
#include "support/test_env.h"
#include "support/undo_scope.h"
#include "support/tool_locale.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Writes the files the "write" cases describe and decodes the files the "read" paths name.
const std::string file_script = std::string(motion_records_reader_py) + R"PY(
def text(s):
    return b'\xff' + struct.pack('<HB', 0xFFFE, len(s)) + s.encode('utf-16-le')

def header(h):
    return (b'kavo' + struct.pack('<HHH', 1, 1, 10) + b'MOTION_DOC' + text(h['release']) +
            struct.pack('<Iiidd', h['build'], h['width'], h['height'], h['aspect'], h['world_height']) +
            text('') + struct.pack('<II', 0, 0))

def fixed_desc(d):
    b = struct.pack('<H', 3) + struct.pack('<dddddd', 1, 1, 1, 1, 0, 0) + struct.pack('<9d', *([0] * 9))
    b += struct.pack('<I', 0)
    b += struct.pack('<8d', d['entry_opacity'], d['start'], 0, d['exit_opacity'], d['end'], d['q'], 0, 0)
    words = [0] * 11
    words[5] = 5
    words[10] = d['hold']
    return b + struct.pack('<11I', *words)

def sprites(items):
    b = struct.pack('<HH', 1, len(items))
    seen = {}
    number = 1
    for s in items:
        name = s['class']
        if name in seen:
            b += struct.pack('<H', 0x8000 | seen[name])
            number += 1
        else:
            b += struct.pack('<HHH', 0xFFFF, 1, len(name)) + name.encode('ascii')
            seen[name] = number
            number += 2
        b += struct.pack('<H', 2) + fixed_desc(s) + struct.pack('<iiI', s['first'], s['last'], s['outgoing'])
    return b

def body(c):
    s = c['schema']
    b = struct.pack('<H', s)
    b += sprites(c['sprites']) if s == 1 else bytes.fromhex(c['list'])
    if s >= 3: b += struct.pack('<I', c['preview_over_program'])
    if s >= 4: b += struct.pack('<I', c['reserved'])
    if s >= 5: b += struct.pack('<dII', c['rate'], c['units'], c['gpi'])
    if s >= 6: b += struct.pack('<I', c['affected'])
    return b

def read_header(r):
    assert r.d[:4] == b'kavo'
    r.i = 4
    form, schema, n = r.take('HHH')
    name = r.d[r.i:r.i + n].decode('ascii'); r.i += n
    release = r.text()
    build, width, height, aspect, world = r.take('Iiidd')
    comment = r.text()
    count = r.take('I') if form >= 2 else 1
    r.take('I')
    for _ in range(count): r.take('I')
    if form >= 3: r.take('I')
    if form == 4: r.take('I')
    return {'form': form, 'class': name, 'release': release, 'build': build}

def read_body(r):
    s = r.take('H')
    list_schema, count = r.take('HH')
    objects = []
    kinds = {'GRAPHIC_MOTION_OBJ': motion_obj, 'ALL_LAYERS_MOTION_OBJ': motion_obj, 'BACKGROUND_MOTION_OBJ': motion_obj,
             'LAYER_MOTION_OBJ': motion_obj, 'CURVE': curve}
    for _ in range(count):
        o = r.obj(kinds)
        objects.append({'class': o['class'], 'outgoing': o['body']['outgoing'],
                        'start': o['body']['motion']['timing']['values'][0],
                        'end': o['body']['motion']['timing']['values'][1]})
    out = {'schema': s, 'list_schema': list_schema, 'objects': objects}
    if s >= 3: out['preview_over_program'] = r.take('I')
    if s >= 4: out['reserved'] = r.take('I')
    if s >= 5: out['rate'], out['units'], out['gpi'] = r.take('dII')
    if s >= 6: out['affected'] = r.take('I')
    return out

job = json.load(sys.stdin)
for c in job['write']:
    with open(c['path'], 'wb') as f:
        f.write(header(job['header']) + body(c))
out = []
for path in job['read']:
    r = Reader(open(path, 'rb').read())
    h = read_header(r)
    b = read_body(r)
    out.append({'header': h, 'body': b, 'used': r.i, 'size': len(r.d)})
json.dump(out, sys.stdout)
)PY";

QJsonArray run_python(const QJsonObject& job)
{
    QProcess process;
    pin_tool_locale(process);
    process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromStdString(file_script)});
    EXPECT_TRUE(process.waitForStarted(60000));
    process.write(QJsonDocument(job).toJson(QJsonDocument::Compact));
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    return QJsonDocument::fromJson(process.readAllStandardOutput()).array();
}

QByteArray file_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class MotionFileTest : public MotionDocTest {
protected:
    QString Path(const QString& name) const { return dir.filePath(name); }

    // The object list of the document as a document file writes it.
    QByteArray ListBytes()
    {
        return stored_bytes([&](ARCHIVE& a) { document->Objects().Serialize(a); }, ARCHIVE_KIND::file);
    }

    QJsonObject Header() const
    {
        const VIDEO_RASTER& raster = document->GetRaster();
        return QJsonObject{{"release", QString::fromLatin1(vellastro_release)},
                           {"build", vellastro_build_number},
                           {"width", raster.Width()},
                           {"height", raster.Height()},
                           {"aspect", raster.aspect},
                           {"world_height", world_height()}};
    }

    QTemporaryDir dir;
};
} // namespace

TEST_F(MotionFileTest, PythonsFilesAreOursAndOursDecodeThere)
{
    ASSERT_TRUE(dir.isValid());
    document->Reset();
    document->MakeDefaultObjects();
    const QString list = QString::fromLatin1(ListBytes().toHex());

    struct CASE {
        uint16_t schema;
        double rate;
        uint32_t units, gpi, affected, reserved, preview_over_program;
    };
    const CASE cases[] = {
        {3, 3.0, 0, 0, 0, 0, 1},
        {4, 3.0, 0, 0, 0, 7, 0},
        {5, 2.5, 0, 0, 0, 0, 0},
        {5, 3.0, 1, 1, 0, 0, 0},
        {6, 3.0, 0, 0, 1, 0, 1},
    };
    QJsonArray write, read;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const CASE& c = cases[i];
        document->SetRate(c.rate);
        document->SetRateUnits(c.units);
        document->SetWaitForGpi(c.gpi);
        document->SetAffectedChannel(c.affected);
        document->SetReservedWord(c.reserved);
        document->SetCompositeOrder(c.preview_over_program);
        EXPECT_EQ(document->GetSchemaToWrite(), c.schema) << i;
        const QString ours = Path(QStringLiteral("ours%1.mot").arg(i));
        ASSERT_EQ(document->SaveNative(ours, true, false), 1);
        read.append(ours);
        write.append(QJsonObject{{"path", Path(QStringLiteral("python%1.mot").arg(i))},
                                 {"schema", c.schema},
                                 {"list", list},
                                 {"rate", c.rate},
                                 {"units", int(c.units)},
                                 {"gpi", int(c.gpi)},
                                 {"affected", int(c.affected)},
                                 {"reserved", int(c.reserved)},
                                 {"preview_over_program", int(c.preview_over_program)}});
    }
    const QJsonArray decoded = run_python(QJsonObject{{"header", Header()}, {"write", write}, {"read", read}});
    ASSERT_EQ(decoded.size(), qsizetype(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const CASE& c = cases[i];
        const QString python = Path(QStringLiteral("python%1.mot").arg(i));
        const QString ours = Path(QStringLiteral("ours%1.mot").arg(i));
        EXPECT_EQ(file_bytes(python).toHex(), file_bytes(ours).toHex());

        const QJsonObject result = decoded[qsizetype(i)].toObject();
        EXPECT_EQ(result["used"].toInt(), result["size"].toInt());
        EXPECT_EQ(result["header"].toObject()["class"].toString(), QStringLiteral("MOTION_DOC"));
        const QJsonObject body = result["body"].toObject();
        EXPECT_EQ(body["schema"].toInt(), c.schema);
        EXPECT_EQ(body["list_schema"].toInt(), 1);
        const QJsonArray objects = body["objects"].toArray();
        ASSERT_EQ(objects.size(), 2);
        EXPECT_EQ(objects[0].toObject()["class"].toString(), QStringLiteral("GRAPHIC_MOTION_OBJ"));
        EXPECT_EQ(objects[0].toObject()["outgoing"].toInt(), 1);
        EXPECT_EQ(objects[0].toObject()["end"].toDouble(), 0.1);
        EXPECT_EQ(objects[1].toObject()["outgoing"].toInt(), 0);
        EXPECT_EQ(body["preview_over_program"].toInt(), int(c.preview_over_program));
        if (c.schema >= 5) {
            EXPECT_EQ(body["rate"].toDouble(), c.rate);
            EXPECT_EQ(body["units"].toInt(), int(c.units));
            EXPECT_EQ(body["gpi"].toInt(), int(c.gpi));
        }

        // Python's file read here, and written again the same.
        MOTION_DOC* reread = document;
        ASSERT_EQ(reread->OpenFile(python, 0), 1) << reread->GetLoadWarnings().ErrorText().toStdString();
        EXPECT_EQ(reread->GetObjectCount(), 2);
        EXPECT_EQ(reread->GetRate(), c.rate);
        EXPECT_EQ(reread->GetRateUnits(), c.units);
        EXPECT_EQ(reread->GetWaitForGpi(), c.gpi);
        EXPECT_EQ(reread->GetAffectedChannel(), c.affected);
        EXPECT_EQ(reread->GetReservedWord(), c.reserved);
        EXPECT_EQ(reread->GetPreviewOverProgram(), c.preview_over_program);
        EXPECT_EQ(reread->GetCurrentObjectIndex(), 0);
        EXPECT_FALSE(reread->IsModified());
        const QString again = Path(QStringLiteral("again%1.mot").arg(i));
        ASSERT_EQ(reread->SaveNative(again, true, false), 1);
        EXPECT_EQ(file_bytes(again).toHex(), file_bytes(python).toHex());
    }
}

TEST_F(MotionFileTest, AnAffectedChannelOfAllOnesReadsAsNone)
{
    ASSERT_TRUE(dir.isValid());
    document->Reset();
    document->MakeDefaultObjects();
    const QString path = Path(QStringLiteral("ones.mot"));
    run_python(QJsonObject{{"header", Header()},
                           {"write", QJsonArray{QJsonObject{{"path", path},
                                                            {"schema", 6},
                                                            {"list", QString::fromLatin1(ListBytes().toHex())},
                                                            {"rate", 3.0},
                                                            {"units", 0},
                                                            {"gpi", 0},
                                                            {"affected", qint64(0xFFFFFFFFu)},
                                                            {"reserved", 0},
                                                            {"preview_over_program", 0}}}},
                           {"read", QJsonArray{}}});
    document->SetAffectedChannel(2);
    ASSERT_EQ(document->OpenFile(path, 0), 1);
    EXPECT_EQ(document->GetAffectedChannel(), 0u);
    EXPECT_EQ(document->GetSchemaToWrite(), 3);
}

TEST_F(MotionFileTest, OldSpriteListsBecomeMotionObjects)
{
    ASSERT_TRUE(dir.isValid());
    const auto sprite = [](const char* name, int first, double start, double end, double q, int hold, int outgoing) {
        return QJsonObject{{"class", name},  {"first", first},          {"last", first},
                           {"start", start}, {"end", end},              {"q", q},
                           {"hold", hold},   {"outgoing", outgoing},    {"entry_opacity", 0.0},
                           {"exit_opacity", 1.0}};
    };
    const QString one = Path(QStringLiteral("one.mot"));
    const QString two = Path(QStringLiteral("two.mot"));
    const QString zero = Path(QStringLiteral("zero.mot"));
    const QJsonObject graphic = sprite("GRAPHIC_SPRITE", 1, 0.0, 2.0, 0.0, 0, 0);
    const QJsonArray write{
        QJsonObject{{"path", one}, {"schema", 1}, {"sprites", QJsonArray{graphic}}},
        // A layer's five units, a quarter apart: the list ends at 2 as well.
        QJsonObject{{"path", two},
                    {"schema", 1},
                    {"sprites", QJsonArray{graphic, sprite("LAYER_SPRITE", 3, 0.0, 1.0, 0.25, 1, 1),
                                           sprite("GRAPHIC_SPRITE", 1, 0.5, 1.0, 0.0, 0, 1)}}},
        // Everything ends at time 0: the times stay as they are, an object that runs for no
        // time at all.
        QJsonObject{{"path", zero}, {"schema", 1}, {"sprites", QJsonArray{sprite("GRAPHIC_SPRITE", 1, 0, 0, 0, 0, 0)}}},
    };
    run_python(QJsonObject{{"header", Header()}, {"write", write}, {"read", QJsonArray{}}});

    ASSERT_EQ(document->OpenFile(one, 0), 1) << document->GetLoadWarnings().ErrorText().toStdString();
    ASSERT_EQ(document->GetObjectCount(), 1);
    EXPECT_EQ(document->GetMotionObj(0)->GetKind(), MOTION_OBJ::kind_graphic);
    EXPECT_EQ(document->GetStart(0), 0.0);
    EXPECT_EQ(document->GetEnd(0), 1.0);
    EXPECT_EQ(document->GetOverlap(0), 1.0);

    ASSERT_EQ(document->OpenFile(two, 0), 1) << document->GetLoadWarnings().ErrorText().toStdString();
    ASSERT_EQ(document->GetObjectCount(), 3);
    const MOTION_OBJ* layer = document->GetMotionObj(1);
    EXPECT_EQ(layer->GetKind(), MOTION_OBJ::kind_layer);
    EXPECT_EQ(layer->first_layer.number, 3);
    EXPECT_EQ(layer->outgoing, 1);
    EXPECT_EQ(document->GetStart(1), 0.0);
    EXPECT_EQ(document->GetEnd(1), 1.0);
    EXPECT_NEAR(document->GetOverlap(1), 0.75, 1e-12);
    EXPECT_EQ(document->GetHoldBeforeMoving(1), 1u);
    EXPECT_EQ(document->GetStart(2), 0.25);
    EXPECT_EQ(document->GetEnd(2), 0.5);
    EXPECT_EQ(document->GetRate(), 3.0);

    // A motion object runs for a while: the file is refused, naming the object, and the
    // motion read before stays.
    EXPECT_EQ(document->OpenFile(zero, 0), 0);
    EXPECT_TRUE(document->GetLoadWarnings().ErrorText().contains(QStringLiteral("motion object 1 (graphic)")))
        << document->GetLoadWarnings().ErrorText().toStdString();
}

TEST_F(MotionFileTest, AMotionBreakingTheRulesIsRefusedNamingTheObject)
{
    ASSERT_TRUE(dir.isValid());
    struct CASE {
        const char* name;
        std::function<void(MOTION_OBJ&)> damage;
        const char* said;
    };
    const auto timing = [](double start, double end, double overlap) {
        return [=](MOTION_OBJ& object) {
            MOTION_TIMING& t = object.GetMotion()->timing;
            t.start = start;
            t.end = end;
            t.overlap = overlap;
        };
    };
    const CASE cases[] = {
        {"in after out", timing(0.9, 0.1, 1.0), "not after its in time"},
        {"before the motion", timing(-0.5, 0.5, 1.0), "outside the motion"},
        {"past the motion", timing(0.5, 1.5, 1.0), "outside the motion"},
        {"an overlap past all at once", timing(0.2, 0.8, 2.0), "overlap 2"},
        {"a curve that runs back",
         [](MOTION_OBJ& object) {
             KPTR<CURVE> zigzag(new CURVE);
             zigzag->SetPoints({{0, 0, 0, curve_moveto, 0}, {0.8, 1, 0, curve_lineto, 0}, {0.2, 0, 0, curve_lineto, 0},
                                {1, 1, 0, curve_lineto, 0}});
             object.GetMotion()->Channel(channel_opacity)->SetCurve(zigzag.get());
         },
         "runs back in time: keyframe 3 at 0.2"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        document->Reset();
        document->MakeDefaultObjects();
        c.damage(*document->GetMotionObj(1));
        const QString path = Path(QStringLiteral("broken.mot"));
        ASSERT_EQ(document->SaveNative(path, true, false), 1);
        document->Reset();
        document->MakeDefaultObjects();
        document->SetModified(false);
        EXPECT_EQ(document->OpenFile(path, 0), 0);
        const QString said = document->GetLoadWarnings().ErrorText();
        EXPECT_TRUE(said.contains(QStringLiteral("motion object 2 (graphic)"))) << said.toStdString();
        EXPECT_TRUE(said.contains(QString::fromLatin1(c.said))) << said.toStdString();
        // The default motion stands in, whole and keeping the rules.
        EXPECT_EQ(document->GetObjectCount(), 2);
        for (int i = 0; i < document->GetObjectCount(); ++i)
            EXPECT_TRUE(motion_object_fault(*document->GetMotionObj(i)).isEmpty());
    }
}

TEST_F(MotionFileTest, DamagedFilesAreRefusedAndTheDefaultMotionStandsIn)
{
    ASSERT_TRUE(dir.isValid());
    document->Reset();
    document->MakeDefaultObjects();
    document->SetRate(2.5);
    const QString good = Path(QStringLiteral("good.mot"));
    ASSERT_EQ(document->SaveNative(good, true, false), 1);
    const QByteArray bytes = file_bytes(good);
    // Where the body starts: the schema word after the header.
    const qsizetype body = bytes.indexOf(QByteArray::fromHex("0500") + QByteArray::fromHex("0100"));
    ASSERT_GT(body, 0);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    QByteArray huge_count = bytes;
    huge_count.replace(body + 4, 2, QByteArray::fromHex("ffff") + QByteArray::fromHex("ffffff7f"));
    QByteArray nan_rate = bytes;
    nan_rate.replace(bytes.size() - 16, 8, QByteArray(reinterpret_cast<const char*>(&nan), 8));
    QByteArray later_schema = bytes;
    later_schema[body] = 7;
    const struct {
        const char* name;
        QByteArray bytes;
    } damaged[] = {
        {"a count past the bytes", huge_count},
        {"a rate that is no number", nan_rate},
        {"a later schema", later_schema},
        {"cut short", bytes.left(bytes.size() - 5)},
    };
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.name);
        const QString path = Path(QStringLiteral("damaged.mot"));
        ASSERT_TRUE(write_bytes(path, d.bytes));
        EXPECT_EQ(document->OpenFile(path, 0), 0);
        EXPECT_EQ(document->GetObjectCount(), 2);
        EXPECT_FALSE(document->IsModified());
        EXPECT_TRUE(document->GetPathName().isEmpty());
        EXPECT_FALSE(document->GetLoadWarnings().ErrorText().isEmpty());
        EXPECT_EQ(document->GetRate(), 3.0);
    }
}

TEST_F(MotionFileTest, RefusalsAreKeptOnOpenAndLeaveTheOldFileOnSave)
{
    ASSERT_TRUE(dir.isValid());
    document->Reset();
    document->MakeDefaultObjects();
    const QString path = Path(QStringLiteral("kept.mot"));
    ASSERT_EQ(document->SaveNative(path, true, false), 1);
    const QByteArray before = file_bytes(path);

    // Rotation cannot play here: the save is refused and the file is as it was.
    document->GetCurrentObject()->GetMotion()->Channel(channel_z_rotation)->SetIgnored(false);
    EXPECT_EQ(document->SaveNative(path, true, false), 0);
    EXPECT_EQ(file_bytes(path), before);

    // A word object: refused as a units object.
    document->Reset();
    document->AppendObject(Word(2));
    const QString words = Path(QStringLiteral("words.mot"));
    EXPECT_EQ(document->SaveNative(words, true, false), 0);
    EXPECT_FALSE(QFile::exists(words));

    // A file whose object is a word object, as another program would write it: open
    // refuses it, and the refusal stays known beside the default motion.
    KOBJ_LIST words_list;
    KPTR<MOTION_OBJ> word(Word(2));
    words_list.AddTail(word.get());
    const QByteArray list = stored_bytes([&](ARCHIVE& a) { words_list.Serialize(a); });
    const QString refused = Path(QStringLiteral("refused.mot"));
    run_python(QJsonObject{{"header", Header()},
                           {"write", QJsonArray{QJsonObject{{"path", refused},
                                                            {"schema", 3},
                                                            {"list", QString::fromLatin1(list.toHex())},
                                                            {"preview_over_program", 0}}}},
                           {"read", QJsonArray{}}});
    EXPECT_EQ(document->OpenFile(refused, 0), 0);
    EXPECT_EQ(document->GetObjectCount(), 2);
    EXPECT_TRUE(document->GetLoadWarnings().exception_flags[LOAD_WARNINGS::motion_obj_exception]);
    EXPECT_FALSE(document->GetLoadWarnings().ErrorText().isEmpty());
}

TEST_F(MotionFileTest, AppendingAFileAddsItsObjectsAfterAsOneUndoStep)
{
    ASSERT_TRUE(dir.isValid());
    const QString path = Path(QStringLiteral("appended.mot"));
    {
        MOTION_DOC other;
        other.MakeDefaultObjects();
        ASSERT_EQ(other.SaveNative(path, true, false), 1);
    }
    document->Reset();
    KPTR<MOTION_OBJ> layer(new LAYER_MOTION_OBJ(4, 0, nullptr));
    layer->MakeDefaultMotion();
    document->AppendObject(layer.get());
    document->SetModified(false);
    get_doc_manager()->SetActiveDocument(document, false);
    UNDO_SCOPE undoer;
    Run(QStringLiteral("file_append \"%1\"").arg(path));
    ASSERT_EQ(document->GetObjectCount(), 3);
    EXPECT_EQ(document->GetMotionObj(0), layer.get());
    EXPECT_EQ(document->GetMotionObj(1)->outgoing, 1);
    EXPECT_EQ(document->GetMotionObj(2)->outgoing, 0);
    EXPECT_EQ(document->LastHintCode(), hint_motion_reloaded);
    ASSERT_TRUE(undoer->CanUndo());
    undoer->Undo();
    EXPECT_EQ(document->GetObjectCount(), 1);
    EXPECT_FALSE(undoer->CanUndo());
}

namespace
{
} // namespace

TEST_F(MotionFileTest, TheFuzzSeedsOpenOrAreRefusedWithAReason)
{
    const struct {
        const char* name;
        int objects;   // -1: refused
    } seeds[] = {
        {"default.mot", 2},   {"rate.mot", 3},        {"affected.mot", 2}, {"empty.mot", 0},
        {"sprites.mot", 2},   {"truncated.mot", -1},  {"huge_count.mot", -1}, {"nan_rate.mot", -1},
    };
    for (const auto& seed : seeds) {
        SCOPED_TRACE(seed.name);
        const QString path = source_path(QStringLiteral("fuzz/corpus/motion_doc/") + QString::fromLatin1(seed.name));
        ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
        const int opened = document->OpenFile(path, 0);
        EXPECT_EQ(opened, seed.objects >= 0 ? 1 : 0) << document->GetLoadWarnings().ErrorText().toStdString();
        EXPECT_EQ(document->GetObjectCount(), seed.objects >= 0 ? seed.objects : 2);
        EXPECT_EQ(document->GetLoadWarnings().ErrorText().isEmpty(), seed.objects >= 0);
    }
}

TEST_F(MotionFileTest, AMotionOpenedByTheCommandAnnouncesItsPlayback)
{
    ASSERT_TRUE(dir.isValid());
    document->SetRate(2.0);
    const QString path = Path(QStringLiteral("announced.mot"));
    ASSERT_EQ(document->SaveNative(path, true, false), 1);
    listener.heard.clear();
    Run(QStringLiteral("file_open \"%1\"").arg(path));
    EXPECT_EQ(document->GetRate(), 2.0);
    const std::vector<uint16_t> heard = listener.heard;
    const auto at = std::find(heard.begin(), heard.end(), uint16_t(9264));
    ASSERT_NE(at, heard.end());
    EXPECT_EQ(std::vector<uint16_t>(at, heard.end()), std::vector<uint16_t>({9264, 9324, 9325}));
}
