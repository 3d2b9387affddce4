// Writes the fuzz targets' seed corpora (fuzz/corpus/<target>/) from real objects made by
// this program's own writers: archives of every class that has an archive form and of
// objects the language makes, BMP files of every depth (run-length coded ones from
// ImageMagick when it is there) and the DIB archive form, custom typeface files and a
// font's kern table, tab lists, pixel arrays, single-instance requests, saved documents of
// every kind (make_corpus_documents.cpp), and K programs (tests, samples) for the parser
// and the compiler.
//
//   make fuzz-corpus      (build/make_fuzz_corpus <source folder>)
//
// The files are the same on every run, so only real changes show up in the repository.
#include "fuzz/tools/make_corpus.h"

#include "app/app_single_instance.h"
#include "app/install_subsystems.h"
#include "automation/auto_doc.h"
#include "automation/emem_doc.h"
#include "core/errors.h"
#include "core/kobj.h"
#include "core/kobj_list.h"
#include "core/memfile.h"
#include "core/uint_array.h"
#include "pixels/shader.h"
#include "effects/command_effect.h"
#include "effects/crawl.h"
#include "effects/dissolve.h"
#include "effects/effect_doc.h"
#include "motion/motion.h"
#include "motion/motion_transitions.h"
#include "effects/dve_plugin.h"
#include "effects/plugin_effect.h"
#include "effects/repeat_thru.h"
#include "effects/reveal.h"
#include "effects/roll.h"
#include "effects/trans_effect.h"
#include "shell/graphic_file_interface.h"
#include "klang/command_language.h"
#include "klang/execute.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "geometry/curve.h"
#include "motion/curve_doc.h"
#include "motion/easing_curve.h"
#include "motion/motion_desc.h"
#include "motion/motion_obj.h"
#include "motion/sprite.h"
#include "klang/spline.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "platform/font_lookup.h"
#include "pixels/dib.h"
#include "render/fac_file.h"
#include "core/memfile.h"
#include "core/rescalable.h"
#include "core/world_coords.h"
#include "model/field.h"
#include "model/kgen_doc.h"
#include "model/letter.h"
#include "model/tablist.h"
#include "model/root.h"
#include "model/shape.h"
#include "pixels/fbuf.h"
#include "render/clip_glyph_desc.h"
#include "render/clip_shader.h"
#include "render/glyph.h"
#include "render/keyhole.h"
#include "pixels/pixarr.h"
#include "geometry/polydata.h"
#include "render/texture.h"
#include "render/tfchar.h"
#include "render/txtr_glyph_desc.h"
#include "render/typeface.h"
#include "motionedit/graphs/curve_clipboard.h"
#include "shell/divud_doc.h"
#include "shell/clipboard.h"
#include "shell/clipboard_envelope.h"
#include "shell/divud_app.h"
#include "video/timecode_value.h"
#include "pixels/video_raster.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <limits>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>

namespace corpus
{
namespace
{
// Root of the seed tree. main sets it before the first seed maker runs, and target_folder and
// kept_folder join their target to it unchecked; while it is still empty, "archive" would come out
// as "/archive" at the top of the file system.
QString g_corpus;
// Counts successful calls of write(), for the total main prints. A name written twice in one run
// counts twice although one file remains.
int g_written = 0;
} // namespace

// Empties the target's folder and makes it anew, so a seed that is no longer produced disappears
// from the corpus. Call it once per target in a run, before the first write: a second call would
// delete what was just written there.
QString target_folder(const QString& target)
{
    QDir folder(g_corpus + u'/' + target);
    if (folder.exists())
        folder.removeRecursively();
    // mkpath also creates missing parents, so the first run needs no corpus folder. The result is
    // not looked at here; a folder that could not be made shows up in write(), which ends the
    // program.
    QDir().mkpath(folder.path());
    return folder.path();
}

// Stores one seed and ends the whole program with status 1 when that fails, so a run never reports
// success with a seed missing for that reason. An existing file of the same name is replaced.
void write(const QString& folder, const QString& name, const QByteArray& bytes)
{
    QFile file(folder + u'/' + name);
    // QFile::write returns the number of bytes written, or -1 on an error, so one comparison
    // catches both a failure and a short write. An empty array passes, since 0 equals 0.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "make_corpus: cannot write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
    ++g_written;
}

// The QByteArray constructor copies the data, so the result stays valid after the memory file is
// gone. Callers use this on files local to a block.
QByteArray bytes_of(MEMORY_FILE& file)
{
    return QByteArray(reinterpret_cast<const char*>(file.Data()), qsizetype(file.Length()));
}

// Runs the body against a storing archive in memory and returns the bytes. Any standard exception
// gives an empty array instead, which is how callers find out that an object has no archive form;
// several of them test for it and write no seed then.
QByteArray archived(const std::function<void(ARCHIVE&)>& body)
{
    MEMORY_FILE file;
    try {
        // The archive lives inside the try block, so it is finished and destroyed before bytes_of
        // reads the file.
        ARCHIVE archive(&file, ARCHIVE::store);
        body(archive);
    } catch (const std::exception&) {
        return {};
    }
    return bytes_of(file);
}

// Gives the same path as target_folder but neither empties nor creates anything, for a folder
// whose present files must stay.
QString kept_folder(const QString& target)
{
    return g_corpus + u'/' + target;
}

// Builds a picture that depends on nothing but its arguments, so the seeds made from it are the
// same on every run. The caller owns the new buffer; make_pixel_arrays puts it into a KPTR at
// once.
FBUF* pattern_buffer(int width, int height, int seed)
{
    auto* buffer = new FBUF(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Alpha is zero on every third diagonal and varies elsewhere, which gives both empty
            // and filled stretches. With seed 0, row 0 starts with alpha 0, 40, 80, 0; another
            // seed shifts the empty diagonals.
            const uint32_t alpha = ((x + y + seed) % 3) == 0 ? 0 : ((x * 40 + y * 17) & 0xFF);
            buffer->SetPixel(x, y, (alpha << 24) | (uint32_t(x * 11 * alpha / 255) << 16) | (uint32_t(y * 7) & 0xFF));
        }
    return buffer;
}
} // namespace corpus

using namespace corpus;

namespace
{
// What the archive target reads: a list of objects, an array of numbers, strings.
QByteArray object_list_archive(const std::vector<KOBJ*>& objects)
{
    // The order is fixed: list, then numbers, then string. An object given twice in the vector
    // goes into the list twice, which makes the archive refer back to the first copy. If one
    // object cannot be stored, the whole result is empty.
    return archived([&](ARCHIVE& archive) {
        KOBJ_LIST list;
        for (KOBJ* object : objects)
            list.AddTail(object);
        list.Serialize(archive);
        UINT_ARRAY numbers;
        // A small number and the largest 32-bit one, so both ends of the range are in the seed.
        numbers.values = {7, 0xFFFFFFFFu};
        numbers.Serialize(archive);
        archive.WriteString(QStringLiteral("Zo\u00eb"));
    });
}

// A glyph of one small picture whose pixels vary.
GLYPH* small_glyph()
{
    // The KPTR lets go of the buffer on return; the glyph keeps the PIXARR built from it. The
    // glyph itself is returned without a holder, so callers wrap it in a KPTR.
    KPTR<FBUF> buffer(new FBUF(6, 4));
    // The pixels are opaque and no channel spills into the next one: the largest values, at x 5
    // and y 3, are red 200, green 180 and blue 135, all below 256.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            buffer->SetPixel(x, y, 0xFF000000u | uint32_t(x * 40) << 16 | uint32_t(y * 60) << 8 | uint32_t(x * y * 9));
    const VIDEO_RASTER raster(720, 486, aspect_4x3);
    auto* glyph = new GLYPH;
    glyph->AttachLastChild(new PIXARR(*buffer, &raster));
    glyph->complete = 1;
    // Comes last, when the picture is already attached as a child.
    glyph->RecomputeSize();
    return glyph;
}

// The picture shaders and their descriptors with values: textures of a file (each schema
// the writer chooses) and of a frame buffer with its picture, a clip of numbered files,
// descriptors holding a picture. Written with glyphs, as a graphic's undo image keeps them.
void make_picture_shader_archives(const QString& folder)
{
    // Builds shaders and descriptors in memory and then stores each group in a file of its own. It
    // writes into the folder it is given and must not call target_folder, which would delete the
    // class seeds make_archives has already put there.
    const VIDEO_RASTER raster(720, 486, aspect_4x3);
    TEXTURE_VALUES plain;
    TEXTURE_VALUES placed;
    placed.group = shader_group_page;
    placed.hgroup = texture_left_right;
    placed.replaceable = 1;
    placed.autoscale = texture_autoscale_crop;
    // Starts as a copy of placed, so the third texture has the group, replaceable and autoscale
    // values of the second as well as its own scales. A change to placed changes both seeds.
    TEXTURE_VALUES scaled = placed;
    scaled.sx = 150.0;
    scaled.sy = -50.0;
    KPTR<TEXTURE> file_textures[] = {new TEXTURE(QStringLiteral("/graphics/wood.tga"), plain),
                                     new TEXTURE(QStringLiteral("/graphics/marble.png"), placed),
                                     new TEXTURE(QStringLiteral("/graphics/sky.jpg"), scaled)};
    KPTR<FBUF> buffer(new FBUF(8, 6));
    buffer->Fill(0xFF336699u);
    KPTR<TEXTURE> grabbed(new TEXTURE(*buffer, raster, plain));

    KPTR<CLIP_SHDR> clip(new CLIP_SHDR());
    clip->name = QStringLiteral("/clips/take001.tga");
    clip->frames = 12;
    clip->rate = 29.97;
    clip->direction = 1;
    clip->oscillate = 1;
    clip->nonnative_aspect = 2;

    DMATRIX turned;
    turned.SetScale(0.5, 2.0, 1.0);
    KPTR<TXTR_GLYPH_DESC> texture_descriptor(new TXTR_GLYPH_DESC(nullptr, raster, turned, 1, 2, 4));
    texture_descriptor->holds_own_picture = 1;
    // The temporary KPTR drops its hold at the end of this statement, so from then on the glyph
    // lives through the descriptor alone.
    texture_descriptor->SetGlyph(KPTR<GLYPH>(small_glyph()).get());
    KPTR<CLIP_GLYPH_DESC> clip_descriptor(new CLIP_GLYPH_DESC(nullptr, raster, turned, 0, 1, 4));
    clip_descriptor->SetGlyph(KPTR<GLYPH>(small_glyph()).get());

    const std::pair<const char*, std::vector<KOBJ*>> seeds[] = {
        {"texture_file.arc", {file_textures[0].get(), file_textures[1].get(), file_textures[2].get()}},
        {"texture_frame_buffer.arc", {grabbed.get()}},
        {"clip_shader.arc", {clip.get(), clip.get()}},
        {"picture_descriptors.arc", {texture_descriptor.get(), clip_descriptor.get()}},
    };
    // Does the work of object_list_archive by hand, because that function makes its own memory
    // file and gives no chance to set the glyph flag on it.
    for (const auto& [name, objects] : seeds) {
        MEMFILE file;
        // Has to be set before the archive is opened on the file, so that the whole store runs
        // with glyph records on.
        file.SetGlyphRecordFlag(1);
        {
            // This block closes the archive before bytes_of takes the contents of the file.
            ARCHIVE archive(&file, ARCHIVE::store);
            KOBJ_LIST list;
            for (KOBJ* object : objects)
                list.AddTail(object);
            list.Serialize(archive);
            UINT_ARRAY numbers;
            // An empty array follows the list, in the place where object_list_archive puts its two
            // numbers; no string is written after it.
            numbers.Serialize(archive);
        }
        const QByteArray bytes = bytes_of(file);
        if (!bytes.isEmpty())
            write(folder, QString::fromLatin1(name), bytes);
    }
}

// Motions with every feature live, as undo records carry them (the target's second read,
// as a document file, refuses them): word and layer objects with live channels and a
// plug-in, descriptions of every schema, a sprite of an old motion file.
void make_motion_archives(const QString& folder)
{
    // One plug-in object is shared by the word motion, by one of the descriptions and by the
    // description list itself, so in motion_descs.arc it is met a second time and can be stored as
    // a back-reference.
    KPTR<DVE_PLUGIN> plugin = new DVE_PLUGIN;
    plugin->SetEffect(4);
    plugin->name = QStringLiteral("tiles");
    KPTR<MOTION_OBJ> word = new WORD_MOTION_OBJ(LAYER_DESC(2, QStringLiteral("Names"), INT_STRING::kind_both),
                                                QStringLiteral("1-3"), 1, nullptr);
    // Channels are numbered from 1 to channel_count inclusive. Each gets its own curve: channel 3
    // is made with 3 and 30.0, while channel 7 wraps round to 0 and has 70.0.
    for (int c = 1; c <= channel_count; ++c) {
        KPTR<CURVE> curve = make_easing_curve(c % 7, 0.0, c * 10.0);
        word->GetMotion()->Channel(c)->SetCurve(curve.get());
        // A curve alone is not enough for a live channel; it must also be marked as not ignored.
        word->GetMotion()->Channel(c)->SetIgnored(false);
    }
    word->GetMotion()->SetPlugin(plugin.get());
    word->GetMotion()->motion_kind = 7;
    KPTR<MOTION_OBJ> layer = new LAYER_MOTION_OBJ(LAYER_DESC(QStringLiteral("Logo*")), QString(), 0, nullptr);
    KPTR<MOTION_DESC> six = new MOTION_DESC(0.5, 1, 2, 1, 0.75, 3, 1, 2, 4, 3, 0, 5, 1, 2, 3, 4, 5, 6, 6, 7, 8, 9, 10,
                                            0.25, 1, 5, 0.1, 0.9, 0.2, 0.3, 1, 4, plugin.get());
    KPTR<MOTION_DESC> three = new MOTION_DESC;
    three->entry_opacity = 0.5;
    KPTR<ROW_SPRITE> sprite = new ROW_SPRITE;
    sprite->first_layer = 3;
    sprite->last_layer = 5;
    // The word object stands first and last in the list, so the reader has to resolve a
    // back-reference across the layer object between them.
    write(folder, QStringLiteral("motion_objects.arc"), object_list_archive({word.get(), layer.get(), word.get()}));
    write(folder, QStringLiteral("motion_descs.arc"), object_list_archive({six.get(), three.get(), plugin.get()}));
    write(folder, QStringLiteral("motion_sprite.arc"), object_list_archive({sprite.get()}));
}

void make_archives()
{
    // The one call for this target. The folder is passed on to the picture and motion makers
    // below, because asking for it again would empty it.
    const QString folder = target_folder(QStringLiteral("archive"));
    // A default object of every class that can be made from its record.
    for (const KCLASS* record = kclass_first(); record; record = record->next) {
        // A record without a runtime class has no way to create an object, so it gets no seed.
        if (!record->runtime_class)
            continue;
        // The cast gives null both when nothing was created and when the object is not a KOBJ;
        // such classes are passed over.
        KPTR<KOBJ> object(dynamic_cast<KOBJ*>(record->runtime_class->CreateObject()));
        if (!object)
            continue;
        // A class whose objects throw when stored comes back as an empty array and leaves no file,
        // so the set of class_ seeds follows what can really be archived.
        const QByteArray bytes = object_list_archive({object.get()});
        if (!bytes.isEmpty())
            write(folder, QStringLiteral("class_%1.arc").arg(QString::fromLatin1(record->runtime_class->name)), bytes);
    }
    // Objects with values, as the language makes them; one list holds an object twice
    // (a back-reference) and a tree of nodes.
    const char* const texts[] = {
        "point 1.5 -2.",         "fbox -10. 20. 30. -40.", "box 1 2 30 40",         "xform",
        "rgb 10 20 30",          "hsv 90 50 50",           "debug_options",          "preference",
        "settings",              "list 1 2 \"three\"",     "curve",                  "kquat",
        "spline 1 2 3",          "spline -nodynamic lineto (xform) (xform rz=90.)",
        "ramp (rgb 10 20 30) (hsv 90 50 50) @blue (rgb 5 5 5 40) opacity=70 vscale=80 hscale=120 "
        "hilight_enabled=1 hilight_direction=106 hilight_thickness=7 group=word",
        "keyhole",
    };
    // Goes up only when a seed is written, so the numbers in the names have no gaps. A text added
    // or removed in the middle renames all the seeds after it.
    int made = 0;
    for (const char* text : texts) {
        try {
            KVAL* result = execute_command_text(QString::fromLatin1(text));
            KOBJ* object = result ? k_object_or_null(*result) : nullptr;
            if (!object)
                continue;
            // Takes hold of the object before it is put into a list, so that it outlives the list
            // and the archive and is released at the end of this pass.
            KPTR<KOBJ> held(object);
            // The same pointer twice: the second entry is stored as a back-reference to the first.
            const QByteArray bytes = object_list_archive({object, object});
            if (!bytes.isEmpty())
                write(folder, QStringLiteral("made_%1.arc").arg(++made, 2, 10, QLatin1Char('0')), bytes);
        } catch (const DIVUD_EXCEPTION&) {
            // A command that failed may leave frames on the language's stack. Going back to the
            // bottom frame lets the next text start from the same state as the first one.
            kframe_pop_to(bottom_kframe());
        }
    }
    // Live video has no command: made here, with every field off its default.
    KPTR<VIDEO_SHDR> video = new VIDEO_SHDR(false, false, 12.5, -3.0);
    write(folder, QStringLiteral("video_shader.arc"), object_list_archive({video.get(), video.get()}));
    KPTR<KNODE> root = new KNODE;
    // Three children with one child each: with the root, seven nodes on three levels.
    for (int i = 0; i < 3; ++i) {
        auto* child = new KNODE;
        root->Attach(child, 'e');
        child->Attach(new KNODE, 'e');
    }
    write(folder, QStringLiteral("node_tree.arc"), object_list_archive({root.get()}));
    // The tree is taken apart once it is stored, before the KPTR lets go of the root.
    root->DetachChildren();
    // A spline with child splines, as an object spline of node trees keeps them.
    KPTR<SPLINE> spline = new SPLINE;
    // Two children with one child each: with the outer spline, five splines on three levels.
    for (int i = 0; i < 2; ++i) {
        auto* child = new SPLINE;
        spline->AttachLastChild(child);
        child->AttachLastChild(new SPLINE);
    }
    write(folder, QStringLiteral("spline_tree.arc"), object_list_archive({spline.get()}));
    // The file is not empty: a list of no objects is still followed by the numbers and the string.
    write(folder, QStringLiteral("empty_list.arc"), object_list_archive({}));
    make_picture_shader_archives(folder);
    make_motion_archives(folder);
}

// The spline target's inputs are the choices of its list builder, byte by byte (see
// spline_fuzz.cpp): a kind of keys, a list length, then per value its kind and payload,
// then the running parameters and the evaluations.
void make_spline_choices()
{
    const QString folder = target_folder(QStringLiteral("spline"));
    // The name becomes the file name as it stands, and the bytes are the complete file. In
    // numbers_mspline the 0 picks number keys and the 4 is the list length; then 2, 138 is the
    // integer 138 - 128 = 10, followed in the same way by 20, 30 and 12.
    struct SEED {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Value kinds: 0 keyword (index), 1 number (how: 9 and up a small fraction, 5 the time
    // before, 0 NaN, 3 huge), 2 integer (byte - 128), 3 object of the list's kind.
    const SEED seeds[] = {
        {"numbers_mspline", {0, 4, 2, 138, 2, 148, 2, 158, 2, 140, 0, 0, 0, 0, 4, 0, 0, 0, 0, 9, 200, 1, 1, 1, 9, 100}},
        {"numbers_lineto_steps", {0, 7, 0, 1, 2, 128, 2, 138, 0, 0, 2, 148, 2, 158, 2, 168, 0, 0, 0, 0, 2, 1, 9, 64}},
        {"numbers_bezier", {0, 6, 2, 128, 0, 2, 2, 130, 2, 140, 2, 150, 2, 200, 0, 0, 0, 0, 4, 1, 0, 1, 9, 140, 1, 9, 50}},
        {"numbers_tcb_tension", {0, 9, 0, 4, 0, 5, 1, 9, 130, 2, 128, 2, 138, 2, 128, 2, 138, 2, 128, 2, 138, 0, 0, 0,
                                 0, 3, 1, 1, 0, 9, 130}},
        {"numbers_equal_times", {0, 8, 0, 9, 2, 128, 2, 128, 0, 8, 1, 5, 2, 140, 2, 150, 0, 0, 0, 0, 3, 0, 0, 9, 130}},
        {"numbers_awkward", {0, 6, 1, 0, 1, 1, 1, 3, 1, 5, 0, 8, 1, 4, 1, 1, 1, 1, 0, 1, 3, 4, 1, 0, 1, 1, 1, 1}},
        {"quaternions_tcb", {1, 4, 0, 4, 3, 9, 10, 9, 10, 9, 10, 9, 200, 3, 9, 30, 9, 10, 9, 10, 9, 250, 3, 9, 60, 9,
                             10, 9, 10, 9, 150, 0, 0, 0, 0, 1, 3, 0, 0, 9, 140}},
        {"points_geometric", {2, 4, 0, 1, 3, 9, 128, 9, 128, 9, 128, 3, 9, 200, 9, 128, 9, 128, 3, 9, 220, 9, 160, 9,
                              128, 0, 0, 0, 0, 1, 2, 1, 1, 0, 9, 160, 1, 1, 0}},
        {"transforms_lineto", {3, 3, 0, 1, 3, 9, 128, 9, 128, 9, 128, 9, 128, 9, 128, 9, 128, 3, 9, 200, 9, 128, 9,
                               128, 9, 200, 9, 128, 9, 128, 0, 0, 0, 0, 1, 3, 9, 140, 1, 0, 0, 9, 160}},
        {"trees", {4, 2, 3, 9, 128, 9, 140, 2, 9, 128, 9, 150, 1, 9, 128, 9, 160, 0, 3, 9, 128, 9, 200, 2, 9, 128, 9,
                   210, 1, 9, 128, 9, 220, 0, 0, 0, 0, 0, 1, 2, 9, 140, 1, 1, 0}},
        {"splines_of_splines", {5, 3, 3, 2, 10, 20, 3, 2, 30, 40, 3, 2, 50, 60, 0, 0, 0, 0, 0, 1, 1, 9, 140}},
    };
    for (const SEED& seed : seeds)
        write(folder, QString::fromLatin1(seed.name),
              QByteArray(reinterpret_cast<const char*>(seed.bytes.data()), qsizetype(seed.bytes.size())));
}

// Effects as sequences and effect files hold them: every class built, with the settings
// that choose each written schema, and by hand the schemas only read (1, 2 and 5 with its
// DVE record).
void make_effects()
{
    const QString folder = target_folder(QStringLiteral("effect_archive"));
    const auto effect_archive = [](EFFECT* effect) {
        // Takes over the effect it is given: the KPTR inside the body holds the object while it is
        // stored and releases it afterwards, also when storing throws. That is why the calls below
        // can pass a plain new.
        return archived([&](ARCHIVE& archive) {
            KPTR<EFFECT> held(effect);
            held.Serialize(archive);
        });
    };
    // The settings build on each other by copying: channel and rows start from timed, and words
    // starts from channel. A change to timed therefore reaches nearly all the seeds made with
    // settings, and may change which schema a writer picks.
    EFFECT_SETTINGS timed;
    timed.in_time = TIMECODE_VALUE(60);
    timed.name = QStringLiteral("news.qvx");
    timed.name_final = true;
    EFFECT_SETTINGS channel = timed;
    channel.channel = effect_channel_same;
    channel.components = components_bgd;
    channel.rate = 2.5;
    channel.units = units_frames;
    write(folder, QStringLiteral("cut.arc"), effect_archive(new CUT_EFFECT()));
    write(folder, QStringLiteral("clear.arc"), effect_archive(new CLEAR_EFFECT()));
    // The settings decide the schema the writer uses. Three dissolves, with defaults, with a time
    // and name, and with a channel, components and rate, bring out schemas 3, 4 and 6 as their
    // file names say.
    write(folder, QStringLiteral("dissolve_schema3.arc"), effect_archive(new DISSOLVE()));
    write(folder, QStringLiteral("dissolve_schema4.arc"), effect_archive(new DISSOLVE(timed)));
    write(folder, QStringLiteral("dissolve_schema6.arc"), effect_archive(new DISSOLVE(channel)));
    write(folder, QStringLiteral("dip3.arc"), effect_archive(new DIP3()));
    write(folder, QStringLiteral("effect.arc"), effect_archive(new EFFECT()));
    EFFECT_SETTINGS words = channel;
    words.components = components_words;
    words.rate = 12.5;
    words.units = units_chars_per_second;
    write(folder, QStringLiteral("reveal.arc"), effect_archive(new REVEAL()));
    write(folder, QStringLiteral("reveal_words.arc"), effect_archive(new REVEAL(words)));
    // Crawls of every written schema (1 to 4), page crawls (schema 2) and rolls (1 and 3).
    write(folder, QStringLiteral("crawl_schema1.arc"), effect_archive(new CRAWL()));
    // The two braced lists run in parallel: each number has its unit at the same position, so 1.0
    // here goes with units_pages_per_second.
    write(folder, QStringLiteral("crawl_schema2.arc"),
          effect_archive(new CRAWL(timed, {2.0, 0.5, 1.0}, {units_seconds, units_none, units_pages_per_second}, false,
                                   false)));
    write(folder, QStringLiteral("crawl_schema3.arc"),
          effect_archive(new CRAWL(channel, {0.0, 0.0, 0.0}, {units_none, units_none, units_none}, true, false)));
    write(folder, QStringLiteral("crawl_schema4.arc"),
          effect_archive(new CRAWL(channel, {3.0, 0.0, 0.0}, {units_frames, units_none, units_none}, true, true)));
    write(folder, QStringLiteral("crawlpg_left.arc"), effect_archive(new CRAWLPG_LEFT(timed)));
    write(folder, QStringLiteral("crawlpg_right.arc"), effect_archive(new CRAWLPG_RIGHT(channel)));
    write(folder, QStringLiteral("roll_schema1.arc"), effect_archive(new ROLL()));
    write(folder, QStringLiteral("roll_schema3.arc"), effect_archive(new ROLL(timed, true)));
    // Motion events: schema 1 (not smooth), schema 2 with its smooth byte, a relative name
    // looked up beside the file.
    write(folder, QStringLiteral("motion_schema1.arc"), effect_archive(new MOTION(timed, QStringLiteral("spin"), 0)));
    write(folder, QStringLiteral("motion_schema2.arc"),
          effect_archive(new MOTION(channel, QStringLiteral("motions/fly.mot"), 1)));
    write(folder, QStringLiteral("motion_window.arc"), effect_archive(new MOTION(EFFECT_SETTINGS(), QString(), 1)));
    // The transitions made of motions: every class, with settings of its own kind.
    EFFECT_SETTINGS rows = timed;
    rows.components = components_rows;
    rows.rate = 8.0;
    rows.units = units_lines_per_frame;
    write(folder, QStringLiteral("push_up.arc"), effect_archive(new PUSHUP(rows)));
    write(folder, QStringLiteral("push_down.arc"), effect_archive(new PUSHDOWN()));
    write(folder, QStringLiteral("push_left.arc"), effect_archive(new PUSHLEFT(channel)));
    write(folder, QStringLiteral("push_right.arc"), effect_archive(new PUSHRIGHT(timed)));
    write(folder, QStringLiteral("wipe_up.arc"), effect_archive(new WIPEUP(rows)));
    write(folder, QStringLiteral("wipe_down.arc"), effect_archive(new WIPEDOWN()));
    write(folder, QStringLiteral("wipe_left.arc"), effect_archive(new WIPELEFT(channel)));
    write(folder, QStringLiteral("wipe_right.arc"), effect_archive(new WIPERIGHT(timed)));
    write(folder, QStringLiteral("slide_up.arc"), effect_archive(new PUSHWIPEUP(rows)));
    write(folder, QStringLiteral("slide_down.arc"), effect_archive(new PUSHWIPEDOWN()));
    write(folder, QStringLiteral("slide_left.arc"), effect_archive(new PUSHWIPELEFT(channel)));
    write(folder, QStringLiteral("slide_right.arc"), effect_archive(new PUSHWIPERIGHT(timed)));
    write(folder, QStringLiteral("slideoff_up.arc"), effect_archive(new SLIDEOFFUP(rows)));
    write(folder, QStringLiteral("slideoff_down.arc"), effect_archive(new SLIDEOFFDOWN()));
    write(folder, QStringLiteral("slideoff_left.arc"), effect_archive(new SLIDEOFFLEFT(channel)));
    write(folder, QStringLiteral("slideoff_right.arc"), effect_archive(new SLIDEOFFRIGHT(timed)));
    write(folder, QStringLiteral("climb.arc"), effect_archive(new CLIMB(rows)));
    write(folder, QStringLiteral("altpush_left.arc"), effect_archive(new ALTPUSHLEFT(timed)));
    write(folder, QStringLiteral("altpush_right.arc"), effect_archive(new ALTPUSHRIGHT(channel)));
    {
        // The reveal is held in a block of its own, so it stays alive while the motion made from
        // it is built and stored.
        KPTR<EFFECT> source(new REVEAL(words));
        write(folder, QStringLiteral("reveal_motion.arc"), effect_archive(new REVEAL_MOTION(source.get())));
    }
    // The read-only schemas, in a dissolve: its two level words, then the effect body.
    const auto by_hand = [](uint16_t schema, const std::function<void(ARCHIVE&)>& body) {
        // Writes the bytes of an archived object without any effect class, since the current
        // writers no longer produce these schemas. The values carry no tags, so the order and
        // width of each write must match the reader: one left out shifts all that follow.
        return archived([&](ARCHIVE& archive) {
            // The header of an object whose class has not occurred in the archive yet: 0xFFFF, a
            // word, the length of the class name, and the name without a closing zero. The length
            // must equal the number of letters, 8 for DISSOLVE and 13 for PLUGIN_EFFECT below.
            archive.WriteU16(0xFFFF);
            archive.WriteU16(0);
            archive.WriteU16(8);
            archive.WriteBytes("DISSOLVE", 8);
            archive.WriteU16(1);
            archive.WriteU16(1);
            // In a dissolve the schema stands behind the two level words; it tells the reader
            // which layout the body has.
            archive.WriteU16(schema);
            body(archive);
        });
    };
    write(folder, QStringLiteral("schema1.arc"), by_hand(1, [](ARCHIVE& archive) {
        archive.WriteString(QStringLiteral("old"));
        archive.WriteF64(2.0);
        archive.WriteI32(0);
        archive.WriteI32(1);
    }));
    write(folder, QStringLiteral("schema2.arc"), by_hand(2, [](ARCHIVE& archive) {
        archive.WriteI32(3);
        archive.WriteF64(1.0);
        archive.WriteString(QString());
        archive.WriteF64(2.0);
        archive.WriteI32(1);
    }));
    // Two files from one body that differ only in the pattern word of the DVE record, 0 or 9.
    for (const uint16_t pattern : {uint16_t(0), uint16_t(9)})
        write(folder, QStringLiteral("schema5_dve%1.arc").arg(pattern), by_hand(5, [&](ARCHIVE& archive) {
            // The fields up to the first 0 after the name are followed by further integers and
            // then three 16-bit words, which are the DVE record; the pattern is the middle one.
            archive.WriteI32(-1);
            archive.WriteF64(0.0);
            archive.WriteI32(-1);
            archive.WriteString(QStringLiteral("a.qvx"));
            archive.WriteF64(1.0);
            archive.WriteI32(0);
            archive.WriteI32(0);
            archive.WriteI32(int32_t(0x80000000));
            archive.WriteI32(30);
            archive.WriteU16(3);
            archive.WriteU16(pattern);
            archive.WriteU16(0);
        }));

    // Command, repeat-through and plug-in events; the plug-in's older schemas by hand,
    // with the DVE pattern record they carry (none, and a page turn read whole).
    EFFECT_SETTINGS text;
    // A command event carries its program in the name field. This one has a line break, a comment
    // and a ">" in it, so the text is more than a plain file name.
    text.name = QStringLiteral("global $n\n$n = $n + 1 # a > b");
    text.control = control_delay;
    text.delay = 30.0;
    write(folder, QStringLiteral("command.arc"), effect_archive(new COMMAND_EFFECT(text)));
    write(folder, QStringLiteral("repeat_thru.arc"), effect_archive(new REPEAT_THRU(timed)));
    write(folder, QStringLiteral("plugin_schema2.arc"),
          effect_archive(new PLUGIN_EFFECT(channel, nullptr, PLUGIN_EFFECT::apply_program)));
    for (const uint16_t schema : {uint16_t(0), uint16_t(1)})
        write(folder, QStringLiteral("plugin_schema%1.arc").arg(schema), archived([&](ARCHIVE& archive) {
            // The same class header as in by_hand, with the longer name.
            archive.WriteU16(0xFFFF);
            archive.WriteU16(0);
            archive.WriteU16(13);
            archive.WriteBytes("PLUGIN_EFFECT", 13);
            // Here the schema comes directly after the class header, while by_hand puts two words
            // in front of it. The two layouts cannot share one helper as they stand.
            archive.WriteU16(schema);
            archive.WriteU16(1);
            archive.WriteU16(3);
            archive.WriteI32(-1);
            archive.WriteF64(0.0);
            archive.WriteI32(-1);
            archive.WriteString(QStringLiteral("b.qvx"));
            archive.WriteF64(1.0);
            archive.WriteI32(0);
            archive.WriteI32(0);
            archive.WriteU16(3);
            // Schema 0 gets a record without a pattern and schema 1 gets pattern 9, so both kinds
            // of record are read through the older schemas.
            archive.WriteU16(schema == 0 ? 0 : 9);
            archive.WriteU16(0);
        }));
}

// The path target's inputs: an even first byte and then the choices of its curve builder
// (see path_fuzz.cpp), or an odd one and a curve document's memory image as undo keeps it.
void make_path_seeds()
{
    const QString folder = target_folder(QStringLiteral("path"));
    using BYTES = std::vector<uint8_t>;
    // A point: its type, at the first point the moveto choice, x and y as small numbers
    // (kind 5, the value + 128, factor 1), z 0, a corner; "same" repeats the point before.
    const auto point = [](uint8_t type, int x, int y) {
        // Ten bytes for a point. point(2, 0, 100) gives 2, 1, 5, 128, 0, 5, 228, 0, 1, 0.
        // Coordinates must lie between -128 and 127, because a value outside wraps round in the
        // byte and becomes another point.
        return BYTES{type, 1, 5, uint8_t(x + 128), 0, 5, uint8_t(y + 128), 0, 1, 0};
    };
    const BYTES same{2, 1, 0, 0, 1, 0};
    // corners (0 discontinuous, 1 averaged, 2 rounded), flatness 0.01 x the next byte,
    // real Bezier tangents, Bezier scaling, the layout's flag and mode, four distances.
    const auto follow = [](uint8_t corners, bool real_beztang) {
        return BYTES{corners, 1, 1, uint8_t(real_beztang), 0, 1, 1, 5, 150, 0, 5, 128, 0, 9, 255, 3, 1};
    };
    const auto seed = [&](const char* name, int count, std::vector<BYTES> points, const BYTES& tail) {
        // The leading 0 is even and so picks the curve builder. The count is passed separately
        // from the points and has to equal their number, or the builder would take bytes of the
        // tail as points, or points as the tail.
        BYTES bytes{0, uint8_t(count), 2};
        for (const BYTES& p : points)
            bytes.insert(bytes.end(), p.begin(), p.end());
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        write(folder, QString::fromLatin1(name),
              QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    };
    // A closed square: the fifth point is back at the first. The three seeds made from it differ
    // only in the byte for the corners.
    const std::vector<BYTES> square = {point(1, 0, 0), point(2, 0, 100), point(2, 100, 100), point(2, 100, 0),
                                       point(2, 0, 0)};
    seed("square_discontinuous", 5, square, follow(0, true));
    seed("square_averaged", 5, square, follow(1, true));
    seed("square_rounded", 5, square, follow(2, true));
    // The upper half of a circle of radius 100 in two Bezier segments that meet at (0, 100). The
    // handles are 55 long, close to the usual 0.55 times the radius for a quarter circle.
    seed("bezier_arc", 7,
         {point(1, -100, 0), point(5, -100, 55), point(5, -55, 100), point(3, 0, 100), point(5, 55, 100),
          point(5, 100, 55), point(3, 100, 0)},
         follow(0, true));
    // All four points lie at (10, 10), so the segment has no length and no direction.
    seed("null_bezier", 4, {point(1, 10, 10), point(5, 10, 10), point(5, 10, 10), point(3, 10, 10)}, follow(0, false));
    // Repeated points at the start and at the end make steps of length zero next to one real step.
    seed("coincident", 5, {point(1, 5, 5), same, same, point(2, 50, 5), same}, follow(1, true));
    seed("two_sections", 6,
         {point(1, 0, 0), point(2, 100, 0), point(1, 0, -50), point(2, 0, -100), point(4, 50, -120), point(4, 90, -60)},
         follow(2, true));
    {
        // More points than a path may have: refused before anything is made.
        const BYTES bytes{0, 0, 0, 3};
        // Written directly, since seed() would put its own count and points into the file.
        write(folder, QStringLiteral("huge_count"),
              QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    }

    // Curve documents as undo keeps them: header, schema, curve, selected index.
    const char* const curves[] = {
        nullptr,
        "curve (point 0. 0.) (point 100. 50.)",
        "curve moveto (point 0. 0.) bezier (point 0. 50.) (point 50. 100.) (point 100. 100.) lineto (point 200. 0.)",
        "curve moveto (point 0. 0.) mspline (point 50. 40.) (point 100. 0.) (point 150. 40.)",
    };
    // Numbers the documents, not the texts: a text that gives no curve is passed over before this
    // goes up. The first entry has no text and stores an empty document.
    int made = 0;
    for (const char* text : curves) {
        CURVE_DOC document;
        if (text) {
            const KVAL* result = execute_command_text(QString::fromLatin1(text));
            auto* curve = dynamic_cast<CURVE*>(result ? k_object_or_null(*result) : nullptr);
            if (!curve)
                continue;
            document.Append(*curve);
            // The last valid index, so the undamaged seed has a selection right at the edge of the
            // range.
            document.SetSelected(curve->Count() - 1);
        }
        MEMFILE image;
        document.StoreToFile(image);
        // An odd first byte tells the path target that a document image follows instead of builder
        // choices.
        QByteArray bytes(1, char(1));
        bytes += bytes_of(image);
        write(folder, QStringLiteral("curve_doc_%1").arg(++made), bytes);
        // The selected index fills the last four bytes, low byte first, so the byte changed here
        // turns an index of 1 into 200. The size test keeps that byte behind the leading kind
        // byte. The sound version is already written, so both remain as seeds.
        if (text && bytes.size() > 4) {
            // Damaged: a selected index past the curve's points, stored last.
            bytes[bytes.size() - 4] = char(200);
            write(folder, QStringLiteral("curve_doc_%1_damaged").arg(made), bytes);
        }
    }
}

// Tab lists as the language makes them: each alone, and all in one archive.
void make_tablists()
{
    const QString folder = target_folder(QStringLiteral("tablist"));
    const char* const texts[] = {
        "tablist",
        "tablist left 10 20 right 80",
        "tablist decimal 25 50 decimal_tab=\",\"",
        "tablist center 5 right 95 left 50 decimal 75 -3 140",
        "tablist 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30",
    };
    // Holding the objects here keeps each of them alive while later commands run, until they are
    // stored together below.
    std::vector<KPTR<KOBJ>> lists;
    for (const char* text : texts) {
        try {
            KVAL* result = execute_command_text(QString::fromLatin1(text));
            if (KOBJ* object = result ? k_object_or_null(*result) : nullptr)
                lists.emplace_back(object);
        } catch (const DIVUD_EXCEPTION&) {
            kframe_pop_to(bottom_kframe());
        }
    }
    QByteArray all;
    for (size_t i = 0; i < lists.size(); ++i) {
        // WriteObject stores the class along with the object, which is what ReadObject in the
        // tablist target expects; a bare Serialize would leave the class out.
        const QByteArray bytes = archived([&](ARCHIVE& archive) { archive.WriteObject(lists[i].get()); });
        write(folder, QStringLiteral("list_%1.arc").arg(int(i) + 1), bytes);
    }
    // All lists go through one writer, so the target's loop, which reads until no bytes are left,
    // makes several passes over one input.
    write(folder, QStringLiteral("all_lists.arc"), archived([&](ARCHIVE& archive) {
              for (const KPTR<KOBJ>& list : lists)
                  archive.WriteObject(list.get());
          }));
}

// Clipboard blocks as a copy puts them there: the format's byte (its number less 2),
// the envelope, the archive image of the payload made from command text.
void make_clipboard_blocks()
{
    const QString folder = target_folder(QStringLiteral("clipboard"));
    const struct {
        int format;
        const char* name;
        std::vector<const char*> texts;
    } seeds[] = {
        {clip_format_style, "style", {"font size=3. -bold", "look (face (rgb 80 0 0)) (edge @white size=1.5)"}},
        {clip_format_font, "font", {"font size=2."}},
        {clip_format_look, "look", {"look (face (rgb 0 0 80)) (shadow distance=3. blur=4.)"}},
        {clip_format_tablist, "tablist", {"tablist left 10 20 right 80"}},
        {clip_format_detail, "detail", {"edge @white size=1.5"}},
        {clip_format_color, "color", {"rgb 100 50 0"}},
        {clip_format_shader, "shader", {"rgb 10 20 30 50"}},
    };
    for (const auto& seed : seeds) {
        // Keeps the order of the texts, because the payload is a plain sequence of objects: a
        // style is a font first and then a look.
        std::vector<KPTR<KOBJ>> objects;
        for (const char* text : seed.texts) {
            try {
                KVAL* result = execute_command_text(QString::fromLatin1(text));
                if (KOBJ* object = result ? k_object_or_null(*result) : nullptr)
                    objects.emplace_back(object);
            } catch (const DIVUD_EXCEPTION&) {
                kframe_pop_to(bottom_kframe());
            }
        }
        const QByteArray image = archived([&](ARCHIVE& archive) {
            for (const KPTR<KOBJ>& object : objects)
                archive.WriteObject(object.get());
        });
        const QByteArray block = pack_clipboard_envelope(reinterpret_cast<const uint8_t*>(image.constData()),
                                                         image.size());
        // The format is stored as its distance from clip_format_graphic, so a graphic has 0, as in
        // list.clip below. The envelope follows straight after this byte.
        write(folder, QStringLiteral("%1.clip").arg(QString::fromLatin1(seed.name)),
              QByteArray(1, char(seed.format - clip_format_graphic)) + block);
    }
    // A graphic, events and sprites are lists.
    KPTR<KOBJ> colour;
    try {
        KVAL* result = execute_command_text(QStringLiteral("rgb 1 2 3"));
        colour = result ? k_object_or_null(*result) : nullptr;
    } catch (const DIVUD_EXCEPTION&) {
        kframe_pop_to(bottom_kframe());
    }
    // The list has the shared layout of object_list_archive, so the numbers and the string stand
    // behind it in the payload.
    const QByteArray list = object_list_archive({colour.get(), colour.get()});
    write(folder, QStringLiteral("list.clip"),
          QByteArray(1, char(0)) +
              pack_clipboard_envelope(reinterpret_cast<const uint8_t*>(list.constData()), list.size()));
    // Blocks a paste refuses: too short for the length, a length past the end, a colour
    // where a font belongs.
    const QByteArray colour_image = archived([&](ARCHIVE& archive) { archive.WriteObject(colour.get()); });
    const QByteArray colour_block =
        pack_clipboard_envelope(reinterpret_cast<const uint8_t*>(colour_image.constData()), colour_image.size());
    // One format byte and then two bytes, fewer than the four that a length needs.
    write(folder, QStringLiteral("short.clip"), QByteArray("\x08\x05\x00", 3));
    // A copy, so that colour_block stays sound for the seed after this one.
    QByteArray beyond = colour_block;
    // The length is the first four bytes, low byte first: 0xE8 is 232, and 3 * 256 adds 768, which
    // makes 1000.
    beyond[0] = char(0xE8), beyond[1] = char(0x03), beyond[2] = 0, beyond[3] = 0;   // 1000 bytes claimed
    write(folder, QStringLiteral("beyond.clip"), QByteArray(1, char(clip_format_color - clip_format_graphic)) + beyond);
    // The envelope is sound and only the format byte disagrees with the object, so a refusal has
    // to come from checking the class of what was read.
    write(folder, QStringLiteral("font_gets_colour.clip"),
          QByteArray(1, char(clip_format_font - clip_format_graphic)) + colour_block);
}

// What a graphic pastes: the clipboard target's blocks, and a graphic's own copy of
// selected letters (a tab and a row end among them) and of its current field's tab list;
// a still name under its own byte (0xFF).
void make_paste_blocks()
{
    // Copies seeds made earlier in the same run, so main must call make_clipboard_blocks first. If
    // that folder is empty or absent, the loop below copies nothing and the function goes on.
    const QString folder = target_folder(QStringLiteral("kgen_paste"));
    // The clipboard target's folder as make_clipboard_blocks left it (not emptied again).
    const QString clipboard_folder = g_corpus + QStringLiteral("/clipboard");
    for (const QString& name : QDir(clipboard_folder).entryList(QDir::Files))
        if (QFile from(clipboard_folder + u'/' + name); from.open(QIODevice::ReadOnly))
            write(folder, name, from.readAll());
    KGEN_DOC document;
    document.OnNewDocument();
    document.SetFieldText(QStringLiteral("Ab\tc\nd"));
    FIELD* field = document.GetField(1);
    // Without a field both letter pointers stay null; the selection is then left out and the tab
    // list part is skipped.
    LETTER* first = field ? field->GetFirstLetter(false) : nullptr;
    // The loop moves last on only to a letter that has another one after it, so it stops just
    // before the closing letter. For "Ab\tc\nd" it ends on the d; in a field of one letter and the
    // closing one it stays on the first.
    LETTER* last = first;
    // Every letter but the field's closing one.
    for (LETTER* next = last ? last->GetNextLetter() : nullptr; next && next->GetNextLetter();
         next = next->GetNextLetter())
        last = next;
    if (first && last)
        document.SelectLetters(first, last);
    // Copies one format out of the document and returns the finished block. An empty array means
    // the document had nothing to give in that format, and no seed is written for it.
    const auto copied = [&document](int format) {
        MEMFILE image(32768);
        // The file is reset and both flags are cleared before the archive is opened, so the image
        // holds neither glyph records nor the file form.
        image.Reset(1);
        image.SetGlyphRecordFlag(0);
        image.SetFileArchiveFlag(0);
        QString text;
        {
            // The archive ends with this block, before the image is packed into its envelope. The
            // early return inside leaves the same way and destroys both.
            ARCHIVE archive(&image, ARCHIVE::store, &document);
            if (!document.CopyFormat(format, false, archive, text))
                return QByteArray();
        }
        return QByteArray(1, char(format - clip_format_graphic)) +
               pack_clipboard_envelope(image.Data(), image.Length());
    };
    if (const QByteArray letters = copied(clip_format_graphic); !letters.isEmpty())
        write(folder, QStringLiteral("letters.clip"), letters);
    if (field) {
        KVAL* result = nullptr;
        try {
            result = execute_command_text(QStringLiteral("tablist left 10 20 right 80"));
        } catch (const DIVUD_EXCEPTION&) {
            kframe_pop_to(bottom_kframe());
        }
        // The cast covers every way to have no tab list: a failed command, a result that is no
        // object, or an object of another class.
        if (auto* tabs = dynamic_cast<TABLIST*>(result ? k_object_or_null(*result) : nullptr)) {
            field->SetTabList(tabs);
            if (const QByteArray block = copied(clip_format_tablist); !block.isEmpty())
                write(folder, QStringLiteral("field_tabs.clip"), block);
        }
    }
    // Four bytes of length, low byte first, say 5; then come a 4 and the four letters. The literal
    // is split because "a" is a hex digit: joined, "\x04a" would be read as one longer escape.
    const QByteArray still("\x05\x00\x00\x00\x04" "a.kv", 9);
    write(folder, QStringLiteral("still_name.clip"), QByteArray(1, char(0xFF)) + still);
}

void make_bitmaps()
{
    const QString folder = target_folder(QStringLiteral("bmp"));
    // Seven pixels do not fill a multiple of four bytes at most of these depths, so rows carry
    // padding: at 24 bits, 21 bytes become 24.
    for (int depth : {1, 4, 8, 16, 24, 32}) {
        // A negative height means rows stored from the top down, a positive one from the bottom
        // up.
        for (int height : {5, -3}) {
            Dib dib;
            if (!dib.Create(7, height, depth))
                continue;
            // Depths up to 8 index a colour table, so they get a full one: 2, 16 or 256 entries
            // from black to white.
            if (depth <= 8)
                dib.SetGradientPalette(1 << depth, 0x000000, 0xFFFFFF);
            // Fills the whole image size, padding included, so no byte of the file depends on what
            // was in memory before.
            for (int64_t i = 0; i < dib.GetImageSize(); ++i)
                dib.Bits()[i] = uint8_t(i * 37 + depth);
            MEMORY_FILE file;
            dib.WriteBmp(file);
            const QString name = QStringLiteral("depth%1_%2.bmp").arg(depth).arg(height < 0 ? "topdown" : "bottomup");
            write(folder, name, bytes_of(file));
            // The same picture in its archive form, beside the file form and under the same name
            // with .dib added.
            write(folder, name + QStringLiteral(".dib"), archived([&](ARCHIVE& archive) { dib.Serialize(archive); }));
        }
    }
    // Run-length coded pictures, which this program reads but does not write.
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    QTemporaryDir scratch;
    // Without the tool the run goes on and still ends in success. The folder was emptied at the
    // start, so coded seeds from an earlier run are gone as well and have to be made where
    // ImageMagick is installed.
    if (convert.isEmpty() || !scratch.isValid()) {
        std::fprintf(stderr, "make_corpus: no ImageMagick convert: no run-length coded BMP seeds\n");
        return;
    }
    const struct {
        const char* name;
        QStringList arguments;
    } coded[] = {
        {"rle8.bmp", {"-size", "9x6", "gradient:red-blue", "-colors", "16", "-type", "Palette", "-compress", "RLE", "BMP3:%1"}},
        {"rle4.bmp", {"-size", "9x6", "pattern:checkerboard", "-colors", "8", "-type", "Palette", "-compress", "RLE", "BMP3:%1"}},
        {"bitfields.bmp", {"-size", "5x4", "gradient:green-white", "-define", "bmp:subtype=RGB565", "BMP:%1"}},
        {"v5_alpha.bmp", {"-size", "5x4", "gradient:none-red", "-type", "TrueColorAlpha", "BMP:%1"}},
        // The old 12-byte core header, with 3-byte table entries.
        {"core24.bmp", {"-size", "5x4", "gradient:red-blue", "-type", "TrueColor", "BMP2:%1"}},
        {"core8.bmp", {"-size", "7x3", "gradient:red-blue", "-colors", "20", "-type", "Palette", "BMP2:%1"}},
        {"core4.bmp", {"-size", "5x3", "pattern:checkerboard", "-colors", "8", "-type", "Palette", "BMP2:%1"}},
        {"core1.bmp", {"-size", "9x2", "pattern:checkerboard", "-monochrome", "BMP2:%1"}},
    };
    for (const auto& c : coded) {
        const QString out = scratch.filePath(QString::fromLatin1(c.name));
        QStringList arguments = c.arguments;
        // The last argument holds the output form and a %1 for the path. The prefix (BMP, BMP2 or
        // BMP3) makes convert write that header version whatever the file name says.
        arguments.last() = arguments.last().arg(out);
        // Anything but 0 means that convert did not start, crashed or refused; that one picture is
        // left out.
        if (QProcess::execute(convert, arguments) != 0)
            continue;
        QFile file(out);
        if (file.open(QIODevice::ReadOnly))
            write(folder, QString::fromLatin1(c.name), file.readAll());
    }
}

// Makes a character with a minimal outline of three corners that ends where it began. The caller
// takes over the object, and the outline goes with it. The width is given separately and is not
// derived from the size.
TFCHAR* square_character(char16_t code, int32_t size, double width)
{
    auto* character = new TFCHAR;
    character->code = code;
    character->width = width;
    auto* outline = new POLYDATA;
    outline->AddPoint(POLYDATA::pt_moveto, 0, 0);
    outline->AddPoint(POLYDATA::pt_lineto, size, 0);
    outline->AddPoint(POLYDATA::pt_lineto, size, size);
    outline->AddPoint(POLYDATA::pt_lineto, 0, 0);
    character->outline = outline;
    // The bounds come from the points, so this must follow the last AddPoint.
    character->box = outline->GetBounds(true);
    character->name = QStringLiteral("char %1").arg(QChar(code));
    return character;
}

// The raw 'kern' table of an installed font, empty when it has none.
QByteArray kern_table(const QString& font_file)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return {};
    QByteArray table;
    FT_Face face = nullptr;
    if (FT_New_Face(library, font_file.toLocal8Bit().constData(), 0, &face) == 0) {
        // FreeType's two calls: with no buffer and a length of 0 the first reports the size of the
        // table, and the second fills a buffer of that size. Tables of 1 MiB or more are left out,
        // and a failed second call clears the array so that no half-read table gets out.
        FT_ULong length = 0;
        if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, nullptr, &length) == 0 && length > 0 && length < (1u << 20)) {
            table.resize(qsizetype(length));
            if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, reinterpret_cast<FT_Byte*>(table.data()), &length) != 0)
                table.clear();
        }
        // The face has to go before the library that made it.
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return table;
}

void make_typefaces()
{
    const QString folder = target_folder(QStringLiteral("fac_file"));
    // save_fac_file writes to a path, so the files are made in a temporary folder and read back
    // from there.
    QTemporaryDir scratch;
    const struct {
        const char* name;
        int characters;
    } faces[] = {{"one.fac", 1}, {"three.fac", 3}, {"empty.fac", 0}};
    for (const auto& f : faces) {
        const QString family = QStringLiteral("Seed %1 (Kavo)").arg(QString::fromLatin1(f.name));
        KPTR<TYPEFACE> typeface = new TYPEFACE(family, false, false, true);
        typeface->ascent = 0.75;
        typeface->reference_height = 0.25;
        // Each character differs from the last: "A" has size 1000 and width 0.5, "C" has size 1500
        // and width 0.75. With a count of 0 the face is saved without characters.
        for (int i = 0; i < f.characters; ++i)
            typeface->AddEditedChar(square_character(char16_t(u'A' + i), 1000 + 250 * i, 0.5 + 0.125 * i));
        const QString path = scratch.filePath(QString::fromLatin1(f.name));
        QString error;
        if (save_fac_file(path, *typeface, &error)) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                write(folder, QString::fromLatin1(f.name), file.readAll());
        } else {
            std::fprintf(stderr, "make_corpus: %s: %s\n", f.name, qPrintable(error));
        }
        // Done after each face, whether it was saved or not, so that no seed family stays known to
        // the program while the next one is made.
        forget_typeface(family);
    }
    for (const char* family : {"DejaVu Sans", "Liberation Sans"}) {
        QDirIterator it(QStringLiteral("/usr/share/fonts"), {QStringLiteral("*.ttf")}, QDir::Files,
                        QDirIterator::Subdirectories);
        const QString wanted = QString::fromLatin1(family).remove(u' ') + QStringLiteral(".ttf");
        while (it.hasNext()) {
            const QString path = it.next();
            // Hyphens are removed from the file's name and spaces from the family before
            // comparing. DejaVuSans.ttf matches "DejaVu Sans", while DejaVuSans-Bold.ttf becomes
            // DejaVuSansBold.ttf and does not.
            if (QFileInfo(path).fileName().remove(u'-') != wanted)
                continue;
            const QByteArray table = kern_table(path);
            if (!table.isEmpty())
                write(folder, QStringLiteral("kern_%1.bin").arg(QString::fromLatin1(family).remove(u' ')), table);
            // The first matching file ends the search, even when it has no kern table.
            break;
        }
    }
}

void make_pixel_arrays()
{
    const QString folder = target_folder(QStringLiteral("pixarr"));
    VIDEO_RASTER raster;
    raster.Set(720, 486, 4.0 / 3.0);
    const struct {
        int width, height, seed;
    } shapes[] = {{1, 1, 0}, {9, 4, 1}, {33, 7, 2}, {64, 2, 5}};
    for (const auto& s : shapes) {
        KPTR<FBUF> buffer = pattern_buffer(s.width, s.height, s.seed);
        KPTR<PIXARR> array = new PIXARR(*buffer, &raster);
        // Serialize is called on the object itself, so the seed holds the body of the array
        // without a class header.
        write(folder, QStringLiteral("colour_%1x%2.arc").arg(s.width).arg(s.height),
              archived([&](ARCHIVE& archive) { array->Serialize(archive); }));
        // Coverage values only (kind 0).
        std::vector<uint8_t> coverage(size_t(s.width * s.height));
        // One value in five is zero and the rest vary. With seed 0 the first is 0 and the second
        // 29; wider arrays wrap round at 256.
        for (size_t i = 0; i < coverage.size(); ++i)
            coverage[i] = uint8_t((i * 53 + size_t(s.seed)) % 5 == 0 ? 0 : (i * 29) & 0xFF);
        KPTR<PIXARR> mask = new PIXARR(0, s.width, s.height, raster);
        mask->PackCoverageRows(coverage.data(), s.width, s.height, 0);
        // Comes after the last row is packed and before the array is stored.
        mask->CloseBlocks();
        write(folder, QStringLiteral("coverage_%1x%2.arc").arg(s.width).arg(s.height),
              archived([&](ARCHIVE& archive) { mask->Serialize(archive); }));
    }
}

void make_instance_requests()
{
    const QString folder = target_folder(QStringLiteral("instance_request"));
    // The last request carries 1 << 40, which does not fit into 32 bits, so its field has to be
    // read at full width.
    const struct {
        const char* name;
        INSTANCE_REQUEST request;
    } requests[] = {
        {"activate", {instance_activate, 0, 0, {}}},
        {"open_file", {instance_open_file, 0, 0, QStringLiteral("/home/operator/titles/News \u00e9t\u00e9.kvo")}},
        {"close", {instance_syscommand, instance_sc_close, 0, {}}},
        {"plugin_request", {instance_plugin_request, 3, int64_t(1) << 40, {}}},
    };
    // Collects the encoded requests end to end, in the order of the table, for a stream where the
    // reader must find each boundary itself.
    QByteArray all;
    for (const auto& r : requests) {
        const QByteArray bytes = encode_instance_request(r.request);
        write(folder, QString::fromLatin1(r.name), bytes);
        all += bytes;
    }
    write(folder, QStringLiteral("stream_of_four"), all);
}

// The automation link's files as the automation files target reads them, its first byte
// picking the reader (0 ".aut", 1 ".atx", 2 ".emm"): stored messages as the program writes
// them (the native header, or UTF-16 after its mark), an 8-bit ".atx" as other systems
// write it, and E-MEM lists as the list saves them, one of two registers and a full one.
void make_automation_files()
{
    const QString folder = target_folder(QStringLiteral("automation_files"));
    const auto prefixed = [](char kind, const QByteArray& bytes) { return QByteArray(1, kind) + bytes; };
    const struct {
        const char* name;
        char kind;
        QString text;
    } messages[] = {
        {"aut_news", 0, QStringLiteral("W\\0012\\NEWS\\Joe\\Smith\\\\\r\n")},
        {"aut_machine", 0, QStringLiteral("w\\3\\0013\\NEWS\\J\u00F6e \u20AC\\\\\r\n")},
        {"atx_utf16", 1, QStringLiteral("W\\0012\\NEWS\\Joe\\ \\Jim\\\\\r\n")},
    };
    for (const auto& message : messages) {
        MEMFILE file;
        file.SetFileArchiveFlag(1);
        AUTO_DOC writer;
        // Just a name whose extension goes with the kind byte; the bytes go to the memory file and
        // nothing is created at this path.
        const QString path = message.kind == 0 ? QStringLiteral("/seed/message.aut") : QStringLiteral("/seed/message.atx");
        if (!writer.StoreMessageTo(file, path, message.text)) {
            std::fprintf(stderr, "make_corpus: the message %s was not written\n", message.name);
            std::exit(1);
        }
        write(folder, QString::fromLatin1(message.name), prefixed(message.kind, bytes_of(file)));
    }
    // The n and the t are single letters behind a backslash, not escapes. The two bytes above 0x7F
    // are not valid UTF-8 together, so the text has to be taken as 8-bit characters.
    write(folder, QStringLiteral("atx_8bit"), prefixed(1, QByteArray("W\\n\\t\\\x80\xE9\\\\\r\n")));

    // A short list and a full one. Even registers read a graphic and odd ones erase layers, so the
    // list of two already has both kinds.
    for (const int registers : {2, EMEM_DOC::max_items}) {
        EMEM_DOC list;
        for (int i = 0; i < registers; ++i) {
            if (i % 2 == 0)
                list.SetCurrent(QStringLiteral("/g/news%1.vgr").arg(i), emem_read, DIVUD_DOC::kind_graphic);
            else
                list.SetCurrent(QString(), emem_erase_layers, 0);
            list.Learn();
        }
        MEMFILE file;
        file.SetFileArchiveFlag(1);
        if (!list.StoreToFile(file)) {
            std::fprintf(stderr, "make_corpus: the E-MEM list was not written\n");
            std::exit(1);
        }
        write(folder, QStringLiteral("emm_%1").arg(registers), prefixed(2, bytes_of(file)));
    }
}

void make_programs(const QString& source)
{
    const QString parse_folder = target_folder(QStringLiteral("klang_parse"));
    const QString compile_folder = target_folder(QStringLiteral("klang_compile"));
    // The search does not go into subfolders. Seeds are named by file name alone, so of two macros
    // with one name in different folders the later folder's is kept.
    for (const char* where : {"tests/klang/k_programs", "tests/klang/macros", "samples"}) {
        QDirIterator it(source + u'/' + QString::fromLatin1(where), {QStringLiteral("*.mcr")}, QDir::Files);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.readAll();
            const QString name = QFileInfo(path).fileName();
            // The parser's target reads UTF-16 (little-endian) text.
            const QString text = QString::fromUtf8(bytes);
            // utf16() gives the text in the machine's own byte order, two bytes per unit, so the
            // size is the number of units times 2 and not the number of characters.
            write(parse_folder, name, QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2));
            // The compiler's target: an even first byte, then the macro file's bytes.
            write(compile_folder, name, QByteArray(1, '\0') + bytes);
            write(compile_folder, QStringLiteral("declarations_") + name, QByteArray(1, '\2') + bytes);
        }
    }
    // Generator choices: an odd first byte, then fixed pseudo-random decisions.
    std::mt19937 random(20250520);
    // All files draw from one generator with a fixed start, whose sequence the C++ standard lays
    // down. Changing the number or length of the files therefore changes the content of the ones
    // after them.
    for (int i = 0; i < 24; ++i) {
        // The first byte is 1 or 3 in turn, both odd, so the compiler's target generates a program
        // instead of reading one.
        QByteArray choices(1, char(1 + 2 * (i % 2)));
        // Lengths run 16, 32, 64, 128, 256, 512 and then start again, four rounds in 24 files.
        const int length = 16 << (i % 6);
        for (int b = 0; b < length; ++b)
            choices += char(random() & 0xFF);
        write(compile_folder, QStringLiteral("generated_%1").arg(i, 2, 10, QLatin1Char('0')), choices);
    }
}
} // namespace

// The graph views' curve blocks: channel curves of lines and of a Bezier segment as Copy
// writes them, and blocks a paste refuses (no last keyframe, a lone handle, a value that is
// no number, keyframes that run back in time or span only the middle, the image cut short).
void make_curve_paste_seeds()
{
    const QString folder = target_folder(QStringLiteral("curve_paste"));
    const auto point = [](double x, double y, uint8_t type) {
        CURVE_POINT p;
        p.x = x;
        p.y = y;
        p.type = type;
        return p;
    };
    // The points are set as given, broken ones included, so the refusals are left to the paste
    // that reads the block.
    const auto block = [](const std::vector<CURVE_POINT>& points) {
        KPTR<CURVE> curve(new CURVE);
        curve->SetPoints(points);
        return curve_clip_block(*curve);
    };
    // The limits value becomes the first byte of the file, in front of the block.
    const struct {
        const char* name;
        char limits;
        std::vector<CURVE_POINT> points;
    } seeds[] = {
        {"opacity_lines", 0, {point(0, 0, curve_moveto), point(0.5, 0.4, curve_lineto), point(1, 1, curve_lineto)}},
        {"rotate_bezier", 1,
         {point(0, 0, curve_moveto), point(0.3, 90, curve_control), point(0.6, 270, curve_control),
          point(1, 360, curve_bezier)}},
        {"position_beyond", 2, {point(-0.5, 20, curve_moveto), point(1.5, -20, curve_lineto)}},
        {"one_keyframe", 0, {point(0, 1, curve_moveto)}},
        {"lone_handle", 1, {point(0, 0, curve_moveto), point(0.5, 3, curve_control), point(1, 1, curve_bezier)}},
        {"not_a_number", 0,
         {point(0, 0, curve_moveto), point(0.5, std::numeric_limits<double>::quiet_NaN(), curve_lineto),
          point(1, 1, curve_lineto)}},
        {"runs_back", 0,
         {point(0, 0, curve_moveto), point(0.8, 1, curve_lineto), point(0.2, 0, curve_lineto),
          point(1, 1, curve_lineto)}},
        {"middle_span", 0, {point(0.4, 0, curve_moveto), point(0.6, 1, curve_lineto)}},
    };
    for (const auto& seed : seeds)
        write(folder, QStringLiteral("%1.clip").arg(QString::fromLatin1(seed.name)),
              QByteArray(1, seed.limits) + block(seed.points));
    // Takes the first seed, which is sound, so the missing nine bytes at the end are the one thing
    // wrong with the shortened file.
    const QByteArray whole = block(seeds[0].points);
    write(folder, QStringLiteral("cut_short.clip"), QByteArray(1, 0) + whole.left(whole.size() - 9));
}

int main(int argc, char** argv)
{
    compose_program();
    // The objects the language makes read settings: a private profile, not the user's.
    QTemporaryDir profile;
    // The profile is declared before the application object, so it is destroyed after it, and its
    // folder is removed when nothing uses it any more.
    if (!profile.isValid())
        return 1;
    // Each variable points to a folder of its own name inside the profile. This has to happen
    // before the application and the language start, as they may read settings at once.
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(variable, profile.path().toLocal8Bit() + '/' + variable);
    qunsetenv("VELLASTRO_MACHINE_DIR");
    // Qt reads this while QGuiApplication is constructed, so it must be set before. The offscreen
    // platform needs no display, which lets the tool run in a plain build.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // The folder must already hold a fuzz folder. This matters because target_folder deletes whole
    // folders below it, and a mistyped argument must not lead there.
    if (arguments.size() != 2 || !QFileInfo(arguments[1] + QStringLiteral("/fuzz")).isDir()) {
        std::fprintf(stderr, "usage: make_fuzz_corpus <source folder>   (writes <source folder>/fuzz/corpus)\n");
        return 2;
    }
    const QString source = QDir(arguments[1]).absolutePath();
    g_corpus = source + QStringLiteral("/fuzz/corpus");
    // Starts from the present hooks and replaces two, so the others keep working. With a message
    // box that does nothing, an error during seed making cannot stop the run to wait for an
    // answer.
    ERROR_UI_HOOKS quiet = error_ui_hooks();
    quiet.message_box = [](const QString&, int) {};
    quiet.status_text = [](const QString&) {};
    set_error_ui_hooks(quiet);
    // The makers below run command texts, so the language must be up before the first of them.
    start_command_language();

    make_archives();
    make_effects();
    make_tablists();
    make_clipboard_blocks();
    // Has to stay behind make_clipboard_blocks, whose files it copies.
    make_paste_blocks();
    make_bitmaps();
    make_typefaces();
    make_pixel_arrays();
    make_instance_requests();
    make_documents();
    make_styles();
    make_style_presets();
    make_shader_presets();
    make_effect_docs();
    make_motion_docs();
    make_ramp_seeds();
    make_programs(source);
    make_spline_choices();
    make_path_seeds();
    make_automation_files();
    make_plugin_graphics();
    make_clock_files();
    make_curve_paste_seeds();
    std::printf("make_corpus: %d seed files under %s\n", g_written, qPrintable(g_corpus));
    return 0;
}
