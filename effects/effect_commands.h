// The command table of effects, sequences and motions as far as it is built: the rows as
// data with their glue, the twelve parameters every creating command takes first, the
// recorded calls (call_, learned and logged as if typed) and the action builders (make_,
// the command call an effect writes itself back as). Rows still to come stand in the
// placeholder list.
#pragma once

#include "klang/command_table.h"
#include "klang/execute.h"

#include <QString>
#include <cstdint>
#include <vector>

class ACTION;
class EFFECT;
struct EFFECT_SETTINGS;

// control, time, components, name, rate, units, insert, play, preset, intime, outtime,
// channel: the parameters every creating command takes first, as the whole table of the
// commands that take no more (commands with more copy these rows ahead of their own).
extern const PARAMETER_TABLE_ENTRY effect_common_params[];
inline constexpr int effect_common_param_count = 12;

// The creating commands: the time codes are read from their texts ("null" unset), the
// effect made with the creating constructor; with insert and an open sequence it becomes
// an event at the sequence's cursor, else it is returned on the temporary list. `play` is
// accepted and has no effect.
using EFFECT_COMMAND = EFFECT* (*)(int32_t control, double time, int32_t components, const QString& name,
                                   double rate, int32_t units, int32_t insert, int32_t play, int32_t preset,
                                   const QString& intime, const QString& outtime, int32_t channel);
EFFECT* cmd_efx_cut(int32_t control, double time, int32_t components, const QString& name, double rate,
                    int32_t units, int32_t insert, int32_t play, int32_t preset, const QString& intime,
                    const QString& outtime, int32_t channel);
EFFECT* cmd_efx_clear(int32_t control, double time, int32_t components, const QString& name, double rate,
                      int32_t units, int32_t insert, int32_t play, int32_t preset, const QString& intime,
                      const QString& outtime, int32_t channel);
EFFECT* cmd_null_effect(int32_t control, double time, int32_t components, const QString& name, double rate,
                        int32_t units, int32_t insert, int32_t play, int32_t preset, const QString& intime,
                        const QString& outtime, int32_t channel);
EFFECT* cmd_associated_effect(int32_t control, double time, int32_t components, const QString& name, double rate,
                              int32_t units, int32_t insert, int32_t play, int32_t preset, const QString& intime,
                              const QString& outtime, int32_t channel);
EFFECT* cmd_dissolve(int32_t control, double time, int32_t components, const QString& name, double rate,
                     int32_t units, int32_t insert, int32_t play, int32_t preset, const QString& intime,
                     const QString& outtime, int32_t channel);
EFFECT* cmd_reveal(int32_t control, double time, int32_t components, const QString& name, double rate,
                   int32_t units, int32_t insert, int32_t play, int32_t preset, const QString& intime,
                   const QString& outtime, int32_t channel);
// The crawl's command: the common parameters, then rows 2 to 4 (rate and units, units 5
// as row 1), continuous and in a window.
EFFECT* cmd_crawl(int32_t control, double time, int32_t components, const QString& name, double rate, int32_t units,
                  int32_t insert, int32_t play, int32_t preset, const QString& intime, const QString& outtime,
                  int32_t channel, double row2_rate, int32_t row2_units, double row3_rate, int32_t row3_units,
                  double row4_rate, int32_t row4_units, int32_t continuous, int32_t in_window);
// The roll's command: the common parameters, then in a window (the layers only).
EFFECT* cmd_roll(int32_t control, double time, int32_t components, const QString& name, double rate, int32_t units,
                 int32_t insert, int32_t play, int32_t preset, const QString& intime, const QString& outtime,
                 int32_t channel, int32_t in_window);
EFFECT* cmd_crawlpg_left(int32_t control, double time, int32_t components, const QString& name, double rate,
                         int32_t units, int32_t insert, int32_t play, int32_t preset, const QString& intime,
                         const QString& outtime, int32_t channel);
EFFECT* cmd_crawlpg_right(int32_t control, double time, int32_t components, const QString& name, double rate,
                          int32_t units, int32_t insert, int32_t play, int32_t preset, const QString& intime,
                          const QString& outtime, int32_t channel);

// What the creating commands share: the settings of their common parameters (the time
// codes read from their texts), and where the new effect goes: to the open sequence at its
// cursor when asked, else to the temporary list.
EFFECT_SETTINGS effect_settings_of(int32_t control, double time, int32_t components, const QString& name,
                                   double rate, int32_t units, int32_t preset, const QString& intime,
                                   const QString& outtime, int32_t channel);
EFFECT* place_new_effect(EFFECT* effect, int32_t insert);

// The command call that re-creates the effect with its current values (insert set unless
// the running frame re-creates an object); null while no command has the routine.
ACTION* make_effect_action(EFFECT_COMMAND command, const EFFECT& effect);
// The twelve common arguments of that call, for commands that take more.
K_ARGS effect_action_args(const EFFECT& effect);
ACTION* make_efx_cut(const EFFECT& effect);
ACTION* make_efx_clear(const EFFECT& effect);
ACTION* make_dissolve(const EFFECT& effect);
ACTION* make_reveal(const EFFECT& effect);
ACTION* make_crawl(const EFFECT& effect);
ACTION* make_roll(const EFFECT& effect);
ACTION* make_crawlpg_left(const EFFECT& effect);
ACTION* make_crawlpg_right(const EFFECT& effect);
ACTION* make_null_effect(const EFFECT& effect);
ACTION* make_associated_effect(const EFFECT& effect);

// Recorded calls with the given settings and insert flag.
int32_t call_efx_cut(uint32_t flags, const EFFECT_SETTINGS& settings, bool insert);
int32_t call_efx_clear(uint32_t flags, const EFFECT_SETTINGS& settings, bool insert);
int32_t call_dissolve(uint32_t flags, const EFFECT_SETTINGS& settings, bool insert);
int32_t call_null_effect(uint32_t flags, const EFFECT_SETTINGS& settings, bool insert);
int32_t call_finish_effect(uint32_t flags);
int32_t call_sequence_resume(uint32_t flags);
int32_t call_sequence_cancel(uint32_t flags);
int32_t call_sequence_play(uint32_t flags, int32_t event, int32_t swap);
int32_t call_sequence_cursor(uint32_t flags, int32_t direction, int32_t index);
int32_t call_sequence_list(uint32_t flags, int32_t function);
int32_t call_sequence_paste_still_names(uint32_t flags, int32_t with_stops);
// sequence_edit with the list values (keyword cells and values).
int32_t call_sequence_edit(uint32_t flags, std::vector<K_ARG> values);

// Validators of the creating commands' parameters: a preset from -1 to 9; an empty name
// or a file name.
int effect_preset_valid(KVAL& value, KPARAM* param);
int effect_file_name_valid(KVAL& value, KPARAM* param);
