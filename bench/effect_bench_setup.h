// What the effect benchmarks on a 1080i raster set up once for the run: the run's own
// folders (no stored settings of the machine's are read), the raster and the world, the
// language, the preferences, one render thread, a glyph manager, and the preview and
// program documents the effects render, answered from two pointers a scene sets.
#pragma once

#include "bench/bench_folders.h"

#include "klang/preference.h"
#include "core/world_coords.h"
#include "effects/effect_documents.h"
#include "klang/command_language.h"
#include "model/kgen_doc.h"
#include "pixels/color_shader.h"
#include "render/glyph_manager.h"
#include "pixels/video_raster.h"
#include "pixels/video_standards.h"

#include <QThreadPool>

struct EFFECT_BENCH_SETUP {
    static KGEN_DOC*& Preview()
    {
        static KGEN_DOC* document = nullptr;
        return document;
    }
    static KGEN_DOC*& Program()
    {
        static KGEN_DOC* document = nullptr;
        return document;
    }

    BENCH_FOLDERS folders;
    EFFECT_BENCH_SETUP()
    {
        reset_video_world();
        set_current_raster(VIDEO_RASTER(vs_1080i29), vs_1080i29);
        set_world_height(480.0);
        start_command_language();
        // The preferences, made on first use, set the world's height: made before any
        // motion exists, so that no world change meets the motions' curves.
        GetPreferences();
        set_glyph_manager(&manager);
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        set_effect_document_hooks({[] { return Preview(); }, [] { return Program(); }});
    }
    GLYPH_MEMORY_MANAGER manager;
};

// A graphic of the background colour alone.
inline void make_solid(KGEN_DOC& document, uint32_t colour)
{
    document.GetRoot();
    KPTR<KCOLOR> shader(new KCOLOR(RGBA::FromWord(colour)));
    document.SetBackgroundShader(shader.get(), false);
}
