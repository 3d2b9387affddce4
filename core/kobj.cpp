#include "core/kobj.h"

#include "core/archive_queries.h"
#include "core/errors.h"
#include "core/kclass_table.h"
#include "core/kobj_list.h"
#include "platform/archive.h"
#include "platform/archive_release.h"
#include "core/core_registrations.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

// ---------------------------------------------------------------------------------------
// Global state

namespace
{
KCLASS* g_first_kclass = nullptr;   // registry list, newest first
int g_kclass_count = 0;
std::atomic<KCLASS*> g_kclass_cache{nullptr};
std::atomic<uint32_t> g_serial{0};
KOBJ_LANGUAGE_HOOKS g_hooks;

// Every count, temporary list and the non-heap list change under this lock. Made on
// first use, which may be during static initialisation.
std::recursive_mutex& kobj_lock()
{
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

KOBJ_LIST* g_non_heap_list = nullptr;

// Per thread: the temporary list and the stack of addresses just allocated by
// KOBJ::operator new. The stack is per thread so that objects made at the same time on
// two threads cannot take each other's entries.
struct NEW_PUSH_ENTRY {
    const char* address;
    size_t size;
};
thread_local NEW_PUSH_ENTRY t_new_push[KOBJ::new_push_limit];
thread_local int t_new_push_top = -1;

// The thread's temporary list; each element holds one count. An object on it keeps its
// place (plus one) in m_on_temp_list, so that taking it off needs no search and no list
// node is made and freed for each of the many objects a command makes; the last element
// fills the place an object leaves.
using TEMP_LIST = std::vector<KOBJ*>;
thread_local TEMP_LIST* t_temp_list = nullptr;

// Takes the element at the place out of the list (its count stays with the caller). The
// element moved into the place learns its new one, unless it no longer counts itself on
// this list at its old place (it was taken on another thread).
template <typename PLACE_OF>
void take_out_of(TEMP_LIST& list, size_t place, PLACE_OF&& place_of)
{
    KOBJ* last = list.back();
    list.pop_back();
    if (place >= list.size())
        return;
    list[place] = last;
    uint32_t& recorded = place_of(last);
    if (recorded == list.size() + 1)
        recorded = uint32_t(place + 1);
}

// Frees the thread's temporary list when the thread ends.
struct TEMP_LIST_OWNER {
    bool armed = false;
    ~TEMP_LIST_OWNER()
    {
        if (t_temp_list) {
            KOBJ::FreeTempList();
            delete t_temp_list;
            t_temp_list = nullptr;
        }
    }
};
thread_local TEMP_LIST_OWNER t_temp_list_owner;

// Named records for the classes whose bodies are not built (yet): they give names to
// codes and refuse to be created.
struct PLACEHOLDER_CLASS {
    SERIAL_CLASS runtime;
    KCLASS kclass;
};

// The stand-ins made, so that a class registered after them (a lookup ran before its
// floor's registration) takes its code back.
std::vector<KCLASS*> g_placeholders;

void register_placeholders()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (int i = 0; i < kclass_table_size; ++i) {
            const uint32_t code = kclass_code(kclass_table[i].code);
            bool known = false;
            for (KCLASS* k = g_first_kclass; k; k = k->next)
                known = known || k->code == code;
            if (known)
                continue;
            auto* placeholder = new PLACEHOLDER_CLASS;
            placeholder->runtime = {kclass_table[i].name, 1, nullptr, SERIAL_CLASS_OF(KOBJ), nullptr};
            serial_class_register(&placeholder->runtime);
            RegisterKClass(&placeholder->kclass, code, &placeholder->runtime);
            g_placeholders.push_back(&placeholder->kclass);
        }
    });
}
} // namespace

// ---------------------------------------------------------------------------------------
// Registry

void RegisterKClass(KCLASS* record, uint32_t code, const SERIAL_CLASS* runtime_class)
{
    // A record linked twice would close the chain on itself.
    if (record->next || g_first_kclass == record)
        return;
    // A stand-in made for the code before its class registered gives way to it, and no
    // lookup keeps answering with the stand-in.
    for (KCLASS** link = &g_first_kclass; *link; link = &(*link)->next) {
        KCLASS* known = *link;
        if (known->code == code &&
            std::find(g_placeholders.begin(), g_placeholders.end(), known) != g_placeholders.end()) {
            *link = known->next;
            known->next = nullptr;
            --g_kclass_count;
            break;
        }
    }
    g_kclass_cache.store(nullptr, std::memory_order_relaxed);
    record->code = code;
    record->runtime_class = runtime_class;
    record->next = g_first_kclass;
    g_first_kclass = record;
    ++g_kclass_count;
}

KCLASS* FindKClass(uint32_t code)
{
    if (code == 0)
        return nullptr;
    register_placeholders();
    KCLASS* cached = g_kclass_cache.load(std::memory_order_relaxed);
    if (cached && cached->code == code)
        return cached;
    for (KCLASS* k = g_first_kclass; k; k = k->next) {
        if (k->code == code) {
            g_kclass_cache.store(k, std::memory_order_relaxed);
            return k;
        }
    }
    return nullptr;
}

const SERIAL_CLASS* kclass_runtime_class(uint32_t code)
{
    const KCLASS* k = FindKClass(code);
    return k ? k->runtime_class : nullptr;
}

QString kclass_name(uint32_t code)
{
    return kclass_desc_name(FindKClass(code));
}

QString kclass_desc_name(const KCLASS* record)
{
    if (!record || !record->runtime_class)
        return QString();
    return QString::fromLatin1(record->runtime_class->name);
}

int kclass_registered_count()
{
    register_placeholders();
    return g_kclass_count;
}

KCLASS* kclass_first()
{
    register_placeholders();
    return g_first_kclass;
}

uint32_t next_kobj_serial()
{
    return g_serial.fetch_add(1, std::memory_order_relaxed);
}

void set_kobj_language_hooks(const KOBJ_LANGUAGE_HOOKS& hooks)
{
    g_hooks = hooks;
}

const KOBJ_LANGUAGE_HOOKS& kobj_language_hooks()
{
    return g_hooks;
}

// ---------------------------------------------------------------------------------------
// KOBJ's own class records

static SERIAL_OBJECT* create_KOBJ()
{
    return new KOBJ;
}
SERIAL_CLASS KOBJ::class_KOBJ = {"KOBJ", 1, &create_KOBJ, SERIAL_CLASS_OF(SERIAL_OBJECT), nullptr};
const SERIAL_CLASS* KOBJ::GetSerialClass() const
{
    return &class_KOBJ;
}
KCLASS KOBJ::kclass_KOBJ;
KCLASS* KOBJ::GetKClass() const
{
    return &kclass_KOBJ;
}

void register_kobj_classes()
{
    serial_class_register(&KOBJ::class_KOBJ);
    RegisterKClass(&KOBJ::kclass_KOBJ, kclass_code("kobj"), &KOBJ::class_KOBJ);
}

KOBJ* const KOBJ::no_object = reinterpret_cast<KOBJ*>(uintptr_t(0x80000000u));

// ---------------------------------------------------------------------------------------
// Creation and destruction

void* KOBJ::operator new(size_t size)
{
    void* address = ::operator new(size);
    try {
        NewPush(address, size);
    } catch (...) {
        ::operator delete(address);
        throw;
    }
    return address;
}

void KOBJ::operator delete(void* address)
{
    // Only reached when a constructor threw: drop the allocation's entry if it is
    // still waiting on the stack.
    {
        std::lock_guard guard(kobj_lock());
        if (t_new_push_top >= 0 && t_new_push[t_new_push_top].address == address)
            --t_new_push_top;
    }
    ::operator delete(address);
}

void KOBJ::operator delete(KOBJ* object, std::destroying_delete_t)
{
    const bool keep_storage = (object->m_flags & flag_storage_kept) != 0;
    object->~KOBJ();
    if (!keep_storage)
        ::operator delete(static_cast<void*>(object));
}

void KOBJ::NewPush(void* address, size_t size)
{
    std::lock_guard guard(kobj_lock());
    if (++t_new_push_top >= new_push_limit) {
        t_new_push_top = -1;
        throw_program_error("KOBJ::NewPush stack limit");
    }
    t_new_push[t_new_push_top] = {static_cast<const char*>(address), size};
}

KOBJ::KOBJ(KCLASS* record)
{
    Construct(record);
}

KOBJ::KOBJ(const KOBJ& other) : SERIAL_OBJECT(other)
{
    Construct(other.GetKClass());
}

void KOBJ::Construct(KCLASS* record)
{
    if (!record)
        record = &kclass_KOBJ;
    std::lock_guard guard(kobj_lock());
    m_class_code = record->code;
    m_serial = next_kobj_serial();

    // Only the top entry is compared: allocations nest, and an object whose construction
    // makes other objects pops its own entry after theirs. The whole allocation is
    // accepted, so a K object need not start its block.
    const char* self = reinterpret_cast<const char*>(this);
    if (t_new_push_top >= 0) {
        const NEW_PUSH_ENTRY& top = t_new_push[t_new_push_top];
        if (self >= top.address && self < top.address + top.size) {
            --t_new_push_top;
            ++record->instance_count;
            AddToTempList();
            return;
        }
    }
    m_flags |= flag_not_on_heap;
    if (!g_non_heap_list)
        g_non_heap_list = new KOBJ_LIST;
    g_non_heap_list->AddHead(this);
}

KOBJ::~KOBJ()
{
    if (m_flags & flag_not_on_heap) {
        std::unique_lock guard(kobj_lock());
        ++m_count;
        if (g_non_heap_list) {
            g_non_heap_list->Remove(this);
            // Temporaries are not freed here when the last one goes: a member object
            // can be the last, in the middle of a command. Each thread frees its own
            // list when it ends.
            if (g_non_heap_list->IsEmpty()) {
                delete g_non_heap_list;
                g_non_heap_list = nullptr;
            }
        }
        --m_count;
    } else if (m_on_temp_list) {
        // Only reached when a derived constructor threw: the storage goes, so the
        // temporary list must not keep pointing at it.
        std::lock_guard guard(kobj_lock());
        const size_t place = m_on_temp_list - 1;
        m_on_temp_list = 0;
        if (t_temp_list && place < t_temp_list->size() && (*t_temp_list)[place] == this)
            take_out_of(*t_temp_list, place, [](KOBJ* object) -> uint32_t& { return object->m_on_temp_list; });
    }
    m_class_code = 0;
}

// ---------------------------------------------------------------------------------------
// Reference counts and temporaries

void KOBJ::AddToTempList()
{
    if (m_on_temp_list)
        return;
    std::lock_guard guard(kobj_lock());
    if (!t_temp_list) {
        t_temp_list = new TEMP_LIST;
        t_temp_list_owner.armed = true;   // makes the thread free the list when it ends
    }
    t_temp_list->push_back(this);
    IncrementCount();   // the list's count, taken while the object is not marked as on it
    m_on_temp_list = uint32_t(t_temp_list->size());
}

void KOBJ::RemoveFromTempList()
{
    if (!m_on_temp_list)
        return;
    std::lock_guard guard(kobj_lock());
    const size_t place = m_on_temp_list - 1;
    m_on_temp_list = 0;
    // Taken on another thread, the object stays on its creator's list, which keeps its
    // count until that thread frees the list.
    if (!t_temp_list || place >= t_temp_list->size() || (*t_temp_list)[place] != this)
        return;
    take_out_of(*t_temp_list, place, [](KOBJ* object) -> uint32_t& { return object->m_on_temp_list; });
    DecrementCount();
}

void KOBJ::FreeTempList()
{
    TEMP_LIST taken;
    {
        std::lock_guard guard(kobj_lock());
        if (!t_temp_list || t_temp_list->empty())
            return;
        taken.swap(*t_temp_list);
        t_temp_list->reserve(taken.capacity());
        for (KOBJ* object : taken)
            object->m_on_temp_list = 0;
    }
    // Released outside the lock, the newest first; objects nobody took are deleted here,
    // and whatever their destructors make goes on a fresh list.
    for (auto object = taken.rbegin(); object != taken.rend(); ++object)
        (*object)->DecrementCount();
}

int KOBJ::TempListCount()
{
    std::lock_guard guard(kobj_lock());
    return t_temp_list ? int(t_temp_list->size()) : 0;
}

void KOBJ::IncrementCount()
{
    std::lock_guard guard(kobj_lock());
    ++m_count;
    if (m_on_temp_list)
        RemoveFromTempList();
}

void KOBJ::DecrementCount()
{
    int32_t count;
    {
        std::lock_guard guard(kobj_lock());
        if (m_count < 1)
            throw_program_error("DecrementCount: trying to decrement a reference count of 0");
        count = --m_count;
        if (count == 0 && !(m_flags & flag_not_on_heap))
            --GetKClass()->instance_count;
    }
    if (count > 1)
        return;
    if (count == 0) {
        if (!(m_flags & flag_not_on_heap))
            delete this;
        return;
    }
    if ((m_flags & flag_list_head) && HasRunAfterHead()) {
        // The run's mutual links would keep a parentless run alive after its last outside
        // holder went: break it, holding the head meanwhile.
        m_flags &= ~flag_list_head;
        IncrementCount();
        ReleaseHeadRun();
        DecrementCount();
    }
}

bool KOBJ::HoldForArchive()
{
    IncrementCount();
    return true;
}

void KOBJ::ReleaseFromArchive()
{
    // After a failed read nothing takes the object: it goes now, not at the next idle pass.
    if (!archive_releasing_failed_read() && RefCount() == 1 && !(m_flags & flag_not_on_heap))
        AddToTempList();
    DecrementCount();
}

void KOBJ::Release(KOBJ* object)
{
    if (object && object != no_object)
        object->DecrementCount();
}

bool KOBJ::HasRunAfterHead() const
{
    return false;
}

void KOBJ::ReleaseHeadRun()
{
}

// ---------------------------------------------------------------------------------------
// Counted references

void KOBJ::SetPtr(KOBJ*& slot, KOBJ* object)
{
    if (slot == object)
        return;
    KOBJ* old = slot;
    // Take the new reference before releasing the old one, so that setting a slot to
    // an object that only the old one holds never frees it on the way.
    if (object && object != no_object)
        object->IncrementCount();
    slot = object;
    Release(old);
}

void KOBJ::UnsetPtr(KOBJ** slot)
{
    if (!slot)
        throw_program_error("KOBJ::UnsetPtr(): trying to unset NULL pointer address");
    KOBJ* old = *slot;
    *slot = nullptr;
    Release(old);
}

void KOBJ::InitPtr(KOBJ*& slot, KOBJ* object)
{
    slot = nullptr;
    SetPtr(slot, object);
}

void KOBJ::CopyPtr(KOBJ*& slot, KOBJ* const& other)
{
    slot = nullptr;
    SetPtr(slot, other);
}

KOBJ*& KOBJ::AssignPtr(KOBJ*& slot, KOBJ* object)
{
    SetPtr(slot, object);
    return slot;
}

KOBJ*& KOBJ::AssignPtrFromPtr(KOBJ*& slot, KOBJ* const& other)
{
    SetPtr(slot, other);
    return slot;
}

void KOBJ::CopyOnWrite(KOBJ*& slot)
{
    KOBJ* object = slot;
    if (!object || object == no_object || object->m_count <= 1)
        return;
    // A command that has just returned the object as its result does not force a copy.
    if (g_hooks.clear_frame_result)
        g_hooks.clear_frame_result(object);
    if (object->m_count > 1)
        SetPtr(slot, CloneOrNull(object));
}

void KOBJ::SerializePtr(KOBJ*& slot, ARCHIVE& archive, const SERIAL_CLASS* runtime_class)
{
    ARCHIVE_DOCUMENT* document = archive_document(archive);
    if (archive.IsStoring()) {
        KOBJ* object = slot == no_object ? nullptr : slot;
        if (!object) {
            archive.WriteObject(nullptr);
            return;
        }
        if (!object->IsKindOf(runtime_class)) {
            const QString text = QString::fromLatin1(runtime_class->name) + " pointer is pointing to a " +
                                 object->GetClassName();
            set_message_text(text);
            throw DIVUD_EXCEPTION(text, DIVUD_EXCEPTION::already_reported);
        }
        if (document && archive_shares_objects(archive) && object->IsSharable(archive.Document()) &&
            !archive.IsStored(object))
            object = document->ShareEquivalent(object);
        if (document && !archive.IsStored(object))
            document->NoteReferencedObject(object);
        archive.WriteObject(object);
        return;
    }

    SERIAL_OBJECT* read = archive.ReadObject(SERIAL_CLASS_OF(KOBJ));
    auto* object = static_cast<KOBJ*>(read);
    if (object && !object->IsKindOf(runtime_class))
        archive.Fail(ARCHIVE_ERROR::badClass);
    if (object && document && archive.LastObjectWasNew())
        document->NoteReferencedObject(object);
    SetPtr(slot, object);
}

// ---------------------------------------------------------------------------------------
// Object operations

uint32_t KOBJ::Touch()
{
    m_serial = next_kobj_serial();
    return m_serial;
}

KOBJ* KOBJ::CloneOrNull(const KOBJ* object)
{
    return object && object != no_object ? object->Clone() : nullptr;
}

bool KOBJ::IsSameClass(const KOBJ* other) const
{
    return other && GetSerialClass() == other->GetSerialClass();
}

void KOBJ::ThrowBadInput() const
{
    const QString text = "Error in input file: bad " + GetClassName();
    set_message_text(text);
    throw DIVUD_EXCEPTION(text, DIVUD_EXCEPTION::already_reported);
}

uintptr_t KOBJ::PackSysVarBinding(unsigned row, unsigned index)
{
    return 1u | ((row & 0x7FFFu) << 1) | (uintptr_t(index & 0xFFFFu) << 16);
}

KOBJ* KOBJ::GetVar() const
{
    if (m_binding == 0 || (m_binding & 1))
        return nullptr;
    auto* var = reinterpret_cast<KOBJ*>(m_binding);
    return var->IsVariable() ? var : nullptr;
}

bool KOBJ::GetSysVarBinding(unsigned* row, unsigned* index) const
{
    if (!(m_binding & 1))
        return false;
    *row = unsigned((m_binding >> 1) & 0x7FFF);
    *index = unsigned((m_binding >> 16) & 0xFFFF);
    return true;
}

QString KOBJ::GetVariableName() const
{
    return g_hooks.variable_name ? g_hooks.variable_name(this) : QString();
}

QString KOBJ::ToCommandText() const
{
    // Keeps the break-point markers and is not learned.
    return object_to_command_text(this, 0x20000);
}

QString object_to_command_text(const KOBJ* object, int options)
{
    if (!object || object == KOBJ::no_object || object->IsProgramStep())
        return QString();
    KNODE* action = object->GetAction();
    if (!action || !kobj_language_hooks().action_to_command_text)
        return QString();
    return kobj_language_hooks().action_to_command_text(action, options);
}

KNODE* KOBJ::GetAction() const
{
    return nullptr;
}

bool KOBJ::IsProgramStep() const
{
    return false;
}

bool KOBJ::IsVariable() const
{
    return false;
}

void KOBJ::EditDone(KOBJ*)
{
}

KOBJ* KOBJ::Clone() const
{
    return nullptr;
}

RESCALABLE* KOBJ::GetRescalable()
{
    return nullptr;
}

QString KOBJ::GetClassName() const
{
    return kclass_desc_name(GetKClass());
}

bool KOBJ::IsSharable(SERIAL_OBJECT*) const
{
    return false;
}

bool KOBJ::IsEquivalent(const KOBJ* other) const
{
    if (other == this)
        return true;
    return other && GetSerialClass() == other->GetSerialClass();
}

bool KOBJ::IsSimilar(const KOBJ* other) const
{
    return IsEquivalent(other);
}
