// Statistics: named timers, counters and memory figures that subsystems update while they run,
// collected in named groups and drawn as an on-screen overlay, one block of rows per group.
// The console command "stat" lists the groups or toggles one group's display. A statistic
// measures only while it is shown.
//
// Every statistic and group is a static object of the subsystem that owns it, created on first
// use (a function-local static accessor) or by a static initialiser, and registered in one
// process-wide group table keyed by the group's short name.
//
// Threads: counters are atomic, so any thread may add to them. A timer is started and stopped
// by the thread that owns the measured code; its frame total is added to and read-and-reset
// atomically. The overlay is drawn by one thread only (the one that executes render commands).
#pragma once

#include "framework/array.h"
#include "framework/hashTable.h"
#include "framework/kstring.h"
#include "framework/nonCopyable.h"
#include "framework/types.h"

#include <atomic>

class zadStatGroup;
class zadFont;

// Base of every statistic: one row of the overlay with its name, followed by its shown children
// drawn one step further indented. The base draws no value.
class zadStatBase : public zadNonCopyable {
public:
    static constexpr float kDefaultRowHeight = 20.0f;

    // A top-level statistic of group / a child of parent (either may be null).
    zadStatBase(const char* name, zadStatGroup* group);
    zadStatBase(const char* name, zadStatBase* parent);
    // Statistics live for the whole run; one that ends earlier leaves its lists.
    ~zadStatBase();

    // Draws the statistic's value on its row at y.
    virtual void Draw(float y) {}

    // Moves the statistic below parent (nothing when parent is null): it leaves its current
    // parent's children and its group's statistics.
    void SetParent(zadStatBase* parent);
    // Sets shown on this statistic and all its children.
    void SetShown(int32 shown);

    const zadStr& GetName() const { return m_name; }
    const zadArray<zadStatBase*>& GetChildren() const { return m_children; }
    zadStatBase* GetParent() const { return m_pParent; }
    zadStatGroup* GetGroup() const { return m_pGroup; }
    bool IsShown() const { return m_bShown != 0; }
    float GetRowHeight() const { return m_fRowHeight; }
    void SetRowHeight(float height) { m_fRowHeight = height; }

protected:
    friend class zadStatGroup;

    zadStr m_name;
    zadArray<zadStatBase*> m_children;
    zadStatBase* m_pParent;
    zadStatGroup* m_pGroup;
    int32 m_bShown;
    float m_fRowHeight;

private:
    void Unlink();
};

// Time spent in the measured code per frame, in milliseconds, with a running average over the
// last 1 to 99 frames. Hidden, its calls only restart the average.
class zadStatPerformanceTimer : public zadStatBase {
public:
    zadStatPerformanceTimer(const char* name, zadStatGroup* group) : zadStatBase(name, group) {}
    zadStatPerformanceTimer(const char* name, zadStatBase* parent) : zadStatBase(name, parent) {}

    void Draw(float y) override;
    virtual void Start();
    // Ticks measured since Start (added to the frame's total); 0 when hidden.
    virtual uint64 Stop();
    // The frame's milliseconds (its total is reset); 0 when hidden.
    virtual double EndFrame();

    uint64 GetFrameTicks() const { return m_qwFrameTicks.load(std::memory_order_relaxed); }
    double GetLastFrameMilliseconds() const { return m_dLastFrameMs; }
    double GetSumMilliseconds() const { return m_dSumMs; }
    float GetFrameCount() const { return m_fFrameCount; }

private:
    void ResetAverage();

    std::atomic<uint64> m_qwFrameTicks{0};
    uint64 m_qwStart = 0;
    double m_dLastFrameMs = 0.0;
    double m_dSumMs = 0.0;
    float m_fFrameCount = 1.0f;
};

// An int32 counter; Add is atomic, owners may also set the value.
class zadStatSimpleCounter : public zadStatBase {
public:
    zadStatSimpleCounter(const char* name, zadStatGroup* group) : zadStatBase(name, group) {}
    zadStatSimpleCounter(const char* name, zadStatBase* parent) : zadStatBase(name, parent) {}

    void Draw(float y) override;
    void Add(int32 n) { m_iValue.fetch_add(n, std::memory_order_relaxed); }
    void Set(int32 value) { m_iValue.store(value, std::memory_order_relaxed); }
    int32 Get() const { return m_iValue.load(std::memory_order_relaxed); }

protected:
    std::atomic<int32> m_iValue{0};
};

class zadStatSimpleFloatCounter : public zadStatBase {
public:
    zadStatSimpleFloatCounter(const char* name, zadStatGroup* group) : zadStatBase(name, group) {}
    zadStatSimpleFloatCounter(const char* name, zadStatBase* parent) : zadStatBase(name, parent) {}

    void Draw(float y) override;

    float m_fValue = 0.0f;
};

class zadStatSimpleVector : public zadStatBase {
public:
    zadStatSimpleVector(const char* name, zadStatGroup* group) : zadStatBase(name, group) {}
    zadStatSimpleVector(const char* name, zadStatBase* parent) : zadStatBase(name, parent) {}

    void Draw(float y) override;

    float m_fValue[3] = {0.0f, 0.0f, 0.0f};
};

// Bytes in use, drawn in KB or MB.
class zadStatMemoryCounter : public zadStatSimpleCounter {
public:
    zadStatMemoryCounter(const char* name, zadStatGroup* group) : zadStatSimpleCounter(name, group) {}
    zadStatMemoryCounter(const char* name, zadStatBase* parent) : zadStatSimpleCounter(name, parent) {}

    void Draw(float y) override;
};

// Bytes sent or received, drawn in kilobits or megabits.
class zadStatBitstreamCounter : public zadStatSimpleCounter {
public:
    zadStatBitstreamCounter(const char* name, zadStatGroup* group) : zadStatSimpleCounter(name, group) {}
    zadStatBitstreamCounter(const char* name, zadStatBase* parent) : zadStatSimpleCounter(name, parent) {}

    void Draw(float y) override;
};

// Where blocks lie in a region of a total size, drawn as a bar below the row's name. Owners
// give it a row height above 20 to leave room for the bar.
class zadStatMemoryBlock : public zadStatSimpleCounter {
public:
    struct Block {
        uint64 size;
        uint64 offset;
        uint8 colour[4];
    };

    // Blocks are drawn in batches of this many.
    static constexpr uint32 kBlocksPerBatch = 1000;

    zadStatMemoryBlock(const char* name, zadStatGroup* group) : zadStatSimpleCounter(name, group) {}
    zadStatMemoryBlock(const char* name, zadStatBase* parent) : zadStatSimpleCounter(name, parent) {}

    void Draw(float y) override;

    uint64 m_qwTotalSize = 0;
    zadArray<Block> m_blocks;
};

// A named group of statistics: one block of rows with a header line on the overlay.
class zadStatGroup {
public:
    // Registers the group in the group table under its short name.
    zadStatGroup(const char* shortName, const char* displayName);
    zadStatGroup(const zadStatGroup&) = delete;
    zadStatGroup& operator=(const zadStatGroup&) = delete;
    ~zadStatGroup();

    // Sets the group's shown and that of each of its statistics.
    void SetShown(int32 shown);

    const zadStr& GetDisplayName() const { return m_displayName; }
    const zadStr& GetShortName() const { return m_shortName; }
    const zadArray<zadStatBase*>& GetStats() const { return m_stats; }
    bool IsShown() const { return m_bShown != 0; }

private:
    friend class zadStatBase;

    zadStr m_displayName;
    zadStr m_shortName;
    zadArray<zadStatBase*> m_stats;
    int32 m_bShown;
};

// Groups by short name (exact, case-sensitive; h = h * 65599 + signed byte). Created on first use
// with 53 buckets.
typedef zadHashTable<zadStr, zadStatGroup*> zadStatGroupTable;
zadStatGroupTable& Stat_GetGroupTable();
// Adds the group under a copy of its short name; a short name registered twice gives two entries.
void Stat_RegisterGroup(zadStatGroupTable& table, zadStatGroup* group);

// The engine's group ("Engine", short name "engine"), created on first use.
zadStatGroup* Stat_GetEngineGroup();
// The group of the tagged heaps' memory counters ("Tagged Memory", short name "taggedmem"),
// created on first use. Each call gives every tagged heap that has none yet a memory counter,
// named after the heap, that shows the heap's bytes in use.
zadStatGroup* TaggedMemory_GetStatGroup();

// Draws every shown group on the overlay. Runs on the thread that executes render commands.
void Stat_DrawGroups();
// The font the overlay's text uses (the console's font); null draws no text. The console sets it
// once it has loaded its font.
void Stat_SetFont(zadFont* font);
zadFont* Stat_GetFont();
