/*
 * Holds three replaceable links through which title code reaches a renderer, a style document and
 * outside services. Each accessor returns the installed link, or a built-in default object when
 * none is installed, so callers always get a usable reference. The base class methods are what
 * those defaults run: most do nothing or return an empty answer, while a few do real work or raise
 * an error. Installing a link swaps one file-wide pointer and hands back the previous one.
 */
#include "model/title_links.h"

#include "core/errors.h"
#include "core/kobj.h"
#include "core/math_builtins.h"
#include "video/clocks.h"

namespace
{
TITLE_RENDER_LINK g_default_render;
TITLE_RENDER_LINK* g_render = nullptr;
TITLE_STYLE_LINK g_default_style;
TITLE_STYLE_LINK* g_style = nullptr;
TITLE_SERVICE_LINK g_default_service;
TITLE_SERVICE_LINK* g_service = nullptr;

// The old pointer is returned so that a caller can put it back later. With an empty slot,
// installing A returns null, and passing that null back brings the default into use again. Neither
// pointer is deleted here, so an installed link must stay alive until it is replaced.
template <class T>
T* exchange_link(T*& slot, T* link)
{
    T* previous = slot;
    slot = link;
    return previous;
}

// The K class codes of the live shaders, which the renderer brings.
constexpr uint32_t clip_shader_code = kclass_code("clip");
// The trailing space is part of the code; without it the value would be built from a different
// string.
constexpr uint32_t video_shader_code = kclass_code("vid ");
constexpr uint32_t keyhole_shader_code = kclass_code("khol");
constexpr uint32_t texture_code = kclass_code("txrs");
constexpr uint32_t ramp_code = kclass_code("rmps");
} // namespace

// ---------------------------------------------------------------------------------------
// Renderer

TITLE_RENDER_LINK::~TITLE_RENDER_LINK() = default;

// The second argument is left unwritten, so a caller has to test for null before reading it.
const DMATRIX* TITLE_RENDER_LINK::WorldToDots(const KGEN_RENDERER*, uint32_t*)
{
    return nullptr;
}

void TITLE_RENDER_LINK::QueueGlyph(KGEN_RENDERER*, KOBJ*) {}

const SERIAL_CLASS* TITLE_RENDER_LINK::GlyphDescClass()
{
    return nullptr;
}

// Hands back the very pointer it was given, so equal descriptors are not merged into one glyph
// here.
KOBJ* TITLE_RENDER_LINK::InternGlyph(KOBJ* descriptor)
{
    return descriptor;
}

bool TITLE_RENDER_LINK::HasGlyph(const KOBJ*)
{
    return false;
}

int TITLE_RENDER_LINK::GlyphState(const KOBJ*)
{
    return 0;
}

void TITLE_RENDER_LINK::RenderGlyphNow(KOBJ*) {}

QString TITLE_RENDER_LINK::GlyphPathName(const KOBJ*)
{
    return {};
}

KOBJ* TITLE_RENDER_LINK::MakeShapeGlyph(SHAPE*, const DMATRIX&, const DMATRIX&, KGEN_RENDERER*)
{
    return nullptr;
}

void TITLE_RENDER_LINK::AdoptLoadedGlyph(SHAPE*) {}

KOBJ* TITLE_RENDER_LINK::MakeLetterGlyph(LETTER*, const DMATRIX&, const DMATRIX&, KGEN_RENDERER*)
{
    return nullptr;
}

void TITLE_RENDER_LINK::AdoptLoadedLetterGlyph(LETTER*) {}

void TITLE_RENDER_LINK::AddRenderItems(DNODE*, RENDER_LIST*) {}

// Needs only the class code, so it gives real answers with no renderer installed. Null is tested
// first because the code is read through the pointer.
int TITLE_RENDER_LINK::LiveShaderKind(const KOBJ* shader)
{
    if (!shader)
        return live_none;
    switch (shader->ClassCode()) {
    case clip_shader_code: return live_clip;
    case video_shader_code: return live_video;
    case keyhole_shader_code: return live_keyhole;
    default: return live_none;
    }
}

// Null and unlisted classes count as plain. A "clip" shader, for example, is plain here but
// live_clip in LiveShaderKind.
int TITLE_RENDER_LINK::FillKind(const KOBJ* shader)
{
    if (!shader)
        return fill_plain;
    switch (shader->ClassCode()) {
    case texture_code: return fill_texture;
    case ramp_code: return fill_ramp;
    default: return fill_plain;
    }
}

bool TITLE_RENDER_LINK::LiveShaderAvailable(int)
{
    return false;
}

// On false the colour is left as the caller had it.
bool TITLE_RENDER_LINK::RampAverage(const KOBJ*, RGBA*)
{
    return false;
}

bool TITLE_RENDER_LINK::IsReplaceableTexture(const KOBJ*)
{
    return false;
}

void TITLE_RENDER_LINK::SetTextureFile(KOBJ*, const QString&) {}

// ---------------------------------------------------------------------------------------
// Style document

TITLE_STYLE_LINK::~TITLE_STYLE_LINK() = default;

LOOK* TITLE_STYLE_LINK::CurrentLook()
{
    return nullptr;
}

void TITLE_STYLE_LINK::LayerBecameCurrent(LAYER*) {}

void TITLE_STYLE_LINK::RestoreSavedStyle() {}

void TITLE_STYLE_LINK::UpdateStyleFromText() {}

// Raises an error where SetStyle quietly does nothing, so a requested change to one attribute is
// not silently lost.
void TITLE_STYLE_LINK::SetStyleFontFlag(STYLE_FONT_FLAG, bool)
{
    throw_error(QStringLiteral("There is no current style to change"));
}

void TITLE_STYLE_LINK::SetStyleDetailShader(uint32_t, SHADER*)
{
    throw_error(QStringLiteral("There is no current style to change"));
}

void TITLE_STYLE_LINK::SetStyle(FONT*, LOOK*) {}

// ---------------------------------------------------------------------------------------
// Services

TITLE_SERVICE_LINK::~TITLE_SERVICE_LINK() = default;

uint64_t TITLE_SERVICE_LINK::Now()
{
    return uint64_t(tick_count_ms());
}

void TITLE_SERVICE_LINK::WakeViewAt(KGEN_DOC*, uint64_t) {}

bool TITLE_SERVICE_LINK::AutomationQuery(LAYER*)
{
    return false;
}

bool TITLE_SERVICE_LINK::AutomationText(LAYER*, bool, QString*)
{
    return false;
}

// Forwards to the installed clocks, so clock text does not depend on a service link being set.
bool TITLE_SERVICE_LINK::ClockText(int number, QString* text)
{
    return installed_clock_text(number, text);
}

QString TITLE_SERVICE_LINK::LocateFile(const QString&, int)
{
    return {};
}

// The pointer is tested on every call, so a new link takes effect at the next call, while a
// reference kept from earlier still names the old object.
TITLE_RENDER_LINK& title_render_link()
{
    return g_render ? *g_render : g_default_render;
}

TITLE_RENDER_LINK* set_title_render_link(TITLE_RENDER_LINK* link)
{
    return exchange_link(g_render, link);
}

TITLE_STYLE_LINK& title_style_link()
{
    return g_style ? *g_style : g_default_style;
}

TITLE_STYLE_LINK* set_title_style_link(TITLE_STYLE_LINK* link)
{
    return exchange_link(g_style, link);
}

TITLE_SERVICE_LINK& title_service_link()
{
    return g_service ? *g_service : g_default_service;
}

TITLE_SERVICE_LINK* set_title_service_link(TITLE_SERVICE_LINK* link)
{
    return exchange_link(g_service, link);
}
