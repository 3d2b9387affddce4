/*
 * Runs the serial-port commands and the commands that suspend a program, and registers their table
 * rows. The input, trigger and render waits first look at how the current frame runs: a polled
 * frame gets a waiting state and the call returns, while a synchronous frame loops here until the
 * event comes or the limit passes. Both serial reads share one COMM_INPUT_READER: a command starts
 * a request on it, later polls fill it, and @input and @inputbyte give the outcome to the program.
 * The glue functions unpack the parameter cells in the order of the parameter tables, so tables
 * and glue must change together.
 */
#include "klang/wait_commands.h"

#include "devices/comm_channel.h"
#include "devices/comm_input.h"
#include "core/errors.h"
#include "core/log_file.h"
#include "core/math_builtins.h"
#include "klang/call_args.h"
#include "klang/command_registry.h"
#include "klang/evaluate.h"
#include "klang/glue_args.h"
#include "klang/kframe.h"
#include "klang/klang_registrations.h"
#include "klang/kval.h"
#include "klang/macro_player.h"
#include "klang/sysvar.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

namespace
{
// Both functions are empty until set_wait_command_hooks is called, so each use tests its function
// first.
WAIT_COMMAND_HOOKS g_hooks;

// The clock for waits in place. Parked frames are timed by macro_player_now_ms instead; a deadline
// must be compared with the clock it was made from.
int64_t now_ms()
{
    return tick_count_ms();
}

// A frame run to its end within one call (or called by one) cannot be polled.
bool running_synchronously()
{
    return find_sync_kframe(current_kframe()) != nullptr;
}

void yield_between_slices()
{
    if (g_hooks.yield)
        g_hooks.yield();
}

// The player resumes a frame parked for serial input only when the host polls the
// reader; without that poll the frame would go on at once.
void ensure_player_polls_reader()
{
    if (macro_player_host().serial_input_done)
        return;
    // Works on a copy of the whole host, so the hooks that others have set survive when it is put
    // back.
    MACRO_PLAYER_HOST host = macro_player_host();
    host.serial_input_done = serial_input_poll;
    set_macro_player_host(host);
}

// Called after each poll in byte mode, so that @inputbyte is current whether the wait is parked or
// in place.
void store_inputbyte(const COMM_INPUT_READER& reader)
{
    sysvar_store_int(u"inputbyte", reader.ByteValue());
}

// Polls the reader until it is done or the deadline has passed, sleeping on the port's
// data event between polls. True when done.
bool wait_for_reader(COMM_INPUT_READER& reader, int64_t deadline)
{
    // Polls before looking at the clock, so data that arrived during the last sleep still counts
    // and a deadline already past gets one poll.
    for (;;) {
        const bool done = reader.Poll();
        if (reader.IsByteMode())
            store_inputbyte(reader);
        if (done)
            return true;
        const int64_t now = now_ms();
        // A reader without a port has no data event to wait on, so that ends the wait like a
        // time-out.
        if (now >= deadline || !reader.Port())
            return false;
        // Sleeps for the time left but at most 50 ms: with 3000 ms left it waits 50, with 20 left
        // it waits 20. Arriving data ends the sleep early, and the cap keeps the yield hook
        // running.
        reader.Port()->GetDataEvent().Wait(std::clamp<int64_t>(deadline - now, 1, 50));
        yield_between_slices();
    }
}

// Puts the frame into the state for the length of a wait in place and back afterwards,
// whatever ends the wait.
class STATE_IN_PLACE {
public:
    // The state lasts as long as the object, so it must be a named local that lives until the wait
    // is over.
    explicit STATE_IN_PLACE(int state) { set_frame_state(state); }
    ~STATE_IN_PLACE() { restore_frame_state(); }
    // A copy would restore the frame state a second time when it is destroyed.
    STATE_IN_PLACE(const STATE_IN_PLACE&) = delete;
    STATE_IN_PLACE& operator=(const STATE_IN_PLACE&) = delete;
};

// Waits in place until the test passes or the limit has passed; true when it passed.
template <class TEST>
bool sleep_until(const TEST& test, int64_t limit_ms)
{
    // The test comes before the time check, so a condition already met costs no sleep, and one met
    // during the last sleep still gives true. A limit of 25 ms sleeps about 10, 10 and 5.
    const int64_t deadline = now_ms() + limit_ms;
    while (!test()) {
        const int64_t left = deadline - now_ms();
        if (left <= 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(left, 10)));
        yield_between_slices();
    }
    return true;
}

// @input is served from the reader; the commands put its getter in place before the first
// read so a program can use it whatever start-up did.
void ensure_input_getter()
{
    // Setting the same getter again changes nothing, so the commands can call this each time they
    // run.
    set_sysvar_accessors(u"input", {input_text, nullptr, nullptr});
}

// `inputbyte` with its outcome: false when the port could not be opened (reported).
bool read_input_byte(const QString& port, bool wait, int32_t& value)
{
    ensure_input_getter();
    std::shared_ptr<COMM_CHANNEL> channel = open_port(port);
    if (!channel)
        return false;
    COMM_INPUT_READER& reader = get_comm_input_reader();
    reader.StartByte(channel);
    // One poll up front takes a byte that is already waiting, so no wait is started for it.
    const bool done = reader.Poll();
    store_inputbyte(reader);
    // Without wait the call ends here whatever the poll found, and the value is the reader's
    // current ByteValue.
    if (done || !wait) {
        value = reader.ByteValue();
        return true;
    }
    if (running_synchronously()) {
        // No poll can resume this frame: wait here, and give -1 when nothing came.
        STATE_IN_PLACE waiting(PS_INPUT);
        const bool came = wait_for_reader(reader, now_ms() + sync_wait_limit);
        if (!came && nobody_at_screen())
            log_input_time_up();
        value = came ? reader.ByteValue() : -1;
        return true;
    }
    // From here on the frame is parked. A wake_time of 0 means no time limit.
    KFRAME* frame = current_kframe();
    // Nobody at the screen can stop a wait without end: it gets the bound of a wait in place.
    frame->wake_time = nobody_at_screen() ? macro_player_now_ms() + sync_wait_limit : 0;
    set_frame_state(PS_INPUT);
    ensure_player_polls_reader();
    // Only a placeholder: the byte comes after this call has returned, and serial_input_poll then
    // stores it in @inputbyte.
    value = -1;
    return true;
}

void report_output_failure(const COMM_CHANNEL& channel)
{
    report_error(channel.GetOutputErrorText());
}

// Shared by the port parameter of the four serial commands.
const char16_t port_help[] = u"Serial port (COM1...) or pipe name";

// clang-format off
const PARAMETER_TABLE_ENTRY pause_params[] = {
    {u"seconds", u"Seconds to pause", PT_REAL | PAR_CONST_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0,
     nullptr, nullptr},
    {u"fields", u"Video fields to pause", PT_INT | PAR_CONST_DEFAULT, nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0,
     nullptr, nullptr},
    {u"single_step", u"Pause again after each command", PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT | PAR_LAST, nullptr,
     nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};

// The order is the cell order glue_input reads: port is cell 0 and ignore_null cell 8. A row added
// or moved here shifts those indexes.
const PARAMETER_TABLE_ENTRY input_params[] = {
    {u"port", port_help, PT_TEXT | PAR_CONST_DEFAULT, port_name_valid, nullptr, nullptr, PARAM_DEFAULT(u"COM1"), 0,
     nullptr, nullptr},
    {u"length", u"Number of bytes to read", PT_INT | PAR_CONST_DEFAULT, positive, nullptr, nullptr, PARAM_DEFAULT(1),
     0, nullptr, nullptr},
    {u"terminator", u"Character code that ends the input (0 for none)", PT_INT | PAR_CONST_DEFAULT, below_256,
     nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"clear", u"Discard the input waiting at the port", PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT, nullptr, nullptr,
     nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"test", u"Return the number of bytes waiting at the port", PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT, nullptr,
     nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"oneline", u"Read one line (up to a carriage return)", PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT, nullptr,
     nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"seconds", u"Seconds to wait for the input (0 for no limit)", PT_REAL | PAR_CONST_DEFAULT, nullptr, nullptr,
     nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"fields", u"Video fields to wait for the input", PT_INT | PAR_CONST_DEFAULT, nullptr, nullptr, nullptr,
     PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"ignore_null", u"Skip NUL bytes instead of ending the input", PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT | PAR_LAST,
     nullptr, nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};

const PARAMETER_TABLE_ENTRY inputbyte_params[] = {
    {u"port", port_help, PT_TEXT | PAR_CONST_DEFAULT, port_name_valid, nullptr, nullptr, PARAM_DEFAULT(u"COM1"), 0,
     nullptr, nullptr},
    {u"wait", u"Wait for a byte to arrive", PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT | PAR_LAST, nullptr, nullptr,
     nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};

// The list sits between port and the switches, so the cells of cr and wait depend on how many
// strings were given; glue_output works them out.
const PARAMETER_TABLE_ENTRY output_params[] = {
    {u"port", port_help, PT_TEXT | PAR_CONST_DEFAULT, port_name_valid, nullptr, nullptr, PARAM_DEFAULT(u"COM1"), 0,
     nullptr, nullptr},
    {u"list", u"Strings to output", PT_TEXT | PAR_LIST | PAR_OPTIONAL, nullptr, nullptr, nullptr, {}, 0, nullptr,
     nullptr},
    {u"cr", u"Follow the text with a carriage return", PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT, nullptr, nullptr,
     nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
    {u"wait", u"Return only when the text has been sent", PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT | PAR_LAST, nullptr,
     nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};

// byte has no default, unlike port and wait.
const PARAMETER_TABLE_ENTRY outputbyte_params[] = {
    {u"port", port_help, PT_TEXT | PAR_CONST_DEFAULT, port_name_valid, nullptr, nullptr, PARAM_DEFAULT(u"COM1"), 0,
     nullptr, nullptr},
    {u"byte", u"Byte to output", PT_INT, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr},
    {u"wait", u"Return only when the byte has been sent", PT_INT | PAR_SWITCH | PAR_CONST_DEFAULT | PAR_LAST, nullptr,
     nullptr, nullptr, PARAM_DEFAULT(0), 0, nullptr, nullptr},
};

// For the rows whose functions put no result into the cells. input and inputbyte leave out
// CMD_OWN_RESULT, and their glue leaves the result in cell 0.
constexpr uint16_t WAIT_FLAGS = uint16_t(PT_INT) | CMD_VALUE | CMD_OWN_RESULT;

// The commands without parameters have neither glue nor a parameter table. The row of nulls ends
// the table and must stay last.
COMMAND_TABLE_ENTRY wait_rows[] = {
    COMMAND_ROW(u"input", u"Get input from a serial port", glue_input, cmd_input, input_params, uint16_t(PT_ANY) | CMD_VALUE),
    COMMAND_ROW(u"inputbyte", u"Input one byte of raw data from a serial port", glue_inputbyte, cmd_inputbyte, inputbyte_params, uint16_t(PT_INT) | CMD_VALUE),
    COMMAND_ROW(u"kfunc", u"Provide the keystrokes expected by the current command", nullptr, cmd_kfunc, nullptr, WAIT_FLAGS | CMD_SECRET),
    COMMAND_ROW(u"output", u"Output a string to a serial port", glue_output, cmd_output, output_params, WAIT_FLAGS),
    COMMAND_ROW(u"outputbyte", u"Output one byte to a serial port", glue_outputbyte, cmd_outputbyte, outputbyte_params, WAIT_FLAGS),
    COMMAND_ROW(u"pause", u"Interrupt macro playback until <Pause> is pressed", glue_pause, cmd_pause, pause_params, WAIT_FLAGS),
    COMMAND_ROW(u"trigger_wait", u"Interrupt macro playback until GPI trigger is hit", nullptr, cmd_trigger_wait, nullptr, WAIT_FLAGS),
    COMMAND_ROW(u"userfunc", u"Allow user to enter keystrokes expected by current command", nullptr, cmd_userfunc, nullptr, WAIT_FLAGS | CMD_SECRET),
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr},
};
// clang-format on

} // namespace

// ---------------------------------------------------------------------------------------
// Waits

void cmd_trigger_wait()
{
    // Comes before the frame is touched, so an error raised here leaves its state and return_state
    // as they were.
    check_trigger_can_come();
    KFRAME* frame = current_kframe();
    // Must be saved before set_frame_state changes the frame; the end of the wait hands it back as
    // the resume state.
    frame->return_state = resume_state();
    set_frame_state(PS_TRIGGER);
    // Forgets a trigger that hit earlier, which would otherwise end this wait at once.
    reset_trigger_event();
    if (!running_synchronously())
        return;
    // Nothing polls this frame: wait here for the trigger, then end the wait the way the
    // player ends it.
    sleep_until(trigger_signalled, sync_wait_limit);
    // The result of the wait is not looked at: running out of time ends it just as a trigger does.
    // The state must take resume_state() before the next line replaces that value.
    frame->state = resume_state();
    set_resume_state(frame->return_state);
}

// Only sets the state and returns; the keystrokes are handled elsewhere.
void cmd_kfunc()
{
    set_frame_state(PS_KFUNC);
}

void cmd_userfunc()
{
    set_frame_state(PS_FUNC);
}

void wait_for_render(int64_t kind)
{
    // Clearing the flag has to come before the wait, or an earlier render would count as the one
    // awaited. With no hook or no such document there is nothing to wait for.
    if (!g_hooks.clear_render_complete || !g_hooks.clear_render_complete(kind))
        return;
    if (running_synchronously()) {
        STATE_IN_PLACE waiting(PS_RENDER);
        const auto& rendered = macro_player_host().documents_rendered;
        // A host without a documents_rendered function counts as rendered, so the wait does not
        // use up its 10 seconds. After the limit the program goes on either way.
        sleep_until([&] { return !rendered || rendered(kind); }, sync_wait_limit);
        return;
    }
    // In the render state wake_time carries the document kind, not a time.
    current_kframe()->wake_time = kind;
    set_frame_state(PS_RENDER);
}

// ---------------------------------------------------------------------------------------
// Serial input and output

std::shared_ptr<COMM_CHANNEL> open_port(const QString& name)
{
    // The channel's own message is preferred; when it gives none, the text is made from the name,
    // as in "I/O error: cannot open COM3". Callers must still test for null, since nothing else
    // tells them of the failure.
    QString message;
    std::shared_ptr<COMM_CHANNEL> channel = get_comm_port_list().OpenPort(name, &message);
    if (!channel)
        report_error(message.isEmpty() ? QStringLiteral("I/O error: cannot open %1").arg(name) : message);
    return channel;
}

void cmd_input(const QString& port, int32_t length, int32_t terminator, bool clear, bool test, bool oneline,
               double seconds, int32_t fields, bool ignore_null, KVAL& result)
{
    // Emptied first, so the paths that set nothing, a failed open and a parked wait, leave an
    // empty result.
    k_free(result);
    ensure_input_getter();
    std::shared_ptr<COMM_CHANNEL> channel = open_port(port);
    if (!channel)
        return;
    // clear is tested before test: with both given, the input is discarded and the result is 0.
    if (clear) {
        channel->DiscardInput();
        k_set_int(0, result);
        return;
    }
    if (test) {
        // The count is brought into the range 0 to INT_MAX before the conversion, so it cannot
        // wrap to a negative number.
        k_set_int(int32_t(std::clamp<int64_t>(channel->InputCount(), 0, INT_MAX)), result);
        return;
    }

    COMM_INPUT_READER::OPTIONS options;
    // A length of 1 is the parameter's default, so with oneline it is taken as not given and
    // becomes 256; a length of 80 stays 80. An explicit 1 cannot be told from the default.
    options.length = oneline && length == 1 ? 256 : length;
    options.terminator = terminator;
    options.one_line = oneline;
    options.ignore_nul = ignore_null;
    int64_t t = wait_milliseconds(seconds, fields);
    const bool synchronous = running_synchronously();
    // A wait in place must have an end: no limit (0) and 30000 ms both become 10000, while 2500
    // stays.
    if (synchronous && (t == 0 || t > sync_wait_limit))
        t = sync_wait_limit;
    else if (t == 0 && nobody_at_screen())
        t = sync_wait_limit;
    // A parked frame's time-out is measured on the player's clock, which polls it.
    const int64_t now = synchronous ? now_ms() : macro_player_now_ms();
    // 0 stands for no deadline and can occur only for a parked frame, because a synchronous t is
    // never 0 by now. With the clock at 50000 and t at 2000 the deadline is 52000.
    const int64_t deadline = synchronous || t != 0 ? now + t : 0;

    COMM_INPUT_READER& reader = get_comm_input_reader();
    reader.StartText(channel, options, deadline);
    // Takes what has already arrived, so a request that can be met at once neither waits nor parks
    // the frame.
    reader.Poll();
    if (synchronous) {
        // A wait in place that runs out says so as a parked one does: the value form
        // (`$x = input ...`) is evaluated in place.
        if (!reader.IsDone()) {
            STATE_IN_PLACE waiting(PS_INPUT);
            if (!wait_for_reader(reader, deadline) && nobody_at_screen())
                log_input_time_up();
        }
        // After a time-out this is the part of the text that came, not an error.
        k_set_string(reader.Text(), result);
        return;
    }
    if (reader.IsDone()) {
        k_set_string(reader.Text(), result);
        return;
    }
    // The player polls the reader and resumes the program when it is done or the deadline
    // has passed; the program reads the text from @input.
    KFRAME* frame = current_kframe();
    // The deadline goes to the player unchanged, 0 included, which leaves the wait without limit.
    frame->wake_time = deadline;
    set_frame_state(PS_INPUT);
    ensure_player_polls_reader();
}

int32_t cmd_inputbyte(const QString& port, bool wait)
{
    int32_t value = 0;
    // Gives 0 when the port could not be opened; glue_inputbyte calls read_input_byte itself so
    // that it can leave the result empty instead.
    return read_input_byte(port, wait, value) ? value : 0;
}

void cmd_output(const QString& port, int, bool cr, bool wait)
{
    std::shared_ptr<COMM_CHANNEL> channel = open_port(port);
    if (!channel)
        return;
    KVAL joined;
    // The strings come from the running command's list, not from an argument, which is why the
    // count parameter has no name here.
    join_list_strings(joined, false);
    if (!comm_output_text(*channel, k_text(joined), cr, wait))
        report_output_failure(*channel);
}

void cmd_outputbyte(const QString& port, int32_t byte, bool wait)
{
    std::shared_ptr<COMM_CHANNEL> channel = open_port(port);
    if (!channel)
        return;
    // Only the low eight bits are sent: 321 goes out as 65 and -1 as 255.
    if (!comm_output_byte(*channel, uint8_t(byte), wait))
        report_output_failure(*channel);
}

// Does a single poll and never sleeps, since the player calls it again on a later pass.
bool serial_input_poll()
{
    COMM_INPUT_READER& reader = get_comm_input_reader();
    const bool done = reader.Poll();
    if (reader.IsByteMode())
        store_inputbyte(reader);
    return done;
}

void log_input_time_up()
{
    // Reads the request that has just run out, so it must be called before another input or
    // inputbyte restarts the reader.
    const COMM_INPUT_READER& reader = get_comm_input_reader();
    if (reader.IsByteMode())
        log_line(QStringLiteral("inputbyte: no byte came in time and nobody is at the screen; going on with %1")
                     .arg(reader.ByteValue()));
    else
        log_line(QStringLiteral("input: the port's answer was not complete in time and nobody is at the screen; "
                                "going on with what came: \"%1\"")
                     .arg(reader.Text()));
}

bool close_ports_when_idle()
{
    // While a program runs its ports stay open between commands, so later commands can go on using
    // the same channel.
    if (current_kframe() != bottom_kframe())
        return false;
    get_comm_port_list().CloseAll();
    return true;
}

// ---------------------------------------------------------------------------------------
// Parameter checks

int port_name_valid(KVAL& value, KPARAM*)
{
    const QString name = k_text(value);
    if (is_com_port_name(name) || is_pipe_name(name))
        return 1;
    // A check gives 1 to accept the value; otherwise it passes on what set_param_error returns.
    return set_param_error("COM port or pipe name required");
}

int positive(KVAL& value, KPARAM*)
{
    // The type is tested first because payload.i holds the number only for an INT value.
    if (value.type == KT::INT && value.payload.i > 0)
        return 1;
    return set_param_error("Value must be greater than 0");
}

int below_256(KVAL& value, KPARAM*)
{
    // 255 passes and 256 is refused.
    if (value.type == KT::INT && value.payload.i < 256)
        return 1;
    return set_param_error("Value must be less than 256");
}

// ---------------------------------------------------------------------------------------
// System variables

void input_text(KVAL& result, SYSVAR_ROW*)
{
    // Asks the shared reader at each read of @input; no copy of the text is kept here.
    k_set_string(get_comm_input_reader().Text(), result);
}

// ---------------------------------------------------------------------------------------
// Glue

void glue_pause(KVAL* cells, int)
{
    cmd_pause(k_real(cells[0]), k_int(cells[1]), k_int(cells[2]));
}

void glue_input(KVAL* cells, int)
{
    // A separate value is needed because cell 0 holds the port name on entry and the result on
    // return, and cmd_input empties its result before it opens the port.
    KVAL result;
    cmd_input(k_string(cells[0]), k_int(cells[1]), k_int(cells[2]), k_int(cells[3]) != 0, k_int(cells[4]) != 0,
              k_int(cells[5]) != 0, k_real(cells[6]), k_int(cells[7]), k_int(cells[8]) != 0, result);
    k_move(result, cells[0]);
}

void glue_inputbyte(KVAL* cells, int)
{
    int32_t value = 0;
    const bool opened = read_input_byte(k_string(cells[0]), k_int(cells[1]) != 0, value);
    // A port that did not open leaves the cell empty, which a program can tell from a byte of
    // value 0.
    if (opened)
        k_set_int(value, cells[0]);
    else
        k_free(cells[0]);
}

void glue_output(KVAL* cells, int list_count)
{
    // The list takes one cell per value, or one empty cell when it has none.
    const int after = 1 + std::max(list_count, 1);
    // With three strings in cells 1 to 3, after is 4, so cr is cell 4 and wait cell 5. With none,
    // the empty cell 1 still counts, and they are cells 2 and 3.
    cmd_output(k_string(cells[0]), list_count, k_int(cells[after]) != 0, k_int(cells[after + 1]) != 0);
}

void glue_outputbyte(KVAL* cells, int)
{
    cmd_outputbyte(k_string(cells[0]), k_int(cells[1]), k_int(cells[2]) != 0);
}

// ---------------------------------------------------------------------------------------
// Hooks and installation

void set_wait_command_hooks(const WAIT_COMMAND_HOOKS& hooks)
{
    // Replaces both hooks at once, so a member left empty is unset. To change one, start from a
    // copy of wait_command_hooks().
    g_hooks = hooks;
}

const WAIT_COMMAND_HOOKS& wait_command_hooks()
{
    return g_hooks;
}

// Can be called repeatedly: the getter is simply set again, and a poll function the host already
// has is kept.
void install_wait_commands()
{
    ensure_input_getter();
    ensure_player_polls_reader();
}

void register_wait_commands()
{
    register_command_rows(CT_MACRO_SYSTEM, wait_rows);
}
