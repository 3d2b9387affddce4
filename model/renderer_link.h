// Where the title model meets the renderer: the render link the model calls
// (model/title_links.h) for device matrices, glyph descriptors, the glyph cache and render
// items, installed with the glyph cache's commands and variables and the fonts' style
// variables and the shaders' fill links when the command language starts.
#pragma once

#include "model/title_links.h"

#include <memory>

class RENDERER_TITLE_LINK : public TITLE_RENDER_LINK {
public:
    const DMATRIX* WorldToDots(const KGEN_RENDERER* renderer, uint32_t* stamp) override;
    void QueueGlyph(KGEN_RENDERER* renderer, KOBJ* descriptor) override;
    const SERIAL_CLASS* GlyphDescClass() override;
    KOBJ* InternGlyph(KOBJ* descriptor) override;
    bool HasGlyph(const KOBJ* descriptor) override;
    int GlyphState(const KOBJ* descriptor) override;
    void RenderGlyphNow(KOBJ* descriptor) override;
    QString GlyphPathName(const KOBJ* descriptor) override;
    KOBJ* MakeShapeGlyph(SHAPE* shape, const DMATRIX& device, const DMATRIX& world, KGEN_RENDERER* renderer) override;
    void AdoptLoadedGlyph(SHAPE* shape) override;
    KOBJ* MakeLetterGlyph(LETTER* letter, const DMATRIX& device, const DMATRIX& world,
                          KGEN_RENDERER* renderer) override;
    void AdoptLoadedLetterGlyph(LETTER* letter) override;
    void AddRenderItems(DNODE* node, RENDER_LIST* list) override;
    // Keyholes are cut by the renderer itself; live video and clips need a platform that
    // shows them, which this program does not have.
    bool LiveShaderAvailable(int kind) override;
    bool RampAverage(const KOBJ* shader, RGBA* colour) override;
    bool IsReplaceableTexture(const KOBJ* shader) override;
    void SetTextureFile(KOBJ* texture, const QString& path) override;
};

// A second install does nothing.
void install_renderer();
void remove_renderer();

// The running program's side, made by the application at start-up: the process's glyph
// cache, the idle loop's glyph work (the sanity check, the out-of-memory flush, the
// typefaces' clean-ups), what the renderer asks of the program (playing documents, the
// busy mark, the main thread), and windowless views for title documents, which render in
// idle time while the editing views are not there.
class GLYPH_MEMORY_MANAGER;
std::unique_ptr<GLYPH_MEMORY_MANAGER> start_program_rendering();
void stop_program_rendering(std::unique_ptr<GLYPH_MEMORY_MANAGER>& manager);
