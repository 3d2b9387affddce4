// What the client's tests share: a PLUGIN_GLOBALS of the effect plug-in's build (it shows
// every diagnostic) in a runtime folder of its own, on a clock the test holds, its
// diagnostics collected; and a fake program in the same folder.
#pragma once

#include "plugin_client_fake_program.h"
#include "plugins/client/plugin_client.h"
#include "support/program_folders.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class PluginClientFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_runtime = make_short_runtime_dir();
        ASSERT_TRUE(m_runtime->isValid());
        m_home = make_short_folder();
        ASSERT_TRUE(m_home->isValid());
        const std::string home = m_home->path().toStdString();
        globals.build = plugin_client::PLUGIN_BUILD::speed_razor;
        globals.environment = {"XDG_RUNTIME_DIR=" + m_runtime->path().toStdString(), "HOME=" + home,
                               "XDG_CONFIG_HOME=" + home + "/config", "PATH=/usr/bin:/bin"};
        globals.use_event = false;
        globals.diagnostic = [this](const std::string&, const std::string& text) { shown.push_back(text); };
        globals.now_ms = [this] { return clock; };
        globals.sleep_ms = [this](int64_t ms) {
            clock += ms;
            if (on_sleep)
                on_sleep();
        };
    }

    void TearDown() override
    {
        plugin_client::close_request_objects(globals);
        fake.reset();
    }

    std::string Name(const char* object) const { return plugin_client::object_name(globals, object); }
    std::string Runtime() const { return m_runtime->path().toStdString(); }
    std::string Home() const { return m_home->path().toStdString(); }

    FAKE_PROGRAM& StartFake(bool ready = true)
    {
        fake = std::make_unique<FAKE_PROGRAM>(Runtime() + "/" + plugin_client::program_instance_key(globals),
                                              Name(plugin_block::memory_name),
                                              Name(plugin_block::event_name),
                                              Name(plugin_block::initialized_event_name), ready);
        return *fake;
    }

    // An execute request of a small raster naming a graphic file.
    plugin_client::HOST_REQUEST Execute(int32_t width = 8, int32_t height = 4) const
    {
        plugin_client::HOST_REQUEST request;
        request.code = plugin_block::request_execute;
        request.width = width;
        request.height = height;
        request.aspect_from_project = false;
        request.record = plugin_client::make_name_record("/graphics/a.qvx");
        return request;
    }

    int Shown(const std::string& text) const
    {
        int count = 0;
        for (const std::string& one : shown)
            count += one == text;
        return count;
    }

    plugin_client::PLUGIN_GLOBALS globals;
    std::vector<std::string> shown;
    int64_t clock = 1000000;
    std::function<void()> on_sleep;
    std::unique_ptr<FAKE_PROGRAM> fake;

private:
    std::unique_ptr<QTemporaryDir> m_runtime;
    // Short, whatever TMPDIR is: the graphics the tests save here are named in the requests'
    // records, whose name field holds 259 characters.
    std::unique_ptr<QTemporaryDir> m_home;
};
