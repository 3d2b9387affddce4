// Fuzz target: what another program may put on the clipboard under the motion window's
// formats. The first byte chooses "Kavo Motion Object" (even) or "Kavo Motion Timing" (odd);
// the rest is the block as the clipboard holds it, the envelope with the archive image. A
// block must end in a refusal with its reason or in one whole record read that keeps the
// motion's rules (timing within the motion, curves from time 0 to 1), never a crash, a huge
// allocation, a leak or an object of a class other than a motion object's.
//
//   make fuzz (builds every target into build-san/), then
//   build-san/fuzz_motion_clipboard fuzz/corpus/motion_clipboard -max_total_time=60
#include "core/kobj.h"
#include "motion/motion_obj.h"
#include "motion/motion_rules.h"
#include "motion/motion_timing.h"
#include "motionedit/window/motion_clipboard.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray block(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    QString why;
    if (data[0] % 2 == 0) {
        KPTR<MOTION_OBJ> object = read_motion_object_clip_block(block, &why);
        if (object && (!object->IsKindOf(MOTION_OBJ::StaticSerialClass()) || !motion_object_fault(*object).isEmpty()))
            abort();
        if (!object && why.isEmpty())
            abort();
    } else {
        MOTION_TIMING timing;
        const bool read = read_motion_timing_clip_block(block, timing, &why);
        if (read ? !motion_timing_fault(timing).isEmpty() : why.isEmpty())
            abort();
    }
    KOBJ::FreeTempList();
    return 0;
}
