// Fuzz target: `path` curves made from bytes, and the curve document's memory images.
// The first byte chooses:
// - even: a curve point by point (a count up to hundreds of thousands, types of every kind
//   including those a curve never holds, coordinates that coincide, repeat the last point,
//   are huge, NaN or raw), followed along by `path` with the corner rule, tangent and
//   scaling options and the flatness the input gives, by the text layout's
//   outline2spl_xform with its sampled path, and by geo2para over the path's distance
//   table at awkward distances;
// - odd: the rest read as the memory image of a CURVE_DOC (undo and clipboard keep it so:
//   header, schema, curve, selected index; with bit 1 set, in the form of a file save,
//   without the index) into a fresh document; one that was read is
//   written again, read back and made a path.
// Every input must end in a spline, a language error or a refused image, never a crash, a
// hang, a huge allocation or a leak.
//
//   make fuzz FUZZ_SECONDS=60      (all targets; this one is build-san/fuzz_path)
#include "fuzz_choices.h"
#include "fuzz_language.h"

#include "core/errors.h"
#include "core/kobj.h"
#include "core/memfile.h"
#include "core/world_coords.h"
#include "klang/kframe.h"
#include "klang/list_object.h"
#include "geometry/curve.h"
#include "motion/curve_doc.h"
#include "klang/path.h"
#include "klang/sampled_path.h"
#include "klang/spline.h"
#include "platform/archive.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace
{
double coordinate(FUZZ_CHOICES& in, double last)
{
    switch (in.Next(10)) {
    case 0: return last;   // coincident with the point before
    case 1: return std::numeric_limits<double>::quiet_NaN();
    case 2: return 1e300;
    case 3: return -1e-300;
    case 4: return in.Raw();
    default: return double(int(in.Next(256)) - 128) * (1 + in.Next(4));
    }
}

// Builds what the curve gives: the path spline by the options, the text's path with its
// sampled frames, and distances looked up in its table. Language errors end it.
void follow(const CURVE& curve, FUZZ_CHOICES& in)
{
    try {
        const int corners = 1 + int(in.Next(3));
        const double flatness = in.Next(4) == 0 ? coordinate(in, 0.0) : 0.01 * in.Next(4);
        const bool real_beztang = in.Next(2) != 0;
        const bool scale_bez = in.Next(2) != 0;
        KPTR<SPLINE> spline(cmd_path(&curve, nullptr, corners, real_beztang, scale_bez, flatness));
        if (spline && spline->KeyCount() > 0)
            spline->ToCommandText();
    } catch (const DIVUD_EXCEPTION&) {
        kframe_pop_to(bottom_kframe());
    }
    // The text layout's way: quiet, never stopped halfway.
    QString problem;
    try {
        const int flag = int(in.Next(2));
        const int mode = int(in.Next(2));
        KPTR<SPLINE> xforms(outline2spl_xform(&curve, 0.01, flag, mode, &problem));
        if (!xforms || xforms->KeyCount() == 0)
            return;
        spl_euclid_xform(*xforms);
        KPTR<LIST> table(xforms->TimeTable());
        KPTR<LIST> ends(xforms->SectionEndTimes());
        const SAMPLED_PATH sampled(*xforms, table.get());
        for (int i = 0; i < 4 && !in.UsedUp(); ++i) {
            const double d = coordinate(in, 0.0);
            (void)sampled.FrameAtLength(d);
            try {
                (void)geo2para(d, table.get());
            } catch (const DIVUD_EXCEPTION&) {
                kframe_pop_to(bottom_kframe());
            }
        }
    } catch (const DIVUD_EXCEPTION&) {
        kframe_pop_to(bottom_kframe());
    }
}

void made_curve(FUZZ_CHOICES& in)
{
    KPTR<CURVE> curve(new CURVE);
    // Mostly small; now and then long, or more points than a path's spline may take keys
    // for (refused before anything is made for them).
    int32_t count = int32_t(in.Next(48));
    switch (in.Next(8)) {
    case 0: count = SPLINE::max_keys / 7 + 1 + int32_t(in.Next(256)) * 1000; break;
    case 1: count = int32_t(in.Next(256)) * 12; break;
    default: break;
    }
    DPOINT3 last;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t type = uint8_t(in.Next(7));   // 0 and 6 are no type a curve holds
        if (i == 0 && in.Next(4) != 0)
            type = curve_moveto;
        if (in.UsedUp() && i > 0) {   // the rest of a huge count: one straight run
            last.x += 1.0;
            type = curve_lineto;
        } else {
            const double x = coordinate(in, last.x);
            const double y = coordinate(in, last.y);
            const double z = in.Next(4) == 0 ? coordinate(in, last.z) : 0.0;
            last = DPOINT3(x, y, z);
        }
        curve->InsertOne(last, type, i, uint8_t(in.Next(3)));
    }
    follow(*curve, in);
}

void memory_image(const uint8_t* data, size_t size, bool file_form, FUZZ_CHOICES& in)
{
    MEMFILE file;
    file.Attach(data, int64_t(size));
    // Bit 1 of the first byte: read as a file save would be (no selected index).
    file.SetFileArchiveFlag(file_form ? 1 : 0);
    CURVE_DOC document;
    try {
        ARCHIVE archive(&file, ARCHIVE::load, &document);
        document.Serialize(archive);
        document.SerializeExtra(archive);
    } catch (const ARCHIVE_ERROR&) {
        return;
    } catch (const DIVUD_EXCEPTION&) {
        return;
    }
    try {
        MEMFILE image;
        document.StoreToFile(image);
        image.Seek(0);
        CURVE_DOC copy;
        ARCHIVE archive(&image, ARCHIVE::load, &copy);
        copy.Serialize(archive);
        copy.SerializeExtra(archive);
    } catch (const ARCHIVE_ERROR&) {
    } catch (const DIVUD_EXCEPTION&) {
    }
    if (CURVE* curve = document.GetCurve())
        follow(*curve, in);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    start_fuzz_language(argc, argv);
    set_default_world(720, 486, 640.0, 480.0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 1) {
        // The options of the path come after the image, which takes what it reads.
        FUZZ_CHOICES options(nullptr, 0);
        memory_image(data + 1, size - 1, (data[0] & 2) != 0, options);
    } else {
        FUZZ_CHOICES in(data + 1, size - 1);
        try {
            made_curve(in);
        } catch (const DIVUD_EXCEPTION&) {
        }
    }
    kframe_pop_to(bottom_kframe());
    KOBJ::FreeTempList();
    return 0;
}
