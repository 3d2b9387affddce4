// GLYPH_MEMORY_MANAGER: the one process-wide glyph cache. Every glyph descriptor a node or
// shader makes is offered to it; it answers with the registered descriptor that already
// describes the same glyph, or registers the new one, so that each distinct glyph exists
// once. Registered descriptors stand in a least-recently-used list; the bytes of their
// glyphs count against a memory budget, and descriptors that nobody else holds are evicted
// when the budget is exceeded. One entry per source object (font, shape, picture shader)
// keeps that source's descriptors together, so they can be matched and dropped together,
// including the pre-rendered glyph sets of style files.
//
// The manager is its own lock (re-entrant for the thread holding it); every operation on
// its lists expects the caller to hold it (GLYPH_MANAGER_LOCK).
#pragma once

#include "core/kobj_list.h"

#include <QString>
#include <cstdint>
#include <mutex>
#include <vector>

class ARCHIVE;
class GLYPH_DESC;
class GLYPH_MEMORY_OBJECT;

class GLYPH_MEMORY_MANAGER {
public:
    GLYPH_MEMORY_MANAGER();
    // Flushes first.
    ~GLYPH_MEMORY_MANAGER();
    GLYPH_MEMORY_MANAGER(const GLYPH_MEMORY_MANAGER&) = delete;
    GLYPH_MEMORY_MANAGER& operator=(const GLYPH_MEMORY_MANAGER&) = delete;

    void Lock() { m_lock.lock(); }
    void Unlock() { m_lock.unlock(); }

    // The descriptor to use in place of d: its glyph present, being built or started.
    GLYPH_DESC* Share(GLYPH_DESC* descriptor);
    // The registered descriptor equal to d (d registered when there is none); d's glyph
    // is handed over when only d has one. No build is started. The caller holds d.
    GLYPH_DESC* FindOrRegister(GLYPH_DESC* descriptor);
    // The entry of a source with a style name (loading its style file when asked).
    GLYPH_MEMORY_OBJECT* GetStyleEntry(GLYPH_MEMORY_OBJECT* source, bool load);
    // The entry whose owner the source is unchanged from (moved to the head), or a new one.
    GLYPH_MEMORY_OBJECT* GetEntry(GLYPH_MEMORY_OBJECT* source);
    // The source's entry's descriptor that holds its own picture; null without an entry.
    GLYPH_DESC* FindOwnPicture(GLYPH_MEMORY_OBJECT* source);
    // A style file's glyph set, read while the style document reads the font.
    void ReadStyleGlyphs(ARCHIVE& archive, GLYPH_MEMORY_OBJECT* source, bool with_descriptors);

    void Register(GLYPH_DESC* descriptor, GLYPH_MEMORY_OBJECT* entry);
    void AddToLru(GLYPH_DESC* descriptor);
    void Unregister(GLYPH_DESC* descriptor);
    // A negative total (a bookkeeping fault) flushes the whole cache.
    void AdjustUsed(int64_t bytes);
    // Room for n more bytes within the budget; true when something was evicted. The budget
    // is exceeded, silently, when nothing can be evicted.
    bool MakeRoom(int64_t bytes);
    // Unregisters every descriptor nobody else holds whose glyph is still being built.
    void DropUnfinished();
    int64_t GetBudget() const;
    void Flush();
    void ForgetStyle(const QString& name);
    void ForgetTypeface(const QString& name);
    bool IsInLru(const GLYPH_DESC* descriptor) const;
    // Recomputes every glyph's size and checks the lists; reports and flushes on a fault.
    void SanityCheck();

    int64_t Used() const { return m_used; }
    int LruCount() const { return m_lru.GetCount(); }
    int EntryCount() const { return int(m_entries.size()); }
    int NamedEntryCount() const { return int(m_named_entries.size()); }

private:
    // Entries, most recently used first; each holds one reference on its owner.
    using ENTRY_LIST = std::vector<GLYPH_MEMORY_OBJECT*>;
    static void AddEntry(ENTRY_LIST& list, GLYPH_MEMORY_OBJECT* entry);
    static bool RemoveEntry(ENTRY_LIST& list, GLYPH_MEMORY_OBJECT* entry);
    static void MoveEntryToHead(ENTRY_LIST& list, size_t index);
    static void ReleaseEntries(ENTRY_LIST& list);
    bool EvictOne();
    void Trace(GLYPH_MEMORY_OBJECT* source, GLYPH_DESC* descriptor) const;

    std::recursive_mutex m_lock;
    ENTRY_LIST m_named_entries;
    ENTRY_LIST m_entries;
    KOBJ_LIST m_lru;
    int64_t m_used = 0;
    bool m_flushing = false;
};

// The manager the program made (a first call without one makes one for the process).
GLYPH_MEMORY_MANAGER* get_glyph_manager();
// Installs a manager (null: none); returns the previous one. Not owned.
GLYPH_MEMORY_MANAGER* set_glyph_manager(GLYPH_MEMORY_MANAGER* manager);

// Holds the manager's lock for a scope.
class GLYPH_MANAGER_LOCK {
public:
    explicit GLYPH_MANAGER_LOCK(GLYPH_MEMORY_MANAGER* manager = get_glyph_manager()) : m_manager(manager)
    {
        m_manager->Lock();
    }
    ~GLYPH_MANAGER_LOCK() { m_manager->Unlock(); }
    GLYPH_MANAGER_LOCK(const GLYPH_MANAGER_LOCK&) = delete;
    GLYPH_MANAGER_LOCK& operator=(const GLYPH_MANAGER_LOCK&) = delete;

private:
    GLYPH_MEMORY_MANAGER* m_manager;
};

// The budget in bytes: the debug option cache_size in megabytes when above 0, else the
// heap limit less 50 MiB held between 5 MiB and 200 MiB (5 MiB without a heap limit).
int64_t glyph_cache_budget(int32_t cache_size_mb, int64_t heap_max);

// The commands "cacheclear" and "glyphmgrdump", and what "cacheclear" asks of the views.
void cmd_cacheclear(int32_t force_all);
void cmd_glyphmgrdump();
struct GLYPH_CACHE_HOOKS {
    // Makes the letter buttons' two sample objects again.
    void (*letter_button_defaults)() = nullptr;
};
void set_glyph_cache_hooks(const GLYPH_CACHE_HOOKS& hooks);
// The two system variables, the memory report's figures and the typefaces' cache
// clearing; put back by remove_glyph_cache_commands.
void install_glyph_cache_commands();
void remove_glyph_cache_commands();
