// zadSelectionList: a weighted list of values from which one is drawn at random.
//
// Add appends a value with its weight; Select draws one: the default value when the list is
// empty, the only value when it holds one, otherwise each value with the chance of its weight
// among the total (a list whose weights add up to 0 gives its first value). The caller passes the
// uniform number u in [0, 1] (the engine's system generator), so a draw can be repeated.
#pragma once

#include "framework/array.h"
#include "framework/types.h"

template <typename T>
class zadSelectionList {
public:
    struct Item {
        T value;
        int32 weight;
    };

    void Add(const T& value, int32 weight) { m_items.Push(Item{value, weight}); }
    uint32 Count() const { return m_items.Length(); }
    const Item& GetItem(uint32 index) const { return m_items[index]; }
    // A copy of the first value; the default value when empty.
    T First() const { return m_items.Length() != 0 ? m_items[0].value : m_default; }

    // The value whose stretch of the running weight sum holds u × total: with weights 1 and 3,
    // the first value for u below 1/4 and the second above.
    T Select(float u) const
    {
        const uint32 count = m_items.Length();
        if (count == 0) {
            return m_default;
        }
        if (count == 1) {
            return m_items[0].value;
        }
        int64 total = 0;
        for (uint32 i = 0; i < count; ++i) {
            total += m_items[i].weight > 0 ? m_items[i].weight : 0;
        }
        if (total == 0) {
            return m_items[0].value;
        }
        const int64 r = int64(double(u) * double(total));
        int64 sum = 0;
        for (uint32 i = 0; i < count; ++i) {
            sum += m_items[i].weight > 0 ? m_items[i].weight : 0;
            if (sum > r) {
                return m_items[i].value;
            }
        }
        // u of 1.0 itself.
        return m_items[count - 1].value;
    }

private:
    zadArray<Item> m_items;
    T m_default = T();
};
