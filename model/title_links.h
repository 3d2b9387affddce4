// What the title model asks of the parts built on top of it or beside it: the renderer
// and its glyph cache, the style document, and the services layers take their automatic
// text from (automation, clocks, the title view, picture files). Each is one small
// interface with defaults that answer as if that part were not there; its owner installs
// its own at start-up. Fields and letters come in through the node virtuals they override.
#pragma once

#include <QString>
#include <cstdint>

class DETAIL;
class DNODE;
class FONT;
class KGEN_DOC;
class KGEN_RENDERER;
class KOBJ;
class LAYER;
class LETTER;
class LOOK;
class RENDER_LIST;
class SHADER;
class SHAPE;
struct DMATRIX;
struct RGBA;
struct SERIAL_CLASS;

// Kinds of live shader, in the order the load warnings count them.
enum LIVE_SHADER_KIND : int { live_none = 0, live_clip = 1, live_video = 2, live_keyhole = 3 };
// Fills that are fitted to each node they cover.
enum FILL_KIND : int { fill_plain = 0, fill_texture = 1, fill_ramp = 2 };

// The renderer, its glyph descriptors and the shaders it owns.
class TITLE_RENDER_LINK {
public:
    virtual ~TITLE_RENDER_LINK();

    // The renderer's world-to-dots matrix and the serial drawn when it was last set; null
    // without a renderer.
    virtual const DMATRIX* WorldToDots(const KGEN_RENDERER* renderer, uint32_t* stamp);
    // Appends a descriptor to the renderer's list of glyphs to build.
    virtual void QueueGlyph(KGEN_RENDERER* renderer, KOBJ* descriptor);

    // The runtime class of glyph descriptors; null until the glyph cache exists, and then an
    // archive holding a descriptor is refused as damaged.
    virtual const SERIAL_CLASS* GlyphDescClass();
    // Under the glyph memory manager's lock: the cached descriptor equal to this one (this
    // one itself when it is new to the cache).
    virtual KOBJ* InternGlyph(KOBJ* descriptor);
    // The descriptor needs no rebuild and holds a finished glyph.
    virtual bool HasGlyph(const KOBJ* descriptor);
    // Its build state; 0 not started.
    virtual int GlyphState(const KOBJ* descriptor);
    // Builds the glyph at once.
    virtual void RenderGlyphNow(KOBJ* descriptor);
    // The file the descriptor's glyph came from; empty when none.
    virtual QString GlyphPathName(const KOBJ* descriptor);
    // A shape's descriptor for the renderer; null when none can be made.
    virtual KOBJ* MakeShapeGlyph(SHAPE* shape, const DMATRIX& device, const DMATRIX& world,
                                 KGEN_RENDERER* renderer);
    // After a shape was read: its descriptor gets an owner and joins the cache.
    virtual void AdoptLoadedGlyph(SHAPE* shape);
    // A letter's descriptor (font, code, shown code, device and world matrices, the
    // renderer's target values); null when none can be made.
    virtual KOBJ* MakeLetterGlyph(LETTER* letter, const DMATRIX& device, const DMATRIX& world,
                                  KGEN_RENDERER* renderer);
    // After a letter was read: a descriptor that carries glyph data joins the cache.
    virtual void AdoptLoadedLetterGlyph(LETTER* letter);
    // Adds a node's draw items to a render list.
    virtual void AddRenderItems(DNODE* node, RENDER_LIST* list);

    // Shaders. The live kind of a shader (by its class; live_none for any other), and
    // whether it fills with a picture or a ramp.
    virtual int LiveShaderKind(const KOBJ* shader);
    virtual int FillKind(const KOBJ* shader);
    // Whether live shaders of the kind can be shown here; none without the renderer.
    virtual bool LiveShaderAvailable(int kind);
    // The per-channel average of a ramp's four corner colours; false for another shader.
    virtual bool RampAverage(const KOBJ* shader, RGBA* colour);
    // A texture marked replaceable, and giving it a picture file.
    virtual bool IsReplaceableTexture(const KOBJ* shader);
    virtual void SetTextureFile(KOBJ* texture, const QString& path);
};

// The font flags the style commands set.
enum STYLE_FONT_FLAG : int { style_bold = 0, style_italic = 1, style_small_cap = 2 };

// The style document (title editing views).
class TITLE_STYLE_LINK {
public:
    virtual ~TITLE_STYLE_LINK();

    // The current style's look, which new nodes take; null without a style document.
    virtual LOOK* CurrentLook();
    // A layer became current: the style document takes its look.
    virtual void LayerBecameCurrent(LAYER* layer);
    // The current style returns to its saved font and look (the cursor left a selection).
    virtual void RestoreSavedStyle();
    // The current style follows the text at the cursor, or the first selected letter.
    virtual void UpdateStyleFromText();
    // What the graphic editing commands change of the current style when no text is
    // selected, each recorded for undo: a flag of its font, and the shader of its look's
    // detail of the kind (null takes the detail away). Without a style document to change:
    // "There is no current style to change".
    virtual void SetStyleFontFlag(STYLE_FONT_FLAG flag, bool on);
    virtual void SetStyleDetailShader(uint32_t kind, SHADER* shader);
    // A pasted style becomes the current style: font, look or both (null: kept).
    // Without a style document nothing happens.
    virtual void SetStyle(FONT* font, LOOK* look);
};

// What automatic layer updates and pictures ask of the rest of the program.
class TITLE_SERVICE_LINK {
public:
    virtual ~TITLE_SERVICE_LINK();

    // The current tick count in milliseconds (monotonic).
    virtual uint64_t Now();
    // The document's title view wakes at the tick (its timer 102).
    virtual void WakeViewAt(KGEN_DOC* document, uint64_t tick);
    // Automation: the automation document is open and asked to query the server for the
    // layer; the server's text for a template layer (by the layer itself or by its
    // number); false when there is no open document with an active link.
    virtual bool AutomationQuery(LAYER* layer);
    virtual bool AutomationText(LAYER* layer, bool by_layer, QString* text);
    // The text of clock number n (from 0) of the clocks document; false when none.
    virtual bool ClockText(int number, QString* text);
    // A file a graphic names, found as the document kind's files are found; empty when
    // not found.
    virtual QString LocateFile(const QString& name, int kind);
};

// The installed interfaces (the defaults when none is installed); setters return the
// previous one. Not owned.
TITLE_RENDER_LINK& title_render_link();
TITLE_RENDER_LINK* set_title_render_link(TITLE_RENDER_LINK* link);
TITLE_STYLE_LINK& title_style_link();
TITLE_STYLE_LINK* set_title_style_link(TITLE_STYLE_LINK* link);
TITLE_SERVICE_LINK& title_service_link();
TITLE_SERVICE_LINK* set_title_service_link(TITLE_SERVICE_LINK* link);
