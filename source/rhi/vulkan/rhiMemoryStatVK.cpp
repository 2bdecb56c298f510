// The Vulkan statistics groups and the GPU memory statistics (see rhiMemoryStatVK.h).
#include "rhi/vulkan/rhiMemoryStatVK.h"

#include "core/stats.h"
#include "platform/platformApp.h"
#include "rhi/vulkan/rhiVK.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

// ---- the groups and counters ----------------------------------------------------------------------

zadStatGroup* RHIVK_GetStatGroup()
{
    // The group is built on the first call, so code that runs during static initialisation, in
    // whatever order, still gets a constructed object.
    static zadStatGroup group("rhi.vulkan", "Vulkan RHI");
    return &group;
}

zadStatGroup* RHIVK_GetMemoryStatGroup()
{
    static zadStatGroup group("rhi.vulkan.mem", "Vulkan GPU Memory");
    return &group;
}

// Each getter owns one counter, built on its first call. The group getter runs as a constructor
// argument, so the group is complete before the counter and, as statics are destroyed in reverse
// order, outlives it.
#define ZAD_VK_COUNTER(getter, name)                                     \
    zadStatSimpleCounter* getter()                                       \
    {                                                                    \
        static zadStatSimpleCounter counter(name, RHIVK_GetStatGroup()); \
        return &counter;                                                 \
    }

// These lines only define getters. The order in which counters come into being is set by the calls
// in sVulkanStatsMade below.
ZAD_VK_COUNTER(RHIVK_GetCommandsInFlightStat, "Commands In Flight")
ZAD_VK_COUNTER(RHIVK_GetDescriptorPoolsStat, "Descriptor Pools")
ZAD_VK_COUNTER(RHIVK_GetDescriptorLayoutsStat, "Descriptor Layouts")
ZAD_VK_COUNTER(RHIVK_GetDescriptorSetsStat, "Descriptor Sets")
ZAD_VK_COUNTER(RHIVK_GetDrawCallsStat, "Draw Calls")
ZAD_VK_COUNTER(RHIVK_GetDescriptorUpdatesStat, "Descriptor Updates")
ZAD_VK_COUNTER(RHIVK_GetRenderPassesStat, "Render Passes")
ZAD_VK_COUNTER(RHIVK_GetFrameBuffersStat, "Frame Buffers")
ZAD_VK_COUNTER(RHIVK_GetQueuedDeletedObjectsStat, "Queued Deleted VK Objects")
ZAD_VK_COUNTER(RHIVK_GetPipelinesStat, "Pipelines")
ZAD_VK_COUNTER(RHIVK_GetImagesStat, "Images")
ZAD_VK_COUNTER(RHIVK_GetImageViewsStat, "Image Views")
ZAD_VK_COUNTER(RHIVK_GetSamplersStat, "Samplers")

#undef ZAD_VK_COUNTER

namespace {
// Every counter exists, in this order, before the engine starts.
[[maybe_unused]] const bool sVulkanStatsMade = [] {
    RHIVK_GetCommandsInFlightStat();
    RHIVK_GetDescriptorPoolsStat();
    RHIVK_GetDescriptorLayoutsStat();
    RHIVK_GetDescriptorSetsStat();
    RHIVK_GetDrawCallsStat();
    RHIVK_GetDescriptorUpdatesStat();
    // Only the memory group is made here, between two counters of the other group. Its own
    // counters belong to zadVKMemoryStats and appear when that object is constructed.
    RHIVK_GetMemoryStatGroup();
    RHIVK_GetRenderPassesStat();
    RHIVK_GetFrameBuffersStat();
    RHIVK_GetQueuedDeletedObjectsStat();
    RHIVK_GetPipelinesStat();
    RHIVK_GetImagesStat();
    RHIVK_GetImageViewsStat();
    RHIVK_GetSamplersStat();
    return true;
}();
} // namespace

// ---- reading the statistics text --------------------------------------------------------------------

uint32 RHIVK_SuballocationColour(const char* typeName)
{
    // A null name counts as free space. The parser relies on this to get the starting colour of a
    // suballocation whose "Type" has not been read.
    if (typeName == nullptr || std::strcmp(typeName, "FREE") == 0) {
        return 0xFF000000u;
    }
    if (std::strcmp(typeName, "BUFFER") == 0) {
        return 0xFF808000u;
    }
    if (std::strcmp(typeName, "IMAGE_UNKNOWN") == 0) {
        return 0xFF800000u;
    }
    if (std::strcmp(typeName, "IMAGE_LINEAR") == 0) {
        return 0xFF000060u;
    }
    if (std::strcmp(typeName, "IMAGE_OPTIMAL") == 0) {
        return 0xFF008080u;
    }
    // A name not matched above gets grey instead of failing the parse.
    return 0xFF808080u;
}

namespace {

// Carries the message from StatsReader::Fail to the catch in RHIVK_ParseMemoryStats, which turns
// it into a false result, so the nested callbacks need no error returns of their own.
struct ParseError {
    zadStr text;
};

// A small reader of the JSON text: objects, arrays, strings, numbers and the three words.
class StatsReader {
public:
    // The text is not copied: it must end in a zero byte and stay alive as long as the reader.
    // m_start is kept only to work out offsets for messages.
    explicit StatsReader(const char* text) : m_p(text), m_start(text) {}

    // Never returns, so callers need no path after it. The offset counts bytes from the start of
    // the text, beginning at 0.
    [[noreturn]] void Fail(const char* what)
    {
        throw ParseError{zadStr::Format("%s at offset %d", what, int32(m_p - m_start))};
    }

    void SkipSpace()
    {
        while (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t') {
            ++m_p;
        }
    }
    // Moves past white space but leaves c itself unread, so a failed test costs nothing and the
    // next read starts at the same character.
    bool Peek(char c)
    {
        SkipSpace();
        return *m_p == c;
    }
    void Expect(char c)
    {
        SkipSpace();
        if (*m_p != c) {
            Fail(zadStr::Format("Expected '%c'", c));
        }
        ++m_p;
    }
    // Consumes c only on a match. The loops below use this to go on after a comma and otherwise
    // leave the closing bracket for Expect.
    bool Accept(char c)
    {
        if (Peek(c)) {
            ++m_p;
            return true;
        }
        return false;
    }
    bool AtEnd()
    {
        SkipSpace();
        return *m_p == '\0';
    }
    // Returns the text between the quotes. A backslash is dropped and the character after it is
    // kept as it stands, so \" does not end the string and \n gives the letter n.
    zadStr String()
    {
        Expect('"');
        zadStr out;
        while (*m_p != '"') {
            if (*m_p == '\0') {
                Fail("Unterminated string");
            }
            // A backslash that is the last character before the terminator is not treated as an
            // escape. It is copied, and the next turn of the loop then finds the terminator and
            // fails instead of stepping over it.
            if (*m_p == '\\' && m_p[1] != '\0') {
                ++m_p;
            }
            out += *m_p++;
        }
        ++m_p;
        return out;
    }
    int64 Number()
    {
        SkipSpace();
        char* end = nullptr;
        // strtoll sets errno on overflow but does not clear it on success, so an older ERANGE
        // would otherwise look like a failure of this call.
        errno = 0;
        const long long value = std::strtoll(m_p, &end, 10);
        // end equals m_p when no digits were found. A value outside the 64-bit range also fails
        // here, so a clamped number is not passed on.
        if (end == m_p || errno == ERANGE) {
            Fail("Expected a number");
        }
        m_p = end;
        // Fractions (averages) are read and dropped.
        if (*m_p == '.') {
            // For example, "12.75" returns 12 and leaves the reader after the 5, ready for a comma
            // or bracket.
            ++m_p;
            while (*m_p >= '0' && *m_p <= '9') {
                ++m_p;
            }
        }
        return int64(value);
    }
    // Reads one value of whatever kind and discards it, calling itself for nested ones. This lets
    // the callers ignore keys they do not know.
    void SkipValue(int32 depth = 0)
    {
        // Each nested object or array costs one level of recursion, so the limit bounds stack use.
        // The count starts at 0 for the value first skipped.
        if (depth > 64) {
            Fail("Nesting too deep");
        }
        SkipSpace();
        if (*m_p == '{') {
            ++m_p;
            // The loop below reads at least one member, so an empty object has to be handled
            // first. A comma directly before the closing brace fails, because String then expects
            // a quote.
            if (Accept('}')) {
                return;
            }
            do {
                String();
                Expect(':');
                SkipValue(depth + 1);
            } while (Accept(','));
            Expect('}');
        } else if (*m_p == '[') {
            ++m_p;
            if (Accept(']')) {
                return;
            }
            do {
                SkipValue(depth + 1);
            } while (Accept(','));
            Expect(']');
        } else if (*m_p == '"') {
            String();
        } else if (std::strncmp(m_p, "true", 4) == 0 || std::strncmp(m_p, "null", 4) == 0) {
            // Both words have four letters. strncmp stops at the terminator, so the tests do not
            // read beyond a text that ends early.
            m_p += 4;
        } else if (std::strncmp(m_p, "false", 5) == 0) {
            m_p += 5;
        } else {
            // Whatever is left must be a number, so a stray character or an early end of text is
            // reported by Number.
            Number();
        }
    }
    // Calls member(key) for each key of an object; member reads the value.
    template <typename F>
    void Object(F member)
    {
        Expect('{');
        if (Accept('}')) {
            return;
        }
        do {
            const zadStr key = String();
            Expect(':');
            // member must consume exactly one whole value. If it leaves part of it unread, the
            // next character is usually neither a comma nor a brace and the parse fails. A
            // repeated key simply calls member again.
            member(key);
        } while (Accept(','));
        Expect('}');
    }
    template <typename F>
    void Array(F element)
    {
        Expect('[');
        if (Accept(']')) {
            return;
        }
        do {
            // As with Object, element must read exactly one array entry each time it is called.
            element();
        } while (Accept(','));
        Expect(']');
    }

private:
    const char* m_p;
    const char* m_start;
};

// The number after prefix ("Heap ", "Type ") in key; -1 when key does not hold it.
int64 IndexAfter(const zadStr& key, const char* prefix)
{
    // The prefix may stand anywhere in the key, and its first occurrence counts. "Type 12" with
    // "Type " gives 12, while "Type " alone gives -1.
    const char* found = std::strstr(key.c_str(), prefix);
    if (found == nullptr) {
        return -1;
    }
    const char* digits = found + std::strlen(prefix);
    // strtoll would accept a sign or leading spaces, so the first character is checked to be a
    // digit. The result is therefore not negative, and a number too large becomes the largest
    // int64, which the callers' range checks reject.
    if (*digits < '0' || *digits > '9') {
        return -1;
    }
    return std::strtoll(digits, nullptr, 10);
}

void ReadStat(StatsReader& reader, zadVKMemorySnapshot::Stat& stat)
{
    // Set before the members are read, so even an empty object marks the statistic as present.
    stat.bPresent = true;
    reader.Object([&](const zadStr& key) {
        if (std::strcmp(key.c_str(), "Blocks") == 0) {
            stat.blocks = reader.Number();
        } else if (std::strcmp(key.c_str(), "UsedBytes") == 0) {
            stat.usedBytes = reader.Number();
        } else {
            reader.SkipValue();
        }
    });
}

} // namespace

bool RHIVK_ParseMemoryStats(const char* text, zadVKMemorySnapshot& out, zadStr& error)
{
    // Earlier contents are dropped before anything can fail. After a false return, out may hold
    // whatever was read up to the error and should not be used.
    out = zadVKMemorySnapshot();
    if (text == nullptr) {
        error = "No text";
        return false;
    }
    StatsReader reader(text);
    try {
        reader.Object([&](const zadStr& key) {
            if (std::strcmp(key.c_str(), "Total") == 0) {
                // Read into a local because the snapshot keeps just the two numbers of the total,
                // not a whole Stat.
                zadVKMemorySnapshot::Stat total;
                ReadStat(reader, total);
                out.totalBlocks = total.blocks;
                out.totalUsedBytes = total.usedBytes;
            } else if (std::strcmp(key.c_str(), "DefaultPools") == 0) {
                reader.Object([&](const zadStr& typeKey) {
                    const int64 type = IndexAfter(typeKey, "Type ");
                    if (type < 0) {
                        reader.SkipValue();
                        return;
                    }
                    // The type is later used by Apply to index the type counters, so it must be
                    // below kTypes. Negative values have been dealt with above.
                    if (type >= int64(zadVKMemorySnapshot::kTypes)) {
                        reader.Fail("Memory type out of range");
                    }
                    reader.Object([&](const zadStr& poolKey) {
                        if (std::strcmp(poolKey.c_str(), "Blocks") != 0) {
                            reader.SkipValue();
                            return;
                        }
                        // "Blocks" is an array of block objects here, whereas in the objects read
                        // by ReadStat the same key holds a plain count.
                        reader.Array([&] {
                            zadVKMemorySnapshot::Block block;
                            block.type = uint32(type);
                            reader.Object([&](const zadStr& blockKey) {
                                if (std::strcmp(blockKey.c_str(), "TotalBytes") == 0) {
                                    block.totalBytes = reader.Number();
                                } else if (std::strcmp(blockKey.c_str(), "Suballocations") == 0) {
                                    reader.Array([&] {
                                        // Members may come in any order or be absent, so each
                                        // entry starts at size 0, offset 0 and the colour of free
                                        // space.
                                        zadVKSuballocation sub = {0, 0, RHIVK_SuballocationColour(nullptr)};
                                        reader.Object([&](const zadStr& subKey) {
                                            if (std::strcmp(subKey.c_str(), "Type") == 0) {
                                                sub.colour = RHIVK_SuballocationColour(reader.String().c_str());
                                            } else if (std::strcmp(subKey.c_str(), "Size") == 0) {
                                                sub.size = reader.Number();
                                            } else if (std::strcmp(subKey.c_str(), "Offset") == 0) {
                                                sub.offset = reader.Number();
                                            } else {
                                                reader.SkipValue();
                                            }
                                        });
                                        block.suballocations.Push(sub);
                                    });
                                } else {
                                    reader.SkipValue();
                                }
                            });
                            // Added only once all its members are read, so the stored block
                            // already has its suballocations.
                            out.blocks.Push(block);
                        });
                    });
                });
            } else if (IndexAfter(key, "Heap ") >= 0) {
                const int64 heap = IndexAfter(key, "Heap ");
                // The check must come before heap is used as an index into out.heaps and stored in
                // typeHeap.
                if (heap >= int64(zadVKMemorySnapshot::kHeaps)) {
                    reader.Fail("Memory heap out of range");
                }
                reader.Object([&](const zadStr& heapKey) {
                    if (std::strcmp(heapKey.c_str(), "Stats") == 0) {
                        ReadStat(reader, out.heaps[heap]);
                        return;
                    }
                    const int64 type = IndexAfter(heapKey, "Type ");
                    if (type < 0) {
                        reader.SkipValue();
                        return;
                    }
                    if (type >= int64(zadVKMemorySnapshot::kTypes)) {
                        reader.Fail("Memory type out of range");
                    }
                    // Recorded even when the type has no "Stats" of its own. Apply uses it to
                    // place the type's counter under the counter of this heap.
                    out.typeHeap[type] = int32(heap);
                    reader.Object([&](const zadStr& typeKey) {
                        if (std::strcmp(typeKey.c_str(), "Stats") == 0) {
                            ReadStat(reader, out.types[type]);
                        } else {
                            reader.SkipValue();
                        }
                    });
                });
            } else {
                reader.SkipValue();
            }
        });
        // White space may follow the closing brace, but other text means the input was not one
        // single object.
        if (!reader.AtEnd()) {
            reader.Fail("Text after the statistics");
        }
        // Checked after the whole object is read, because "Total" and "DefaultPools" may come in
        // either order. Fewer listed blocks than the total are accepted.
        if (int64(out.blocks.Length()) > out.totalBlocks) {
            reader.Fail("More blocks than the total names");
        }
    } catch (const ParseError& e) {
        error = e.text;
        return false;
    }
    return true;
}

// ---- the memory group ------------------------------------------------------------------------------

namespace {

// Brings a byte count into the range a counter is given: 3221225472 (3 GiB) becomes 2147483647 and
// -5 becomes 0. Full sizes are kept apart, in m_qwTotal and m_qwTotalSize.
int32 ClampToInt32(int64 value)
{
    return value > 0x7FFFFFFF ? 0x7FFFFFFF : (value < 0 ? 0 : int32(value));
}

} // namespace

// Creates a counter for every possible heap and type at once, so Apply can index them without null
// checks. They start hidden, and the types get a heap as parent only when Apply learns which one.
zadVKMemoryStats::zadVKMemoryStats(zadVKDevice* device) : m_pDevice(device), m_aBlocks(64)
{
    zadStatGroup* group = RHIVK_GetMemoryStatGroup();
    m_pTotal = new zadVKMemoryCounter("GPU Memory (Total)", group);
    for (uint32 h = 0; h < zadVKMemorySnapshot::kHeaps; ++h) {
        m_pHeapCounters[h] = new zadVKMemoryCounter(zadStr::Format("Heap%02u Memory", h), group);
        m_pHeapCounters[h]->SetShown(0);
    }
    for (uint32 t = 0; t < zadVKMemorySnapshot::kTypes; ++t) {
        m_pTypeCounters[t] = new zadVKMemoryCounter(zadStr::Format("Type%02u Memory", t), group);
        m_pTypeCounters[t]->SetShown(0);
    }
}

zadVKMemoryStats::~zadVKMemoryStats()
{
    // Children go before their parents: blocks hang under type counters, and type counters under
    // heap counters.
    DeleteBlocks();
    for (zadVKMemoryCounter* counter : m_pTypeCounters) {
        delete counter;
    }
    for (zadVKMemoryCounter* counter : m_pHeapCounters) {
        delete counter;
    }
    delete m_pTotal;
}

void zadVKMemoryStats::DeleteBlocks()
{
    // The array owns the block counters it points to. It is emptied afterwards so that no deleted
    // pointer stays in it.
    for (uint32 i = 0; i < m_aBlocks.Length(); ++i) {
        delete m_aBlocks[i];
    }
    m_aBlocks.Clear();
}

void zadVKMemoryStats::Update()
{
    // Nothing is gathered while the group is hidden. The device is tested before Allocator() is
    // called on it.
    if (!RHIVK_GetMemoryStatGroup()->IsShown() || m_pDevice == nullptr || m_pDevice->Allocator() == nullptr) {
        return;
    }
    VmaStats stats;
    vmaCalculateStats(m_pDevice->Allocator(), &stats);
    // The used byte total serves as the sign of change: the costlier text is built and parsed only
    // when it differs from the one Apply last stored.
    if (int64(stats.total.usedBytes) == m_qwTotal) {
        return;
    }
    char* text = nullptr;
    // VK_TRUE asks for the detailed map, which holds the separate blocks and suballocations that
    // the parser reads.
    vmaBuildStatsString(m_pDevice->Allocator(), &text, VK_TRUE);
    ApplyText(text);
    // The string belongs to the allocator library and must go back through the same allocator.
    // ApplyText has finished with it by now, as the snapshot holds only numbers.
    vmaFreeStatsString(m_pDevice->Allocator(), text);
}

bool zadVKMemoryStats::ApplyText(const char* text)
{
    // Parsing fills a local snapshot, so unreadable text leaves the counters and m_qwTotal as they
    // were.
    zadVKMemorySnapshot snapshot;
    zadStr error;
    ++m_iParseCount;
    if (!RHIVK_ParseMemoryStats(text, snapshot, error)) {
        // After a failure m_qwTotal is unchanged, so Update can meet the same text again on its
        // next call. The flag keeps this from repeating the warning.
        if (!m_bWarned) {
            zadPlatform::cApp->Warning("zadVKMemoryStats::Update: Unreadable memory statistics (%s)\n", error.c_str());
            m_bWarned = true;
        }
        return false;
    }
    Apply(snapshot);
    return true;
}

// Takes over a snapshot whose heap and type numbers are already in range, as
// RHIVK_ParseMemoryStats ensures. Heaps and types are set first, then the blocks below them, and
// visibility last, since it depends on the new values.
void zadVKMemoryStats::Apply(const zadVKMemorySnapshot& s)
{
    m_qwTotal = s.totalUsedBytes;
    m_pTotal->Set(ClampToInt32(s.totalUsedBytes));
    for (uint32 h = 0; h < zadVKMemorySnapshot::kHeaps; ++h) {
        if (s.heaps[h].bPresent) {
            m_pHeapCounters[h]->Set(ClampToInt32(s.heaps[h].usedBytes));
            m_aHeapBlocks[h] = s.heaps[h].blocks;
        } else {
            // A heap missing from the snapshot is reset, so that figures from an earlier one do
            // not linger.
            m_pHeapCounters[h]->Set(0);
            m_aHeapBlocks[h] = 0;
        }
    }
    for (uint32 t = 0; t < zadVKMemorySnapshot::kTypes; ++t) {
        if (s.typeHeap[t] >= 0) {
            m_pTypeCounters[t]->SetParent(m_pHeapCounters[s.typeHeap[t]]);
        }
        m_pTypeCounters[t]->Set(s.types[t].bPresent ? ClampToInt32(s.types[t].usedBytes) : 0);
        m_aTypeBlocks[t] = s.types[t].bPresent ? s.types[t].blocks : 0;
    }
    // Block statistics are kept while the number of blocks stays the same.
    if (int64(m_aBlocks.Length()) != int64(s.blocks.Length())) {
        DeleteBlocks();
        for (uint32 b = 0; b < s.blocks.Length(); ++b) {
            zadVKMemoryBlockStat* block =
                new zadVKMemoryBlockStat(zadStr::Format("Memory Block %02u", b), m_pTypeCounters[s.blocks[b].type]);
            block->SetRowHeight(64.0f);
            m_aBlocks.Push(block);
        }
    }
    for (uint32 b = 0; b < s.blocks.Length(); ++b) {
        zadVKMemoryBlockStat* block = m_aBlocks[b];
        // Kept counters are matched to blocks by position alone, so number 2 may now stand for a
        // block of another type. Parent, size and contents are therefore renewed each time.
        block->SetParent(m_pTypeCounters[s.blocks[b].type]);
        block->m_qwTotalSize = uint64(s.blocks[b].totalBytes);
        // The block's value is its whole size, not the bytes in use; what is used shows in the
        // suballocation entries.
        block->Set(ClampToInt32(s.blocks[b].totalBytes));
        block->m_blocks.Clear();
        for (uint32 i = 0; i < s.blocks[b].suballocations.Length(); ++i) {
            const zadVKSuballocation& sub = s.blocks[b].suballocations[i];
            zadStatMemoryBlock::Block entry;
            entry.size = uint64(sub.size);
            entry.offset = uint64(sub.offset);
            // The colour is packed with its top byte last in the array: 0xFF008080 becomes 0x00,
            // 0x80, 0x80, 0xFF.
            entry.colour[0] = uint8(sub.colour >> 16);
            entry.colour[1] = uint8(sub.colour >> 8);
            entry.colour[2] = uint8(sub.colour);
            entry.colour[3] = uint8(sub.colour >> 24);
            block->m_blocks.Push(entry);
        }
    }
    // A heap or type is shown when it holds memory in at least one block.
    for (uint32 h = 0; h < zadVKMemorySnapshot::kHeaps; ++h) {
        // Heaps must be settled before types, because the next loop asks whether each type's
        // parent is shown.
        m_pHeapCounters[h]->SetShown(m_pHeapCounters[h]->Get() != 0 && m_aHeapBlocks[h] != 0 ? 1 : 0);
    }
    for (uint32 t = 0; t < zadVKMemorySnapshot::kTypes; ++t) {
        // A type under a hidden parent keeps its earlier setting; one without a parent is judged
        // by its own figures.
        if (m_pTypeCounters[t]->GetParent() == nullptr || m_pTypeCounters[t]->GetParent()->IsShown()) {
            m_pTypeCounters[t]->SetShown(m_pTypeCounters[t]->Get() != 0 && m_aTypeBlocks[t] != 0 ? 1 : 0);
        }
    }
}
