// AUTOMATION_SERVER: the queued-macro server that other programs of the same user reach on
// the D-Bus session bus (the name and interface "Kavo.AutoKavo3", the object
// "/CAutoKavo3"). Seven methods, each returning an int (0, or a failure value as a
// negative number) and, where they give one, a text:
//   RunMacro(s text) -> (i, s response)    runs the text now; busy while one runs
//   SubmitMacro(s text) -> i               queues a job (its id is not returned)
//   AreMacrosComplete() -> (i, i complete) 1 when the newest job has ended
//   GetMacroResponse() -> (i, s response)  the current job's, or the one's before it
//   CancelLastMacro(), CancelCurrentMacro(), CancelAllMacros() -> i
// Text from the bus runs in frames marked remote and reaches only the command compiler.
// A RunMacro whose text waits (a macro file, a trigger) is answered when it ends; a
// second RunMacro meanwhile gets the busy answer.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

inline constexpr int32_t run_macro_busy = int32_t(0x80041000u);
inline constexpr int32_t run_macro_failed = int32_t(0x80004005u);   // E_FAIL
extern const char automation_bus_name[];
extern const char automation_object_path[];

struct KVAL;

class AUTOMATION_SERVER {
public:
    using ANSWER = std::function<void(int32_t result, const QString& response)>;

    AUTOMATION_SERVER();
    ~AUTOMATION_SERVER();

    // Offers the object on the bus at the address (empty: the session bus) and installs
    // the queue's hooks. False with the reason when there is no bus or the name is taken;
    // the hooks are left as they were then.
    bool Open(QString* error, const QString& bus_address = QString());
    void Close();
    bool IsOpen() const;

    // The methods as the bus calls them. RunMacro answers at once, or once a text that
    // left work to the macro player has ended.
    // caller: the client as the log names it.
    void RunMacro(const QString& text, ANSWER answer, const QString& caller = QString());
    int32_t SubmitMacro(const QString& text, const QString& caller = QString());
    int32_t AreMacrosComplete(int32_t* complete) const;
    int32_t GetMacroResponse(QString* response) const;
    int32_t CancelLastMacro();
    int32_t CancelCurrentMacro();
    int32_t CancelAllMacros();
    bool RunMacroBusy() const;

    // The hooks' side: the program a waiting RunMacro left has ended, or failed.
    void RemoteMacroFinished(const KVAL* result);
    void RemoteMacroFailed(const QString& text);
    // An idle pass at the base frame: a waiting RunMacro whose frames have gone without
    // reporting is answered with what is known.
    void CheckWaitingMacro();

private:
    struct WAITING;
    void Answer(int32_t result, const QString& response);

    class BUS;
    std::unique_ptr<BUS> m_bus;
    std::unique_ptr<WAITING> m_waiting;
    bool m_busy = false;
};

// The program's server: start-up step 18 opens it (without a bus the program runs on,
// having logged why once); exit closes it and empties the queue.
AUTOMATION_SERVER& automation_server();
void start_automation_server();
void stop_automation_server();
