// The commands that make a program wait and the serial-port commands: `pause`,
// `trigger_wait`, `kfunc`, `userfunc`, the render wait, `input`, `inputbyte`, `output`
// and `outputbyte`. None of them blocks the main thread in a program the macro player
// runs: they park the current call frame in a waiting state (klang/macro_player.h) and
// the player polls it on the idle passes. A frame run to its end within one call
// (KF_SYNC, KF_SYNC_RUNNING) cannot be polled, so there they wait in place, at most
// 10000 ms. The timed `wait` and `pause` themselves live with the player.
//
// Ports are "COMn" (a terminal device through the port map) or pipe names (a local socket
// of this user); the channels come from the port list of devices/comm_input.h.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class COMM_CHANNEL;
class KPARAM;
struct KVAL;
struct SYSVAR_ROW;

// The longest a synchronous frame waits in place.
inline constexpr int64_t sync_wait_limit = 10000;

// ---- waits ----
// The frame waits for the trigger event (the trigger thread sets it); the resume state is
// kept in the frame so a pause inside the wait returns to it.
void cmd_trigger_wait();
// The program (kfunc) or the user (userfunc) supplies the current command's keystrokes.
void cmd_kfunc();
void cmd_userfunc();
// `render`'s wait: clears the render-complete flag of the document the kind (or selector:
// -6 program, -5 preview, -10 render) names, or of every document for -1, and waits until
// they have rendered. Nothing when there is no such document.
void wait_for_render(int64_t kind);

// ---- serial input and output ----
// `input`: clear purges the port (result 0); test gives the bytes waiting; otherwise reads
// a text (see COMM_INPUT_READER) until done or the time of seconds and fields has passed.
// The result is left in result: the text, or empty while a polled frame waits (the
// program then reads @input). A port that cannot be opened is reported and leaves
// result empty.
void cmd_input(const QString& port, int32_t length, int32_t terminator, bool clear, bool test, bool oneline,
               double seconds, int32_t fields, bool ignore_null, KVAL& result);
// `inputbyte`: the last byte received (0 before any) after taking one if there is one;
// with wait and nothing there, -1 while a polled frame waits for it (read @inputbyte).
int32_t cmd_inputbyte(const QString& port, bool wait);
// `output`: the running command's list values joined into one text, then CR with cr; with
// wait, returns once the bytes have left.
void cmd_output(const QString& port, int list_count, bool cr, bool wait);
void cmd_outputbyte(const QString& port, int32_t byte, bool wait);

// The channel for a port name (from the port list, the automation link's, or newly
// opened); null after reporting the channel's error text.
std::shared_ptr<COMM_CHANNEL> open_port(const QString& name);

// The player's poll of a frame waiting for serial input: takes what has arrived, keeps
// @inputbyte current; true when the request is complete.
bool serial_input_poll();
// Logs what an input wait, parked or in place, goes on with when its time is up and
// nobody is at the screen.
void log_input_time_up();
// The idle pass of idle count 0: with no program running (the bottom frame is current)
// every channel the commands opened is closed and the list emptied. True when it closed.
bool close_ports_when_idle();

// ---- parameter checks of the rows ----
int port_name_valid(KVAL& value, KPARAM* param);
int positive(KVAL& value, KPARAM* param);
int below_256(KVAL& value, KPARAM* param);

// ---- system variables ----
// @input: the text the reader received last.
void input_text(KVAL& result, SYSVAR_ROW* row);

// ---- glue ----
void glue_pause(KVAL* cells, int list_count);
void glue_input(KVAL* cells, int list_count);
void glue_inputbyte(KVAL* cells, int list_count);
void glue_output(KVAL* cells, int list_count);
void glue_outputbyte(KVAL* cells, int list_count);

// What the waits need of the parts built later. Unset: no documents to wait for, and a
// synchronous wait sleeps on the port's data event without yielding.
struct WAIT_COMMAND_HOOKS {
    // Clears the render-complete flag of the document of the kind or selector (without
    // creating one), or of every document for -1; false when there is no such document.
    std::function<bool(int64_t kind)> clear_render_complete;
    // Called between the slices of a synchronous wait (at most 50 ms apart), for example
    // to keep the window painted. It must not run program steps: the waiting frame is
    // still the current one.
    std::function<void()> yield;
};
void set_wait_command_hooks(const WAIT_COMMAND_HOOKS& hooks);
const WAIT_COMMAND_HOOKS& wait_command_hooks();

// Installs the @input getter and the macro player's serial_input_done (when the host has
// none). The commands do it themselves on first use; start-up calls it once as well.
void install_wait_commands();
