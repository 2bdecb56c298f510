// The engine's text, application, dictionary, definition and selection-list types for scripts.
//
// zStr is the engine's zadStr in a box (every operation a generic call, opEquals native); zApp is an
// empty object whose global "App" reaches the application's output, video size, mouse and
// console variables; zDictMem is a counted handle to a definition's dictionary (it keeps the
// dictionary alive after its table is gone); zDefManager owns a definition table; zSelectionListInt /
// zSelectionListFloat are weighted lists. The values a script owns (definition tables, selection lists) are freed when
// the script value goes away.
#include "script/scriptBindings.h"

#include "core/cvar.h"
#include "core/defManager.h"
#include "framework/array.h"
#include "framework/dict.h"
#include "framework/kstring.h"
#include "math/scalarMath.h"
#include "math/vector.h"
#include "platform/input.h"
#include "platform/platformApp.h"

#include <angelscript.h>

#include <cstdlib>
#include <cstring>
#include <new>

// Makes native strings, application services, dictionaries, definition tables and weighted lists
// usable from AngelScript. Each register function adds one group to the engine and passes every
// result to the registry's Check with a text that names it. Strings, definition tables and
// selection lists live in script memory as a box with a pointer: the constructor binding allocates
// the object behind it and the destructor binding deletes it. Strings must be registered before
// the application, dictionary and definition types, whose declarations name zStr, and dictionaries
// before the definition table, which returns a zDictMem.
void ScriptBindings_SetException(const char* text)
{
    // No context is active when no script is running, and then the text is dropped.
    if (asIScriptContext* ctx = asGetActiveContext()) {
        ctx->SetException(text);
    }
}

// ---------------------------------------------------------------------------------------------
// zStr

namespace {

using zadStrBox = zadScriptBox<zadStr>;

// The script object is the box; this reaches the text behind it. The reference is good only while
// the script's value lives.
zadStr& BindStrSelf(asIScriptGeneric* gen)
{
    return ScriptStr(gen->GetObject());
}
const zadStr& BindStrArg(asIScriptGeneric* gen, asUINT index)
{
    return ScriptStr(gen->GetArgObject(index));
}
// Hands text back as a new zStr value (the engine copies the box, and so the text).
void BindStrReturn(asIScriptGeneric* gen, zadStr& text)
{
    // The box merely points at the caller's text, usually a local, so it must serve only for the
    // copy made during the next call.
    zadStrBox box{&text};
    gen->SetReturnObject(&box);
}

// String constants of scripts are zStr values, cut at the first zero byte.
class zadScriptStringFactory final : public asIStringFactory {
public:
    // Allocates a new box and text on each call, with no sharing between equal constants. The
    // engine gives each one back through ReleaseStringConstant, which frees both.
    const void* GetStringConstant(const char* data, asUINT length) override
    {
        // strnlen never looks past length, so data needs no terminator. Five bytes "ab", zero,
        // "cd" give the constant "ab".
        const size_t n = data != nullptr ? strnlen(data, length) : 0;
        zadStr* text = new zadStr();
        text->Assign(data != nullptr ? data : "", int(n));
        return new zadStrBox{text};
    }
    int ReleaseStringConstant(const void* str) override
    {
        if (str == nullptr) {
            return asERROR;
        }
        const zadStrBox* box = static_cast<const zadStrBox*>(str);
        // The text goes first, since its pointer is read from the box.
        delete box->m_pObject;
        delete box;
        return asSUCCESS;
    }
    // Either output may be null, so a caller can ask for the length first and then pass a buffer
    // of at least that many bytes. No terminating zero is written.
    int GetRawStringData(const void* str, char* data, asUINT* length) const override
    {
        if (str == nullptr) {
            return asERROR;
        }
        const zadStr* text = &ScriptStr(str);
        if (length != nullptr) {
            *length = asUINT(text->Length());
        }
        if (data != nullptr) {
            std::memcpy(data, text->c_str(), size_t(text->Length()));
        }
        return asSUCCESS;
    }
};
// The engine keeps the address given at registration, so the factory has static storage.
zadScriptStringFactory sBindStringFactory;

void BindStrConstruct(asIScriptGeneric* gen)
{
    // The engine supplies the memory for the box, hence placement new. The text itself is a
    // separate heap object.
    new (gen->GetObject()) zadStrBox{new zadStr()};
}
void BindStrCopyConstruct(asIScriptGeneric* gen)
{
    // Copies the text and not just the pointer. Two values sharing one text would both delete it
    // in BindStrDestruct.
    new (gen->GetObject()) zadStrBox{new zadStr(BindStrArg(gen, 0))};
}
void BindStrDestruct(asIScriptGeneric* gen)
{
    // Frees only the text; the memory of the box belongs to the engine.
    delete &BindStrSelf(gen);
}

// A polynomial hash in wrapping 32-bit arithmetic: "ab" gives 97 * kHashMultiplier + 98, and an
// empty string gives 0. The int8 cast sign-extends bytes above 127 on every platform, whether or
// not plain char is signed, so the result does not vary with the compiler.
void BindStrHash(asIScriptGeneric* gen)
{
    uint32 h = 0;
    const zadStr& s = BindStrSelf(gen);
    for (int32 i = 0; i < s.Length(); ++i) {
        h = h * zadStr::kHashMultiplier + uint32(int32(int8(s.c_str()[i])));
    }
    gen->SetReturnDWord(h);
}
void BindStrAtoi(asIScriptGeneric* gen)
{
    gen->SetReturnDWord(asDWORD(std::atoi(BindStrSelf(gen).c_str())));
}
void BindStrAtof(asIScriptGeneric* gen)
{
    gen->SetReturnFloat(BindStrSelf(gen).Atof());
}
void BindStrToUpper(asIScriptGeneric* gen)
{
    zadStr& s = BindStrSelf(gen);
    // Changes the script's own string in place, ASCII letters only; the length stays the same.
    for (int32 i = 0; i < s.Length(); ++i) {
        char& c = s.Data()[i];
        if (c >= 'a' && c <= 'z') {
            c = char(c - 'a' + 'A');
        }
    }
    // The script expects a zStr reference, so the address returned is that of the box and not of
    // the zadStr inside. This also lets calls be chained.
    gen->SetReturnAddress(gen->GetObject());
}
void BindStrToLower(asIScriptGeneric* gen)
{
    zadStr& s = BindStrSelf(gen);
    for (int32 i = 0; i < s.Length(); ++i) {
        char& c = s.Data()[i];
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    gen->SetReturnAddress(gen->GetObject());
}
void BindStrAssign(asIScriptGeneric* gen)
{
    zadStr& s = BindStrSelf(gen);
    // Copies the content into the existing text, so each value keeps its own zadStr.
    s = BindStrArg(gen, 0);
    gen->SetReturnAddress(gen->GetObject());
}
void BindStrAdd(asIScriptGeneric* gen)
{
    zadStr result = BindStrSelf(gen) + BindStrArg(gen, 0);
    BindStrReturn(gen, result);
}
void BindStrIndex(asIScriptGeneric* gen)
{
    const zadStr& s = BindStrSelf(gen);
    // The argument arrives as an unsigned word; the cast brings negative indices back so that the
    // range check catches them.
    const int32 index = int32(gen->GetArgDWord(0));
    if (index < 0 || index >= s.Length()) {
        // Setting an exception only marks the context and does not leave this function, so a
        // return value is set and the return follows explicitly.
        ScriptBindings_SetException("zStr index out of range");
        gen->SetReturnByte(0);
        return;
    }
    // Hands back a copy of the character, so scripts cannot change the string through the index
    // operator.
    gen->SetReturnByte(asBYTE(s.c_str()[index]));
}
void BindStrAddBool(asIScriptGeneric* gen)
{
    // The comparison yields a real bool, which selects the bool overload of the string's operator.
    // The int version casts its argument for the same reason.
    zadStr result = BindStrSelf(gen) + (gen->GetArgByte(0) != 0);
    BindStrReturn(gen, result);
}
void BindStrAddInt(asIScriptGeneric* gen)
{
    zadStr result = BindStrSelf(gen) + int(gen->GetArgDWord(0));
    BindStrReturn(gen, result);
}
void BindStrAddFloat(asIScriptGeneric* gen)
{
    zadStr result = BindStrSelf(gen) + gen->GetArgFloat(0);
    BindStrReturn(gen, result);
}
void BindStrAddAssign(asIScriptGeneric* gen)
{
    zadStr& s = BindStrSelf(gen);
    s += BindStrArg(gen, 0);
    gen->SetReturnAddress(gen->GetObject());
}
void BindStrAddAssignBool(asIScriptGeneric* gen)
{
    zadStr& s = BindStrSelf(gen);
    s += (gen->GetArgByte(0) != 0);
    gen->SetReturnAddress(gen->GetObject());
}
bool BindStrEquals(const zadStrBox& boxA, const zadStrBox& boxB)
{
    // Lengths are compared first, so memcmp runs only when both texts hold that many bytes. The
    // comparison is case-sensitive.
    const zadStr& a = boxA.Get();
    const zadStr& b = boxB.Get();
    return a.Length() == b.Length() && std::memcmp(a.c_str(), b.c_str(), size_t(a.Length())) == 0;
}

} // namespace

void ScriptBindings_RegisterString(zadScriptRegistry& r)
{
    asIScriptEngine* e = r.m_pEngine;
    // The script allocates only the box, so its size is what the engine must know. The flags tell
    // it that the native class has a constructor, destructor, assignment operator and copy
    // constructor, which matters when a native call passes it by value.
    r.Check(e->RegisterObjectType("zStr", sizeof(zadStrBox), asOBJ_VALUE | asOBJ_APP_CLASS_CDAK), "zStr");
    // Has to follow the type registration, because the factory names zStr as the type of string
    // constants.
    r.Check(e->RegisterStringFactory("zStr", &sBindStringFactory), "zStr string factory");
    r.Check(e->RegisterObjectBehaviour("zStr", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(BindStrConstruct),
                                       asCALL_GENERIC),
            "zStr void f()");
    r.Check(e->RegisterObjectBehaviour("zStr", asBEHAVE_CONSTRUCT, "void f(const zStr &in)",
                                       asFUNCTION(BindStrCopyConstruct), asCALL_GENERIC),
            "zStr void f(const zStr &in)");
    r.Check(
        e->RegisterObjectBehaviour("zStr", asBEHAVE_DESTRUCT, "void f()", asFUNCTION(BindStrDestruct), asCALL_GENERIC),
        "zStr destructor");
    struct Method {
        const char* decl;
        asGENFUNC_t fn;
    };
    static const Method kMethods[] = {
        {"uint Hash(void) const", BindStrHash},
        {"int Atoi(void) const", BindStrAtoi},
        {"float Atof(void) const", BindStrAtof},
        {"zStr &ToUpper(void)", BindStrToUpper},
        {"zStr &ToLower(void)", BindStrToLower},
        {"zStr &opAssign(const zStr &in)", BindStrAssign},
        {"zStr opAdd(const zStr &in)", BindStrAdd},
        {"int8 opIndex(const int)", BindStrIndex},
        {"zStr opAdd(bool)", BindStrAddBool},
        {"zStr opAdd(int)", BindStrAddInt},
        {"zStr opAdd(float)", BindStrAddFloat},
        {"zStr &opAddAssign(const zStr &in)", BindStrAddAssign},
        {"zStr &opAddAssign(bool)", BindStrAddAssignBool},
    };
    // The declaration doubles as the text for Check, so a refused method is named by its own
    // signature.
    for (const Method& m : kMethods) {
        r.Check(e->RegisterObjectMethod("zStr", m.decl, asFUNCTION(m.fn), asCALL_GENERIC), m.decl);
    }
    // The only zStr method called natively: the engine passes the object as the first parameter,
    // which is why BindStrEquals takes two boxes.
    r.Check(e->RegisterObjectMethod("zStr", "bool opEquals(const zStr& in)", asFUNCTION(BindStrEquals),
                                    asCALL_CDECL_OBJFIRST),
            "bool opEquals(const zStr& in)");
}

// ---------------------------------------------------------------------------------------------
// zApp

namespace {

// Holds no state; it exists so that the global "App" has an address. Its size has to agree with
// the 1 given when zApp is registered.
struct zadScriptApp {
    uint8 m_unused;
};
zadScriptApp sBindApp;

void BindAppPrint(asIScriptGeneric* gen)
{
    // The script's text is an argument and not the format, so a percent sign in it prints as
    // written. Print adds a line break here, while Warning passes the text without one.
    zadPlatform::cApp->Print("%s\n", BindStrArg(gen, 0).c_str());
}
void BindAppWarning(asIScriptGeneric* gen)
{
    zadPlatform::cApp->Warning("%s", BindStrArg(gen, 0).c_str());
}
void BindAppVideoWidth(asIScriptGeneric* gen)
{
    gen->SetReturnDWord(asDWORD(App_VideoWidth()));
}
void BindAppVideoHeight(asIScriptGeneric* gen)
{
    gen->SetReturnDWord(asDWORD(App_VideoHeight()));
}
void BindAppMouseX(asIScriptGeneric* gen)
{
    gen->SetReturnDWord(asDWORD(zadPlatform::cInput->m_iMouseX));
}
void BindAppMouseY(asIScriptGeneric* gen)
{
    gen->SetReturnDWord(asDWORD(zadPlatform::cInput->m_iMouseY));
}
void BindAppGetCvarValue(asIScriptGeneric* gen)
{
    zadCvar* cvar = Cvar_Find(BindStrArg(gen, 0).c_str());
    // An unknown name returns false and leaves the output string as it was.
    if (cvar == nullptr) {
        gen->SetReturnByte(0);
        return;
    }
    const char* value = cvar->GetString();
    // The output argument is a zStr box, so the value is copied into the text behind it. A null
    // value becomes an empty string, as a zadStr cannot be assigned from nothing and still mean
    // "found".
    ScriptStr(gen->GetArgAddress(1)) = value != nullptr ? value : "";
    gen->SetReturnByte(1);
}

} // namespace

void ScriptBindings_RegisterApp(zadScriptRegistry& r)
{
    asIScriptEngine* e = r.m_pEngine;
    // Plain data: the engine needs no constructor or destructor for it.
    r.Check(e->RegisterObjectType("zApp", 1, asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS), "zApp");
    struct Method {
        const char* decl;
        asGENFUNC_t fn;
    };
    static const Method kMethods[] = {
        {"void Print(const zStr &in)", BindAppPrint},
        {"void Warning(const zStr &in)", BindAppWarning},
        {"int VideoWidth(void)", BindAppVideoWidth},
        {"int VideoHeight(void)", BindAppVideoHeight},
        {"int Mouse_X(void)", BindAppMouseX},
        {"int Mouse_Y(void)", BindAppMouseY},
        {"const bool GetCvarValue(const zStr &in, zStr &out)", BindAppGetCvarValue},
    };
    for (const Method& m : kMethods) {
        r.Check(e->RegisterObjectMethod("zApp", m.decl, asFUNCTION(m.fn), asCALL_GENERIC), m.decl);
    }
    r.Check(e->RegisterGlobalProperty("zApp App", &sBindApp), "zApp App");
}

// ---------------------------------------------------------------------------------------------
// zDict and zDictMem

namespace {

using zadStrArg = const zadScriptBox<zadStr>&;

// A zDict handle points at the zadDict itself, with no box between, so these functions take the
// dictionary directly while string arguments still arrive boxed.
void BindDictAdd(zadDict& d, zadStrArg k, zadStrArg v)
{
    d.Add(k.Get(), v.Get());
}
void BindDictEmpty(zadDict& d)
{
    d.Empty();
}
void BindDictSetValue(zadDict& d, zadStrArg k, zadStrArg v)
{
    d.SetValue(k.Get(), v.Get());
}
bool BindDictHasKey(zadDict& d, zadStrArg k)
{
    return d.HasKey(k.Get());
}
// The parameter order is fixed by the registered declaration: object, key, output, default. The
// engine does not check the native signature against that text, so both must change together.
bool BindDictGetFloat(zadDict& d, zadStrArg k, float& out, float def)
{
    return d.GetFloat(k.Get(), out, def);
}
bool BindDictGetInt(zadDict& d, zadStrArg k, int32& out, int32 def)
{
    return d.GetInt(k.Get(), out, def);
}
bool BindDictGetBool(zadDict& d, zadStrArg k, bool& out, bool def)
{
    return d.GetBool(k.Get(), out, def);
}
// The output is a boxed zStr; the dictionary writes into the text behind it.
bool BindDictGetString(zadDict& d, zadStrArg k, zadScriptBox<zadStr>& out)
{
    return d.GetString(k.Get(), out.Get());
}
bool BindDictGetVector(zadDict& d, zadStrArg k, zadVec3& out)
{
    return d.GetVector(k.Get(), out);
}

// A zDictMem: a block of a script's zDefManager, counted by the script's handles. It shares the
// block's dictionary with the table, so a handle kept after its zDefManager is gone still reads
// the block.
struct zadScriptDictMem {
    // The cast moves the pointer in, so the caller's share of the dictionary passes to this
    // object.
    explicit zadScriptDictMem(zadSharedPtr<zadDict> dict) : m_pDict(static_cast<zadSharedPtr<zadDict>&&>(dict)) {}
    void AddRef() { ++m_iRefCount; }
    void Release()
    {
        // Dropping the last handle deletes the object and with it its share of the dictionary, so
        // nothing may touch the object after this call. The count is a plain integer and not
        // atomic.
        if (--m_iRefCount == 0) {
            delete this;
        }
    }
    // Starts at 1 for the handle that receives the new object; an extra AddRef on creation would
    // keep it alive for good.
    int32 m_iRefCount = 1;
    zadSharedPtr<zadDict> m_pDict;
};

void BindDictMemAddRef(zadScriptDictMem* m)
{
    m->AddRef();
}
void BindDictMemRelease(zadScriptDictMem* m)
{
    m->Release();
}
// Forwards to the zDict function so that both types answer alike. The pointer can be followed
// without a test because BindDefGetEntry creates the object only for a valid dictionary.
bool BindDictMemGetFloat(zadScriptDictMem& m, zadStrArg k, float& out, float def)
{
    return BindDictGetFloat(*m.m_pDict.Get(), k, out, def);
}
bool BindDictMemGetInt(zadScriptDictMem& m, zadStrArg k, int32& out, int32 def)
{
    return BindDictGetInt(*m.m_pDict.Get(), k, out, def);
}
bool BindDictMemGetBool(zadScriptDictMem& m, zadStrArg k, bool& out, bool def)
{
    return BindDictGetBool(*m.m_pDict.Get(), k, out, def);
}
bool BindDictMemGetString(zadScriptDictMem& m, zadStrArg k, zadScriptBox<zadStr>& out)
{
    return BindDictGetString(*m.m_pDict.Get(), k, out);
}
bool BindDictMemGetVector(zadScriptDictMem& m, zadStrArg k, zadVec3& out)
{
    return BindDictGetVector(*m.m_pDict.Get(), k, out);
}

} // namespace

void ScriptBindings_RegisterDicts(zadScriptRegistry& r)
{
    asIScriptEngine* e = r.m_pEngine;
    // No script makes a zDict (an uninitialised plain value would be a dictionary with garbage
    // pointers) or a zDictMem: each is reached only through a handle the engine hands out, a
    // zDictMem's counted (see zadScriptDictMem).
    r.Check(e->RegisterObjectType("zDict", 0, asOBJ_REF | asOBJ_NOCOUNT), "zDict");
    // Without asOBJ_NOCOUNT the engine requires the add-reference and release behaviours
    // registered next.
    r.Check(e->RegisterObjectType("zDictMem", 0, asOBJ_REF), "zDictMem");
    r.Check(e->RegisterObjectBehaviour("zDictMem", asBEHAVE_ADDREF, "void f()", asFUNCTION(BindDictMemAddRef),
                                       asCALL_CDECL_OBJLAST),
            "zDictMem addref");
    r.Check(e->RegisterObjectBehaviour("zDictMem", asBEHAVE_RELEASE, "void f()", asFUNCTION(BindDictMemRelease),
                                       asCALL_CDECL_OBJLAST),
            "zDictMem release");
    struct Method {
        const char* decl;
        asSFuncPtr fn;
        asSFuncPtr memFn; // the zDictMem form, when it has one
        bool hasMemFn;
    };
    // Fills the column for methods without a zDictMem form; hasMemFn decides whether that column
    // is used.
    const asSFuncPtr none;
    const Method kMethods[] = {
        {"void Add(const zStr &in, const zStr &in)", asFUNCTION(BindDictAdd), none, false},
        {"void Empty(void)", asFUNCTION(BindDictEmpty), none, false},
        {"void SetValue(const zStr &in, const zStr &in)", asFUNCTION(BindDictSetValue), none, false},
        {"const bool HasKey(const zStr &in)", asFUNCTION(BindDictHasKey), none, false},
        {"bool GetFloat(const zStr &in, float &out, const float defaultValue = 0)", asFUNCTION(BindDictGetFloat),
         asFUNCTION(BindDictMemGetFloat), true},
        {"bool GetInt(const zStr &in, int &out, const int defaultValue = 0)", asFUNCTION(BindDictGetInt),
         asFUNCTION(BindDictMemGetInt), true},
        {"bool GetBool(const zStr &in, bool &out, const bool defaultValue = false)", asFUNCTION(BindDictGetBool),
         asFUNCTION(BindDictMemGetBool), true},
        {"bool GetString(const zStr &in, zStr &out)", asFUNCTION(BindDictGetString), asFUNCTION(BindDictMemGetString),
         true},
        {"bool GetVector(const zStr &in, zVec3 &out)", asFUNCTION(BindDictGetVector), asFUNCTION(BindDictMemGetVector),
         true},
    };
    for (const Method& m : kMethods) {
        r.Check(e->RegisterObjectMethod("zDict", m.decl, m.fn, asCALL_CDECL_OBJFIRST), m.decl);
    }
    // Gives zDictMem only the typed getters. Add, Empty, SetValue and HasKey stay with zDict, so a
    // script cannot alter a table's block through this handle.
    for (const Method& m : kMethods) {
        if (m.hasMemFn) {
            r.Check(e->RegisterObjectMethod("zDictMem", m.decl, m.memFn, asCALL_CDECL_OBJFIRST), m.decl);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// zDefManager

namespace {

// The table a script owns (final: deleted as what it is).
class zadScriptDefManager final : public zadDefManager {};
using zadDefBox = zadScriptBox<zadDefManager>;

void BindDefConstruct(void* memory)
{
    // The box stores a base-class pointer to the derived object, which BindDefDestruct relies on.
    new (memory) zadDefBox{new zadScriptDefManager()};
}
void BindDefDestruct(zadDefBox* box)
{
    // Casts back to the type that BindDefConstruct created, so the delete does not depend on the
    // base class having a virtual destructor.
    delete static_cast<zadScriptDefManager*>(box->m_pObject);
}
void BindDefLoadFilesInDirectory(zadDefBox& m, const zadScriptBox<zadStr>& directory,
                                 const zadScriptBox<zadStr>& extension, bool fromDisk);
void BindDefLoadFile(zadDefBox& m, const zadScriptBox<zadStr>& file, bool fromDisk);
// A new handle (its one reference is the caller's), or null when the table has no such block.
zadScriptDictMem* BindDefGetEntry(zadDefBox& m, const zadScriptBox<zadStr>& name)
{
    // A shared pointer, not a bare one, so the block can outlive the table it came from.
    zadSharedPtr<zadDict> dict = m.Get().GetSharedEntry(name.Get().c_str());
    if (!dict.IsValid()) {
        return nullptr;
    }
    return new zadScriptDictMem(static_cast<zadSharedPtr<zadDict>&&>(dict));
}
uint32 BindDefEntryCount(const zadDefBox& m)
{
    return m.Get().EntryCount();
}

// Scripts are outside input: a disk path is read only in developer mode, relative, without
// "..", and below the base path (the package paths are the package file system's own).
bool BindDefDiskPathAllowed(const zadStr& path)
{
    // Developer mode is checked first, so outside it every disk path is refused, whatever its
    // form.
    if (!developer.GetBool()) {
        zadPlatform::cApp->Warning("zDefManager: disk files are read only in developer mode (%s)\n", path.c_str());
        return false;
    }
    const char* p = path.c_str();
    // Absolute means a leading slash or backslash, or a colon in second place as in "C:defs". The
    // test of p[0] keeps p[1] from being read behind the terminator of an empty path.
    const bool absolute = p[0] == '/' || p[0] == '\\' || (p[0] != '\0' && p[1] == ':');
    // Any two dots in a row are refused, even inside a name such as "a..b". "defs/items" passes,
    // while "../defs" and an empty path do not.
    if (absolute || path.Contains("..") || path.IsEmpty()) {
        zadPlatform::cApp->Warning("zDefManager: \"%s\" is not a relative path below the base path\n", p);
        return false;
    }
    return true;
}

void BindDefLoadFilesInDirectory(zadDefBox& m, const zadScriptBox<zadStr>& directoryBox,
                                 const zadScriptBox<zadStr>& extensionBox, bool fromDisk)
{
    const zadStr& directory = directoryBox.Get();
    const zadStr& extension = extensionBox.Get();
    // The path rules apply to disk reads only; a package path goes on unchecked.
    if (fromDisk && !BindDefDiskPathAllowed(directory)) {
        return;
    }
    // An empty extension is passed on as null, so the loader sees "none given" and not a
    // zero-length text.
    m.Get().LoadFilesInDirectory(directory.c_str(), extension.IsEmpty() ? nullptr : extension.c_str(), fromDisk);
}
void BindDefLoadFile(zadDefBox& m, const zadScriptBox<zadStr>& fileBox, bool fromDisk)
{
    const zadStr& file = fileBox.Get();
    if (fromDisk) {
        if (!BindDefDiskPathAllowed(file)) {
            return;
        }
        // The joined path is a temporary that lives until LoadFile returns.
        m.Get().LoadFile(MakeBasePath(file.c_str()).c_str(), true);
        return;
    }
    m.Get().LoadFile(file.c_str(), false);
}

} // namespace

void ScriptBindings_RegisterDefManager(zadScriptRegistry& r)
{
    asIScriptEngine* e = r.m_pEngine;
    // Owned by the script value (its destructor frees the table); not copyable.
    r.Check(e->RegisterObjectType("zDefManager", sizeof(zadDefBox), asOBJ_VALUE | asOBJ_APP_CLASS_CDAK), "zDefManager");
    // The engine passes the raw memory as the last parameter, which here is the only one.
    r.Check(e->RegisterObjectBehaviour("zDefManager", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(BindDefConstruct),
                                       asCALL_CDECL_OBJLAST),
            "zDefManager void f()");
    r.Check(e->RegisterObjectBehaviour("zDefManager", asBEHAVE_DESTRUCT, "void f()", asFUNCTION(BindDefDestruct),
                                       asCALL_CDECL_OBJLAST),
            "zDefManager destructor");
    r.Check(e->RegisterObjectMethod("zDefManager",
                                    "void LoadFilesInDirectory(const zStr &in, const zStr &in, bool = false)",
                                    asFUNCTION(BindDefLoadFilesInDirectory), asCALL_CDECL_OBJFIRST),
            "void LoadFilesInDirectory(const zStr &in, const zStr &in, bool = false)");
    r.Check(e->RegisterObjectMethod("zDefManager", "void LoadFile(const zStr &in, bool = false)",
                                    asFUNCTION(BindDefLoadFile), asCALL_CDECL_OBJFIRST),
            "void LoadFile(const zStr &in, bool = false)");
    // The "@" makes the result a handle: the script takes over the one reference the new object
    // starts with, and a null result arrives as a null handle.
    r.Check(e->RegisterObjectMethod("zDefManager", "zDictMem @GetEntry(const zStr &in)", asFUNCTION(BindDefGetEntry),
                                    asCALL_CDECL_OBJFIRST),
            "zDictMem @GetEntry(const zStr &in)");
    r.Check(e->RegisterObjectMethod("zDefManager", "const uint EntryCount(void) const", asFUNCTION(BindDefEntryCount),
                                    asCALL_CDECL_OBJFIRST),
            "const uint EntryCount(void) const");
}

// ---------------------------------------------------------------------------------------------
// Selection lists

namespace {

// A weighted list for scripts: Select hands back a reference into the list (or to the value
// an empty list gives), as scripts may assign through it.
template <typename T>
struct zadScriptSelectionList {
    struct Item {
        T item;
        int32 weight;
    };
    zadArray<Item> m_entries;
    // Gives an empty list something to refer to. A script may write through that reference, and
    // the value then stays for later calls; neither Reset nor assignment touches it.
    T m_empty = T();

    // Picks in proportion to weight by walking a running sum. With weights 1 and 3 the total is 4:
    // a random 0.2 gives pick 0 and the first item, since 1 > 0; 0.5 gives pick 2, where 1 is too
    // small and 4 > 2 takes the second.
    T& Select(bool useSystemRandom)
    {
        const uint32 count = m_entries.Length();
        if (count == 0) {
            return m_empty;
        }
        // A single item is returned whatever its weight, and no random number is drawn.
        if (count == 1) {
            return m_entries[0].item;
        }
        // 64 bits wide, so that adding many large 32-bit weights does not overflow.
        int64 total = 0;
        for (uint32 i = 0; i < count; ++i) {
            total += m_entries[i].weight > 0 ? m_entries[i].weight : 0;
        }
        // When no weight is positive there is nothing to choose by, and the first item is taken.
        if (total == 0) {
            return m_entries[0].item;
        }
        const float u = useSystemRandom ? zadMath::SysRandCanonical() : zadMath::RandFloat();
        // The product is formed in double, as a float would lose the low digits of a large total.
        const int64 pick = int64(double(u) * double(total));
        int64 sum = 0;
        for (uint32 i = 0; i < count; ++i) {
            sum += m_entries[i].weight > 0 ? m_entries[i].weight : 0;
            // Strictly greater, so an item with zero or negative weight is passed over: it leaves
            // the sum unchanged, and with weights 0 and 5 a pick of 0 goes to the second.
            if (sum > pick) {
                return m_entries[i].item;
            }
        }
        // Reached only if pick equals or exceeds the total, as it would for a random value of
        // exactly 1.
        return m_entries[count - 1].item;
    }
};

template <typename T>
using zadSelBox = zadScriptBox<zadScriptSelectionList<T>>;

template <typename T>
void BindSelConstruct(void* memory)
{
    new (memory) zadSelBox<T>{new zadScriptSelectionList<T>()};
}
template <typename T>
void BindSelDestruct(zadSelBox<T>* box)
{
    delete box->m_pObject;
}
template <typename T>
void BindSelAddItem(zadSelBox<T>& list, T item, int32 weight)
{
    // The weight is stored as given; Select is what treats negative weights as zero.
    list.Get().m_entries.Push({item, weight});
}
// The reference points into the list itself, so it should be used before the list is changed
// again.
template <typename T>
T& BindSelSelect(zadSelBox<T>& list, bool useSystemRandom)
{
    return list.Get().Select(useSystemRandom);
}
template <typename T>
void BindSelReset(zadSelBox<T>& list)
{
    list.Get().m_entries.Clear();
}
template <typename T>
uint32 BindSelCount(const zadSelBox<T>& list)
{
    return list.Get().m_entries.Length();
}
template <typename T>
zadSelBox<T>& BindSelAssign(zadSelBox<T>& list, const zadSelBox<T>& other)
{
    // Assigning a list to itself is skipped. Otherwise the entries are copied and each value keeps
    // its own list object.
    if (list.m_pObject != other.m_pObject) {
        list.Get().m_entries = other.Get().m_entries;
    }
    return list;
}

// T and itemType must describe the same type, as the engine takes the text on trust when it passes
// items to the native functions.
template <typename T>
void BindSelRegister(zadScriptRegistry& r, const char* name, const char* itemType)
{
    asIScriptEngine* e = r.m_pEngine;
    r.Check(e->RegisterObjectType(name, sizeof(zadSelBox<T>), asOBJ_VALUE | asOBJ_APP_CLASS_CDAK), name);
    r.Check(e->RegisterObjectBehaviour(name, asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(BindSelConstruct<T>),
                                       asCALL_CDECL_OBJLAST),
            "selection list void f()");
    r.Check(e->RegisterObjectBehaviour(name, asBEHAVE_DESTRUCT, "void f()", asFUNCTION(BindSelDestruct<T>),
                                       asCALL_CDECL_OBJLAST),
            "selection list destructor");
    // The declarations are kept in static storage: a refused one is named by start-up.
    static zadStr sAddItem, sSelect, sAssign;
    // The statics belong to each instantiation of the template, so the int and float lists have
    // their own strings and the second registration does not overwrite the texts of the first.
    sAddItem = zadStr::Format("void AddItem(%s, const int)", itemType);
    sSelect = zadStr::Format("%s& Select(const bool)", itemType);
    sAssign = zadStr::Format("%s &opAssign(const %s &in)", name, name);
    r.Check(e->RegisterObjectMethod(name, sAddItem.c_str(), asFUNCTION(BindSelAddItem<T>), asCALL_CDECL_OBJFIRST),
            sAddItem.c_str());
    r.Check(e->RegisterObjectMethod(name, sSelect.c_str(), asFUNCTION(BindSelSelect<T>), asCALL_CDECL_OBJFIRST),
            sSelect.c_str());
    r.Check(e->RegisterObjectMethod(name, "void Reset(void)", asFUNCTION(BindSelReset<T>), asCALL_CDECL_OBJFIRST),
            "void Reset(void)");
    r.Check(e->RegisterObjectMethod(name, "const uint GetNumEntries(void) const", asFUNCTION(BindSelCount<T>),
                                    asCALL_CDECL_OBJFIRST),
            "const uint GetNumEntries(void) const");
    r.Check(e->RegisterObjectMethod(name, sAssign.c_str(), asFUNCTION(BindSelAssign<T>), asCALL_CDECL_OBJFIRST),
            sAssign.c_str());
}

} // namespace

void ScriptBindings_RegisterSelectionLists(zadScriptRegistry& r)
{
    // The script's int is 32 bits wide, which matches int32.
    BindSelRegister<int32>(r, "zSelectionListInt", "int");
    BindSelRegister<float>(r, "zSelectionListFloat", "float");
}
