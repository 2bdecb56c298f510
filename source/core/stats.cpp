/*
 * Draws an overlay of named statistics and registers a console command that lists the groups or
 * toggles one. A stat is listed either by its group or by a parent stat, so each group heads a
 * forest, and setting the shown state runs from the group down through it. Stat_DrawGroups walks
 * the group table and passes one running y through DrawRow, which calls each stat's own Draw for
 * the value column. Timers gather ticks between Start and Stop, and their Draw empties the
 * gathered total. Formatted values share one static buffer, and text needs a font set through
 * Stat_SetFont.
 */
#include "core/stats.h"

#include "core/cmd.h"
#include "core/taggedMemory.h"
#include "platform/platformApp.h"
#include "platform/timer.h"
#include "renderer/renderer.h"

#include <cstdio>

namespace {

const uint8 kStatsColorGreen[4] = {0, 255, 0, 255};
const uint8 kStatsColorCyan[4] = {0, 255, 255, 255};
const uint8 kStatsColorYellow[4] = {255, 255, 0, 255};
const uint8 kStatsColorRed[4] = {255, 0, 0, 255};
const uint8 kColorOrange[4] = {255, 128, 0, 255};
const uint8 kStatsColorWhite[4] = {255, 255, 255, 255};
const uint8 kColorGrey[4] = {128, 128, 128, 192};
const uint8 kColorRowEven[4] = {16, 16, 16, 192};
const uint8 kColorRowOdd[4] = {0, 0, 0, 192};

// Timer values at or above this many milliseconds are drawn red.
constexpr double kSlowFrameMs = 16.0;
// The timer average restarts when the frame count reaches this.
constexpr float kAverageFrames = 100.0f;

// The overlay's one formatting buffer; only one thread draws the overlay.
char sStatText[1024];

// While this is null, text is skipped but row backgrounds and bars are still drawn. It is not
// owned here, so the font has to stay alive until it is replaced.
zadFont* sOverlayFont = nullptr;

float ViewportWidth()
{
    return float(zadRender::cRenderer->GetViewport().width);
}

// Left edge of the value column, e.g. x = 448 in a viewport 1280 wide.
float ValueX()
{
    return 0.35f * ViewportWidth();
}

void StatsDrawText(const char* text, float x, float y, const uint8 colour[4])
{
    if (sOverlayFont) {
        sOverlayFont->DrawString(text, x, y, 1.0f, false, colour, colour);
    }
}

// The format must hold exactly one conversion and it must take a double, because value goes
// through the variable arguments. Results beyond 1023 characters are cut.
void DrawFormatted(float x, float y, const uint8 colour[4], const char* format, double value)
{
    std::snprintf(sStatText, sizeof(sStatText), format, value);
    StatsDrawText(sStatText, x, y, colour);
}

void FlushBatch()
{
    if (zadRender::cRenderer->GetPendingVertexCount() > 0) {
        zadRender::cRenderer->DrawTriangles();
    }
}

// One row at indentation x, then its shown children one step further in; y moves past them.
void DrawRow(zadStatBase* stat, float x, float& y)
{
    const float rowHeight = stat->GetRowHeight();
    const int32 rowStep = int32(rowHeight);
    // Banding follows the position, not a row index: with rows 20 high, y = 60 gives 3 (odd) and y
    // = 80 gives 4 (even). The test for 0 keeps rows less than one unit high from dividing by
    // zero.
    const bool even = rowStep == 0 || (int32(y) / rowStep) % 2 == 0;
    zadRender::cRenderer->BindWhiteTexture();
    zadRender::cRenderer->AddQuad(32.0f, y, 0.0f, 0.75f * ViewportWidth(), rowHeight, 0.0f, 0.0f, 1.0f, 1.0f,
                                  even ? kColorRowEven : kColorRowOdd);
    // The background goes out while the white texture is bound, before DrawString brings in the
    // font's texture, and so lies beneath the text.
    FlushBatch();
    StatsDrawText(stat->GetName().c_str(), x + 32.0f, y, kStatsColorGreen);
    stat->Draw(y);
    y += rowHeight;
    const zadArray<zadStatBase*>& children = stat->GetChildren();
    for (uint32 i = 0; i < children.Length(); ++i) {
        // A hidden child hides its whole subtree, since the recursion stops here.
        if (children[i]->IsShown()) {
            DrawRow(children[i], x + 16.0f, y);
        }
    }
}

void RemovePointer(zadArray<zadStatBase*>& list, zadStatBase* stat)
{
    list.Remove(stat);
}

// A memory counter that shows the bytes in use of one tagged heap.
class zadStatTaggedHeapCounter final : public zadStatMemoryCounter {
public:
    zadStatTaggedHeapCounter(const zadTaggedHeap* heap, zadStatGroup* group)
        : zadStatMemoryCounter(heap->GetName(), group), m_pHeap(heap)
    {
        // Gives the counter a value before its first draw. The heap is kept by pointer and must
        // outlive the counter.
        Refresh();
    }

    void Refresh() { Set(m_pHeap->GetMemoryCounter()); }

    void Draw(float y) override
    {
        Refresh();
        zadStatMemoryCounter::Draw(y);
    }

private:
    const zadTaggedHeap* m_pHeap;
};

// The group is declared before the counters and the destructor body runs before members are
// destroyed, so each deleted counter can still unlink itself from a living group.
struct TaggedMemoryStats {
    zadStatGroup group{"taggedmem", "Tagged Memory"};
    zadArray<zadStatTaggedHeapCounter*> counters;

    ~TaggedMemoryStats()
    {
        for (uint32 i = 0; i < counters.Length(); ++i) {
            delete counters[i];
        }
    }

    // Heaps are only ever appended to the heap list, so the n-th counter belongs to the n-th heap.
    void AddMissingCounters()
    {
        // Safe to repeat without duplicates: with 3 counters and 5 heaps, indices 0 to 2 are
        // refreshed, and 3 and 4 get new counters.
        uint32 index = 0;
        for (zadTaggedHeap* heap = &zadTaggedMemory::SoundHeap; heap != nullptr; heap = heap->GetNext(), ++index) {
            if (index >= counters.Length()) {
                counters.Push(new zadStatTaggedHeapCounter(heap, &group));
            } else {
                counters[index]->Refresh();
            }
        }
    }
};

void Stat_f()
{
    // Creates counters for heaps added since the last call, so that a toggle below reaches them
    // too.
    TaggedMemory_GetStatGroup();
    zadStatGroupTable& table = Stat_GetGroupTable();
    if (Cmd_Argc() >= 2) {
        const char* name = Cmd_Argv(1);
        zadStatGroupTable::Node* node = table.Find(zadStr(name));
        if (!node) {
            zadPlatform::cApp->Warning("%s is not a registered stat group\n", name);
            return;
        }
        zadStatGroup* group = node->value;
        group->SetShown(group->IsShown() ? 0 : 1);
        return;
    }
    zadPlatform::cApp->PrintColor(kStatsColorGreen, "List of stats:\n");
    for (zadStatGroupTable::Node& node : table) {
        zadPlatform::cApp->PrintColor(kStatsColorCyan, "%s\n", node.value->GetShortName().c_str());
    }
    zadPlatform::cApp->Print("\n");
}

ZAD_CMD_DEFINE(cmdStat, "stat", Stat_f);

// The tagged heaps' group is in the table from start-up on.
struct TaggedMemoryStatsRegistrar {
    TaggedMemoryStatsRegistrar() { TaggedMemory_GetStatGroup(); }
};
const TaggedMemoryStatsRegistrar sTaggedMemoryStatsRegistrar;

} // namespace

// --- zadStatBase ---

zadStatBase::zadStatBase(const char* name, zadStatGroup* group)
    : m_name(name), m_pParent(nullptr), m_pGroup(group), m_bShown(0), m_fRowHeight(kDefaultRowHeight)
{
    // A new stat starts hidden even in a shown group; the next SetShown on the group reaches it.
    if (group) {
        group->m_stats.Push(this);
    }
}

zadStatBase::zadStatBase(const char* name, zadStatBase* parent)
    : m_name(name), m_pParent(parent), m_pGroup(nullptr), m_bShown(0), m_fRowHeight(kDefaultRowHeight)
{
    // A child is not entered in any group's list; it is drawn and toggled only through its parent.
    if (parent) {
        parent->m_children.Push(this);
    }
}

zadStatBase::~zadStatBase()
{
    // Leaves no list pointing at the dead stat. Children are not deleted, only detached: they drop
    // out of the overlay until SetParent places them again.
    Unlink();
    for (uint32 i = 0; i < m_children.Length(); ++i) {
        m_children[i]->m_pParent = nullptr;
    }
}

// A stat is in at most one list, its parent's or its group's. Clearing the pointers makes a second
// call harmless.
void zadStatBase::Unlink()
{
    if (m_pParent) {
        RemovePointer(m_pParent->m_children, this);
        m_pParent = nullptr;
    }
    if (m_pGroup) {
        RemovePointer(m_pGroup->m_stats, this);
        m_pGroup = nullptr;
    }
}

void zadStatBase::SetParent(zadStatBase* parent)
{
    // Null leaves the stat where it is; it does not detach it.
    if (!parent) {
        return;
    }
    // Must come before the new link, because it clears m_pParent. The parent must not be the stat
    // itself or one of its descendants, or SetShown and DrawRow would recurse without end.
    Unlink();
    parent->m_children.Push(this);
    m_pParent = parent;
}

void zadStatBase::SetShown(int32 shown)
{
    m_bShown = shown;
    for (uint32 i = 0; i < m_children.Length(); ++i) {
        // Overwrites whatever state the child had on its own.
        m_children[i]->SetShown(shown);
    }
}

// --- zadStatPerformanceTimer ---

void zadStatPerformanceTimer::ResetAverage()
{
    m_dSumMs = 0.0;
    // Starts at 1 because Draw divides by the count first and raises it afterwards: frames of 10
    // and 20 ms give 10 / 1, then 30 / 2 = 15.
    m_fFrameCount = 1.0f;
}

void zadStatPerformanceTimer::Start()
{
    // A hidden timer never reads the clock, and dropping the average here makes it start afresh
    // when shown again.
    if (!m_bShown) {
        ResetAverage();
        return;
    }
    m_qwStart = zadPlatform::cTimer->GetPerformanceCounter();
}

uint64 zadStatPerformanceTimer::Stop()
{
    if (!m_bShown) {
        ResetAverage();
        return 0;
    }
    const uint64 ticks = zadPlatform::cTimer->GetPerformanceCounter() - m_qwStart;
    // Adds rather than stores, so several Start/Stop pairs in one frame sum up. Pairs on one timer
    // must not nest, as they share m_qwStart.
    m_qwFrameTicks.fetch_add(ticks, std::memory_order_relaxed);
    return ticks;
}

double zadStatPerformanceTimer::EndFrame()
{
    if (!m_bShown) {
        ResetAverage();
        return 0.0;
    }
    // Reads and zeroes in one atomic step, so ticks added by a Stop at the same moment count for
    // the next frame instead of being lost. For example, 200000 ticks at a frequency of 10000000
    // give 20 ms.
    const uint64 ticks = m_qwFrameTicks.exchange(0, std::memory_order_relaxed);
    const uint64 frequency = zadPlatform::cTimer->GetPerformanceFrequency();
    // Without a timer implementation the frequency reads 0: the frame then took 0 ms.
    const double ms = frequency != 0 ? double(ticks) * 1000.0 / double(frequency) : 0.0;
    m_dLastFrameMs = ms;
    return ms;
}

void zadStatPerformanceTimer::Draw(float y)
{
    // Empties the gathered ticks, so a second Draw in the same frame would show only what was
    // added since the first.
    const double ms = EndFrame();
    m_dSumMs += ms;
    // Restarts the average from this frame alone. Counts 1 to 99 are averaged and the 100th begins
    // a new run; the lower test also keeps a zero count out of the division.
    if (m_fFrameCount <= 0.0f || m_fFrameCount >= kAverageFrames) {
        m_dSumMs = ms;
        m_fFrameCount = 1.0f;
    }
    const double average = m_dSumMs / double(m_fFrameCount);
    const float vx = ValueX();
    StatsDrawText("Frame: ", vx, y, kStatsColorGreen);
    DrawFormatted(vx + 64.0f, y, ms < kSlowFrameMs ? kStatsColorYellow : kStatsColorRed, "%fms", ms);
    StatsDrawText("Avg: ", vx + 176.0f, y, kStatsColorGreen);
    DrawFormatted(vx + 240.0f, y, average < kSlowFrameMs ? kStatsColorYellow : kStatsColorRed, "%fms", average);
    m_fFrameCount += 1.0f;
}

// --- counters ---

void zadStatSimpleCounter::Draw(float y)
{
    std::snprintf(sStatText, sizeof(sStatText), "%i", Get());
    StatsDrawText(sStatText, ValueX(), y, kStatsColorYellow);
}

void zadStatSimpleFloatCounter::Draw(float y)
{
    DrawFormatted(ValueX(), y, kStatsColorYellow, "%f", double(m_fValue));
}

void zadStatSimpleVector::Draw(float y)
{
    static const char* const kLabels[3] = {"X: ", "Y: ", "Z: "};
    const float vx = ValueX();
    for (int i = 0; i < 3; ++i) {
        const float x = vx + 128.0f * float(i);
        StatsDrawText(kLabels[i], x, y, kStatsColorGreen);
        DrawFormatted(x + 32.0f, y, kStatsColorYellow, "%.5f", double(m_fValue[i]));
    }
}

void zadStatMemoryCounter::Draw(float y)
{
    const float vx = ValueX();
    StatsDrawText("Usage: ", vx, y, kStatsColorGreen);
    // Binary units: 1572864 bytes are 1536 KB, which reaches 1024 and prints as 1.50MB.
    const float k = float(Get()) / 1024.0f;
    if (k < 1024.0f) {
        DrawFormatted(vx + 64.0f, y, kStatsColorYellow, "%.2fKB", double(k));
    } else {
        DrawFormatted(vx + 64.0f, y, kStatsColorYellow, "%.2fMB", double(k / 1024.0f));
    }
}

void zadStatBitstreamCounter::Draw(float y)
{
    const float vx = ValueX();
    StatsDrawText("Usage: ", vx, y, kStatsColorGreen);
    // Bytes to decimal kilobits: 125000 bytes print as 1000.00kb and 250000 as 2.00Mb.
    const double k = double(Get()) * 8.0 / 1000.0;
    if (k < 1024.0) {
        DrawFormatted(vx + 64.0f, y, kStatsColorYellow, "%.2fkb", k);
    } else {
        DrawFormatted(vx + 64.0f, y, kStatsColorYellow, "%.2fMb", k / 1000.0);
    }
}

void zadStatMemoryBlock::Draw(float y)
{
    zadRenderer* renderer = zadRender::cRenderer;
    const float barWidth = 0.75f * ViewportWidth();
    // The row's name was drawn with the font's texture: the bars need the white one again.
    renderer->BindWhiteTexture();
    // The bar starts 20 below the row's top, leaving that strip to the name and keeping the blocks
    // from covering it.
    renderer->AddQuad(32.0f, y + 20.0f, 0.0f, barWidth, m_fRowHeight - 20.0f, 0.0f, 0.0f, 1.0f, 1.0f, kColorGrey);
    const float innerWidth = barWidth - 36.0f;
    // An empty total would divide by zero, and a narrow viewport leaves no room inside the frame;
    // either way only the grey bar is drawn.
    if (m_qwTotalSize != 0 && innerWidth > 0.0f) {
        const double total = double(m_qwTotalSize);
        const float height = m_fRowHeight - 24.0f;
        uint32 inBatch = 0;
        for (uint32 i = 0; i < m_blocks.Length(); ++i) {
            const Block& block = m_blocks[i];
            const float width = float(double(block.size) / total * double(innerWidth));
            // Slivers too thin to see are dropped before they cost two quads.
            if (!(width > 0.0125f)) {
                continue;
            }
            // In a viewport 1280 wide the inner width is 924, so a block at a quarter of the total
            // and half its size starts at 231 + 34 = 265 and is 462 wide.
            const float x = float(double(block.offset) / total * double(innerWidth)) + 34.0f;
            renderer->AddQuad(x, y + 22.0f, 0.0f, width - 1.0f, height, 0.0f, 0.0f, 1.0f, 1.0f, block.colour);
            // The block's last unit of width is a white line that separates it from its neighbour.
            renderer->AddQuad(x + width - 1.0f, y + 22.0f, 0.0f, 1.0f, height, 0.0f, 0.0f, 1.0f, 1.0f,
                              kStatsColorWhite);
            // Bounds the pending vertices however many blocks there are.
            if (++inBatch == kBlocksPerBatch) {
                FlushBatch();
                inBatch = 0;
            }
        }
    }
    // Draws the last partial batch, which includes the grey bar when no block was added.
    FlushBatch();
}

// --- groups ---

zadStatGroup::zadStatGroup(const char* shortName, const char* displayName)
    : m_displayName(displayName), m_shortName(shortName), m_bShown(0)
{
    Stat_RegisterGroup(Stat_GetGroupTable(), this);
}

zadStatGroup::~zadStatGroup()
{
    // The table outlives every group (it is created by the first one); drop this group's entry.
    // Remove takes the newest entry of the short name: when that is another group's, the two
    // entries trade groups first.
    zadStatGroupTable& table = Stat_GetGroupTable();
    zadStatGroupTable::Node* newest = table.Find(m_shortName);
    for (zadStatGroupTable::Node* node = newest; node; node = node->next) {
        // If A and then B registered under one name, destroying A puts B into A's older entry and
        // A into the newest, so Remove drops A and B stays findable.
        if (node->value == this) {
            node->value = newest->value;
            newest->value = this;
            table.Remove(m_shortName);
            break;
        }
    }
    for (uint32 i = 0; i < m_stats.Length(); ++i) {
        // Stats may outlive their group; without this their Unlink would reach into a destroyed
        // one.
        m_stats[i]->m_pGroup = nullptr;
    }
}

void zadStatGroup::SetShown(int32 shown)
{
    m_bShown = shown;
    for (uint32 i = 0; i < m_stats.Length(); ++i) {
        m_stats[i]->SetShown(shown);
    }
}

zadStatGroupTable& Stat_GetGroupTable()
{
    // Built on first use, so groups constructed during static initialisation find it ready
    // whatever the order of the source files.
    static zadStatGroupTable sTable;
    return sTable;
}

void Stat_RegisterGroup(zadStatGroupTable& table, zadStatGroup* group)
{
    table.Add(group->GetShortName(), group);
}

zadStatGroup* Stat_GetEngineGroup()
{
    // Registers itself on the first call; until then the table has no entry for it.
    static zadStatGroup sEngineGroup("engine", "Engine");
    return &sEngineGroup;
}

zadStatGroup* TaggedMemory_GetStatGroup()
{
    static TaggedMemoryStats sStats;
    sStats.AddMissingCounters();
    return &sStats.group;
}

void Stat_DrawGroups()
{
    TaggedMemory_GetStatGroup();
    const zadViewport viewport = zadRender::cRenderer->GetViewport();
    if (viewport.width <= 0 || viewport.height <= 0) {
        return;
    }
    zadMatrix ortho;
    // Top is 0 and bottom the height, so y grows downwards and one unit is one pixel.
    ortho.Ortho(0.0f, float(viewport.width), float(viewport.height), 0.0f, -1.0f, 1.0f);
    zadScopedProjectionMatrix projection(ortho);
    // The braces matter: with parentheses this line would declare a function and no matrix would
    // be set.
    zadScopedModelViewMatrix modelView{zadMatrix()};

    float y = 40.0f;
    for (zadStatGroupTable::Node& node : Stat_GetGroupTable()) {
        zadStatGroup* group = node.value;
        if (!group->IsShown()) {
            continue;
        }
        // The title appears for any shown group, even when all its stats are hidden.
        StatsDrawText(group->GetDisplayName().c_str(), 32.0f, y, kColorOrange);
        y += 20.0f;
        const zadArray<zadStatBase*>& stats = group->GetStats();
        for (uint32 i = 0; i < stats.Length(); ++i) {
            if (stats[i]->IsShown()) {
                DrawRow(stats[i], 16.0f, y);
            }
        }
    }
}

void Stat_SetFont(zadFont* font)
{
    sOverlayFont = font;
}

zadFont* Stat_GetFont()
{
    return sOverlayFont;
}
