// The commands of the effect document: playing one effect (perform_effect, effect_pause,
// effect_resume, effect_cancel), one frame of an effect (effect_frame) and every frame of
// an effect written to disk, fill and key (effect_save). Their rows join the command table
// of effects, sequences and motions.
#pragma once

#include "effects/effect_render.h"

#include <QString>
#include <cstdint>

class EFFECT;
class FBUF;
class KOBJ;

// Raises "Cannot play sequence while playing an effect" while a sequence or an effect
// plays; a null effect plays nothing.
void cmd_perform_effect(KOBJ* effect, int32_t swap, int32_t validate_roll);
void cmd_effect_pause();
void cmd_playback_rate(double amount, int32_t type);
// 1 when a paused effect was resumed.
int32_t cmd_effect_resume();
void cmd_effect_cancel();
// True when no render may run now (effect_render_refusal): the reason is said on the status
// line and in the log, and raised as the error of a remote caller's command (the
// operator's macro goes on with the answer that nothing was rendered).
bool refuse_effect_render();
// The frame (fields combined as type says), or null for a null effect or no frame.
FBUF* cmd_effect_frame(KOBJ* effect, int32_t frame, int32_t field, int32_t type);
// Renders frames frame1 .. frame2 (negative: to the effect's end) of the effect (null: the
// sequence's cursor event) into numbered picture files or one movie (".avi", also for a
// name without extension), then the same frames' keys into files named with "_key" before
// the extension. The number of frames both passes wrote; 0 when none may run now.
int32_t cmd_effect_save(const QString& name, KOBJ* effect, int32_t type, int32_t frame1, int32_t frame2);

// The folder relative names are saved in: the effect document kind's.
QString effect_save_folder();
// What effect_save renders: the effect (null: the sequence's cursor event), the fill's
// first name made absolute in the effect folder and given ".avi" when it has no extension,
// whether it is a movie, the fields and the frames. False when there is nothing to render
// or no name; a remote caller's name outside the effect folder is refused with an error.
bool effect_save_setup(const QString& name, KOBJ* effect, int32_t type, int32_t frame1, int32_t frame2,
                       EFFECT_FILE_RENDER::SETUP& setup);

// The key file of a fill file: "_key" before the extension (shot07.tga: shot07_key.tga).
QString effect_key_file_name(const QString& fill_name);

// Recorded calls (learned, logged) for the effect form, the main frame and automation.
int32_t call_perform_effect(uint32_t flags, EFFECT* effect, int32_t swap, int32_t validate_roll);
int32_t call_effect_pause(uint32_t flags);
int32_t call_effect_resume(uint32_t flags);
int32_t call_effect_cancel(uint32_t flags);
int32_t call_playback_rate(uint32_t flags, double amount, int32_t type);
