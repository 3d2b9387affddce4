// Object editing and object text: every object that can name the command call that would
// create it (its GetAction slot) can be written as command text (`obj2str`), edited in
// place by re-running that call with some arguments changed (`edit`, and assignment to a
// member such as obj:width = 3), read one argument at a time (`extract`, and the member
// read obj:width), and given a private copy of a shared part (`unique`).
//
// Editing keeps the object's identity: the re-created object's state is moved into the
// edited one, so every variable and node that held it sees the change. The move is per
// class (register_object_contents_mover); a class without one cannot be edited in place.
#pragma once

#include <QString>
#include <cstdint>

struct KVAL;
struct COMMAND_TABLE_ENTRY;
struct PARAMETER_TABLE_ENTRY;
class ACTION;
class KOBJ;
struct SERIAL_CLASS;

// ---- the creating action ----
// The completed action that would re-create the object (its GetAction call with every
// parameter filled in), or null. The current frame's built-action slot is cleared; the
// action lives on the temporary list until the next idle pass or until someone holds it.
ACTION* object_create_action(KOBJ* object);

// ---- moving state between objects of one class ----
// Moves the source's state into the target, leaving the target's identity (address,
// reference count, flags, naming link, tree links) alone and the source an empty shell
// that its destructor can release.
using OBJECT_CONTENTS_MOVER = void (*)(KOBJ* target, KOBJ* source);
// One mover per exact runtime class; a second registration replaces the first.
void register_object_contents_mover(const SERIAL_CLASS* runtime_class, OBJECT_CONTENTS_MOVER mover);
// The mover of the object's exact class, or null.
OBJECT_CONTENTS_MOVER object_contents_mover(const KOBJ* object);
// The mover of a class whose assignment moves its fields and whose bases' assignments
// keep their headers and links (KOBJ, KNODE and RESCALABLE do).
template <class T>
void move_assign_contents(KOBJ* target, KOBJ* source)
{
    // Classes with a copy constructor of their own still assign member by member, which
    // is what is wanted here.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-copy"
#endif
    static_cast<T&>(*target) = static_cast<T&&>(static_cast<T&>(*source));
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
}
template <class T>
void register_assignable_class()
{
    register_object_contents_mover(T::StaticSerialClass(), &move_assign_contents<T>);
}
// Nothing when the source is null or the target itself. Objects of different classes
// are the program error "edit changed object type"; a class without a mover is the
// program error "edit: no way to replace the contents of <class>". The target takes a
// fresh change stamp and, when it has a RESCALABLE part, stays in the ring at its address.
void replace_object_contents(KOBJ* target, KOBJ* source);

// ---- the commands ----
// `edit` options besides the list values.
struct EDIT_OPTIONS {
    int32_t delete_from = 0;   // first list value replaced (1-based); 0 none
    int32_t thru = 0;          // last list value replaced; below delete_from means delete_from
    int32_t insert_at = 0;     // where new list values go; 0 at delete_from (appended when 0)
    bool relative = false;     // numbers are added to the creating call's numbers
    KOBJ* all = nullptr;       // an object of the same class whose state is copied over
    bool conservative = false; // drop list values only while new ones replace them
};
// Edits the object with the values (cells as the `edit` list holds them: keyword and
// option names marked KM_KEYWORD/KM_OPTION, values taken as written) and returns it, also
// as the current frame's result. Null gives null.
KOBJ* edit_object(KOBJ* object, const KVAL* values, int count, const EDIT_OPTIONS& options);
// The `edit` command: the list values are the running command's list argument.
KOBJ* cmd_edit(KOBJ* object, int list_count, int32_t delete_from, int32_t thru, int32_t insert_at,
               int32_t relative, KOBJ* all, int32_t conservative);
// The `extract` command and member reads: the value (a copy) of the named parameter of
// the object's creating call is left in the current frame's result. For a list parameter
// index 0 gives the number of its values, index n its n-th value; other parameters
// ignore the index.
void cmd_extract(KOBJ* object, const KVAL& name, int32_t index);
// The `unique` command: the object's named part becomes a duplicate of its own, which is
// returned (also as the frame's result); 0 (null) when the part is no object or cannot be
// duplicated.
KOBJ* cmd_unique(KOBJ* object, const KVAL& name, int32_t index);
// The `obj2str` command: the object as command text. Without learn the separator
// markers become a blank and a tab.
QString cmd_obj2str(KOBJ* object, int32_t learn);
// The `objds` command: does nothing in this build.
void cmd_objds();

// Member access of expressions: obj:name[subscript] reads, obj:name[subscript] = value
// edits (the value replaces the subscript-th value of a list; 0 appends to a list).
void extract_member(KOBJ* object, const KVAL& name, int32_t subscript);
void edit_member(KOBJ* object, const KVAL& name, const KVAL& value, int32_t subscript);

// The name a message uses for an object: the variable (or "@name") that holds it, with
// *named set; else its class name, with *named cleared.
QString object_label(const KOBJ* object, bool* named = nullptr);

// ---- rows ----
void glue_edit(KVAL* cells, int list_count);
void glue_extract(KVAL* cells, int list_count);
void glue_unique(KVAL* cells, int list_count);
void glue_obj2str(KVAL* cells, int list_count);
extern const PARAMETER_TABLE_ENTRY edit_params[];
extern const PARAMETER_TABLE_ENTRY extract_params[];
extern const PARAMETER_TABLE_ENTRY unique_params[];
extern const PARAMETER_TABLE_ENTRY obj2str_params[];

// What editing needs of the title model, built later. Unset: nothing is cleared.
struct OBJECT_TEXT_HOOKS {
    // Clears the current title document's attach node while a creating command runs
    // again for `edit`, and gives the node to put back (null: none).
    KOBJ* (*take_attach_node)() = nullptr;
    void (*restore_attach_node)(KOBJ* node) = nullptr;
};
void set_object_text_hooks(const OBJECT_TEXT_HOOKS& hooks);
const OBJECT_TEXT_HOOKS& object_text_hooks();

// Installs the member-access hooks of the evaluator (done when the library loads; call
// again after replacing the evaluator's hooks wholesale) and the movers of the object
// classes the language's own commands make.
void install_object_text_hooks();
