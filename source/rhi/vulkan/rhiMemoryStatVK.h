// The Vulkan statistics: the "Vulkan RHI" counters (rhiVK.h) and the "Vulkan GPU Memory" group,
// which shows the allocator's total, one counter per heap and memory type, and one block
// statistic per device-memory block with the map of its sub-allocations.
//
// The memory group is refreshed every 64th frame while it is shown, and only when the allocator's
// used bytes changed: its JSON statistics text is read by RHIVK_ParseMemoryStats into a snapshot
// and the snapshot is applied to the counters. A text that cannot be read leaves the statistics as
// they were (with one warning per device).
#pragma once

#include "framework/array.h"
#include "framework/kstring.h"
#include "framework/types.h"

#include "core/stats.h"

class zadVKDevice;

// The memory group's statistics live with the device, so they are deleted by their own type.
class zadVKMemoryCounter final : public zadStatMemoryCounter {
public:
    using zadStatMemoryCounter::zadStatMemoryCounter;
};
class zadVKMemoryBlockStat final : public zadStatMemoryBlock {
public:
    using zadStatMemoryBlock::zadStatMemoryBlock;
};

struct zadVKSuballocation {
    int64 size;
    int64 offset;
    uint32 colour; // 0xAARRGGBB
};

// What one statistics text says.
struct zadVKMemorySnapshot {
    static constexpr uint32 kHeaps = 16;
    static constexpr uint32 kTypes = 32;

    struct Stat {
        bool bPresent = false;
        int64 blocks = 0;
        int64 usedBytes = 0;
    };
    struct Block {
        uint32 type = 0;
        int64 totalBytes = 0;
        zadArray<zadVKSuballocation> suballocations;
    };

    int64 totalBlocks = 0;
    int64 totalUsedBytes = 0;
    Stat heaps[kHeaps];
    Stat types[kTypes];
    int32 typeHeap[kTypes];
    zadArray<Block> blocks;

    zadVKMemorySnapshot()
    {
        for (int32& heap : typeHeap) {
            heap = -1;
        }
    }
};

// The colour of a sub-allocation type name ("FREE", "BUFFER", ...); null: no "Type" key.
uint32 RHIVK_SuballocationColour(const char* typeName);
// Reads a statistics text; false with the reason in error when it is malformed or names a heap,
// type or block out of range.
bool RHIVK_ParseMemoryStats(const char* text, zadVKMemorySnapshot& out, zadStr& error);

class zadVKMemoryStats {
public:
    explicit zadVKMemoryStats(zadVKDevice* device);
    ~zadVKMemoryStats();

    // Refreshes the memory group when it is shown and the used bytes changed.
    void Update();
    // Applies a snapshot (Update's last step; the tests feed their own).
    void Apply(const zadVKMemorySnapshot& snapshot);
    // Update's reading step on a given text: false (statistics unchanged, one warning) when the
    // text is malformed.
    bool ApplyText(const char* text);

    int64 TotalUsedBytes() const { return m_qwTotal; }
    uint32 BlockCount() const { return m_aBlocks.Length(); }
    zadVKMemoryBlockStat* GetBlock(uint32 i) const { return m_aBlocks[i]; }
    zadVKMemoryCounter* HeapCounter(uint32 heap) const { return m_pHeapCounters[heap]; }
    zadVKMemoryCounter* TypeCounter(uint32 type) const { return m_pTypeCounters[type]; }
    zadVKMemoryCounter* TotalCounter() const { return m_pTotal; }
    int32 ParseCount() const { return m_iParseCount; }

private:
    void DeleteBlocks();

    zadVKDevice* m_pDevice;
    zadVKMemoryCounter* m_pTotal;
    zadVKMemoryCounter* m_pHeapCounters[zadVKMemorySnapshot::kHeaps];
    zadVKMemoryCounter* m_pTypeCounters[zadVKMemorySnapshot::kTypes];
    int64 m_aHeapBlocks[zadVKMemorySnapshot::kHeaps] = {};
    int64 m_aTypeBlocks[zadVKMemorySnapshot::kTypes] = {};
    zadArray<zadVKMemoryBlockStat*> m_aBlocks;
    int64 m_qwTotal = -1;
    int32 m_iParseCount = 0;
    bool m_bWarned = false;
};
