#include "effects/field_compose.h"

#include "effects/effect_rendering.h"
#include "pixels/fbuf.h"
#include "pixels/mix_rows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Where a picture covers row y of the field, clipped to the field; false when it does not.
bool row_span(const PLACED_PICTURE& picture, int y, int width, int* x0, int* x1)
{
    if (!picture.buffer || y < picture.rect.top || y >= picture.rect.bottom)
        return false;
    *x0 = std::max(0, picture.rect.left);
    *x1 = std::min(width, picture.rect.right);
    return *x0 < *x1;
}

// The picture's pixel that lies at (x, y) of the field; (x, y) inside its rectangle.
const uint32_t* pixel_at(const PLACED_PICTURE& picture, int x, int y)
{
    return picture.buffer->Row(picture.origin.y + (y - picture.rect.top)) + picture.origin.x + (x - picture.rect.left);
}

// Row i of the field's pass in the order the rows lie in memory (a frame keeps them
// bottom-up), so that a pass runs forward through every buffer and the processor's
// prefetch keeps up.
int row_in_memory_order(const FBUF& field, int i)
{
    const int rows = field.Height();
    return rows > 1 && field.Row(1) < field.Row(0) ? rows - 1 - i : i;
}

void clear_span(uint32_t* row, int x0, int x1)
{
    if (x0 < x1)
        std::memset(row + x0, 0, size_t(x1 - x0) * 4);
}
} // namespace

PLACED_PICTURE placed_picture(const EFFECT_RENDERING_BASE* rendering)
{
    PLACED_PICTURE picture;
    const EFFECT_LOCAL_BUFFER* job = rendering ? rendering->GetJob() : nullptr;
    const FBUF* buffer = job && !job->IsEmpty() ? job->Buffer() : nullptr;
    if (!buffer || !buffer->HasPixels())
        return picture;
    // The job's rectangle, kept inside its buffer, placed by its offset.
    INT_RECT inside = job->Rect();
    inside.IntersectWith(buffer->ValidRect());
    if (inside.IsEmpty())
        return picture;
    picture.buffer = buffer;
    picture.origin = IPOINT(inside.left, inside.top);
    picture.rect = INT_RECT(inside.left + job->Offset().x, inside.top + job->Offset().y,
                            inside.right + job->Offset().x, inside.bottom + job->Offset().y);
    return picture;
}

void compose_copy(FBUF& field, const PLACED_PICTURE& picture)
{
    const int width = field.Width();
    for (int i = 0; i < field.Height(); ++i) {
        const int y = row_in_memory_order(field, i);
        uint32_t* row = field.Row(y);
        int x0 = 0;
        int x1 = 0;
        if (!row_span(picture, y, width, &x0, &x1)) {
            clear_span(row, 0, width);
            continue;
        }
        clear_span(row, 0, x0);
        std::memcpy(row + x0, pixel_at(picture, x0, y), size_t(x1 - x0) * 4);
        clear_span(row, x1, width);
    }
}

namespace
{
// The mix with the incoming weight of each row's parity (even rows first).
void mix_rows(FBUF& field, const PLACED_PICTURE& outgoing, const PLACED_PICTURE& incoming, const uint32_t w_ins[2])
{
    const FBUF_MIX_FORM& form = fbuf_mix_form();
    const int width = field.Width();
    for (int i = 0; i < field.Height(); ++i) {
        const int y = row_in_memory_order(field, i);
        uint32_t* row = field.Row(y);
        const uint32_t w_in = w_ins[y % 2];
        const uint32_t w_out = 255 - w_in;
        int a0 = 0, a1 = 0, b0 = 0, b1 = 0;
        const bool has_a = row_span(outgoing, y, width, &a0, &a1);
        const bool has_b = row_span(incoming, y, width, &b0, &b1);
        // The row in pieces at every edge of either picture.
        int cuts[6] = {0, width, 0, 0, 0, 0};
        int count = 2;
        if (has_a)
            cuts[count++] = a0, cuts[count++] = a1;
        if (has_b)
            cuts[count++] = b0, cuts[count++] = b1;
        std::sort(cuts, cuts + count);
        for (int i = 0; i + 1 < count; ++i) {
            const int x0 = cuts[i];
            const int x1 = cuts[i + 1];
            if (x0 >= x1)
                continue;
            const bool in_a = has_a && x0 >= a0 && x1 <= a1;
            const bool in_b = has_b && x0 >= b0 && x1 <= b1;
            if (in_a && in_b)
                form.mix(row + x0, pixel_at(outgoing, x0, y), pixel_at(incoming, x0, y), x1 - x0, w_in);
            else if (in_a)
                form.scale(row + x0, pixel_at(outgoing, x0, y), x1 - x0, w_out);
            else if (in_b)
                form.scale(row + x0, pixel_at(incoming, x0, y), x1 - x0, w_in);
            else
                clear_span(row, x0, x1);
        }
    }
}
} // namespace

void compose_mix(FBUF& field, const PLACED_PICTURE& outgoing, const PLACED_PICTURE& incoming, double t)
{
    const uint32_t w_ins[2] = {mix_weight(t), mix_weight(t)};
    mix_rows(field, outgoing, incoming, w_ins);
}

void compose_mix_fields(FBUF& field, const PLACED_PICTURE& outgoing, const PLACED_PICTURE& incoming, double t_even,
                        double t_odd)
{
    const uint32_t w_ins[2] = {mix_weight(t_even), mix_weight(t_odd)};
    mix_rows(field, outgoing, incoming, w_ins);
}

void compose_behind(FBUF& field, const PLACED_PICTURE& picture)
{
    if (!picture.buffer)
        return;
    const IPOINT from = picture.origin;
    field.CompositeBehind(picture.buffer, &picture.rect, &from);
}
