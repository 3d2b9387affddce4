// The corpus maker's seeds of saved documents, each written by its document's own saving:
// files with pictures behind the body, graphics (ramps, rolls, crawls, and as the editor
// plug-ins read them), styles, style and shader presets, effects, motions and clocks.
#include "fuzz/tools/make_corpus.h"

#include "core/errors.h"
#include "core/kobj.h"
#include "core/kobj_list.h"
#include "core/memfile.h"
#include "core/world_coords.h"
#include "editviews/shaders/shader_doc.h"
#include "editviews/style/presets_doc.h"
#include "editviews/style/style_doc.h"
#include "effects/dissolve.h"
#include "effects/effect_doc.h"
#include "effects/trans_effect.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/look.h"
#include "model/rollinfo.h"
#include "model/root.h"
#include "model/shape.h"
#include "motion/motion.h"
#include "motion/motion_desc.h"
#include "motion/motion_doc.h"
#include "motion/motion_obj.h"
#include "motion/sprite.h"
#include "pixels/fbuf.h"
#include "pixels/pixarr.h"
#include "pixels/shader.h"
#include "pixels/video_raster.h"
#include "platform/archive.h"
#include "render/font.h"
#include "render/kgen_renderer.h"
#include "render/ramp.h"
#include "render/ramp_glyph_desc.h"
#include "shell/divud_doc.h"
#include "video/clock.h"
#include "video/clock_list.h"
#include "video/timecode_value.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <limits>
#include <memory>

namespace corpus
{
namespace
{
// A document with a preview and stored pictures behind its body.
class SEED_DOCUMENT : public DIVUD_DOC {
public:
    KOBJ* GetPreviewObject() override { return preview.get(); }
    int GetPictureCount(int* count, bool* embedded) override
    {
        *count = int(pictures.size());
        *embedded = false;
        return int(pictures.size());
    }
    KOBJ* MakePicture(int index) override { return index < int(pictures.size()) ? pictures[size_t(index)].get() : nullptr; }

    KPTR<KOBJ> preview;
    std::vector<KPTR<KOBJ>> pictures;
};

// A field of white DejaVu Sans at 40 units in the box (world units), without word wrap, as
// the graphic's last layer; the graphic's scroll measurement is made again.
void add_white_text(KGEN_DOC& graphic, const DRECT& box, const QString& text)
{
    FONT_VALUES values;
    values.typeface = QStringLiteral("DejaVu Sans");
    values.size = 40.0;
    KPTR<FONT> font(new FONT(values));
    FIELD_SETTINGS settings;
    settings.font = font.get();
    settings.wordwrap = 0;
    KVAL* made = execute_command_text(QStringLiteral("look (face @white)"));
    KPTR<KOBJ> look(made ? k_object_or_null(*made) : nullptr);
    KPTR<FBOX> text_box(new FBOX(box));
    auto* field = new FIELD(text_box.get(), dynamic_cast<LOOK*>(look.get()), nullptr, settings, 0, 1, 0, 0, nullptr,
                            QString(), usage_none, 0.0, 0, QString());
    graphic.GetRoot()->AttachLastChild(field);
    field->SetText(text, false, false, false);
    field->LayoutIfNeeded();
    graphic.GetRollInfo()->Invalidate();
}

// The document saved as its native file in the scratch folder, the file's bytes a seed of
// the folder.
void save_native_seed(DIVUD_DOC& document, const QString& folder, const QTemporaryDir& scratch, const char* name)
{
    const QString path = scratch.filePath(QString::fromLatin1(name));
    if (!document.SaveNative(path, true, false))
        return;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        write(folder, QString::fromLatin1(name), file.readAll());
}
} // namespace

void make_documents()
{
    const QString folder = target_folder(QStringLiteral("native_header"));
    QTemporaryDir scratch;
    VIDEO_RASTER raster;
    raster.Set(720, 486, 4.0 / 3.0);
    for (int pictures : {0, 1, 3}) {
        SEED_DOCUMENT document;
        if (pictures > 0) {
            KPTR<FBUF> buffer = pattern_buffer(6, 4, pictures);
            document.preview = new PIXARR(*buffer, &raster);
            for (int i = 0; i < pictures; ++i) {
                KPTR<FBUF> picture = pattern_buffer(3 + i, 2, i);
                document.pictures.emplace_back(new PIXARR(*picture, &raster));
            }
        }
        const QString path = scratch.filePath(QStringLiteral("seed%1.kvo").arg(pictures));
        if (!document.SaveNativeToFile(path, true))
            continue;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            write(folder, QStringLiteral("pictures%1.kvo").arg(pictures), file.readAll());
    }
}

// Ramps as documents keep them: a ramp's glyph descriptor with its picture in a memory
// image and in a title file's form (glyph target), and a graphic whose letters, word, row
// and background are filled by ramps, with a keyhole in front, rendered and saved with the
// ramps' pictures (title document target). Written beside the seeds already there.
void make_ramp_seeds()
{
    const QString glyph_folder = kept_folder(QStringLiteral("glyph"));
    const QString title_folder = kept_folder(QStringLiteral("title_doc"));
    KVAL* result = execute_command_text(
        QStringLiteral("ramp (rgb 90 10 0) (rgb 10 90 0) (rgb 0 10 90) (rgb 50 50 50) hilight_enabled=1"));
    KPTR<KOBJ> made(result ? k_object_or_null(*result) : nullptr);
    auto* ramp = dynamic_cast<RAMP*>(made.get());
    if (!ramp)
        return;
    QUAD quad;
    quad.SetFromRect(INT_RECT(0, 0, 6, 4));
    KPTR<RAMP_GLYPH_DESC> descriptor(
        new RAMP_GLYPH_DESC(ramp, quad, IPOINT(0, 0), VIDEO_RASTER(720, 486, 4.0 / 3.0), nullptr));
    descriptor->CreateGlyph();
    descriptor->RenderStep(true);
    write(glyph_folder, QStringLiteral("ramp_descriptor.bin"),
          QByteArray(1, char(0)) + archived([&](ARCHIVE& archive) { archive.WriteObject(descriptor.get()); }));
    {
        KGEN_DOC document;
        MEMFILE file;
        file.SetFileArchiveFlag(1);
        try {
            ARCHIVE archive(&file, ARCHIVE::store, &document);
            archive.WriteObject(descriptor.get());
        } catch (const std::exception&) {
        }
        write(glyph_folder, QStringLiteral("ramp_file_descriptor.bin"),
              QByteArray(1, char(1)) + QByteArray(reinterpret_cast<const char*>(file.Data()), qsizetype(file.Length())));
    }

    QTemporaryDir scratch;
    const auto object_of = [](const char* text) {
        KVAL* value = execute_command_text(QString::fromLatin1(text));
        return KPTR<KOBJ>(value ? k_object_or_null(*value) : nullptr);
    };
    // The graphic saved as a native file by that name and kept as a seed; its bytes (none
    // when it could not be saved).
    const auto save_seed = [&](KGEN_DOC& graphic, const QString& name) {
        const QString path = scratch.filePath(name);
        const int saved = graphic.SaveNative(path, true, false);
        if (saved != 1) {
            std::fprintf(stderr, "make_corpus: %s: not saved (%d): %s\n", qPrintable(name), saved,
                         qPrintable(current_message_text()));
            return QByteArray();
        }
        QFile file(path);
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        if (!bytes.isEmpty())
            write(title_folder, name, bytes);
        return bytes;
    };
    // The standard raster and world a graphic is saved for.
    reset_video_world();
    set_default_world(720, 486, 640.0, 480.0);
    try {
        KGEN_DOC graphic;
        graphic.GetRoot();
        KPTR<KOBJ> background = object_of("ramp @blue @green @red @white opacity=50 group=page");
        KPTR<KOBJ> letters = object_of("look (face (ramp @yellow @yellow @red @red)) (edge (ramp @white @blue @white "
                                       "@blue group=word) size=5.) (underline (ramp group=row))");
        KPTR<KOBJ> hole = object_of("look (face (keyhole))");
        graphic.SetBackgroundShader(dynamic_cast<SHADER*>(background.get()), false);
        FONT_VALUES values;
        values.typeface = QStringLiteral("DejaVu Sans");
        values.size = 100.0;
        KPTR<FONT> font(new FONT(values));
        FIELD_SETTINGS settings;
        settings.font = font.get();
        settings.wordwrap = 0;
        KPTR<FBOX> text_box(new FBOX(DRECT(-300, 100, 300, -100)));
        auto* field = new FIELD(text_box.get(), dynamic_cast<LOOK*>(letters.get()), nullptr, settings, 0, 1, 0, 0,
                                nullptr, QString(), usage_none, 0.0, 0, QString());
        graphic.GetRoot()->AttachLastChild(field);
        field->SetText(QStringLiteral("AB CD"), false, false, false);
        field->LayoutIfNeeded();
        KPTR<FBOX> hole_box(new FBOX(DRECT(60, 10, 290, -190)));
        graphic.GetRoot()->AttachFirstChild(new RECTANGLE(hole_box.get(), dynamic_cast<LOOK*>(hole.get()), nullptr, 0,
                                                          1, 0, 0, nullptr, nullptr, QString(), 6, 0.0, 0, QString()));
        // Drawn small: the seed keeps the ramps' pictures, and a fuzzer wants few bytes.
        DMATRIX transform;
        transform.SetBoxToRect(render_world_box(), INT_RECT(0, 0, 80, 54));
        KPTR<KGEN_RENDERER> renderer(new KGEN_RENDERER(&graphic, nullptr, INT_RECT(0, 0, 80, 54), transform,
                                                       VIDEO_RASTER(80, 54, 4.0 / 3.0), 4, KGEN_RENDERER::mode_all));
        renderer->RenderAll();
        save_seed(graphic, QStringLiteral("ramps.kvo"));
    } catch (const DIVUD_EXCEPTION& error) {
        std::fprintf(stderr, "make_corpus: ramps.kvo: %s\n", qPrintable(error.Text()));
        kframe_pop_to(bottom_kframe());
    }
    // A field of white DejaVu Sans at 40 units, no word wrap, at the screen's top.
    const auto add_text = [](KGEN_DOC& graphic, const QString& text) {
        add_white_text(graphic, DRECT(-300, 230, 300, 180), text);
    };
    // A rolling graphic saved with its measurement (ROLLINFO schema 2, blank rows known),
    // and copies with the measurement damaged: every byte of its record flipped in turn
    // would be too many seeds, so its schema word, flag byte and counts are.
    try {
        KGEN_DOC graphic;
        graphic.GetRoot();
        graphic.SetVerticalScroll(1);
        add_text(graphic, QStringLiteral("ONE\n\nTWO\nTHREE\n\nFOUR\nFIVE\nSIX\nSEVEN\nEIGHT\nNINE\nTEN\nELEVEN"));
        const QByteArray bytes = save_seed(graphic, QStringLiteral("roll.kvo"));
        // The record's measured height is a number the roll reads: find the saved record by
        // its height copy and damage the words around it.
        const int32_t height = graphic.GetRollInfo()->height_copy;
        const QByteArray needle(reinterpret_cast<const char*>(&height), 4);
        const qsizetype at = bytes.lastIndexOf(needle);
        if (at > 40) {
            const qsizetype record = at - 4 * 6 - 1 - 2;   // schema word, flags, six counts
            for (const qsizetype offset : {qsizetype(0), qsizetype(2), qsizetype(3), qsizetype(11)}) {
                QByteArray damaged = bytes;
                damaged[record + offset] = char(0xFF);
                write(title_folder, QStringLiteral("roll_damaged%1.kvo").arg(offset), damaged);
            }
            write(title_folder, QStringLiteral("roll_cut.kvo"), bytes.left(at + 2));
        }
    } catch (const DIVUD_EXCEPTION& error) {
        std::fprintf(stderr, "make_corpus: roll.kvo: %s\n", qPrintable(error.Text()));
        kframe_pop_to(bottom_kframe());
    }
    // A crawling graphic: a line of news some three screens long that scrolls sideways, saved
    // with its measurement and its picture.
    try {
        KGEN_DOC graphic;
        graphic.GetRoot();
        graphic.SetGraphicType(graphic_crawl);
        graphic.SetVerticalScroll(0);
        graphic.SetHorizontalScroll(1);
        add_text(graphic, QStringLiteral("CRAWLING NEWS: MARKETS CLOSE HIGHER, RAIN EXPECTED TONIGHT, LATE SCORES NEXT"));
        save_seed(graphic, QStringLiteral("crawl.kvo"));
    } catch (const DIVUD_EXCEPTION& error) {
        std::fprintf(stderr, "make_corpus: crawl.kvo: %s\n", qPrintable(error.Text()));
        kframe_pop_to(bottom_kframe());
    }
}

// Style files: a plain one, ones with looks of several details, small capitals and
// another typeface, and one saved pre-rendered (its glyph table, empty without letter
// glyphs).
void make_styles()
{
    const QString folder = target_folder(QStringLiteral("style_doc"));
    QTemporaryDir scratch;
    struct SEED {
        const char* name;
        const char* font;
        const char* look;
        bool rendered;
    };
    const SEED seeds[] = {
        {"plain.sty", "font", "look (face @white)", false},
        {"details.sty", "font size=2. -bold -italic keyboard=\"00000407\"",
         "look (face (rgb 100. 0. 0.)) (edge (rgb 0. 0. 100.) 4.) (shadow distance=6.) (underline) (frame)", false},
        {"rendered.sty", "font width=80.", "look (face @white) (edge)", true},
        {"capitals.sty", "font capitalization=smallcaps", "look (edge (rgb 0. 0. 0.) size=3.) (face @white)", false},
        {"typeface_details.sty", "font typeface=\"DejaVu Sans\" size=.45 -bold",
         "look (face (rgb 100. 95. 80.)) (underline) (frame) (edge size=4.) (shadow distance=8. blur=4.)", false},
    };
    const auto object_of = [](const QString& text) -> KOBJ* {
        const KVAL* result = execute_command_text(text);
        return result ? k_object_or_null(*result) : nullptr;
    };
    for (const SEED& seed : seeds) {
        STYLE_DOC style;
        style.SetKind(3);
        KPTR<KOBJ> font(object_of(QString::fromUtf8(seed.font)));
        KPTR<KOBJ> look(object_of(QString::fromUtf8(seed.look)));
        style.SetStyle(dynamic_cast<FONT*>(font.get()), dynamic_cast<LOOK*>(look.get()));
        const QString path = scratch.filePath(QString::fromLatin1(seed.name));
        if (!(seed.rendered ? style.SaveRendered(path) : style.SaveNative(path, true, false)))
            continue;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            write(folder, QString::fromLatin1(seed.name), file.readAll());
    }
}

// Saved graphics as the editor plug-ins read them: a still, a roll and a crawl saved with
// their pictures recorded (the thumbnail, the full picture, the frame record).
void make_plugin_graphics()
{
    const QString folder = target_folder(QStringLiteral("plugin_graphic"));
    QTemporaryDir scratch;
    reset_video_world();
    set_default_world(720, 486, 640.0, 480.0);
    const auto object_of = [](const char* text) {
        KVAL* value = execute_command_text(QString::fromLatin1(text));
        return KPTR<KOBJ>(value ? k_object_or_null(*value) : nullptr);
    };
    const auto save = [&](KGEN_DOC& graphic, const char* name) {
        GRAPHIC_SAVE_OPTIONS options;
        options.bitmap = 1;
        graphic.SetSaveOptions(options);
        save_native_seed(graphic, folder, scratch, name);
    };
    try {
        KGEN_DOC still;
        still.GetRoot();
        KPTR<KOBJ> background = object_of("rgb 0 0 60");
        still.SetBackgroundShader(dynamic_cast<SHADER*>(background.get()), false);
        add_white_text(still, DRECT(-300, 60, 300, -60), QStringLiteral("HELLO"));
        save(still, "still.kvo");

        KGEN_DOC roll;
        roll.GetRoot();
        roll.SetGraphicType(graphic_roll);
        add_white_text(roll, DRECT(-300, 230, 300, -1400), QStringLiteral("ONE\nTWO\nTHREE\nFOUR\nFIVE\nSIX\nSEVEN\nEIGHT"));
        save(roll, "roll.kvo");

        KGEN_DOC crawl;
        crawl.GetRoot();
        crawl.SetGraphicType(graphic_crawl);
        crawl.SetVerticalScroll(0);
        crawl.SetHorizontalScroll(1);
        add_white_text(crawl, DRECT(-300, 230, 300, 180), QStringLiteral("CRAWLING NEWS: MARKETS CLOSE HIGHER, RAIN TONIGHT"));
        save(crawl, "crawl.kvo");
    } catch (const DIVUD_EXCEPTION& error) {
        std::fprintf(stderr, "make_corpus: plugin_graphic: %s\n", qPrintable(error.Text()));
        kframe_pop_to(bottom_kframe());
    }
}

// Style presets files: the eight defaults, and presets of several fonts and looks with
// two presets sharing one look.
void make_style_presets()
{
    const QString folder = target_folder(QStringLiteral("style_presets"));
    QTemporaryDir scratch;
    const auto object_of = [](const QString& text) -> KOBJ* {
        const KVAL* result = execute_command_text(text);
        return result ? k_object_or_null(*result) : nullptr;
    };
    const auto save = [&](DIVUD_DOC& presets, const char* name) { save_native_seed(presets, folder, scratch, name); };
    {
        PRESETS_DOC presets;
        presets.SetKind(6);
        presets.OnNewDocument();
        save(presets, "defaults.pst");
    }
    {
        PRESETS_DOC presets;
        presets.SetKind(6);
        presets.OnNewDocument();
        KPTR<KOBJ> shared(object_of(QStringLiteral("look (face (rgb 100. 0. 0.)) (edge (rgb 0. 0. 100.) 4.) (shadow)")));
        KPTR<KOBJ> bold(object_of(QStringLiteral("font typeface=\"DejaVu Sans\" size=2. -bold keyboard=\"00000407\"")));
        presets.SetLook(2, dynamic_cast<LOOK*>(shared.get()));
        presets.SetLook(5, dynamic_cast<LOOK*>(shared.get()));
        presets.SetFont(5, dynamic_cast<FONT*>(bold.get()));
        save(presets, "mixed.pst");
    }
}

// Shader presets files: the eighteen defaults, and presets of a texture, a keyhole and a
// colour that two presets share.
void make_shader_presets()
{
    const QString folder = target_folder(QStringLiteral("shader_presets"));
    QTemporaryDir scratch;
    const auto save = [&](DIVUD_DOC& presets, const char* name) { save_native_seed(presets, folder, scratch, name); };
    {
        SHADER_DOC presets;
        presets.SetKind(8);
        presets.OnNewDocument();
        save(presets, "defaults.shd");
    }
    {
        SHADER_DOC presets;
        presets.SetKind(8);
        presets.OnNewDocument();
        const auto object_of = [](const QString& text) -> KOBJ* {
            const KVAL* result = execute_command_text(text);
            return result ? k_object_or_null(*result) : nullptr;
        };
        KPTR<KOBJ> orange(object_of(QStringLiteral("rgb 100. 50. 0. 80.")));
        KPTR<KOBJ> keyhole(object_of(QStringLiteral("keyhole")));
        KPTR<KOBJ> texture(object_of(QStringLiteral("texture")));
        for (auto [slot, object] : {std::pair{0, orange.get()}, std::pair{5, orange.get()},
                                    std::pair{7, keyhole.get()}, std::pair{9, texture.get()}})
            if (auto* shader = dynamic_cast<SHADER*>(object))
                presets.SetPreset(slot, shader);
        save(presets, "mixed.shd");
    }
}

// Effect files: a cut, a dissolve that pauses with its time codes, a dip, and a file
// without an effect.
void make_effect_docs()
{
    const QString folder = target_folder(QStringLiteral("effect_doc"));
    QTemporaryDir scratch;
    EFFECT_SETTINGS timed;
    timed.control = control_pause;
    timed.rate = 1.5;
    timed.in_time = TIMECODE_VALUE(QStringLiteral("00:00:01:00"));
    struct SEED {
        const char* name;
        KPTR<EFFECT> effect;
    };
    const SEED seeds[] = {
        {"cut.efx", KPTR<EFFECT>(new CUT_EFFECT())},
        {"dissolve.efx", KPTR<EFFECT>(new DISSOLVE(timed))},
        {"dip2.efx", KPTR<EFFECT>(new DIP2())},
        {"empty.efx", KPTR<EFFECT>()},
    };
    for (const SEED& seed : seeds) {
        EFFECT_DOC document;
        document.SetEffect(seed.effect.get());
        const QString path = scratch.filePath(QString::fromLatin1(seed.name));
        if (!document.SaveNative(path, true, false))
            continue;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            write(folder, QString::fromLatin1(seed.name), file.readAll());
    }
}

// Motion files: the new motion (schema 3), one with rate, GPI wait and a layer object
// (schema 5), one with an affected channel (schema 6), and an empty one.
void make_motion_docs()
{
    const QString folder = target_folder(QStringLiteral("motion_doc"));
    QTemporaryDir scratch;
    for (const char* name : {"default.mot", "rate.mot", "affected.mot", "empty.mot"}) {
        MOTION_DOC document;
        const QString seed = QString::fromLatin1(name);
        if (seed != QStringLiteral("empty.mot"))
            document.MakeDefaultObjects();
        if (seed == QStringLiteral("rate.mot")) {
            KPTR<MOTION_OBJ> layer(new LAYER_MOTION_OBJ(2, 0, nullptr));
            layer->MakeDefaultMotion();
            layer->GetMotion()->Channel(channel_x_position)->SetIgnored(false);
            layer->GetMotion()->timing.linked = 1;
            document.AppendObject(layer.get());
            document.SetRate(2.5);
            document.SetWaitForGpi(1);
        }
        if (seed == QStringLiteral("affected.mot"))
            document.SetAffectedChannel(2);
        const QString path = scratch.filePath(seed);
        if (!document.SaveNative(path, true, false))
            continue;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            write(folder, seed, file.readAll());
    }

    // Damaged forms of the new motion and of the one with a rate, and an old sprite list
    // (schema 1) behind the same header.
    QFile made(folder + QStringLiteral("/default.mot"));
    QFile with_rate(folder + QStringLiteral("/rate.mot"));
    if (!made.open(QIODevice::ReadOnly) || !with_rate.open(QIODevice::ReadOnly))
        return;
    const QByteArray plain = made.readAll();
    const qsizetype body = plain.indexOf(QByteArray::fromHex("03000100"));
    if (body <= 0)
        return;
    write(folder, QStringLiteral("truncated.mot"), plain.left(plain.size() - 7));
    QByteArray huge = plain;
    huge.replace(body + 4, 2, QByteArray::fromHex("ffffffffff7f"));
    write(folder, QStringLiteral("huge_count.mot"), huge);
    QByteArray nan_rate = with_rate.readAll();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    nan_rate.replace(nan_rate.size() - 16, 8, QByteArray(reinterpret_cast<const char*>(&nan), 8));
    write(folder, QStringLiteral("nan_rate.mot"), nan_rate);

    KOBJ_LIST sprites;
    KPTR<SPRITE> graphic(new GRAPHIC_SPRITE);
    graphic->first_layer = 1;
    graphic->last_layer = 0x7FFFFFFF;
    graphic->GetDescription()->end_time = 2.0;
    KPTR<SPRITE> layer(new LAYER_SPRITE);
    layer->first_layer = layer->last_layer = 3;
    layer->outgoing = 1;
    layer->GetDescription()->end_time = 1.0;
    layer->GetDescription()->value_q = 0.25;
    layer->GetDescription()->hold_word = 1;
    sprites.AddTail(graphic.get());
    sprites.AddTail(layer.get());
    const QByteArray list = archived([&](ARCHIVE& archive) { sprites.Serialize(archive); });
    write(folder, QStringLiteral("sprites.mot"), plain.left(body) + QByteArray::fromHex("0100") + list);
}

// Clocks files written by the clocks window's own writer at the fixed time the target reads
// them at: none, each kind of clock with its settings, numbers with gaps, a running and a
// paused clock, a time of 600 hours; and a file cut short.
void make_clock_files()
{
    class FIXED_TIME : public CLOCK_TIME {
    public:
        int64_t TickMs() override { return tick; }
        int64_t LocalDayMs() override { return 45296000; }
        int64_t EpochMs() override { return tick - 1000000 + 1797000000000; }
        int64_t tick = 1000000;
    } time;
    CLOCK_TIME* previous = set_clock_time(&time);
    const QString folder = target_folder(QStringLiteral("clocks_file"));
    const auto clock = [](int32_t type, int32_t format, int32_t h, int32_t m, int32_t s) {
        auto made = std::make_unique<CClock>(0, h, m, s);
        CClock::CONFIG config;
        config.type = type;
        config.format = format;
        config.hour_separator = QStringLiteral(":");
        config.minute_separator = QStringLiteral(":");
        config.tenths = type != CClock::time_of_day;
        config.tenths_only_under = type == CClock::countup;
        config.limit_seconds = 30;
        config.am_pm = type == CClock::time_of_day;
        made->SetConfig(config);
        return made;
    };
    write(folder, QStringLiteral("empty.clk"), CLOCK_LIST().ToBytes({0, 0, 300, 260}));
    CLOCK_LIST kinds;
    kinds.Insert(1, clock(CClock::time_of_day, 1, 1, 0, 0));
    kinds.Insert(2, clock(CClock::countdown, 0, 0, 0, 10));
    kinds.Insert(3, clock(CClock::countup, 2, 0, 1, 0));
    write(folder, QStringLiteral("kinds.clk"), kinds.ToBytes({10, 20, 310, 280}));
    CLOCK_LIST running;
    running.Insert(1, clock(CClock::countdown, 3, 600, 0, 0));
    running.Insert(4, clock(CClock::countdown, 0, 0, 0, 10));
    running.Insert(9, clock(CClock::countup, 0, -1, 0, 0));
    running.ClockAt(0)->Start();
    running.ClockAt(1)->Start();
    running.ClockAt(2)->Start();
    time.tick += 4000;
    running.ClockAt(1)->Pause();
    const QByteArray gaps = running.ToBytes({0, 0, 300, 260});
    write(folder, QStringLiteral("running_gaps.clk"), gaps);
    write(folder, QStringLiteral("cut_short.clk"), gaps.left(gaps.size() / 2));
    set_clock_time(previous);
}
} // namespace corpus
