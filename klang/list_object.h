// LIST: the command-language object that the command "list" builds, an array of value
// cells of a fixed capacity. It is written as the "list" command that rebuilds it; it
// is not archived, copied or edited.
#pragma once

#include "core/kobj.h"
#include "klang/action.h"

#include <cstdint>

struct KVAL;

class LIST : public KOBJ {
    DECLARE_KCLASS(LIST)

public:
    enum TYPE : uint8_t { homogeneous_type = 1, heterogeneous_type = 2 };

    LIST();
    // capacity cells without value; a capacity below 1 makes an empty list.
    LIST(int capacity, int list_type, bool size_given);
    ~LIST() override;
    LIST(const LIST&) = delete;
    LIST& operator=(const LIST&) = delete;

    int Capacity() const { return m_capacity; }
    int ListType() const { return m_list_type; }
    bool IsHomogeneous() const { return m_homogeneous != 0; }
    void SetHomogeneous(bool homogeneous) { m_homogeneous = homogeneous ? 1 : 0; }
    bool SizeGiven() const { return m_size_given != 0; }
    // The cell at index 0..Capacity()-1, null outside.
    KVAL* Item(int index) const;
    // The number of cells up to the last one holding a value.
    int UsedCount() const;

    // The "list" command with the items, the size (the capacity when one was given, else
    // 0) and the type.
    ACTION* GetAction() const override;

private:
    uint8_t m_list_type = homogeneous_type;
    uint8_t m_homogeneous = 1;
    uint8_t m_size_given = 0;
    int32_t m_capacity = 0;
    KVAL* m_items = nullptr;   // owned, m_capacity cells
};
