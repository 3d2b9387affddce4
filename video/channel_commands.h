// The record stubs of the channel controller's commands: menus, buttons and document code
// run them through these as recorded, undoable command text.
#pragma once

#include <QString>
#include <cstdint>

int32_t call_channel(uint32_t flags, int32_t usage);
int32_t call_keyer(uint32_t flags, int32_t state);
int32_t call_keyer_priority(uint32_t flags, int32_t over);
int32_t call_keyer_freeze(uint32_t flags, int32_t state);
int32_t call_transfer(uint32_t flags, int32_t function);
int32_t call_show_key_output(uint32_t flags, bool on);
int32_t call_read_next(uint32_t flags, const QString& name);
