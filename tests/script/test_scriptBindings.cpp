// The engine's types as scripts see them: script expressions checked against the C++ functions
// on the same inputs (zStr, zApp, the selection lists, zDefManager, the math types, "ref").
#include "core/cvar.h"
#include "geometry/plane.h"
#include "math/angle.h"
#include "math/quaternion.h"
#include "math/scalarMath.h"
#include "math/vector.h"
#include "script/scriptBindings.h"
#include "support/scriptHelpers.h"

#include <angelscript.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace scriptTest;

namespace {

// Each test here begins with the script system already running, because SetUp starts it before the
// test body. A test hands a script expression, often with helper functions for it to call, to one
// of the fixture's Eval methods and compares the value with the C++ result or with a worked
// number. What a test body sets, such as a cvar or a pak file, therefore takes effect after
// start-up and cannot change how the core script was built.
class ScriptBindingsTest : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        // Start runs the core main, whose output the first test looks for in the log.
        Start();
    }
};

TEST_F(ScriptBindingsTest, StartUpRegistersEverythingAndRunsMain)
{
    EXPECT_TRUE(m_app.Contains("core main ran\n"));
    EXPECT_TRUE(m_app.Contains("Script System Initialized\n"));
    EXPECT_TRUE(m_app.errors.empty());
    // Every name the declarations use exists for scripts.
    for (const char* type : {"ref", "zStr", "zApp", "zVec3", "zQuat", "zAngle", "zPlane", "zDict", "zDictMem",
                             "zDefManager", "zSelectionListInt", "zSelectionListFloat", "zActor", "zGame"}) {
        // The lookup gives null for a name the engine does not know. EXPECT lets the loop go on,
        // so one run lists all the missing types.
        EXPECT_NE(manager().GetEngine()->GetTypeInfoByName(type), nullptr) << type;
    }
}

// asFUNCTION needs the address of a real function. The body stays empty because both declarations
// that use it are refused, so no script can call it.
void BindingsTestNothing() {}

// Check hands back the engine's code and remembers a refusal. One good registration is followed by
// two bad ones, which shows that success leaves the registry clear and that the first refusal is
// the one kept.
TEST_F(ScriptBindingsTest, ARefusedRegistrationIsNamed)
{
    zadScriptRegistry registry;
    registry.m_pEngine = manager().GetEngine();
    // Registration only needs an address to bind the name to. No script in this test reads the
    // property, so the type behind the address does not matter.
    EXPECT_GE(registry.Check(registry.m_pEngine->RegisterGlobalProperty("float fine", &m_iResult), "float fine"), 0);
    registry.Check(registry.m_pEngine->RegisterGlobalFunction("void broken(zNoSuchType)",
                                                              asFUNCTION(BindingsTestNothing), asCALL_CDECL),
                   "void broken(zNoSuchType)");
    registry.Check(
        registry.m_pEngine->RegisterGlobalFunction("void also broken(", asFUNCTION(BindingsTestNothing), asCALL_CDECL),
        "second");
    ASSERT_TRUE(registry.Failed());
    // The later refusal, named "second", must not replace this name, since the first failure is
    // usually the cause of those after it.
    EXPECT_STREQ(registry.m_szFailed, "void broken(zNoSuchType)");
    EXPECT_LT(registry.m_iFailCode, 0);
}

// Works out the expected zStr hash independently of the engine. For "abc" the steps are 97, then
// 97 * 65599 + 98 = 6363201, then 6363201 * 65599 + 99, which wraps modulo 2^32 to 807794786. An
// empty text gives 0.
uint32 BindingsTestHash(const char* text)
{
    uint32 h = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        // The cast through int8 makes bytes from 0x80 up negative on every platform, whether or
        // not plain char is signed. The byte 0xE9 becomes -23, which as uint32 is 4294967273;
        // without the cast, a platform with unsigned char would add 233.
        h = h * 65599u + uint32(int32(int8(*c)));
    }
    return h;
}

TEST_F(ScriptBindingsTest, StringOperations)
{
    // The literal pins the value itself, and the next line pins the agreement with the C++
    // reference. With only the second, a change made to both sides would pass unnoticed.
    EXPECT_EQ(EvalInt("zStr(\"abc\").Hash()"), 807794786);
    EXPECT_EQ(EvalInt("zStr(\"abc\").Hash()"), int64(BindingsTestHash("abc")));
    EXPECT_EQ(EvalInt("zStr(\"\\xE9\").Hash()"), 4294967273LL);
    struct Case {
        const char* expression;
        const char* expected;
    };
    // The doubled backslashes leave the escape for the script compiler to read, while the expected
    // column holds the real bytes. Case conversion touches ASCII letters only, so 0xE9 and 0xC9
    // pass through unchanged. A zero byte ends the text, so "ab\0cd" becomes "ab". A float is
    // appended with six decimals.
    const Case kCases[] = {
        {"zStr(\"x\") + true", "xtrue"},
        {"zStr(\"x\") + false", "xfalse"},
        {"zStr(\"x\") + 2", "x2"},
        {"zStr(\"x\") + 0.5f", "x0.500000"},
        {"zStr(\"a1b\").ToUpper()", "A1B"},
        {"zStr(\"A1B\").ToLower()", "a1b"},
        {"zStr(\"\\xE9\\xC9\").ToUpper()", "\xE9\xC9"},
        {"zStr(\"\\xC9z\").ToLower()", "\xC9z"},
        {"zStr(\"ab\\0cd\")", "ab"},
        {"zStr(\"ab\") + zStr(\"cd\")", "abcd"},
        {"g()", "xytrue"},
    };
    // Covers += with a literal, a zStr and a bool on one variable: "x", then "xy", then "xytrue".
    // The helper source is compiled with every row, although only g() uses it.
    const std::string helpers = "zStr g() { zStr s = \"x\"; s += \"y\"; s += true; return s; }";
    for (const Case& c : kCases) {
        EXPECT_EQ(EvalStr(c.expression, helpers), c.expected) << c.expression;
    }
    // Parsing stops at the first character that is not part of the number, so "42abc" gives 42.
    EXPECT_EQ(EvalInt("zStr(\"42abc\").Atoi()"), 42);
    EXPECT_FLOAT_EQ(EvalFloat("zStr(\"2.5\").Atof()"), 2.5f);
    EXPECT_TRUE(EvalBool("zStr(\"abc\") == zStr(\"abc\")"));
    EXPECT_FALSE(EvalBool("zStr(\"abc\") == zStr(\"abC\")"));
    EXPECT_FALSE(EvalBool("zStr(\"ab\") == zStr(\"abc\")"));
    EXPECT_EQ(EvalInt("zStr(\"abc\")[1]"), 'b');
}

TEST_F(ScriptBindingsTest, OutOfRangeIndexesRaiseScriptExceptions)
{
    // The three cases are the index equal to the length, a negative index, and index 0 of an empty
    // string. The terminating zero therefore cannot be read through the index operator.
    const char* const kExpressions[] = {"zStr(\"abc\")[3]", "zStr(\"abc\")[-1]", "zStr()[0]"};
    for (const char* e : kExpressions) {
        // The returned number means nothing here, since the script stopped before giving one. The
        // outcome is read from m_iResult and the exception text.
        EvalInt(e);
        EXPECT_EQ(m_iResult, asEXECUTION_EXCEPTION) << e;
        EXPECT_EQ(ExceptionText(), "zStr index out of range") << e;
    }
    EvalFloat("zVec3(1, 2, 3)[3]");
    EXPECT_EQ(ExceptionText(), "zVec3 index out of range");
    // The same check guards writes: v[7] = 1 must stop the script instead of storing past the
    // three components.
    EvalFloat("g()", "float g() { zVec3 v; v[7] = 1; return v.x; }");
    EXPECT_EQ(ExceptionText(), "zVec3 index out of range");
    // An index in range gives a reference and not a copy, so the write shows in the next read:
    // v[1] is 5 and v.z is 3, which add up to 8.
    EXPECT_FLOAT_EQ(EvalFloat("g()", "float g() { zVec3 v(1, 2, 3); v[1] = 5; return v[1] + v.z; }"), 8.0f);
}

TEST_F(ScriptBindingsTest, AppGivesCvarsAndOutput)
{
    ScopedCvarValue dev(developer, "1");
    // The name is given in capitals to show that the cvar lookup ignores case.
    EXPECT_EQ(EvalStr("g()", "zStr g() { zStr v = \"unchanged\"; App.GetCvarValue(\"DEVELOPER\", v); return v; }"),
              "1");
    // An out argument is always assigned on return: with no such cvar the text is empty.
    EXPECT_EQ(EvalStr("g()", "zStr g() { zStr v = \"unchanged\"; bool found = App.GetCvarValue(\"no_such_cvar\", v); "
                             "return v + found; }"),
              "false");
    m_app.log.clear();
    EvalInt("g()", "int g() { App.Print(\"%s%n\"); App.Warning(\"careful\"); return 0; }");
    // The text is printed as it stands and never used as a format, so "%s%n" comes out unchanged.
    // Print ends its line, while Warning adds the prefix but no newline.
    EXPECT_EQ(m_app.log, "%s%n\nwarning: careful");
}

TEST_F(ScriptBindingsTest, SelectionListsAndDefinitions)
{
    // Selecting from an empty list gives zero and raises no exception.
    EXPECT_EQ(EvalInt("g()", "int g() { zSelectionListInt l; return l.Select(false); }"), 0);
    // A total weight of 0 must still give the only entry, here 9, so a script need not treat
    // unweighted lists specially.
    EXPECT_EQ(EvalInt("g()", "int g() { zSelectionListInt l; l.AddItem(9, 0); return l.Select(true); }"), 9);
    EXPECT_FLOAT_EQ(
        EvalFloat("g()", "float g() { zSelectionListFloat l; l.AddItem(2.5f, 100); return l.Select(true); }"), 2.5f);
    // Weights pick among several; the reference writes into the list; copies take the entries.
    EXPECT_EQ(EvalInt("g()", "int g() { zSelectionListInt l; l.AddItem(1, 0); l.AddItem(2, 5); l.AddItem(3, 0);"
                             " int s = 0; for (int i = 0; i < 20; ++i) s += l.Select(i % 2 == 0); return s; }"),
              40);
    // Select returns a reference, so the assignment turns the stored 1 into 6. The copy then holds
    // that one entry, giving 6 * 10 + 1 = 61.
    EXPECT_EQ(EvalInt("g()", "int g() { zSelectionListInt l; l.AddItem(1, 1); l.Select(true) = 6; zSelectionListInt c;"
                             " c = l; return c.Select(false) * 10 + c.GetNumEntries(); }"),
              61);
    EXPECT_EQ(EvalInt("g()", "int g() { zSelectionListInt l; l.AddItem(1, 1); l.Reset(); return l.GetNumEntries(); }"),
              0);
    m_pak->Add("defs/test/ships.txt", "Ship\n{\n speed 12\n name \"Kite\"\n}\n");
    // One number carries three checks: speed 12 gives 120, the single entry adds 1, and a name
    // that reads as "Kite" adds 100, which makes 221.
    EXPECT_EQ(
        EvalInt("g()",
                "int g() { zDefManager d; d.LoadFile(\"defs/test/ships.txt\"); zDictMem @e = d.GetEntry(\"Ship\");"
                " int speed = 0; e.GetInt(\"speed\", speed); zStr n; e.GetString(\"name\", n);"
                " return speed * 10 + d.EntryCount() + (n == zStr(\"Kite\") ? 100 : 0); }"),
        221);
    // A script has to test the handle before use, because an unknown name gives null and not an
    // empty entry.
    EXPECT_TRUE(EvalBool("g()", "bool g() { zDefManager d; return d.GetEntry(\"Missing\") is null; }"));
}

// A script may keep an entry's handle after its zDefManager is gone (a local of a scope that
// ended, a global, an array or an object that lives on): the handle still reads the entry.
TEST_F(ScriptBindingsTest, AnEntryHandleOutlivesItsTable)
{
    m_pak->Add("defs/test/ships.txt", "Ship\n{\n speed 12\n name \"Kite\"\n}\n");
    const std::string load = "zDefManager d; d.LoadFile(\"defs/test/ships.txt\");";
    // Speed reads a number and a string from the entry and gives 12 only when the name is right as
    // well; -1 means the text was lost.
    const std::string read =
        "int Speed(zDictMem @e) { int s = 0; e.GetInt(\"speed\", s); zStr n; e.GetString(\"name\", n);"
        " return n == zStr(\"Kite\") ? s : -1; }\n";
    // In each script the zDefManager is a local whose scope has ended before Speed reads the
    // entry, so the handle alone must keep the data alive. The array case also drops one of two
    // handles to the same entry, and the other must go on working.
    const struct {
        const char* what;
        std::string script;
    } cases[] = {
        {"inner scope", "int g() { zDictMem @e; { " + load + " @e = d.GetEntry(\"Ship\"); } return Speed(e); }"},
        {"global", "zDictMem @kept;\nvoid Keep() { " + load +
                       " @kept = d.GetEntry(\"Ship\"); }\n"
                       "int g() { Keep(); return Speed(kept); }"},
        {"returned",
         "zDictMem @Entry() { " + load + " return d.GetEntry(\"Ship\"); }\nint g() { return Speed(Entry()); }"},
        {"array", "int g() { array<zDictMem@> a; { " + load +
                      " a.insertLast(d.GetEntry(\"Ship\"));"
                      " a.insertLast(a[0]); } @a[0] = null; return Speed(a[1]); }"},
        {"object", "class Holder { zDictMem @e; }\nint g() { Holder h; { " + load +
                       " @h.e = d.GetEntry(\"Ship\"); } return Speed(h.e); }"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(EvalInt("g()", read + c.script), 12) << ExceptionText();
    }
}

TEST_F(ScriptBindingsTest, DiskDefinitionsOnlyForDevelopersBelowTheBasePath)
{
    ScopedCvarValue dev(developer, "0");
    m_app.log.clear();
    EvalInt("g()", "int g() { zDefManager d; d.LoadFile(\"defs/x.txt\", true); return d.EntryCount(); }");
    // Outside developer mode the load from disk is refused with a message, and the script itself
    // carries on.
    EXPECT_TRUE(m_app.Contains("only in developer mode"));
    developer.Set("1");
    // The paths are an absolute one, one that starts by climbing, and one that climbs later:
    // defs/../../x.txt enters one directory and leaves two, so it ends above the base path.
    // Looking only at the start of a path would miss the last.
    for (const char* path : {"/etc/passwd", "../secret.txt", "defs/../../x.txt"}) {
        // The log is cleared for each path so that a message left by the previous one cannot
        // satisfy the check.
        m_app.log.clear();
        EXPECT_EQ(EvalInt("g()", std::string("int g() { zDefManager d; d.LoadFile(\"") + path +
                                     "\", true); return d.EntryCount(); }"),
                  0);
        EXPECT_TRUE(m_app.Contains("is not a relative path below the base path")) << path;
    }
}

TEST_F(ScriptBindingsTest, MathAgainstTheEngine)
{
    struct FloatCase {
        const char* expression;
        float expected;
    };
    // The C++ twin of the plane that the script expressions build from the same three points.
    // Their order fixes the direction of the normal, which is +z here.
    const zadPlane pane(zadVec3(0, 0, 0), zadVec3(1, 0, 0), zadVec3(1, 1, 0));
    // Rows that call the engine show that the binding reaches the right function with its
    // arguments in order, and rows with literals fix the value. Angles wrap by a full turn: 4
    // becomes 4 - 6.2831855 = -2.2831845, while minus pi stays as it is. Three points on one line
    // give a zero normal and not NaN.
    const FloatCase kCases[] = {
        {"float(zAngle(4.0f))", float(zadAngle(4.0f))},
        {"float(zAngle(4.0f))", 4.0f - 6.2831855f},
        {"float(zAngle(-Math::pi))", -3.1415927f},
        {"float(zAngle(3.0f) + zAngle(3.0f))", 6.0f - 6.2831855f},
        {"float(zAngle(3.0f) + 3.0f)", float(zadAngle(3.0f) + 3.0f)},
        {"float(zAngle(3.0f) - (-4.0f))", float(zadAngle(3.0f) - (-4.0f))},
        {"float(-zAngle(1.0f))", -1.0f},
        {"zAngle(1.0f).Diff(2.0f)", zadAngle(1.0f).Diff(2.0f)},
        {"zAngle(0.5f).Interpolate(2.5f, 0.25f)", float(zadAngle(0.5f).Interpolate(2.5f, 0.25f))},
        {"zVec3(3, 4, 0).Distance(zVec3(0, 0, 0))", zadMath::Sqrt(25.0f)},
        {"zVec3(1, 2, 3).Distance(zVec3(1, 2, 3))", 0.0f},
        {"zVec3(1, 2, 3).Dot(zVec3(4, 5, 6))", 32.0f},
        {"zVec3(3, 4, 0).Unit()", zadVec3(3, 4, 0).Unit()},
        {"zVec3(1, 1, 0).ToYaw()", zadVec3(1, 1, 0).ToYaw()},
        {"zVec3(0, 1, 1).ToPitch()", zadVec3(0, 1, 1).ToPitch()},
        {"zPlane(zVec3(0, 0, 0), zVec3(1, 0, 0), zVec3(1, 1, 0)).Normal().z", 1.0f},
        {"zPlane(zVec3(0, 0, 0), zVec3(1, 0, 0), zVec3(1, 1, 0)).Distance(zVec3(0, 0, 7))",
         pane.Distance(zadVec3(0, 0, 7))},
        {"zPlane(zVec3(0, 0, 1), zVec3(0, 0, 4)).Distance(zVec3(0, 0, 0))", -4.0f},
        {"zPlane(zVec3(0, 0, 0), zVec3(1, 0, 0), zVec3(2, 0, 0)).Normal().Unit()", 0.0f},
        {"zPlane(1, 0, 0, -2).ToYaw()", zadPlane(1, 0, 0, -2).ToYaw()},
        {"Math::Floor(2.7f) + Math::Ceil(0.2f) + Math::Abs(-3)", 6.0f},
        {"Math::Lerp(2, 4, 0.25f)", 2.5f},
        {"Math::CosArc(0.5f)", zadMath::CosArc(0.5f)},
        {"Math::Sqrt(16)", zadMath::Sqrt(16.0f)},
    };
    const std::string helpers;
    for (const FloatCase& c : kCases) {
        EXPECT_FLOAT_EQ(EvalFloat(c.expression, helpers), c.expected) << c.expression;
    }
    // EXPECT_FLOAT_EQ allows only a few units in the last place. The table above therefore
    // compares the distance with the engine's own square root, and this line checks that it lies
    // within 0.01 of the true length 5.
    EXPECT_NEAR(EvalFloat("zVec3(3, 4, 0).Distance(zVec3(0, 0, 0))"), 5.0f, 0.01f);
    EXPECT_EQ(EvalInt("zPlane(zVec3(0, 0, 0), zVec3(1, 0, 0), zVec3(1, 1, 0)).PointOnSide(zVec3(0, 0, 5))"),
              int64(PSIDE_FRONT));
    // Here the comparison runs inside the script, so PSIDE_BACK must exist there by name and not
    // just as a matching number. The point has z = -5, behind a plane whose normal is +z.
    EXPECT_EQ(EvalInt("zPlane(0, 0, 1, 0).PointOnSide(zVec3(0, 0, -5)) == PSIDE_BACK ? 1 : 0"), 1);
    EXPECT_EQ(EvalInt("zPlane(0, 0, 1, 0).PointOnSide(zVec3(3, 3, 0))"), int64(PSIDE_ON));
    EXPECT_TRUE(EvalBool("zPlane(1, 0, 0, 0).IsFacing(0)") == zadPlane(1, 0, 0, 0).IsFacing(0));

    struct VecCase {
        const char* expression;
        zadVec3 expected;
    };
    // Products and quotients of two vectors work component by component. In g() the vector goes
    // from 1 to 2 by the addition, to 6 by the factor 3 and to 3 by the division, in all three
    // components.
    const VecCase kVecs[] = {
        {"zVec3(1, 0, 0).Cross(zVec3(0, 1, 0))", zadVec3(0, 0, 1)},
        {"zVec3(1, 2, 3) + zVec3(1, 1, 1)", zadVec3(2, 3, 4)},
        {"-zVec3(1, 2, 3)", zadVec3(-1, -2, -3)},
        {"zVec3(1, 2, 3) * zVec3(2, 2, 2)", zadVec3(2, 4, 6)},
        {"zVec3(1, 2, 3) * 2", zadVec3(2, 4, 6)},
        {"zVec3(2, 4, 6) / 2", zadVec3(1, 2, 3)},
        {"zVec3(2, 4, 6) / zVec3(2, 4, 6)", zadVec3(1, 1, 1)},
        {"zVec3(0, 0, 0).Lerp(zVec3(2, 4, 6), 0.5f)", zadVec3(1, 2, 3)},
        {"zVec3(0, 1, 0) * zQuat(0.5f, 0.0f, 0.0f)", zadVec3(0, 1, 0) * zadQuat(0.5f, 0.0f, 0.0f)},
        {"Math::vecZero", zadVec3(0, 0, 0)},
        {"g()", zadVec3(3, 3, 3)},
    };
    const std::string vecHelpers =
        "zVec3 g() { zVec3 v(1, 1, 1); v += zVec3(1, 1, 1); v *= 3; v /= zVec3(2, 2, 2); return v; }";
    for (const VecCase& c : kVecs) {
        const zadVec3 v = EvalVec(c.expression, vecHelpers);
        EXPECT_FLOAT_EQ(v.x, c.expected.x) << c.expression;
        EXPECT_FLOAT_EQ(v.y, c.expected.y) << c.expression;
        EXPECT_FLOAT_EQ(v.z, c.expected.z) << c.expression;
    }

    struct QuatCase {
        const char* expression;
        zadQuat expected;
    };
    // The first two rows fix the identity as (0, 0, 0, 1), for zero angles and for the default
    // constructor alike. The last two show that scripts reach the one C++ conversion under two
    // names.
    const QuatCase kQuats[] = {
        {"zQuat(0.0f, 0.0f, 0.0f)", zadQuat::FromComponents(0, 0, 0, 1)},
        {"zQuat()", zadQuat::FromComponents(0, 0, 0, 1)},
        {"zQuat(0.3f, 0.2f, 0.1f)", zadQuat(0.3f, 0.2f, 0.1f)},
        {"zQuat(1.0f, 0.0f, 0.0f, 1.0f)", zadQuat(1.0f, 0.0f, 0.0f, 1.0f)},
        {"zQuat(1.0f, zVec3(0, 0, 1))", zadQuat(1.0f, zadVec3(0, 0, 1))},
        {"zQuat(0.3f, 0.2f, 0.1f) * zQuat(0.1f, 0.1f, 0.1f)", zadQuat(0.3f, 0.2f, 0.1f) * zadQuat(0.1f, 0.1f, 0.1f)},
        {"zVec3(1, 2, 3).ToQuat()", zadVec3(1, 2, 3).ToQuaternion()},
        {"zVec3(1, 2, 3).ToQuaternion()", zadVec3(1, 2, 3).ToQuaternion()},
    };
    for (const QuatCase& c : kQuats) {
        const zadQuat q = EvalQuat(c.expression);
        // Components are compared one by one, so a quaternion with all signs flipped fails even
        // though it stands for the same rotation.
        EXPECT_FLOAT_EQ(q.x, c.expected.x) << c.expression;
        EXPECT_FLOAT_EQ(q.y, c.expected.y) << c.expression;
        EXPECT_FLOAT_EQ(q.z, c.expected.z) << c.expression;
        EXPECT_FLOAT_EQ(q.w, c.expected.w) << c.expression;
    }
}

// Script classes for the handle tests.
const char* const kRefHelpers = R"(
interface IShape {}
class Base {}
class Circle : Base, IShape {}
class Other {}
)";

// An object's reference count (AddRef, then Release returns the count after it).
int32 BindingsTestRefCount(asIScriptEngine* engine, void* object, asITypeInfo* type)
{
    // Release is the call that reports a count, so a reference is added first. Without it, asking
    // about an object with a count of 1 would destroy the object.
    engine->AddRefScriptObject(object, type);
    asIScriptObject* so = static_cast<asIScriptObject*>(object);
    const int32 n = so->Release();
    return n;
}

TEST_F(ScriptBindingsTest, RefEqualsCountsAndCasts)
{
    struct Case {
        const char* expression;
        bool expected;
    };
    const Case kCases[] = {
        {"g6()", true}, // two empty refs are equal
        {"g7()", true}, // an empty ref is null
        {"g1()", true}, // a ref of an object equals the object
        {"g2()", true}, // cast to a base class and an interface
        {"g3()", true}, // cast to an unrelated class is null
        {"g4()", true}, // an empty ref casts to null
        {"g5()", true}, // handle assignment and null
    };
    // The helpers go in front of each expression, so one script text serves all the rows. In g1
    // the empty ref e shows that the comparison looks at the object held and does not simply
    // answer true.
    const std::string helpers = std::string(kRefHelpers) + R"(
bool g1() { Circle c; ref r = c; ref s = r; ref e; return r is c && r is s && !(r is e); }
bool g2() { Circle c; ref r = c; Base @b = cast<Base>(r); IShape @i = cast<IShape>(r); return b is c && i !is null; }
bool g3() { Circle c; ref r = c; Other @o = cast<Other>(r); return o is null; }
bool g4() { ref r; Circle @c = cast<Circle>(r); return c is null; }
bool g5() { Circle c; ref r; @r = c; bool held = r is c; @r = null; return held && r is null; }
bool g6() { ref a; ref b; return a is b; }
bool g7() { ref a; return a is null; }
)";
    for (const Case& c : kCases) {
        EXPECT_EQ(EvalBool(c.expression, helpers), c.expected) << c.expression << " " << ExceptionText();
    }
    // The counts: a ref holds exactly one reference while it holds the object, and assigning
    // the same object again adds none.
    asIScriptEngine* engine = manager().GetEngine();
    // A module of its own keeps the global held alive between the two calls below, so that its
    // reference can be counted from C++.
    asIScriptModule* module = engine->GetModule("counts", asGM_ALWAYS_CREATE);
    const std::string text = std::string(kRefHelpers) +
                             "ref held; void hold(Circle @c) { held = c; held = c; ref copy = held; }"
                             " void drop() { held = null; }";
    module->AddScriptSection("counts", text.c_str(), text.size());
    // A failed build would leave no Circle type and no functions to find, so the test must stop
    // here.
    ASSERT_GE(module->Build(), 0);
    asITypeInfo* circle = module->GetTypeInfoByName("Circle");
    asIScriptObject* object = static_cast<asIScriptObject*>(engine->CreateScriptObject(circle));
    ASSERT_NE(object, nullptr);
    // The single reference is the one CreateScriptObject gave to this test, which gives it up at
    // the end.
    EXPECT_EQ(BindingsTestRefCount(engine, object, circle), 1);
    asIScriptContext* ctx = engine->CreateContext();
    ctx->Prepare(module->GetFunctionByName("hold"));
    ctx->SetArgObject(0, object);
    ASSERT_EQ(ctx->Execute(), asEXECUTION_FINISHED);
    // One reference is the test's and one belongs to held. The second assignment must add none,
    // and the argument and the local copy must have let go of theirs when hold returned; a leak in
    // either would give 3 or more.
    EXPECT_EQ(BindingsTestRefCount(engine, object, circle), 2);
    ctx->Prepare(module->GetFunctionByName("drop"));
    ASSERT_EQ(ctx->Execute(), asEXECUTION_FINISHED);
    // Assigning null gives back the reference of held, and only the test's own remains.
    EXPECT_EQ(BindingsTestRefCount(engine, object, circle), 1);
    ctx->Release();
    object->Release();
}

} // namespace
