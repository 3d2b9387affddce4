// GRAPHIC_FILE_INTERFACE: what the open and save road, the load warnings and the file
// queries ask of a graphic (title) document beyond the document base. The title document
// class derives from it next to DIVUD_DOC; the road finds it with dynamic_cast, so every
// document kind that is not a graphic simply goes without these steps.
#pragma once

#include "pixels/video_raster.h"

#include <QString>
#include <cstdint>


// The save options a graphic takes before a save.
struct GRAPHIC_SAVE_OPTIONS {
    int32_t glyphs = 2;   // 0 always, 1 never, 2 unless a pre-rendered font has them
    uint8_t bitmap = 0;
    uint8_t compress = 1;
    uint8_t export_key = 1;
    uint8_t auto_comment = 0;
    uint8_t bmp_bits = 0;   // a BMP picture's depth (1, 4, 8, 16, 24, 32); 0: 24, or 32 with the key
    VIDEO_RASTER raster;   // the save raster: screen_width x screen_height, current aspect
};

class GRAPHIC_FILE_INTERFACE {
public:
    virtual ~GRAPHIC_FILE_INTERFACE() = default;

    // How a picture or a graphic of another aspect or of unknown resolution is fitted
    // by the next read (the nonnative_aspect and unknown_resolution choices).
    virtual void SetFitChoices(int nonnative_aspect, int unknown_resolution) = 0;
    // The graphic has held a file that was read (a failed first read resets it to new).
    virtual bool HasLoadedFile() const = 0;
    virtual void ResetToNewGraphic() = 0;
    // Its background or a layer shows the file as a texture (names compared without case).
    virtual bool UsesItselfAsTexture(const QString& path) const = 0;
    virtual void ClearSelectionMarks() = 0;
    virtual void SetSaveOptions(const GRAPHIC_SAVE_OPTIONS& options) = 0;
    // The text of the graphic, which an automatic comment takes.
    virtual QString GraphicText() const = 0;
    // The graphic holds stored glyphs (a file loaded whole into a fresh graphic).
    virtual bool HasStoredGlyphs() const = 0;
    // It is shown from the picture stored with its file (a missing typeface's note).
    virtual void SetShownFromBitmap(bool shown) = 0;
    // The glyph recording its saves use (0 always, 1 never, 2 unless a pre-rendered font
    // has them); -1 for a graphic that keeps no such choice (the file information shows N/A).
    virtual int32_t GlyphRecording() const { return -1; }
};
