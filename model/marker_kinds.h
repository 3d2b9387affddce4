// The marker kinds that display nodes make (MARKER, marker.h): the text cursor as a box
// over its letter (MA_QUAD) or as an I-beam (MA_IBEAM), the symbols of newline, tab and
// indent and speed letters (MA_NEWLINE, MA_TAB, MA_SPEED), the hatching of a selected
// letter or layer (MA_MARKED), a field's box, baseline curve and tab ruler (MA_FIELD,
// MA_BASELINE, MA_TABLIST) and the safe title lines (MA_SAFE). Each is made from its node
// by a maker that works out its local rectangle and object matrix.
#pragma once

#include "model/marker.h"

class CURVE;
class LETTER;
class POLYDATA;
class ROOT;
class TABLIST;

// The width the markers give a letter: the typeface's speed-code width for a speed letter,
// less twice the side spacing when the font's spacing puts digits in cells.
double marker_letter_width(LETTER* letter);

// The box over the cursor letter (0, cap height, width, 0), at the letter's caret matrix.
class MA_QUAD : public MARKER {
    DECLARE_KCLASS(MA_QUAD)

public:
    MA_QUAD(const DRECT& local, const DMATRIX& object, bool highlight);
    static MA_QUAD* ForLetter(LETTER* letter, bool highlight);
    void Draw(QPainter& painter, const INT_RECT& clip) override;
};

// The I-beam (cap height c of the current style's font: -c/8 to c/8, 0 to c) at the
// cursor position.
class MA_IBEAM : public MARKER {
    DECLARE_KCLASS(MA_IBEAM)

public:
    MA_IBEAM(const DRECT& local, const DMATRIX& object, bool highlight);
    static MA_IBEAM* ForLetter(LETTER* letter, bool highlight);
    void Draw(QPainter& painter, const INT_RECT& clip) override;
};

// A triangle pointing along the text over a newline letter (0, x-height, width, 0).
class MA_NEWLINE : public MARKER {
    DECLARE_KCLASS(MA_NEWLINE)

public:
    MA_NEWLINE(const DRECT& local, const DMATRIX& object, bool highlight, bool right_to_left);
    static MA_NEWLINE* ForLetter(LETTER* letter, bool highlight);
    void Draw(QPainter& painter, const INT_RECT& clip) override;
    bool IsEquivalent(const KOBJ* other) const override;
    bool RightToLeft() const { return m_right_to_left != 0; }

private:
    uint32_t m_right_to_left = 0;
};

// The symbol of a tab or indent letter at the end of its advance: its kind (11 left,
// 1 centre, 2 right, 3 decimal) decides which edges show.
class MA_TAB : public MARKER {
    DECLARE_KCLASS(MA_TAB)

public:
    MA_TAB(const DRECT& local, const DMATRIX& object, bool highlight, int kind);
    static MA_TAB* ForLetter(LETTER* letter, bool highlight);
    void Draw(QPainter& painter, const INT_RECT& clip) override;
    bool IsEquivalent(const KOBJ* other) const override;
    int Kind() const { return int(m_kind); }

private:
    uint32_t m_kind = 11;
};

// A red box with a dot at the end of a speed letter's advance.
class MA_SPEED : public MARKER {
    DECLARE_KCLASS(MA_SPEED)

public:
    MA_SPEED(const DRECT& local, const DMATRIX& object, bool highlight);
    static MA_SPEED* ForLetter(LETTER* letter, bool highlight);
    void Draw(QPainter& painter, const INT_RECT& clip) override;
};

// The hatching of a selected letter or layer; a layer's frame also shows its outline.
class MA_MARKED : public MARKER {
    DECLARE_KCLASS(MA_MARKED)

public:
    MA_MARKED(const DRECT& local, const DMATRIX& object, bool highlight, bool frame);
    // A letter's local bounds, or a layer's box (with frame), at the node's world matrix.
    static MA_MARKED* ForNode(DNODE* node, bool highlight, bool frame);
    void Draw(QPainter& painter, const INT_RECT& clip) override;
    bool IsEquivalent(const KOBJ* other) const override;
    bool IsFrame() const { return m_frame != 0; }

private:
    uint32_t m_frame = 0;
};

// A field's box: dotted, solid when highlighted.
class MA_FIELD : public MARKER {
    DECLARE_KCLASS(MA_FIELD)

public:
    MA_FIELD(const DRECT& local, const DMATRIX& object, bool highlight);
    static MA_FIELD* ForField(FIELD* field, bool highlight);
    void Draw(QPainter& painter, const INT_RECT& clip) override;
    // Upright: only the two-pixel strips along the drawn edges count.
    bool Touches(const INT_RECT& rect) const override;
};

// A field's baseline curve as a polyline: dotted, solid when highlighted.
class MA_BASELINE : public MARKER {
    DECLARE_KCLASS(MA_BASELINE)

public:
    MA_BASELINE(const DRECT& local, const DMATRIX& object, bool highlight, CURVE* curve);
    ~MA_BASELINE() override;
    // Null when the field has no baseline curve.
    static MA_BASELINE* ForField(FIELD* field, bool highlight);
    void Draw(QPainter& painter, const INT_RECT& clip) override;
    void UpdateScreen(const DMATRIX& view) override;
    bool IsEquivalent(const KOBJ* other) const override;
    // The curve in client pixels.
    const POLYDATA* ScreenPath() const;

private:
    KPTR<CURVE> m_curve;
    KPTR<POLYDATA> m_path;
};

// The tab ruler: a strip one fiftieth of the world high on the bottom edge of a field's
// box, with a symbol per stop at its position in percent of the width.
class MA_TABLIST : public MARKER {
    DECLARE_KCLASS(MA_TABLIST)

public:
    MA_TABLIST(const DRECT& local, const DMATRIX& object, bool highlight, TABLIST* tabs);
    ~MA_TABLIST() override;
    static MA_TABLIST* ForField(FIELD* field, bool highlight, double world_height);
    void Draw(QPainter& painter, const INT_RECT& clip) override;
    bool IsEquivalent(const KOBJ* other) const override;
    int Count() const { return m_count; }

private:
    KPTR<TABLIST> m_tabs;
    int m_count = 0;
};

// The safe title lines: the preferences' safe title rectangle through the view's matrix,
// each edge a dotted red line across the whole client area. The rectangle is kept as the
// local rectangle, so that a changed safe area makes an unequal marker.
class MA_SAFE : public MARKER {
    DECLARE_KCLASS(MA_SAFE)

public:
    MA_SAFE(const DRECT& safe, const DMATRIX& object);
    static MA_SAFE* ForRoot(ROOT* root, const DRECT& safe);
    void Draw(QPainter& painter, const INT_RECT& clip) override;
    // The quadrilateral of the safe rectangle; the bounds reach everywhere, since the
    // lines cross the whole client area.
    void UpdateScreen(const DMATRIX& view) override;
    // Only the two-pixel strips along the four lines count.
    bool Touches(const INT_RECT& rect) const override;
};
