#include "render/span_shapes.h"

#include "core/errors.h"
#include "core/geometry.h"
#include "geometry/polydata.h"
#include "render/scan_convert.h"
#include "render/render_registrations.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

IMPLEMENT_KCLASS(XSHELL, KOBJ, 1, "xshl")

namespace
{
[[noreturn]] void glyph_error(const QString& text)
{
    set_message_text(text);
    throw GLYPH_EXCEPTION(text);
}

void check_pairs(const XSHELL::ROW& row, const char* operation)
{
    if (row.size() % 2 != 0)
        glyph_error(QStringLiteral("glyph: %1: missing right xval").arg(QLatin1String(operation)));
}

// A new shell over the union of both boxes placed by their origins, moved to (0, 0).
XSHELL* union_frame(const XSHELL* a, const XSHELL* b)
{
    const int32_t l = std::min(a->left - a->origin_x, b->left - b->origin_x);
    const int32_t t = std::min(a->top - a->origin_y, b->top - b->origin_y);
    const int32_t r = std::max(a->right - a->origin_x, b->right - b->origin_x);
    const int32_t bt = std::max(a->bottom - a->origin_y, b->bottom - b->origin_y);
    auto* s = new XSHELL(bt - t);
    s->right = r - l;
    s->bottom = bt - t;
    s->origin_x = -l;
    s->origin_y = -t;
    s->from_underline = uint8_t(a->from_underline | b->from_underline);
    s->from_frame = uint8_t(a->from_frame | b->from_frame);
    return s;
}

// Shift of x (in crossing units) and rows taking src coordinates into dst's.
int32_t x_shift(const XSHELL* src, const XSHELL* dst) { return (dst->origin_x - src->origin_x) * xshell_unit; }
int32_t y_shift(const XSHELL* src, const XSHELL* dst) { return dst->origin_y - src->origin_y; }

// Overlaps of two normalized span lists, b's x moved by bx.
template <typename OUT>
void intersect_rows(const XSHELL::ROW& a, const XSHELL::ROW& b, int32_t bx, OUT* out)
{
    out->clear();
    size_t i = 0, j = 0;
    while (i + 1 < a.size() && j + 1 < b.size()) {
        const int32_t al = a[i].x, ar = a[i + 1].x;
        const int32_t bl = b[j].x + bx, br = b[j + 1].x + bx;
        const int32_t l = std::max(al, bl), r = std::min(ar, br);
        if (l < r) {
            out->push_back(XCROSS{l, 0, al >= bl ? a[i].tag : b[j].tag});
            out->push_back(XCROSS{r, 0, ar <= br ? a[i + 1].tag : b[j + 1].tag});
        }
        if (ar <= br)
            i += 2;
        else
            j += 2;
    }
}

void merge_right(XSHELL::ROW& row, size_t right)
{
    // row[right] is a span's right end that has moved right: absorb what it now reaches.
    while (right + 1 < row.size()) {
        if (right + 2 >= row.size())
            glyph_error(QStringLiteral("glyph: merge_right: missing right xval"));
        const int32_t x = row[right].x;
        const XCROSS l2 = row[right + 1], r2 = row[right + 2];
        if (x < l2.x)
            return;
        if (x <= r2.x) {
            row[right] = r2;
            row.erase(row.begin() + std::ptrdiff_t(right) + 1, row.begin() + std::ptrdiff_t(right) + 3);
            return;
        }
        row.erase(row.begin() + std::ptrdiff_t(right) + 1, row.begin() + std::ptrdiff_t(right) + 3);
    }
}

void union_row(XSHELL::ROW& row, int32_t lx, uint8_t lt, int32_t rx, uint8_t rt)
{
    check_pairs(row, "union_scanx_pair");
    for (size_t i = 0; i < row.size(); i += 2) {
        XCROSS& l = row[i];
        XCROSS& r = row[i + 1];
        if (lx < l.x) {
            if (rx < l.x) {
                row.insert(row.begin() + std::ptrdiff_t(i), {XCROSS{lx, 0, lt}, XCROSS{rx, 0, rt}});
                return;
            }
            l = XCROSS{lx, 0, lt};
            if (rx > r.x) {
                r = XCROSS{rx, 0, rt};
                merge_right(row, i + 1);
            }
            return;
        }
        if (lx <= r.x) {
            if (rx > r.x) {
                r = XCROSS{rx, 0, rt};
                merge_right(row, i + 1);
            }
            return;
        }
    }
    row.push_back(XCROSS{lx, 0, lt});
    row.push_back(XCROSS{rx, 0, rt});
}

// Every span of src's rows united into s's, moved right by sx crossing units and down by sy
// rows; rows that fall outside s are passed over.
void unite_spans_into(XSHELL* s, const XSHELL* src, int32_t sx, int32_t sy, const char* operation)
{
    for (int32_t i = 0; i < src->RowCount(); ++i) {
        const XSHELL::ROW& row = src->rows[size_t(i)];
        check_pairs(row, operation);
        XSHELL::ROW* target = s->RowAt(src->top + i + sy);
        if (!target)
            continue;
        for (size_t k = 0; k < row.size(); k += 2)
            union_row(*target, row[k].x + sx, row[k].tag, row[k + 1].x + sx, row[k + 1].tag);
    }
}

} // namespace

// ---- the crossing pool and its rows ----

struct XSHELL_POOL::BLOCK {
    BLOCK* older;
    size_t size;
    size_t used;
    XCROSS* Crossings() { return reinterpret_cast<XCROSS*>(this + 1); }
};

XSHELL_POOL::~XSHELL_POOL()
{
    while (m_block) {
        BLOCK* older = m_block->older;
        ::operator delete(m_block);
        m_block = older;
    }
}

void XSHELL_POOL::Expect(size_t count)
{
    m_next_size = std::max(m_next_size, count);
}

XCROSS* XSHELL_POOL::Take(size_t count)
{
    static_assert(sizeof(BLOCK) % alignof(XCROSS) == 0);
    if (!m_block || m_block->size - m_block->used < count) {
        const size_t size = std::max(count, m_next_size);
        if (size > (SIZE_MAX - sizeof(BLOCK)) / sizeof(XCROSS))
            throw std::bad_alloc();
        // Uninitialised: crossings are written before they are read.
        auto* block = static_cast<BLOCK*>(::operator new(sizeof(BLOCK) + size * sizeof(XCROSS)));
        *block = BLOCK{m_block, size, 0};
        m_block = block;
        m_next_size = std::min<size_t>(size * 2, size_t(1) << 20);
    }
    XCROSS* at = m_block->Crossings() + m_block->used;
    m_block->used += count;
    return at;
}

void XSHELL_ROW::Grow(size_t count)
{
    if (count > UINT32_MAX / 2)
        throw std::bad_alloc();
    const size_t capacity = std::max<size_t>({count, size_t(m_capacity) * 2, 4});
    XCROSS* data = m_pool->Take(capacity);
    if (m_size)
        std::memcpy(data, m_data, m_size * sizeof(XCROSS));
    m_data = data;
    m_capacity = uint32_t(capacity);
}

void XSHELL_ROW::assign(const XCROSS* first, const XCROSS* last)
{
    const size_t count = size_t(last - first);
    m_size = 0;
    reserve(count);
    if (count)
        std::memmove(m_data, first, count * sizeof(XCROSS));
    m_size = uint32_t(count);
}

XCROSS* XSHELL_ROW::insert(XCROSS* at, const XCROSS* first, const XCROSS* last)
{
    const size_t index = size_t(at - m_data);
    const size_t count = size_t(last - first);
    // The source may lie in this row, which moves: take a copy of it first.
    XCROSS held[8];
    std::vector<XCROSS> big;
    if (count <= 8) {
        std::copy(first, last, held);
        first = held;
    } else {
        big.assign(first, last);
        first = big.data();
    }
    if (m_size + count > m_capacity)
        Grow(m_size + count);
    at = m_data + index;
    std::memmove(at + count, at, (m_size - index) * sizeof(XCROSS));
    std::memcpy(at, first, count * sizeof(XCROSS));
    m_size += uint32_t(count);
    return at;
}

XCROSS* XSHELL_ROW::erase(XCROSS* first, XCROSS* last)
{
    std::memmove(first, last, size_t(end() - last) * sizeof(XCROSS));
    m_size -= uint32_t(last - first);
    return first;
}

XSHELL::XSHELL(int32_t row_count)
{
    rows.reserve(size_t(std::max(row_count, 0)));
    for (int32_t i = 0; i < row_count; ++i)
        rows.emplace_back(&pool);
}

XSHELL::XSHELL(const XSHELL& other)
    : KOBJ(other), left(other.left), top(other.top), right(other.right), bottom(other.bottom),
      origin_x(other.origin_x), origin_y(other.origin_y), from_underline(other.from_underline),
      from_frame(other.from_frame), ring(other.ring), reserved(other.reserved)
{
    pool.Expect(size_t(other.CrossingCount()));
    rows.reserve(other.rows.size());
    for (const ROW& row : other.rows) {
        rows.emplace_back(&pool);
        rows.back().assign(row.begin(), row.end());
    }
}

XSHELL::ROW* XSHELL::RowAt(int32_t y)
{
    const int64_t i = int64_t(y) - top;
    return i >= 0 && i < int64_t(rows.size()) ? &rows[size_t(i)] : nullptr;
}

const XSHELL::ROW* XSHELL::RowAt(int32_t y) const
{
    return const_cast<XSHELL*>(this)->RowAt(y);
}

void XSHELL::ReserveEach(size_t count)
{
    size_t bare = 0;
    for (const ROW& row : rows)
        bare += row.m_capacity == 0;
    if (bare == 0 || count == 0)
        return;
    XCROSS* block = pool.Take(bare * count);
    for (ROW& row : rows)
        if (row.m_capacity == 0) {
            row.m_data = block;
            row.m_capacity = uint32_t(count);
            block += count;
        }
}

int64_t XSHELL::CrossingCount() const
{
    int64_t n = 0;
    for (const ROW& r : rows)
        n += int64_t(r.size());
    return n;
}

KOBJ* XSHELL::Clone() const { return new XSHELL(*this); }

namespace
{
// A crossing as one 64-bit word (x in the low half, the direction in the next byte), so that
// the sort moves whole crossings: a crossing copied field by field and read back whole at
// once waits for the pieces to reach memory.
static_assert(sizeof(XCROSS) == 8 && offsetof(XCROSS, direction) == 4, "a crossing is one word");

inline uint64_t crossing_word(const XCROSS* c)
{
    uint64_t w;
    std::memcpy(&w, c, sizeof w);
    return w;
}

// The order of normalize_xshell on words: by x, then direction -1 first.
inline uint64_t order_key(uint64_t w)
{
    const uint64_t x = uint32_t(w) ^ 0x80000000u;
    const uint64_t direction = uint8_t(uint8_t(w >> 32) ^ 0x80u);
    return (x << 8) | direction;
}
} // namespace

void normalize_xshell(XSHELL* shell)
{
    if (!shell)
        return;
    int non_empty = 0;
    auto before = [](const XCROSS& a, const XCROSS& b) {
        return a.x != b.x ? a.x < b.x : a.direction < b.direction;
    };
    for (XSHELL::ROW& row : shell->rows) {
        const size_t n = row.size();
        if (n == 2) {
            const uint64_t a = crossing_word(&row[0]), b = crossing_word(&row[1]);
            if (order_key(b) < order_key(a)) {
                std::memcpy(&row[0], &b, sizeof b);
                std::memcpy(&row[1], &a, sizeof a);
            }
        } else if (n == 4) {
            // Four crossings (a row through a bowl or two stems): a sorting network on keys
            // that end in the crossing's place, so that equal crossings keep their order
            // as in the insertion sort, without a branch that depends on the values.
            XCROSS* c = row.data();
            uint64_t words[4], k[4];
            for (size_t i = 0; i < 4; ++i) {
                words[i] = crossing_word(c + i);
                k[i] = (order_key(words[i]) << 2) | i;
            }
            auto exchange = [&k](int a, int b) {
                const uint64_t low = std::min(k[a], k[b]), high = std::max(k[a], k[b]);
                k[a] = low;
                k[b] = high;
            };
            exchange(0, 1);
            exchange(2, 3);
            exchange(0, 2);
            exchange(1, 3);
            exchange(1, 2);
            for (size_t i = 0; i < 4; ++i)
                std::memcpy(c + i, &words[k[i] & 3], sizeof(uint64_t));
        } else if (n <= 16) {
            // Insertion sort of whole words: stable like the merge sort below, and without
            // its buffer.
            XCROSS* c = row.data();
            for (size_t i = 1; i < n; ++i) {
                const uint64_t w = crossing_word(c + i), key = order_key(w);
                size_t j = i;
                for (; j > 0; --j) {
                    const uint64_t previous = crossing_word(c + j - 1);
                    if (!(key < order_key(previous)))
                        break;
                    std::memcpy(c + j, &previous, sizeof previous);
                }
                if (j != i)
                    std::memcpy(c + j, &w, sizeof w);
            }
        } else {
            std::stable_sort(row.begin(), row.end(), before);
        }
        if (n % 2)
            row.pop_back();
        if (n > 1)
            ++non_empty;
    }
    if (non_empty == 1)
        for (XSHELL::ROW& row : shell->rows)
            row.clear();
}

void nonzero_fill_xshell(XSHELL* shell)
{
    if (!shell)
        return;
    for (XSHELL::ROW& row : shell->rows) {
        // One span that winds in and out (one crossing counts up, the other down) stays.
        if (row.size() == 2 && (row[0].direction == -1) != (row[1].direction == -1))
            continue;
        // In place: the kept crossings never run ahead of the ones read.
        size_t kept = 0;
        int winding = 0;
        XCROSS* c = row.data();
        for (size_t i = 0; i < row.size(); ++i) {
            const uint64_t w = crossing_word(c + i);
            const int before = winding;
            winding += int8_t(uint8_t(w >> 32)) == -1 ? 1 : -1;
            // Written in every case, kept by moving on: no branch on the winding.
            std::memcpy(c + kept, &w, sizeof w);
            kept += size_t(before == 0 || winding == 0);
        }
        row.truncate(kept & ~size_t(1));
    }
}

XSHELL* copy_xshell(const XSHELL* shell)
{
    return shell ? new XSHELL(*shell) : nullptr;
}

void copy_into(const XSHELL* source, int32_t dx, int32_t dy, XSHELL* target)
{
    if (!source || !target)
        return;
    const int32_t shift = (target->origin_x - source->origin_x - dx) * xshell_unit;
    for (int32_t i = 0; i < target->RowCount(); ++i) {
        XSHELL::ROW& row = target->rows[size_t(i)];
        row.clear();
        const int32_t rel = target->top + i - target->origin_y;
        const XSHELL::ROW* src = source->RowAt(rel + dy + source->origin_y);
        if (!src)
            continue;
        for (XCROSS c : *src) {
            c.x += shift;
            row.push_back(c);
        }
    }
}

void insert_crossing(XSHELL* shell, int32_t x, uint8_t tag, int32_t row)
{
    XSHELL::ROW* r = shell ? shell->RowAt(row) : nullptr;
    if (!r)
        return;
    auto at = std::find_if(r->begin(), r->end(), [x](const XCROSS& c) { return c.x >= x; });
    r->insert(at, XCROSS{x, 0, tag});
}

void union_scanx_pair(XSHELL* shell, int32_t left_x, uint8_t left_tag, int32_t right_x,
                      uint8_t right_tag, int32_t row)
{
    XSHELL::ROW* r = shell ? shell->RowAt(row) : nullptr;
    if (r)
        union_row(*r, left_x, left_tag, right_x, right_tag);
}

void rmv_null_spans(XSHELL* shell)
{
    if (!shell)
        return;
    for (XSHELL::ROW& row : shell->rows) {
        check_pairs(row, "rmv_null_spans");
        size_t kept = 0;
        for (size_t i = 0; i + 1 < row.size(); i += 2)
            if (row[i].x != row[i + 1].x) {
                row[kept++] = row[i];
                row[kept++] = row[i + 1];
            }
        row.truncate(kept);
    }
}

XSHELL* or_xshells(const XSHELL* a, const XSHELL* b)
{
    if (!b)
        return copy_xshell(a);
    if (!a)
        return copy_xshell(b);
    XSHELL* s = union_frame(a, b);
    for (const XSHELL* src : {a, b})
        unite_spans_into(s, src, x_shift(src, s), y_shift(src, s), "or_xshells");
    return s;
}

XSHELL* and_xshells(const XSHELL* a, const XSHELL* b, int32_t dx, int32_t dy)
{
    if (!a || !b)
        return nullptr;
    auto* s = new XSHELL(*a);
    for (auto& row : s->rows)
        row.clear();
    const int32_t bx = (a->origin_x - b->origin_x + dx) * xshell_unit;
    for (int32_t i = 0; i < a->RowCount(); ++i) {
        check_pairs(a->rows[size_t(i)], "and_xshells");
        const int32_t rel = a->top + i - a->origin_y;
        const XSHELL::ROW* brow = b->RowAt(rel - dy + b->origin_y);
        if (!brow)
            continue;
        check_pairs(*brow, "and_xshells");
        intersect_rows(a->rows[size_t(i)], *brow, bx, &s->rows[size_t(i)]);
    }
    return s;
}

void and_xshells_subr(const XSHELL* a, int32_t dx, int32_t dy, XSHELL* target)
{
    if (!a || !target)
        return;
    const int32_t ax = (target->origin_x - a->origin_x - dx) * xshell_unit;
    std::vector<XCROSS> out;
    for (int32_t i = 0; i < target->RowCount(); ++i) {
        XSHELL::ROW& row = target->rows[size_t(i)];
        check_pairs(row, "and_xshells_subr");
        const int32_t rel = target->top + i - target->origin_y;
        const XSHELL::ROW* arow = a->RowAt(rel + dy + a->origin_y);
        if (!arow) {
            row.clear();
            continue;
        }
        check_pairs(*arow, "and_xshells_subr");
        intersect_rows(row, *arow, ax, &out);
        row.assign(out.data(), out.data() + out.size());
    }
}

void and_matched_xshells(const XSHELL* a, int32_t k, XSHELL* target)
{
    if (!a || !target)
        return;
    const int32_t w = std::abs(k) * xshell_unit;
    const size_t n = std::min(a->rows.size(), target->rows.size());
    for (size_t i = 0; i < n; ++i) {
        const XSHELL::ROW& src = a->rows[i];
        check_pairs(src, "and_matched_xshells");
        XSHELL::ROW& row = target->rows[i];
        row.clear();
        for (size_t j = 0; j < src.size(); j += 2) {
            const int64_t l = int64_t(src[j].x) + w, r = int64_t(src[j + 1].x) - w;
            if (l < r) {
                row.push_back(XCROSS{int32_t(l), 0, src[j].tag});
                row.push_back(XCROSS{int32_t(r), 0, src[j + 1].tag});
            }
        }
    }
}

XSHELL* xor_xshells(const XSHELL* a, const XSHELL* b)
{
    if (!b)
        return copy_xshell(a);
    if (!a)
        return copy_xshell(b);
    XSHELL* s = union_frame(a, b);
    for (const XSHELL* src : {a, b}) {
        const int32_t sx = x_shift(src, s), sy = y_shift(src, s);
        for (int32_t i = 0; i < src->RowCount(); ++i) {
            XSHELL::ROW* target = s->RowAt(src->top + i + sy);
            if (!target)
                continue;
            for (const XCROSS& c : src->rows[size_t(i)]) {
                auto at = std::find_if(target->begin(), target->end(),
                                       [&](const XCROSS& t) { return t.x >= c.x + sx; });
                target->insert(at, XCROSS{c.x + sx, 0, c.tag});
            }
        }
    }
    return s;
}

XSHELL* merge_xshells(const XSHELL* a, const XSHELL* b, int operation)
{
    switch (operation) {
    case 1: return or_xshells(a, b);
    case 2: return and_xshells(a, b, 0, 0);
    case 3: return xor_xshells(a, b);
    default: glyph_error(QStringLiteral("glyph: merge_xshells: undefined operation"));
    }
}

XSHELL* minus_xshells(const XSHELL* a, const XSHELL* b)
{
    if (!a)
        return nullptr;
    KPTR<XSHELL> both = and_xshells(a, b, 0, 0);
    XSHELL* s = xor_xshells(a, both.get());
    rmv_null_spans(s);
    return s;
}

XSHELL* gaps_xshell(const XSHELL* a)
{
    XSHELL* s = copy_xshell(a);
    if (!s)
        return nullptr;
    for (XSHELL::ROW& row : s->rows) {
        if (row.size() < 2) {
            row.clear();
            continue;
        }
        row.erase(row.begin());
        row.pop_back();
    }
    return s;
}

std::vector<int32_t> round_edge_profile(int32_t rx, int32_t ry, double aspect)
{
    if (ry < 0)
        return {};
    if (!(aspect > 0.0) || !std::isfinite(aspect))
        aspect = 1.0;
    std::vector<int32_t> w(size_t(ry) + 1);
    double j = 0.0;
    for (int32_t t = ry; t >= 0; --t) {
        while (std::sqrt(j * j + (t / aspect) * (t / aspect)) <= rx)
            j += 1.0;
        j -= 1.0;
        w[size_t(t)] = int32_t(j);
    }
    return w;
}

// An empty shell with room for the edge: rx units more on each side and ry rows more
// above and below, the origin moved with it, the source's marks kept.
static XSHELL* grown_xshell(const XSHELL* a, int32_t rx, int32_t ry)
{
    auto* s = new XSHELL(a->RowCount() + 2 * ry);
    s->left = a->left;
    s->top = a->top;
    s->right = a->right + 2 * rx;
    s->bottom = a->bottom + 2 * ry;
    s->origin_x = a->origin_x + rx;
    s->origin_y = a->origin_y + ry;
    s->from_underline = a->from_underline;
    s->from_frame = a->from_frame;
    return s;
}

namespace
{
// One span of a row being united, with the insertion order of the spans that gave its
// ends (source row, then span), for ties.
struct EDGE_SPAN {
    int32_t l, r;
    uint8_t lt, rt;
    uint64_t lo, ro;
};

// ORs [l, r] into sorted, disjoint, non-touching spans, starting the search at span j
// (every span before it ends before l); returns the span that now holds l. The result is
// the same as OR-ing the spans one by one in their insertion order (union_scanx_pair):
// each end is the extreme over the spans it gathers, and of spans with the same extreme
// the one inserted first gives the tag.
size_t unite(std::vector<EDGE_SPAN>& row, size_t j, int32_t l, uint8_t lt, int32_t r, uint8_t rt, uint64_t order)
{
    while (j < row.size() && row[j].r < l)
        ++j;
    if (j == row.size() || row[j].l > r) {
        row.insert(row.begin() + std::ptrdiff_t(j), EDGE_SPAN{l, r, lt, rt, order, order});
        return j;
    }
    EDGE_SPAN& at = row[j];
    if (l < at.l || (l == at.l && order < at.lo)) {
        at.l = l;
        at.lt = lt;
        at.lo = order;
    }
    if (r < at.r || (r == at.r && order > at.ro))
        return j;
    at.r = r;
    at.rt = rt;
    at.ro = order;
    // Spans the new right end now reaches join this one.
    size_t k = j + 1;
    while (k < row.size() && row[k].l <= at.r) {
        if (row[k].r > at.r || (row[k].r == at.r && row[k].ro < at.ro)) {
            at.r = row[k].r;
            at.rt = row[k].rt;
            at.ro = row[k].ro;
        }
        ++k;
    }
    row.erase(row.begin() + std::ptrdiff_t(j) + 1, row.begin() + std::ptrdiff_t(k));
    return j;
}
} // namespace

XSHELL* outer_edge_xshell(const XSHELL* a, int32_t rx, int32_t ry, bool round, double aspect)
{
    if (!a)
        return nullptr;
    rx = std::max(rx, 0);
    ry = std::max(ry, 0);
    for (const XSHELL::ROW& row : a->rows)
        check_pairs(row, "outer_edge_xshell");
    XSHELL* s = grown_xshell(a, rx, ry);
    const std::vector<int32_t> profile = round ? round_edge_profile(rx, ry, aspect) : std::vector<int32_t>{};
    // Result row y gathers source rows y - d, d = 0 .. 2 ry, each span widened by the
    // element's half width at d. The rows nearest the middle are the widest: taken first,
    // they leave most of the others inside what is already there.
    // A source row adds nothing where its neighbour one row nearer the middle of the
    // element, gathered wider, already covers it: its spans stick out of the neighbour's
    // by at most the difference of the two widths. Where an end would tie, the row OR-ed
    // first gives the tag, so a row below the middle (gathered after its neighbour) may
    // tie and one above it may not.
    // t counts rows away from the middle of the element, on both sides.
    auto width_at = [&](int32_t t) { return round ? profile[size_t(t)] : rx; };
    // A row t below the middle may stick out of the row above it (gathered at t - 1, OR-ed
    // earlier) by margin_below[t]; a row above the middle out of the row below it (OR-ed
    // later) by margin_above[t].
    std::vector<int32_t> margin_below(size_t(ry) + 1), margin_above(size_t(ry) + 1);
    auto to_int32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN + 1, INT32_MAX)); };
    for (int32_t t = 1; t <= ry; ++t) {
        const int64_t wider = int64_t(width_at(t - 1) - width_at(t)) * xshell_unit;
        margin_below[size_t(t)] = to_int32(wider);
        margin_above[size_t(t)] = to_int32(wider - 1);
    }
    // How far each row's spans stick out of those of the row above and of the row below
    // (rows with another span count: without limit), indexed from 2 ry rows before the
    // first so that rows outside the shell read as adding nothing.
    auto sticking_out = [](const XSHELL::ROW& row, const XSHELL::ROW& other) {
        if (row.size() != other.size())
            return INT64_MAX;
        int64_t most = INT64_MIN;
        for (size_t k = 0; k < row.size(); k += 2)
            most = std::max({most, int64_t(other[k].x) - row[k].x, int64_t(row[k + 1].x) - other[k + 1].x});
        return most;
    };
    const int32_t source_rows = a->RowCount();
    const size_t offset = 2 * size_t(ry);
    std::vector<int32_t> out_of_above(size_t(source_rows) + 4 * size_t(ry) + 1, INT32_MIN);
    std::vector<int32_t> out_of_below(out_of_above.size(), INT32_MIN);
    for (int32_t i = 0; i < source_rows; ++i) {
        const XSHELL::ROW& row = a->rows[size_t(i)];
        if (row.empty())
            continue;
        out_of_above[size_t(i) + offset] = to_int32(i > 0 ? sticking_out(row, a->rows[size_t(i) - 1]) : INT64_MAX);
        out_of_below[size_t(i) + offset] =
            to_int32(i + 1 < source_rows ? sticking_out(row, a->rows[size_t(i) + 1]) : INT64_MAX);
    }
    std::vector<EDGE_SPAN> united;
    // ORs source row i, widened by the element at t rows from its middle, into united.
    auto gather = [&](int32_t i, int32_t t) {
        const XSHELL::ROW& row = a->rows[size_t(i)];
        // w is -1 where not even the element's centre column fits (a tall element): the
        // span then goes in one unit narrower on each side.
        const int32_t w = width_at(t);
        const int32_t grow_l = (rx - w) * xshell_unit, grow_r = (rx + w) * xshell_unit;
        // A row wholly inside one united span, clear of its ends, changes nothing.
        const int32_t lo = row[0].x + grow_l, hi = row[row.size() - 1].x + grow_r;
        size_t j = 0;   // the united span at or after the last span's left end
        while (j < united.size() && united[j].r <= hi)
            ++j;
        if (j < united.size() && united[j].l < lo)
            return;
        j = 0;
        for (size_t k = 0; k < row.size(); k += 2) {
            const int32_t l = row[k].x + grow_l;
            const int32_t r = row[k + 1].x + grow_r;
            if (l >= r)
                continue;
            while (j < united.size() && united[j].r < l)
                ++j;
            // A span strictly inside a united one, clear of its ends, changes nothing.
            if (j < united.size() && united[j].l < l && r < united[j].r)
                continue;
            j = unite(united, j, l, row[k].tag, r, row[k + 1].tag, (uint64_t(uint32_t(i)) << 32) | k);
        }
    };
    for (int32_t y = 0; y < s->RowCount(); ++y) {
        united.clear();
        // Result row y gathers source row y - ry - t... y - ry + t; the middle first.
        const int32_t middle = y - ry;
        if (middle >= 0 && middle < source_rows && !a->rows[size_t(middle)].empty())
            gather(middle, 0);
        const int32_t* below = out_of_above.data() + (ptrdiff_t(offset) + middle);   // row middle + t at [t]
        const int32_t* above = out_of_below.data() + (ptrdiff_t(offset) + middle);   // row middle - t at [-t]
        for (int32_t t = 1; t <= ry; ++t) {
            if (below[t] > margin_below[size_t(t)])
                gather(middle + t, t);
            if (above[-t] > margin_above[size_t(t)])
                gather(middle - t, t);
        }
        XSHELL::ROW& out = s->rows[size_t(y)];
        out.reserve(united.size() * 2);
        for (const EDGE_SPAN& span : united) {
            out.push_back(XCROSS{span.l, 0, span.lt});
            out.push_back(XCROSS{span.r, 0, span.rt});
        }
    }
    return s;
}

XSHELL* inner_edge_xshell(const XSHELL* a, int32_t rx, int32_t ry, bool round, double aspect)
{
    if (!a)
        return nullptr;
    rx = std::max(rx, 0);
    ry = std::max(ry, 0);
    XSHELL* s = grown_xshell(a, rx, ry);
    const std::vector<int32_t> profile = round ? round_edge_profile(rx, ry, aspect) : std::vector<int32_t>{};
    KPTR<XSHELL> work = new XSHELL(*a);
    bool first = true;   // the first element row fills the result, later ones intersect it
    for (int32_t k = -ry; k <= ry; ++k) {
        const int32_t w = round ? profile[size_t(std::abs(k))] : rx;
        and_matched_xshells(a, w, work.get());
        if (first)
            copy_into(work.get(), 0, -k, s);
        else
            and_xshells_subr(work.get(), 0, -k, s);
        first = false;
    }
    return s;
}

XSHELL* drop_shadow_xshell(const XSHELL* a, double dx, double dy)
{
    if (!a)
        return nullptr;
    for (const XSHELL::ROW& row : a->rows)
        check_pairs(row, "drop_shadow_xshell");
    auto* s = new XSHELL(*a);
    s->origin_x = a->origin_x - int32_t(std::ceil(dx));
    s->origin_y = a->origin_y + int32_t(std::ceil(dy));
    return s;
}

XSHELL* deep_shadow_xshell(const XSHELL* a, double dx, double dy)
{
    if (!a)
        return nullptr;
    const int32_t nx = int32_t(std::ceil(dx));
    const int32_t ny = -int32_t(std::ceil(dy));
    if (nx == 0 && ny == 0)
        return drop_shadow_xshell(a, dx, dy);
    auto* s = new XSHELL(a->RowCount() + std::abs(ny));
    s->left = a->left;
    s->top = a->top;
    s->right = a->right + std::abs(nx);
    s->bottom = a->bottom + std::abs(ny);
    s->origin_x = a->origin_x + (nx < 0 ? std::abs(nx) : 0);
    s->origin_y = a->origin_y + (ny < 0 ? std::abs(ny) : 0);
    s->from_underline = a->from_underline;
    s->from_frame = a->from_frame;
    const bool along_x = ny == 0 || std::abs(double(nx) / ny) > 1.0;
    const double r = ny == 0 ? 1000000.0 : double(nx) / ny;
    const int32_t n = along_x ? nx : ny;
    const int32_t step = n < 0 ? -1 : 1;
    for (int32_t j = step; j != n + step; j += step) {
        int32_t mx, my;
        if (along_x) {
            mx = j;
            my = int32_t(std::trunc(j / r + 0.5));
        } else {
            my = j;
            mx = int32_t(std::trunc(j * r + 0.5));
        }
        unite_spans_into(s, a, (s->origin_x - a->origin_x + mx) * xshell_unit, s->origin_y - a->origin_y + my,
                         "deep_shadow_xshell");
    }
    return s;
}

bool split_spanning_xshell(const XSHELL* shell, XSHELL_SPAN_PARTS* parts)
{
    if (!shell || !parts)
        return false;
    KPTR<XSHELL> bar(gaps_xshell(shell));
    int32_t first_x = 0, first_row = 0, last_x = 0, last_row = 0;
    if (!first_1_xval(bar.get(), &first_x, &first_row) || !last_1_xval(bar.get(), &last_x, &last_row))
        return false;
    const int32_t origin_x = bar->origin_x, origin_y = bar->origin_y;
    const auto open = [&](int32_t dx, int32_t dy) {
        // The bar moved a whole length along itself covers the end it reaches.
        bar->origin_x = origin_x + dx;
        bar->origin_y = origin_y + dy;
        KPTR<XSHELL> opened(minus_xshells(shell, bar.get()));
        opened->from_underline = shell->from_underline;
        opened->from_frame = shell->from_frame;
        opened->ring = shell->ring;
        return opened;
    };
    KPTR<XSHELL> right_open = open(first_x - last_x, first_row - last_row);
    KPTR<XSHELL> left_open = open(last_x - first_x, last_row - first_row);
    KPTR<XSHELL> both_open(copy_xshell(right_open.get()));
    and_xshells_subr(left_open.get(), 0, 0, both_open.get());
    parts->right_open = right_open;
    parts->both_open = both_open;
    parts->left_open = left_open;
    return true;
}

XSHELL* translate_xshell(const XSHELL* a, int32_t new_origin_x, int32_t new_origin_y,
                         int32_t offset_x, int32_t offset_y)
{
    if (!a)
        return nullptr;
    const int32_t dx = new_origin_x - a->origin_x - offset_x;
    const int32_t dy = new_origin_y - a->origin_y - offset_y;
    auto* s = new XSHELL(std::max(0, a->RowCount() + dy));
    s->left = a->left;
    s->top = a->top;
    s->right = a->right;
    s->bottom = a->top + s->RowCount();
    s->origin_x = new_origin_x;
    s->origin_y = new_origin_y;
    s->from_underline = a->from_underline;
    s->from_frame = a->from_frame;
    s->ring = a->ring;
    for (int32_t i = 0; i < a->RowCount(); ++i) {
        const int64_t target = int64_t(i) + dy;
        for (XCROSS c : a->rows[size_t(i)]) {
            if (target < 0) {
                set_message_text(QStringLiteral("glyph: translate_xshell: new_y < box top"));
                continue;
            }
            if (target >= s->RowCount()) {
                set_message_text(QStringLiteral("glyph: translate_xshell: new_y > box bottom"));
                continue;
            }
            c.x += dx * xshell_unit;
            s->rows[size_t(target)].push_back(c);
        }
    }
    return s;
}

namespace
{
// The first span of a row, checked for its right end.
bool first_span(const XSHELL::ROW& row, const char* operation, const XCROSS** l, const XCROSS** r)
{
    if (row.empty())
        return false;
    if (row.size() < 2)
        glyph_error(QStringLiteral("glyph: %1: missing right xval").arg(QLatin1String(operation)));
    *l = &row[0];
    *r = &row[1];
    return true;
}

bool tagged_end(const XSHELL* shell, uint8_t tag, const char* operation, int32_t* x, int32_t* y)
{
    for (int32_t i = 0; i < shell->RowCount(); ++i) {
        const XCROSS *l, *r;
        if (!first_span(shell->rows[size_t(i)], operation, &l, &r))
            continue;
        if (l->tag != tag && r->tag != tag)
            continue;
        const XCROSS* pick = r;
        if (l->tag == tag) {
            bool next_starts_with_tag = false;
            if (i + 1 < shell->RowCount() && !shell->rows[size_t(i) + 1].empty())
                next_starts_with_tag = shell->rows[size_t(i) + 1][0].tag == tag;
            pick = r->tag == tag && !next_starts_with_tag ? r : l;
        }
        *x = pick->x >> 14;
        *y = shell->top + i;
        return true;
    }
    return false;
}

// The first row whose first span's `first` end has tag 1, else the last row whose first
// span's other end has it.
bool tag1_end(const XSHELL* shell, bool right_first, const char* operation, int32_t* x, int32_t* y)
{
    for (int32_t i = 0; i < shell->RowCount(); ++i) {
        const XCROSS *l, *r;
        if (!first_span(shell->rows[size_t(i)], operation, &l, &r))
            continue;
        const XCROSS* end = right_first ? r : l;
        if (end->tag == 1) {
            *x = end->x >> 14;
            *y = shell->top + i;
            return true;
        }
    }
    for (int32_t i = shell->RowCount() - 1; i >= 0; --i) {
        const XCROSS *l, *r;
        if (!first_span(shell->rows[size_t(i)], operation, &l, &r))
            continue;
        const XCROSS* end = right_first ? l : r;
        if (end->tag == 1) {
            *x = end->x >> 14;
            *y = shell->top + i;
            return true;
        }
    }
    return false;
}
} // namespace

bool first_4_xval(const XSHELL* shell, int32_t* x, int32_t* row)
{
    return shell && tagged_end(shell, 4, "first_4_xval", x, row);
}

bool first_2_xval(const XSHELL* shell, int32_t* x, int32_t* row)
{
    return shell && tagged_end(shell, 2, "first_2_xval", x, row);
}

bool first_1_xval(const XSHELL* shell, int32_t* x, int32_t* row)
{
    return shell && (tag1_end(shell, true, "first_1_xval", x, row) || first_4_xval(shell, x, row));
}

bool last_1_xval(const XSHELL* shell, int32_t* x, int32_t* row)
{
    return shell && (tag1_end(shell, false, "last_1_xval", x, row) || first_2_xval(shell, x, row));
}

XSHELL* make_xshell_frame(const std::vector<float>& xy_in, const std::vector<uint8_t>& types, double origin[2],
                          double factor, const DMATRIX* transform, const XSHELL_LIMITS& limits,
                          std::vector<float>* points_out)
{
    std::vector<float>& points = *points_out;
    points.clear();
    const size_t count = std::min(types.size(), xy_in.size() / 2);
    std::vector<double> xy(count * 2);
    for (size_t i = 0; i < count * 2; ++i)
        xy[i] = xy_in[i];
    if (transform) {
        const double* m = transform->m;
        for (size_t i = 0; i < count; ++i) {
            const double x = xy[2 * i], y = xy[2 * i + 1];
            xy[2 * i] = x * m[0] + y * m[4] + m[12];
            xy[2 * i + 1] = x * m[1] + y * m[5] + m[13];
        }
        const double ox = origin[0], oy = origin[1];
        origin[0] = ox * m[0] + oy * m[4];
        origin[1] = ox * m[1] + oy * m[5];
    }
    if (count == 0)
        return new XSHELL(0);
    double minx = xy[0], maxx = xy[0], miny = xy[1], maxy = xy[1];
    for (size_t i = 0; i < count; ++i) {
        if (!std::isfinite(xy[2 * i]) || !std::isfinite(xy[2 * i + 1]))
            glyph_error(QStringLiteral("glyph: make_xshell: invalid point"));
        minx = std::min(minx, xy[2 * i]);
        maxx = std::max(maxx, xy[2 * i]);
        miny = std::min(miny, xy[2 * i + 1]);
        maxy = std::max(maxy, xy[2 * i + 1]);
    }
    const double left = std::floor(minx) - 3, top = std::floor(miny) - 3;
    const double right = std::ceil(maxx) + 3, bottom = std::ceil(maxy) + 3;
    const double width = right - left, height = bottom - top;
    // Glyph errors: the build of this glyph ends, the rest of the picture goes on.
    if (limits.max_width > 0 && width > limits.max_width)
        glyph_error(QStringLiteral("Unable to render: glyph is too wide"));
    if (limits.max_height > 0 && height > limits.max_height)
        glyph_error(QStringLiteral("Unable to render: glyph is too high"));
    if (!(factor > 0.0))
        glyph_error(QStringLiteral("glyph: make_xshell: shell too large"));
    // Beyond what a shell's crossings hold the glyph cannot be drawn at all.
    if (width * factor > max_xshell_units)
        glyph_error(QStringLiteral("Unable to render: glyph is too wide"));
    if (height * factor > max_xshell_units)
        glyph_error(QStringLiteral("Unable to render: glyph is too high"));
    points.resize(count * 2);
    for (size_t i = 0; i < count; ++i) {
        points[2 * i] = float((xy[2 * i] - left) * factor);
        points[2 * i + 1] = float((xy[2 * i + 1] - top) * factor);
    }
    origin[0] = (origin[0] - left) * factor;
    origin[1] = (origin[1] - top) * factor;
    const int32_t rows = int32_t(height * factor);
    auto* shell = new XSHELL(rows);
    shell->right = int32_t(width * factor);
    shell->bottom = rows;
    shell->origin_x = int32_t(origin[0]);
    shell->origin_y = int32_t(origin[1]);
    return shell;
}

XSHELL* make_xshell(const std::vector<float>& xy, const std::vector<uint8_t>& types, double origin[2],
                    double factor, const DMATRIX* transform, const XSHELL_LIMITS& limits)
{
    std::vector<float> points;
    XSHELL* shell = make_xshell_frame(xy, types, origin, factor, transform, limits, &points);
    try {
        scan_convert(points, types, shell);
    } catch (...) {
        delete shell;
        throw;
    }
    normalize_xshell(shell);
    return shell;
}

XSHELL* make_xshell(const POLYDATA& outline, double origin[2], double factor,
                    const DMATRIX* transform, const XSHELL_LIMITS& limits)
{
    std::vector<float> xy(size_t(outline.Count()) * 2);
    for (int32_t i = 0; i < outline.Count(); ++i) {
        xy[2 * size_t(i)] = float(outline.PointAt(i).x);
        xy[2 * size_t(i) + 1] = float(outline.PointAt(i).y);
    }
    return make_xshell(xy, outline.Types(), origin, factor, transform, limits);
}

void register_span_shapes_classes()
{
    register_class_XSHELL();
}
