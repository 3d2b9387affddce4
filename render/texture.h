// TEXTURE: the shader that fills a detail or a background with a picture, either from a
// picture file or captured from a frame buffer (whose pixels then live only in memory and
// in the graphic's file). It decides how the picture lies over what it fills: one copy per
// letter, word, row or page, a reference point of that group's box, a scale, an automatic
// fit to the box and an opacity. The pictures themselves are held by texture glyph
// descriptors (render/txtr_glyph_desc.h) under the glyph memory manager, one per raster,
// matrix and quality they are needed at; this class builds and finds them.
//
// Also here: shader_fill_pixels (the picture of any shader's fill for a renderer) and the
// clock the texture's file check reads.
#pragma once

#include "core/geometry.h"
#include "klang/action.h"
#include "klang/remote_mark.h"
#include "render/glyph.h"
#include "render/picture_fill.h"
#include "pixels/shader.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

class FBUF;
class KGEN_RENDERER;
class PIXARR;
class TXTR_GLYPH_DESC;

// The placement choices of a texture (and the fit choices it shares with clip shaders).
enum TEXTURE_HGROUP : uint8_t { texture_left = 0, texture_center = 1, texture_right = 2, texture_left_right = 3 };
enum TEXTURE_VGROUP : uint8_t { texture_top = 0, texture_middle = 1, texture_baseline = 2, texture_bottom = 3 };
enum TEXTURE_AUTOSCALE : uint8_t {
    texture_autoscale_none = 0,
    texture_autoscale_fit = 1,
    texture_autoscale_crop = 2,
    texture_autoscale_preserve = 3,
};

// The values a texture is made with; the defaults are those of a texture made empty.
struct TEXTURE_VALUES {
    double opacity = 100.0;
    uint8_t group = shader_group_letter;
    uint8_t hgroup = texture_center;
    uint8_t vgroup = texture_middle;
    double tx = 0.0;
    double ty = 0.0;
    double sx = 100.0;
    double sy = 100.0;
    uint32_t replaceable = 0;
    int32_t nonnative_aspect = 0;
    int32_t unknown_resolution = 1;
    uint8_t autoscale = texture_autoscale_none;
};

class TEXTURE : public SHADER, public GLYPH_MEMORY_OBJECT, public PICTURE_FILL {
    DECLARE_KCLASS(TEXTURE)

public:
    static constexpr uint16_t archive_schema = 6;
    // Names of pictures captured from frame buffers begin so.
    static constexpr char16_t frame_buffer_prefix[] = u"!!Literal";
    // A picture file is looked at again for changes at most this often.
    static constexpr int64_t file_check_interval_ms = 11000;

    // What archives fill.
    TEXTURE();
    // From a picture file: the name is made full against the graphic folder and, when no
    // file is there, looked for in the graphic folder and search path (a group of 0 is
    // letter). A missing file is not reported here but when the picture is built. The
    // name keeps the mark of the work under way.
    TEXTURE(const QString& name, const TEXTURE_VALUES& values);
    // From a frame buffer at a raster: a new frame-buffer name, and a descriptor holding
    // the only copy of the picture, registered with the glyph memory manager. The group is
    // letter and the scales 100 whatever the values say.
    TEXTURE(const FBUF& buffer, const VIDEO_RASTER& raster, const TEXTURE_VALUES& values);
    // Every field but the anchor, the group box and the geometry stamp; the descriptors
    // are shared.
    TEXTURE(const TEXTURE& other);
    ~TEXTURE() override;

    // ---- fields ----
    QString name;
    QString original_name;
    double opacity = 0.0;
    int32_t nonnative_aspect = 0;
    int32_t unknown_resolution = 1;
    uint8_t hgroup = 0;
    uint8_t vgroup = 0;
    double tx = 0.0;
    double ty = 0.0;
    uint8_t autoscale = texture_autoscale_none;
    double sx = 100.0;
    double sy = 100.0;
    uint32_t replaceable = 0;
    DPOINT anchor;                 // world; working state
    uint32_t file_time = 0;        // seconds; 0 never read
    DQUAD group_quad;              // world; all zero until the first group update
    // Who gave the picture's name (klang/remote_mark.h): the picture is opened under this
    // mark wherever it is opened, so a remote caller's name stays judged when the texture
    // is drawn later. Taken when the texture is made from a name; copies keep it.
    REMOTE_MARK name_mark;

    TEXTURE_VALUES Values() const;

    // ---- KOBJ ----
    void Serialize(ARCHIVE& archive) override;
    ACTION* GetAction() const override;
    KOBJ* Clone() const override;
    bool IsSharable(SERIAL_OBJECT*) const override { return false; }
    bool IsEquivalent(const KOBJ* other) const override;
    // Whether a cached picture of the other texture may still be used: the same name, and
    // the file unchanged since it was read (looked at once in 11 seconds at most).
    bool IsSimilar(const KOBJ* other) const override;

    // ---- PICTURE_FILL ----
    GLYPH_DESC* PrepareFill(KGEN_RENDERER* renderer) override;
    // The group box and anchor for a node the texture fills.
    void ApplyFill(KNODE* node, DETAIL* detail) override;

    // ---- GLYPH_MEMORY_OBJECT ----
    QString GetName() const override { return name; }
    KOBJ* GetOwner() override { return this; }
    GLYPH_MEMORY_OBJECT* CloneForCache() override;
    void CheckSource() override {}

    // ---- the texture's own operations ----
    bool IsFromFrameBuffer() const;
    // The same giver of the name (both the operator's, or both one caller's).
    bool SameNameGiver(const TEXTURE& other) const;
    // From a frame buffer, or a native graphic or FW still by its name.
    bool IsResolutionIndependent() const;
    void SetFileTime(uint32_t time) { file_time = time; }
    GLYPH_DESC* GetGlyphDesc() const { return m_glyph_desc.get(); }
    void SetGlyphDesc(GLYPH_DESC* descriptor);
    // The descriptor that holds a frame-buffer texture's only picture; null for others.
    GLYPH_DESC* OwnPicture() const { return m_own_picture.get(); }
    void ScaleBy(double factor);
    // The descriptor of the picture mapped for the renderer (scale, fit and rotation of
    // the group box); kept in glyph_desc unless the kept one still serves.
    void BuildDescriptor(KGEN_RENDERER* renderer);
    // A file texture becomes one whose picture is kept in the graphic; false (nothing
    // changed) when its picture cannot be had.
    bool Embed();
    // The picture centred and scaled into a swatch over the window colour; black without
    // a picture.
    void DrawSwatch(FBUF& swatch);
    // A copy of the picture as it lies on the current raster (premultiplied); null without
    // a picture.
    FBUF* SwatchPicture();
    // The stand-in for a replaceable texture whose picture cannot be had: the picture
    // "txtr_not_found.tga" in the group, centred on the world rectangle.
    TEXTURE* MakeMissingPlaceholder(int group, const DRECT& rect) const;

private:
    void ResolveName();
    // The archive's name of the picture file, and its reading back.
    void WriteName(ARCHIVE& archive);
    void ReadName(ARCHIVE& archive);
    void NoteSavedFile(ARCHIVE& archive) const;
    void AdoptReadDescriptor(GLYPH_DESC* descriptor);
    // The matrix the picture is mapped by: the scales, and the fit and turn of the group box.
    DMATRIX MappingMatrix() const;

    // What BuildDescriptor last found the kept descriptor to serve for. A pass asks for the
    // descriptor several times a frame; while every input of that finding is the same and
    // the file check is not yet due, the finding stands without a new descriptor to match.
    struct SERVED_INPUTS {
        const GLYPH_DESC* descriptor = nullptr;
        const KOBJ* source = nullptr;
        VIDEO_RASTER raster;
        int32_t quality = 0;
        DMATRIX matrix;
        int32_t nonnative_aspect = 0;
        int32_t unknown_resolution = 0;
        double current_aspect = 0.0;
        QString name;
        uint32_t file_time = 0;
        // The finding holds before this monotonic millisecond (a frame-buffer picture
        // has no file to check: always).
        std::optional<int64_t> check_due;
    };
    std::optional<SERVED_INPUTS> m_served;

    KPTR<GLYPH_DESC> m_glyph_desc;
    // A frame-buffer texture keeps the descriptor of its only picture too: the glyph_desc
    // follows the rasters it is drawn at, and the picture must outlive them all.
    KPTR<GLYPH_DESC> m_own_picture;
    // Monotonic milliseconds of the last look at the file; none yet.
    mutable std::optional<int64_t> m_last_check;
};

// A new frame-buffer name ("!!Literal" and a counter that starts at 1 for the run).
QString next_frame_buffer_texture_name();
// The first picture of the glyph of the descriptor the shader's PrepareFill gives for the
// renderer; null without one.
PIXARR* shader_fill_pixels(SHADER* shader, KGEN_RENDERER* renderer);

// The clock of the file check (monotonic milliseconds); set returns the previous one.
// Unset: the process's steady clock.
using TEXTURE_CLOCK = std::function<int64_t()>;
TEXTURE_CLOCK set_texture_clock(TEXTURE_CLOCK clock);
int64_t texture_clock_now();

// The path a texture names: a Windows form translated, made full against the folder,
// and when no regular file is there looked for in the graphic folder and search path, and
// for the two substitute pictures among the program's own pictures. Empty stays empty.
QString locate_texture_file(const QString& name, const QString& folder);
// The modification time of a regular file in seconds (0 when there is none).
uint32_t picture_file_seconds(const QString& path);

// The commands `texture` and `fbuf_to_texture` (their rows are the title model's).
// `texture` rounds opacity, tx and ty to hundredths (halves away from zero), ignores
// how_to_scale_to_target and fits the picture (autoscale fit) when scale_to_target is on.
TEXTURE* cmd_texture(const QString& name, double opacity, int32_t group, int32_t hgroup, int32_t vgroup, double tx,
                     double ty, int32_t nonnative_aspect, int32_t unknown_resolution, int32_t scale_to_target,
                     int32_t how_to_scale_to_target, int32_t replaceable, double sx, double sy, int32_t autoscale);
// A texture of the frame buffer at the current raster; null without a frame buffer.
TEXTURE* cmd_fbuf_to_texture(KOBJ* fbuf);
