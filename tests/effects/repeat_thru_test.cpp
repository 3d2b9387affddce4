// Repeat-through events: repeat_thru forces rate and units whatever it is given, its
// archive is the effect body alone and reads back as type 18 with its name, and a
// sequence expands it into one play item per graphic file of the run.
#include "seq_fixture.h"

#include "core/memfile.h"
#include "effects/repeat_thru.h"
#include "effects/trans_effect.h"
#include "platform/archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <iterator>
#include <vector>

namespace
{
// Adds nothing to SeqTest; seq and Run come from that fixture, and the name only groups these
// tests.
class RepeatThruTest : public SeqTest {};

// Calls Serialize on the object itself, not through a KPTR, so the bytes hold only what the object
// writes and no record of its class.
QByteArray body_of(KOBJ& object)
{
    MEMFILE image;
    {
        // The archive ends with this block, before the image's data and length are read, so
        // nothing it may still hold back is missing from the result.
        ARCHIVE archive(&image, ARCHIVE::store);
        object.Serialize(archive);
    }
    return QByteArray(reinterpret_cast<const char*>(image.Data()), qsizetype(image.Length()));
}

TEST_F(RepeatThruTest, TheCommandForcesRateAndUnitsWhateverItIsGiven)
{
    struct CASE {
        const char* name;
        const char* command;
    };
    // Rate, units and preset differ, but the expected values are the same for all, so one set of
    // checks serves the whole list.
    const CASE cases[] = {
        {"a rate in seconds", "repeat_thru insert=0 rate=2.5 units=seconds name=\"/g/last.kvo\""},
        {"a rate in frames with a preset", "repeat_thru insert=0 rate=3 units=frames preset=5 name=\"/g/last.kvo\""},
        {"lines per frame", "repeat_thru insert=0 rate=8 units=\"lines/frame\" name=\"/g/last.kvo\""},
    };
    // Each held as it is made: the command's result lives only until the next command.
    std::vector<KPTR<EFFECT>> made;
    for (const CASE& c : cases)
        made.emplace_back(dynamic_cast<EFFECT*>(Run(QString::fromUtf8(c.command))));
    // Made by the factory from another effect, the same holds.
    KPTR<CUT_EFFECT> source(new CUT_EFFECT());
    source->SetName(QStringLiteral("/g/last.kvo"));
    // Lands at index 3, just past the three commands, which is how the loop below picks its label.
    made.emplace_back(create_effect_by_type(source.get(), effect_repeat_thru));
    for (size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(i < std::size(cases) ? cases[i].name : "made by the factory");
        auto* effect = dynamic_cast<REPEAT_THRU*>(made[i].get());
        // A failed cast, here or when the command's result was stored, ends the test before the
        // pointer is used.
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->GetType(), effect_repeat_thru);
        EXPECT_EQ(effect->GetStoredRate(), 0.0);
        EXPECT_EQ(effect->GetStoredUnits(), units_none);
        EXPECT_EQ(effect->GetPreset(), 0);
        EXPECT_EQ(effect->GetName().toStdString(), "/g/last.kvo");
        // The command text is divided by character 4; the part before the first one is the command
        // word.
        EXPECT_TRUE(effect->ToCommandText().section(QChar(4), 0, 0) == QStringLiteral("repeat_thru"));
    }
}

TEST_F(RepeatThruTest, ItsArchiveIsTheEffectBodyAloneAndReadsBackAsType18)
{
    EFFECT_SETTINGS settings;
    settings.name = QStringLiteral("/g/last.kvo");
    settings.name_final = true;
    settings.control = control_delay;
    settings.delay = 12.0;
    KPTR<REPEAT_THRU> repeat(new REPEAT_THRU(settings));
    // Built from the repeat, so it carries the same settings. Equal bytes then mean that
    // REPEAT_THRU writes no field or schema word of its own.
    KPTR<EFFECT> plain(new EFFECT(&EFFECT::kclass_EFFECT, repeat.get()));
    EXPECT_EQ(body_of(*repeat), body_of(*plain));

    MEMFILE image;
    {
        ARCHIVE out(&image, ARCHIVE::store);
        KPTR<EFFECT> held(repeat.get());
        held.Serialize(out);
    }
    // Storing leaves the position at the end; the load has to start at the first byte.
    image.Seek(0);
    KPTR<EFFECT> back;
    ARCHIVE in(&image, ARCHIVE::load);
    // The pointer starts empty, so the object and its class must both come from the archive.
    back.Serialize(in);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetType(), effect_repeat_thru);
    EXPECT_EQ(back->GetName().toStdString(), "/g/last.kvo");
    EXPECT_EQ(back->GetControl(), control_delay);
    EXPECT_EQ(back->GetDelay(), 12.0);
}

TEST_F(RepeatThruTest, ASequenceRepeatsTheEffectBeforeItForEachFileOfTheRun)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The files stay empty, as only their names matter here. a4 lies past the last name of the run
    // and must not turn up in the play list.
    for (const char* name : {"a1.kvo", "a2.kvo", "a3.kvo", "a4.kvo"}) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EFFECT_SETTINGS first;
    first.name = folder.filePath(QStringLiteral("a1.kvo"));
    first.name_final = true;
    seq->InsertEvent(new CUT_EFFECT(first));
    EFFECT_SETTINGS last;
    last.name = folder.filePath(QStringLiteral("a3.kvo"));
    last.name_final = true;
    // The repeat works on the effect before it, so it goes in at 1, behind the cut.
    seq->SetCursor(1);
    seq->InsertEvent(new REPEAT_THRU(last));
    seq->BuildPlayList();
    QStringList names;
    for (const auto& item : seq->PlayList())
        names << QFileInfo(item->effect->GetName()).fileName() + u':' + QString::number(item->effect->GetType());
    // Type 17 is the cut's. The repeat leaves no item of its own type 18; a2 and a3 come out as
    // cuts like a1.
    EXPECT_EQ(names.join(u' ').toStdString(), "a1.kvo:17 a2.kvo:17 a3.kvo:17");
    seq->ClearPlayList();
}
} // namespace
