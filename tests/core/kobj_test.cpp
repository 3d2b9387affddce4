#include "core/errors.h"
#include "core/kclass_table.h"
#include "core/kobj.h"
#include "core/kobj_list.h"
#include "test_objects.h"

#include <QSet>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace
{
int live_test_objects()
{
    return TEST_OBJ::kclass_TEST_OBJ.instance_count;
}

// Runs a body and expects the program error with this text.
template <class F>
void expect_program_error(F body, const char* text)
{
    try {
        body();
        FAIL() << "expected: " << text;
    } catch (const DIVUD_EXCEPTION& e) {
        EXPECT_EQ(e.Code(), DIVUD_EXCEPTION::program_error);
        EXPECT_EQ(e.Text(), QString(text));
    }
}

// The class table's rows whose classes this program has no record of: the floors above
// the core, which its tests do not link, stand in with records no archive can make.
std::vector<const KCLASS_ROW*> stand_in_rows()
{
    std::vector<const KCLASS_ROW*> rows;
    for (int i = 0; i < kclass_table_size; ++i) {
        const KCLASS* record = FindKClass(kclass_code(kclass_table[i].code));
        if (record && record->runtime_class && !record->runtime_class->factory && record->runtime_class->schema != 0xFFFF)
            rows.push_back(&kclass_table[i]);
    }
    return rows;
}

class KobjTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        KOBJ::FreeTempList();
        EXPECT_EQ(live_test_objects(), 0) << "an object leaked or was freed twice";
    }
};
} // namespace

TEST(KclassRegistry, AllClassesOfTheTableAreRegisteredUnderTheirCodes)
{
    // 182 classes of the program plus the three test classes.
    EXPECT_EQ(kclass_registered_count(), kclass_table_size + 3);
    EXPECT_EQ(kclass_table_size, 182);
    QSet<uint32_t> codes;
    for (int i = 0; i < kclass_table_size; ++i) {
        const uint32_t code = kclass_code(kclass_table[i].code);
        EXPECT_FALSE(codes.contains(code)) << kclass_table[i].code;
        codes.insert(code);
        EXPECT_EQ(kclass_name(code), QString(kclass_table[i].name)) << kclass_table[i].code;
    }
}

TEST(KclassRegistry, CodesAndLookups)
{
    struct ROW {
        const char* code;
        uint32_t value;
        const char* name;
    } rows[] = {
        {"kobj", 0x6B6F626A, "KOBJ"}, {"sym", 0x0073796D, "KSYM"}, {"pgm", 0x0070676D, "PGM"},
        {"var", 0x00766172, "VAR"},   {"cpl", 0x0063706C, "CPLFRAME"}, {"pt ", 0x00707420, "PT"},
        {"gd  ", 0x67642020, "GLYPH_DESC"}, {"tsto", 0x7473746F, "TEST_OBJ"},
    };
    for (const ROW& row : rows) {
        EXPECT_EQ(kclass_code(row.code), row.value) << row.code;
        ASSERT_NE(FindKClass(row.value), nullptr) << row.code;
        EXPECT_EQ(kclass_name(row.value), QString(row.name));
        // Found again through the one-entry cache.
        EXPECT_EQ(FindKClass(row.value)->code, row.value);
    }
    EXPECT_EQ(FindKClass(0), nullptr);
    EXPECT_EQ(FindKClass(kclass_code("zzzz")), nullptr);
    EXPECT_EQ(kclass_desc_name(nullptr), QString());
    // A class of a floor this program does not link stands in under its name, and an
    // archive cannot create it.
    const std::vector<const KCLASS_ROW*> stand_ins = stand_in_rows();
    EXPECT_GT(stand_ins.size(), 100u);
    for (const KCLASS_ROW* row : stand_ins) {
        const SERIAL_CLASS* record = kclass_runtime_class(kclass_code(row->code));
        EXPECT_STREQ(record->name, row->name);
        EXPECT_EQ(record->CreateObject(), nullptr) << row->name;
    }
}

// A lookup before a floor's classes have registered makes stand-ins for the codes not yet
// known; the class registered afterwards takes its code back: found by the next lookup
// (not the stand-in the one-entry cache held), and counted and walked over once.
TEST(KclassRegistry, AClassRegisteredAfterALookupTakesItsCodeFromTheStandIn)
{
    // A class of a floor above this program's.
    const std::vector<const KCLASS_ROW*> stand_ins = stand_in_rows();
    ASSERT_FALSE(stand_ins.empty());
    const uint32_t code = kclass_code(stand_ins.back()->code);
    const KCLASS* stand_in = FindKClass(code);
    ASSERT_NE(stand_in, nullptr);
    ASSERT_EQ(stand_in->runtime_class->CreateObject(), nullptr) << "not a stand-in";
    const int count = kclass_registered_count();
    static SERIAL_CLASS runtime = {stand_ins.back()->name, 1, nullptr, SERIAL_CLASS_OF(KOBJ), nullptr};
    static KCLASS record;
    RegisterKClass(&record, code, &runtime);
    EXPECT_EQ(FindKClass(code), &record);
    EXPECT_EQ(kclass_registered_count(), count);
    int with_code = 0;
    for (const KCLASS* k = kclass_first(); k; k = k->next)
        with_code += k->code == code ? 1 : 0;
    EXPECT_EQ(with_code, 1);
    // Registered again (a second composition), nothing changes.
    RegisterKClass(&record, code, &runtime);
    EXPECT_EQ(kclass_registered_count(), count);
}

TEST_F(KobjTest, ReferenceCountsAndTemporaries)
{
    struct CASE {
        const char* name;
        void (*run)();
    };
    const CASE cases[] = {
        {"an unreferenced heap object is freed by the next temporary sweep",
         [] {
             auto* object = new TEST_OBJ(1);
             EXPECT_EQ(object->RefCount(), 1);   // the thread's temporary list
             EXPECT_TRUE(object->OnTempList());
             EXPECT_EQ(live_test_objects(), 1);
             KOBJ::FreeTempList();
             EXPECT_EQ(live_test_objects(), 0);
         }},
        {"a counted reference takes the object off the list with count 1",
         [] {
             KPTR<TEST_OBJ> held = new TEST_OBJ(2);
             EXPECT_FALSE(held->OnTempList());
             EXPECT_EQ(held->RefCount(), 1);
             KOBJ::FreeTempList();
             EXPECT_EQ(held->RefCount(), 1);
             EXPECT_EQ(live_test_objects(), 1);
         }},
        {"the last released reference deletes the object",
         [] {
             KPTR<TEST_OBJ> a = new TEST_OBJ(3);
             KPTR<TEST_OBJ> b = a;
             EXPECT_EQ(a->RefCount(), 2);
             a.Reset();
             EXPECT_EQ(live_test_objects(), 1);
             b.Reset();
             EXPECT_EQ(live_test_objects(), 0);
         }},
        {"a local object is never deleted by counting and leaves the non-heap list",
         [] {
             TEST_OBJ local(4);
             EXPECT_TRUE(local.Flags() & KOBJ::flag_not_on_heap);
             EXPECT_EQ(local.RefCount(), 1);   // the non-heap list
             {
                 KPTR<TEST_OBJ> held = &local;
                 EXPECT_EQ(local.RefCount(), 2);
             }
             EXPECT_EQ(local.RefCount(), 1);
             EXPECT_EQ(live_test_objects(), 0);   // not counted as an instance
         }},
        {"a member object holding a child releases it on destruction",
         [] {
             {
                 TEST_OBJ local(5);
                 local.child = new TEST_OBJ(6);
                 EXPECT_EQ(live_test_objects(), 1);
             }
             EXPECT_EQ(live_test_objects(), 0);
         }},
        {"setting a slot to the object it holds changes no count",
         [] {
             KPTR<TEST_OBJ> held = new TEST_OBJ(7);
             TEST_OBJ* same = held.get();
             held = same;
             EXPECT_EQ(same->RefCount(), 1);
         }},
        {"the no-object marker holds no count",
         [] {
             KPTR<TEST_OBJ> slot = new TEST_OBJ(8);
             slot.SetMarker();   // releases the old object
             EXPECT_TRUE(slot.IsMarker());
             EXPECT_EQ(slot.get(), nullptr);
             EXPECT_EQ(live_test_objects(), 0);
             auto* next = new TEST_OBJ(9);
             slot = next;   // takes a count, releases nothing
             EXPECT_EQ(next->RefCount(), 1);
             slot.SetMarker();
             slot.Reset();   // unsetting the marker releases nothing
         }},
        {"an object only the old slot held survives being set again through a child",
         [] {
             KPTR<TEST_OBJ> parent = new TEST_OBJ(10);
             parent->child = new TEST_OBJ(11);
             KOBJ* child = parent->child.get();
             KPTR<KOBJ> slot = parent.get();
             slot = child;   // the child is taken before the parent (its only holder) goes
             parent.Reset();
             EXPECT_EQ(child->RefCount(), 1);
             EXPECT_EQ(live_test_objects(), 1);
         }},
        {"temporaries taken in any order leave the rest to the sweep",
         [] {
             TEST_OBJ* made[5];
             for (int i = 0; i < 5; ++i)
                 made[i] = new TEST_OBJ(20 + i);
             KPTR<TEST_OBJ> first = made[0];
             KPTR<TEST_OBJ> last = made[4];
             KPTR<TEST_OBJ> middle = made[2];
             for (const TEST_OBJ* taken : {made[0], made[2], made[4]}) {
                 EXPECT_FALSE(taken->OnTempList());
                 EXPECT_EQ(taken->RefCount(), 1);
             }
             EXPECT_TRUE(made[1]->OnTempList());
             EXPECT_TRUE(made[3]->OnTempList());
             EXPECT_EQ(KOBJ::TempListCount(), 2);
             // One that moved into a place another left is found there.
             KPTR<TEST_OBJ> fourth = made[3];
             EXPECT_FALSE(made[3]->OnTempList());
             EXPECT_EQ(made[3]->RefCount(), 1);
             EXPECT_EQ(KOBJ::TempListCount(), 1);
             KOBJ::FreeTempList();
             EXPECT_EQ(live_test_objects(), 4);
         }},
        {"an object taken on another thread stays on its maker's list until the sweep",
         [] {
             auto* earlier = new TEST_OBJ(30);
             auto* shared = new TEST_OBJ(31);
             std::thread worker([shared] { KPTR<TEST_OBJ> held = shared; });
             worker.join();
             EXPECT_FALSE(shared->OnTempList());
             EXPECT_EQ(shared->RefCount(), 1);   // the maker's list's count
             // Taking the earlier one moves the shared one on the list; it stays taken.
             KPTR<TEST_OBJ> kept = earlier;
             EXPECT_FALSE(shared->OnTempList());
             EXPECT_EQ(KOBJ::TempListCount(), 1);
             EXPECT_EQ(live_test_objects(), 2);
             KOBJ::FreeTempList();
             EXPECT_EQ(live_test_objects(), 1);
         }},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
        KOBJ::FreeTempList();
        EXPECT_EQ(live_test_objects(), 0);
    }
}

TEST_F(KobjTest, ObjectsMadeOnAWorkerThreadBelongToItsList)
{
    int before_exit = -1;
    std::thread worker([&] {
        new TEST_OBJ(1);
        new TEST_OBJ(2);
        before_exit = KOBJ::TempListCount();
    });
    worker.join();
    EXPECT_EQ(before_exit, 2);
    EXPECT_EQ(KOBJ::TempListCount(), 0);   // the main thread's list saw none of them
    EXPECT_EQ(live_test_objects(), 0);     // freed when the worker ended
}

TEST_F(KobjTest, ProgramErrors)
{
    expect_program_error(
        [] {
            for (int i = 0; i <= KOBJ::new_push_limit; ++i)
                KOBJ::NewPush(reinterpret_cast<void*>(uintptr_t(0x1000 + i * 16)), 16);
        },
        "KOBJ::NewPush stack limit");
    // The stack was reset: objects made now are heap objects again.
    auto* object = new TEST_OBJ;
    EXPECT_FALSE(object->Flags() & KOBJ::flag_not_on_heap);
    EXPECT_TRUE(object->OnTempList());

    expect_program_error([] { KOBJ::UnsetPtr(nullptr); },
                         "KOBJ::UnsetPtr(): trying to unset NULL pointer address");

    TEST_OBJ local;
    local.DecrementCount();   // the non-heap list's count
    expect_program_error([&] { local.DecrementCount(); },
                         "DecrementCount: trying to decrement a reference count of 0");
    EXPECT_EQ(local.RefCount(), 0);
    local.IncrementCount();   // give the non-heap list its count back
}

TEST_F(KobjTest, CopyOnWriteGivesSharedHoldersTheirOwnCopy)
{
    KPTR<TEST_OBJ> mine = new TEST_OBJ(1);
    KPTR<TEST_OBJ> theirs = mine;
    mine.CopyOnWrite();
    ASSERT_NE(mine.get(), theirs.get());
    EXPECT_EQ(mine->value, 1);
    EXPECT_EQ(theirs->RefCount(), 1);
    EXPECT_EQ(mine->RefCount(), 1);

    // The second holder is the current command's result: it is dropped, not copied.
    static KOBJ* frame_result = nullptr;
    frame_result = mine.get();
    frame_result->IncrementCount();
    const KOBJ_LANGUAGE_HOOKS saved = kobj_language_hooks();
    KOBJ_LANGUAGE_HOOKS hooks = saved;
    hooks.clear_frame_result = [](KOBJ* object) {
        if (object == frame_result) {
            KOBJ::Release(frame_result);
            frame_result = nullptr;
        }
    };
    set_kobj_language_hooks(hooks);
    TEST_OBJ* before = mine.get();
    mine.CopyOnWrite();
    set_kobj_language_hooks(saved);
    EXPECT_EQ(mine.get(), before);
    EXPECT_EQ(mine->RefCount(), 1);
    EXPECT_EQ(frame_result, nullptr);
}

TEST_F(KobjTest, EquivalenceComparesFieldsAndReferencesByIdentity)
{
    KPTR<TEST_OBJ> a = new TEST_OBJ(5);
    KPTR<TEST_OBJ> b = new TEST_OBJ(5);
    KPTR<TEST_SUB> sub = new TEST_SUB;
    sub->value = 5;
    EXPECT_TRUE(a->IsEquivalent(a.get()));
    EXPECT_TRUE(a->IsEquivalent(b.get()));
    EXPECT_TRUE(a->IsSimilar(b.get()));
    EXPECT_FALSE(a->IsEquivalent(nullptr));
    EXPECT_FALSE(a->IsEquivalent(sub.get()));   // other class

    a->child = new TEST_OBJ(1);
    b->child = new TEST_OBJ(1);   // equal contents, another object
    EXPECT_FALSE(a->IsEquivalent(b.get()));
    b->child = a->child.get();
    EXPECT_TRUE(a->IsEquivalent(b.get()));

    const uint32_t serial = a->Serial();
    EXPECT_NE(a->Touch(), serial);
    EXPECT_EQ(a->GetClassName(), QString("TEST_OBJ"));
    EXPECT_EQ(sub->GetClassName(), QString("TEST_SUB"));
    EXPECT_EQ(KOBJ::CloneOrNull(nullptr), nullptr);
}

namespace
{
// Counts the calls that break a parentless run.
class RUN_HEAD : public TEST_OBJ {
public:
    int breaks = 0;

protected:
    bool HasRunAfterHead() const override { return has_run; }
    void ReleaseHeadRun() override { ++breaks; }

public:
    bool has_run = true;
};
} // namespace

TEST_F(KobjTest, AMarkedListHeadBreaksItsRunWhenTheLastOutsideHolderGoes)
{
    KPTR<RUN_HEAD> head = new RUN_HEAD;
    KPTR<RUN_HEAD> sibling_link = head;   // stands for the next node's previous-link
    head->SetFlags(KOBJ::flag_list_head);
    head.Reset();
    EXPECT_EQ(sibling_link->breaks, 1);
    EXPECT_FALSE(sibling_link->Flags() & KOBJ::flag_list_head);

    // A head with nothing after it keeps its mark.
    KPTR<RUN_HEAD> alone = new RUN_HEAD;
    KPTR<RUN_HEAD> holder = alone;
    alone->has_run = false;
    alone->SetFlags(KOBJ::flag_list_head);
    alone.Reset();
    EXPECT_EQ(holder->breaks, 0);
    EXPECT_TRUE(holder->Flags() & KOBJ::flag_list_head);
}

TEST_F(KobjTest, BindingsToVariables)
{
    KPTR<TEST_OBJ> object = new TEST_OBJ;
    unsigned row = 0, index = 0;
    EXPECT_FALSE(object->GetSysVarBinding(&row, &index));
    EXPECT_EQ(object->GetVar(), nullptr);
    object->SetBinding(KOBJ::PackSysVarBinding(42, 7));
    ASSERT_TRUE(object->GetSysVarBinding(&row, &index));
    EXPECT_EQ(row, 42u);
    EXPECT_EQ(index, 7u);
    EXPECT_EQ(object->GetVar(), nullptr);
    // A binding to an object that is not a variable is not a variable.
    KPTR<TEST_OBJ> not_a_var = new TEST_OBJ;
    object->SetBinding(reinterpret_cast<uintptr_t>(not_a_var.get()));
    EXPECT_EQ(object->GetVar(), nullptr);
    EXPECT_EQ(object->GetVariableName(), QString());
    EXPECT_EQ(object->ToCommandText(), QString());
}

TEST_F(KobjTest, ObjectListsCountEveryOccurrence)
{
    KPTR<TEST_OBJ> a = new TEST_OBJ(1);
    KPTR<TEST_OBJ> b = new TEST_OBJ(2);
    {
        KOBJ_LIST list;
        list.AddTail(a.get());
        list.AddTail(a.get());
        list.AddHead(b.get());
        EXPECT_EQ(a->RefCount(), 3);
        EXPECT_EQ(list.GetCount(), 3);
        EXPECT_EQ(list.GetHead(), b.get());
        EXPECT_EQ(list.Remove(a.get()), 1);
        EXPECT_EQ(a->RefCount(), 2);
        EXPECT_EQ(list.GetCount(), 2);

        list.RemoveUnreferenced();   // everything is also held outside
        EXPECT_EQ(list.GetCount(), 2);

        EXPECT_EQ(list.MoveToHead(a.get()), 1);
        EXPECT_EQ(list.GetHead(), a.get());
        EXPECT_EQ(list.GetTail(), b.get());
        EXPECT_EQ(list.MoveToHead(nullptr), 0);

        KOBJ_LIST::POSITION pos = list.GetHeadPosition();
        list.SetAt(pos, b.get());
        EXPECT_EQ(a->RefCount(), 1);
        EXPECT_EQ(b->RefCount(), 3);

        LIST_ITER iter;
        list_iter_init(iter, &list);
        EXPECT_EQ(iter.Next(), b.get());
        EXPECT_EQ(iter.Next(), b.get());
        EXPECT_EQ(iter.Next(), nullptr);
        iter.Reset();
        EXPECT_EQ(iter.Next(), b.get());

        list.AddTail(new TEST_OBJ(3));   // held by the list alone
        list.RemoveUnreferenced();
        EXPECT_EQ(list.GetCount(), 2);
        EXPECT_EQ(live_test_objects(), 2);
    }
    EXPECT_EQ(b->RefCount(), 1);

    KOBJ_LIST empty;
    EXPECT_EQ(empty.GetHead(), nullptr);
    EXPECT_EQ(empty.RemoveHead(), 0);
    EXPECT_EQ(empty.Remove(a.get()), 0);
    empty.RemoveAll();
    EXPECT_TRUE(empty.IsEmpty());
}
