// RESCALABLE: the interface of every object that holds world coordinates. All live
// interfaces form one ring, in registration order, so that a change of the world height,
// of the cap-size preference or of a custom typeface reaches each of them.
//
// WORLD_SOURCE: where the current raster rectangle and world box come from. The video
// subsystem installs its own; until then a default source answers (a 720 x 486 raster
// with a 640 x 480 world centred on the origin), which tests may change.
#pragma once

#include <QString>
#include <cstdint>

class ARCHIVE;
struct DRECT;
struct INT_RECT;

class RESCALABLE {
public:
    // Links the interface at the end of the ring.
    RESCALABLE();
    // A copy is a new member of the ring; the links are never copied.
    RESCALABLE(const RESCALABLE& other);
    RESCALABLE& operator=(const RESCALABLE&) { return *this; }
    // Unlinks the interface.
    virtual ~RESCALABLE();

    // Every implementer scales its world coordinates by the factor.
    virtual void Rescale(double factor) = 0;
    virtual void TypefaceChanged(const QString& typeface, double reference_height);
    // The object that embeds the interface; the interface itself by default.
    virtual void* GetOwner();
    virtual void CapSizeChanged(int32_t cap_size);

    // After reading from an archive: rescales by the reading document's world scale when
    // that is not 1.0 and passes on a differing cap size (see WORLD_SOURCE::GetLoadScale).
    void RescaleOnLoad(ARCHIVE& archive);

    bool IsLinked() const { return m_next != nullptr; }

protected:
    // The ring's own head, which is no member of it.
    struct head_tag_t {};
    explicit RESCALABLE(head_tag_t);

private:
    friend struct RESCALABLE_RING;
    void Link();
    void Unlink();

    RESCALABLE* m_next = nullptr;
    RESCALABLE* m_prev = nullptr;
    uint64_t m_sequence = 0;   // registration order; a broadcast skips later members
};

// Broadcasts to every linked interface in registration order. Members destroyed during a
// broadcast are skipped safely; members created during it are not visited.
void rescale_all(double factor);
void notify_typeface_changed(const QString& typeface, double reference_height);
void notify_cap_size_changed(int32_t cap_size);
inline void notify_rescalables_cap_size(int32_t cap_size) { notify_cap_size_changed(cap_size); }
// Number of linked interfaces.
int rescalable_count();

class WORLD_SOURCE {
public:
    virtual ~WORLD_SOURCE();
    // The current raster rectangle in dots and lines (y down), normally (0, 0, w, h).
    virtual INT_RECT GetRasterRect() const = 0;
    // The world box (y up, centred on the origin).
    virtual DRECT GetWorldBox() const = 0;
    // What an archive being loaded asks of its document: false when nothing is to be done
    // (not loading, no document, a motion document). Otherwise the document's world scale
    // and, when its cap-size flag differs from the current preference, that preference.
    virtual bool GetLoadScale(const ARCHIVE& archive, double* world_scale, bool* cap_size_differs,
                              int32_t* cap_size) const;
};

// The installed source; a default one when none is installed. Installing null restores
// the default. The caller keeps ownership.
const WORLD_SOURCE& world_source();
void set_world_source(const WORLD_SOURCE* source);
// Sets the default source's raster (0, 0, width, height) and a world box of the given
// size centred on the origin.
void set_default_world(int32_t raster_width, int32_t raster_height, double world_width, double world_height);

// Convenience readers of the current source.
INT_RECT current_raster_rect();
DRECT current_world_box();
double world_width();
double world_height();
