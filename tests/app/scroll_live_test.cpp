// A roll and a crawl played live on the program window show the pictures effect_save wrote
// of them: samples/scroll_live.mcr writes every field of a roll of coloured rows three
// screens tall and of a crawl of a line of news, then plays them in a sequence (roll,
// clear, crawl). Run inside this process on a step clock the test moves, each field the
// program window shows is kept as a Targa; ImageMagick's compare finds each equal, pixel for
// pixel, to the picture of a field on disk, the fields in their order from the first to the
// last (how many steps of the clock a field stays up is the clock's business, not the
// effect's: the live fields are matched, not counted).
#include "sequence_windows.h"

#include "editviews/titleview/kgen_view.h"
#include "effects/crawl.h"
#include "effects/effect.h"
#include "effects/program_output.h"
#include "effects/roll.h"
#include "effects/seq_doc.h"
#include "fileio/picture_import.h"
#include "pixels/fbuf.h"
#include "shell/doc_manager.h"
#include "support/app_in_process.h"
#include "support/tool_locale.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <vector>

namespace
{
class ScrollLive : public SequenceWindowsTest {};

// The number of pixels ImageMagick's compare finds different, or -1 when it cannot say.
int64_t pixels_differing(const QString& a, const QString& b)
{
    QProcess process;
    pin_tool_locale(process);
    process.start(QStringLiteral("compare"), {"-metric", "AE", a, b, "null:"});
    if (!process.waitForFinished(120000))
        return -1;
    bool ok = false;
    const int64_t count = QString::fromLocal8Bit(process.readAllStandardError()).trimmed().toLongLong(&ok);
    return ok ? count : -1;
}

// Where two pictures differ, for a failure's message: the box holding every differing
// pixel, and the two pictures' pixels at its middle (ImageMagick's words).
std::string where_differing(const QString& a, const QString& b)
{
    const QString mask = a + QStringLiteral(".differing.png");
    QProcess compare;
    pin_tool_locale(compare);
    compare.start(QStringLiteral("compare"),
                  {"-compose", "src", "-highlight-color", "white", "-lowlight-color", "black", a, b, mask});
    if (!compare.waitForFinished(120000) || !QFileInfo::exists(mask))
        return "(compare made no mask)";
    const auto ask = [](const QStringList& arguments) {
        QProcess convert;
        pin_tool_locale(convert);
        convert.start(QStringLiteral("convert"), arguments);
        return convert.waitForFinished(120000) ? QString::fromLocal8Bit(convert.readAllStandardOutput()).trimmed()
                                               : QStringLiteral("?");
    };
    // The mask's box of white on black, trimmed inside a black border of one pixel so that
    // a difference at a corner is boxed too.
    const QString bordered =
        ask({mask + QStringLiteral("[0]"), "-bordercolor", "black", "-border", "1", "-format", "%@", "info:"});
    QString box = bordered;
    QString middle;
    if (const QStringList parts = bordered.split(QRegularExpression(QStringLiteral("[x+]"))); parts.size() == 4) {
        const int width = parts[0].toInt(), height = parts[1].toInt();
        const int x = parts[2].toInt() - 1, y = parts[3].toInt() - 1;
        box = QStringLiteral("%1x%2+%3+%4").arg(width).arg(height).arg(x).arg(y);
        middle = QStringLiteral("%1,%2").arg(x + width / 2).arg(y + height / 2);
    }
    std::string said = "differing within " + box.toStdString();
    if (!middle.isEmpty()) {
        const QString pixel = QStringLiteral("%[pixel:p{") + middle + QStringLiteral("}]");
        said += ", at " + middle.toStdString() + " " + ask({a, "-format", pixel, "info:"}).toStdString() +
                " against " + ask({b, "-format", pixel, "info:"}).toStdString();
    }
    return said;
}

TEST_F(ScrollLive, TheProgramWindowShowsTheFieldsEffectSaveWrote)
{
    const QString macro = PreparedSample(QStringLiteral("scroll_live.mcr"));
    ASSERT_FALSE(macro.isEmpty());
    const QString folder = qEnvironmentVariable("TMPDIR");
    ASSERT_TRUE(Start({macro}));

    // Every field the program window showed while the sequence played, as a Targa, with
    // the type of the event playing when it was shown.
    std::vector<std::pair<int32_t, QString>> live;
    QString failed;
    const auto keep = [&](int32_t type, const FBUF& picture) {
        const QString path = QStringLiteral("%1/live_%2.tga").arg(folder).arg(live.size(), 3, 10, QLatin1Char('0'));
        PICTURE_IMPORT writer;
        if (writer.export_picture_file(path, picture, 32, false, false) != 1)
            failed = writer.ErrorText();
        live.emplace_back(type, path);
    };
    auto* output = dynamic_cast<PROGRAM_OUTPUT*>(&sequence_output());
    ASSERT_NE(output, nullptr);
    const bool ended = play_sequence_fields({&Advance}, [&](const PROGRAM_FIELD& field) {
        if (FBUF* shown = output->Shown())
            keep(field.effect.GetType(), *shown);
    });
    ASSERT_TRUE(ended);
    // The last field of the last event stays up after the run.
    if (FBUF* shown = output->Shown())
        keep(-1, *shown);
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();

    struct CASE {
        int32_t type;
        const char* saved;
    };
    for (const CASE& c : {CASE{effect_roll, "roll"}, CASE{effect_crawl, "crawl"}}) {
        SCOPED_TRACE(c.saved);
        const QStringList saved =
            QDir(folder).entryList({QString::fromLatin1(c.saved) + QStringLiteral("_??.tga")}, QDir::Files, QDir::Name);
        ASSERT_GE(saved.size(), 3);
        // The fields shown while the effect played, and the one after them: its last field
        // is up when the next event (or the end of the run) comes.
        QStringList shown;
        for (size_t i = 0; i < live.size(); ++i)
            if (live[i].first == c.type) {
                shown << live[i].second;
                if (i + 1 < live.size() && live[i + 1].first != c.type)
                    shown << live[i + 1].second;
            }
        ASSERT_GE(shown.size(), 2);
        // Each field shown is a field on disk, at or after the one before it.
        qsizetype at = 0;
        std::vector<qsizetype> matched;
        for (const QString& field : shown) {
            qsizetype found = -1;
            for (qsizetype n = at; n < saved.size() && n <= at + 3 && found < 0; ++n)
                if (pixels_differing(field, folder + u'/' + saved[n]) == 0)
                    found = n;
            if (found < 0 && &field == &shown.back())
                break;   // the next event's own first field
            if (found < 0) {
                // Which field on disk it is nearest to, and by how much: a field from further
                // on (the clock ran ahead of the job) or none at all (a wrong picture).
                qsizetype nearest = -1;
                int64_t least = -1;
                for (qsizetype n = 0; n < saved.size(); ++n)
                    if (const int64_t differing = pixels_differing(field, folder + u'/' + saved[n]);
                        differing >= 0 && (least < 0 || differing < least)) {
                        least = differing;
                        nearest = n;
                    }
                ADD_FAILURE() << field.toStdString() << " (live field " << &field - &shown.front() + 1 << " of "
                              << shown.size() << " shown) is none of the fields from " << saved[at].toStdString()
                              << " on; nearest: " << (nearest >= 0 ? saved[nearest].toStdString() : "none") << ", "
                              << least << " pixels differ"
                              << (nearest >= 0 ? ", " + where_differing(field, folder + u'/' + saved[nearest]) : "");
                return;
            }
            matched.push_back(found);
            at = found;
        }
        EXPECT_EQ(matched.front(), 0);
        EXPECT_EQ(matched.back(), saved.size() - 1) << "the live run ends where the saved fields end";
    }
}

// Asked to end while a crawl plays on air (a stop signal, the automation's shutdown, the
// main window's close), the program runs its exit steps: the video platform closes, which
// frees its channels, and then the playing sequence is emptied, which ends the crawl and
// shows the program's graphic again through its view. No view may still hold a channel
// the platform has freed then (the view showed the graphic through a freed channel).
TEST_F(ScrollLive, TheExitStepsWhileACrawlPlaysLeaveNoViewOnAFreedChannel)
{
    const QString folder = qEnvironmentVariable("TMPDIR");
    QFile::remove(folder + "/sequence_new.seq");
    ASSERT_TRUE(QFile::copy(sample_file(QStringLiteral("sequence_new.seq")), folder + "/sequence_new.seq"));
    const QString macro = folder + "/crawl_on_air.mcr";
    {
        QFile file(macro);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral(
                       "global $folder $line\n"
                       "$folder = \"%1\"\n"
                       "$line = $folder %% \"/line.kvo\"\n"
                       "view_show preview\n"
                       "@root = root\n"
                       "field box=(fbox 60 -60 -280 280) look=(look (face @white)) font=(font \"Liberation Sans\" "
                       "size=48.) string=\"CRAWLING NEWS\" layer_name=\"Line\"\n"
                       "file_save_as $line \"Line\"\n"
                       "file_open ($folder %% \"/sequence_new.seq\")\n"
                       "view_show sequence\n"
                       "crawl name=$line rate=0.05 units=pages/sec\n"
                       "view_show program\n"
                       "sequence_play event=1\n")
                       .arg(folder)
                       .toUtf8());
    }
    ASSERT_TRUE(Start({macro}));
    auto* output = dynamic_cast<PROGRAM_OUTPUT*>(&sequence_output());
    ASSERT_NE(output, nullptr);
    // The crawl on air, a few of its fields shown.
    SEQ_DOC* sequence = nullptr;
    ASSERT_TRUE(run_events_until(
        [&] {
            Advance();
            sequence = get_seq_doc(false);
            const EFFECT* effect = sequence ? sequence->CurrentEffect() : nullptr;
            return sequence && sequence->IsPlaying() && effect && effect->GetType() == effect_crawl &&
                   output->FieldsShown() >= 3;
        },
        120000));
    const auto views_on_a_channel = [] {
        std::vector<QString> named;
        DOC_ITERATOR graphics(DIVUD_DOC::kind_graphic, 0, channel_any, false);
        graphics.Start();
        while (DIVUD_DOC* document = graphics.Next())
            if (auto* view = dynamic_cast<KGEN_VIEW*>(document->GetView()); view && view->OutputChannel())
                named.push_back(document->GetTitle());
        return named;
    };
    ASSERT_FALSE(views_on_a_channel().empty()) << "the program window is not on a channel to begin with";

    app->SetCloseState(1);
    app->RunExitSteps();
    EXPECT_FALSE(sequence->IsPlaying());
    for (const QString& title : views_on_a_channel())
        ADD_FAILURE() << title.toStdString() << " still holds the channel the closed platform freed";
}
} // namespace
