// Fuzz target: what another program may put on the clipboard under the graph views' curve
// formats ("Kavo Rotate Curve" ...). The first byte chooses the channel's limits (opacity,
// rotation, position); the rest is the block as the clipboard holds it, the envelope with
// the curve's archive image. A block must end in a refusal with its reason or in one whole
// channel curve that keeps the motion's rules (keyframes from time 0 to 1 that never run
// back, handles in pairs, finite numbers) with its keyframes in the limits; never a crash,
// a huge allocation or a leak.
//
//   make fuzz (builds every target into build-san/), then
//   build-san/fuzz_curve_paste fuzz/corpus/curve_paste -max_total_time=60
#include "core/kobj.h"
#include "geometry/curve.h"
#include "motion/motion_rules.h"
#include "motionedit/graphs/curve_clipboard.h"

#include <QByteArray>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const double limits[][2] = {{0.0, 1.0}, {-18000.0, 18000.0}, {-10.0, 10.0}};
    const double* limit = limits[data[0] % 3];
    const QByteArray block(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    QString why;
    KPTR<CURVE> curve = read_curve_clip_block(block, limit[0], limit[1], &why);
    if (!curve && why.isEmpty())
        abort();
    if (curve) {
        if (curve->Count() < 2 || !channel_curve_fault(*curve).isEmpty())
            abort();
        for (const CURVE_POINT& p : curve->Points()) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                abort();
            if (p.type != curve_control && (p.x < 0.0 || p.x > 1.0 || p.y < limit[0] || p.y > limit[1]))
                abort();
        }
    }
    KOBJ::FreeTempList();
    return 0;
}
