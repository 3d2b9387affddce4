// PLUGIN_SERVER: the main program's side of the plug-in request protocol. It takes each
// request out of the plug-in's shared block (checked whole before anything is read through
// it), answers it or fails it with a text and a code, and wakes the plug-in.
//
// Built so far: acceptance with its checks, the not-ready and version refusals, share
// requests, abort, continue for nothing pending, and every failure's report. Set-up,
// execute, layer information, macros and layer lists are refused as not available yet.
#pragma once

#include "automation/plugin_request_block.h"
#include "shell/main_frame.h"

#include <QString>

#include <array>
#include <functional>

// What the server needs of the application; every hook may be empty.
struct PLUGIN_SERVER_HOOKS {
    std::function<void(const QString&)> log;   // one line of the program's log
    std::function<void()> beep;                // the error beep
    std::function<bool()> closing;             // the application is closing
    QString program_name = QStringLiteral("VellastroPro");
};

// The POSIX names the server uses; the defaults are the user's own.
struct PLUGIN_SERVER_NAMES {
    std::string memory;
    std::string event;
    std::string initialized_event;
    static PLUGIN_SERVER_NAMES for_user(uid_t user);
};

class PLUGIN_SERVER : public PLUGIN_REQUEST_SERVER {
public:
    PLUGIN_SERVER(PLUGIN_SERVER_HOOKS hooks, PLUGIN_SERVER_NAMES names);
    ~PLUGIN_SERVER() override;

    intptr_t HandleRequest(intptr_t code, intptr_t parameter) override;
    void SetReady() override { SetReady(true); }

    // When true, sets the initialized event the first time.
    void SetReady(bool ready);
    bool IsReady() const;
    bool IsSetupPending() const { return m_request == plugin_block::request_setup && m_result == -1; }
    bool IsExecutePending() const;
    bool IsMacroPending() const { return m_request == plugin_block::request_macro && m_result == -1; }
    bool IsEditLocked() const;
    bool IsWideSetupPending() const;
    // Reveal, roll and crawl graphics as the latest request's restrictions allow them.
    bool AllowsEffectType(int32_t effect_type) const;
    QString HostName() const { return m_host_name; }

    int32_t CurrentRequest() const { return m_request; }
    int32_t Result() const { return m_result; }
    // The private copy of the block taken at acceptance.
    const uint8_t* Copy() const { return m_copy.data(); }

private:
    bool Accept(int32_t code);
    intptr_t Share();
    intptr_t Abort();
    intptr_t NotAvailableYet(int32_t code);
    // Fails the current request: logged, written to the block, the block closed. Returns 0.
    intptr_t ReportError(const QString& text, uint32_t code, bool cancelled = false);
    // Writes a failure into a block not (yet) accepted; the lock is held.
    void WriteFailure(const QString& text, uint32_t code, int32_t status);
    void WriteText(uint32_t at, uint32_t room, const QString& text, bool wide);
    void CloseBlock();
    void Log(const QString& line) const;

    PLUGIN_SERVER_HOOKS m_hooks;
    PLUGIN_SERVER_NAMES m_names;
    plugin_block::SHARED_REQUEST m_block;
    plugin_block::NAMED_EVENT m_initialized;
    std::array<uint8_t, plugin_block::block_size> m_copy{};
    int32_t m_request = 0;
    int32_t m_result = 0;
    uint32_t m_restrictions = 0;
    QString m_host_name;
    bool m_ready = false;
    bool m_initialized_set = false;
};
