// XSHELL: a shape stored as scan-line spans. For every row of its box a list of crossing
// x positions (fixed point, 14 fraction bits) that, once normalized, alternate between the
// start and the end of an inside stretch. Faces, underline bars and frame boxes are scan
// converted into shells; edges are grown or shrunk shells, shadows displaced or extruded
// ones, and the shapes handed from detail to detail are shells combined by union,
// intersection and exclusive or. Shells are transient work data of glyph building and
// are never archived.
//
// Shells are placed relative to each other by their origins: two shells line up when
// their origins coincide. Shell units are a quarter of an output pixel for glyphs.
// Unpaired crossings and other broken input raise GLYPH_EXCEPTION with the operation's
// name, never a crash.
#pragma once

#include "core/kobj.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

class POLYDATA;
struct DMATRIX;

// One crossing of a row.
struct XCROSS {
    int32_t x = 0;          // shell units, 14 fraction bits
    int8_t direction = 0;   // +1 / -1 from the scan converter; meaningless once normalized
    uint8_t tag = 0;        // order tag of the scan converter (0 to 5), carried along
};

inline constexpr int32_t xshell_unit = 1 << 14;   // one shell unit in crossing x
// The widest and highest shell, in shell units, whose crossings 32 bits still hold.
inline constexpr int32_t max_xshell_units = INT32_MAX / xshell_unit - 2;

// The crossing pool of one shell: blocks taken as rows need room and freed only with the
// shell, so building a shell costs a few allocations, not one per row or crossing.
class XSHELL_POOL {
public:
    XSHELL_POOL() = default;
    XSHELL_POOL(const XSHELL_POOL&) = delete;
    XSHELL_POOL& operator=(const XSHELL_POOL&) = delete;
    ~XSHELL_POOL();

    // Room for count crossings in one piece.
    XCROSS* Take(size_t count);
    // The next block holds at least this many crossings (a hint before a known load).
    void Expect(size_t count);

private:
    struct BLOCK;
    BLOCK* m_block = nullptr;   // the block being used; the older ones chain behind it
    size_t m_next_size = 256;
};

// One row of a shell: its crossings, held in its shell's pool. It reads like a vector of
// XCROSS; its storage belongs to the shell, so a row never moves to another shell.
class XSHELL_ROW {
public:
    explicit XSHELL_ROW(XSHELL_POOL* pool) : m_pool(pool) {}
    XSHELL_ROW(const XSHELL_ROW&) = delete;
    XSHELL_ROW& operator=(const XSHELL_ROW&) = delete;
    XSHELL_ROW(XSHELL_ROW&& other) noexcept
        : m_data(other.m_data), m_size(other.m_size), m_capacity(other.m_capacity), m_pool(other.m_pool)
    {
        other.m_data = nullptr;
        other.m_size = other.m_capacity = 0;
    }
    XSHELL_ROW& operator=(XSHELL_ROW&&) = delete;

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    XCROSS* data() { return m_data; }
    const XCROSS* data() const { return m_data; }
    XCROSS* begin() { return m_data; }
    XCROSS* end() { return m_data + m_size; }
    const XCROSS* begin() const { return m_data; }
    const XCROSS* end() const { return m_data + m_size; }
    XCROSS& operator[](size_t i) { return m_data[i]; }
    const XCROSS& operator[](size_t i) const { return m_data[i]; }
    XCROSS& front() { return m_data[0]; }
    XCROSS& back() { return m_data[m_size - 1]; }
    const XCROSS& front() const { return m_data[0]; }
    const XCROSS& back() const { return m_data[m_size - 1]; }

    void reserve(size_t count)
    {
        if (count > m_capacity)
            Grow(count);
    }
    void push_back(const XCROSS& c)
    {
        if (m_size == m_capacity)
            Grow(m_size + 1);
        m_data[m_size++] = c;
    }
    // Appends a crossing given as its eight bytes in XCROSS's layout, stored as one word.
    void push_back_bits(uint64_t bits)
    {
        if (m_size == m_capacity)
            Grow(m_size + 1);
        __builtin_memcpy(m_data + m_size++, &bits, sizeof bits);
    }
    void pop_back() { --m_size; }
    void clear() { m_size = 0; }
    // Keeps the first count crossings.
    void truncate(size_t count) { m_size = count < m_size ? uint32_t(count) : m_size; }
    void assign(const XCROSS* first, const XCROSS* last);
    XCROSS* insert(XCROSS* at, const XCROSS& c) { return insert(at, &c, &c + 1); }
    XCROSS* insert(XCROSS* at, std::initializer_list<XCROSS> list) { return insert(at, list.begin(), list.end()); }
    XCROSS* insert(XCROSS* at, const XCROSS* first, const XCROSS* last);
    XCROSS* erase(XCROSS* first, XCROSS* last);
    XCROSS* erase(XCROSS* at) { return erase(at, at + 1); }

private:
    friend class XSHELL;
    void Grow(size_t count);

    XCROSS* m_data = nullptr;
    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
    XSHELL_POOL* m_pool;
};

class XSHELL : public KOBJ {
    DECLARE_KCLASS(XSHELL)

public:
    using ROW = XSHELL_ROW;

    XSHELL() = default;
    // An empty shell of row_count rows, zero box and origin.
    explicit XSHELL(int32_t row_count);
    // The same box, origin, marks and crossings, in a pool of its own.
    XSHELL(const XSHELL& other);
    XSHELL& operator=(const XSHELL&) = delete;

    int32_t RowCount() const { return int32_t(rows.size()); }
    // The row of y (box coordinates); null outside the rows.
    ROW* RowAt(int32_t y);
    const ROW* RowAt(int32_t y) const;
    // Number of crossings over all rows.
    int64_t CrossingCount() const;
    // Gives every row without storage room for count crossings, all from one pool block.
    void ReserveEach(size_t count);
    bool IsEmpty() const { return CrossingCount() == 0; }

    KOBJ* Clone() const override;

    int32_t left = 0, top = 0, right = 0, bottom = 0;   // box in shell units
    int32_t origin_x = 0, origin_y = 0;                  // the reference point
    uint8_t from_underline = 0;
    uint8_t from_frame = 0;
    uint8_t ring = 0;
    uint8_t reserved = 0;
    // The crossing pool the rows draw on; declared before them so it outlives them.
    XSHELL_POOL pool;
    // Row i is y = top + i. The table is made with the shell and never resized.
    std::vector<ROW> rows;
};

// --- construction -------------------------------------------------------------------

// What make_xshell needs of the video raster. max_width/max_height are the largest glyph
// box accepted, in output pixels (twice the raster unless recording at high resolution
// has been allowed); 0 means no limit.
struct XSHELL_LIMITS {
    int32_t max_width = 0;
    int32_t max_height = 0;
};

// The shell of an outline: points through transform (may be null), box rounded out to
// pixels plus 3 on every side and moved to (0, 0), multiplied by factor, scan converted
// and normalized. origin: in the outline's units on entry (only the linear part of the
// transform applies to it), in shell units on return. A glyph over the limits raises
// "Unable to render: glyph is too wide" / "... too high".
XSHELL* make_xshell(const POLYDATA& outline, double origin[2], double factor,
                    const DMATRIX* transform, const XSHELL_LIMITS& limits = {});
// The same from float points (x, y pairs) and point types.
XSHELL* make_xshell(const std::vector<float>& xy, const std::vector<uint8_t>& types,
                    double origin[2], double factor, const DMATRIX* transform,
                    const XSHELL_LIMITS& limits = {});
// make_xshell up to the scan conversion: the empty shell with its box, rows and origin, and
// the points in shell units that would be converted into it.
XSHELL* make_xshell_frame(const std::vector<float>& xy, const std::vector<uint8_t>& types, double origin[2],
                          double factor, const DMATRIX* transform, const XSHELL_LIMITS& limits,
                          std::vector<float>* points);

// Sorts every row by x (direction -1 first at equal x), drops a row's unpaired last
// crossing, and empties a shell in which exactly one row is not empty.
void normalize_xshell(XSHELL* shell);
// Non-zero winding fill of normalized rows (face shells).
void nonzero_fill_xshell(XSHELL* shell);

XSHELL* copy_xshell(const XSHELL* shell);
// Fills target (emptied first) from source: with rows and x counted from each shell's
// origin, target row y gets source row y + dy with every x decreased by dx units.
void copy_into(const XSHELL* source, int32_t dx, int32_t dy, XSHELL* target);

// --- row editing --------------------------------------------------------------------

// Inserts a crossing in x order (before the first whose x is not smaller).
void insert_crossing(XSHELL* shell, int32_t x, uint8_t tag, int32_t row);
// ORs [left x, right x] into a normalized row; touching spans merge.
void union_scanx_pair(XSHELL* shell, int32_t left_x, uint8_t left_tag, int32_t right_x,
                      uint8_t right_tag, int32_t row);
// Removes every span whose two ends have the same x.
void rmv_null_spans(XSHELL* shell);

// --- shape operations (new shells; the arguments are not changed) ---------------------

XSHELL* or_xshells(const XSHELL* a, const XSHELL* b);
XSHELL* and_xshells(const XSHELL* a, const XSHELL* b, int32_t dx, int32_t dy);
// In place: target becomes target intersected with a moved by (-dx, -dy).
void and_xshells_subr(const XSHELL* a, int32_t dx, int32_t dy, XSHELL* target);
// In place: every row of target becomes a's row with each span shrunk by abs(k) units
// at both ends (vanishing spans dropped). Both shells must have the same rows.
void and_matched_xshells(const XSHELL* a, int32_t k, XSHELL* target);
XSHELL* xor_xshells(const XSHELL* a, const XSHELL* b);
// 1 union, 2 intersection, 3 exclusive or; others raise
// "glyph: merge_xshells: undefined operation".
XSHELL* merge_xshells(const XSHELL* a, const XSHELL* b, int operation);
XSHELL* minus_xshells(const XSHELL* a, const XSHELL* b);
XSHELL* gaps_xshell(const XSHELL* a);

// The round element's half widths w(t), t = 0..ry, for radii rx, ry and the pixel aspect.
std::vector<int32_t> round_edge_profile(int32_t rx, int32_t ry, double aspect);
// a grown (outer) or shrunk (inner) by an ellipse (round) or rectangle of radii rx, ry.
XSHELL* outer_edge_xshell(const XSHELL* a, int32_t rx, int32_t ry, bool round,
                          double aspect = 1.0);
XSHELL* inner_edge_xshell(const XSHELL* a, int32_t rx, int32_t ry, bool round,
                          double aspect = 1.0);
// a re-based on new_origin (minus offset): every crossing moves by new origin - a's origin
// - offset, the box's bottom with it; crossings that fall outside are dropped with the
// status message "glyph: translate_xshell: new_y < box top" (or "> box bottom").
XSHELL* translate_xshell(const XSHELL* a, int32_t new_origin_x, int32_t new_origin_y,
                         int32_t offset_x, int32_t offset_y);

// End finders of a bar made from an underline or frame outline, by the order tags of the
// first span of each row. Each gives a pixel x (crossing x >> 14) and a row (y); false
// when the shell has no such end.
bool first_1_xval(const XSHELL* shell, int32_t* x, int32_t* row);
bool last_1_xval(const XSHELL* shell, int32_t* x, int32_t* row);
bool first_4_xval(const XSHELL* shell, int32_t* x, int32_t* row);
bool first_2_xval(const XSHELL* shell, int32_t* x, int32_t* row);

// dx to the right, dy upward, in shell units.
XSHELL* drop_shadow_xshell(const XSHELL* a, double dx, double dy);
XSHELL* deep_shadow_xshell(const XSHELL* a, double dx, double dy);

// A ring or shadow made from an underline or frame bar runs on into the bars of the
// neighbouring letters. It is drawn as one of three shapes, chosen by the letter's place in
// the run, so that neighbours join without a seam: its right end opened into the next
// letter, both ends opened, or its left end opened. The bar is the gaps of the shape; its
// two ends come from the order tags (first_1_xval, last_1_xval). False, and nothing set,
// when the bar's ends cannot be found.
struct XSHELL_SPAN_PARTS {
    KPTR<XSHELL> right_open;
    KPTR<XSHELL> both_open;
    KPTR<XSHELL> left_open;
};
bool split_spanning_xshell(const XSHELL* shell, XSHELL_SPAN_PARTS* parts);
