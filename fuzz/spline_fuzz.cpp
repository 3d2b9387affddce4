// Fuzz target: `spline` lists and `splineval` calls made from bytes. The input chooses the
// list value by value (keywords and their prefixes, numbers raw or picked from the awkward
// ones: NaN, infinities, huge, the time before, equal times), the kind of keys (numbers,
// quaternions, points, transforms, node trees nested as deep as the input says, splines of
// splines), the running parameters, and then the evaluations (times, normalize, attach,
// geometric), each spline written back as its creating command too. Every input must end
// in splines evaluated or language errors, never a crash, a hang, a leak or a program
// error.
//
//   make fuzz FUZZ_SECONDS=60      (all targets; this one is build-san/fuzz_spline)
#include "fuzz_choices.h"
#include "fuzz_language.h"

#include "core/kobj.h"
#include "core/world_coords.h"
#include "klang/kframe.h"
#include "klang/kval.h"
#include "model/dnode.h"
#include "klang/kquat.h"
#include "klang/spline.h"
#include "geometry/tform.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
// Lists past this length only cost time, not new paths.
constexpr int max_list = 96;
constexpr int max_depth = 6;

const char16_t* const words[] = {u"moveto", u"lineto",  u"bezier", u"mspline", u"tcb", u"tension", u"continuity",
                                 u"bias",   u"time",    u"increment", u"t",     u"m",   u"b",       u"li",
                                 u"c",      u"nothing", u""};

double awkward_number(FUZZ_CHOICES& in, double last_time)
{
    switch (in.Next(12)) {
    case 0: return std::numeric_limits<double>::quiet_NaN();
    case 1: return std::numeric_limits<double>::infinity();
    case 2: return -std::numeric_limits<double>::infinity();
    case 3: return 1e308;
    case 4: return -1e308;
    case 5: return last_time;   // equal times
    case 6: return 0.0;
    case 7: return in.Raw();
    case 8: return 4.9e-324;
    default: return double(int(in.Next(256)) - 128) / double(1 + in.Next(8));
    }
}

KOBJ* make_object(FUZZ_CHOICES& in, int kind, int depth);

// A node tree as deep and wide as the input says.
DNODE* make_tree(FUZZ_CHOICES& in, int depth)
{
    KPTR<TFORM> xform(cmd_xform(0, 0, 0, 1, 1, 1, 1, 0, 0, awkward_number(in, 0), awkward_number(in, 0), 0, 0, 0,
                                0, 0, 0, 0, 0, 0));
    KPTR<DNODE> node(new DNODE(&DNODE::kclass_DNODE, nullptr, nullptr, xform.get(), 1));
    const unsigned children = depth < max_depth ? in.Next(3) : 0;
    for (unsigned i = 0; i < children; ++i)
        node->AttachLastChild(make_tree(in, depth + 1));
    node->AddToTempList();
    return node.get();
}

// A spline of small lists, for splines of splines.
KOBJ* make_inner_spline(FUZZ_CHOICES& in, int depth)
{
    std::vector<KVAL> list(2 + in.Next(3));
    for (KVAL& cell : list)
        k_set_real(double(in.Next(64)), cell);
    (void)depth;
    return cmd_spline(list.data(), int32_t(list.size()), SPLINE_BUILD_PARAMS());
}

KOBJ* make_object(FUZZ_CHOICES& in, int kind, int depth)
{
    switch (kind) {
    case 1: {
        QUAT q(awkward_number(in, 0), awkward_number(in, 0), awkward_number(in, 0), awkward_number(in, 0));
        return new KQUAT(q);
    }
    case 2: return new PT(awkward_number(in, 0), awkward_number(in, 0), awkward_number(in, 0));
    case 3:
        return cmd_xform(awkward_number(in, 0), 0, 0, 1, 1 + in.Next(3), 1, 1, awkward_number(in, 0),
                         awkward_number(in, 0), awkward_number(in, 0), awkward_number(in, 0), 0, 0, 0, 0, 0, 0, 0, 0,
                         0);
    case 4: return make_tree(in, depth);
    default: return make_inner_spline(in, depth);
    }
}

void run_one(FUZZ_CHOICES& in)
{
    const int kind = int(in.Next(6));   // 0 numbers, 1 quaternions, 2 points, 3 transforms, 4 trees, 5 splines
    std::vector<KVAL> list(size_t(in.Next(max_list)));
    std::vector<KPTR<KOBJ>> held;
    double last_time = 0.0;
    for (KVAL& cell : list) {
        switch (in.Next(4)) {
        case 0: k_set_string(QString::fromUtf16(words[in.Next(std::size(words))]), cell); break;
        case 1:
            last_time = awkward_number(in, last_time);
            k_set_real(last_time, cell);
            break;
        case 2: k_set_int(int32_t(in.Next(256)) - 128, cell); break;
        default: {
            // Mostly the kind chosen; now and then another, which the builder refuses.
            KPTR<KOBJ> object(make_object(in, in.Next(8) == 0 ? int(in.Next(6)) : kind, 0));
            held.push_back(object);
            k_set_object(object.get(), cell);
            break;
        }
        }
    }
    SPLINE_BUILD_PARAMS params;
    if (in.Next(2))
        params.time = awkward_number(in, 0);
    if (in.Next(2))
        params.increment = awkward_number(in, 0);
    if (in.Next(4) == 0)
        params.tension = awkward_number(in, 0);
    if (in.Next(4) == 0)
        params.bias = awkward_number(in, 0);
    params.dynamic = in.Next(2) != 0;

    KPTR<SPLINE> spline(cmd_spline(list.data(), int32_t(list.size()), params));
    if (in.Next(2))
        spline->ToCommandText();
    for (unsigned i = 0, n = 1 + in.Next(6); i < n && !in.UsedUp(); ++i) {
        KVAL result;
        try {
            cmd_splineval(spline.get(), awkward_number(in, 0.5), in.Next(2), in.Next(2), in.Next(4) == 0, result);
        } catch (const DIVUD_EXCEPTION&) {
            kframe_pop_to(bottom_kframe());
        }
    }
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
    FUZZ_CHOICES in(data, size);
    try {
        run_one(in);
    } catch (const DIVUD_EXCEPTION&) {
    }
    kframe_pop_to(bottom_kframe());
    KOBJ::FreeTempList();
    return 0;
}
