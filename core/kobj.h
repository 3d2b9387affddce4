// KOBJ: the reference-counted base of every model, effect, motion, shader, language and
// settings object. An object carries its class code, a serial number that doubles as its
// change stamp, a reference count and flag bits. A new heap object belongs to its
// creating thread's temporary list until a counted reference takes it; objects hold each
// other only through counted references (KPTR), under one global lock.
#pragma once

#include "platform/serial_class.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <new>

class ARCHIVE;
class KNODE;
class RESCALABLE;
class KOBJ;

// A class code from its one to four characters, first character most significant:
// "kobj" is 0x6B6F626A, "sym" 0x0073796D.
constexpr uint32_t kclass_code(const char* text)
{
    uint32_t code = 0;
    for (int i = 0; i < 4 && text[i]; ++i)
        code = (code << 8) | static_cast<unsigned char>(text[i]);
    return code;
}

// The registry record of one K class.
struct KCLASS {
    KCLASS* next = nullptr;
    uint32_t code = 0;
    const SERIAL_CLASS* runtime_class = nullptr;
    int32_t instance_count = 0;   // live heap instances
};

void RegisterKClass(KCLASS* record, uint32_t code, const SERIAL_CLASS* runtime_class);
KCLASS* FindKClass(uint32_t code);
const SERIAL_CLASS* kclass_runtime_class(uint32_t code);
QString kclass_name(uint32_t code);
QString kclass_desc_name(const KCLASS* record);
// Number of registered classes (all of the class table once start-up is done).
int kclass_registered_count();
// The first registered record, for walks over the registry (newest first).
KCLASS* kclass_first();

uint32_t next_kobj_serial();

// Hooks through which the object core reaches the command language, which is built on
// top of it. Unset hooks act as if the language had nothing to say.
struct KOBJ_LANGUAGE_HOOKS {
    // Frees the current command frame's result; with an object, only when it holds it.
    void (*clear_frame_result)(KOBJ* object) = nullptr;
    // Completes an object's creating action (KOBJ::GetAction) and writes it as command text.
    QString (*action_to_command_text)(KNODE* action, int options) = nullptr;
    // The full name of the variable (or "@name[index]") that holds an object.
    QString (*variable_name)(const KOBJ* object) = nullptr;
};
void set_kobj_language_hooks(const KOBJ_LANGUAGE_HOOKS& hooks);
const KOBJ_LANGUAGE_HOOKS& kobj_language_hooks();

class KOBJ : public SERIAL_OBJECT {
    DECLARE_SERIAL_CLASS(KOBJ)

public:
    enum : uint32_t {
        flag_selected = 0x01,        // selected mark of display nodes
        flag_list_head = 0x02,       // first node of a parentless sibling run
        flag_sysvar_created = 0x08,  // made by a system variable's getter on first read
        flag_not_on_heap = 0x40,     // static, member or local: never deleted by counting
        flag_storage_kept = 0x80,    // operator delete leaves the storage alone
        flag_display_node = 0x100,   // a display node (set by its constructors): tree walks test it
        flag_tree_root = 0x200,      // the root of a display tree, from its construction to its destruction
    };

    // A slot holding this marker means "no object given" and holds no count.
    static KOBJ* const no_object;
    static constexpr int new_push_limit = 100;
    static KCLASS kclass_KOBJ;

    explicit KOBJ(KCLASS* record = nullptr);
    // A copy is a new object of the same class: its header is fresh, never copied.
    KOBJ(const KOBJ& other);
    KOBJ& operator=(const KOBJ&) { return *this; }
    ~KOBJ() override;

    static void* operator new(size_t size);
    static void operator delete(KOBJ* object, std::destroying_delete_t);
    static void operator delete(void* address);
    static void* operator new(size_t, void* place) { return place; }

    // Reference counts and temporaries.
    void IncrementCount();
    void DecrementCount();
    static void Release(KOBJ* object);   // DecrementCount; null and the marker are ignored
    void AddToTempList();
    void RemoveFromTempList();
    static void FreeTempList();
    static int TempListCount();
    static void NewPush(void* address, size_t size);
    // An archive's hold is a count; at the archive's end an object that only the archive
    // held goes to the temporary list, so that a read's result can still be taken.
    bool HoldForArchive() override;
    void ReleaseFromArchive() override;

    // Counted references held in plain KOBJ* slots.
    static void SetPtr(KOBJ*& slot, KOBJ* object);
    static void UnsetPtr(KOBJ** slot);
    static void InitPtr(KOBJ*& slot, KOBJ* object);
    static void CopyPtr(KOBJ*& slot, KOBJ* const& other);
    static KOBJ*& AssignPtr(KOBJ*& slot, KOBJ* object);
    static KOBJ*& AssignPtrFromPtr(KOBJ*& slot, KOBJ* const& other);
    static void CopyOnWrite(KOBJ*& slot);
    // Writes or reads one counted reference; the object must be of the class given.
    static void SerializePtr(KOBJ*& slot, ARCHIVE& archive, const SERIAL_CLASS* runtime_class);

    uint32_t Touch();
    static KOBJ* CloneOrNull(const KOBJ* object);
    bool IsSameClass(const KOBJ* other) const;
    [[noreturn]] void ThrowBadInput() const;

    uint32_t ClassCode() const { return m_class_code; }
    uint32_t Serial() const { return m_serial; }
    int32_t RefCount() const { return m_count; }
    uint32_t Flags() const { return m_flags; }
    void SetFlags(uint32_t bits) { m_flags |= bits; }
    void ClearFlags(uint32_t bits) { m_flags &= ~bits; }
    bool OnTempList() const { return m_on_temp_list != 0; }

    // Binding to the language variable that holds the object: 0 none, a VAR object
    // (bit 0 clear), or a system-variable reference (bit 0 set, row in bits 1-15,
    // element index in bits 16-31).
    uintptr_t Binding() const { return m_binding; }
    void SetBinding(uintptr_t binding) { m_binding = binding; }
    static uintptr_t PackSysVarBinding(unsigned row, unsigned index);
    KOBJ* GetVar() const;
    // The system-variable row and element index of a bound object; false when unbound.
    bool GetSysVarBinding(unsigned* row, unsigned* index) const;
    QString GetVariableName() const;

    QString ToCommandText() const;

    // Overridable operations.
    virtual KCLASS* GetKClass() const;
    // The command language's action that makes the object as it is (a node of the
    // language's program, which the language's objects answer as their ACTION); null when
    // no command makes it.
    virtual KNODE* GetAction() const;
    // Whether the object is itself a step of a compiled program rather than something a
    // command makes: it has no command text of its own (ToCommandText), though GetAction
    // answers the step. The language's actions say so.
    virtual bool IsProgramStep() const;
    // Whether the object is a variable that holds another (what a binding names, GetVar):
    // the language's value records say so.
    virtual bool IsVariable() const;
    // Called after an edit of the object with the edited copy.
    virtual void EditDone(KOBJ* edited);
    virtual KOBJ* Clone() const;
    virtual RESCALABLE* GetRescalable();
    virtual QString GetClassName() const;
    virtual bool IsSharable(SERIAL_OBJECT* document) const;
    // Same class and equal fields; counted references compare by identity.
    virtual bool IsEquivalent(const KOBJ* other) const;
    virtual bool IsSimilar(const KOBJ* other) const;

protected:
    // A marked list head with nodes after it, whose last outside holder lets go while
    // the run still holds it, has its run broken here (node trees do it).
    virtual bool HasRunAfterHead() const;
    virtual void ReleaseHeadRun();

private:
    void Construct(KCLASS* record);

    uint32_t m_class_code = 0;
    uint32_t m_serial = 0;
    int32_t m_count = 0;
    uint32_t m_flags = 0;
    uint32_t m_on_temp_list = 0;
    uintptr_t m_binding = 0;
};

// Text for a null object, an action or an object without a creating action is empty.
QString object_to_command_text(const KOBJ* object, int options);

// A counted reference to an object of class T.
template <class T>
class KPTR {
public:
    KPTR() = default;
    KPTR(T* object) { KOBJ::InitPtr(m_slot, object); }
    KPTR(const KPTR& other) { KOBJ::CopyPtr(m_slot, other.m_slot); }
    KPTR& operator=(const KPTR& other)
    {
        KOBJ::AssignPtrFromPtr(m_slot, other.m_slot);
        return *this;
    }
    KPTR& operator=(T* object)
    {
        KOBJ::SetPtr(m_slot, object);
        return *this;
    }
    ~KPTR()
    {
        if (m_slot)
            KOBJ::UnsetPtr(&m_slot);
    }

    T* get() const { return IsMarker() || !m_slot ? nullptr : static_cast<T*>(m_slot); }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool IsMarker() const { return m_slot == KOBJ::no_object; }
    void Reset() { KOBJ::UnsetPtr(&m_slot); }
    void SetMarker() { KOBJ::SetPtr(m_slot, KOBJ::no_object); }
    void CopyOnWrite() { KOBJ::CopyOnWrite(m_slot); }
    KOBJ*& Slot() { return m_slot; }

    // Writes or reads the reference; a loaded object of another class is refused.
    void Serialize(ARCHIVE& archive) { KOBJ::SerializePtr(m_slot, archive, T::StaticSerialClass()); }

private:
    KOBJ* m_slot = nullptr;
};

// Declares a K class inside its body: its runtime class record and its KCLASS record.
#define DECLARE_KCLASS(CLASS)                     \
    DECLARE_SERIAL_CLASS(CLASS)                   \
public:                                           \
    static KCLASS kclass_##CLASS;                 \
    KCLASS* GetKClass() const override;           \
                                                  \
private:

// Defines a K class that archives recreate (default constructor) with its schema number
// and class code, and register_class_CLASS(), which registers both its records: the file's
// registration calls it at start-up.
#define IMPLEMENT_KCLASS(CLASS, BASE, SCHEMA, CODE)                                                    \
    DEFINE_SERIAL_CLASS_RECORD(CLASS, BASE, SCHEMA)                                                    \
    KCLASS CLASS::kclass_##CLASS;                                                                      \
    KCLASS* CLASS::GetKClass() const { return &kclass_##CLASS; }                                       \
    static void register_class_##CLASS()                                                               \
    {                                                                                                  \
        serial_class_register(&CLASS::class_##CLASS);                                                  \
        RegisterKClass(&CLASS::kclass_##CLASS, kclass_code(CODE), SERIAL_CLASS_OF(CLASS));             \
    }
