#include "core/rescalable.h"

#include "core/geometry.h"
#include "core/int_rect.h"
#include "platform/archive.h"

#include <new>

// The ring is kept by a static head that is never an implementer. A broadcast walks it
// with a cursor that an unlink moves on, so a member destroyed by another member's
// notification is skipped instead of being followed into freed memory.
struct RESCALABLE_RING {
    struct HEAD final : RESCALABLE {
        HEAD() : RESCALABLE(head_tag_t()) {}
        void Rescale(double) override {}
    };
    struct WALK {
        RESCALABLE* next;
        uint64_t last_sequence;   // members registered later are not visited
        WALK* outer;
    };

    static RESCALABLE* Head();
    static void Link(RESCALABLE* member);
    static void Unlink(RESCALABLE* member);
    template <class F>
    static void Broadcast(F notify);

    static int count;
    static uint64_t next_sequence;
    static WALK* walks;
};

int RESCALABLE_RING::count = 0;
uint64_t RESCALABLE_RING::next_sequence = 1;
RESCALABLE_RING::WALK* RESCALABLE_RING::walks = nullptr;

RESCALABLE* RESCALABLE_RING::Head()
{
    // Built on first use, so members made by static initialisers elsewhere find it, and
    // never destroyed, so members freed by static destructors still find it.
    alignas(HEAD) static unsigned char storage[sizeof(HEAD)];
    static HEAD* const head = new (storage) HEAD;
    return head;
}

void RESCALABLE_RING::Link(RESCALABLE* member)
{
    RESCALABLE* head = Head();
    member->m_sequence = next_sequence++;
    member->m_next = head;
    member->m_prev = head->m_prev;
    head->m_prev->m_next = member;
    head->m_prev = member;
    ++count;
}

void RESCALABLE_RING::Unlink(RESCALABLE* member)
{
    if (!member->m_next)
        return;
    for (WALK* walk = walks; walk; walk = walk->outer) {
        if (walk->next == member)
            walk->next = member->m_next;
    }
    member->m_prev->m_next = member->m_next;
    member->m_next->m_prev = member->m_prev;
    member->m_next = member->m_prev = nullptr;
    --count;
}

template <class F>
void RESCALABLE_RING::Broadcast(F notify)
{
    RESCALABLE* head = Head();
    WALK walk{head->m_next, next_sequence - 1, walks};
    walks = &walk;
    struct POP {
        WALK* walk;
        ~POP() { RESCALABLE_RING::walks = walk->outer; }
    } pop{&walk};
    while (walk.next != head && walk.next->m_sequence <= walk.last_sequence) {
        RESCALABLE* member = walk.next;
        walk.next = member->m_next;
        notify(member);
    }
}

// --- RESCALABLE ------------------------------------------------------------------------

RESCALABLE::RESCALABLE()
{
    RESCALABLE_RING::Head();
    RESCALABLE_RING::Link(this);
}

RESCALABLE::RESCALABLE(const RESCALABLE&) : RESCALABLE()
{
}

RESCALABLE::RESCALABLE(head_tag_t)
{
    m_next = m_prev = this;
}

RESCALABLE::~RESCALABLE()
{
    if (m_sequence != 0)   // the head has none
        RESCALABLE_RING::Unlink(this);
}

void RESCALABLE::TypefaceChanged(const QString&, double)
{
}

void* RESCALABLE::GetOwner()
{
    return this;
}

void RESCALABLE::CapSizeChanged(int32_t)
{
}

void RESCALABLE::RescaleOnLoad(ARCHIVE& archive)
{
    if (!archive.IsLoading())
        return;
    double world_scale = 1.0;
    bool cap_size_differs = false;
    int32_t cap_size = 0;
    if (!world_source().GetLoadScale(archive, &world_scale, &cap_size_differs, &cap_size))
        return;
    if (world_scale != 1.0)
        Rescale(world_scale);
    if (cap_size_differs)
        CapSizeChanged(cap_size);
}

void rescale_all(double factor)
{
    RESCALABLE_RING::Broadcast([factor](RESCALABLE* member) { member->Rescale(factor); });
}

void notify_typeface_changed(const QString& typeface, double reference_height)
{
    RESCALABLE_RING::Broadcast(
        [&typeface, reference_height](RESCALABLE* member) { member->TypefaceChanged(typeface, reference_height); });
}

void notify_cap_size_changed(int32_t cap_size)
{
    RESCALABLE_RING::Broadcast([cap_size](RESCALABLE* member) { member->CapSizeChanged(cap_size); });
}

int rescalable_count()
{
    return RESCALABLE_RING::count;
}

// --- WORLD_SOURCE ----------------------------------------------------------------------

WORLD_SOURCE::~WORLD_SOURCE() = default;

bool WORLD_SOURCE::GetLoadScale(const ARCHIVE&, double*, bool*, int32_t*) const
{
    return false;
}

namespace
{
// Until the video subsystem installs its source: NTSC lines and dots with a 640 x 480
// world, which is what a fresh installation shows.
class DEFAULT_WORLD_SOURCE final : public WORLD_SOURCE {
public:
    INT_RECT GetRasterRect() const override { return raster; }
    DRECT GetWorldBox() const override { return box; }

    INT_RECT raster{0, 0, 720, 486};
    DRECT box{-320.0, 240.0, 320.0, -240.0};
};

DEFAULT_WORLD_SOURCE& default_source()
{
    static DEFAULT_WORLD_SOURCE source;
    return source;
}

const WORLD_SOURCE* s_installed = nullptr;
} // namespace

const WORLD_SOURCE& world_source()
{
    return s_installed ? *s_installed : default_source();
}

void set_world_source(const WORLD_SOURCE* source)
{
    s_installed = source;
}

void set_default_world(int32_t raster_width, int32_t raster_height, double world_width, double world_height)
{
    default_source().raster = INT_RECT(0, 0, raster_width, raster_height);
    default_source().box = DRECT(-world_width / 2.0, world_height / 2.0, world_width / 2.0, -world_height / 2.0);
}

INT_RECT current_raster_rect()
{
    return world_source().GetRasterRect();
}

DRECT current_world_box()
{
    return world_source().GetWorldBox();
}

double world_width()
{
    const DRECT box = current_world_box();
    return box.right - box.left;
}

double world_height()
{
    const DRECT box = current_world_box();
    return box.top - box.bottom;
}
