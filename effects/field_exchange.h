// Three field buffers shared by the worker that composes the fields of a playing effect and
// the main thread that shows them: the one being composed, the newest handed over and the
// one shown. Neither side waits for the other; a field handed over before the one before it
// was taken is simply not shown.
#pragma once

#include "core/kobj.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class FBUF;

class FIELD_EXCHANGE {
public:
    FIELD_EXCHANGE();
    ~FIELD_EXCHANGE();
    FIELD_EXCHANGE(const FIELD_EXCHANGE&) = delete;
    FIELD_EXCHANGE& operator=(const FIELD_EXCHANGE&) = delete;

    // The buffer to compose the next field into; at a new size all three are made afresh.
    FBUF* Composing(int width, int height);
    // The composed buffer is handed over whole; another buffer is refused.
    bool HandOver(FBUF* field);
    // The newest field handed over becomes the shown one; null when none came since.
    FBUF* TakeFresh();
    // The field shown last: null before the first of a run, and once the buffers were made
    // afresh (the one to be shown then holds no field yet, only whatever its memory held).
    FBUF* Shown() const;
    // Whether a field handed over waits to be taken.
    bool HasFresh() const;
    // Fields handed over since the last Reset.
    int64_t HandedOver() const { return m_handed_over.load(); }
    // A new run: nothing fresh, nothing shown, nothing counted (the buffers are kept for
    // reuse).
    void Reset();

private:
    mutable std::mutex m_mutex;
    KPTR<FBUF> m_composing;
    KPTR<FBUF> m_ready;
    KPTR<FBUF> m_shown;
    bool m_fresh = false;
    // m_shown holds a field taken since the last Reset.
    bool m_shown_taken = false;
    std::atomic<int64_t> m_handed_over{0};
};
