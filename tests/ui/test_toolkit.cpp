// ctest-process: shared
// The UI toolkit without the engine: object names and class patterns, events and their argument
// formats (a bad one is fatal), bound variables, timers on a fake clock, box layout against
// hand-computed rectangles, the window queues and the modal stack, key routing, combo selection
// by text, stylesheets, the BMP reader and FreeType text.
#include "ui/toolkit/agGui.h"

#include "support/uiHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using zadTest::ScopedUIFatalThrows;
using zadTest::UIFatalError;

// The fake clock that FakeTicks hands to the toolkit. It moves only when a test assigns it, so a
// deadline can be met or missed by exactly one tick.
Uint32 sNow = 0;
Uint32 FakeTicks()
{
    return sNow;
}
const AG_TimeOps kFakeTime = {"fake", nullptr, nullptr, FakeTicks, nullptr};

// A driver of the tests' own: devices and the modal stack, no drawing.
int TestOpen(void* drv, const char*)
{
    // The key tests send their input through this keyboard, so the driver must have its devices as
    // soon as AG_DriverOpen returns. The 0 returned below reports success.
    AGDRIVER(drv)->kbd = AG_KeyboardNew(AGDRIVER(drv), "kbd");
    AGDRIVER(drv)->mouse = AG_MouseNew(AGDRIVER(drv), "mouse");
    return 0;
}
// Builds the class record by value so that it can initialise a static. The memset leaves every
// driver operation except open null. The hierarchy names AG_DriverSw as the parent and the size is
// that of the whole AG_DriverSw, because SetUp treats the opened driver as one and writes its w
// and h.
AG_DriverSwClass MakeTestDriverClass()
{
    AG_DriverSwClass cls;
    std::memset(&cls, 0, sizeof(cls));
    std::strcpy(cls._inherit._inherit.hier, "AG_Driver:AG_DriverSw:TestDriver");
    cls._inherit._inherit.size = sizeof(AG_DriverSw);
    cls._inherit.name = "test";
    cls._inherit.open = TestOpen;
    return cls;
}
AG_DriverSwClass sTestDriverClass = MakeTestDriverClass();

// Brings the toolkit up around each test and takes it down again, so that no window, timer, class
// or clock value passes from one test to the next in the shared process. SetUp goes from the core
// to the GUI globals to the driver. TearDown goes the other way, and a test may therefore end with
// window operations still queued.
class Toolkit : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With soft timers nothing fires by itself: a timer runs only when a test calls
        // AG_ProcessTimeouts.
        ASSERT_EQ(AG_InitCore(nullptr, AG_SOFT_TIMERS), 0);
        AG_SetTimeOps(&kFakeTime);
        sNow = 0;
        ASSERT_EQ(AG_InitGUIGlobals(), 0);
        // The driver class has to be registered before AG_DriverOpen makes an instance of it. The
        // record is a static, so it outlives every fixture that registers it.
        ASSERT_EQ(AG_RegisterClass(AGCLASS(&sTestDriverClass)), 0);
        m_pDriver = AG_DriverOpen(reinterpret_cast<AG_DriverClass*>(&sTestDriverClass));
        ASSERT_NE(m_pDriver, nullptr);
        // The tests and the toolkit reach the modal stack through this global, so it must point at
        // the driver of the current test. The 800 by 600 display is set by hand because no real
        // screen supplies it.
        agDriverSw = AGDRIVER_SW(m_pDriver);
        agDriverSw->w = 800;
        agDriverSw->h = 600;
    }
    void TearDown() override
    {
        // Several tests end with AG_WindowDetach alone, which only queues the work. The queue is
        // emptied here while the driver and its window list still exist.
        AG_WindowProcessQueued();
        AG_DriverClose(m_pDriver);
        agDriverSw = nullptr;
        AG_TextDestroy();
        AG_DestroyGUIGlobals();
        AG_DestroyCore();
        AG_SetTimeOps(nullptr);
    }

    AG_Driver* m_pDriver = nullptr;
};

// ---- objects and classes ----------------------------------------------------------------------

TEST_F(Toolkit, NamesKeep127CharactersAndReplaceSlashes)
{
    // The C++ literal holds five characters, a slash and one backslash among them. Both separators
    // turn into underscores, which gives a_b_c.
    AG_Object* obj = static_cast<AG_Object*>(AG_ObjectNew(nullptr, "a/b\\c", AG_LookupClass("AG_Object")));
    EXPECT_STREQ(obj->name, "a_b_c");
    const std::string longName(200, 'x');
    // The name is a printf-style format, so text from elsewhere goes in as an argument of %s. The
    // 200 characters are cut to 127 and not refused.
    AG_ObjectSetName(obj, "%s", longName.c_str());
    EXPECT_EQ(std::strlen(obj->name), 127u);
    AG_ObjectDestroy(obj);
}

TEST_F(Toolkit, ClassHierarchiesExpandAndMatchPatterns)
{
    char expanded[256];
    // Each name inside Agar(...) gets the AG_ prefix, and a name after the closing parenthesis
    // stays as it is.
    AG_ExpandHierarchy("Agar(Widget:Checkbox):ZadCheckbox", expanded, sizeof(expanded));
    EXPECT_STREQ(expanded, "AG_Widget:AG_Checkbox:ZadCheckbox");
    // A closing :* also matches the class itself, so AG_Box passes AG_Widget:AG_Box:* with nothing
    // after it. Whole names are compared, so AG_Boxes does not pass as a kind of AG_Box. A * in
    // the middle uses up one name: in AG_Widget:*:AG_Label it takes AG_Label, nothing is left for
    // the last part, and the match fails. Without a star at the end a subclass is refused.
    struct Case {
        const char* hier;
        const char* pattern;
        bool match;
    } cases[] = {
        {"AG_Widget:AG_Box", "AG_Widget:AG_Box:*", true},
        {"AG_Widget:AG_Box:ZadHotBox", "AG_Widget:AG_Box:*", true},
        {"AG_Widget:AG_Boxes", "AG_Widget:AG_Box:*", false},
        {"AG_Widget:AG_Label", "AG_Widget:*:*", true},
        {"AG_Widget", "AG_Widget:*", true},
        {"AG_Widget:AG_Label", "AG_Widget:*:AG_Label", false},
        {"AG_Widget:AG_Label", "AG_Widget:AG_Label", true},
        {"AG_Widget:AG_Label:Zad", "AG_Widget:AG_Label", false},
        {"AG_Widget:AG_Label", "*", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AG_ClassHierMatch(c.hier, c.pattern), c.match) << c.hier << " ~ " << c.pattern;
    }
    AG_Box* box = AG_BoxNewVert(nullptr, 0);
    EXPECT_TRUE(AG_OfClass(box, "AG_Widget:AG_Box:*"));
    // AG_OfClass takes the short Agar(...) form as well and must give the same answer as for the
    // expanded pattern.
    EXPECT_TRUE(AG_OfClass(box, "Agar(Widget:Box):*"));
    EXPECT_FALSE(AG_OfClass(box, "AG_Widget:AG_Label:*"));
    // The kept answers of the tree walks agree with the patterns, asked once or again.
    AG_Window* win = AG_WindowNew(0);
    // This record is handed straight to AG_ObjectNew without being registered. It is a local, so
    // the object made from it has to be destroyed before the test returns.
    AG_ObjectClass plainClass = AG_ClassRecord("AG_Object:TPlain", sizeof(AG_Object), nullptr, nullptr);
    AG_Object* plain = static_cast<AG_Object*>(AG_ObjectNew(nullptr, "plain", &plainClass));
    // Each object appears twice with others in between. The second round can be answered from what
    // the first one kept, and an answer kept for one class must not be given for another.
    const void* objects[] = {box, win, plain, box, win, plain};
    for (const void* o : objects) {
        EXPECT_EQ(AG_ObjectIsWidget(o), AG_OfClass(o, "AG_Widget:*"));
        EXPECT_EQ(AG_ObjectIsWindow(o), AG_OfClass(o, "AG_Widget:AG_Window:*"));
    }
    EXPECT_TRUE(AG_ObjectIsWidget(box) && !AG_ObjectIsWindow(box));
    EXPECT_TRUE(AG_ObjectIsWidget(win) && AG_ObjectIsWindow(win));
    EXPECT_FALSE(AG_ObjectIsWidget(plain) || AG_ObjectIsWindow(plain));
    EXPECT_FALSE(AG_ObjectIsWidget(nullptr));
    AG_ObjectDestroy(plain);
    AG_ObjectDestroy(box);
    // A window leaves through the queue, unlike the box and the plain object, which have no parent
    // and are destroyed directly.
    AG_WindowDetach(win);
    AG_WindowProcessQueued();

    // The parent named in this hierarchy, AG_Missing, was never registered. Registration must fail
    // with -1 and an error that names the missing class, and since the record is not taken in
    // there is nothing to unregister.
    AG_ObjectClass orphan;
    std::memset(&orphan, 0, sizeof(orphan));
    std::strcpy(orphan.hier, "AG_Widget:AG_Missing:Child");
    EXPECT_EQ(AG_RegisterClass(&orphan), -1);
    EXPECT_NE(std::string(AG_GetError()).find("AG_Missing"), std::string::npos);
}

// The four trace functions append to this list in the order the toolkit calls them. It is static,
// so a test clears it before the part it wants to observe.
std::vector<std::string> sTrace;

void TraceInitBase(void*)
{
    sTrace.push_back("init TBase");
}
void TraceInitDerived(void*)
{
    sTrace.push_back("init TDerived");
}
void TraceDestroyBase(void*)
{
    sTrace.push_back("destroy TBase");
}
void TraceDestroyDerived(void*)
{
    sTrace.push_back("destroy TDerived");
}

// The order matters because an init function may use what its parent class has set up, and a
// destroy function may still need its parent's part. Children and timers must go along with the
// object, or the tree and the timer queue would keep pointers to freed memory.
TEST_F(Toolkit, InitRunsParentFirstAndDestroyTakesChildrenAndTimers)
{
    sTrace.clear();
    AG_ObjectClass base = AG_ClassRecord("AG_Widget:TBase", sizeof(AG_Widget), TraceInitBase, TraceDestroyBase);
    AG_ObjectClass derived =
        AG_ClassRecord("AG_Widget:TBase:TDerived", sizeof(AG_Widget), TraceInitDerived, TraceDestroyDerived);
    // The base goes first, since a class whose parent is not yet registered is refused.
    ASSERT_EQ(AG_RegisterClass(&base), 0);
    ASSERT_EQ(AG_RegisterClass(&derived), 0);
    AG_Object* parent = static_cast<AG_Object*>(AG_ObjectNew(nullptr, "parent", &derived));
    EXPECT_EQ(sTrace, (std::vector<std::string>{"init TBase", "init TDerived"}));
    AG_Object* child = static_cast<AG_Object*>(AG_ObjectNew(parent, "child", &base));
    EXPECT_EQ(AG_ObjectFindChild(parent, "child"), child);
    // The timer lives on the stack and its callback returns 10, so it would stay queued for good.
    // Only the destruction of the child takes it out of the queue, and that has to happen before
    // this function returns.
    AG_Timer timer;
    AG_InitTimer(&timer, "t", 0);
    AG_AddTimer(
        child, &timer, 10, [](AG_Timer*, AG_Event*) -> Uint32 { return 10; }, nullptr);
    EXPECT_TRUE(AG_TimeoutsQueued());
    sTrace.clear();
    AG_ObjectDestroy(parent);
    // The child first; each object's destroy functions run from the most derived class up.
    EXPECT_EQ(sTrace, (std::vector<std::string>{"destroy TBase", "destroy TDerived", "destroy TBase"}));
    EXPECT_FALSE(AG_TimeoutsQueued());
    // The derived class goes before its base, and both go before the function ends, because the
    // registry was given the addresses of these local records.
    AG_UnregisterClass(&derived);
    AG_UnregisterClass(&base);
}

// ---- events -----------------------------------------------------------------------------------

struct Seen {
    int i = 0;
    Uint u = 0;
    long li = 0;
    unsigned long lu = 0;
    float f = 0;
    double d = 0;
    void* p = nullptr;
    std::string s;
    const void* cp = nullptr;
    std::string cs;
    // Filled by name from the argument posted as %i(count), not by its position.
    int named = 0;
    int calls = 0;
    void* sender = nullptr;
};
// What the last run of AllFormats saw. The values are overwritten by each call while calls adds
// up, so after two handlers the values show which one ran last.
Seen sSeen;

// Positions count from 1 and run through both argument lists: 1 to 5 come from AG_SetEvent or
// AG_AddEvent, 6 to 10 from AG_PostEvent. Each accessor must fit the format letter at its
// position, so the handler works only with the two format strings used in the next test.
void AllFormats(AG_Event* event)
{
    sSeen.i = AG_INT(1);
    sSeen.u = AG_UINT(2);
    sSeen.li = AG_LONG(3);
    sSeen.lu = AG_ULONG(4);
    sSeen.f = AG_FLOAT(5);
    sSeen.d = AG_DOUBLE(6);
    sSeen.p = AG_PTR(7);
    sSeen.s = AG_STRING(8);
    sSeen.cp = AG_CONST_PTR(9);
    sSeen.cs = AG_CONST_STRING(10);
    sSeen.named = AG_INT_NAMED("count");
    // The sender is no part of either format: AG_PostEvent supplies it from its first argument
    // under this name.
    sSeen.sender = AG_PTR_NAMED("_sender");
    sSeen.calls++;
}

// Follows one argument of every format from the variadic call to the handler, and then checks how
// handlers of the same name replace, join and leave one another.
TEST_F(Toolkit, EveryEventFormatReachesTheHandlerAfterItsOwnArguments)
{
    AG_Object* obj = static_cast<AG_Object*>(AG_ObjectNew(nullptr, "obj", AG_LookupClass("AG_Object")));
    int marker = 0;
    char text[] = "text";
    sSeen = Seen();
    // The handler's own arguments come first, then the poster's.
    AG_SetEvent(obj, "ev", AllFormats, "%i,%u,%li,%lu,%f", -5, 7u, -9L, 11UL, 1.5);
    AG_PostEvent(&marker, obj, "ev", "%d,%p,%s,%Cp,%Cs,%i(count)", 2.25, &marker, text, static_cast<const void*>(text),
                 "const", 42);
    EXPECT_EQ(sSeen.calls, 1);
    EXPECT_EQ(sSeen.i, -5);
    EXPECT_EQ(sSeen.u, 7u);
    EXPECT_EQ(sSeen.li, -9L);
    EXPECT_EQ(sSeen.lu, 11UL);
    EXPECT_EQ(sSeen.f, 1.5f);
    EXPECT_EQ(sSeen.d, 2.25);
    EXPECT_EQ(sSeen.p, &marker);
    EXPECT_EQ(sSeen.s, "text");
    EXPECT_EQ(sSeen.cp, text);
    EXPECT_EQ(sSeen.cs, "const");
    EXPECT_EQ(sSeen.named, 42);
    EXPECT_EQ(sSeen.sender, &marker);

    // Set replaces a handler of the same name, Add adds one, Del removes all of that name.
    AG_SetEvent(obj, "ev", AllFormats, "%i,%u,%li,%lu,%f", 1, 1u, 1L, 1UL, 1.0);
    AG_AddEvent(obj, "ev", AllFormats, "%i,%u,%li,%lu,%f", 2, 2u, 2L, 2UL, 2.0);
    sSeen.calls = 0;
    // The return value is the number of handlers that ran. They run in the order they were added,
    // so the one bound with 2 comes last and leaves 2 in sSeen.i.
    EXPECT_EQ(AG_PostEvent(nullptr, obj, "ev", "%d,%p,%s,%Cp,%Cs,%i(count)", 0.0, nullptr, text, nullptr, "", 0), 2);
    EXPECT_EQ(sSeen.calls, 2);
    EXPECT_EQ(sSeen.i, 2);
    AG_DelEvent(obj, "ev");
    // With no handler left the post reaches nobody and returns 0. A null format means that the
    // poster adds no arguments.
    EXPECT_EQ(AG_PostEvent(nullptr, obj, "ev", nullptr), 0);
    AG_ObjectDestroy(obj);
}

TEST_F(Toolkit, ABadEventArgumentFormatIsFatalWithItsText)
{
    // While this object lives, a fatal UI error is thrown as UIFatalError, so the loop can go on
    // to the next format.
    ScopedUIFatalThrows fatal;
    AG_Object* obj = static_cast<AG_Object*>(AG_ObjectNew(nullptr, "obj", AG_LookupClass("AG_Object")));
    // An unknown letter, a C with no type after it, a format without its percent sign, and a name
    // whose parenthesis is never closed.
    for (const char* fmt : {"%x", "%C", "i", "%i(unclosed"}) {
        try {
            AG_SetEvent(obj, "bad", AllFormats, fmt, 1);
            // Reached only when AG_SetEvent returned normally, which would mean that the bad
            // format went through.
            ADD_FAILURE() << fmt << " was accepted";
        } catch (const UIFatalError& e) {
            EXPECT_NE(std::string(e.what()).find("Bad event argument"), std::string::npos) << e.what();
        }
    }
    AG_ObjectDestroy(obj);
}

// ---- variables --------------------------------------------------------------------------------

TEST_F(Toolkit, BindingsReadAndWriteThroughToTheBoundStorage)
{
    AG_Object* obj = static_cast<AG_Object*>(AG_ObjectNew(nullptr, "obj", AG_LookupClass("AG_Object")));
    int i = 3;
    float f = 0.5f;
    // The unsigned values lie above the largest signed value of their width: 200 above 127, 60000
    // above 32767 and 4000000000 above 2147483647. A read that took them as signed would turn them
    // negative. The 32-bit one is read with AG_GetUint32 because it does not fit an int.
    Uint8 u8 = 200;
    Uint16 u16 = 60000;
    Uint32 u32 = 4000000000u;
    Uint flags = 0x10;
    Uint8 flags8 = 0;
    AG_BindInt(obj, "i", &i);
    AG_BindFloat(obj, "f", &f);
    AG_BindUint8(obj, "u8", &u8);
    AG_BindUint16(obj, "u16", &u16);
    AG_BindUint32(obj, "u32", &u32);
    // A flag reads as 0 or 1 and not as the masked value: 0x10 under the mask 0x10 gives 1.
    // Writing sets or clears only the bits of the mask, so writing 1 to the flag with mask 0x04
    // stores 0x04.
    AG_BindFlag(obj, "flag", &flags, 0x10);
    AG_BindFlag8(obj, "flag8", &flags8, 0x04);
    EXPECT_EQ(AG_GetInt(obj, "i"), 3);
    EXPECT_EQ(AG_GetFloat(obj, "f"), 0.5f);
    EXPECT_EQ(AG_GetInt(obj, "u8"), 200);
    EXPECT_EQ(AG_GetInt(obj, "u16"), 60000);
    EXPECT_EQ(AG_GetUint32(obj, "u32"), 4000000000u);
    EXPECT_EQ(AG_GetInt(obj, "flag"), 1);
    EXPECT_EQ(AG_GetInt(obj, "flag8"), 0);
    AG_SetInt(obj, "i", 9);
    AG_SetFloat(obj, "f", 2.0f);
    AG_SetInt(obj, "flag", 0);
    AG_SetInt(obj, "flag8", 1);
    EXPECT_EQ(i, 9);
    EXPECT_EQ(f, 2.0f);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(flags8, 0x04);
    // Properties: absent reads as 0, a string is copied.
    EXPECT_EQ(AG_GetInt(obj, "absent"), 0);
    EXPECT_EQ(AG_GetPointer(obj, "absent"), nullptr);
    char text[] = "abc";
    AG_SetString(obj, "s", text);
    // Changing the source after the call shows that the property holds its own copy.
    text[0] = 'x';
    EXPECT_STREQ(AG_GetString(obj, "s"), "abc");
    EXPECT_EQ(AG_GetInt(agConfig, "font.size"), 14);
    AG_ObjectDestroy(obj);
}

// A slot keeps the result of a variable search so that repeated reads can skip it. The test runs
// one slot through creation, binding, removal and destruction, and after each step compares it
// with AG_GetVariable, which searches afresh.
TEST_F(Toolkit, AVariableSlotAnswersAsTheLookUpThroughEveryChangeOfTheVariables)
{
    AG_Object* obj = static_cast<AG_Object*>(AG_ObjectNew(nullptr, "obj", AG_LookupClass("AG_Object")));
    AG_Object* other = static_cast<AG_Object*>(AG_ObjectNew(nullptr, "other", AG_LookupClass("AG_Object")));
    // One slot serves all the steps, so at each step it still holds the answer of the step before
    // and has to notice by itself that this is out of date.
    AG_VariableSlot slot{};
    const auto read = [&] { return AG_VariableInt(AG_GetVariableSlot(obj, "v", &slot)); };
    int bound = 7;
    // Each step changes the variables, then the slot must answer as the search does.
    const struct {
        const char* step;
        // A plain function pointer, so the lambdas below capture nothing and get the objects and
        // the bound integer as arguments. The steps build on each other and must run in this
        // order.
        void (*change)(AG_Object* obj, AG_Object* other, int* bound);
        int expected;
    } kSteps[] = {
        {"absent", [](AG_Object*, AG_Object*, int*) {}, 0},
        {"created after an absent answer", [](AG_Object* o, AG_Object*, int*) { AG_SetInt(o, "v", 3); }, 3},
        {"set again", [](AG_Object* o, AG_Object*, int*) { AG_SetInt(o, "v", 4); }, 4},
        {"bound", [](AG_Object* o, AG_Object*, int* b) { AG_BindInt(o, "v", b); }, 7},
        {"bound value written", [](AG_Object*, AG_Object*, int* b) { *b = 8; }, 8},
        {"another variable of another object", [](AG_Object*, AG_Object* x, int*) { AG_SetInt(x, "w", 1); }, 8},
        {"removed", [](AG_Object* o, AG_Object*, int*) { AG_Unset(o, "v"); }, 0},
        {"created again", [](AG_Object* o, AG_Object*, int*) { AG_SetUint32(o, "v", 5); }, 5},
        {"removed with others before it",
         [](AG_Object* o, AG_Object*, int*) {
             // Here v is made again after a, and then a is removed, so v may no longer stand where
             // the slot last found it. The answer must still be 6.
             AG_SetInt(o, "a", 1);
             AG_Unset(o, "v");
             AG_SetInt(o, "v", 6);
             AG_Unset(o, "a");
         },
         6},
    };
    for (const auto& s : kSteps) {
        // The change to the bound integer is a plain write that the toolkit never hears of. The
        // slot must therefore hold the variable and not a copy of its value.
        s.change(obj, other, &bound);
        EXPECT_EQ(read(), s.expected) << s.step;
        EXPECT_EQ(AG_GetVariableSlot(obj, "v", &slot), AG_GetVariable(obj, "v")) << s.step;
    }
    // A destroyed object's variables are gone: a slot that held one of them looks up again.
    AG_VariableSlot otherSlot{};
    // This needs the w that an earlier step set on the other object. The slot now refers to a
    // variable that the destruction below takes away.
    ASSERT_NE(AG_GetVariableSlot(other, "w", &otherSlot), nullptr);
    // The epoch is how a slot learns that its kept answer may be stale, so destroying an object
    // that has variables must change it.
    const Uint before = agVariableEpoch;
    AG_ObjectDestroy(other);
    EXPECT_NE(agVariableEpoch, before);
    AG_ObjectDestroy(obj);
}

// The bound integer changes by plain assignment, so only the periodic check can discover it. That
// check must leave the window alone as long as the value is the same.
TEST_F(Toolkit, RedrawOnChangeMarksTheWindowDirtyOnlyWhenTheValueChanged)
{
    AG_Window* win = AG_WindowNew(0);
    AG_Label* label = AG_LabelNewS(win, 0, "x");
    int value = 1;
    AG_BindInt(label, "value", &value);
    AG_RedrawOnChange(label, 100, "value");
    // Cleared by hand, so that a true value later can only come from the check. The interval of
    // 100 began at time 0, so the checks fall due at 100 and 200.
    win->dirty = false;
    sNow = 100;
    AG_ProcessTimeouts(sNow);
    EXPECT_FALSE(win->dirty);
    value = 2;
    sNow = 150;
    AG_ProcessTimeouts(sNow);
    EXPECT_FALSE(win->dirty) << "not yet due";
    sNow = 200;
    AG_ProcessTimeouts(sNow);
    EXPECT_TRUE(win->dirty);
    // An interval of -1 ends the watch. It was the only timer, so the queue is then empty.
    AG_RedrawOnChange(label, -1, "value");
    EXPECT_FALSE(AG_TimeoutsQueued());
    AG_WindowDetach(win);
}

// ---- timers -----------------------------------------------------------------------------------

struct TimerLog {
    std::vector<Uint32> fired;
};
TimerLog sTimerLog;

// The return value is the next interval, and 0 stops the timer. The first call returns its
// argument, 35, and the second returns 0. It records sNow and not the time given to
// AG_ProcessTimeouts, so the test sets both to the same value before each call that should fire.
Uint32 RepeatTwice(AG_Timer* timer, AG_Event* event)
{
    sTimerLog.fired.push_back(sNow);
    return sTimerLog.fired.size() < 2 ? Uint32(AG_INT(1)) : 0;
}

TEST_F(Toolkit, TimersFireOnlyInProcessTimeoutsAndFollowTheirReturnedInterval)
{
    EXPECT_EQ(agMouseSpinDelay, 250);
    EXPECT_EQ(agMouseSpinIval, 50);
    EXPECT_EQ(agKbdDelay, 250);
    EXPECT_EQ(agKbdRepeat, 35);
    AG_Object* obj = static_cast<AG_Object*>(AG_ObjectNew(nullptr, "obj", AG_LookupClass("AG_Object")));
    AG_Timer timer;
    AG_InitTimer(&timer, "repeat", 0);
    sTimerLog = TimerLog();
    sNow = 1000;
    // Started at 1000 with an interval of 250, the timer is due at 1250. The interval of 35 it
    // then returns makes it due again at 1285.
    AG_AddTimer(obj, &timer, 250, RepeatTwice, "%i", 35);
    EXPECT_TRUE(AG_TimerIsRunning(obj, &timer));
    sNow = 5000; // time passes but nothing processes it
    EXPECT_TRUE(sTimerLog.fired.empty());
    // The argument decides what is due, not the clock: FakeTicks would answer 5000 here, yet at
    // 1249 the timer is still one tick early.
    AG_ProcessTimeouts(1249);
    EXPECT_TRUE(sTimerLog.fired.empty());
    sNow = 1250;
    AG_ProcessTimeouts(1250);
    sNow = 1284;
    AG_ProcessTimeouts(1284);
    sNow = 1285;
    AG_ProcessTimeouts(1285);
    EXPECT_EQ(sTimerLog.fired, (std::vector<Uint32>{1250, 1285}));
    EXPECT_FALSE(AG_TimerIsRunning(obj, &timer));
    EXPECT_FALSE(AG_TimeoutsQueued());
    AG_ObjectDestroy(obj);
}

// ---- layout -----------------------------------------------------------------------------------

struct Fixed {
    // The base has to be the first member, because the toolkit handles the widget through a
    // pointer to this part and the callbacks cast it back.
    AG_Widget _inherit;
    int w, h;
    int asked; // size requests computed
};
// Answers with the fixed size and counts the call, which lets a test tell a computed request from
// one that was kept.
void FixedSize(void* p, AG_SizeReq* r)
{
    ++static_cast<Fixed*>(p)->asked;
    r->w = static_cast<Fixed*>(p)->w;
    r->h = static_cast<Fixed*>(p)->h;
}
// There is no init function, so NewFixed fills in the fields itself. Of the widget operations only
// the size request is given.
AG_WidgetClass sFixedClass = {AG_ClassRecord("AG_Widget:TFixed", sizeof(Fixed), nullptr, nullptr), nullptr, FixedSize,
                              nullptr};

// The class has to be registered first, which FixedWindow does. The extra flags are added to those
// the widget already has.
Fixed* NewFixed(void* parent, int w, int h, Uint flags = 0)
{
    Fixed* f = static_cast<Fixed*>(AG_ObjectNew(parent, "fixed", AGCLASS(&sFixedClass)));
    f->w = w;
    f->h = h;
    f->asked = 0;
    AGWIDGET(f)->flags |= flags;
    return f;
}

// rView is in display coordinates, so the position of the window is part of every expected value.
// Comparing the four numbers as one vector prints the whole rectangle when a check fails.
void ExpectView(void* w, int x, int y, int width, int height, const char* what)
{
    const AG_Rect2& r = AGWIDGET(w)->rView;
    EXPECT_EQ((std::vector<int>{r.x1, r.y1, r.w, r.h}), (std::vector<int>{x, y, width, height})) << what;
}

// A window without padding for fixed-size test widgets (their class registered).
AG_Window* FixedWindow()
{
    // Whoever calls this must unregister the class at the end, after the window has been detached
    // and the queue processed, so that no widget of the class is left.
    EXPECT_EQ(AG_RegisterClass(AGCLASS(&sFixedClass)), 0);
    AG_Window* win = AG_WindowNew(0);
    AG_WindowSetPadding(win, 0, 0, 0, 0);
    return win;
}

TEST_F(Toolkit, BoxesLayOutTheirChildrenAsComputedByHand)
{
    AG_Window* win = FixedWindow();
    AG_Box* h = AG_BoxNewHoriz(win, AG_BOX_HFILL);
    AG_BoxSetPadding(h, 5);
    AG_BoxSetSpacing(h, 3);
    Fixed* a = NewFixed(h, 40, 20);
    Fixed* b = NewFixed(h, 60, 10, AG_WIDGET_HFILL);
    Fixed* c = NewFixed(h, 30, 30, AG_WIDGET_VFILL);
    AG_SizeReq r;
    // The natural size: widths, gaps and padding add up along the box, 146 in all. Across it the
    // tallest child counts, 30 plus twice 5.
    AG_WidgetSizeReq(h, &r);
    EXPECT_EQ(r.w, 5 + 40 + 3 + 60 + 3 + 30 + 5);
    EXPECT_EQ(r.h, 5 + 30 + 5);
    ASSERT_EQ(AG_WindowSetGeometry(win, 10, 20, 300, 100), 0);
    // The box spans the window's width; the fill child takes what the fixed ones leave.
    ExpectView(h, 10, 20, 300, 40, "box");
    ExpectView(a, 15, 25, 40, 20, "fixed");
    // The fill child gets 300 - 10 - 6 - 40 - 30 = 214 pixels from x 58. It ends at 272, and after
    // the gap of 3 the last child starts at 275, the same place that is counted back from the
    // right edge below.
    ExpectView(b, 15 + 40 + 3, 25, 300 - 10 - 6 - 40 - 30, 10, "hfill");
    ExpectView(c, 310 - 5 - 30, 25, 30, 30, "vfill");

    // Homogeneous vertical box, centred children across.
    AG_Box* v = AG_BoxNewVert(win, AG_BOX_HOMOGENOUS | AG_BOX_EXPAND);
    AG_BoxSetPadding(v, 0);
    AG_BoxSetSpacing(v, 4);
    AG_BoxSetHorizAlign(v, AG_BOX_CENTER);
    Fixed* d = NewFixed(v, 20, 10);
    Fixed* e = NewFixed(v, 100, 30);
    ASSERT_EQ(AG_WindowSetGeometry(win, 0, 0, 300, 100), 0);
    // The window stacks the boxes: h is 40 high, v gets the rest (100 - 40 - 3 spacing).
    ExpectView(v, 0, 43, 300, 57, "vbox");
    // Both children get the same height whatever they asked for: (57 - 4) / 2 rounds down to 26.
    // The first one asked for 10 and grows, the second asked for 30 and shrinks, and one pixel
    // stays unused.
    ExpectView(d, (300 - 20) / 2, 43, 20, 26, "first half");
    ExpectView(e, (300 - 100) / 2, 43 + 26 + 4, 100, 26, "second half");
    AG_WindowDetach(win);
    AG_WindowProcessQueued();
    AG_UnregisterClass(AGCLASS(&sFixedClass));
}

// Nested boxes ask for the same sizes again and again, so answers are kept during one layout. They
// must not outlive it, since a widget's wishes can change without any notice.
TEST_F(Toolkit, ALayoutAsksEachWidgetOnceAndTheNextOneSeesEveryChange)
{
    AG_Window* win = FixedWindow();
    AG_Box* outer = AG_BoxNewVert(win, AG_BOX_HFILL);
    AG_BoxSetPadding(outer, 0);
    AG_Box* inner = AG_BoxNewHoriz(outer, AG_BOX_HFILL);
    AG_BoxSetPadding(inner, 0);
    AG_BoxSetSpacing(inner, 0);
    Fixed* a = NewFixed(inner, 40, 20);
    Fixed* b = NewFixed(inner, 60, 10);
    ASSERT_EQ(AG_WindowSetGeometry(win, 0, 0, 300, 100), 0);
    // Window, outer and inner box all ask; each widget's request is computed once.
    EXPECT_EQ(a->asked, 1);
    EXPECT_EQ(b->asked, 1);
    ExpectView(b, 40, 0, 60, 10, "b");

    // A change made with no notice at all is seen by the next layout, and by a request outside one.
    a->w = 70;
    // With a now 70 wide, b moves from x 40 to 70. With b now 25 high, it becomes the tallest
    // child and sets the height of the inner box.
    b->h = 25;
    AG_WindowUpdate(win);
    EXPECT_EQ(a->asked, 2);
    ExpectView(b, 70, 0, 60, 25, "b after the change");
    ExpectView(inner, 0, 0, 300, 25, "inner after the change");
    AG_SizeReq r;
    a->w = 5;
    AG_WidgetSizeReq(inner, &r);
    EXPECT_EQ(r.w, 5 + 60);
    // Outside a layout nothing is kept: these two requests compute a's size twice, which takes its
    // count from 2 to 4.
    AG_WidgetSizeReq(inner, &r);
    EXPECT_EQ(a->asked, 4);
    AG_WindowDetach(win);
    AG_WindowProcessQueued();
    AG_UnregisterClass(AGCLASS(&sFixedClass));
}

// ---- windows ----------------------------------------------------------------------------------

std::vector<std::string> sWindowEvents;
// Writes the name of the window that got the event and the word bound to the handler, such as "b
// shown". One handler can thus serve all windows and events.
void RecordWindowEvent(AG_Event* event)
{
    sWindowEvents.push_back(std::string(AGOBJECT(AG_SELF())->name) + " " + AG_STRING(1));
}

// Show, hide, focus and detach only put a window in a queue, and AG_WindowProcessQueued carries
// them out kind by kind. The order of the events therefore depends on the kind of operation and
// not on the order of the calls.
TEST_F(Toolkit, WindowQueuesRunFocusThenShowThenHideThenDetach)
{
    sWindowEvents.clear();
    AG_Window* a = AG_WindowNewNamed(0, "a");
    AG_Window* b = AG_WindowNewNamed(0, "b");
    AG_Window* m = AG_WindowNewNamed(AG_WINDOW_MODAL, "m");
    char shown[] = "shown";
    char hidden[] = "hidden";
    char focus[] = "focus";
    char detached[] = "detached";
    for (AG_Window* w : {a, b, m}) {
        AG_SetEvent(w, "window-shown", RecordWindowEvent, "%s", shown);
        AG_SetEvent(w, "window-hidden", RecordWindowEvent, "%s", hidden);
        AG_SetEvent(w, "window-gainfocus", RecordWindowEvent, "%s", focus);
        AG_SetEvent(w, "window-detached", RecordWindowEvent, "%s", detached);
    }
    AG_WindowShow(a);
    AG_WindowShow(m);
    EXPECT_FALSE(a->visible) << "queued, not shown yet";
    AG_WindowProcessQueued();
    EXPECT_TRUE(a->visible);
    ASSERT_EQ(agDriverSw->pModal->Length(), 1u);
    EXPECT_EQ((*agDriverSw->pModal)[0], m);

    sWindowEvents.clear();
    // The calls are made in almost the reverse of the expected order, so the result can only come
    // from the order of the queues. Detaching the visible window a also hides it first, which
    // explains the event "a hidden" nobody asked for.
    AG_WindowDetach(a);
    AG_WindowHide(m);
    AG_WindowShow(b);
    AG_WindowFocus(b);
    AG_WindowProcessQueued();
    EXPECT_EQ(sWindowEvents, (std::vector<std::string>{"b focus", "b shown", "m hidden", "a hidden", "a detached"}));
    EXPECT_EQ(agDriverSw->pModal->Length(), 0u);
    // Window a is gone, while m is hidden but still attached, so m and b remain.
    EXPECT_EQ(AG_DriverWindowCount(m_pDriver), 2u);
    // The focused window was raised to the end of the list (drawn last).
    EXPECT_EQ(AG_DriverWindow(m_pDriver, 1), b);
}

// ---- keys -------------------------------------------------------------------------------------

std::vector<std::string> sKeys;
void RecordKey(AG_Event* event)
{
    sKeys.push_back(std::string(AGOBJECT(AG_SELF())->name) + ":" + std::to_string(AG_INT(1)));
}

// Widgets flagged for unfocused keys hear a key before the focused widget does. The focused check
// box comes before the second label in the tree and is still served last.
TEST_F(Toolkit, KeysReachUnfocusedKeyWidgetsInTreeOrderThenTheFocusedOne)
{
    sKeys.clear();
    AG_Window* win = AG_WindowNew(0);
    AG_Box* box = AG_BoxNewVert(win, 0);
    AG_Label* first = AG_LabelNewS(box, 0, "first");
    AG_Label* second = AG_LabelNewS(win, 0, "second");
    AG_Checkbox* focused = AG_CheckboxNew(box, 0, "focused");
    AG_ObjectSetName(first, "first");
    AG_ObjectSetName(second, "second");
    AG_ObjectSetName(focused, "focused");
    AGWIDGET(first)->flags |= AG_WIDGET_UNFOCUSED_KEYDOWN;
    AGWIDGET(second)->flags |= AG_WIDGET_UNFOCUSED_KEYDOWN;
    for (void* w : {static_cast<void*>(first), static_cast<void*>(second), static_cast<void*>(focused)}) {
        // Added and not set, because AG_SetEvent would replace the check box's own key-down
        // handler and the space key would no longer toggle it.
        AG_AddEvent(w, "key-down", RecordKey, nullptr);
    }
    AG_WidgetFocus(focused);
    EXPECT_TRUE(AG_WidgetIsFocused(focused));
    EXPECT_EQ(AG_ProcessKey(m_pDriver->kbd, win, AG_KEY_PRESSED, AG_KEY_SPACE, 32), 1);
    EXPECT_EQ(sKeys, (std::vector<std::string>{"first:32", "second:32", "focused:32"}));
    EXPECT_EQ(AG_CheckboxGetState(focused), 1) << "space toggles the focused check box";
    // A disabled widget drops out of the key routing although its flag and its handler are still
    // there.
    AG_WidgetDisable(first);
    sKeys.clear();
    AG_ProcessKey(m_pDriver->kbd, win, AG_KEY_PRESSED, 'a', 'a');
    EXPECT_EQ(sKeys, (std::vector<std::string>{"second:97", "focused:97"}));

    // Modifier state and global keys.
    AG_KeyboardUpdate(m_pDriver->kbd, AG_KEY_PRESSED, AG_KEY_LCTRL, 0);
    EXPECT_EQ(m_pDriver->kbd->modState, Uint(AG_KEYMOD_LCTRL));
    // Static, so that the lambda can use it without a capture.
    static int sGlobal = 0;
    // Bound to Ctrl in general but pressed with the left key alone, so one side is enough. After
    // the release the same key finds no match, and the count stays at 1.
    AG_BindGlobalKey('q', AG_KEYMOD_CTRL, [] { ++sGlobal; });
    EXPECT_EQ(AG_ExecGlobalKeys('q', m_pDriver->kbd->modState), 1);
    AG_KeyboardUpdate(m_pDriver->kbd, AG_KEY_RELEASED, AG_KEY_LCTRL, 0);
    EXPECT_EQ(AG_ExecGlobalKeys('q', m_pDriver->kbd->modState), 0);
    EXPECT_EQ(sGlobal, 1);
    EXPECT_STREQ(AG_LookupKeyName(286), "F5");
    EXPECT_STREQ(AG_LookupKeyName(261), "Keypad5");
    EXPECT_STREQ(AG_LookupKeyName('z'), "z");
    AG_WindowDetach(win);
}

// ---- combo ------------------------------------------------------------------------------------

void* sSelected = nullptr;
// The combo passes the chosen item under the name "item". Its address is kept to compare with what
// AG_TlistAdd returned.
void ComboSelected(AG_Event* event)
{
    sSelected = AG_PTR_NAMED("item");
}

// Both ways of choosing must end in the same state: the combo's text is set and combo-selected is
// posted with the item.
TEST_F(Toolkit, ComboSelectsByTextAndThroughItsPopUpList)
{
    AG_Window* win = AG_WindowNew(0);
    AG_Combo* combo = AG_ComboNew(win, AG_COMBO_HFILL, nullptr);
    AG_TlistItem* low = AG_TlistAdd(combo->list, "Low", nullptr);
    AG_TlistItem* high = AG_TlistAdd(combo->list, "High", nullptr);
    AG_SetEvent(combo, "combo-selected", ComboSelected, nullptr);
    // This test does not call AG_TextInit, and the expected sizes count 7 pixels a character and
    // 14 a row: ten characters plus 8 make 78, and four rows make 56.
    AG_ComboSizeHint(combo, "XXXXXXXXXX", 4);
    EXPECT_EQ(combo->wPreList, 10 * 7 + 8);
    EXPECT_EQ(combo->hPreList, 4 * 14);
    sSelected = nullptr;
    EXPECT_EQ(AG_ComboSelectText(combo, "High"), high);
    EXPECT_EQ(sSelected, high);
    EXPECT_STREQ(combo->text, "High");
    EXPECT_EQ(AG_ComboSelectText(combo, "high"), nullptr) << "text compares exactly";
    EXPECT_STREQ(combo->text, "High");
    // The combo needs a place on the display before it opens, because the list is positioned by
    // the lower edge of its view.
    AG_WindowSetGeometry(win, 100, 100, 200, 100);
    AG_WindowShow(win);
    AG_WindowProcessQueued();

    // Open the list, pick the first row.
    AG_ComboExpand(combo, 1);
    // The panel is a window like any other and is shown from the queue, so it becomes visible only
    // now. It also goes on top of the modal stack.
    AG_WindowProcessQueued();
    ASSERT_NE(combo->panel, nullptr);
    EXPECT_TRUE(combo->panel->visible);
    EXPECT_EQ(agDriverSw->pModal->Last(), combo->panel);
    EXPECT_EQ(AGWIDGET(combo->panel)->rView.y1, AGWIDGET(combo)->rView.y2) << "the list opens below the combo";
    // Stands for a click with button 1 at x 5, y 3 inside the list, which falls in the first row.
    // The panel is closed once the queue has been processed.
    AG_PostEvent(nullptr, combo->panelList, "mouse-button-down", "%i,%i,%i", 1, 5, 3);
    AG_WindowProcessQueued();
    EXPECT_EQ(combo->panel, nullptr);
    EXPECT_EQ(sSelected, low);
    EXPECT_STREQ(combo->text, "Low");
    AG_WindowDetach(win);
}

// ---- stylesheets ------------------------------------------------------------------------------

TEST_F(Toolkit, StylesheetsParseLookUpAndRefuseDamagedTextWithoutChange)
{
    AG_StyleSheet css;
    AG_InitStyleSheet(&css);
    // One text with both comment styles, a class selector, a name selector and a last declaration
    // without a semicolon, all of which must be accepted.
    const char* text = "/* c */ AG_Label { color: #ff000080; font-size: 12 }\n// line\n#ok { color: rgb(1,2,3); }";
    ASSERT_EQ(AG_ParseStyleSheet(&css, text, std::strlen(text)), 0) << AG_GetError();
    EXPECT_STREQ(AG_LookupStyleSheet(&css, "AG_Label", "color"), "#ff000080");
    EXPECT_STREQ(AG_LookupStyleSheet(&css, "AG_Label", "font-size"), "12");
    AG_Color c;
    ASSERT_TRUE(AG_ParseColor(AG_LookupStyleSheet(&css, "#ok", "color"), &c));
    EXPECT_EQ((std::vector<int>{c.r, c.g, c.b, c.a}), (std::vector<int>{1, 2, 3, 255}));
    // In order: a missing colon, an empty value, a block without a selector, a block that is never
    // closed, one that is never opened, and a block inside another.
    for (const char* bad : {"AG_Label { color #fff; }", "AG_Label { color: ; }", "{ a: b; }", "AG_Label { a: b;",
                            "AG_Label color: red; }", "A { b: c { } }"}) {
        EXPECT_EQ(AG_ParseStyleSheet(&css, bad, std::strlen(bad)), -1) << bad;
        EXPECT_NE(std::string(AG_GetError()).find("line"), std::string::npos) << bad;
    }
    EXPECT_STREQ(AG_LookupStyleSheet(&css, "AG_Label", "color"), "#ff000080") << "a refused text changes nothing";
    EXPECT_EQ(AG_LoadStyleSheet(&css, "_agStyleDefault"), 0);
    EXPECT_NE(AG_LookupStyleSheet(&css, "AG_Window", "background-color"), nullptr);
    // An unknown name is reported with -1, unlike the built-in sheet name just above.
    EXPECT_EQ(AG_LoadStyleSheet(&css, "nonesuch"), -1);
    AG_DestroyStyleSheet(&css);
}

// A widget may keep a colour it has looked up. Each step changes something the answer depends on,
// and the next lookup must show the new state.
TEST_F(Toolkit, AWidgetsStyleColoursFollowEveryChangeOfSheetNameAndClass)
{
    AG_StyleSheet css;
    AG_InitStyleSheet(&css);
    // A failed ASSERT_EQ inside a lambda leaves only the lambda: the failure is recorded, but the
    // test goes on.
    auto parse = [&css](const char* text) { ASSERT_EQ(AG_ParseStyleSheet(&css, text, std::strlen(text)), 0); };
    parse("AG_Label { color: #102030; }");
    AG_Label* lbl = AG_LabelNewS(nullptr, 0, "x");
    // The label has no parent to take a sheet from, so it is given one directly. That is also why
    // it is destroyed by hand at the end.
    AGWIDGET(lbl)->css = &css;
    const AG_Color fallback{9, 9, 9, 9};
    auto colour = [&](const char* attr) {
        const AG_Color c = AG_WidgetColor(lbl, attr, fallback);
        return std::vector<int>{c.r, c.g, c.b, c.a};
    };
    EXPECT_EQ(colour("color"), (std::vector<int>{0x10, 0x20, 0x30, 255}));
    // Asked again with nothing changed, so this answer may be the kept one and must be equal.
    EXPECT_EQ(colour("color"), (std::vector<int>{0x10, 0x20, 0x30, 255}));
    EXPECT_EQ(colour("box-color"), (std::vector<int>{9, 9, 9, 9})) << "absent: the fallback";
    // A name far longer than the usual attributes must work like any other absent one and give the
    // fallback.
    const std::string longAttr(40, 'c');
    EXPECT_EQ(colour(longAttr.c_str()), (std::vector<int>{9, 9, 9, 9}));

    parse("AG_Label { color: #405060; box-color: #010203; }"); // the sheet changes
    EXPECT_EQ(colour("color"), (std::vector<int>{0x40, 0x50, 0x60, 255}));
    EXPECT_EQ(colour("box-color"), (std::vector<int>{1, 2, 3, 255}));
    parse("#special { color: #708090; } AG_Label { color: #405060; }");
    // The new #special rule does not apply yet, because the label does not have that name.
    EXPECT_EQ(colour("color"), (std::vector<int>{0x40, 0x50, 0x60, 255}));
    AG_ObjectSetName(lbl, "special"); // renamed: its own selector applies
    EXPECT_EQ(colour("color"), (std::vector<int>{0x70, 0x80, 0x90, 255}));
    AG_StyleSheet other;
    AG_InitStyleSheet(&other);
    // This sheet has rules for neither the name nor AG_Label, so the colour must come from the
    // parent class AG_Widget.
    const char* otherText = "AG_Widget { color: #0a0b0c; }";
    ASSERT_EQ(AG_ParseStyleSheet(&other, otherText, std::strlen(otherText)), 0);
    AGWIDGET(lbl)->css = &other; // another sheet, answering through the super class
    EXPECT_EQ(colour("color"), (std::vector<int>{10, 11, 12, 255}));
    AGWIDGET(lbl)->css = &css;
    EXPECT_EQ(colour("color"), (std::vector<int>{0x70, 0x80, 0x90, 255}));
    AG_DestroyStyleSheet(&other);
    AG_DestroyStyleSheet(&css);
    // The label still points to the destroyed sheet, which is a local variable still in scope. It
    // must be found empty, and the colour kept from it must not be used.
    EXPECT_EQ(colour("color"), (std::vector<int>{9, 9, 9, 9})) << "a destroyed sheet answers nothing";
    AG_ObjectDestroy(lbl);
}

// ---- BMP --------------------------------------------------------------------------------------

std::vector<uint8> ReadFileBytes(const std::string& path)
{
    // A file that cannot be opened gives an empty vector and no error, so the callers check for
    // empty before they use the bytes.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The source reads the bytes in place and is closed before the return, so the surface must not
// depend on it. The caller frees the surface, and null means that the picture was refused.
AG_Surface* ReadBMP(const std::vector<uint8>& bytes)
{
    AG_DataSource* ds = AG_OpenConstCore(bytes.data(), bytes.size());
    AG_Surface* su = AG_ReadSurfaceFromBMP(ds);
    AG_CloseDataSource(ds);
    return su;
}

TEST_F(Toolkit, BMPReaderReadsUncompressedPicturesAndRefusesTheRest)
{
    // A width of 5 tests the padding of rows to four bytes: at 24 bits a row is 15 bytes stored as
    // 16, and at 8 bits it is 5 stored as 8.
    struct Case {
        const char* file;
        int w, h;
    } good[] = {{"rgb24.bmp", 5, 3}, {"indexed8.bmp", 5, 3}, {"rgba32.bmp", 5, 3}};
    for (const Case& c : good) {
        const std::vector<uint8> bytes = ReadFileBytes(std::string(ZAD_TEST_DATA_DIR) + "/" + c.file);
        ASSERT_FALSE(bytes.empty()) << c.file;
        AG_Surface* su = ReadBMP(bytes);
        ASSERT_NE(su, nullptr) << c.file << ": " << AG_GetError();
        EXPECT_EQ(su->w, c.w);
        EXPECT_EQ(su->h, c.h);
        // The pictures are red at the top-left, blue at the bottom-right.
        Uint8 r, g, b, a;
        // Two opposite corners are enough to show a picture that is upside down or mirrored, or
        // one with red and blue exchanged.
        AG_GetPixelRGBA(AG_GetPixel(su, 0, 0), &su->format, &r, &g, &b, &a);
        EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{255, 0, 0})) << c.file;
        AG_GetPixelRGBA(AG_GetPixel(su, c.w - 1, c.h - 1), &su->format, &r, &g, &b, &a);
        EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{0, 0, 255})) << c.file;
        AG_SurfaceFree(su);
    }
    // Run-length and bit-field pictures (ImageMagick's 32-bit with alpha and its RGB565, both with
    // a version 5 header and compression 3) are refused, whatever their masks say.
    for (const char* file : {"rle8.bmp", "bitfields32.bmp", "bitfields16.bmp"}) {
        const std::vector<uint8> bytes = ReadFileBytes(std::string(ZAD_TEST_DATA_DIR) + "/" + file);
        ASSERT_FALSE(bytes.empty()) << file;
        // Overwrites the previous error, so the message checked below must come from this very
        // call.
        AG_SetError("none");
        EXPECT_EQ(ReadBMP(bytes), nullptr) << file;
        EXPECT_STREQ(AG_GetError(), "BMP compression unimplemented") << file;
    }

    std::vector<uint8> damaged = ReadFileBytes(std::string(ZAD_TEST_DATA_DIR) + "/rgb24.bmp");
    // The cuts leave no bytes at all, part of the 14-byte file header, part of the header after
    // it, and all but the last byte.
    for (size_t cut : {size_t(0), size_t(10), size_t(20), damaged.size() - 1}) {
        std::vector<uint8> part(damaged.begin(), damaged.begin() + long(cut));
        EXPECT_EQ(ReadBMP(part), nullptr) << "cut at " << cut;
    }
    // A header that claims a huge picture is refused before any allocation.
    std::vector<uint8> huge = damaged;
    // A BMP stores its width from byte 18 and its height from byte 22, low byte first. Bytes ff ff
    // 00 make the width 65535, and the low half of the height is set the same way, while the data
    // stays that of a 5 by 3 picture.
    huge[18] = 0xff;
    huge[19] = 0xff;
    huge[20] = 0x00;
    huge[22] = 0xff;
    huge[23] = 0xff;
    EXPECT_EQ(ReadBMP(huge), nullptr);
}

// ---- text -------------------------------------------------------------------------------------

constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Measuring, rendering and the font cache are checked against each other and against loose bounds,
// since exact pixel values would depend on the installed font and on FreeType.
TEST_F(Toolkit, FreeTypeMeasuresAndRendersAKnownString)
{
    ASSERT_EQ(AG_TextInit(), 0);
    std::vector<uint8> bytes = ReadFileBytes(kDejaVuSans);
    ASSERT_FALSE(bytes.empty());
    AG_Font* font = AG_FontFromMemory("DejaVu", 20, 0, bytes.data(), bytes.size(), nullptr);
    ASSERT_NE(font, nullptr) << AG_GetError();
    int w1, h1, w2, h2;
    AG_TextSizeFont(font, "i", &w1, &h1);
    AG_TextSizeFont(font, "WWWW", &w2, &h2);
    EXPECT_GT(w1, 0);
    // In a proportional font one W is wider than one i, so four of them must exceed four times its
    // width.
    EXPECT_GT(w2, 4 * w1);
    EXPECT_EQ(h1, font->height);
    EXPECT_GE(font->height, 20);
    AG_Surface* su = AG_TextRenderFont(font, "Hello", AG_Color{255, 255, 255, 255});
    ASSERT_NE(su, nullptr);
    int wHello, hHello;
    AG_TextSizeFont(font, "Hello", &wHello, &hHello);
    EXPECT_EQ(su->w, wHello);
    EXPECT_EQ(su->h, hHello);
    int covered = 0;
    for (int y = 0; y < su->h; ++y) {
        for (int x = 0; x < su->w; ++x) {
            // Four bytes make a pixel, and the last is its alpha. Rows are found by the pitch,
            // which need not be four times the width.
            covered += su->pixels[y * su->pitch + x * 4 + 3] > 128 ? 1 : 0;
        }
    }
    // Ink, but far from all of the box.
    EXPECT_GT(covered, su->w * su->h / 20);
    EXPECT_LT(covered, su->w * su->h / 2);
    AG_SurfaceFree(su);
    EXPECT_EQ(AG_FontCacheFind("DejaVu", 20, 0), font);
    // Finding the font in the cache took a second reference, so it has to be released twice. The
    // last release also takes it out of the cache.
    EXPECT_EQ(font->nRefs, 2);
    AG_FontRelease(font);
    AG_FontRelease(font);
    EXPECT_EQ(AG_FontCacheFind("DejaVu", 20, 0), nullptr);

    // Kept widths belong to their font: many texts measured in two sizes stay apart, and a font
    // loaded after one was released (perhaps at its address) measures with its own size.
    AG_Font* small = AG_FontFromMemory("DejaVu", 10, 0, bytes.data(), bytes.size(), nullptr);
    AG_Font* large = AG_FontFromMemory("DejaVu", 20, 0, bytes.data(), bytes.size(), nullptr);
    ASSERT_TRUE(small != nullptr && large != nullptr);
    std::vector<int> widths[2];
    for (int pass = 0; pass < 2; ++pass) {
        // The first pass measures and the second may use kept widths. 600 texts in two fonts are
        // enough to fill and reuse many entries, and both passes must agree.
        for (int i = 0; i < 600; ++i) {
            const std::string text = "Setting " + std::to_string(i);
            int ws, wl;
            AG_TextSizeFont(small, text.c_str(), &ws, nullptr);
            AG_TextSizeFont(large, text.c_str(), &wl, nullptr);
            EXPECT_LT(ws, wl) << text;
            widths[pass].push_back(ws);
            widths[pass].push_back(wl);
        }
    }
    EXPECT_EQ(widths[0], widths[1]);
    int wSmall = 0;
    AG_TextSizeFont(small, "Setting 7", &wSmall, nullptr);
    // Released before the next font is loaded, so that the new one may get the same address. A
    // width kept by address alone would then come back for the wrong size.
    AG_FontRelease(small);
    AG_Font* larger = AG_FontFromMemory("DejaVu", 30, 0, bytes.data(), bytes.size(), nullptr);
    ASSERT_NE(larger, nullptr);
    int wLarger = 0;
    AG_TextSizeFont(larger, "Setting 7", &wLarger, nullptr);
    // Size 30 should be about three times as wide as size 10. Asking for more than twice leaves
    // room for rounding.
    EXPECT_GT(wLarger, 2 * wSmall);
    AG_FontRelease(larger);
    AG_FontRelease(large);

    // Damaged bytes are refused (no crash, null).
    std::vector<uint8> damaged(bytes.begin(), bytes.begin() + 100);
    EXPECT_EQ(AG_FontFromMemory("Bad", 20, 0, damaged.data(), damaged.size(), nullptr), nullptr);
}

// Labels, check boxes and lists may keep their measured sizes. Every change of text or font has to
// make them measure again, even when a new font takes the address of an old one.
TEST_F(Toolkit, KeptTextMeasuresFollowTheTextAndTheFont)
{
    ASSERT_EQ(AG_TextInit(), 0);
    std::vector<uint8> bytes = ReadFileBytes(kDejaVuSans);
    ASSERT_FALSE(bytes.empty());
    AG_Font* small = AG_FontFromMemory("DejaVu", 10, 0, bytes.data(), bytes.size(), nullptr);
    AG_Font* large = AG_FontFromMemory("DejaVu", 20, 0, bytes.data(), bytes.size(), nullptr);
    ASSERT_TRUE(small != nullptr && large != nullptr);
    AG_Window* win = AG_WindowNew(0);
    AG_Label* lbl = AG_LabelNewS(win, 0, "ab");
    AG_Checkbox* cb = AG_CheckboxNew(win, 0, "Enabled");
    // The list has no parent, so it does not get the window's font. It needs its own AG_SetFont
    // each time and its own destruction at the end.
    AG_Tlist* tl = AG_TlistNew(nullptr, 0);
    AG_TlistAdd(tl, "Low", nullptr);
    AG_TlistAdd(tl, "Highest", nullptr);
    // What each widget must ask for in a font: the texts measured afresh.
    auto expect = [&](AG_Font* font, const char* labelText, const char* what) {
        // The expected sizes are measured directly with the font and not read from a widget. A
        // list asks for its widest item, so "Highest" counts and "Low" does not.
        int w, h, wCheck, wItem;
        AG_TextSizeFont(font, labelText, &w, &h);
        AG_TextSizeFont(font, "Enabled", &wCheck, nullptr);
        AG_TextSizeFont(font, "Highest", &wItem, nullptr);
        AG_SizeReq r;
        AG_WidgetSizeReq(lbl, &r);
        EXPECT_EQ((std::vector<int>{r.w, r.h}), (std::vector<int>{w + 4, h + 2})) << what << ": label";
        AG_WidgetSizeReq(cb, &r);
        EXPECT_EQ(r.w, font->height + 4 + wCheck) << what << ": check box";
        AG_WidgetSizeReq(tl, &r);
        EXPECT_EQ(r.w, wItem + 8) << what << ": list";
    };
    AG_SetFont(win, small);
    AG_SetFont(tl, small);
    expect(small, "ab", "first");
    expect(small, "ab", "asked again");
    AG_LabelText(lbl, "abcdef");
    expect(small, "abcdef", "the label's text changed");
    AG_SetFont(win, large);
    AG_SetFont(tl, large);
    expect(large, "abcdef", "another font");
    // A font released and another loaded (perhaps at its address) is measured anew.
    AG_SetFont(win, small);
    // Both go back to the small font first, so that no widget still holds the large one when it is
    // released.
    AG_SetFont(tl, small);
    AG_FontRelease(large);
    AG_Font* larger = AG_FontFromMemory("DejaVu", 30, 0, bytes.data(), bytes.size(), nullptr);
    ASSERT_NE(larger, nullptr);
    AG_SetFont(win, larger);
    AG_SetFont(tl, larger);
    expect(larger, "abcdef", "a font loaded after one was released");
    AG_ObjectDestroy(tl);
    AG_WindowDetach(win);
    AG_WindowProcessQueued();
    // The fonts are released only after the widgets that used them are gone.
    AG_FontRelease(larger);
    AG_FontRelease(small);
}

TEST_F(Toolkit, LabelAndCheckBoxTextsOfEveryLengthSurviveEveryChange)
{
    // Short texts live in the widget, long ones in blocks of their own: every change between
    // the two keeps the text and frees each block once (AddressSanitizer sees a bad free).
    const std::string longText(200, 'x');
    const std::string edge31(31, 'e');
    const std::string edge32(32, 'f');
    AG_Window* win = AG_WindowNew(0);
    AG_Label* lbl = AG_LabelNewS(win, 0, longText.c_str());
    EXPECT_EQ(std::string(lbl->text), longText);
    // The order makes the text grow and shrink in turn: short to 200 characters, then empty, 31,
    // 32, 200 again and at last a single one.
    const char* kTexts[] = {"short", longText.c_str(), "", edge31.c_str(), edge32.c_str(), longText.c_str(), "x"};
    for (const char* text : kTexts) {
        AG_LabelText(lbl, "%s", text);
        EXPECT_EQ(std::string(lbl->text), text);
    }
    // The label's own text as an argument of its new text.
    AG_LabelText(lbl, "%s-%s", lbl->text, lbl->text);
    // The arguments pointed into the very text being replaced, so the new text has to be complete
    // before the old one is given up.
    EXPECT_STREQ(lbl->text, "x-x");
    AG_LabelText(lbl, "%s%s", longText.c_str(), lbl->text);
    EXPECT_EQ(std::string(lbl->text), longText + "x-x");
    for (const char* label : {"Enabled", longText.c_str(), edge32.c_str()}) {
        AG_Checkbox* cb = AG_CheckboxNew(win, 0, label);
        EXPECT_STREQ(cb->label, label);
        AG_ObjectDestroy(cb);
    }
    // A check box without a label keeps a null pointer and not an empty string. It goes together
    // with its window.
    EXPECT_EQ(AG_CheckboxNew(win, 0, nullptr)->label, nullptr);
    AG_WindowDetach(win);
}

// The metrics of this font are known, so the sizes can be checked exactly, which an installed font
// would not allow.
TEST_F(Toolkit, TheTestsOwnTinyFontMeasuresByItsMetricsAndItsDamagedCopyIsRefused)
{
    ASSERT_EQ(AG_TextInit(), 0);
    std::vector<uint8> tiny = ReadFileBytes(std::string(ZAD_TEST_DATA_DIR) + "/tiny.ttf");
    ASSERT_FALSE(tiny.empty());
    // At 100 pixels an em the numbers are easy to follow: an advance of 600 units becomes 60
    // pixels, two make 120, and 800 above plus 200 below the baseline make 100.
    AG_Font* font = AG_FontFromMemory("Tiny", 100, 0, tiny.data(), tiny.size(), nullptr);
    ASSERT_NE(font, nullptr) << AG_GetError();
    int w, h;
    AG_TextSizeFont(font, "AA", &w, &h);
    EXPECT_EQ(w, 120) << "two advances of 600 units at 100 pixels an em";
    EXPECT_EQ(h, 100) << "ascender 800 and descender -200";
    AG_Surface* su = AG_TextRenderFont(font, "A", AG_Color{10, 20, 30, 255});
    ASSERT_NE(su, nullptr);
    // The box glyph: inked inside (x 0..49, from 70 above the baseline at 80), clear to its right.
    EXPECT_EQ(su->pixels[40 * su->pitch + 25 * 4 + 3], 255);
    EXPECT_EQ(su->pixels[40 * su->pitch + 25 * 4 + 0], 10);
    // Column 55 lies beyond the ink, which ends at 49, but still within the advance of 60, so it
    // is part of the surface and must be clear.
    EXPECT_EQ(su->pixels[40 * su->pitch + 55 * 4 + 3], 0);
    AG_SurfaceFree(su);
    AG_FontRelease(font);
    std::vector<uint8> damaged = ReadFileBytes(std::string(ZAD_TEST_DATA_DIR) + "/damaged.ttf");
    ASSERT_FALSE(damaged.empty());
    EXPECT_EQ(AG_FontFromMemory("Damaged", 20, 0, damaged.data(), damaged.size(), nullptr), nullptr);
    // The capital letter shows that the message uses the name passed in by the caller, since the
    // file's own name is in lower case.
    EXPECT_NE(std::string(AG_GetError()).find("Damaged"), std::string::npos);
}

} // namespace
