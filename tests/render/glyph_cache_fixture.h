// The renderer's pieces as the program has them, for the renderer's own tests: the world of a
// fresh run, the command language started, a glyph cache of the test's own in place of the
// process's, and the lines the status line shows gathered in `shown`; each put back after
// the test.
#pragma once

#include "core/errors.h"
#include "core/kobj.h"
#include "core/rescalable.h"
#include "klang/command_language.h"
#include "klang/kframe.h"
#include "klang/preference.h"
#include "pixels/video_raster.h"
#include "render/glyph_manager.h"
#include "shell/status_line.h"
#include "support/language_support.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

// What a test of the renderer's pieces put in place, taken back: the temporaries, its glyph
// cache (the one before it in place again), the language, the preferences, the world, and
// the status line's and error boxes' hooks.
inline void put_back_glyph_cache_and_language(std::unique_ptr<GLYPH_MEMORY_MANAGER>& manager,
                                              GLYPH_MEMORY_MANAGER* previous)
{
    KOBJ::FreeTempList();
    manager->Flush();
    set_glyph_manager(previous);
    manager.reset();
    kframe_pop_to(bottom_kframe());
    stop_command_language();
    reset_preferences();
    reset_video_world();
    KOBJ::FreeTempList();
    set_status_line_hooks({});
    set_error_ui_hooks({});
}

class GlyphCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        shown.clear();
        ktest::install_noting_runtime(&shown);
        // The world of a fresh run: no standard set yet, the default world source in use.
        reset_video_world();
        set_default_world(720, 486, 640.0, 480.0);
        start_command_language();
        manager = std::make_unique<GLYPH_MEMORY_MANAGER>();
        m_previous_manager = set_glyph_manager(manager.get());
    }

    void TearDown() override { put_back_glyph_cache_and_language(manager, m_previous_manager); }

    std::unique_ptr<GLYPH_MEMORY_MANAGER> manager;
    inline static QStringList shown;   // status lines while the test ran

private:
    GLYPH_MEMORY_MANAGER* m_previous_manager = nullptr;
};
