// The registrations of the engine's types for scripts, in the order the script manager runs
// them: the handle type "ref" (scriptObjHandle.cpp), zStr, zApp, the math types (scriptMath.cpp),
// zDict and zDictMem, zDefManager, the selection lists (scriptBindings.cpp), and the game's zActor
// and Game (scriptGame.cpp).
//
// Every registration's result is checked: the first one the engine refuses is kept with its
// declaration, and the manager's start-up fails naming it.
#pragma once

#include "framework/kstring.h"
#include "framework/types.h"

// The script library's names (namespace AngelScript, see angelscript.h with AS_DEBIAN_LIB).
namespace AngelScript {
class asIScriptEngine;
class asIScriptContext;
} // namespace AngelScript
using AngelScript::asIScriptContext;
using AngelScript::asIScriptEngine;

struct zadScriptRegistry {
    asIScriptEngine* m_pEngine = nullptr;
    const char* m_szFailed = nullptr; // the first refused declaration
    int32 m_iFailCode = 0;

    // Keeps decl when result is an error and nothing has failed before; returns result.
    int32 Check(int32 result, const char* decl)
    {
        if (result < 0 && m_szFailed == nullptr) {
            m_szFailed = decl;
            m_iFailCode = result;
        }
        return result;
    }
    bool Failed() const { return m_szFailed != nullptr; }
};

// The script stack aligns values to 4 bytes only, so a script value type may not be an engine
// class that needs 8 (a pointer inside): the script value of zStr, zDefManager and the
// selection lists is a box holding a pointer to the engine object, which its constructors make
// and its destructor deletes. The box itself is packed: it is read safely at any address.
template <typename T>
struct __attribute__((packed, aligned(4))) zadScriptBox {
    T* m_pObject;
    T& Get() const { return *m_pObject; }
};
static_assert(sizeof(zadScriptBox<zadStr>) == 8 && alignof(zadScriptBox<zadStr>) == 4);

// The text of a zStr script value (box address as the engine hands it over).
inline zadStr& ScriptStr(const void* box)
{
    return static_cast<const zadScriptBox<zadStr>*>(box)->Get();
}

void ScriptObjHandle_Register(zadScriptRegistry& registry);
void ScriptBindings_RegisterString(zadScriptRegistry& registry);
void ScriptBindings_RegisterApp(zadScriptRegistry& registry);
void ScriptMath_Register(zadScriptRegistry& registry);
void ScriptBindings_RegisterDicts(zadScriptRegistry& registry);
void ScriptBindings_RegisterDefManager(zadScriptRegistry& registry);
void ScriptBindings_RegisterSelectionLists(zadScriptRegistry& registry);
void ScriptGame_Register(zadScriptRegistry& registry);

// Raises a script exception in the calling script (nothing outside a script).
void ScriptBindings_SetException(const char* text);

// The script engine whose objects "ref" counts (the script manager's).
asIScriptEngine* ScriptObjHandle_GetEngine();
void ScriptObjHandle_SetEngine(asIScriptEngine* engine);
