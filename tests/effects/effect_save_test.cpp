// Frames of an effect written to disk: numbered Targa files at the raster's size that hold
// what effect_frame gives, key files named with "_key" before the extension whose grey is
// the alpha, the end of the effect ending a run without a last frame, a field a file, and
// what writes nothing (frames the wrong way round, no effect, no name, no movie writer).
// Movies: a name without extension gives name.avi and name_key.avi of uncompressed pages
// that FFmpeg's tools read back as the frames; a 1080 raster's pages keep their size, and
// DV refuses them. While a sequence plays or waits at a pause no render runs: effect_save
// and effect_frame answer that nothing was made, say why, and leave the run where it is.
#include "seq_fixture.h"

#include "core/errors.h"
#include "klang/preference.h"
#include "klang/settings.h"
#include "effects/dissolve.h"
#include "effects/effect_doc_commands.h"
#include "klang/kframe.h"
#include "klang/remote_caller.h"
#include "support/program_folders.h"
#include "pixels/video_standards.h"

#include "effects/effect_doc.h"
#include "core/log_file.h"
#include "pixels/fbuf.h"
#include "shell/status_line.h"
#include "support/language_support.h"
#include "video/movie_writer.h"
#include "support/tool_locale.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QFileInfo>
#include <QTemporaryDir>

namespace
{
class EffectSaveTest : public OwnEffectDocTest {
protected:
    void SetUp() override
    {
        OwnEffectDocTest::SetUp();
        MakeSolid(*program, 0xFFFFFFFF);
        MakeSolid(*preview, 0xFF804020);
        // No movie writer unless a test installs one.
        m_previous_writer = set_movie_writer_factory({});
        ASSERT_TRUE(folder.isValid());
    }
    void TearDown() override
    {
        set_movie_writer_factory(m_previous_writer);
        OwnEffectDocTest::TearDown();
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

    // The movie writer the program has.
    void WithMovies() { set_movie_writer_factory(m_previous_writer); }

    QTemporaryDir folder;

private:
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
        {"a folder without a file name", "name=\"%1/\"", 10, 0, {}},
        {"a movie with no writer", "name=\"%1/spin\" frame2=2", 10, 0, {}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& file : Files())
            QFile::remove(Path(file));
        QString arguments = QString::fromLatin1(c.arguments);
        if (arguments.contains(QStringLiteral("%1")))
            arguments = arguments.arg(folder.path());
        EXPECT_EQ(Save(arguments, c.frames), c.result);
        QStringList expected = c.files;
        expected.sort();
        QStringList files = Files();
        files.sort();
        EXPECT_EQ(files, expected);
        EXPECT_FALSE(doc->IsHoldingStill());
    }
}

// FFmpeg's tools in folders of their own: their standard output, empty on failure.
QByteArray run_tool(const QString& program, const QStringList& arguments)
{
    ProgramFolders folders;
    QProcess process;
    process.setProcessEnvironment(folders.Environment());
    process.setWorkingDirectory(folders.Root());
    pin_tool_locale(process);
    process.start(program, arguments);
    // Only a guard against a hang.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(60000);
        return {};
    }
    return process.readAllStandardOutput();
}

QMap<QString, QString> probe(const QString& path)
{
    const QByteArray out = run_tool(QStringLiteral("/usr/bin/ffprobe"),
                                    {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                                     "stream=codec_name,width,height,r_frame_rate,nb_read_frames", "-of",
                                     "default=noprint_wrappers=1", path});
    QMap<QString, QString> values;
    for (const QByteArray& line : out.split('\n')) {
        const int at = int(line.indexOf('='));
        if (at > 0)
            values.insert(QString::fromLatin1(line.left(at)), QString::fromLatin1(line.mid(at + 1)).trimmed());
    }
    return values;
}

// Page n as ffmpeg decodes it: B, G, R, A from the top row.
QByteArray decoded_page(const QString& path, int n)
{
    return run_tool(QStringLiteral("/usr/bin/ffmpeg"),
                    {"-v", "error", "-i", path, "-vf", QStringLiteral("select=eq(n\\,%1)").arg(n), "-fps_mode",
                     "passthrough", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
}

// The colour of every pixel (alpha left out) equals the page's.
bool colours_match(const FBUF& frame, const QByteArray& page)
{
    if (page.size() != qsizetype(frame.Width()) * frame.Height() * 4)
        return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(page.constData());
    for (int y = 0; y < frame.Height(); ++y)
        for (int x = 0; x < frame.Width(); ++x) {
            const uint8_t* p = bytes + (qsizetype(y) * frame.Width() + x) * 4;
            if ((frame.GetPixel(x, y) & 0xFFFFFF) != (uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]))
                return false;
        }
    return true;
}

TEST_F(EffectSaveTest, ANameWithoutExtensionWritesAMovieAndAKeyMovie)
{
    WithMovies();
    EXPECT_EQ(Save(QStringLiteral("name=\"%1\" frame2=2").arg(Path("spin"))), 3);
    EXPECT_EQ(Files(), QStringList({"spin.avi", "spin_key.avi"}));
    for (const QString& name : {QStringLiteral("spin.avi"), QStringLiteral("spin_key.avi")}) {
        SCOPED_TRACE(name.toStdString());
        const QMap<QString, QString> stream = probe(Path(name));
        EXPECT_EQ(stream.value("codec_name"), "rawvideo");
        EXPECT_EQ(stream.value("width"), "720");
        EXPECT_EQ(stream.value("height"), "486");
        EXPECT_EQ(stream.value("r_frame_rate"), "30000/1001");
        EXPECT_EQ(stream.value("nb_read_frames"), "3");
    }
    // Page 1 is frame 1 as its Targa file holds it; the key page is grey.
    EXPECT_EQ(Save(QStringLiteral("name=\"%1\" frame1=1 frame2=1").arg(Path("one.tga"))), 1);
    KPTR<FBUF> targa = Read(Path("one.tga"));
    ASSERT_TRUE(targa);
    EXPECT_TRUE(colours_match(*targa, decoded_page(Path("spin.avi"), 1)));
    KPTR<FBUF> key = Read(Path("one_key.tga"));
    ASSERT_TRUE(key);
    EXPECT_TRUE(colours_match(*key, decoded_page(Path("spin_key.avi"), 1)));
}

TEST_F(EffectSaveTest, APalRastersMovieRunsAtTwentyFiveFrames)
{
    WithMovies();
    set_current_raster(VIDEO_RASTER(vs_pal), vs_pal);
    EXPECT_EQ(Save(QStringLiteral("name=\"%1\" frame2=1").arg(Path("pal"))), 2);
    const QMap<QString, QString> stream = probe(Path("pal.avi"));
    EXPECT_EQ(stream.value("codec_name"), "rawvideo");
    EXPECT_EQ(stream.value("width"), "720");
    EXPECT_EQ(stream.value("height"), "576");
    EXPECT_EQ(stream.value("r_frame_rate"), "25/1");
    EXPECT_EQ(stream.value("nb_read_frames"), "2");
}

TEST_F(EffectSaveTest, A1080RasterWritesFullSizePagesWhichDvRefuses)
{
    WithMovies();
    set_current_raster(VIDEO_RASTER(vs_1080i29), vs_1080i29);
    EXPECT_EQ(Save(QStringLiteral("name=\"%1\" frame2=0").arg(Path("wide"))), 1);
    const QMap<QString, QString> stream = probe(Path("wide.avi"));
    EXPECT_EQ(stream.value("codec_name"), "rawvideo");
    EXPECT_EQ(stream.value("width"), "1920");
    EXPECT_EQ(stream.value("height"), "1080");

    SETTINGS* settings = GetSettings();
    ASSERT_NE(settings, nullptr);
    const int32_t compression = settings->use_file_compression;
    settings->use_file_compression = 1;
    shown.clear();
    EXPECT_EQ(Save(QStringLiteral("name=\"%1\" frame2=0").arg(Path("dv"))), 0);
    settings->use_file_compression = compression;
    EXPECT_TRUE(shown.join(u'\n').contains(QStringLiteral("Error Set Format"))) << shown.join(u'\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(Path("dv.avi"))) << "a failed movie leaves no file";
}

// The operator cancels as soon as the first file is reported saved.
void cancel_on_saved(const QString& text)
{
    if (text.startsWith(QStringLiteral("Saved file")))
        cancel_flag_set(1);
}

TEST_F(EffectSaveTest, ACancelEndsAnOpenEndedRunAtTheNextFrame)
{
    ERROR_UI_HOOKS hooks = error_ui_hooks();
    const ERROR_UI_HOOKS previous = hooks;
    hooks.status_text = cancel_on_saved;
    set_error_ui_hooks(hooks);
    const ktest::TEXT_RESULT result = ktest::run_text(
        QStringLiteral("effect_save effect=(dissolve rate=100000 units=frames insert=0) name=\"%1\"").arg(Path("k.tga")));
    set_error_ui_hooks(previous);
    cancel_clear();
    EXPECT_TRUE(result.error.contains(QStringLiteral("canceled"))) << result.error.toStdString();
    EXPECT_EQ(Files(), QStringList({"k.tga"}));
    EXPECT_FALSE(doc->IsHoldingStill()) << "a cancelled pass lets its held still go too";
}

TEST_F(EffectSaveTest, ARemoteCallerWritesOnlyInTheEffectFolder)
{
    QTemporaryDir outside;
    GetPreferences()->SetDefaultDir(17, folder.path());
    KPTR<DISSOLVE> fade(new DISSOLVE());
    // A link in the effect folder that leads out of it is outside too.
    ASSERT_TRUE(QFile::link(outside.filePath("linked.tga"), Path("linked.tga")));
    name_remote_caller(kframe_push(), QStringLiteral("the automation link (a test's peer)"));
    kframe_push();
    for (const QString& name : {outside.filePath("far.tga"), QStringLiteral("../near.tga"), QStringLiteral("linked.tga")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_ANY_THROW(cmd_effect_save(name, fade.get(), 1, 0, 0));
    }
    EXPECT_TRUE(QDir(outside.path()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(cmd_effect_save(QStringLiteral("inside.tga"), fade.get(), 1, 0, 0), 1);
    EXPECT_EQ(cmd_effect_save(Path("deeper.tga"), fade.get(), 1, 0, 0), 1);
    kframe_pop_to(bottom_kframe());
    QFile::remove(Path("linked.tga"));
    EXPECT_EQ(Files(), QStringList({"deeper.tga", "deeper_key.tga", "inside.tga", "inside_key.tga"}));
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

// A render through the effect document plays over the channel's graphics and ends with the
// trigger set: while the sequence plays (an event waiting for its delay) or waits at a pause,
// effect_save and effect_frame are refused, by the operator's macro with the answer 0 (or
// no frame) and the reason on the status line and in the log, by a remote caller as its
// error. Nothing is written, no frame is held, and the run stays at its event, still waiting.
TEST_F(EffectSaveTest, WhileASequencePlaysOrWaitsNoRenderRunsAndTheRunStaysAtItsEvent)
{
    const QString reason = QStringLiteral("Cannot render an effect while a sequence plays or is paused");
    QStringList said;
    STATUS_LINE_HOOKS hooks = status_line_hooks();
    const STATUS_LINE_HOOKS previous = hooks;
    hooks.main_window_exists = [] { return true; };
    hooks.set_status_text = [&said](const QString& text) { said << text; };
    set_status_line_hooks(hooks);
    QTemporaryDir logs;
    ASSERT_TRUE(logs.isValid());
    log_configure(logs.filePath(QStringLiteral("refusals")), 1, 100000);
    const auto logged = [] {
        QString all;
        for (const QString& name : get_log_file().FileNames()) {
            QFile file(name);
            if (file.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(file.readAll());
        }
        return all;
    };

    struct CASE {
        const char* label;
        const char* first_event;   // makes the run wait: at a pause, or for a delay
        bool paused;
        const char* command;
        bool remote;
    };
    const CASE cases[] = {
        {"save at a pause", "efx_cut control=pause", true, "effect_save", false},
        {"frame at a pause", "efx_cut control=pause", true, "effect_frame", false},
        {"save while playing", "efx_cut control=delay time=100", false, "effect_save", false},
        {"frame while playing", "efx_cut control=delay time=100", false, "effect_frame", false},
        {"remote save at a pause", "efx_cut control=pause", true, "effect_save", true},
        {"remote frame while playing", "efx_cut control=delay time=100", false, "effect_frame", true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.label);
        seq->Events().RemoveAll();
        seq->SetCursor(0);
        ASSERT_NE(Run(QString::fromLatin1(c.first_event)), nullptr);
        seq->SetCursor(1);
        ASSERT_NE(Run(QStringLiteral("efx_cut")), nullptr);
        seq->Play(0, true);
        Drive();
        ASSERT_TRUE(seq->IsPlaying());
        ASSERT_EQ(seq->IsPaused(), c.paused);
        const EFFECT* waiting = seq->CurrentEffect();
        ASSERT_NE(waiting, nullptr);
        const bool trigger_before = trigger_signalled();
        said.clear();
        const qsizetype logged_before = logged().count(reason);

        const QString text =
            QLatin1String(c.command) == QLatin1String("effect_save")
                ? QStringLiteral("effect_save name=\"%1\" effect=(dissolve rate=4 units=frames insert=0)").arg(Path("r.tga"))
                : QStringLiteral("effect_frame (dissolve rate=4 units=frames insert=0) 1");
        if (c.remote) {
            name_remote_caller(kframe_push(), QStringLiteral("the automation link (a test's peer)"));
            kframe_push();
            const ktest::TEXT_RESULT result = ktest::run_text(text);
            kframe_pop_to(bottom_kframe());
            EXPECT_EQ(result.error, reason);
        } else {
            const ktest::TEXT_RESULT result = ktest::run_text(text);
            EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
            // 0 pages, or no frame.
            EXPECT_EQ(result.value.payload.bits, 0u);
        }
        EXPECT_EQ(said.value(said.size() - 1), reason);
        EXPECT_EQ(logged().count(reason), logged_before + 1);
        EXPECT_TRUE(Files().isEmpty());
        EXPECT_FALSE(doc->IsHoldingStill());
        EXPECT_FALSE(doc->IsPlaying());
        // The run is where it was: the same event, still waiting, the trigger as it stood.
        EXPECT_EQ(trigger_signalled(), trigger_before);
        Drive();
        EXPECT_TRUE(seq->IsPlaying());
        EXPECT_EQ(seq->IsPaused(), c.paused);
        EXPECT_EQ(seq->CurrentEffect(), waiting);
        EXPECT_EQ(output.transfers, 0);
        seq->Cancel();
        Drive();
        ASSERT_FALSE(seq->IsPlaying());
        output.transfers = 0;
    }
    log_reset();
    set_status_line_hooks(previous);
    set_trigger_event();
}
} // namespace
