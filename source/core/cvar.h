// Console variables: the named, typed settings of the whole program.
//
// Every subsystem declares its cvars as static records (ZAD_CVAR_DEFINE...); the records are
// constant data and their static initialisers link them into the global list, in
// static-initialisation order, before main runs. Names are case-insensitive. Cvars are not
// created after start-up (heap records flagged CVF_ALLOCATED are deleted by Cvar_Shutdown).
//
// Threads: the typed getters may be called from any thread. A getter whose kind is cached
// reads the cache without a lock; a parse (first read, a read of another kind, a virtual cvar)
// runs under the cvar mutex. Setting a cvar runs on the caller's thread; the text swap and the
// re-parse are done under the cvar mutex, the change callback outside it.
#pragma once

#include "framework/types.h"
#include "platform/thread.h"

#include <atomic>

class zadStr;
class zadFileHandle;
template <typename T>
class zadArray;

// Flags of a cvar record.
enum zadCvarFlags : int32 {
    CVF_BOOL = 0x1,        // boolean: by-name sets store "0" or "1"
    CVF_INT = 0x2,         // integer: by-name sets go through zadCvar::SetInt (clamped)
    CVF_FLOAT = 0x4,       // float: by-name sets go through zadCvar::SetFloat (clamped)
    CVF_STRING = 0x8,      // text: stored unchanged
    CVF_ARCHIVE = 0x10,    // written to the configuration file as a "seta" line
    CVF_ALLOCATED = 0x20,  // the record itself was allocated with new; Cvar_Shutdown deletes it
    CVF_HIDDEN = 0x40,     // not listed, completed, archived or matched by "+name" arguments
    CVF_VIRTUAL = 0x100,   // the value lives elsewhere: reads call getValue, writes setValue
    CVF_NORANGE = 0x200,   // registration clears hasRange
    CVF_NETLOCKED = 0x400, // refuses every change while hosting or joined
    CVF_SERVER = 0x800,    // only the host (or a program outside a network game) changes it
};

// Kinds of the typed-getter cache.
enum zadCvarCacheKind : int32 {
    CVAR_CACHE_NONE = 0,
    CVAR_CACHE_BOOL = 1,
    CVAR_CACHE_INT = 2,
    CVAR_CACHE_UINT = 3,
    CVAR_CACHE_FLOAT = 4,
};

struct zadCvar;
typedef void (*zadCvarCallback)(zadCvar* cvar);
typedef const char* (*zadCvarGetter)(zadCvar* cvar);
typedef void (*zadCvarSetter)(zadCvar* cvar, const char* text);

struct zadCvar {
    const char* name;         // identity, case-insensitive
    const char* value;        // current text: the default literal until the first change,
                              // then a copy in the "static" heap
    const char* description;  // help text
    const char* defaultValue; // default text (never changes)
    int32 flags;              // CVF_ bits
    float min;                // lower bound
    float max;                // upper bound
    bool hasRange;            // typed sets clamp to [min, max]
    bool valueAllocated;      // value is a heap copy owned by the record
    zadCvar* next;            // next record in registration order
    zadCvar* hashNext;        // next record in the same hash bucket
    int32 hash;               // case-insensitive name hash
    zadCvarCallback onChange; // called after a change; may be null
    zadCvarGetter getValue;   // value source of a virtual cvar
    zadCvarSetter setValue;   // value sink of a virtual cvar
    // The typed-getter cache: the cached kind (zadCvarCacheKind) in the high 32 bits and the
    // cached parse (a bool byte, an int32, a uint32 or a float32) in the low 32 bits, in one
    // word so that a cached read needs no lock.
    std::atomic<uint64> cached;

    constexpr zadCvar()
        : name(nullptr), value(nullptr), description(nullptr), defaultValue(nullptr), flags(0), min(0.0f), max(1.0f),
          hasRange(false), valueAllocated(false), next(nullptr), hashNext(nullptr), hash(0), onChange(nullptr),
          getValue(nullptr), setValue(nullptr), cached(0)
    {
    }
    // A static record without range.
    constexpr zadCvar(const char* cvarName, const char* text, const char* help, int32 cvarFlags)
        : name(cvarName), value(text), description(help), defaultValue(text), flags(cvarFlags), min(0.0f), max(1.0f),
          hasRange(false), valueAllocated(false), next(nullptr), hashNext(nullptr), hash(0), onChange(nullptr),
          getValue(nullptr), setValue(nullptr), cached(0)
    {
    }
    // A static record with a range.
    constexpr zadCvar(const char* cvarName, const char* text, const char* help, int32 cvarFlags, float lower,
                      float upper)
        : name(cvarName), value(text), description(help), defaultValue(text), flags(cvarFlags), min(lower), max(upper),
          hasRange(true), valueAllocated(false), next(nullptr), hashNext(nullptr), hash(0), onChange(nullptr),
          getValue(nullptr), setValue(nullptr), cached(0)
    {
    }

    zadCvar(const zadCvar&) = delete;
    zadCvar& operator=(const zadCvar&) = delete;

    // The one place a value changes: network locks, virtual sink, copy, cache refresh and
    // (unless skipCallback) onChange. Every call copies and notifies, also for an unchanged text.
    void Set(const char* text, bool skipCallback = false, bool fromServer = false);
    void SetFromServer(const char* text, bool fromServer);
    void SetSilent(const char* text);
    // Clamped to [min, max] when hasRange, then Set of "%f" / "%i".
    void SetFloat(float x);
    void SetInt(int32 v);
    // Set of "%f" / "%i" without clamping and without the callback.
    void SetFloatSilent(float x);
    void SetIntSilent(int32 v);

    // Typed reads: one parse per change (every call for a virtual cvar).
    bool GetBool();
    int32 GetInt();
    uint32 GetUInt();
    float GetFloat();
    // getValue's text for a virtual cvar, else value.
    const char* GetString();

    // The cache's current kind (a zadCvarCacheKind).
    int32 GetCachedKind() const;
};

// The global list. Every record is registered before the first lookup; the bucket array is
// built on the first lookup with bucketCount = count and never rebuilt.
struct zadCvarList {
    zadCvar* head;
    zadCvar* tail;
    uint32 count;      // registered records
    zadCvar** buckets; // bucketCount chains; null until the first lookup
    uint32 bucketCount;
};

// Fills and links a record. Full form; the three forms below are the ones to call.
void Cvar_Register(zadCvar* cvar, const char* name, const char* value, const char* description, int32 flags, float min,
                   float max, bool hasRange, zadCvarCallback onChange, zadCvarGetter get, zadCvarSetter set);
// Plain: min 0, max 1, no range.
void Cvar_Register(zadCvar* cvar, const char* name, const char* value, const char* description, int32 flags,
                   zadCvarCallback onChange = nullptr);
// Ranged: hasRange true (unless CVF_NORANGE).
void Cvar_Register(zadCvar* cvar, const char* name, const char* value, const char* description, int32 flags, float min,
                   float max, zadCvarCallback onChange = nullptr);
// Virtual: CVF_VIRTUAL + CVF_HIDDEN, empty texts, min and max 0, a getter and a setter.
void Cvar_Register(zadCvar* cvar, const char* name, zadCvarGetter get, zadCvarSetter set);

zadCvarList* Cvar_GetList();
// Case-insensitive lookup; null when none.
zadCvar* Cvar_Find(const char* name);
// By-name set with type normalisation and clamping; warning when unknown.
void Cvar_Set(const char* name, const char* text);
void Cvar_SetFloat(const char* name, float x);
void Cvar_SetInt(const char* name, int32 v);

// Engine start-up: the "-setvar" name/value pairs of the command line.
void Cvar_Init();
// Game start-up: "+name value" arguments of the command line, applied unnormalised.
void Cvar_ApplyCommandLine();
// The process's argument vector read by Cvar_Init and Cvar_ApplyCommandLine. The application
// hands it over at its entry; argv is kept, not copied. Empty until then.
void Cvar_SetCommandLine(int argc, const char* const* argv);

// "seta" lines of the archived cvars: to an open file with "\r\n", or appended to text with "\n".
// A value that cannot be read back as itself is left out with a warning.
void Cvar_WriteArchived(zadFileHandle* file);
void Cvar_WriteArchivedToString(zadStr& text);
// Sets every archived, non-virtual cvar back to its default (callbacks fire).
void Cvar_ResetArchived();
// Prints and collects the visible cvars whose names begin with prefix (any case).
void Cvar_Complete(const char* prefix, zadArray<zadStr>& out);
// Deletes the CVF_ALLOCATED records.
void Cvar_Shutdown();
// The global cvar mutex, created on first use.
zadMutexHandle Cvar_GetMutex();

// Links a static record at static-initialisation time, with its constant fields.
class zadCvarRegistrar {
public:
    explicit zadCvarRegistrar(zadCvar& cvar, zadCvarCallback onChange = nullptr);
    // A virtual record.
    zadCvarRegistrar(zadCvar& cvar, zadCvarGetter get, zadCvarSetter set);
};

// Static records:
//   ZAD_CVAR_DEFINE(developer, "developer", "0", "Developer mode", CVF_BOOL | CVF_ARCHIVE);
//   ZAD_CVAR_DEFINE_RANGE(snd_volume, "snd_volume", "0.8", "...", CVF_FLOAT, 0.0f, 1.0f);
//   ZAD_CVAR_DEFINE_CALLBACK(r_mode, "r_mode", "0", "...", CVF_INT, OnModeChanged);
//   ZAD_CVAR_DEFINE_RANGE_CALLBACK(...range..., callback);
//   ZAD_CVAR_DEFINE_VIRTUAL(g_skill, "g_skill", GetSkillText, SetSkillText);
// Other files reach a record with "extern zadCvar var;".
#define ZAD_CVAR_DEFINE(var, cvarName, text, help, cvarFlags) \
    constinit zadCvar var(cvarName, text, help, cvarFlags);   \
    static const zadCvarRegistrar var##Registrar_(var)
#define ZAD_CVAR_DEFINE_CALLBACK(var, cvarName, text, help, cvarFlags, callback) \
    constinit zadCvar var(cvarName, text, help, cvarFlags);                      \
    static const zadCvarRegistrar var##Registrar_(var, callback)
#define ZAD_CVAR_DEFINE_RANGE(var, cvarName, text, help, cvarFlags, lower, upper) \
    constinit zadCvar var(cvarName, text, help, cvarFlags, lower, upper);         \
    static const zadCvarRegistrar var##Registrar_(var)
#define ZAD_CVAR_DEFINE_RANGE_CALLBACK(var, cvarName, text, help, cvarFlags, lower, upper, callback) \
    constinit zadCvar var(cvarName, text, help, cvarFlags, lower, upper);                            \
    static const zadCvarRegistrar var##Registrar_(var, callback)

#define ZAD_CVAR_DEFINE_VIRTUAL(var, cvarName, getter, setter)                     \
    constinit zadCvar var(cvarName, "", "", CVF_VIRTUAL | CVF_HIDDEN, 0.0f, 0.0f); \
    static const zadCvarRegistrar var##Registrar_(var, getter, setter)

// The cvars of the engine's own units.
extern zadCvar developer; // "Developer mode"; gates developer prints
extern zadCvar con_alwaysShowConsole;
extern zadCvar con_showfps; // "Displays current FPS"
extern zadCvar con_stickySpeed;
