// The archive forms of the motion records, byte for byte: golden bytes built field by field
// from the record layouts, compared with what the writers give, and decoded again by a
// Python reader written from the same layouts (python3's struct module; no other tool reads
// these records). Channels carry no curve unless the case is about curves, so that every
// byte of a description is spelled out here.
#include "motion_records_fixture.h"

#include "effects/dve_type_ref.h"
#include "geometry/curve.h"
#include "motion/motion_desc.h"
#include "motion/motion_obj.h"
#include "motion/sprite.h"
#include "motion/spline_motion_desc.h"
#include "support/tool_locale.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>
#include <functional>
#include <vector>

namespace
{
// An absolute path, so the interpreter that runs does not depend on PATH. Where it cannot be
// started, decode() fails its start check and the test then stops at the count of decoded cases.
const char* const python = "/usr/bin/python3";

// Prints what it found in records of the named kinds, given as hex, as JSON.
const std::string reader_script = std::string(motion_records_reader_py) + R"PY(
readers = {'ref_value': ref_value, 'param': param, 'timing': timing, 'spline_desc': spline_desc,
           'motion_desc': motion_desc, 'motion_obj': motion_obj, 'sprite': sprite, 'dve_type_ref': dve_type_ref}
out = []
for case in json.load(sys.stdin):
    r = Reader(bytes.fromhex(case['hex']))
    value = readers[case['kind']](r)
    out.append({'value': value, 'used': r.i, 'size': len(r.d)})
json.dump(out, sys.stdout)
)PY";

// Bytes of the parts of the records.
BYTES& ref(BYTES& b, uint32_t kind, double value)
{
    // 14 bytes: a schema word, a 4-byte kind and an 8-byte value, with no padding. This is the
    // order of '<HId' in the Python ref_value().
    return b.u16(1).u32(kind).f64(value);
}

// 34 bytes: two words, two 14-byte references and the closing word. The start reference must come
// before the end one, as nothing in the bytes tells them apart.
BYTES& curveless_param(BYTES& b, uint16_t ignored, uint32_t start_kind, double start, uint32_t end_kind, double end)
{
    b.u16(1).u16(ignored);
    ref(b, start_kind, start);
    ref(b, end_kind, end);
    // The null object tag in the place of the curve. The reader's obj() returns None for it and no
    // class framing follows.
    return b.u16(0);
}

// 54 bytes in schema 1: the schema word, five doubles, then the words the reader calls linked,
// hold and third_word. Schema 2 has one more word after linked, so this helper does not fit it.
BYTES& default_timing(BYTES& b)
{
    return b.u16(1).f64(0).f64(1).f64(1).f64(0).f64(0).u32(0).u32(0).u32(0);
}

// A description whose channels are the class defaults with no curve, all ignored but the
// ones given.
KPTR<SPLINE_MOTION_DESC> curveless_desc(std::vector<int> live = {})
{
    KPTR<SPLINE_MOTION_DESC> desc(new SPLINE_MOTION_DESC);
    // Channels are numbered from 1. All of them are ignored first and the live ones cleared
    // afterwards; in the other order the live ones would end up ignored too.
    for (int c = 1; c <= channel_count; ++c)
        desc->Channel(c)->SetIgnored(true);
    for (int c : live)
        desc->Channel(c)->SetIgnored(false);
    return desc;
}

// The schema decides how many channels follow the 62 bytes of schema, kind, timing and null
// plugin. At 34 bytes a channel that makes 402 bytes for schema 1, 436 for schema 2 and 504 for
// schema 3. A live number above the schema's channel count leaves no trace in the bytes.
BYTES curveless_desc_bytes(uint16_t schema, std::vector<int> live = {})
{
    BYTES b;
    b.u16(schema).u32(0);
    default_timing(b);
    b.u16(0);
    // The same counts as the reader's 10 + (schema >= 2) + 2 * (schema >= 3), so for schema 3 10 +
    // 1 + 2 = 13. The two must change together, or the reader stops too early or runs past the
    // end.
    const int channels = schema == 1 ? 10 : schema == 2 ? 11 : 13;
    for (int c = 1; c <= channels; ++c) {
        const bool is_live = std::find(live.begin(), live.end(), c) != live.end();
        curveless_param(b, is_live ? 0 : 1, 18, 0, 18, 0);
    }
    return b;
}

// 234 bytes in the layout of schema 3. Although the schema is a parameter, other schemas need
// other fields: 4 puts a DVE record after the first six doubles, 5 a plugin object, and 6 drops
// the spare doubles and adds kerning and skew.
BYTES default_motion_desc_bytes(uint16_t schema, double entry_opacity)
{
    BYTES b;
    b.u16(schema).f64(1).f64(1).f64(1).f64(1).f64(0).f64(0);
    // Six rotations and the three further doubles that the reader skips below schema 6.
    for (int i = 0; i < 9; ++i)
        b.f64(0);
    b.u32(0);
    // The first six are the opacity times, beginning with the entry opacity; the last two are
    // again skipped by the reader below schema 6.
    b.f64(entry_opacity).f64(0).f64(0).f64(1).f64(0).f64(0).f64(0).f64(0);
    for (int i = 0; i < 11; ++i)
        b.u32(i == 5 ? 5 : 0);
    return b;
}

// One record seen from both sides: written is compared with golden, and golden alone goes to
// Python. For a schema that is read but not written here, golden stands in both places, and a
// separate read_bytes() call covers the class.
struct CASE {
    const char* name;
    // Must be a key of the readers table in reader_script. An unknown kind raises an error there,
    // which ends the script and loses the results of all the cases.
    const char* kind;   // the Python reader to use
    QByteArray written;
    QByteArray golden;
    // Gets the decoded value after all cases are collected, long after the block that made it has
    // ended. It must therefore capture by value whatever it needs.
    std::function<void(const QJsonObject&)> check;
};

// Decodes all cases in one Python run and returns the results in the order of the cases. The
// checks are EXPECT because ASSERT needs a function returning void; after a failure the output
// does not parse and an empty array comes back, which the caller's size check catches.
QJsonArray decode(const std::vector<CASE>& cases)
{
    QJsonArray input;
    for (const CASE& c : cases)
        input.append(QJsonObject{{"kind", c.kind}, {"hex", QString::fromLatin1(c.golden.toHex())}});
    QProcess process;
    pin_tool_locale(process);
    // The script goes in through -c, which leaves standard input free for the cases.
    process.start(python, {"-c", QString::fromStdString(reader_script)});
    EXPECT_TRUE(process.waitForStarted(60000));
    process.write(QJsonDocument(input).toJson());
    // json.load() reads to the end of input, so without this the script would wait for more and
    // the wait below would run into its timeout.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    return QJsonDocument::fromJson(process.readAllStandardOutput()).array();
}

// The memory form, which can carry what a document file refuses, such as all thirteen channels or
// a detail range.
QByteArray write(const std::function<void(ARCHIVE&)>& body)
{
    return stored_bytes(body);
}

// As a document file writes it (what this machine cannot play would be refused).
QByteArray write_file(const std::function<void(ARCHIVE&)>& body)
{
    return stored_bytes(body, ARCHIVE_KIND::file);
}
} // namespace

// Each block builds an object and its golden bytes and adds a case. Writing happens at once,
// inside push_back, so the objects may go out of scope; comparing and decoding wait until the list
// is complete.
TEST(MotionRecordsReferenceTest, GoldenBytesDecodeAsTheLayoutsSay)
{
    std::vector<CASE> cases;

    {
        MOTION_REF_VALUE value(19, -1.5);
        BYTES golden;
        ref(golden, 19, -1.5);
        cases.push_back({"reference value", "ref_value", write([&](ARCHIVE& a) { value.Serialize(a); }), golden.get(),
                         [](const QJsonObject& v) {
                             EXPECT_EQ(v["kind"].toInt(), 19);
                             EXPECT_EQ(v["value"].toDouble(), -1.5);
                         }});
        // 2 + 4 + 8. This checks the byte builder itself, on which the other golden bytes rest.
        EXPECT_EQ(golden.get().size(), 14);
    }
    {
        OPAC_MOTION_PARAM param(MOTION_REF_VALUE(20, 1), MOTION_REF_VALUE(20, 0), nullptr);
        param.SetIgnored(true);
        BYTES golden;
        curveless_param(golden, 1, 20, 1, 20, 0);
        cases.push_back({"parameter without a curve", "param", write([&](ARCHIVE& a) { param.Serialize(a); }),
                         golden.get(), [](const QJsonObject& v) {
                             EXPECT_EQ(v["ignored"].toInt(), 1);
                             EXPECT_EQ(v["start"].toObject()["value"].toDouble(), 1.0);
                             EXPECT_TRUE(v["curve"].isNull());
                         }});
    }
    {
        KPTR<CURVE> curve(CURVE::FromLine(DPOINT(0, 0.25), DPOINT(1, 0.75)));
        POSN_MOTION_PARAM param(MOTION_REF_VALUE(0, 0), MOTION_REF_VALUE(18, 0), curve.get());
        BYTES golden;
        golden.u16(1).u16(0);
        ref(golden, 0, 0);
        ref(golden, 18, 0);
        // The first object in the archive, so its class is spelled out: the new-class tag, class
        // schema 1, name length 5 and the name. The curve's own body follows with its schema word
        // and a count of two points.
        golden.u16(0xFFFF).u16(1).u16(5).bytes("CURVE").u16(1).i32(2);
        // Point type and smoothness are taken from the curve, so the byte comparison does not fix
        // their values. The check below pins the types to moveto and lineto as Python decodes
        // them. A point takes 26 bytes: these two and three doubles.
        golden.bytes(QByteArray(1, char(curve->Points()[0].type))).bytes(QByteArray(1, char(curve->Points()[0].smoothness)));
        golden.f64(0).f64(0.25).f64(0);
        golden.bytes(QByteArray(1, char(curve->Points()[1].type))).bytes(QByteArray(1, char(curve->Points()[1].smoothness)));
        golden.f64(1).f64(0.75).f64(0);
        cases.push_back({"position with a line", "param", write([&](ARCHIVE& a) { param.Serialize(a); }), golden.get(),
                         [](const QJsonObject& v) {
                             const QJsonArray points = v["curve"].toArray();
                             ASSERT_EQ(points.size(), 2);
                             EXPECT_EQ(points[0].toArray()[0].toInt(), int(curve_moveto));
                             EXPECT_EQ(points[1].toArray()[0].toInt(), int(curve_lineto));
                             EXPECT_EQ(points[1].toArray()[3].toDouble(), 0.75);
                         }});
    }
    {
        MOTION_TIMING timing(0.125, 0.875, 0.5, 2, 3, 1, 6);
        timing.linked = 1;
        BYTES golden;
        golden.u16(1).f64(0.125).f64(0.875).f64(0.5).f64(2).f64(3).u32(1).u32(1).u32(6);
        cases.push_back({"timing as written", "timing", write([&](ARCHIVE& a) { timing.Serialize(a); }), golden.get(),
                         [](const QJsonObject& v) {
                             EXPECT_EQ(v["schema"].toInt(), 1);
                             EXPECT_EQ(v["values"].toArray()[3].toDouble(), 2.0);
                             EXPECT_EQ(v["hold"].toInt(), 1);
                             EXPECT_EQ(v["third_word"].toInt(), 6);
                         }});
        // Schema 2, as older files hold it: read, then written as schema 1 without the word.
        BYTES two;
        // The 99 is the extra word between linked and hold. It differs from its neighbours, so a
        // reader that failed to skip it would take 99 for hold. Written back, the 58 bytes become
        // the 54 of schema 1.
        two.u16(2).f64(0.125).f64(0.875).f64(0.5).f64(2).f64(3).u32(1).u32(99).u32(1).u32(6);
        MOTION_TIMING read;
        EXPECT_TRUE(read_bytes(two.get(), [&](ARCHIVE& a) { read.Serialize(a); }));
        cases.push_back({"timing of schema 2", "timing", write([&](ARCHIVE& a) { read.Serialize(a); }), golden.get(),
                         [](const QJsonObject& v) { EXPECT_EQ(v["linked"].toInt(), 1); }});
        // The schema 2 bytes stand on both sides, since the class writes schema 1; this case
        // checks that the Python reader skips the word as well.
        cases.push_back({"timing of schema 2 decoded", "timing", two.get(), two.get(),
                         [](const QJsonObject& v) { EXPECT_EQ(v["hold"].toInt(), 1); }});
    }
    for (const auto& [schema, live] : std::vector<std::pair<uint16_t, std::vector<int>>>{
             {1, {channel_kern}}, {2, {channel_dve_progress}}, {3, {channel_y_blur}}}) {
        KPTR<SPLINE_MOTION_DESC> desc = curveless_desc(live);
        // Copies, because a lambda cannot capture structured bindings in C++17, and because the
        // check runs after this loop has finished.
        const uint16_t s = schema;
        const std::vector<int> l = live;
        const QByteArray golden = curveless_desc_bytes(schema, live).get();
        // A file writes schema 1 (2 and 3 need channels a file refuses); memory images
        // carry all thirteen channels; schema 2 is read as older files hold it.
        QByteArray written;
        if (schema == 1) {
            written = write_file([&](ARCHIVE& a) { desc->Serialize(a); });
        } else if (schema == 3) {
            written = write([&](ARCHIVE& a) { desc->Serialize(a); });
        } else {
            KPTR<SPLINE_MOTION_DESC> read(new SPLINE_MOTION_DESC);
            // A true result means that the eleven channels used up the bytes exactly. The object
            // read is then compared with one built in memory with the same live channel.
            EXPECT_TRUE(read_bytes(golden, [&](ARCHIVE& a) { read->Serialize(a); }));
            EXPECT_TRUE(read->IsEquivalent(desc.get()));
            written = golden;
        }
        cases.push_back({"spline description", "spline_desc", written, golden, [s, l](const QJsonObject& v) {
                             EXPECT_EQ(v["schema"].toInt(), s);
                             const QJsonArray channels = v["channels"].toArray();
                             EXPECT_EQ(channels.size(), s == 1 ? 10 : s == 2 ? 11 : 13);
                             for (int c = 1; c <= channels.size(); ++c)
                                 EXPECT_EQ(channels[c - 1].toObject()["ignored"].toInt(),
                                           std::find(l.begin(), l.end(), c) == l.end() ? 1 : 0)
                                     << c;
                         }});
    }
    {
        // Here just an opacity differs from the defaults and schema 3 is expected; further down a
        // kerning and a skew value lead to schema 6, through the same kind of archive. The schema
        // thus follows the content.
        KPTR<MOTION_DESC> three(new MOTION_DESC);
        three->entry_opacity = 0.5;
        cases.push_back({"fixed description, schema 3", "motion_desc",
                         write([&](ARCHIVE& a) { three->Serialize(a); }), default_motion_desc_bytes(3, 0.5).get(),
                         [](const QJsonObject& v) {
                             EXPECT_EQ(v["schema"].toInt(), 3);
                             EXPECT_EQ(v["opacity_times"].toArray()[0].toDouble(), 0.5);
                             EXPECT_EQ(v["words"].toArray()[5].toInt(), 5);
                         }});
        // Schema 4, read only: the older DVE record between the scales and the rotations.
        BYTES four;
        // Schema 3 with six bytes put in after the first six doubles: the DVE record's own schema
        // 3, code 0 and extra 0. Since that adds no effect, the object read must be equivalent to
        // the schema 3 one above.
        four.u16(4).f64(1).f64(1).f64(1).f64(1).f64(0).f64(0).u16(3).u16(0).u16(0);
        for (int i = 0; i < 9; ++i)
            four.f64(0);
        four.u32(0).f64(0.5).f64(0).f64(0).f64(1).f64(0).f64(0).f64(0).f64(0);
        for (int i = 0; i < 11; ++i)
            four.u32(i == 5 ? 5 : 0);
        KPTR<MOTION_DESC> read(new MOTION_DESC);
        EXPECT_TRUE(read_bytes(four.get(), [&](ARCHIVE& a) { read->Serialize(a); }));
        EXPECT_TRUE(read->IsEquivalent(three.get()));
        cases.push_back({"fixed description, schema 4", "motion_desc", four.get(), four.get(),
                         [](const QJsonObject& v) { EXPECT_EQ(v["legacy"].toObject()["code"].toInt(), 0); }});

        KPTR<MOTION_DESC> six(new MOTION_DESC);
        // Two different values in the middle of the four kerning and skew doubles, stored as 0,
        // 20, -4, 0, so that a swapped order shows up.
        six->exit_kern = 20;
        six->entry_skew = -4;
        BYTES golden;
        // The closing zero word is a null plugin. With six rotations, six opacity times and no
        // spare doubles, the record comes to 212 bytes.
        golden.u16(6).f64(1).f64(1).f64(1).f64(1).u16(0);
        for (int i = 0; i < 6; ++i)
            golden.f64(0);
        golden.u32(0).f64(0).f64(20).f64(-4).f64(0);
        golden.f64(1).f64(0).f64(0).f64(1).f64(0).f64(0);
        for (int i = 0; i < 11; ++i)
            golden.u32(i == 5 ? 5 : 0);
        cases.push_back({"fixed description, schema 6", "motion_desc", write([&](ARCHIVE& a) { six->Serialize(a); }),
                         golden.get(), [](const QJsonObject& v) {
                             EXPECT_EQ(v["kern_skew"].toArray()[1].toDouble(), 20.0);
                             EXPECT_EQ(v["kern_skew"].toArray()[2].toDouble(), -4.0);
                             EXPECT_TRUE(v["plugin"].isNull());
                         }});
    }
    {
        // Builds the object around its selectors, whose form changes with the schema: two plain
        // integers in schema 1, two selector records in 2 and 3. A null detail writes nothing at
        // all, whereas an empty string would still write its four bytes of prefix and length.
        const auto object_bytes = [](uint16_t schema, const std::function<void(BYTES&)>& selectors,
                                     const QString* detail) {
            BYTES b;
            // Schema 3 holds a detail range, which only memory images carry, with all thirteen
            // channels.
            b.u16(schema).bytes(curveless_desc_bytes(schema == 3 ? 3 : 1).get());
            selectors(b);
            if (detail)
                b.text(*detail);
            b.u32(1).i32(-3);
            return b.get();
        };
        // Replaces the motion with the curveless description, so that its bytes match
        // curveless_desc_bytes(). The negative stored word shows that the field is read back as
        // signed.
        const auto made = [](MOTION_OBJ* object) {
            object->SetMotion(curveless_desc().get());
            object->stored_word = -3;
            return KPTR<MOTION_OBJ>(object);
        };
        // One layer number gives both ends of the range, so 4 is expected twice, as bare integers
        // without selector records.
        KPTR<MOTION_OBJ> one = made(new LAYER_MOTION_OBJ(4, 1, nullptr));
        cases.push_back({"motion object, schema 1", "motion_obj", write_file([&](ARCHIVE& a) { one->Serialize(a); }),
                         object_bytes(1, [](BYTES& b) { b.u32(4).u32(4); }, nullptr), [](const QJsonObject& v) {
                             EXPECT_EQ(v["first"].toInt(), 4);
                             EXPECT_EQ(v["outgoing"].toInt(), 1);
                             EXPECT_EQ(v["stored_word"].toInt(), -3);
                         }});
        KPTR<MOTION_OBJ> two = made(new LAYER_MOTION_OBJ(LAYER_DESC(7, QStringLiteral("Logo"), INT_STRING::kind_both),
                                                         QString(), 1, nullptr));
        cases.push_back({"motion object, schema 2", "motion_obj", write_file([&](ARCHIVE& a) { two->Serialize(a); }),
                         object_bytes(2,
                                      [](BYTES& b) {
                                          // First and last are the same selector, 22 bytes each:
                                          // schema, number 7, "Logo" as 4 + 8 bytes, and the kind.
                                          for (int i = 0; i < 2; ++i)
                                              b.u16(1).i32(7).text("Logo").u32(3);
                                      },
                                      nullptr),
                         [](const QJsonObject& v) {
                             EXPECT_EQ(v["first"].toObject()["text"].toString(), QStringLiteral("Logo"));
                             EXPECT_EQ(v["last"].toObject()["kind"].toInt(), 3);
                         }});
        const QString detail = QStringLiteral("1-2");
        KPTR<MOTION_OBJ> three = made(new WORD_MOTION_OBJ(LAYER_DESC(2), detail, 1, nullptr));
        cases.push_back({"motion object, schema 3", "motion_obj", write([&](ARCHIVE& a) { three->Serialize(a); }),
                         object_bytes(3,
                                      [](BYTES& b) {
                                          // A selector made from a number alone has an empty text
                                          // and kind 1. It takes 14 bytes, as the empty text still
                                          // has its prefix and length.
                                          for (int i = 0; i < 2; ++i)
                                              b.u16(1).i32(2).text("").u32(1);
                                      },
                                      &detail),
                         [](const QJsonObject& v) { EXPECT_EQ(v["detail"].toString(), QStringLiteral("1-2")); }});
    }
    {
        KPTR<GRAPHIC_SPRITE> sprite(new GRAPHIC_SPRITE);
        sprite->first_layer = 1;
        // The largest signed 32-bit value, which must come through both the writer and the reader
        // without turning negative.
        sprite->last_layer = 0x7FFFFFFF;
        sprite->outgoing = 1;
        sprite->GetDescription()->entry_opacity = 0.5;
        BYTES golden;
        golden.u16(2).bytes(default_motion_desc_bytes(3, 0.5).get()).i32(1).i32(0x7FFFFFFF).u32(1);
        cases.push_back({"graphic sprite", "sprite", write([&](ARCHIVE& a) { sprite->Serialize(a); }), golden.get(),
                         [](const QJsonObject& v) {
                             EXPECT_EQ(v["range"].toArray()[1].toInt(), 0x7FFFFFFF);
                             EXPECT_EQ(v["desc"].toObject()["schema"].toInt(), 3);
                         }});
    }
    // A code that is set and the zero one. The field is given 32 bits here but takes a 16-bit word
    // in the record.
    for (const int32_t code : {5, 0}) {
        DVE_TYPE_REF record;
        record.code = code;
        const int32_t c = code;
        cases.push_back({"DVE type record", "dve_type_ref", write([&](ARCHIVE& a) { record.Serialize(a); }),
                         BYTES().u16(3).u16(uint16_t(code)).u16(0).get(), [c](const QJsonObject& v) {
                             EXPECT_EQ(v["schema"].toInt(), 3);
                             EXPECT_EQ(v["code"].toInt(), c);
                         }});
    }

    // Compared as hex so that a difference can be read in the output. EXPECT lets the other cases
    // and the decoding go on after a mismatch.
    for (const CASE& c : cases)
        EXPECT_EQ(c.written.toHex(), c.golden.toHex()) << c.name;
    const QJsonArray decoded = decode(cases);
    // Must stop the test here, since the loop below pairs results with cases by index.
    ASSERT_EQ(decoded.size(), qsizetype(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        const QJsonObject result = decoded[qsizetype(i)].toObject();
        SCOPED_TRACE(cases[i].name);
        // Bytes left over mean that the layout and the golden bytes disagree even if the decoded
        // fields look right. Too few bytes make struct raise an error, which already shows in the
        // exit code.
        EXPECT_EQ(result["used"].toInt(), result["size"].toInt());
        cases[i].check(result["value"].toObject());
    }
}
