// The motion window's two clipboard formats, "Kavo Motion Object" (a motion object: its
// class reference and body as the archive writes them) and "Kavo Motion Timing" (a timing
// record alone), each in the program's clipboard envelope. Another program may put anything
// under these names: a block is read whole or refused with the reason, only a motion
// object kind is ever made from it, and what is taken keeps the motion's rules
// (motion/motion_rules.h: timings within the motion, curves from time 0 to 1).
#pragma once

#include "core/kobj.h"

#include <QByteArray>
#include <QString>

class MOTION_OBJ;
class MOTION_TIMING;

inline constexpr char16_t motion_object_format_name[] = u"Kavo Motion Object";
inline constexpr char16_t motion_timing_format_name[] = u"Kavo Motion Timing";

// The blocks as the clipboard holds them (empty when the object cannot be written).
QByteArray motion_object_clip_block(const MOTION_OBJ& object);
QByteArray motion_timing_clip_block(const MOTION_TIMING& timing);
// Null, the reason in why, for a block that is not one whole motion object.
KPTR<MOTION_OBJ> read_motion_object_clip_block(const QByteArray& block, QString* why);
// False, the reason in why and the timing untouched, for a block that is not one whole
// timing record.
bool read_motion_timing_clip_block(const QByteArray& block, MOTION_TIMING& timing, QString* why);

// The system clipboard: the block put under the format's type (with nothing else), the
// block found there (empty: none).
bool put_motion_clip_block(const QString& format_name, const QByteArray& block);
QByteArray motion_clip_block_on_clipboard(const QString& format_name);
