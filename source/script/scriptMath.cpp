// The engine's vector, quaternion, angle and plane types for scripts (zVec3, zQuat, zAngle,
// zPlane, all value types of plain floats), the namespace Math of scalar functions with its two
// constants, and the enumeration EnumPlaneSide.
//
// The four types are registered as all-float classes, which the native calling convention passes
// and returns in SSE registers: that holds only while they stay trivially copyable (checked
// below). An index outside a vector's three components raises a script exception.
#include "framework/kstring.h"
#include "geometry/plane.h"
#include "math/angle.h"
#include "math/quaternion.h"
#include "math/scalarMath.h"
#include "math/vector.h"
#include "script/scriptBindings.h"

#include <angelscript.h>

#include <cstddef>
#include <new>
#include <type_traits>

// Binds four small float types and a set of scalar functions to the AngelScript engine.
// ScriptMath_Register drives everything: it fills tables that pair a script declaration with a
// native function, then hands each table to a helper that registers the rows and passes each
// result to r.Check. The free functions above it adapt constructors and members to a signature the
// engine can call. Order matters, since a declaration can only name types the engine already
// knows: zVec3 comes first, then the Math namespace, zQuat with the zVec3 methods that need it,
// zAngle and zPlane.
static_assert(std::is_trivially_copyable_v<zadVec3>, "zVec3 is returned in SSE registers");
static_assert(std::is_trivially_copyable_v<zadQuat>, "zQuat is returned in SSE registers");
static_assert(std::is_trivially_copyable_v<zadAngle>, "zAngle is returned in SSE registers");
static_assert(std::is_trivially_copyable_v<zadPlane>, "zPlane is returned in SSE registers");
// MathPlaneNormal hands out the plane's a, b and c as a zadVec3, so b and c must sit exactly where
// y and z do. Reordering or padding the plane's fields stops the build here instead of giving
// scripts wrong normals.
static_assert(offsetof(zadPlane, b) == offsetof(zadVec3, y) && offsetof(zadPlane, c) == offsetof(zadVec3, z),
              "a plane's first three floats read as its normal");

namespace {

// These flags have to describe the C++ types truthfully, because the engine derives from them how
// native calls pass and return the values. asOBJ_POD lets it go without a destructor behaviour,
// which is why none is registered for the four types. A member that isn't a float would make the
// all-floats flag false.
constexpr asDWORD kMathValueFlags = asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS_CA | asOBJ_APP_CLASS_ALLFLOATS;

// The values scripts read as Math::pi and Math::vecZero (copies of their own: a script that
// writes to them changes nothing of the engine's).
float sMathPi = 3.1415927f;
// Registered by address, like sMathPi, so it needs static storage: the engine reads and writes
// this variable itself for as long as scripts can run.
zadVec3 sMathVecZero(0.0f, 0.0f, 0.0f);

// zVec3
void MathVecConstruct(void* m)
{
    // The engine supplies raw memory of the registered size, and placement new builds the value
    // there. The other construct and copy functions follow the same pattern and allocate nothing
    // themselves.
    new (m) zadVec3();
}
// The memory pointer comes after the script arguments because constructors are registered with
// asCALL_CDECL_OBJLAST. Moving it to the front would shift every argument.
void MathVecConstruct3(float x, float y, float z, void* m)
{
    new (m) zadVec3(x, y, z);
}
void MathVecCopy(const zadVec3& o, void* m)
{
    new (m) zadVec3(o);
}
// Uses the generic convention, so the object and the argument are fetched from gen and the result
// is stored there instead of being returned.
void MathVecDistance(asIScriptGeneric* gen)
{
    const zadVec3& a = *static_cast<const zadVec3*>(gen->GetObject());
    const zadVec3& b = *static_cast<const zadVec3*>(gen->GetArgObject(0));
    // Takes the root of the squared distance: a DistanceSq of 25 reaches the script as 5.
    gen->SetReturnFloat(zadMath::Sqrt(a.DistanceSq(b)));
}
void MathVecToString(asIScriptGeneric* gen)
{
    zadStr text = static_cast<const zadVec3*>(gen->GetObject())->ToString();
    // The box only points at the local text, so text has to outlive the SetReturnObject call. The
    // declaration returns zStr by value, so the engine copies from the box during that call,
    // before both locals go away.
    zadScriptBox<zadStr> box{&text};
    gen->SetReturnObject(&box);
}
float MathVecIndex(const zadVec3& v, uint32 index)
{
    // The index is unsigned, so one comparison covers both ends: a script index of -1 arrives as
    // 4294967295 and is refused just like 3.
    if (index > 2) {
        ScriptBindings_SetException("zVec3 index out of range");
        return 0.0f;
    }
    // Treats x, y and z as three consecutive floats counted from x, so index 0 reads x and index 2
    // reads z. This depends on the fields staying adjacent and in that order.
    return (&v.x)[index];
}
// The writable counterpart of MathVecIndex, registered without const. It returns a reference into
// the vector itself, so v[1] = 5 in a script changes y.
float& MathVecIndexRef(zadVec3& v, uint32 index)
{
    if (index > 2) {
        ScriptBindings_SetException("zVec3 index out of range");
        // A reference must refer to something even after the exception is set, so the failing path
        // gives x, which is at least a valid float of this vector.
        return v.x;
    }
    return (&v.x)[index];
}

// zQuat
void MathQuatConstruct(void* m)
{
    new (m) zadQuat();
}
// The leading float is a, followed by x, y and z. Scripts have to keep to this order, which
// differs from the x, y, z, w order in which the properties are registered.
void MathQuatConstructAxis(float a, float x, float y, float z, void* m)
{
    new (m) zadQuat(a, x, y, z);
}
void MathQuatConstructVec(float a, const zadVec3& axis, void* m)
{
    new (m) zadQuat(a, axis);
}
// Told apart from the other zQuat constructors by its count of three floats; a fourth float would
// select MathQuatConstructAxis instead.
void MathQuatConstructAngles(float p, float q, float r, void* m)
{
    new (m) zadQuat(p, q, r);
}
void MathQuatCopy(const zadQuat& o, void* m)
{
    new (m) zadQuat(o);
}

// zAngle
void MathAngleConstruct(void* m)
{
    new (m) zadAngle();
}
void MathAngleConstructValue(float v, void* m)
{
    new (m) zadAngle(v);
}
void MathAngleCopy(const zadAngle& o, void* m)
{
    new (m) zadAngle(o);
}
// Takes the angle as its first parameter to suit asCALL_CDECL_OBJFIRST. The cast turns the result
// into a plain float, which is what the script declaration promises.
float MathAngleInterpolate(const zadAngle& a, float to, float t)
{
    return float(a.Interpolate(to, t));
}

// zPlane
void MathPlaneConstruct(void* m)
{
    new (m) zadPlane();
}
void MathPlaneConstruct4(float a, float b, float c, float d, void* m)
{
    new (m) zadPlane(a, b, c, d);
}
// The points go on in the order the script gave them. The parameters are references because the
// declaration uses &in, so the engine passes addresses here and not float values.
void MathPlaneConstructPoints(const zadVec3& p1, const zadVec3& p2, const zadVec3& p3, void* m)
{
    new (m) zadPlane(p1, p2, p3);
}
void MathPlaneConstructNormal(const zadVec3& n, const zadVec3& p, void* m)
{
    new (m) zadPlane(n, p);
}
void MathPlaneCopy(const zadPlane& o, void* m)
{
    new (m) zadPlane(o);
}
// Returns a view of the plane and not a copy: writing through it changes a, b and c, while d keeps
// its old value. The reference is good only as long as the plane exists.
zadVec3& MathPlaneNormal(zadPlane& p)
{
    return *reinterpret_cast<zadVec3*>(&p.a);
}
// Converts the side to int because the method is declared as returning int. The number can be
// compared with the PSIDE_ values, which are registered from the same engine constants.
int32 MathPlanePointOnSide(const zadPlane& p, const zadVec3& v)
{
    return int32(p.PointOnSide(v));
}

// Narrows the result to exactly the uint8 that the script declaration names, so the native return
// type and the declared one agree.
uint8 MathRandByte()
{
    return uint8(zadMath::RandByte());
}
// Gives the function table a plain float(float) function whose address can be taken.
float MathFabs(float x)
{
    return zadMath::Fabs(x);
}

// One row of a registration table. The declaration and the function must agree in parameters and
// return type: the engine parses the text and calls the pointer accordingly, and it can't compare
// the text with the C++ signature.
struct MathMethod {
    const char* decl;
    asSFuncPtr fn;
    // Read only by MathRegisterMethods. Constructor and Math rows leave it 0, because the code
    // that registers them names the convention itself.
    asDWORD conv;
};

// The type must already be registered under this name. Each row carries its own calling
// convention, so members, free functions and generic functions can share a table.
void MathRegisterMethods(zadScriptRegistry& r, const char* type, const MathMethod* methods, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        // The declaration is also passed to Check as the label of the result, so each outcome can
        // be tied to its row.
        r.Check(r.m_pEngine->RegisterObjectMethod(type, methods[i].decl, methods[i].fn, methods[i].conv),
                methods[i].decl);
    }
}

// Registers each row as a constructor with the object pointer last and ignores conv. A function
// put in such a table must therefore take its void* as the final parameter.
void MathRegisterBehaviours(zadScriptRegistry& r, const char* type, const MathMethod* ctors, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        r.Check(r.m_pEngine->RegisterObjectBehaviour(type, asBEHAVE_CONSTRUCT, ctors[i].decl, ctors[i].fn,
                                                     asCALL_CDECL_OBJLAST),
                ctors[i].decl);
    }
}

// Deduces the row count from the array, so adding or removing a row needs no change elsewhere. The
// loop itself sits in a function that isn't a template and is shared by all table sizes.
template <size_t N>
void MathMethods(zadScriptRegistry& r, const char* type, const MathMethod (&methods)[N])
{
    MathRegisterMethods(r, type, methods, N);
}
template <size_t N>
void MathConstructors(zadScriptRegistry& r, const char* type, const MathMethod (&ctors)[N])
{
    // Same deduction for constructor tables; the array must be passed as an array, since a pointer
    // would carry no N.
    MathRegisterBehaviours(r, type, ctors, N);
}

// For rows whose function is a member of the C++ class, taken with asMETHOD or asMETHODPR.
constexpr asDWORD kThis = asCALL_THISCALL;
// For free functions whose first parameter is the object. The engine can't tell this from
// object-last by looking at the pointer, so a wrong choice would only show when a script makes the
// call.
constexpr asDWORD kFirst = asCALL_CDECL_OBJFIRST;
// For functions that take an asIScriptGeneric and do their own argument and return handling, as
// MathVecDistance does.
constexpr asDWORD kGeneric = asCALL_GENERIC;

} // namespace

// Needs zStr to be registered beforehand, because the ToString declaration names it, and expects
// the global namespace to be the current one. It leaves the global namespace selected for whatever
// is registered next.
void ScriptMath_Register(zadScriptRegistry& r)
{
    asIScriptEngine* e = r.m_pEngine;

    // zVec3
    r.Check(e->RegisterObjectType("zVec3", sizeof(zadVec3), kMathValueFlags), "zVec3");
    // The name f and the void return are only the form the engine expects of a constructor
    // declaration; the parameter list is what a script call is matched against.
    const MathMethod kVecCtors[] = {
        {"void f()", asFUNCTION(MathVecConstruct), 0},
        {"void f(float, float, float)", asFUNCTION(MathVecConstruct3), 0},
        {"void f(const zVec3 &in)", asFUNCTION(MathVecCopy), 0},
    };
    MathConstructors(r, "zVec3", kVecCtors);
    // asMETHODPR spells out the signature where a C++ name is overloaded, as with Lerp and the
    // operators, since the bare name would be ambiguous. The two Lerp rows differ in const: one
    // returns a new vector, the other a reference. Methods involving zQuat are left for later, as
    // that type isn't known yet.
    const MathMethod kVecMethods[] = {
        {"zVec3 &Normalize(void)", asMETHOD(zadVec3, Normalize), kThis},
        {"zVec3 Cross(const zVec3 &in) const", asMETHODPR(zadVec3, Cross, (const zadVec3&) const, zadVec3), kThis},
        {"float Dot(const zVec3 &in) const", asMETHOD(zadVec3, Dot), kThis},
        {"float Unit(void) const", asMETHOD(zadVec3, Unit), kThis},
        {"float UnitSq(void) const", asMETHOD(zadVec3, UnitSq), kThis},
        {"float Distance(const zVec3 &in) const", asFUNCTION(MathVecDistance), kGeneric},
        {"float DistanceSq(const zVec3 &in) const", asMETHOD(zadVec3, DistanceSq), kThis},
        {"zStr ToString(void)", asFUNCTION(MathVecToString), kGeneric},
        {"float ToYaw(void)", asMETHOD(zadVec3, ToYaw), kThis},
        {"float ToPitch(void)", asMETHOD(zadVec3, ToPitch), kThis},
        {"void Clear(void)", asMETHOD(zadVec3, Clear), kThis},
        {"void Set(const float, const float, const float)", asMETHOD(zadVec3, Set), kThis},
        {"zVec3 Lerp(const zVec3 &in, const float) const",
         asMETHODPR(zadVec3, Lerp, (const zadVec3&, float) const, zadVec3), kThis},
        {"zVec3 &Lerp(const zVec3 &in, const float)", asMETHODPR(zadVec3, Lerp, (const zadVec3&, float), zadVec3&),
         kThis},
        {"zVec3 &Project(const zVec3 &in, const float)", asMETHOD(zadVec3, Project), kThis},
        {"zVec3 &Reflect(const zVec3 &in, const float)", asMETHOD(zadVec3, Reflect), kThis},
        {"zVec3 &Randomize(const float)", asMETHOD(zadVec3, Randomize), kThis},
        {"zVec3 &CubicCurve(const zVec3 &in, const float, const zVec3 &in)", asMETHOD(zadVec3, CubicCurve), kThis},
        {"zVec3 &QuadraticCurve(const zVec3 &in, const float, const zVec3 &in, const zVec3 &in)",
         asMETHOD(zadVec3, QuadraticCurve), kThis},
        {"zVec3 opAdd(const zVec3 &in)", asMETHODPR(zadVec3, operator+, (const zadVec3&) const, zadVec3), kThis},
        {"zVec3 &opAddAssign(const zVec3 &in)", asMETHODPR(zadVec3, operator+=, (const zadVec3&), zadVec3&), kThis},
        {"zVec3 opNeg(void)", asMETHODPR(zadVec3, operator-, () const, zadVec3), kThis},
        {"zVec3 opSub(const zVec3 &in)", asMETHODPR(zadVec3, operator-, (const zadVec3&) const, zadVec3), kThis},
        {"zVec3 &opSubAssign(const zVec3 &in)", asMETHODPR(zadVec3, operator-=, (const zadVec3&), zadVec3&), kThis},
        {"zVec3 opMul(const zVec3 &in)", asMETHODPR(zadVec3, operator*, (const zadVec3&) const, zadVec3), kThis},
        {"zVec3 opMul(const float val)", asMETHODPR(zadVec3, operator*, (float) const, zadVec3), kThis},
        {"zVec3 &opMulAssign(const zVec3 &in)", asMETHODPR(zadVec3, operator*=, (const zadVec3&), zadVec3&), kThis},
        {"zVec3 &opMulAssign(const float)", asMETHODPR(zadVec3, operator*=, (float), zadVec3&), kThis},
        {"zVec3 opDiv(const zVec3 &in)", asMETHODPR(zadVec3, operator/, (const zadVec3&) const, zadVec3), kThis},
        {"zVec3 opDiv(const float val)", asMETHODPR(zadVec3, operator/, (float) const, zadVec3), kThis},
        {"zVec3 &opDivAssign(const zVec3 &in)", asMETHODPR(zadVec3, operator/=, (const zadVec3&), zadVec3&), kThis},
        {"zVec3 &opAssign(const zVec3 &in)", asMETHODPR(zadVec3, operator=, (const zadVec3&), zadVec3&), kThis},
        {"float opIndex(uint)const", asFUNCTION(MathVecIndex), kFirst},
        {"float &opIndex(uint)", asFUNCTION(MathVecIndexRef), kFirst},
    };
    MathMethods(r, "zVec3", kVecMethods);
    // Properties are reached by offset, so scripts read and write the field directly with no call
    // in between. The label includes the type name because zQuat registers the same "float x"
    // declaration.
    r.Check(e->RegisterObjectProperty("zVec3", "float x", asOFFSET(zadVec3, x)), "zVec3 float x");
    r.Check(e->RegisterObjectProperty("zVec3", "float y", asOFFSET(zadVec3, y)), "zVec3 float y");
    r.Check(e->RegisterObjectProperty("zVec3", "float z", asOFFSET(zadVec3, z)), "zVec3 float z");

    // Math
    r.Check(e->SetDefaultNamespace("Math"), "namespace Math");
    // Most rows take the engine's function as it is. RandFloat needs its signature written out to
    // select the overload without parameters.
    const MathMethod kMathFunctions[] = {
        {"float Sin(float)", asFUNCTION(zadMath::Sin), 0},
        {"float Cos(float)", asFUNCTION(zadMath::Cos), 0},
        {"float Tan(float)", asFUNCTION(zadMath::Tan), 0},
        {"float ATan(float)", asFUNCTION(zadMath::ATan), 0},
        {"float ATan2(float, float)", asFUNCTION(zadMath::ATan2), 0},
        {"float Fabs(float)", asFUNCTION(MathFabs), 0},
        {"float ACos(float)", asFUNCTION(zadMath::ACos), 0},
        {"float Sqrt(float)", asFUNCTION(zadMath::Sqrt), 0},
        {"int Abs(int)", asFUNCTION(zadMath::Abs), 0},
        {"float Ceil(float)", asFUNCTION(zadMath::Ceil), 0},
        {"float Floor(float)", asFUNCTION(zadMath::Floor), 0},
        {"float Log(float)", asFUNCTION(zadMath::Log), 0},
        {"float Pow(float, float)", asFUNCTION(zadMath::Pow), 0},
        {"float Deg2Rad(float)", asFUNCTION(zadMath::Deg2Rad), 0},
        {"float Rad2Deg(float)", asFUNCTION(zadMath::Rad2Deg), 0},
        {"float InvSqrt(float)", asFUNCTION(zadMath::InvSqrt), 0},
        {"float IncMax(const float, const float, const float)", asFUNCTION(zadMath::IncMax), 0},
        {"int SysRand(void)", asFUNCTION(zadMath::SysRand), 0},
        {"int Rand(void)", asFUNCTION(zadMath::Rand), 0},
        {"uint8 RandByte(void)", asFUNCTION(MathRandByte), 0},
        {"int RandMax(const int)", asFUNCTION(zadMath::RandMax), 0},
        {"float NLerp(const float, const float, const float)", asFUNCTION(zadMath::NLerp), 0},
        {"float Accelerate(const float, const float, const float)", asFUNCTION(zadMath::Accelerate), 0},
        {"float RandFloat(void)", asFUNCTIONPR(zadMath::RandFloat, (), float), 0},
        {"float RandCFloat(void)", asFUNCTION(zadMath::RandCFloat), 0},
        {"float RandRange(const float, const float)", asFUNCTION(zadMath::RandRange), 0},
        {"void Clamp(float &out, const float, const float)", asFUNCTION(zadMath::Clamp), 0},
        {"float Lerp(float, const float, const float)", asFUNCTION(zadMath::Lerp), 0},
        {"float CosTween(const float)", asFUNCTION(zadMath::CosTween), 0},
        {"float CosArc(const float)", asFUNCTION(zadMath::CosArc), 0},
        {"float SmoothStep(const float, const float, const float)", asFUNCTION(zadMath::SmoothStep), 0},
        {"float HermiteBlend(const float, const float, const float)", asFUNCTION(zadMath::HermiteBlend), 0},
    };
    for (const MathMethod& f : kMathFunctions) {
        // All of these are free functions without an object, so one convention fits the whole
        // table and the rows' conv is not consulted.
        r.Check(e->RegisterGlobalFunction(f.decl, f.fn, asCALL_CDECL), f.decl);
    }
    // The engine stores the pointer and not the value, so scripts work on sMathPi itself.
    r.Check(e->RegisterGlobalProperty("float pi", &sMathPi), "float pi");
    r.Check(e->RegisterGlobalProperty("zVec3 vecZero", &sMathVecZero), "zVec3 vecZero");
    // Has to happen before the next type is registered; otherwise zQuat would become Math::zQuat,
    // and later declarations written for the global namespace would not match.
    r.Check(e->SetDefaultNamespace(""), "the global namespace");

    // zQuat, with the zVec3 methods that take or give one
    r.Check(e->RegisterObjectType("zQuat", sizeof(zadQuat), kMathValueFlags), "zQuat");
    // Overloads differ by count or type: four floats, a float with a vector, three floats, or
    // another zQuat. The vector form needs zVec3 to be registered already.
    const MathMethod kQuatCtors[] = {
        {"void f()", asFUNCTION(MathQuatConstruct), 0},
        {"void f(float, float, float, float)", asFUNCTION(MathQuatConstructAxis), 0},
        {"void f(float, zVec3 &in)", asFUNCTION(MathQuatConstructVec), 0},
        {"void f(float, float, float)", asFUNCTION(MathQuatConstructAngles), 0},
        {"void f(const zQuat &in)", asFUNCTION(MathQuatCopy), 0},
    };
    MathConstructors(r, "zQuat", kQuatCtors);
    const MathMethod kQuatMethods[] = {
        {"zQuat &Normalize(void)", asMETHOD(zadQuat, Normalize), kThis},
        {"zQuat opAdd(const zQuat &in)", asMETHODPR(zadQuat, operator+, (const zadQuat&) const, zadQuat), kThis},
        {"zQuat opSub(const zQuat &in)", asMETHODPR(zadQuat, operator-, (const zadQuat&) const, zadQuat), kThis},
        {"zQuat opMul(const zQuat &in)", asMETHODPR(zadQuat, operator*, (const zadQuat&) const, zadQuat), kThis},
        {"zQuat &opAssign(const zQuat &in)", asMETHODPR(zadQuat, operator=, (const zadQuat&), zadQuat&), kThis},
    };
    MathMethods(r, "zQuat", kQuatMethods);
    // These belong to zVec3 but name zQuat in their declarations, so they can only be added once
    // both types exist. A registered type may still gain methods.
    const MathMethod kVecQuatMethods[] = {
        {"zVec3 opMul(const zQuat &in)", asMETHODPR(zadVec3, operator*, (const zadQuat&) const, zadVec3), kThis},
        {"zVec3 &opMulAssign(const zQuat &in)", asMETHODPR(zadVec3, operator*=, (const zadQuat&), zadVec3&), kThis},
        {"zQuat ToQuaternion(void) const", asMETHOD(zadVec3, ToQuaternion), kThis},
    };
    MathMethods(r, "zVec3", kVecQuatMethods);
    // Offsets are taken by field name, so the order of these four calls need not follow the order
    // of the fields in zadQuat.
    r.Check(e->RegisterObjectProperty("zQuat", "float x", asOFFSET(zadQuat, x)), "zQuat float x");
    r.Check(e->RegisterObjectProperty("zQuat", "float y", asOFFSET(zadQuat, y)), "zQuat float y");
    r.Check(e->RegisterObjectProperty("zQuat", "float z", asOFFSET(zadQuat, z)), "zQuat float z");
    r.Check(e->RegisterObjectProperty("zQuat", "float w", asOFFSET(zadQuat, w)), "zQuat float w");
    // A second script name for the same native function as ToQuaternion; both must keep working
    // for scripts that use either.
    r.Check(e->RegisterObjectMethod("zVec3", "zQuat ToQuat(void) const", asMETHOD(zadVec3, ToQuaternion), kThis),
            "zQuat ToQuat(void) const");

    // zAngle
    r.Check(e->RegisterObjectType("zAngle", sizeof(zadAngle), kMathValueFlags), "zAngle");
    const MathMethod kAngleCtors[] = {
        {"void f()", asFUNCTION(MathAngleConstruct), 0},
        {"void f(float)", asFUNCTION(MathAngleConstructValue), 0},
        {"void f(const zAngle &in)", asFUNCTION(MathAngleCopy), 0},
    };
    MathConstructors(r, "zAngle", kAngleCtors);
    // The arithmetic operators come in a float and a zAngle form. With an exact match for both,
    // adding two angles yields a zAngle without passing through the implicit conversion to float,
    // which serves the places where a script needs a plain number.
    const MathMethod kAngleMethods[] = {
        {"float Diff(const float) const", asMETHODPR(zadAngle, Diff, (float) const, float), kThis},
        {"float Diff(const zAngle &in) const", asMETHODPR(zadAngle, Diff, (const zadAngle&) const, float), kThis},
        {"float Interpolate(const float, const float) const", asFUNCTION(MathAngleInterpolate), kFirst},
        {"zAngle opAdd(const float) const", asMETHODPR(zadAngle, operator+, (float) const, zadAngle), kThis},
        {"zAngle &opAddAssign(const float)", asMETHODPR(zadAngle, operator+=, (float), zadAngle&), kThis},
        {"zAngle opSub(const float) const", asMETHODPR(zadAngle, operator-, (float) const, zadAngle), kThis},
        {"zAngle &opSubAssign(const float)", asMETHODPR(zadAngle, operator-=, (float), zadAngle&), kThis},
        {"zAngle opAdd(const zAngle &in) const", asMETHODPR(zadAngle, operator+, (const zadAngle&) const, zadAngle),
         kThis},
        {"zAngle &opAddAssign(const zAngle &in)", asMETHODPR(zadAngle, operator+=, (const zadAngle&), zadAngle&),
         kThis},
        {"zAngle opSub(const zAngle &in) const", asMETHODPR(zadAngle, operator-, (const zadAngle&) const, zadAngle),
         kThis},
        {"zAngle &opSubAssign(zAngle &in)", asMETHODPR(zadAngle, operator-=, (const zadAngle&), zadAngle&), kThis},
        {"zAngle &opAssign(const float)", asMETHODPR(zadAngle, operator=, (float), zadAngle&), kThis},
        {"zAngle &opAssign(const zAngle &in)", asMETHODPR(zadAngle, operator=, (const zadAngle&), zadAngle&), kThis},
        {"zAngle opNeg(void) const", asMETHODPR(zadAngle, operator-, () const, zadAngle), kThis},
        {"float opImplConv(void)", asMETHODPR(zadAngle, operator float, () const, float), kThis},
    };
    MathMethods(r, "zAngle", kAngleMethods);

    // zPlane and EnumPlaneSide
    r.Check(e->RegisterObjectType("zPlane", sizeof(zadPlane), kMathValueFlags), "zPlane");
    // Scripts pick by arguments: four floats, three points, or a normal with a point. The last two
    // differ only in the number of vectors.
    const MathMethod kPlaneCtors[] = {
        {"void f()", asFUNCTION(MathPlaneConstruct), 0},
        {"void f(const float, const float, const float, const float)", asFUNCTION(MathPlaneConstruct4), 0},
        {"void f(const zVec3&in, const zVec3&in, const zVec3&in)", asFUNCTION(MathPlaneConstructPoints), 0},
        {"void f(const zVec3&in, const zVec3&in)", asFUNCTION(MathPlaneConstructNormal), 0},
        {"void f(const zPlane &in)", asFUNCTION(MathPlaneCopy), 0},
    };
    MathConstructors(r, "zPlane", kPlaneCtors);
    // Normal appears twice with the same native function: a const plane gets a const reference,
    // another plane a writable one. That protection exists only in the script declaration, as the
    // C++ function always returns a writable reference.
    const MathMethod kPlaneMethods[] = {
        {"const zVec3 &Normal(void) const", asFUNCTION(MathPlaneNormal), kFirst},
        {"zVec3 &Normal(void)", asFUNCTION(MathPlaneNormal), kFirst},
        {"float Dot(const zVec3&in) const", asMETHODPR(zadPlane, Dot, (const zadVec3&) const, float), kThis},
        {"float Dot(const zPlane&in) const", asMETHODPR(zadPlane, Dot, (const zadPlane&) const, float), kThis},
        {"float Distance(const zVec3&in) const", asMETHOD(zadPlane, Distance), kThis},
        {"float ToYaw(void) const", asMETHOD(zadPlane, ToYaw), kThis},
        {"bool IsFacing(const float) const", asMETHOD(zadPlane, IsFacing), kThis},
        {"const int PointOnSide(const zVec3&in) const", asFUNCTION(MathPlanePointOnSide), kFirst},
    };
    MathMethods(r, "zPlane", kPlaneMethods);
    // Can follow the zPlane methods because PointOnSide is declared with int and not with this
    // enumeration.
    r.Check(e->RegisterEnum("EnumPlaneSide"), "EnumPlaneSide");
    // The values come from the engine's own constants, so renumbering them there carries over to
    // scripts without a change here.
    r.Check(e->RegisterEnumValue("EnumPlaneSide", "PSIDE_FRONT", PSIDE_FRONT), "PSIDE_FRONT");
    r.Check(e->RegisterEnumValue("EnumPlaneSide", "PSIDE_BACK", PSIDE_BACK), "PSIDE_BACK");
    r.Check(e->RegisterEnumValue("EnumPlaneSide", "PSIDE_ON", PSIDE_ON), "PSIDE_ON");
}
