// A channel curve on the clipboard: the curve's archive image in the program's clipboard
// envelope, under the format of its channel's kind ("Kavo Rotate Curve" ...). Another
// program may put anything under those names, so a block is taken only when it reads
// whole as one channel curve that keeps the motion's rules (motion/motion_rules.h: a first
// keyframe at time 0, a last at 1, times that never run back, Bezier handles in pairs
// before their end, finite numbers); its keyframes' values are then clamped into the
// channel's limits. Anything else is refused with the reason.
#pragma once

#include "core/kobj.h"

#include <QByteArray>
#include <QString>

class CURVE;

QByteArray curve_clip_block(const CURVE& curve);
// Null, the reason in why, for a block that is no whole channel curve.
KPTR<CURVE> read_curve_clip_block(const QByteArray& block, double lower_limit, double upper_limit, QString* why);

// The system clipboard under the channel kind's format (CURVE_CLIP_KIND).
bool put_curve_clip_block(int kind, const QByteArray& block);
QByteArray curve_clip_block_on_clipboard(int kind);
bool clipboard_has_curve(int kind);
