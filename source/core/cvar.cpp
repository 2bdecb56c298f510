#include "core/cvar.h"

#include "core/cmd.h"
#include "core/networkState.h"
#include "core/taggedMemory.h"
#include "framework/array.h"
#include "framework/assert.h"
#include "framework/kstring.h"
#include "platform/platformApp.h"
#include "platform/platformFile.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

const uint8 kCvarColorGreen[4] = {0, 255, 0, 255};
const uint8 kCvarColorCyan[4] = {0, 255, 255, 255};

// Longest "%f" / "%i" text of a float32 or an int32, with room to spare.
constexpr int kNumberTextSize = 64;

const char* CvarOrEmpty(const char* text)
{
    return text ? text : "";
}

// ---------------------------------------------------------------------------------------------
// Parsing and clamping

int32 ParseInt(const char* text)
{
    // atoi's conversion: strtol, saturated to 32 bits (a number beyond them keeps its sign).
    const long long v = std::strtoll(CvarOrEmpty(text), nullptr, 10);
    return static_cast<int32>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

uint32 ParseUInt(const char* text)
{
    // strtoul's conversion (a negative number wraps as it does), saturated to 32 bits.
    const unsigned long long v = std::strtoull(CvarOrEmpty(text), nullptr, 10);
    const char* digits = CvarOrEmpty(text);
    while (*digits == ' ' || (*digits >= '\t' && *digits <= '\r')) {
        ++digits;
    }
    if (*digits == '-') {
        return static_cast<uint32>(v);
    }
    return static_cast<uint32>(v > UINT32_MAX ? UINT32_MAX : v);
}

float NarrowToFloat(double d)
{
    if (std::isnan(d)) {
        return static_cast<float>(d);
    }
    if (d > static_cast<double>(FLT_MAX)) {
        return HUGE_VALF;
    }
    if (d < -static_cast<double>(FLT_MAX)) {
        return -HUGE_VALF;
    }
    return static_cast<float>(d);
}

float ParseFloat(const char* text)
{
    return NarrowToFloat(std::strtod(CvarOrEmpty(text), nullptr));
}

bool ParseBool(const char* text)
{
    return ParseInt(text) > 0;
}

// A bound as an int32: truncated toward zero; a bound outside the int32 range (or NaN) gives
// the most negative int32.
int32 BoundToInt(float bound)
{
    if (bound >= -2147483648.0f && bound < 2147483648.0f) {
        return static_cast<int32>(bound);
    }
    return INT32_MIN;
}

int32 ClampInt(int32 v, float lower, float upper)
{
    const int32 lo = BoundToInt(lower);
    const int32 hi = BoundToInt(upper);
    v = v > lo ? v : lo;
    v = v < hi ? v : hi;
    return v;
}

// The upper bound is applied last, so a record whose min is above its max yields max. A NaN
// takes the lower bound.
float ClampFloat(float x, float lower, float upper)
{
    x = x > lower ? x : lower;
    x = x < upper ? x : upper;
    return x;
}

// A ranged number (an integer or float cvar with a range) is read within its range, whatever
// text it holds: the stored text stays as it was set (a "+name value" argument is not clamped),
// but a text that is no number reads as the default and a number outside the range as the
// nearest bound. Setting such a text warns once (WarnOutOfRange).
bool IsRangedNumber(const zadCvar* cvar)
{
    return cvar->hasRange && (cvar->flags & (CVF_INT | CVF_FLOAT)) != 0 && (cvar->flags & CVF_BOOL) == 0;
}

// Whether text begins with a number strtod reads (not NaN).
bool IsNumber(const char* text)
{
    char* end = nullptr;
    const double d = std::strtod(CvarOrEmpty(text), &end);
    return end != CvarOrEmpty(text) && !std::isnan(d);
}

// The text a ranged number is read from: its own, or its default when it is no number.
const char* RangedText(const zadCvar* cvar, const char* text)
{
    return IsNumber(text) ? text : cvar->defaultValue;
}

int32 ReadInt(const zadCvar* cvar, const char* text)
{
    if (!IsRangedNumber(cvar)) {
        return ParseInt(text);
    }
    // Clamped in double precision, so that bounds beyond 32 bits hold too; the upper bound last,
    // as for floats.
    double v = static_cast<double>(ParseInt(RangedText(cvar, text)));
    v = v > static_cast<double>(cvar->min) ? v : static_cast<double>(cvar->min);
    v = v < static_cast<double>(cvar->max) ? v : static_cast<double>(cvar->max);
    v = v > static_cast<double>(INT32_MIN) ? v : static_cast<double>(INT32_MIN);
    v = v < static_cast<double>(INT32_MAX) ? v : static_cast<double>(INT32_MAX);
    return static_cast<int32>(v);
}

uint32 ReadUInt(const zadCvar* cvar, const char* text)
{
    if (!IsRangedNumber(cvar)) {
        return ParseUInt(text);
    }
    const int32 v = ReadInt(cvar, text);
    return v < 0 ? 0u : static_cast<uint32>(v);
}

float ReadFloat(const zadCvar* cvar, const char* text)
{
    if (!IsRangedNumber(cvar)) {
        return ParseFloat(text);
    }
    return ClampFloat(ParseFloat(RangedText(cvar, text)), cvar->min, cvar->max);
}

bool ReadBool(const zadCvar*, const char* text)
{
    return ParseBool(text);
}

// One warning for a ranged number set to a text it cannot be read as.
void WarnOutOfRange(zadCvar* cvar, const char* text)
{
    if (!IsRangedNumber(cvar)) {
        return;
    }
    const bool number = IsNumber(text);
    const double lower = static_cast<double>(cvar->min);
    const double upper = static_cast<double>(cvar->max);
    // The text is compared in the precision it is read in: a float cvar's as a float (so that
    // "0.1", "0.100000" and its bound 0.1f are one number), an integer's in double precision
    // (as ReadInt clamps it). A record whose min is above its max reads as its max (the upper
    // bound is applied last).
    if (number && (cvar->flags & CVF_FLOAT)) {
        const float f = ParseFloat(text);
        if ((f >= cvar->min && f <= cvar->max) || f == cvar->max) {
            return;
        }
    } else if (number) {
        const double d = std::strtod(text, nullptr);
        if ((d >= lower && d <= upper) || d == upper) {
            return;
        }
    }
    // A very long text is shown by its beginning.
    const int kShown = 40;
    const char* more = std::strlen(text) > size_t(kShown) ? "..." : "";
    const char* used = (cvar->flags & CVF_FLOAT) ? zadStr::Format("%g", static_cast<double>(ReadFloat(cvar, text)))
                                                 : zadStr::Format("%i", ReadInt(cvar, text));
    if (number) {
        zadPlatform::cApp->Warning("%s: %.*s%s is outside its range %g to %g; %s is used\n", cvar->name, kShown, text,
                                   more, lower, upper, used);
    } else {
        zadPlatform::cApp->Warning("%s: \"%.*s%s\" is not a number; %s is used\n", cvar->name, kShown, text, more,
                                   used);
    }
}

void FormatFloat(char (&buffer)[kNumberTextSize], float x)
{
    zadStr::SNPrintf(buffer, sizeof(buffer), "%f", static_cast<double>(x));
}

void FormatInt(char (&buffer)[kNumberTextSize], int32 v)
{
    zadStr::SNPrintf(buffer, sizeof(buffer), "%i", v);
}

// The text a by-name set (Cvar_Set) stores for text: booleans become "0" or "1", floats and
// integers are parsed, clamped when the cvar has a range and printed again; other texts are
// kept. Numbers are formatted into buffer.
const char* NormalisedText(const zadCvar* cvar, const char* text, char (&buffer)[kNumberTextSize])
{
    if (cvar->flags & CVF_FLOAT && !(cvar->flags & CVF_BOOL)) {
        float x = ParseFloat(text);
        if (cvar->hasRange) {
            x = ClampFloat(x, cvar->min, cvar->max);
        }
        FormatFloat(buffer, x);
        return buffer;
    }
    if (cvar->flags & (CVF_BOOL | CVF_INT)) {
        int32 v = (cvar->flags & CVF_BOOL) ? (ParseBool(text) ? 1 : 0) : ParseInt(text);
        if (cvar->hasRange) {
            v = ClampInt(v, cvar->min, cvar->max);
        }
        FormatInt(buffer, v);
        return buffer;
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// The typed-getter cache word

constexpr uint64 PackCache(int32 kind, uint32 bits)
{
    return (static_cast<uint64>(static_cast<uint32>(kind)) << 32) | bits;
}

constexpr int32 CacheKind(uint64 word)
{
    return static_cast<int32>(word >> 32);
}

constexpr uint32 CacheBits(uint64 word)
{
    return static_cast<uint32>(word);
}

uint32 FloatBits(float f)
{
    uint32 bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

float BitsFloat(uint32 bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

// One typed read: a cache hit reads the cache word without a lock; a miss parses under the cvar
// mutex and fills the cache. Virtual records parse their getter's text every time.
template <typename T, int32 Kind, typename Parse, typename ToBits, typename FromBits>
T TypedRead(zadCvar* cvar, Parse parse, ToBits toBits, FromBits fromBits)
{
    if (cvar->flags & CVF_VIRTUAL) {
        zadScopedLock lock(Cvar_GetMutex());
        return parse(cvar, cvar->GetString());
    }
    uint64 word = cvar->cached.load(std::memory_order_acquire);
    if (CacheKind(word) == Kind) {
        return fromBits(CacheBits(word));
    }
    zadScopedLock lock(Cvar_GetMutex());
    word = cvar->cached.load(std::memory_order_acquire);
    if (CacheKind(word) == Kind) {
        return fromBits(CacheBits(word));
    }
    const T result = parse(cvar, cvar->value);
    cvar->cached.store(PackCache(Kind, toBits(result)), std::memory_order_release);
    return result;
}

// ---------------------------------------------------------------------------------------------
// The command line

struct CommandLine {
    int argc;
    const char* const* argv;
};

constinit CommandLine sCommandLine = {0, nullptr};

const char* CommandLineArg(int index)
{
    if (index < 0 || index >= sCommandLine.argc || sCommandLine.argv == nullptr) {
        return nullptr;
    }
    return sCommandLine.argv[index];
}

// Index of the first argument after the program name equal to param ignoring case; 0 when none.
int CheckParam(const char* param)
{
    for (int i = 1; i < sCommandLine.argc; ++i) {
        const char* arg = CommandLineArg(i);
        if (arg != nullptr && !zadStr::ICompare(arg, param)) {
            return i;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The list

void InsertIntoBucket(zadCvarList* list, zadCvar* cvar)
{
    const uint32 bucket = static_cast<uint32>(cvar->hash) % list->bucketCount;
    cvar->hashNext = list->buckets[bucket];
    list->buckets[bucket] = cvar;
}

void BuildBuckets(zadCvarList* list)
{
    list->bucketCount = list->count > 0 ? list->count : 1;
    list->buckets =
        static_cast<zadCvar**>(ZAD_CALLOC(sizeof(zadCvar*) * list->bucketCount, zadTaggedMemory::StaticHeap));
    for (zadCvar* cvar = list->head; cvar != nullptr; cvar = cvar->next) {
        InsertIntoBucket(list, cvar);
    }
}

void RemoveFromBucket(zadCvarList* list, zadCvar* cvar)
{
    if (list->buckets == nullptr) {
        return;
    }
    zadCvar** link = &list->buckets[static_cast<uint32>(cvar->hash) % list->bucketCount];
    while (*link != nullptr) {
        if (*link == cvar) {
            *link = cvar->hashNext;
            break;
        }
        link = &(*link)->hashNext;
    }
    cvar->hashNext = nullptr;
}

// Builds one "seta" line for the cvar into line; false when its value cannot be read back.
bool BuildArchiveLine(zadCvar* cvar, zadStr& line)
{
    line = "seta ";
    line += cvar->name;
    line += " ";
    // The value is written as a by-name set stores it (a float default "0.24" as "0.240000"),
    // so that executing the written file and writing it again gives the same bytes.
    char buffer[kNumberTextSize];
    const char* text = cvar->GetString();
    if (!(cvar->flags & CVF_VIRTUAL)) {
        text = NormalisedText(cvar, CvarOrEmpty(text), buffer);
    }
    return Cmd_QuoteArgument(line, text);
}

bool IsArchivable(const zadCvar* cvar)
{
    return (cvar->flags & CVF_ARCHIVE) && !(cvar->flags & CVF_HIDDEN);
}

void WarnNotArchived(const zadCvar* cvar)
{
    zadPlatform::cApp->Warning("Cvar_WriteArchived: the value of %s cannot be written safely; it is left out\n",
                               cvar->name);
}

// ---------------------------------------------------------------------------------------------
// Commands of the cvar unit

void Cmd_ListVars_f()
{
    zadPlatform::cApp->PrintColor(kCvarColorGreen, "Available cvars:\n");
    for (zadCvar* cvar = Cvar_GetList()->head; cvar != nullptr; cvar = cvar->next) {
        if (!(cvar->flags & CVF_HIDDEN)) {
            zadPlatform::cApp->PrintColor(kCvarColorCyan, "%s\n", cvar->name);
        }
    }
}

void Cmd_Seta_f()
{
    if (Cmd_Argc() < 2) {
        return;
    }
    Cvar_Set(Cmd_Argv(1), Cmd_Argv(2));
}

} // namespace

ZAD_CMD_DEFINE(cmdListVars, "listvars", Cmd_ListVars_f);
ZAD_CMD_DEFINE(cmdSeta, "seta", Cmd_Seta_f);

ZAD_CVAR_DEFINE(developer, "developer", "0", "Developer mode", CVF_BOOL | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(con_alwaysShowConsole, "con_alwaysShowConsole", "0", "TODO", CVF_BOOL | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(con_showfps, "con_showfps", "0", "Displays current FPS", CVF_BOOL | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(con_stickySpeed, "con_stickySpeed", "500", "TODO", CVF_INT | CVF_ARCHIVE);

// -------------------------------------------------------------------------------------------------
// Registration and lookup

zadCvarList* Cvar_GetList()
{
    // Constant-initialised, so static initialisers of any file may register into it.
    static constinit zadCvarList list = {nullptr, nullptr, 0, nullptr, 0};
    return &list;
}

void Cvar_Register(zadCvar* cvar, const char* name, const char* value, const char* description, int32 flags, float min,
                   float max, bool hasRange, zadCvarCallback onChange, zadCvarGetter get, zadCvarSetter set)
{
    ZAD_ASSERT_MSG(!(flags & CVF_VIRTUAL) || (get && set), "!(flags & CVF_VIRTUAL) || (get && set)");
    cvar->name = name;
    cvar->value = value;
    cvar->description = description;
    cvar->defaultValue = value;
    cvar->flags = flags;
    cvar->min = min;
    cvar->max = max;
    cvar->hasRange = hasRange && !(flags & CVF_NORANGE);
    cvar->valueAllocated = false;
    cvar->next = nullptr;
    cvar->hashNext = nullptr;
    cvar->onChange = onChange;
    cvar->getValue = get;
    cvar->setValue = set;
    cvar->cached.store(0, std::memory_order_relaxed);
    cvar->hash = static_cast<int32>(zadStr::IHash(CvarOrEmpty(name)));

    zadCvarList* list = Cvar_GetList();
    if (list->tail != nullptr) {
        list->tail->next = cvar;
    } else {
        list->head = cvar;
    }
    list->tail = cvar;
    ++list->count;
    // A record registered after the first lookup still becomes findable; the bucket array
    // keeps its size.
    if (list->buckets != nullptr) {
        InsertIntoBucket(list, cvar);
    }
}

void Cvar_Register(zadCvar* cvar, const char* name, const char* value, const char* description, int32 flags,
                   zadCvarCallback onChange)
{
    Cvar_Register(cvar, name, value, description, flags, 0.0f, 1.0f, false, onChange, nullptr, nullptr);
}

void Cvar_Register(zadCvar* cvar, const char* name, const char* value, const char* description, int32 flags, float min,
                   float max, zadCvarCallback onChange)
{
    Cvar_Register(cvar, name, value, description, flags, min, max, true, onChange, nullptr, nullptr);
}

void Cvar_Register(zadCvar* cvar, const char* name, zadCvarGetter get, zadCvarSetter set)
{
    Cvar_Register(cvar, name, "", "", CVF_VIRTUAL | CVF_HIDDEN, 0.0f, 0.0f, false, nullptr, get, set);
}

zadCvarRegistrar::zadCvarRegistrar(zadCvar& cvar, zadCvarCallback onChange)
{
    Cvar_Register(&cvar, cvar.name, cvar.value, cvar.description, cvar.flags, cvar.min, cvar.max, cvar.hasRange,
                  onChange, nullptr, nullptr);
}

zadCvarRegistrar::zadCvarRegistrar(zadCvar& cvar, zadCvarGetter get, zadCvarSetter set)
{
    Cvar_Register(&cvar, cvar.name, get, set);
}

zadCvar* Cvar_Find(const char* name)
{
    if (name == nullptr) {
        return nullptr;
    }
    zadCvarList* list = Cvar_GetList();
    if (list->buckets == nullptr) {
        BuildBuckets(list);
    }
    const uint32 hash = zadStr::IHash(name);
    for (zadCvar* cvar = list->buckets[hash % list->bucketCount]; cvar != nullptr; cvar = cvar->hashNext) {
        if (!zadStr::ICompare(cvar->name, name)) {
            return cvar;
        }
    }
    return nullptr;
}

zadMutexHandle Cvar_GetMutex()
{
    static zadMutexHandle mutex = zadPlatform::cThread->CreateMutex();
    return mutex;
}

// -------------------------------------------------------------------------------------------------
// Setting

void zadCvar::Set(const char* text, bool skipCallback, bool fromServer)
{
    text = CvarOrEmpty(text);
    const int32 state = zad::cNetworkState->GetState();
    if ((flags & CVF_NETLOCKED) && (state == NETSTATE_HOSTING || state == NETSTATE_JOINED)) {
        zadPlatform::cApp->Print("Cannot change cvar %s, locked in network games", name);
        return;
    }
    if ((flags & CVF_SERVER) && !fromServer) {
        if (state != NETSTATE_NONE && state != NETSTATE_HOSTING) {
            zadPlatform::cApp->Print("Cannot change cvar %s, locked by server", name);
            return;
        }
        zad::cNetworkState->SendCvar(name, text);
    }
    if (flags & CVF_VIRTUAL) {
        ZAD_ASSERT_MSG(setValue != nullptr, "setValue != nullptr");
        setValue(this, text);
        return;
    }

    // The copy is made before the old text goes, so text may be the current value.
    const size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(ZAD_MALLOC(size, zadTaggedMemory::StaticHeap));
    std::memcpy(copy, text, size);
    {
        // Readers that miss the cache parse under this lock, so they never see a released text
        // or store a parse of the old text after the cache was emptied.
        zadScopedLock lock(Cvar_GetMutex());
        const char* old = value;
        const bool oldAllocated = valueAllocated;
        value = copy;
        valueAllocated = true;
        if (oldAllocated) {
            ZAD_FREE(const_cast<char*>(old));
        }
        const int32 kind = CacheKind(cached.exchange(0, std::memory_order_acq_rel));
        switch (kind) {
        case CVAR_CACHE_BOOL:
            GetBool();
            break;
        case CVAR_CACHE_INT:
            GetInt();
            break;
        case CVAR_CACHE_FLOAT:
            GetFloat();
            break;
        default:
            break; // an unsigned read re-parses on its next call
        }
    }
    WarnOutOfRange(this, copy);
    if (!skipCallback && onChange != nullptr) {
        onChange(this);
    }
}

void zadCvar::SetFromServer(const char* text, bool fromServer)
{
    Set(text, false, fromServer);
}

void zadCvar::SetSilent(const char* text)
{
    Set(text, true, false);
}

void zadCvar::SetFloat(float x)
{
    if (hasRange) {
        x = ClampFloat(x, min, max);
    }
    char buffer[kNumberTextSize];
    FormatFloat(buffer, x);
    Set(buffer);
}

void zadCvar::SetInt(int32 v)
{
    if (hasRange) {
        v = ClampInt(v, min, max);
    }
    char buffer[kNumberTextSize];
    FormatInt(buffer, v);
    Set(buffer);
}

void zadCvar::SetFloatSilent(float x)
{
    char buffer[kNumberTextSize];
    FormatFloat(buffer, x);
    Set(buffer, true);
}

void zadCvar::SetIntSilent(int32 v)
{
    char buffer[kNumberTextSize];
    FormatInt(buffer, v);
    Set(buffer, true);
}

// -------------------------------------------------------------------------------------------------
// Reading

bool zadCvar::GetBool()
{
    return TypedRead<bool, CVAR_CACHE_BOOL>(
        this, ReadBool, [](bool b) { return static_cast<uint32>(b ? 1 : 0); },
        [](uint32 bits) { return (bits & 0xffu) != 0; });
}

int32 zadCvar::GetInt()
{
    return TypedRead<int32, CVAR_CACHE_INT>(
        this, ReadInt, [](int32 v) { return static_cast<uint32>(v); },
        [](uint32 bits) { return static_cast<int32>(bits); });
}

uint32 zadCvar::GetUInt()
{
    return TypedRead<uint32, CVAR_CACHE_UINT>(
        this, ReadUInt, [](uint32 v) { return v; }, [](uint32 bits) { return bits; });
}

float zadCvar::GetFloat()
{
    return TypedRead<float, CVAR_CACHE_FLOAT>(this, ReadFloat, FloatBits, BitsFloat);
}

const char* zadCvar::GetString()
{
    if ((flags & CVF_VIRTUAL) && getValue != nullptr) {
        return CvarOrEmpty(getValue(this));
    }
    return CvarOrEmpty(value);
}

int32 zadCvar::GetCachedKind() const
{
    return CacheKind(cached.load(std::memory_order_acquire));
}

// -------------------------------------------------------------------------------------------------
// By-name setting

void Cvar_Set(const char* name, const char* text)
{
    zadCvar* cvar = Cvar_Find(name);
    if (cvar == nullptr) {
        zadPlatform::cApp->Warning("Cvar_Set: variable %s not found\n", CvarOrEmpty(name));
        return;
    }
    char buffer[kNumberTextSize];
    cvar->Set(NormalisedText(cvar, CvarOrEmpty(text), buffer));
}

void Cvar_SetFloat(const char* name, float x)
{
    char buffer[kNumberTextSize];
    FormatFloat(buffer, x);
    Cvar_Set(name, buffer);
}

void Cvar_SetInt(const char* name, int32 v)
{
    char buffer[kNumberTextSize];
    FormatInt(buffer, v);
    Cvar_Set(name, buffer);
}

// -------------------------------------------------------------------------------------------------
// Command line

void Cvar_SetCommandLine(int argc, const char* const* argv)
{
    sCommandLine.argc = (argv != nullptr && argc > 0) ? argc : 0;
    sCommandLine.argv = argv;
}

void Cvar_Init()
{
    const int first = CheckParam("-setvar");
    if (first > 0) {
        // Name/value pairs up to the next option; a name without a value is skipped.
        for (int j = first + 1; j + 1 < sCommandLine.argc; j += 2) {
            const char* name = CommandLineArg(j);
            if (name == nullptr || name[0] == '-') {
                break;
            }
            Cvar_Set(name, CommandLineArg(j + 1));
        }
    }
    zadPlatform::cApp->Print("Cvar System Initialized\n");
}

void Cvar_ApplyCommandLine()
{
    for (zadCvar* cvar = Cvar_GetList()->head; cvar != nullptr; cvar = cvar->next) {
        if (cvar->flags & CVF_HIDDEN) {
            continue;
        }
        zadStr param("+");
        param += cvar->name;
        const int index = CheckParam(param.c_str());
        if (index > 0) {
            // The value follows the name; a name given last has none and is skipped.
            const char* text = CommandLineArg(index + 1);
            if (text != nullptr) {
                cvar->Set(text);
            }
        }
    }
}

// -------------------------------------------------------------------------------------------------
// Archive

void Cvar_WriteArchived(zadFileHandle* file)
{
    if (file == nullptr) {
        return;
    }
    zadStr line;
    for (zadCvar* cvar = Cvar_GetList()->head; cvar != nullptr; cvar = cvar->next) {
        if (!IsArchivable(cvar)) {
            continue;
        }
        if (!BuildArchiveLine(cvar, line)) {
            WarnNotArchived(cvar);
            continue;
        }
        line += "\r\n";
        file->Write(line.c_str(), static_cast<uint64>(line.Length()));
    }
}

void Cvar_WriteArchivedToString(zadStr& text)
{
    zadStr line;
    for (zadCvar* cvar = Cvar_GetList()->head; cvar != nullptr; cvar = cvar->next) {
        if (!IsArchivable(cvar)) {
            continue;
        }
        if (!BuildArchiveLine(cvar, line)) {
            WarnNotArchived(cvar);
            continue;
        }
        line += "\n";
        text += line;
    }
}

void Cvar_ResetArchived()
{
    for (zadCvar* cvar = Cvar_GetList()->head; cvar != nullptr; cvar = cvar->next) {
        if ((cvar->flags & CVF_ARCHIVE) && !(cvar->flags & CVF_VIRTUAL) && cvar->defaultValue != nullptr) {
            cvar->Set(cvar->defaultValue);
        }
    }
}

// -------------------------------------------------------------------------------------------------
// Completion and shutdown

void Cvar_Complete(const char* prefix, zadArray<zadStr>& out)
{
    zadStr lower(CvarOrEmpty(prefix));
    lower.ToLower();
    if (lower.IsEmpty()) {
        return;
    }
    bool first = true;
    for (zadCvar* cvar = Cvar_GetList()->head; cvar != nullptr; cvar = cvar->next) {
        if (cvar->flags & CVF_HIDDEN) {
            continue;
        }
        if (zadStr::ICompareN(cvar->name, lower.c_str(), static_cast<size_t>(lower.Length())) != 0) {
            continue;
        }
        if (first) {
            zadPlatform::cApp->PrintColor(kCvarColorCyan, "\nCvars:");
            first = false;
        }
        zadPlatform::cApp->PrintColor(kCvarColorGreen, "%s - %s\n", cvar->name, CvarOrEmpty(cvar->description));
        out.Push(zadStr(cvar->name));
    }
}

void Cvar_Shutdown()
{
    zadPlatform::cApp->Print("Shutting down cvar system\n");
    zadCvarList* list = Cvar_GetList();
    zadCvar* prev = nullptr;
    zadCvar* cvar = list->head;
    while (cvar != nullptr) {
        zadCvar* next = cvar->next;
        if (cvar->flags & CVF_ALLOCATED) {
            if (prev != nullptr) {
                prev->next = next;
            } else {
                list->head = next;
            }
            if (list->tail == cvar) {
                list->tail = prev;
            }
            --list->count;
            RemoveFromBucket(list, cvar);
            delete cvar;
        } else {
            prev = cvar;
        }
        cvar = next;
    }
}
