/*
 * Provides the base layer of a UI toolkit: a tree of objects with classes, named events, named
 * variables and timers, plus memory hooks, error text and a small byte reader. A class must be
 * registered after its super class; creating an object then runs the init functions from the base
 * class down, and destroying it runs the destroy functions the other way. Posting an event calls
 * the receiver's matching handlers at once, with arguments parsed from a format string, and timers
 * pass their callbacks the same kind of event. Two epoch counters are raised so that remembered
 * style answers and variable lookups can be told to be stale. The shared state lies in plain
 * statics without locks, so calls must not overlap between threads.
 */
#include "ui/toolkit/agCore.h"

#include "platform/platformApp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---- memory and errors ------------------------------------------------------------------------

namespace {

// A size of 0 is raised to 1, so that a null result means failure and nothing else. The memory
// comes zeroed, but callers in this code clear their records themselves, as a replacement hook
// need not do so.
void* DefaultAlloc(size_t size, const char*, int)
{
    return std::calloc(1, size != 0 ? size : 1);
}
// Size 0 shrinks the block to one byte rather than freeing it. Bytes gained by growing are not
// zeroed.
void* DefaultRealloc(void* ptr, size_t size, const char*, int)
{
    return std::realloc(ptr, size != 0 ? size : 1);
}
// Allocates through DefaultAlloc so that DefaultFree can release the copy.
char* DefaultStrdup(const char* text, const char* file, int line)
{
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(DefaultAlloc(n, file, line));
    if (copy != nullptr) {
        std::memcpy(copy, text, n);
    }
    return copy;
}
void DefaultFree(void* ptr)
{
    std::free(ptr);
}

constexpr AG_MemoryHooks kDefaultHooks = {DefaultAlloc, DefaultRealloc, DefaultStrdup, DefaultFree};
AG_MemoryHooks sHooks = kDefaultHooks;

// One buffer for the latest error; each AG_SetError overwrites it, and longer messages are cut to
// 1023 characters.
char sError[1024];

[[noreturn]] void DefaultFatal(const char* message)
{
    std::fprintf(stderr, "Fatal error: %s\n", message);
    std::fflush(stderr);
    std::abort();
}
AG_FatalFn sFatal = DefaultFatal;

} // namespace

// Copies the table, so the caller's struct may go away; null brings back the defaults. A block is
// released by whichever hooks are set at that time, so the hooks must not change while blocks from
// the old ones are still in use.
void AG_SetMemoryHooks(const AG_MemoryHooks* hooks)
{
    sHooks = hooks != nullptr ? *hooks : kDefaultHooks;
}

// Does not return null: a failed allocation ends in AG_FatalError, which does not come back.
// Callers therefore use the result untested.
void* AG_MallocAt(size_t size, const char* file, int line)
{
    void* p = sHooks.alloc(size, file, line);
    if (p == nullptr) {
        AG_FatalError("Out of memory (%zu bytes)", size);
    }
    return p;
}

void* AG_ReallocAt(void* ptr, size_t size, const char* file, int line)
{
    void* p = sHooks.realloc(ptr, size, file, line);
    // A hook may answer size 0 by freeing the block and returning null, so that case is not taken
    // as lack of memory.
    if (p == nullptr && size != 0) {
        AG_FatalError("Out of memory (%zu bytes)", size);
    }
    return p;
}

// Null text gives an empty string that the caller owns like any other copy and releases with
// AG_Free.
char* AG_StrdupAt(const char* text, const char* file, int line)
{
    char* p = sHooks.strdup(text != nullptr ? text : "", file, line);
    if (p == nullptr) {
        AG_FatalError("Out of memory");
    }
    return p;
}

void AG_Free(void* ptr)
{
    if (ptr != nullptr) {
        sHooks.free(ptr);
    }
}

void AG_SetError(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(sError, sizeof(sError), fmt, ap);
    va_end(ap);
}

// Points at the shared buffer, so the text changes with the next AG_SetError; copy it to keep it.
const char* AG_GetError()
{
    return sError;
}

void AG_SetFatalCallback(AG_FatalFn fn)
{
    sFatal = fn != nullptr ? fn : DefaultFatal;
}

// Formats into a stack buffer, so it needs no allocation here and can report that memory has run
// out.
void AG_FatalError(const char* fmt, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    sFatal(text);
    // A hook that returns is a hook fault: the caller cannot go on.
    std::abort();
}

Uint agCoreFlags = 0;

// Tests the flag before formatting, so a quiet run pays little for the call. The finished text
// goes out through "%s", which keeps percent signs in it from being read as a format.
void AG_Verbose(const char* fmt, ...)
{
    if ((agCoreFlags & AG_VERBOSE) == 0) {
        return;
    }
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    zadPlatform::cApp->Print("%s", text);
}

// ---- classes ----------------------------------------------------------------------------------

namespace {

// Built at the first call, so it exists even for code that registers a class during static
// initialisation.
zadArray<AG_ObjectClass*>& Classes()
{
    static zadArray<AG_ObjectClass*> classes(32);
    return classes;
}

bool sCoreUp = false;

// Cuts the text to fit and always ends it, which needs outSize of at least 1: "abcd" into 4 bytes
// becomes "abc".
void CopyName(char* out, size_t outSize, const char* in)
{
    size_t n = 0;
    for (; in[n] != '\0' && n + 1 < outSize; ++n) {
        out[n] = in[n];
    }
    out[n] = '\0';
}

} // namespace

void AG_ExpandHierarchy(const char* hier, char* out, size_t outSize)
{
    // "Agar(Widget:Box):Zad" -> "AG_Widget:AG_Box:Zad"; other text is copied.
    size_t o = 0;
    // Drops what does not fit and keeps one byte back for the terminator, so o stays below
    // outSize.
    auto put = [&](char c) {
        if (o + 1 < outSize) {
            out[o++] = c;
        }
    };
    const char* p = hier;
    while (*p != '\0') {
        if (std::strncmp(p, "Agar(", 5) == 0) {
            p += 5;
            // Set at the opening bracket and after each colon, so the prefix goes in front of
            // every name inside the brackets. It is written when a character follows, so "Agar()"
            // expands to nothing.
            bool start = true;
            for (; *p != '\0' && *p != ')'; ++p) {
                if (start) {
                    put('A');
                    put('G');
                    put('_');
                    start = false;
                }
                put(*p);
                if (*p == ':') {
                    start = true;
                }
            }
            if (*p == ')') {
                ++p;
            }
            continue;
        }
        put(*p++);
    }
    out[o] = '\0';
}

// Compares the two texts part by part between colons. "AG_Widget:*" matches "AG_Widget:AG_Box" and
// "AG_Widget" itself; plain "AG_Widget" matches the class alone, not those derived from it.
bool AG_ClassHierMatch(const char* hier, const char* pattern)
{
    const char* h = hier;
    const char* p = pattern;
    for (;;) {
        if (std::strcmp(p, "*") == 0) {
            return true; // the rest, including nothing
        }
        const char* pe = std::strchr(p, ':');
        const char* he = std::strchr(h, ':');
        const size_t pl = pe ? size_t(pe - p) : std::strlen(p);
        const size_t hl = he ? size_t(he - h) : std::strlen(h);
        // A "*" before the last part stands for exactly one name: "*:AG_Box" matches
        // "AG_Widget:AG_Box". The lengths are compared as well, so "AG_Box" does not match
        // "AG_BoxTitle".
        if (!(pl == 1 && p[0] == '*') && (pl != hl || std::strncmp(p, h, pl) != 0)) {
            return false;
        }
        if (pe == nullptr) {
            return he == nullptr;
        }
        if (he == nullptr) {
            // The hierarchy ended: only a trailing "*" matches.
            return std::strcmp(pe + 1, "*") == 0;
        }
        p = pe + 1;
        h = he + 1;
    }
}

// Works out the expanded path, the short name and the super class, and returns -1 with an error,
// leaving the list alone, when the super class is not registered yet. A path with a single name
// gets no super class; AG_Object is not put in for it. Registering a record again refreshes it
// without listing it twice.
int AG_RegisterClass(AG_ObjectClass* cls)
{
    AG_ExpandHierarchy(cls->hier, cls->expanded, sizeof(cls->expanded));
    const char* last = std::strrchr(cls->expanded, ':');
    CopyName(cls->name, sizeof(cls->name), last ? last + 1 : cls->expanded);
    cls->super = nullptr;
    if (last != nullptr) {
        char parent[AG_OBJECT_HIER_MAX];
        CopyName(parent, sizeof(parent), cls->expanded);
        // Cuts the last name off to find the parent: "AG_Widget:AG_Box:Zad" leaves
        // "AG_Widget:AG_Box", whose last name, "AG_Box", is searched for. The search goes by short
        // name and takes the first hit, so classes that serve as parents need distinct short
        // names.
        parent[last - cls->expanded] = '\0';
        const char* parentName = std::strrchr(parent, ':');
        parentName = parentName ? parentName + 1 : parent;
        for (uint32 i = 0; i < Classes().Length(); ++i) {
            if (std::strcmp(Classes()[i]->name, parentName) == 0) {
                cls->super = Classes()[i];
                break;
            }
        }
        if (cls->super == nullptr) {
            AG_SetError("%s: no such super class %s", cls->expanded, parentName);
            return -1;
        }
    }
    if (!Classes().Contains(cls)) {
        Classes().Push(cls);
    }
    ++agStyleEpoch; // style answers follow the class chain
    return 0;
}

// The record belongs to the caller and is not freed. Derived classes and live objects keep their
// pointers to it, so it must outlast them.
void AG_UnregisterClass(AG_ObjectClass* cls)
{
    Classes().Remove(cls);
}

// Accepts the full path in either notation or just the class's short name; the earliest registered
// match wins.
AG_ObjectClass* AG_LookupClass(const char* name)
{
    char expanded[AG_OBJECT_HIER_MAX];
    AG_ExpandHierarchy(name, expanded, sizeof(expanded));
    for (uint32 i = 0; i < Classes().Length(); ++i) {
        AG_ObjectClass* cls = Classes()[i];
        if (std::strcmp(cls->expanded, expanded) == 0 || std::strcmp(cls->name, expanded) == 0) {
            return cls;
        }
    }
    return nullptr;
}

// A null object or one without a class matches nothing. The pattern is expanded first, so its
// wildcard belongs outside the brackets: "Agar(Widget):*" becomes "AG_Widget:*", while
// "Agar(Widget:*)" would become "AG_Widget:AG_*", which holds no wildcard.
bool AG_OfClass(const void* obj, const char* pattern)
{
    const AG_Object* o = static_cast<const AG_Object*>(obj);
    if (o == nullptr || o->cls == nullptr) {
        return false;
    }
    char expanded[AG_OBJECT_HIER_MAX];
    AG_ExpandHierarchy(pattern, expanded, sizeof(expanded));
    const char* hier = o->cls->expanded[0] != '\0' ? o->cls->expanded : o->cls->hier;
    return AG_ClassHierMatch(hier, expanded);
}

// ---- objects ----------------------------------------------------------------------------------

void (*agObjectDestroyHook)(AG_Object* obj) = nullptr;
// Owned by the core: made in AG_InitCore, destroyed in AG_DestroyCore, null outside that span.
AG_Object* agConfig = nullptr;

namespace {

AG_ObjectClass sObjectClass = AG_ClassRecord("AG_Object", sizeof(AG_Object), nullptr, nullptr);

// Recurses to the base class first, so each init function finds the fields of its super classes
// already set up.
void InitChain(AG_Object* obj, AG_ObjectClass* cls)
{
    if (cls == nullptr) {
        return;
    }
    InitChain(obj, cls->super);
    if (cls->init != nullptr) {
        cls->init(obj);
    }
}

// Frees the record alone. String and pointer arguments were stored as given, not copied, and still
// belong to whoever passed them.
void FreeEvent(AG_Event* ev)
{
    AG_Free(ev);
}

void CancelTimers(AG_Object* obj);

} // namespace

// Sets up the base fields before the init functions run, since those may already add events or
// variables. Use it on fresh memory: on a live object it would drop the arrays without freeing
// them. Memory beyond AG_Object is left to the init functions.
void AG_ObjectInit(void* p, AG_ObjectClass* cls)
{
    AG_Object* obj = static_cast<AG_Object*>(p);
    // A class used without registration gets its path here, but its super stays as the record has
    // it, so the init chain follows that pointer.
    if (cls->expanded[0] == '\0') {
        AG_ExpandHierarchy(cls->hier, cls->expanded, sizeof(cls->expanded));
    }
    obj->cls = cls;
    obj->flags = 0;
    obj->parent = nullptr;
    obj->root = obj;
    obj->name[0] = '\0';
    obj->pChildren = nullptr;
    obj->pEvents = nullptr;
    obj->pVars = nullptr;
    obj->pTimers = nullptr;
    InitChain(obj, cls);
}

void AG_ObjectInitStatic(void* p, AG_ObjectClass* cls)
{
    AG_ObjectInit(p, cls);
    // Comes after the init, which zeroes the flags. It makes AG_ObjectDestroy leave the memory to
    // its owner.
    static_cast<AG_Object*>(p)->flags |= AG_OBJECT_STATIC;
}

void* AG_ObjectNew(void* parent, const char* name, AG_ObjectClass* cls)
{
    AG_Object* obj = static_cast<AG_Object*>(AG_Malloc(cls->size));
    // Clears the whole object, derived fields included, because an allocation hook need not return
    // zeroed memory.
    std::memset(obj, 0, cls->size);
    AG_ObjectInit(obj, cls);
    // The name is set before attaching, so handlers of the attach events already see it.
    if (name != nullptr) {
        AG_ObjectSetName(obj, "%s", name);
    }
    if (parent != nullptr) {
        AG_ObjectAttach(parent, obj);
    }
    return obj;
}

// Formats into a separate buffer first, so the object's present name may be among the arguments.
// Both kinds of slash become underscores: "a/b" is stored as "a_b".
void AG_ObjectSetName(void* p, const char* fmt, ...)
{
    AG_Object* obj = static_cast<AG_Object*>(p);
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    CopyName(obj->name, sizeof(obj->name), text);
    for (char* c = obj->name; *c != '\0'; ++c) {
        if (*c == '/' || *c == '\\') {
            *c = '_';
        }
    }
    ++agStyleEpoch;
}

Uint agStyleEpoch = 1;

// Links the child at the end of the parent's list, and from then on destroying the parent destroys
// the child. Attaching to the present parent does nothing and posts nothing; with another parent
// the child is detached first and gets "detached" before "attached".
void AG_ObjectAttach(void* parentP, void* childP)
{
    AG_Object* parent = static_cast<AG_Object*>(parentP);
    AG_Object* child = static_cast<AG_Object*>(childP);
    if (parent == nullptr || child == nullptr || child->parent == parent) {
        return;
    }
    if (child->parent != nullptr) {
        AG_ObjectDetach(child);
    }
    if (parent->pChildren == nullptr) {
        parent->pChildren = new zadArray<AG_Object*>(16);
    }
    parent->pChildren->Push(child);
    child->parent = parent;
    child->root = parent->root;
    // Both events go out after the links are complete, so handlers can already walk the tree. The
    // child hears first, then the parent.
    AG_PostEvent(parent, child, "attached", "%p", parent);
    AG_PostEvent(child, parent, "child-attached", "%p", child);
}

// Unlinks without freeing, so the caller has to attach the child elsewhere or destroy it. The old
// parent is kept in a local because the field is cleared before the child is told; the parent
// itself gets no event.
void AG_ObjectDetach(void* childP)
{
    AG_Object* child = static_cast<AG_Object*>(childP);
    AG_Object* parent = child->parent;
    if (parent == nullptr) {
        return;
    }
    if (parent->pChildren != nullptr) {
        parent->pChildren->Remove(child);
    }
    child->parent = nullptr;
    child->root = child;
    AG_PostEvent(parent, child, "detached", "%p", parent);
}

// Looks at direct children only and returns the first with that name, or null.
void* AG_ObjectFindChild(void* p, const char* name)
{
    AG_Object* obj = static_cast<AG_Object*>(p);
    for (uint32 i = 0; i < AG_ObjectChildCount(obj); ++i) {
        if (std::strcmp(AG_ObjectChild(obj, i)->name, name) == 0) {
            return AG_ObjectChild(obj, i);
        }
    }
    return nullptr;
}

// Takes the object apart from the outside in: parent link, children, timers, hook, class destroy
// functions, then events and variables. The later parts stay usable for the earlier steps, so a
// class's destroy function can still read variables and post events.
void AG_ObjectDestroy(void* p)
{
    AG_Object* obj = static_cast<AG_Object*>(p);
    if (obj->parent != nullptr) {
        AG_ObjectDetach(obj);
    }
    // Each child detaches itself as it is destroyed, which shortens the list and ends the loop.
    // Going from the end takes the newest child first.
    while (AG_ObjectChildCount(obj) > 0) {
        AG_ObjectDestroy(AG_ObjectChild(obj, AG_ObjectChildCount(obj) - 1));
    }
    // Must precede the class functions, which may release what a callback would use, and the
    // freeing of the object, which the queued timers point to.
    CancelTimers(obj);
    if (agObjectDestroyHook != nullptr) {
        agObjectDestroyHook(obj);
    }
    // From the derived class to the base, the reverse of InitChain, so a destroy function can
    // still rely on the fields of its super classes.
    for (AG_ObjectClass* cls = obj->cls; cls != nullptr; cls = cls->super) {
        if (cls->destroy != nullptr) {
            cls->destroy(obj);
        }
    }
    if (obj->pEvents != nullptr) {
        for (uint32 i = 0; i < obj->pEvents->Length(); ++i) {
            FreeEvent((*obj->pEvents)[i]);
        }
        delete obj->pEvents;
        obj->pEvents = nullptr;
    }
    if (obj->pVars != nullptr) {
        for (uint32 i = 0; i < obj->pVars->Length(); ++i) {
            AG_Variable* v = (*obj->pVars)[i];
            // Of the variable types only this one owns its text; constant strings, pointers and
            // bound variables refer to memory held elsewhere.
            if (v->type == AG_VARIABLE_STRING) {
                AG_Free(v->data.s);
            }
            AG_Free(v);
        }
        delete obj->pVars;
        obj->pVars = nullptr;
        AG_VariablesChanged();
    }
    delete obj->pChildren;
    obj->pChildren = nullptr;
    delete obj->pTimers;
    obj->pTimers = nullptr;
    if ((obj->flags & AG_OBJECT_STATIC) == 0) {
        AG_Free(obj);
    }
}

// A second call while the core is up returns 0 and ignores its arguments. The up mark is set last,
// so a failed start can be tried again.
int AG_InitCore(const char* progName, Uint flags)
{
    if (sCoreUp) {
        return 0;
    }
    agCoreFlags = flags;
    if (AG_RegisterClass(&sObjectClass) != 0) {
        return -1;
    }
    agConfig = static_cast<AG_Object*>(AG_ObjectNew(nullptr, "config", &sObjectClass));
    AG_SetInt(agConfig, "font.size", 14);
    AG_SetString(agConfig, "font.face", "Vera");
    sCoreUp = true;
    return 0;
}

// The configuration object goes first, and then the class list is emptied. Classes other than the
// base one must be registered again after the next AG_InitCore.
void AG_DestroyCore()
{
    if (!sCoreUp) {
        return;
    }
    AG_ObjectDestroy(agConfig);
    agConfig = nullptr;
    Classes().Clear();
    sCoreUp = false;
}

bool AG_CoreIsInitialised()
{
    return sCoreUp;
}

// ---- events -----------------------------------------------------------------------------------

namespace {

// Parses one argument of the format at *pfmt into the event; advances the format.
void PushOneArg(AG_Event* ev, const char** pfmt, va_list* ap)
{
    // The argument list comes by pointer, so that each va_arg here also moves the caller's list on
    // to the next argument.
    const char* f = *pfmt;
    if (*f != '%') {
        AG_FatalError("Bad event argument format: \"%s\"", f);
    }
    ++f;
    // argc counts the object in slot 0 too, so one argument fewer than AG_EVENT_ARGS_MAX is left
    // for formats.
    if (ev->argc >= AG_EVENT_ARGS_MAX) {
        AG_FatalError("Too many event arguments");
    }
    AG_Variable& v = ev->argv[ev->argc];
    std::memset(&v, 0, sizeof(v));
    if (f[0] == 'i') {
        v.type = AG_VARIABLE_INT;
        v.data.i = va_arg(*ap, int);
        f += 1;
    } else if (f[0] == 'u') {
        v.type = AG_VARIABLE_UINT;
        v.data.u = va_arg(*ap, Uint);
        f += 1;
    } else if (f[0] == 'l' && f[1] == 'i') {
        v.type = AG_VARIABLE_LONG;
        v.data.li = va_arg(*ap, long);
        f += 2;
    } else if (f[0] == 'l' && f[1] == 'u') {
        v.type = AG_VARIABLE_ULONG;
        v.data.uli = va_arg(*ap, unsigned long);
        f += 2;
    } else if (f[0] == 'f') {
        v.type = AG_VARIABLE_FLOAT;
        // A float passed through "..." arrives as a double, so it has to be fetched as one.
        v.data.flt = float(va_arg(*ap, double));
        f += 1;
    } else if (f[0] == 'd') {
        v.type = AG_VARIABLE_DOUBLE;
        v.data.dbl = va_arg(*ap, double);
        f += 1;
    } else if (f[0] == 'p') {
        v.type = AG_VARIABLE_POINTER;
        v.data.p = va_arg(*ap, void*);
        f += 1;
    } else if (f[0] == 's') {
        v.type = AG_VARIABLE_STRING;
        // Keeps the pointer, not a copy: text given when a handler or timer is set must live as
        // long as that handler or timer.
        v.data.s = va_arg(*ap, char*);
        f += 1;
    } else if (f[0] == 'C' && f[1] == 'p') {
        v.type = AG_VARIABLE_CONST_POINTER;
        v.data.Cp = va_arg(*ap, const void*);
        f += 2;
    } else if (f[0] == 'C' && f[1] == 's') {
        v.type = AG_VARIABLE_CONST_STRING;
        v.data.Cs = va_arg(*ap, const char*);
        f += 2;
    } else {
        AG_FatalError("Bad event argument format: \"%s\"", *pfmt);
    }
    // An optional name in brackets follows the type: "%i(row),%s(text)" gives an int called "row"
    // and a string called "text". Without brackets the name stays empty from the memset.
    if (*f == '(') {
        const char* end = std::strchr(f, ')');
        if (end == nullptr || size_t(end - f - 1) >= sizeof(v.name)) {
            AG_FatalError("Bad event argument name: \"%s\"", f);
        }
        std::memcpy(v.name, f + 1, size_t(end - f - 1));
        v.name[end - f - 1] = '\0';
        f = end + 1;
    }
    while (*f == ',' || *f == ' ') {
        ++f;
    }
    ev->argc++;
    *pfmt = f;
}

// Adds a handler without looking for one of the same name. Slot 0 always holds the object, named
// "_self", so the arguments from formats begin at slot 1.
AG_Event* NewEvent(AG_Object* obj, const char* name, AG_EventFn fn)
{
    AG_Event* ev = static_cast<AG_Event*>(AG_Malloc(sizeof(AG_Event)));
    std::memset(ev, 0, sizeof(*ev));
    CopyName(ev->name, sizeof(ev->name), name != nullptr ? name : "");
    ev->fn = fn;
    ev->argc = 1;
    ev->argv[0].type = AG_VARIABLE_POINTER;
    ev->argv[0].data.p = obj;
    std::strcpy(ev->argv[0].name, "_self");
    if (obj->pEvents == nullptr) {
        obj->pEvents = new zadArray<AG_Event*>(8);
    }
    obj->pEvents->Push(ev);
    return ev;
}

} // namespace

// Appends after the arguments already in the event; a null format adds none. The list is copied
// because a va_list parameter can be an array turned into a pointer on some platforms, where its
// address would have the wrong type for PushOneArg.
void AG_EventPushArgs(AG_Event* ev, const char* fmt, va_list ap)
{
    if (fmt == nullptr) {
        return;
    }
    va_list copy;
    va_copy(copy, ap);
    const char* f = fmt;
    while (*f != '\0') {
        PushOneArg(ev, &f, &copy);
    }
    va_end(copy);
}

// Returns the first handler of that name in the order they were added. A null name finds none.
AG_Event* AG_FindEventHandler(void* p, const char* name)
{
    AG_Object* obj = static_cast<AG_Object*>(p);
    if (obj->pEvents == nullptr || name == nullptr) {
        return nullptr;
    }
    for (uint32 i = 0; i < obj->pEvents->Length(); ++i) {
        if (std::strcmp((*obj->pEvents)[i]->name, name) == 0) {
            return (*obj->pEvents)[i];
        }
    }
    return nullptr;
}

// Replaces the function and arguments of the first handler with this name, or adds a new one, so
// pointers to the existing event stay valid. With a null name it always adds.
AG_Event* AG_SetEvent(void* p, const char* name, AG_EventFn fn, const char* fmt, ...)
{
    AG_Object* obj = static_cast<AG_Object*>(p);
    AG_Event* ev = name != nullptr ? AG_FindEventHandler(obj, name) : nullptr;
    if (ev != nullptr) {
        ev->fn = fn;
        // Keeps the object in slot 0 and drops the old arguments; the new ones overwrite them from
        // slot 1.
        ev->argc = 1;
    } else {
        ev = NewEvent(obj, name, fn);
    }
    va_list ap;
    va_start(ap, fmt);
    AG_EventPushArgs(ev, fmt, ap);
    va_end(ap);
    // The number of arguments fixed at this point, without the object: "%i,%p" gives argc 3 and
    // argc0 2. It lets a handler tell them from those added when the event is posted.
    ev->argc0 = ev->argc - 1;
    return ev;
}

// Unlike AG_SetEvent it adds even if the name is taken, so one event can run several handlers, in
// the order added.
AG_Event* AG_AddEvent(void* p, const char* name, AG_EventFn fn, const char* fmt, ...)
{
    AG_Event* ev = NewEvent(static_cast<AG_Object*>(p), name, fn);
    va_list ap;
    va_start(ap, fmt);
    AG_EventPushArgs(ev, fmt, ap);
    va_end(ap);
    ev->argc0 = ev->argc - 1;
    return ev;
}

void AG_DelEvent(void* p, const char* name)
{
    AG_Object* obj = static_cast<AG_Object*>(p);
    if (obj->pEvents == nullptr) {
        return;
    }
    // Runs backwards, so that removing an entry does not shift those still to be looked at. Every
    // handler of the name goes, not just the first.
    for (uint32 i = obj->pEvents->Length(); i-- > 0;) {
        AG_Event* ev = (*obj->pEvents)[i];
        if (std::strcmp(ev->name, name) == 0) {
            obj->pEvents->RemoveIndex(i);
            FreeEvent(ev);
        }
    }
}

// Runs up to 16 matching handlers in the order they were added, before returning, and gives back
// how many matched. A null receiver or one without handlers gives 0.
int AG_PostEvent(void* sender, void* rcvr, const char* name, const char* fmt, ...)
{
    AG_Object* obj = static_cast<AG_Object*>(rcvr);
    if (obj == nullptr || obj->pEvents == nullptr) {
        return 0;
    }
    // Handlers may add or remove handlers: copy the matches first.
    AG_Event* matches[16];
    int n = 0;
    for (uint32 i = 0; i < obj->pEvents->Length() && n < 16; ++i) {
        if (std::strcmp((*obj->pEvents)[i]->name, name) == 0) {
            matches[n++] = (*obj->pEvents)[i];
        }
    }
    for (int i = 0; i < n; ++i) {
        // Each handler gets its own copy, so the posted arguments do not pile up in the stored
        // event. Registered with "%i" and posted with "%p", it holds the object in slot 0, the int
        // in 1, the pointer in 2 and the sender in 3.
        AG_Event ev = *matches[i];
        va_list ap;
        va_start(ap, fmt);
        AG_EventPushArgs(&ev, fmt, ap);
        va_end(ap);
        // The sender is placed just past the counted arguments, and argc is not raised for it.
        // When the arguments fill the array there is no slot left and it is omitted.
        if (ev.argc < AG_EVENT_ARGS_MAX) {
            AG_Variable& s = ev.argv[ev.argc];
            std::memset(&s, 0, sizeof(s));
            s.type = AG_VARIABLE_POINTER;
            s.data.p = sender;
            std::strcpy(s.name, "_sender");
        }
        if (ev.fn != nullptr) {
            ev.fn(&ev);
        }
    }
    return n;
}

AG_Variable* AG_EventArgNamed(AG_Event* ev, const char* name)
{
    // Goes one slot past argc, where AG_PostEvent puts "_sender". A name that is not found is
    // fatal, so the result needs no null test.
    for (int i = 0; i < ev->argc + 1 && i < AG_EVENT_ARGS_MAX; ++i) {
        if (std::strcmp(ev->argv[i].name, name) == 0) {
            return &ev->argv[i];
        }
    }
    AG_FatalError("No event argument named \"%s\"", name);
}

// ---- variables --------------------------------------------------------------------------------

Uint agVariableEpoch = 1;

// Called when a variable is added or removed, as a remembered lookup may then be wrong. Changing a
// value or type in place does not call it, because the record stays where it is.
void AG_VariablesChanged()
{
    // 0 is a slot's "never looked up".
    agVariableEpoch = agVariableEpoch + 1 != 0 ? agVariableEpoch + 1 : 1;
}

// A linear search by exact name. The result points at the live record and stays good until the
// variable is unset or its object destroyed.
AG_Variable* AG_GetVariable(void* p, const char* name)
{
    AG_Object* obj = static_cast<AG_Object*>(p);
    if (obj == nullptr || obj->pVars == nullptr) {
        return nullptr;
    }
    for (uint32 i = 0; i < obj->pVars->Length(); ++i) {
        if (std::strcmp((*obj->pVars)[i]->name, name) == 0) {
            return (*obj->pVars)[i];
        }
    }
    return nullptr;
}

bool AG_Defined(void* obj, const char* name)
{
    return AG_GetVariable(obj, name) != nullptr;
}

// Takes the record out of the list before freeing it. A bound variable loses just its binding; the
// memory it referred to is not touched.
void AG_Unset(void* p, const char* name)
{
    AG_Object* obj = static_cast<AG_Object*>(p);
    AG_Variable* v = AG_GetVariable(obj, name);
    if (v == nullptr) {
        return;
    }
    obj->pVars->Remove(v);
    if (v->type == AG_VARIABLE_STRING) {
        AG_Free(v->data.s);
    }
    AG_Free(v);
    AG_VariablesChanged();
}

namespace {

// Finds or creates the variable and gives it the wanted type; the caller then stores the value. An
// existing record is reused, so pointers to it survive a change of type.
AG_Variable* FetchVariable(void* p, const char* name, AG_VariableType type)
{
    AG_Object* obj = static_cast<AG_Object*>(p);
    AG_Variable* v = AG_GetVariable(obj, name);
    if (v == nullptr) {
        v = static_cast<AG_Variable*>(AG_Malloc(sizeof(AG_Variable)));
        std::memset(v, 0, sizeof(*v));
        CopyName(v->name, sizeof(v->name), name);
        if (obj->pVars == nullptr) {
            obj->pVars = new zadArray<AG_Variable*>(8);
        }
        obj->pVars->Push(v);
        AG_VariablesChanged();
    } else if (v->type == AG_VARIABLE_STRING && type != AG_VARIABLE_STRING) {
        AG_Free(v->data.s);
        v->data.s = nullptr;
    }
    v->type = type;
    return v;
}

bool IsBound(const AG_Variable* v)
{
    // Relies on the order of the enum: the bound types must all come from AG_VARIABLE_P_INT
    // onwards and the types that hold their value before it.
    return v->type >= AG_VARIABLE_P_INT;
}

// Stores the address alone, so reads and writes go to the caller's memory, which must outlive the
// variable or its binding. The mask matters for the flag types; the others pass 0.
AG_Variable* Bind(void* obj, const char* name, AG_VariableType type, void* p, Uint mask)
{
    AG_Variable* v = FetchVariable(obj, name, type);
    v->pBound = p;
    v->mask = mask;
    return v;
}

} // namespace

// Null, strings and pointers read as 0. Fractions are cut towards zero, so 2.9 gives 2, and a flag
// reads as 0 or 1 whichever bit its mask names.
int AG_VariableInt(const AG_Variable* v)
{
    if (v == nullptr) {
        return 0;
    }
    switch (v->type) {
    case AG_VARIABLE_INT:
        return v->data.i;
    case AG_VARIABLE_UINT:
        return int(v->data.u);
    case AG_VARIABLE_LONG:
        return int(v->data.li);
    case AG_VARIABLE_ULONG:
        return int(v->data.uli);
    case AG_VARIABLE_FLOAT:
        return int(v->data.flt);
    case AG_VARIABLE_DOUBLE:
        return int(v->data.dbl);
    case AG_VARIABLE_P_INT:
    case AG_VARIABLE_P_SINT32:
        return *static_cast<int*>(v->pBound);
    case AG_VARIABLE_P_UINT:
    case AG_VARIABLE_P_UINT32:
        return int(*static_cast<Uint32*>(v->pBound));
    case AG_VARIABLE_P_FLOAT:
        return int(*static_cast<float*>(v->pBound));
    case AG_VARIABLE_P_UINT8:
        return *static_cast<Uint8*>(v->pBound);
    case AG_VARIABLE_P_SINT8:
        return *static_cast<int8*>(v->pBound);
    case AG_VARIABLE_P_UINT16:
        return *static_cast<Uint16*>(v->pBound);
    case AG_VARIABLE_P_SINT16:
        return *static_cast<int16*>(v->pBound);
    case AG_VARIABLE_P_FLAG:
        return (*static_cast<Uint*>(v->pBound) & v->mask) != 0;
    case AG_VARIABLE_P_FLAG8:
        return (*static_cast<Uint8*>(v->pBound) & v->mask) != 0;
    case AG_VARIABLE_P_FLAG16:
        return (*static_cast<Uint16*>(v->pBound) & v->mask) != 0;
    case AG_VARIABLE_P_FLAG32:
        return (*static_cast<Uint32*>(v->pBound) & v->mask) != 0;
    default:
        return 0;
    }
}

double AG_VariableDouble(const AG_Variable* v)
{
    if (v == nullptr) {
        return 0.0;
    }
    switch (v->type) {
    case AG_VARIABLE_FLOAT:
        return v->data.flt;
    case AG_VARIABLE_DOUBLE:
        return v->data.dbl;
    case AG_VARIABLE_P_FLOAT:
        return *static_cast<float*>(v->pBound);
    // Unsigned values are taken straight, since by way of int 3000000000 would come out as
    // -1294967296.
    case AG_VARIABLE_UINT:
        return v->data.u;
    case AG_VARIABLE_P_UINT:
    case AG_VARIABLE_P_UINT32:
        return *static_cast<Uint32*>(v->pBound);
    default:
        return AG_VariableInt(v);
    }
}

// Writes through a binding with a cast to the bound width. The flag cases change just the bits of
// the mask: with 0101 and mask 0010, a nonzero value gives 0111 and zero leaves 0101.
void AG_VariableSetInt(AG_Variable* v, int value)
{
    switch (v->type) {
    case AG_VARIABLE_P_INT:
    case AG_VARIABLE_P_SINT32:
        *static_cast<int*>(v->pBound) = value;
        break;
    case AG_VARIABLE_P_UINT:
    case AG_VARIABLE_P_UINT32:
        *static_cast<Uint32*>(v->pBound) = Uint32(value);
        break;
    case AG_VARIABLE_P_FLOAT:
        *static_cast<float*>(v->pBound) = float(value);
        break;
    case AG_VARIABLE_P_UINT8:
    // Signed and unsigned share a case because the stored low bits are the same: -1 is written as
    // 0xFF and read back through int8 as -1.
    case AG_VARIABLE_P_SINT8:
        *static_cast<Uint8*>(v->pBound) = Uint8(value);
        break;
    case AG_VARIABLE_P_UINT16:
    case AG_VARIABLE_P_SINT16:
        *static_cast<Uint16*>(v->pBound) = Uint16(value);
        break;
    case AG_VARIABLE_P_FLAG: {
        Uint& f = *static_cast<Uint*>(v->pBound);
        f = value ? (f | v->mask) : (f & ~v->mask);
        break;
    }
    case AG_VARIABLE_P_FLAG8: {
        Uint8& f = *static_cast<Uint8*>(v->pBound);
        f = Uint8(value ? (f | v->mask) : (f & ~v->mask));
        break;
    }
    case AG_VARIABLE_P_FLAG16: {
        Uint16& f = *static_cast<Uint16*>(v->pBound);
        f = Uint16(value ? (f | v->mask) : (f & ~v->mask));
        break;
    }
    case AG_VARIABLE_P_FLAG32: {
        Uint32& f = *static_cast<Uint32*>(v->pBound);
        f = value ? (f | v->mask) : (f & ~v->mask);
        break;
    }
    case AG_VARIABLE_UINT:
        v->data.u = Uint(value);
        break;
    case AG_VARIABLE_FLOAT:
        v->data.flt = float(value);
        break;
    default:
        // Types without a case of their own become a plain int here.
        v->type = AG_VARIABLE_INT;
        v->data.i = value;
        break;
    }
}

// A bound variable is written through and keeps its binding. It must be tested first, because
// FetchVariable would turn it into a plain int.
AG_Variable* AG_SetInt(void* obj, const char* name, int value)
{
    AG_Variable* v = AG_GetVariable(obj, name);
    if (v != nullptr && IsBound(v)) {
        AG_VariableSetInt(v, value);
        return v;
    }
    v = FetchVariable(obj, name, AG_VARIABLE_INT);
    v->data.i = value;
    return v;
}

AG_Variable* AG_SetUint(void* obj, const char* name, Uint value)
{
    AG_Variable* v = AG_GetVariable(obj, name);
    if (v != nullptr && IsBound(v)) {
        // The passage through int keeps all 32 bits, so a bound unsigned variable gets the full
        // value back.
        AG_VariableSetInt(v, int(value));
        return v;
    }
    v = FetchVariable(obj, name, AG_VARIABLE_UINT);
    v->data.u = value;
    return v;
}

AG_Variable* AG_SetUint32(void* obj, const char* name, Uint32 value)
{
    return AG_SetUint(obj, name, value);
}

AG_Variable* AG_SetFloat(void* obj, const char* name, float value)
{
    AG_Variable* v = AG_GetVariable(obj, name);
    if (v != nullptr && v->type == AG_VARIABLE_P_FLOAT) {
        *static_cast<float*>(v->pBound) = value;
        return v;
    }
    v = FetchVariable(obj, name, AG_VARIABLE_FLOAT);
    v->data.flt = value;
    return v;
}

AG_Variable* AG_SetPointer(void* obj, const char* name, void* value)
{
    // The variable takes the pointer without owning it; unsetting the variable does not free what
    // it points to.
    AG_Variable* v = FetchVariable(obj, name, AG_VARIABLE_POINTER);
    v->data.p = value;
    return v;
}

AG_Variable* AG_SetString(void* obj, const char* name, const char* value)
{
    AG_Variable* v = AG_GetVariable(obj, name);
    // The copy is made before the old text is freed, so value may be the variable's own present
    // text, as returned by AG_GetString.
    char* copy = AG_Strdup(value != nullptr ? value : "");
    if (v != nullptr && v->type == AG_VARIABLE_STRING) {
        AG_Free(v->data.s);
    }
    v = FetchVariable(obj, name, AG_VARIABLE_STRING);
    v->data.s = copy;
    return v;
}

int AG_GetInt(void* obj, const char* name)
{
    return AG_VariableInt(AG_GetVariable(obj, name));
}

Uint AG_GetUint(void* obj, const char* name)
{
    const AG_Variable* v = AG_GetVariable(obj, name);
    if (v != nullptr && v->type == AG_VARIABLE_UINT) {
        return v->data.u;
    }
    return Uint(AG_VariableInt(v));
}

Uint32 AG_GetUint32(void* obj, const char* name)
{
    return AG_GetUint(obj, name);
}

float AG_GetFloat(void* obj, const char* name)
{
    return float(AG_VariableDouble(AG_GetVariable(obj, name)));
}

void* AG_GetPointer(void* obj, const char* name)
{
    const AG_Variable* v = AG_GetVariable(obj, name);
    // Gives null for a missing variable and for any other type, constant pointers included.
    return v != nullptr && v->type == AG_VARIABLE_POINTER ? v->data.p : nullptr;
}

// Returns the stored text itself, not a copy, so it becomes invalid once the variable is set again
// or unset. A missing variable or one of another type gives null.
const char* AG_GetString(void* obj, const char* name)
{
    const AG_Variable* v = AG_GetVariable(obj, name);
    if (v == nullptr) {
        return nullptr;
    }
    if (v->type == AG_VARIABLE_STRING) {
        return v->data.s;
    }
    return v->type == AG_VARIABLE_CONST_STRING ? v->data.Cs : nullptr;
}

AG_Variable* AG_BindInt(void* obj, const char* name, int* p)
{
    return Bind(obj, name, AG_VARIABLE_P_INT, p, 0);
}
AG_Variable* AG_BindUint(void* obj, const char* name, Uint* p)
{
    return Bind(obj, name, AG_VARIABLE_P_UINT, p, 0);
}
AG_Variable* AG_BindFloat(void* obj, const char* name, float* p)
{
    return Bind(obj, name, AG_VARIABLE_P_FLOAT, p, 0);
}
AG_Variable* AG_BindUint8(void* obj, const char* name, Uint8* p)
{
    return Bind(obj, name, AG_VARIABLE_P_UINT8, p, 0);
}
AG_Variable* AG_BindUint16(void* obj, const char* name, Uint16* p)
{
    return Bind(obj, name, AG_VARIABLE_P_UINT16, p, 0);
}
AG_Variable* AG_BindUint32(void* obj, const char* name, Uint32* p)
{
    return Bind(obj, name, AG_VARIABLE_P_UINT32, p, 0);
}
AG_Variable* AG_BindFlag(void* obj, const char* name, Uint* p, Uint mask)
{
    return Bind(obj, name, AG_VARIABLE_P_FLAG, p, mask);
}
AG_Variable* AG_BindFlag8(void* obj, const char* name, Uint8* p, Uint8 mask)
{
    return Bind(obj, name, AG_VARIABLE_P_FLAG8, p, mask);
}
AG_Variable* AG_BindFlag16(void* obj, const char* name, Uint16* p, Uint16 mask)
{
    return Bind(obj, name, AG_VARIABLE_P_FLAG16, p, mask);
}
AG_Variable* AG_BindFlag32(void* obj, const char* name, Uint32* p, Uint32 mask)
{
    return Bind(obj, name, AG_VARIABLE_P_FLAG32, p, mask);
}

// ---- time -------------------------------------------------------------------------------------

int agMouseSpinDelay = 250;
int agMouseSpinIval = 50;
int agKbdDelay = 250;
int agKbdRepeat = 35;

namespace {

Uint32 ZeroTicks()
{
    return 0;
}
void NoDelay(Uint32) {}
// In force until real functions are set, so sTimeOps is not null and its users need no test: the
// time stands at 0 and delays return at once.
constexpr AG_TimeOps kNullTimeOps = {"null", nullptr, nullptr, ZeroTicks, NoDelay};
const AG_TimeOps* sTimeOps = &kNullTimeOps;

// The objects with scheduled timers, in scheduling order.
zadArray<AG_Timer*>& TimeoutQueue()
{
    static zadArray<AG_Timer*> queue(32);
    return queue;
}

// Takes the timer off both lists that hold it, the global queue and its object's. The timer's
// memory belongs to the caller and is not freed.
void Unschedule(AG_Timer* timer)
{
    TimeoutQueue().Remove(timer);
    timer->bRunning = false;
    if (timer->obj != nullptr && timer->obj->pTimers != nullptr) {
        timer->obj->pTimers->Remove(timer);
    }
}

void CancelTimers(AG_Object* obj)
{
    // Each Unschedule removes the entry from this same list, which is what ends the loop.
    while (obj->pTimers != nullptr && obj->pTimers->Length() > 0) {
        Unschedule(obj->pTimers->Last());
    }
}

} // namespace

// Shuts the old source down before starting the new one. The pointer is kept, so the table must
// stay alive. Queued timers keep due times counted in the old source's ticks.
void AG_SetTimeOps(const AG_TimeOps* ops)
{
    if (sTimeOps->Destroy != nullptr) {
        sTimeOps->Destroy();
    }
    sTimeOps = ops != nullptr ? ops : &kNullTimeOps;
    if (sTimeOps->Init != nullptr) {
        sTimeOps->Init();
    }
}

const AG_TimeOps* AG_GetTimeOps()
{
    return sTimeOps;
}

Uint32 AG_GetTicks()
{
    return sTimeOps->GetTicks();
}

void AG_Delay(Uint32 ms)
{
    sTimeOps->Delay(ms);
}

// Clears everything, the running mark included. AG_AddTimer reads that mark, so a new timer must
// be cleared first; one that is scheduled must not pass through here, as it would stay in the
// queue unmarked.
void AG_InitTimer(AG_Timer* timer, const char* name, Uint flags)
{
    std::memset(timer, 0, sizeof(*timer));
    CopyName(timer->name, sizeof(timer->name), name != nullptr ? name : "");
}

int AG_AddTimer(void* p, AG_Timer* timer, Uint32 ival, AG_TimerFn fn, const char* fmt, ...)
{
    AG_Object* obj = static_cast<AG_Object*>(p);
    // A running timer is taken off first, perhaps from another object, so that it stands in the
    // queue once. The timer is not copied and must stay in place while scheduled.
    if (timer->bRunning) {
        Unschedule(timer);
    }
    timer->obj = obj;
    timer->ival = ival;
    timer->fn = fn;
    // May wrap past the 32-bit limit; AG_ProcessTimeouts compares in a way that allows for it.
    timer->tSched = AG_GetTicks() + ival;
    std::memset(&timer->fnEvent, 0, sizeof(timer->fnEvent));
    timer->fnEvent.argc = 1;
    timer->fnEvent.argv[0].type = AG_VARIABLE_POINTER;
    timer->fnEvent.argv[0].data.p = obj;
    va_list ap;
    va_start(ap, fmt);
    AG_EventPushArgs(&timer->fnEvent, fmt, ap);
    va_end(ap);
    if (obj->pTimers == nullptr) {
        obj->pTimers = new zadArray<AG_Timer*>(4);
    }
    obj->pTimers->Push(timer);
    TimeoutQueue().Push(timer);
    timer->bRunning = true;
    return 0;
}

// Does nothing unless the timer is running on this very object.
void AG_DelTimer(void* obj, AG_Timer* timer)
{
    if (timer->bRunning && timer->obj == obj) {
        Unschedule(timer);
    }
}

bool AG_TimerIsRunning(void* obj, const AG_Timer* timer)
{
    return timer->bRunning && timer->obj == obj;
}

bool AG_TimeoutsQueued()
{
    return TimeoutQueue().Length() > 0;
}

void AG_ProcessTimeouts(Uint32 t)
{
    // Snapshot of the due timers; each is checked again before it runs (an earlier one may have
    // cancelled it).
    zadArray<AG_Timer*> due(16);
    for (uint32 i = 0; i < TimeoutQueue().Length(); ++i) {
        AG_Timer* timer = TimeoutQueue()[i];
        // The signed difference keeps working across the wrap of the tick count. With t at
        // 0xFFFFFFF0 and a due time of 0x10 it is -32, so not due, where a plain t >= tSched would
        // fire. This holds for intervals below 2^31 ticks.
        if (int32(t - timer->tSched) >= 0) {
            due.Push(timer);
        }
    }
    for (uint32 i = 0; i < due.Length(); ++i) {
        AG_Timer* timer = due[i];
        // Membership is tested by address before the timer is read, since an earlier callback may
        // have released it. The time is tested again because that callback may have put it off.
        if (!TimeoutQueue().Contains(timer) || int32(t - timer->tSched) < 0) {
            continue;
        }
        // The callback's answer is the next interval, and 0 stops the timer, as does a missing
        // function.
        const Uint32 next = timer->fn != nullptr ? timer->fn(timer, &timer->fnEvent) : 0;
        if (!TimeoutQueue().Contains(timer)) {
            continue; // the callback deleted or rescheduled it through AG_AddTimer
        }
        if (next == 0) {
            Unschedule(timer);
        } else {
            timer->ival = next;
            // Counts from the present time, not from the missed due time, so a late call causes no
            // burst of repeats: due at 100, run at 130 with interval 50, it comes next at 180.
            timer->tSched = t + next;
        }
    }
}

// ---- data sources -----------------------------------------------------------------------------

AG_DataSource* AG_OpenConstCore(const void* data, size_t size)
{
    // Only the reader is allocated. The bytes stay the caller's and must outlive it. Null data
    // counts as empty, whatever size is given.
    AG_DataSource* ds = static_cast<AG_DataSource*>(AG_Malloc(sizeof(AG_DataSource)));
    ds->data = static_cast<const uint8*>(data);
    ds->size = data != nullptr ? size : 0;
    ds->pos = 0;
    return ds;
}

// Releases the reader and leaves the data alone.
void AG_CloseDataSource(AG_DataSource* ds)
{
    AG_Free(ds);
}

int AG_Read(AG_DataSource* ds, void* out, size_t size)
{
    // Compares with what is left instead of adding pos and size, as that sum could wrap for a huge
    // size and pass the test. A read that does not fit copies nothing and leaves the position as
    // it was.
    if (ds->pos > ds->size || size > ds->size - ds->pos) {
        AG_SetError("Read past the end of the data");
        return -1;
    }
    // memcpy must not be given null pointers even for zero bytes, and an empty source may hold
    // one.
    if (size != 0) {
        std::memcpy(out, ds->data + ds->pos, size);
    }
    ds->pos += size;
    return 0;
}

// Counts from the start of the data. The end itself is a valid position: an empty read succeeds
// there and a longer one fails. A refused seek leaves the position unchanged.
int AG_Seek(AG_DataSource* ds, size_t pos)
{
    if (pos > ds->size) {
        AG_SetError("Seek past the end of the data");
        return -1;
    }
    ds->pos = pos;
    return 0;
}
