// The core of the UI toolkit: memory hooks, the error path, named objects with class records,
// events with typed arguments, bound variables and timers. The UI layer (source/ui) and the
// widgets are written against these functions; their names follow the toolkit the menus were
// designed for (AG_ prefix).
//
// Objects form a tree: every object has a name (at most 127 characters, '/' and '\' become
// '_'), a class record, a parent and ordered children. A class record names its hierarchy
// ("AG_Widget:AG_Box:ZadHotBox"); init functions run parent class first, destroy functions
// child class first. Everything runs on the one thread that runs the UI; nothing locks.
#pragma once

#include "framework/array.h"
#include "framework/types.h"

#include <cstdarg>
#include <cstddef>

typedef unsigned int Uint;
typedef uint8 Uint8;
typedef uint16 Uint16;
typedef uint32 Uint32;
typedef int32 Sint32;

#define AG_OBJECT_NAME_MAX 128
#define AG_OBJECT_HIER_MAX 256
#define AG_EVENT_NAME_MAX 32
#define AG_EVENT_ARGS_MAX 16
#define AG_VARIABLE_NAME_MAX 64

// ---- memory and errors ------------------------------------------------------------------------

// The four allocation hooks. The first three receive the toolkit's source file and line.
struct AG_MemoryHooks {
    void* (*alloc)(size_t size, const char* file, int line);
    void* (*realloc)(void* ptr, size_t size, const char* file, int line);
    char* (*strdup)(const char* text, const char* file, int line);
    void (*free)(void* ptr);
};
// Installs the hooks (null restores the defaults: calloc, realloc, free).
void AG_SetMemoryHooks(const AG_MemoryHooks* hooks);
void* AG_MallocAt(size_t size, const char* file, int line);
void* AG_ReallocAt(void* ptr, size_t size, const char* file, int line);
char* AG_StrdupAt(const char* text, const char* file, int line);
void AG_Free(void* ptr);
#define AG_Malloc(size) AG_MallocAt((size), __FILE__, __LINE__)
#define AG_Realloc(ptr, size) AG_ReallocAt((ptr), (size), __FILE__, __LINE__)
#define AG_Strdup(text) AG_StrdupAt((text), __FILE__, __LINE__)

// The last error text (per process; the UI runs on one thread at a time).
void AG_SetError(const char* fmt, ...) ZAD_PRINTF_FMT(1, 2);
const char* AG_GetError();
// Mistakes in the toolkit's callers (a bad event argument format, a failed allocation): the
// fatal hook gets the message and must not return; the default prints it and ends the process.
typedef void (*AG_FatalFn)(const char* message);
void AG_SetFatalCallback(AG_FatalFn fn);
[[noreturn]] void AG_FatalError(const char* fmt, ...) ZAD_PRINTF_FMT(1, 2);
// Prints through the platform when verbose (AG_VERBOSE given to AG_InitCore).
void AG_Verbose(const char* fmt, ...) ZAD_PRINTF_FMT(1, 2);

// ---- start-up ---------------------------------------------------------------------------------

#define AG_VERBOSE 0x01
#define AG_CREATE_DATADIR 0x02
#define AG_SOFT_TIMERS 0x04

// Starts the core (the class table, the configuration object); 0 or -1.
int AG_InitCore(const char* progName, Uint flags);
// Tears down every object, timer and class of the core.
void AG_DestroyCore();
bool AG_CoreIsInitialised();
extern Uint agCoreFlags;

// ---- variables --------------------------------------------------------------------------------

enum AG_VariableType {
    AG_VARIABLE_NULL,
    AG_VARIABLE_INT,
    AG_VARIABLE_UINT,
    AG_VARIABLE_LONG,
    AG_VARIABLE_ULONG,
    AG_VARIABLE_FLOAT,
    AG_VARIABLE_DOUBLE,
    AG_VARIABLE_POINTER,
    AG_VARIABLE_CONST_POINTER,
    AG_VARIABLE_STRING,
    AG_VARIABLE_CONST_STRING,
    AG_VARIABLE_P_INT,
    AG_VARIABLE_P_UINT,
    AG_VARIABLE_P_FLOAT,
    AG_VARIABLE_P_UINT8,
    AG_VARIABLE_P_SINT8,
    AG_VARIABLE_P_UINT16,
    AG_VARIABLE_P_SINT16,
    AG_VARIABLE_P_UINT32,
    AG_VARIABLE_P_SINT32,
    AG_VARIABLE_P_FLAG,
    AG_VARIABLE_P_FLAG8,
    AG_VARIABLE_P_FLAG16,
    AG_VARIABLE_P_FLAG32,
};

union AG_VariableData {
    int i;
    Uint u;
    long li;
    unsigned long uli;
    float flt;
    double dbl;
    void* p;
    const void* Cp;
    char* s;
    const char* Cs;
};

struct AG_Variable {
    char name[AG_VARIABLE_NAME_MAX];
    AG_VariableType type;
    AG_VariableData data;
    // Bindings: where the value lives and, for flags, the mask.
    void* pBound;
    Uint mask;
};

// ---- objects and classes ----------------------------------------------------------------------

struct AG_Object;
struct AG_Event;
struct AG_Timer;
typedef void (*AG_EventFn)(AG_Event* event);

struct AG_Version {
    Uint major;
    Uint minor;
};

struct AG_ObjectClass {
    char hier[AG_OBJECT_HIER_MAX]; // "AG_Widget:AG_Box" or "Agar(Widget:Box)"
    size_t size;                   // bytes of an instance
    AG_Version ver;
    void (*init)(void* obj);
    void (*reset)(void* obj);
    void (*destroy)(void* obj);
    void* load;
    void* save;
    void* edit;
    // Filled by AG_RegisterClass.
    char name[AG_OBJECT_NAME_MAX];     // the last component, "AG_Box"
    char expanded[AG_OBJECT_HIER_MAX]; // the hierarchy with "Agar(...)" spelled out
    AG_ObjectClass* super;
    // What the widget layer's hot paths ask of the class (AG_ObjectIsWidget, AG_ObjectIsWindow),
    // matched once on first use: AG_CLASS_KIND_* bits.
    Uint kind;
};

#define AG_OBJECT_STATIC 0x01 // not freed by AG_ObjectDestroy
#define AG_OBJECT_DETACHED_QUEUED 0x02

struct AG_Object {
    char name[AG_OBJECT_NAME_MAX];
    AG_ObjectClass* cls;
    Uint flags;
    AG_Object* parent;
    AG_Object* root;
    zadArray<AG_Object*>* pChildren;
    zadArray<AG_Event*>* pEvents;
    zadArray<AG_Variable*>* pVars;
    zadArray<AG_Timer*>* pTimers;
};

// A class record of the hierarchy, instance size and init and destroy functions (version 1.0,
// nothing else); constant, so records are ready before any static initialiser runs.
constexpr AG_ObjectClass AG_ClassRecord(const char* hier, size_t size, void (*init)(void*), void (*destroy)(void*))
{
    AG_ObjectClass cls{};
    for (size_t i = 0; hier[i] != '\0' && i + 1 < AG_OBJECT_HIER_MAX; ++i) {
        cls.hier[i] = hier[i];
    }
    cls.size = size;
    cls.ver = AG_Version{1, 0};
    cls.init = init;
    cls.destroy = destroy;
    return cls;
}

// Registers a class (its super class must be registered first). Unknown super: -1 with an error.
int AG_RegisterClass(AG_ObjectClass* cls);
void AG_UnregisterClass(AG_ObjectClass* cls);
// The registered class whose expanded hierarchy or name is exactly name, or null.
AG_ObjectClass* AG_LookupClass(const char* name);
// The hierarchy with "Agar(A:B)" written out as "AG_A:AG_B".
void AG_ExpandHierarchy(const char* hier, char* out, size_t outSize);
// Whether a hierarchy matches a pattern: components compare exactly; "*" as a component matches
// any one, a trailing ":*" matches the class itself and everything below it.
bool AG_ClassHierMatch(const char* hier, const char* pattern);
bool AG_OfClass(const void* obj, const char* pattern);

// Creates (zeroed, through the allocation hooks) and initialises an object of cls, attached to
// parent when given.
void* AG_ObjectNew(void* parent, const char* name, AG_ObjectClass* cls);
// Initialises the memory of an object (zeroes nothing itself): the base fields, then every init
// from the root class down.
void AG_ObjectInit(void* obj, AG_ObjectClass* cls);
void AG_ObjectInitStatic(void* obj, AG_ObjectClass* cls);
void AG_ObjectSetName(void* obj, const char* fmt, ...) ZAD_PRINTF_FMT(2, 3);
// Counts the changes that can change a widget's style answers (an object renamed, a stylesheet
// initialised, parsed or destroyed); widgets keep their answers while it stays the same.
extern Uint agStyleEpoch;
void AG_ObjectAttach(void* parent, void* child);
void AG_ObjectDetach(void* child);
// Detaches, destroys the children, cancels the timers, runs the destroy functions from the most
// derived class up, frees events and variables, and frees the object unless it is static.
void AG_ObjectDestroy(void* obj);
// The child named name, or null.
void* AG_ObjectFindChild(void* parent, const char* name);
inline uint32 AG_ObjectChildCount(const void* obj)
{
    const AG_Object* o = static_cast<const AG_Object*>(obj);
    return o->pChildren != nullptr ? o->pChildren->Length() : 0;
}
inline AG_Object* AG_ObjectChild(const void* obj, uint32 index)
{
    return (*static_cast<const AG_Object*>(obj)->pChildren)[index];
}
// Called by AG_ObjectDestroy for every object, before it is freed (the GUI drops its
// references: focus, queues).
extern void (*agObjectDestroyHook)(AG_Object* obj);

#define AGOBJECT(p) (reinterpret_cast<AG_Object*>(p))
#define AGCLASS(p) (reinterpret_cast<AG_ObjectClass*>(p))

// ---- events -----------------------------------------------------------------------------------

struct AG_Event {
    char name[AG_EVENT_NAME_MAX];
    AG_EventFn fn;
    int argc;  // arguments: [0] the receiver, then the handler's own, then the poster's
    int argc0; // how many the handler set (without the receiver)
    AG_Variable argv[AG_EVENT_ARGS_MAX];
};

// Sets the handler of name (replacing an existing one of that name) or adds another.
// Arguments by format: %i int, %u Uint, %li long, %lu unsigned long, %f float (given as double),
// %d double, %p pointer, %s string, %Cp const pointer, %Cs const string; each may be followed by
// "(name)". An unknown format is a fatal error.
AG_Event* AG_SetEvent(void* obj, const char* name, AG_EventFn fn, const char* fmt, ...);
AG_Event* AG_AddEvent(void* obj, const char* name, AG_EventFn fn, const char* fmt, ...);
// Calls every handler of name on rcvr with the handler's arguments, then the poster's; 0 when none.
int AG_PostEvent(void* sender, void* rcvr, const char* name, const char* fmt, ...);
void AG_DelEvent(void* obj, const char* name);
AG_Event* AG_FindEventHandler(void* obj, const char* name);
// Adds arguments to an event by format (the fatal path for a bad one).
void AG_EventPushArgs(AG_Event* event, const char* fmt, va_list ap);

// Argument access inside a handler: by index (1 = first after the receiver) or by name.
AG_Variable* AG_EventArgNamed(AG_Event* event, const char* name);
#define AG_SELF() (event->argv[0].data.p)
#define AG_PTR(n) (event->argv[n].data.p)
#define AG_CONST_PTR(n) (event->argv[n].data.Cp)
#define AG_INT(n) (event->argv[n].data.i)
#define AG_UINT(n) (event->argv[n].data.u)
#define AG_LONG(n) (event->argv[n].data.li)
#define AG_ULONG(n) (event->argv[n].data.uli)
#define AG_FLOAT(n) (event->argv[n].data.flt)
#define AG_DOUBLE(n) (event->argv[n].data.dbl)
#define AG_STRING(n) (event->argv[n].data.s)
#define AG_CONST_STRING(n) (event->argv[n].data.Cs)
#define AG_INT_NAMED(name) (AG_EventArgNamed(event, name)->data.i)
#define AG_PTR_NAMED(name) (AG_EventArgNamed(event, name)->data.p)

// ---- variables of objects ---------------------------------------------------------------------

AG_Variable* AG_GetVariable(void* obj, const char* name);
// A look-up by name kept for the code that asks the same object for the same variable every
// frame: the slot holds AG_GetVariable's answer (the variable or null) until a variable of any
// object is created or removed. Values are read through the variable, so a set value or a bound
// location is seen at once; the slot only saves the search. A zeroed slot looks up.
struct AG_VariableSlot {
    Uint epoch; // agVariableEpoch when looked up; 0 never
    AG_Variable* var;
};
// Counts the creations and removals of variables (never 0).
extern Uint agVariableEpoch;
void AG_VariablesChanged();
inline AG_Variable* AG_GetVariableSlot(void* obj, const char* name, AG_VariableSlot* slot)
{
    if (slot->epoch != agVariableEpoch) {
        slot->var = AG_GetVariable(obj, name);
        slot->epoch = agVariableEpoch;
    }
    return slot->var;
}
bool AG_Defined(void* obj, const char* name);
void AG_Unset(void* obj, const char* name);
// Setters create the variable or write through its binding. Getters read through bindings and
// give 0 (null) when the variable is absent.
AG_Variable* AG_SetInt(void* obj, const char* name, int v);
AG_Variable* AG_SetUint(void* obj, const char* name, Uint v);
AG_Variable* AG_SetUint32(void* obj, const char* name, Uint32 v);
AG_Variable* AG_SetFloat(void* obj, const char* name, float v);
AG_Variable* AG_SetPointer(void* obj, const char* name, void* v);
AG_Variable* AG_SetString(void* obj, const char* name, const char* v);
int AG_GetInt(void* obj, const char* name);
Uint AG_GetUint(void* obj, const char* name);
Uint32 AG_GetUint32(void* obj, const char* name);
float AG_GetFloat(void* obj, const char* name);
void* AG_GetPointer(void* obj, const char* name);
const char* AG_GetString(void* obj, const char* name);
AG_Variable* AG_BindInt(void* obj, const char* name, int* p);
AG_Variable* AG_BindUint(void* obj, const char* name, Uint* p);
AG_Variable* AG_BindFloat(void* obj, const char* name, float* p);
AG_Variable* AG_BindUint8(void* obj, const char* name, Uint8* p);
AG_Variable* AG_BindUint16(void* obj, const char* name, Uint16* p);
AG_Variable* AG_BindUint32(void* obj, const char* name, Uint32* p);
AG_Variable* AG_BindFlag(void* obj, const char* name, Uint* p, Uint mask);
AG_Variable* AG_BindFlag8(void* obj, const char* name, Uint8* p, Uint8 mask);
AG_Variable* AG_BindFlag16(void* obj, const char* name, Uint16* p, Uint16 mask);
AG_Variable* AG_BindFlag32(void* obj, const char* name, Uint32* p, Uint32 mask);
// A variable's value as an int / a double, read through its binding (flags give 0 or 1).
int AG_VariableInt(const AG_Variable* v);
double AG_VariableDouble(const AG_Variable* v);
// Writes an int through the variable (flags set or clear their mask).
void AG_VariableSetInt(AG_Variable* v, int value);

// The configuration object ("font.size" and the other settings).
extern AG_Object* agConfig;

// ---- time -------------------------------------------------------------------------------------

struct AG_TimeOps {
    const char* name;
    void (*Init)();
    void (*Destroy)();
    Uint32 (*GetTicks)();
    void (*Delay)(Uint32 ms);
};
void AG_SetTimeOps(const AG_TimeOps* ops);
const AG_TimeOps* AG_GetTimeOps();
Uint32 AG_GetTicks();
void AG_Delay(Uint32 ms);

// Repeat delays in milliseconds: mouse spin delay and interval, key repeat delay and interval.
extern int agMouseSpinDelay;
extern int agMouseSpinIval;
extern int agKbdDelay;
extern int agKbdRepeat;

// A timer returns its next interval (0 cancels it).
typedef Uint32 (*AG_TimerFn)(AG_Timer* timer, AG_Event* event);
struct AG_Timer {
    char name[AG_EVENT_NAME_MAX];
    AG_Object* obj;
    Uint32 ival;
    Uint32 tSched; // when it fires next
    AG_TimerFn fn;
    AG_Event fnEvent;
    bool bRunning;
};
void AG_InitTimer(AG_Timer* timer, const char* name, Uint flags);
// Schedules (or reschedules) timer on obj at now + ival; 0 or -1.
int AG_AddTimer(void* obj, AG_Timer* timer, Uint32 ival, AG_TimerFn fn, const char* fmt, ...);
void AG_DelTimer(void* obj, AG_Timer* timer);
bool AG_TimerIsRunning(void* obj, const AG_Timer* timer);
// Whether any object has a timer scheduled (the time-out queue is not empty).
bool AG_TimeoutsQueued();
// Fires every timer due at t (in scheduling order); a timer rescheduled in its own call waits
// for the next call.
void AG_ProcessTimeouts(Uint32 t);

// ---- data sources -----------------------------------------------------------------------------

// A bounded reader over memory.
struct AG_DataSource {
    const uint8* data;
    size_t size;
    size_t pos;
};
AG_DataSource* AG_OpenConstCore(const void* data, size_t size);
void AG_CloseDataSource(AG_DataSource* ds);
// Copies size bytes; -1 (nothing read) when fewer remain.
int AG_Read(AG_DataSource* ds, void* out, size_t size);
int AG_Seek(AG_DataSource* ds, size_t pos);
