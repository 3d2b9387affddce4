/*
 * Shares glyphs between equal requests and keeps their total size near a byte budget. A request
 * enters through Share, which looks for a matching descriptor under an entry for its source,
 * registers the request itself when there is none, and then reads the stored glyph or starts
 * building one. A registered descriptor is held twice, by its entry's list and by the recency
 * list, and the reference counts tested during eviction rest on that. Register and Unregister keep
 * both lists, the back pointer to the manager and the byte total in step, so membership must
 * change through them or repeat all their steps.
 */
#include "render/glyph_manager.h"

#include "klang/debug_options.h"
#include "core/errors.h"
#include "core/memory.h"
#include "render/font.h"
#include "render/glyph.h"

#include <algorithm>
#include <atomic>

namespace
{
std::atomic<GLYPH_MEMORY_MANAGER*> g_installed{nullptr};

constexpr int64_t mebibyte = 1048576;
constexpr int64_t heap_reserve = 50 * mebibyte;
constexpr int64_t smallest_budget = 5 * mebibyte;
constexpr int64_t largest_budget = 200 * mebibyte;

bool tracing()
{
    const DEBUG_OPTIONS* options = current_debug_options();
    return options && options->gm_trace != 0;
}

GLYPH_DESC* as_descriptor(KOBJ* object)
{
    return dynamic_cast<GLYPH_DESC*>(object);
}
} // namespace

// A positive option is taken as it is, without limits. Otherwise the budget is what the heap
// leaves after the reserve, held between the two bounds: a 128 MB heap gives 78 MB, a 52 MB heap
// gives 5 MB and a 512 MB heap gives 200 MB.
int64_t glyph_cache_budget(int32_t cache_size_mb, int64_t heap_max)
{
    if (cache_size_mb > 0)
        return int64_t(cache_size_mb) * mebibyte;
    return std::clamp(heap_max - heap_reserve, smallest_budget, largest_budget);
}

GLYPH_MEMORY_MANAGER* get_glyph_manager()
{
    if (GLYPH_MEMORY_MANAGER* manager = g_installed.load())
        return manager;
    // A program part that runs before (or without) the application's manager still gets
    // one cache for the process; it stays reachable until the end.
    static GLYPH_MEMORY_MANAGER* const process_manager = new GLYPH_MEMORY_MANAGER;
    return process_manager;
}

// Hands back the manager that was installed before and deletes nothing. After null is installed,
// get_glyph_manager falls back to the process-wide one.
GLYPH_MEMORY_MANAGER* set_glyph_manager(GLYPH_MEMORY_MANAGER* manager)
{
    return g_installed.exchange(manager);
}

// ---------------------------------------------------------------------------------------
// Entry lists

void GLYPH_MEMORY_MANAGER::AddEntry(ENTRY_LIST& list, GLYPH_MEMORY_OBJECT* entry)
{
    entry->IncrementCount();
    list.insert(list.begin(), entry);
}

bool GLYPH_MEMORY_MANAGER::RemoveEntry(ENTRY_LIST& list, GLYPH_MEMORY_OBJECT* entry)
{
    const auto found = std::find(list.begin(), list.end(), entry);
    if (found == list.end())
        return false;
    list.erase(found);
    // This may destroy the owner and with it the entry embedded in it, so the pointer leaves the
    // list first and is not used afterwards.
    entry->DecrementCount();
    return true;
}

// Rotates one element to the front and keeps the order of the rest: index 2 in A B C D gives C A B
// D. Index 0 or one past the end changes nothing.
void GLYPH_MEMORY_MANAGER::MoveEntryToHead(ENTRY_LIST& list, size_t index)
{
    if (index > 0 && index < list.size())
        std::rotate(list.begin(), list.begin() + std::ptrdiff_t(index), list.begin() + std::ptrdiff_t(index) + 1);
}

void GLYPH_MEMORY_MANAGER::ReleaseEntries(ENTRY_LIST& list)
{
    // Releasing can destroy owners whose destructors reach back here: empty first.
    ENTRY_LIST taken;
    taken.swap(list);
    for (GLYPH_MEMORY_OBJECT* entry : taken)
        entry->DecrementCount();
}

// ---------------------------------------------------------------------------------------

GLYPH_MEMORY_MANAGER::GLYPH_MEMORY_MANAGER() = default;

GLYPH_MEMORY_MANAGER::~GLYPH_MEMORY_MANAGER()
{
    std::lock_guard guard(m_lock);
    Flush();
}

void GLYPH_MEMORY_MANAGER::Trace(GLYPH_MEMORY_OBJECT* source, GLYPH_DESC* descriptor) const
{
    if (!tracing())
        return;
    if (source)
        source->CheckSource();
    if (descriptor)
        descriptor->CheckHook();
}

// The result can be another descriptor than the one passed in, and the caller must go on with the
// result. Its glyph may still be unfinished, since CreateGlyph merely starts the work that
// RenderStep carries on.
GLYPH_DESC* GLYPH_MEMORY_MANAGER::Share(GLYPH_DESC* descriptor)
{
    if (!descriptor)
        return nullptr;
    if (descriptor->Manager() == this && descriptor->HasGlyph())
        return descriptor;
    GLYPH_DESC* shared = FindOrRegister(descriptor);
    // Finished, under construction or in a nonzero state: starting again here would discard or
    // repeat work that another holder of the shared descriptor has begun.
    if (shared->HasGlyph() || shared->HasWorkData() || shared->GetState() != 0)
        return shared;
    // Reading the record can succeed and still leave a glyph that is not complete; such a glyph is
    // built like a missing one.
    if (shared->LoadStoredGlyph() && shared->HasGlyph())
        return shared;
    if (tracing())
        shared->CheckHook();
    shared->CreateGlyph();
    return shared;
}

GLYPH_DESC* GLYPH_MEMORY_MANAGER::FindOrRegister(GLYPH_DESC* descriptor)
{
    if (!descriptor)
        return nullptr;
    GLYPH_MEMORY_OBJECT* source = descriptor->Source();
    // Without a source there is nothing to share it under.
    if (!source || !source->GetOwner())
        return descriptor;
    Trace(source, descriptor);
    GLYPH_DESC* found = nullptr;
    // A source with a style name is looked up among the style's glyphs first. A miss there falls
    // through to the ordinary entries, and a new descriptor is registered under one of those, not
    // under the style entry.
    if (!source->GetStyleName().isEmpty())
        if (GLYPH_MEMORY_OBJECT* entry = GetStyleEntry(source, true))
            found = entry->FindMatching(descriptor);
    if (!found) {
        GLYPH_MEMORY_OBJECT* entry = GetEntry(source);
        if (entry)
            found = entry->FindMatching(descriptor);
        if (!found) {
            if (!entry)
                return descriptor;
            Register(descriptor, entry);
            found = descriptor;
        }
    }
    if (found->m_lru_position && found->m_manager == this)
        m_lru.MoveToHeadAt(found->m_lru_position);
    // The request brought a picture that the shared descriptor lacks, so the picture moves over.
    // The local pointer keeps the glyph alive between its release by one descriptor and its
    // attachment to the other.
    if (found != descriptor && !found->HasGlyph() && descriptor->Glyph()) {
        KPTR<GLYPH> glyph(descriptor->Glyph());
        descriptor->ReleaseGlyph();
        found->SetGlyph(glyph.get());
    }
    return found;
}

// Tries three ways in turn: a named entry with the same style name and an unchanged source, the
// source read from the style file if load is set, and a new cache copy. A loaded source is
// returned without being added to the named entries here. ReadStyleGlyphs passes false because it
// fills the entry from its own archive.
GLYPH_MEMORY_OBJECT* GLYPH_MEMORY_MANAGER::GetStyleEntry(GLYPH_MEMORY_OBJECT* source, bool load)
{
    if (!source)
        return nullptr;
    const QString name = source->GetStyleName();
    if (!name.isEmpty()) {
        for (size_t i = 0; i < m_named_entries.size(); ++i) {
            GLYPH_MEMORY_OBJECT* entry = m_named_entries[i];
            if (entry->GetStyleName().compare(name, Qt::CaseInsensitive) == 0 &&
                source->IsSourceUnchanged(entry->GetOwner())) {
                MoveEntryToHead(m_named_entries, i);
                return entry;
            }
        }
    }
    if (load) {
        GLYPH_MEMORY_OBJECT* loaded = source->LoadStyleSource();
        if (loaded && source->IsSourceUnchanged(loaded->GetOwner())) {
            loaded->from_style = 1;
            return loaded;
        }
    }
    GLYPH_MEMORY_OBJECT* copy = source->CloneForCache();
    if (copy)
        AddEntry(m_named_entries, copy);
    return copy;
}

GLYPH_MEMORY_OBJECT* GLYPH_MEMORY_MANAGER::GetEntry(GLYPH_MEMORY_OBJECT* source)
{
    if (!source)
        return nullptr;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        GLYPH_MEMORY_OBJECT* entry = m_entries[i];
        // The pointer test catches a descriptor that was registered before, since Register made
        // the entry itself its source.
        if (entry == source || source->IsSourceUnchanged(entry->GetOwner())) {
            MoveEntryToHead(m_entries, i);
            return entry;
        }
    }
    GLYPH_MEMORY_OBJECT* copy = source->CloneForCache();
    if (copy)
        AddEntry(m_entries, copy);
    return copy;
}

// A pure lookup: unlike GetEntry it neither reorders the entries nor makes a copy for an unknown
// source. The first matching entry decides, even when its answer is null.
GLYPH_DESC* GLYPH_MEMORY_MANAGER::FindOwnPicture(GLYPH_MEMORY_OBJECT* source)
{
    if (!source)
        return nullptr;
    for (GLYPH_MEMORY_OBJECT* entry : m_entries)
        if (entry == source || source->IsSourceUnchanged(entry->GetOwner()))
            return entry->FindOwnPicture();
    return nullptr;
}

void GLYPH_MEMORY_MANAGER::ReadStyleGlyphs(ARCHIVE& archive, GLYPH_MEMORY_OBJECT* source, bool with_descriptors)
{
    if (!source)
        return;
    // Entries left from an earlier reading of the style go first, so the new set does not mix with
    // old descriptors.
    ForgetStyle(source->GetStyleName());
    GLYPH_MEMORY_OBJECT* entry = GetStyleEntry(source, false);
    if (!entry)
        return;
    entry->from_style = 1;
    if (!with_descriptors)
        return;
    entry->stored_glyphs = 1;
    entry->SerializeDescriptors(archive);
    const auto* font = dynamic_cast<const FONT*>(entry->GetOwner());
    // The set's letters lead the list; what follows them is not part of the set and
    // would keep the entry alive through its own source reference, so it goes.
    std::vector<KPTR<GLYPH_DESC>> listed;
    // The walk below removes descriptors from the entry's list, so it runs over a separate list of
    // counted pointers.
    if (const KOBJ_LIST* list = entry->Descriptors())
        for (KOBJ* object : *list)
            listed.emplace_back(static_cast<GLYPH_DESC*>(object));
    bool in_set = true;
    for (const KPTR<GLYPH_DESC>& descriptor : listed) {
        // Once false it stays false: in the order letter, letter, ramp, letter the first two
        // remain and the last two go.
        in_set = in_set && descriptor->IsTypefaceLetter();
        if (!in_set) {
            entry->RemoveDescriptor(descriptor.get());
            continue;
        }
        // These are the steps of Register without AddDescriptor, because reading the archive has
        // already put the descriptor on the entry's list.
        AddToLru(descriptor.get());
        descriptor->m_manager = this;
        if (descriptor->Glyph())
            m_used += descriptor->Glyph()->size;
        descriptor->SetSource(entry);
        if (font)
            descriptor->SetPathName(font->style_name);
    }
}

// Makes the entry the descriptor's source in place of the caller's object, so later edits of that
// object do not reach it. A glyph already attached is counted here; one attached later is counted
// by SetGlyph.
void GLYPH_MEMORY_MANAGER::Register(GLYPH_DESC* descriptor, GLYPH_MEMORY_OBJECT* entry)
{
    descriptor->SetSource(entry);
    entry->AddDescriptor(descriptor);
    AddToLru(descriptor);
    descriptor->m_manager = this;
    if (descriptor->Glyph())
        m_used += descriptor->Glyph()->size;
}

// Room is made before the descriptor joins the list, so it cannot be evicted by its own arrival.
// Its bytes are not in the total yet; the callers add them afterwards, and the total may then pass
// the budget until room is next made.
void GLYPH_MEMORY_MANAGER::AddToLru(GLYPH_DESC* descriptor)
{
    DropUnfinished();
    MakeRoom(0);
    descriptor->m_lru_position = m_lru.AddHead(descriptor);
}

void GLYPH_MEMORY_MANAGER::Unregister(GLYPH_DESC* descriptor)
{
    if (!descriptor)
        return;
    // Held to the end: the lists may be its last holders, and its source's owner is
    // checked after it went.
    KPTR<GLYPH_DESC> hold(descriptor);
    // The bytes are taken off while the descriptor still counts as registered. Clearing the
    // manager pointer next keeps a later release of the glyph from subtracting them again.
    if (descriptor->m_manager == this && descriptor->Glyph())
        m_used -= descriptor->Glyph()->size;
    descriptor->m_manager = nullptr;
    GLYPH_MEMORY_OBJECT* source = descriptor->Source();
    Trace(source, descriptor);
    KPTR<KOBJ> owner(source ? source->GetOwner() : nullptr);
    if (source)
        source->RemoveDescriptor(descriptor);
    if (descriptor->m_lru_position) {
        KOBJ_LIST::POSITION at = descriptor->m_lru_position;
        // Cleared before the removal, so the descriptor does not keep a position whose list node
        // is gone.
        descriptor->m_lru_position = nullptr;
        m_lru.RemoveAt(at);
    }
    // A descriptor counts its source's owner, so it must be let go before the owner's count is
    // tested. If someone else still holds the descriptor, that count stays above 2 and the entry
    // remains.
    hold.Reset();
    // Only the manager's entry list (and the hold here) still have the owner.
    if (owner && owner->RefCount() == 2) {
        // The entry may stand in either list, and the call for the other one finds nothing. The
        // local owner pointer keeps the entry's memory valid through both calls.
        RemoveEntry(m_entries, source);
        RemoveEntry(m_named_entries, source);
    }
}

// A total below zero means the bookkeeping no longer agrees with the glyphs, so everything is
// dropped and counting starts again from 0.
void GLYPH_MEMORY_MANAGER::AdjustUsed(int64_t bytes)
{
    m_used += bytes;
    if (m_used < 0)
        Flush();
}

int64_t GLYPH_MEMORY_MANAGER::GetBudget() const
{
    const DEBUG_OPTIONS* options = current_debug_options();
    return glyph_cache_budget(options ? options->cache_size : 0, heap_max_get());
}

// With a budget of 100 MB, 95 MB used and 10 MB asked for, it evicts until at most 90 MB are used.
// It gives up when nothing can be evicted, so the total can stay over budget. The result tells of
// evictions alone, not of unfinished glyphs dropped first.
bool GLYPH_MEMORY_MANAGER::MakeRoom(int64_t bytes)
{
    const int64_t budget = GetBudget();
    if (m_used + bytes > budget)
        DropUnfinished();
    bool evicted = false;
    while (m_used + bytes > budget) {
        if (!EvictOne())
            break;
        evicted = true;
    }
    return evicted;
}

bool GLYPH_MEMORY_MANAGER::EvictOne()
{
    // The count taken here limits the search to one round. With C at the tail of A B C and still
    // in use, C goes to the head and B is tried next; if all are kept, the loop ends after three
    // tries.
    const int count = m_lru.GetCount();
    for (int i = 0; i < count; ++i) {
        KOBJ_LIST::POSITION tail = m_lru.GetTailPosition();
        GLYPH_DESC* descriptor = as_descriptor(m_lru.GetAt(tail));
        // Held by someone besides the manager's two lists, stored in a style file or the
        // only copy of a picture: kept, and the tail moves on.
        if (!descriptor || descriptor->RefCount() > 2 || descriptor->IsStoredInStyle() ||
            descriptor->MustStayResident()) {
            m_lru.MoveToHeadAt(tail);
            continue;
        }
        Unregister(descriptor);
        return true;
    }
    return false;
}

void GLYPH_MEMORY_MANAGER::DropUnfinished()
{
    // Every registered element is a descriptor (only Register and ReadStyleGlyphs add
    // to the list, both with descriptors): the walk reads them as such.
    for (KOBJ_LIST::POSITION at = m_lru.GetHeadPosition(); at;) {
        auto* descriptor = static_cast<GLYPH_DESC*>(at->object);
        // The step to the next node comes first, because unregistering removes the present one
        // from the list.
        at = at->next;
        const GLYPH* glyph = descriptor->Glyph();
        // Fewer than three references means that the two lists are the sole holders. A glyph still
        // being built therefore survives as long as somebody else holds its descriptor.
        if (glyph && !glyph->complete && descriptor->RefCount() < 3)
            Unregister(descriptor);
    }
}

void GLYPH_MEMORY_MANAGER::Flush()
{
    // Unregistering and releasing can lead back here, for instance through AdjustUsed; the inner
    // call returns and leaves the work to the outer one.
    if (m_flushing)
        return;
    m_flushing = true;
    try {
        const int count = m_lru.GetCount();
        for (int i = 0; i < count && !m_lru.IsEmpty(); ++i)
            Unregister(as_descriptor(m_lru.GetTail()));
        // Whatever is left (never a descriptor once the loop ran) goes with the lists.
        ReleaseEntries(m_named_entries);
        ReleaseEntries(m_entries);
        m_lru.RemoveAll();
        m_used = 0;
    } catch (...) {
        // Without this reset a single exception would turn every later flush into a no-op.
        m_flushing = false;
        throw;
    }
    m_flushing = false;
}

void GLYPH_MEMORY_MANAGER::ForgetStyle(const QString& name)
{
    const auto forget = [](ENTRY_LIST& list, auto matches) {
        for (size_t i = 0; i < list.size();) {
            GLYPH_MEMORY_OBJECT* entry = list[i];
            if (!matches(entry)) {
                ++i;
                continue;
            }
            // Held while its descriptors go: unregistering can remove the entry too.
            KPTR<KOBJ> owner(entry->GetOwner());
            entry->UnregisterAll();
            RemoveEntry(list, entry);
            // Unregistering may have removed other elements as well, so the index is no longer
            // reliable and the scan starts over. It ends because the matching entry has left the
            // list each time.
            i = 0;
        }
    };
    forget(m_entries, [&](GLYPH_MEMORY_OBJECT* e) { return e->GetName() == name; });
    forget(m_named_entries, [&](GLYPH_MEMORY_OBJECT* e) { return e->GetStyleName() == name; });
}

// Drops the glyphs of every font entry whose typeface name equals the given one exactly. Entries
// whose owner is not a font are passed over, and the owner is held while its descriptors go, as in
// ForgetStyle.
void GLYPH_MEMORY_MANAGER::ForgetTypeface(const QString& name)
{
    for (ENTRY_LIST* list : {&m_entries, &m_named_entries}) {
        for (size_t i = 0; i < list->size();) {
            GLYPH_MEMORY_OBJECT* entry = (*list)[i];
            const auto* font = dynamic_cast<const FONT*>(entry->GetOwner());
            if (!font || font->typeface_name != name) {
                ++i;
                continue;
            }
            KPTR<KOBJ> owner(entry->GetOwner());
            entry->UnregisterAll();
            RemoveEntry(*list, entry);
            i = 0;
        }
    }
}

bool GLYPH_MEMORY_MANAGER::IsInLru(const GLYPH_DESC* descriptor) const
{
    return descriptor && m_lru.Find(descriptor) != nullptr;
}

// Compares the books with the lists: each listed descriptor must be in the recency list and point
// back to its entry and owner, and the recomputed glyph sizes must add up to the running total.
// Any difference is reported and answered with a flush, which waits until the walks are over
// because it empties the lists they read.
void GLYPH_MEMORY_MANAGER::SanityCheck()
{
    int64_t total = 0;
    bool faulty = false;
    for (const ENTRY_LIST* list : {&m_entries, &m_named_entries}) {
        for (GLYPH_MEMORY_OBJECT* entry : *list) {
            const KOBJ_LIST* descriptors = entry->Descriptors();
            if (!descriptors || descriptors->IsEmpty())
                continue;
            for (KOBJ* object : *descriptors)
                if (GLYPH* glyph = static_cast<GLYPH_DESC*>(object)->Glyph()) {
                    // Recomputed first, so a glyph whose stored size has gone stale shows up as a
                    // difference in the total.
                    glyph->RecomputeSize();
                    total += glyph->size;
                }
            for (KOBJ* object : *descriptors) {
                const auto* descriptor = static_cast<GLYPH_DESC*>(object);
                if (!IsInLru(descriptor)) {
                    report_error(QStringLiteral("GLYPH DESC NOT FOUND IN LRU LIST!!!"));
                    faulty = true;
                }
                if (descriptor->SourceOwner() != entry->GetOwner() || descriptor->Source() != entry) {
                    report_error(QString::asprintf(" GMO PTR:       0x0%llx,   GMO BACK PTR:       0x0%llx\n",
                                                   static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(entry)),
                                                   static_cast<unsigned long long>(
                                                       reinterpret_cast<uintptr_t>(descriptor->Source()))));
                    report_error(QString::asprintf(
                        " KOBJ PTR:      0x0%llx,   KOBJ BACK PTR:      0x0%llx\n",
                        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(entry->GetOwner())),
                        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(descriptor->SourceOwner()))));
                    faulty = true;
                }
            }
        }
    }
    if (total != m_used) {
        report_error(QString::asprintf("TOTAL GLYPH MEM USED = %lld;  GLYPH MGR SAYS %lld", static_cast<long long>(total),
                                       static_cast<long long>(m_used)));
        Flush();
    } else if (faulty) {
        Flush();
    }
}
