// ctest-process: shared
#include "framework/delegate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records every call as "<tag>" or "<tag>:<argument>" into a shared log.
class Listener {
public:
    // The log is borrowed, not owned: it must outlive the listener, and several listeners share
    // one so that their calls appear in a single order.
    Listener(std::vector<std::string>* log, const char* tag) : m_log(log), m_tag(tag) {}
    virtual ~Listener() = default;

    virtual void OnEvent() { m_log->push_back(m_tag); }
    // The argument arrives untyped, so the raising test has to pass zero-terminated text.
    void OnPtr(void* p) { m_log->push_back(m_tag + ":" + static_cast<const char*>(p)); }
    // Logs the value before raising it, so the next callback of the same event sees the changed
    // one: 2 for the first listener, 3 for the second.
    void OnInt(int32& v)
    {
        m_log->push_back(m_tag + ":" + std::to_string(v));
        ++v;
    }
    // Flips the caller's variable after logging it, so two listeners on one raise log true and
    // then false.
    void OnBool(bool& b)
    {
        m_log->push_back(m_tag + (b ? ":true" : ":false"));
        b = !b;
    }
    // Writes its tag back under "seen", which lets a test tell the caller's own dictionary from a
    // copy.
    void OnDict(zadDict& d)
    {
        zadStr value;
        d.GetString("state", value);
        m_log->push_back(m_tag + ":" + value.c_str());
        d.Set("seen", m_tag.c_str());
    }
    void OnUser(uint64& id, zadStr& name) { m_log->push_back(m_tag + ":" + std::to_string(id) + "=" + name.c_str()); }

    std::vector<std::string>* m_log;
    std::string m_tag;
};

// Logs "!" behind the tag, so the log tells whether the override or the base method ran.
class LoudListener : public Listener {
public:
    using Listener::Listener;
    void OnEvent() override { m_log->push_back(m_tag + "!"); }
};

// GoogleTest builds a new fixture for each test, so the table and the log start empty. The
// callbacks refer to the listeners by address, so these must stay alive as long as they are
// connected and may be called.
class DelegateTableTest : public testing::Test {
protected:
    // Clears the log first, so the result covers this raise alone, and returns a copy that later
    // raises do not change.
    std::vector<std::string> Raise(const char* name)
    {
        log.clear();
        table.Execute(name);
        return log;
    }
    void Connect(Listener& l, const char* name = "OnTick") { table.Add(name, &l, &Listener::OnEvent); }

    zadDelegateTable table;
    std::vector<std::string> log;
    Listener p{&log, "P"}, q{&log, "Q"}, r{&log, "R"}, s{&log, "S"};
    using Calls = std::vector<std::string>;
};

TEST_F(DelegateTableTest, CallbacksRunInConnectionOrder)
{
    Connect(p);
    Connect(q);
    Connect(r);
    EXPECT_EQ(Raise("OnTick"), (Calls{"P", "Q", "R"}));
    // Count goes by event name, not by callback: three callbacks under one name make one entry,
    // and Find gives the first of them.
    EXPECT_EQ(table.Count(), 1u);
    EXPECT_EQ(table.Find("OnTick")->GetOwner(), &p);
    // Raising a name that nobody connected to is no error and calls nothing.
    EXPECT_EQ(Raise("OnDraw"), Calls{});
}

TEST_F(DelegateTableTest, RemovalKeepsTheListAndItsTail)
{
    // Each case starts from P, Q, R in a new table, removes some of them and then connects S. The
    // place where S turns up shows whether the end of the list is still known.
    struct Case {
        const char* name;
        std::vector<Listener*> removed;
        Calls expected; // after removal, and S connected afterwards
    };
    const Case cases[] = {
        {"first", {&p}, {"Q", "R", "S"}},
        {"middle", {&q}, {"P", "R", "S"}},
        {"last", {&r}, {"P", "Q", "S"}},
        {"first two", {&p, &q}, {"R", "S"}},
        {"last two", {&r, &q}, {"P", "S"}},
        {"all", {&p, &q, &r}, {"S"}},
        {"unknown owner", {&s}, {"P", "Q", "R", "S"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zadDelegateTable fresh;
        for (Listener* l : {&p, &q, &r}) {
            fresh.Add("OnTick", l, &Listener::OnEvent);
        }
        // S is not connected at this point, so the "unknown owner" case asks for a removal that
        // must leave the list whole.
        for (Listener* l : c.removed) {
            fresh.Remove("OnTick", l);
        }
        // A stale end of the list would show here: once R is removed, S must be attached behind Q
        // and not behind the removed R.
        fresh.Add("OnTick", &s, &Listener::OnEvent);
        log.clear();
        fresh.Execute("OnTick");
        EXPECT_EQ(log, c.expected);
        // A first callback that is alone keeps no last link; one with successors does.
        zadDelegateCallbackBase* first = fresh.Find("OnTick");
        ASSERT_NE(first, nullptr);
        // The expected list includes S, so only the "all" case has size 1 and wants both links
        // empty. The two links are set together or not at all.
        EXPECT_EQ(first->m_pLast.IsValid(), c.expected.size() > 1);
        EXPECT_EQ(first->m_pNext.IsValid(), c.expected.size() > 1);
    }
}

TEST_F(DelegateTableTest, RemovingTheOnlyCallbackRemovesTheEntry)
{
    Connect(p);
    table.Remove("OnTick", &p);
    // The entry goes with its last callback, so Find gives null rather than an empty list.
    EXPECT_EQ(table.Find("OnTick"), nullptr);
    EXPECT_EQ(table.Count(), 0u);
    // Unknown names and owners are ignored.
    table.Remove("OnTick", &p);
    table.Remove("Nothing", &q);
    // A null name is accepted too and changes nothing.
    table.Remove(nullptr, &q);
    EXPECT_EQ(Raise("OnTick"), Calls{});
}

TEST_F(DelegateTableTest, ConnectingTwiceCallsTwiceAndNeedsTwoRemovals)
{
    Connect(p);
    Connect(q);
    Connect(p);
    EXPECT_EQ(Raise("OnTick"), (Calls{"P", "Q", "P"}));
    // One Remove takes out only the first callback of that owner, so P, Q, P becomes Q, P. An
    // owner connected twice must be removed twice before it is destroyed, or the table would still
    // call it.
    table.Remove("OnTick", &p);
    EXPECT_EQ(Raise("OnTick"), (Calls{"Q", "P"}));
    table.Remove("OnTick", &p);
    EXPECT_EQ(Raise("OnTick"), (Calls{"Q"}));
}

TEST_F(DelegateTableTest, NamesAreCaseSensitive)
{
    Connect(p, "OnTick");
    Connect(q, "ontick");
    EXPECT_EQ(Raise("OnTick"), (Calls{"P"}));
    EXPECT_EQ(Raise("ontick"), (Calls{"Q"}));
    EXPECT_EQ(Raise("ONTICK"), Calls{});
}

TEST_F(DelegateTableTest, EachArgumentListReachesItsCallbacks)
{
    table.Add("OnTick", &p, &Listener::OnEvent);
    table.Add("OnCount", &q, &Listener::OnInt);
    table.Add("OnText", &r, &Listener::OnPtr);
    table.Add("OnFlag", &s, &Listener::OnBool);
    EXPECT_EQ(Raise("OnTick"), (Calls{"P"}));

    log.clear();
    int32 value = 7;
    table.Execute("OnCount", value);
    EXPECT_EQ(log, (Calls{"Q:7"}));
    EXPECT_EQ(value, 8); // passed by reference

    log.clear();
    char text[] = "event";
    // Pointer arguments go through ExecutePtr and arrive as void*, still pointing to the caller's
    // text.
    table.ExecutePtr("OnText", text);
    EXPECT_EQ(log, (Calls{"R:event"}));

    log.clear();
    bool flag = true;
    table.Execute("OnFlag", flag);
    EXPECT_EQ(log, (Calls{"S:true"}));
    EXPECT_FALSE(flag);
}

// One name has one argument list: a callback that takes another is caught where it is connected,
// and a raise with arguments its callbacks do not take where it is raised (with assertions on).
TEST(DelegateTableDeathTest, AnArgumentListOtherThanTheEventsIsReported)
{
    // Without assertions the mismatches below would not end the child process, so there would be
    // nothing to observe.
    if (!kDelegateChecksArguments) {
        GTEST_SKIP() << "built without assertions";
    }
    std::vector<std::string> log;
    Listener a(&log, "A"), b(&log, "B");
    // The first callback settles the argument list of the name, so the second Add fails before any
    // raise.
    EXPECT_EXIT(
        {
            zadDelegateTable table;
            table.Add("OnFilterChange", &a, &Listener::OnBool);
            table.Add("OnFilterChange", &b, &Listener::OnEvent);
        },
        testing::ExitedWithCode(3), "Condition: a callback takes the argument list of the others of its event name");
    // Connecting is fine here, with a single callback that takes nothing; the mismatch appears
    // only when the event is raised with a bool.
    EXPECT_EXIT(
        {
            zadDelegateTable table;
            table.Add("OnFilterChange", &b, &Listener::OnEvent);
            bool nearest = true;
            table.Execute("OnFilterChange", nearest);
        },
        testing::ExitedWithCode(3), "Condition: a callback takes the argument list its event is raised with");
    // Matching ones run as ever.
    zadDelegateTable table;
    table.Add("OnFilterChange", &a, &Listener::OnBool);
    table.Add("OnFilterChange", &b, &Listener::OnBool);
    bool nearest = true;
    table.Execute("OnFilterChange", nearest);
    // A logs true and flips the shared variable, so B, called after it, logs false.
    EXPECT_EQ(log, (std::vector<std::string>{"A:true", "B:false"}));
}

TEST_F(DelegateTableTest, DictionaryAndUserNameArgumentsReachTheCallbacks)
{
    table.Add("SetPresence", &p, &Listener::OnDict);
    table.Add("OnUserNameUpdate", &q, &Listener::OnUser);
    zadDict presence;
    presence.Add("state", "menu");
    table.Execute("SetPresence", presence);
    // Too large for 32 bits, so an id cut short on the way would show in the log.
    uint64 id = 12345678901234ull;
    zadStr name("pilot");
    table.Execute("OnUserNameUpdate", id, name);
    EXPECT_EQ(log, (Calls{"P:menu", "Q:12345678901234=pilot"}));
    zadStr seen;
    EXPECT_TRUE(presence.GetString("seen", seen));
    EXPECT_STREQ(seen.c_str(), "P");
}

TEST_F(DelegateTableTest, VirtualHandlersDispatchToTheOverride)
{
    LoudListener loud(&log, "L");
    // The pointer names the base method, but a call through a pointer to a virtual member still
    // picks the override, hence "L!" and not "L". The cast gives Add an object pointer of the
    // class that the method belongs to.
    table.Add("OnTick", static_cast<Listener*>(&loud), &Listener::OnEvent);
    EXPECT_EQ(Raise("OnTick"), (Calls{"L!"}));
}

// Listeners that change the table while an event is being raised.
class Mutator : public Listener {
public:
    // The table is borrowed and must be the one this listener is connected to; otherwise its
    // changes miss the raise in progress.
    Mutator(std::vector<std::string>* log, const char* tag, zadDelegateTable* table)
        : Listener(log, tag), m_table(table)
    {
    }
    // Drops the very callback that is being executed. The listener itself belongs to the test and
    // lives on; only its place in the table goes.
    void RemoveSelf()
    {
        m_log->push_back(m_tag);
        m_table->Remove("OnTick", this);
    }
    void RemoveOther()
    {
        m_log->push_back(m_tag);
        m_table->Remove("OnTick", m_other);
    }
    // Adds once per call, so a second raise would connect m_other a second time.
    void AddOther()
    {
        m_log->push_back(m_tag);
        m_table->Add("OnTick", m_other, &Listener::OnEvent);
    }
    zadDelegateTable* m_table;
    // The target of RemoveOther and AddOther, to be set before the raise; RemoveSelf does not use
    // it.
    Listener* m_other = nullptr;
};

TEST_F(DelegateTableTest, ACallbackMayRemoveItselfDuringTheRaise)
{
    for (int position = 0; position < 3; ++position) {
        SCOPED_TRACE(position);
        zadDelegateTable fresh;
        log.clear();
        Mutator m(&log, "M", &fresh);
        std::vector<Listener*> order = {&p, &q};
        // Gives M, P, Q, then P, M, Q, then P, Q, M, so the removal strikes the head, the middle
        // and the end of the list while the walk stands on it.
        order.insert(order.begin() + position, &m);
        for (Listener* l : order) {
            if (l == &m) {
                fresh.Add("OnTick", &m, &Mutator::RemoveSelf);
            } else {
                fresh.Add("OnTick", l, &Listener::OnEvent);
            }
        }
        fresh.Execute("OnTick");
        // Three calls show that the walk goes on past the removed callback: with M in front, P and
        // Q still run after it is gone.
        EXPECT_EQ(log.size(), 3u);
        log.clear();
        fresh.Execute("OnTick");
        EXPECT_EQ(log, (Calls{"P", "Q"}));
    }
}

TEST_F(DelegateTableTest, RemovingALaterCallbackDuringTheRaiseSkipsIt)
{
    Mutator m(&log, "M", &table);
    m.m_other = &q;
    Connect(p);
    table.Add("OnTick", &m, &Mutator::RemoveOther);
    Connect(q);
    Connect(r);
    // Q is still ahead of the walk when M removes it, so it never runs. R shows that the walk
    // carries on beyond the gap.
    EXPECT_EQ(Raise("OnTick"), (Calls{"P", "M", "R"}));
}

TEST_F(DelegateTableTest, ACallbackAddedDuringTheRaiseRunsInTheSameRaise)
{
    Mutator m(&log, "M", &table);
    m.m_other = &s;
    table.Add("OnTick", &m, &Mutator::AddOther);
    Connect(p);
    // S is attached behind P and so runs after it. Its own handler adds nothing, which lets the
    // raise come to an end.
    EXPECT_EQ(Raise("OnTick"), (Calls{"M", "P", "S"}));
    // The last callback adding one: the walk has not passed it yet either.
    zadDelegateTable last;
    Mutator n(&log, "N", &last);
    n.m_other = &s;
    last.Add("OnTick", &p, &Listener::OnEvent);
    last.Add("OnTick", &n, &Mutator::AddOther);
    log.clear();
    last.Execute("OnTick");
    EXPECT_EQ(log, (Calls{"P", "N", "S"}));
}

TEST_F(DelegateTableTest, RemovedCallbacksAreReleased)
{
    zadSharedPtr<zadDelegateCallbackBase> cb = zadMakeDelegate("OnTick", &p, &Listener::OnEvent);
    table.Add(cb);
    Connect(q);
    // One reference is cb itself and the table holds at least one more; how many it uses
    // internally is left open.
    EXPECT_GE(cb.StrongCount(), 2);
    table.Remove("OnTick", &p);
    // Exactly one means that cb alone is left: no link in the remaining list still holds the
    // removed callback.
    EXPECT_EQ(cb.StrongCount(), 1);
    EXPECT_STREQ(table.Find("OnTick")->GetName().c_str(), "OnTick");
}

TEST_F(DelegateTableTest, TablesAreIndependent)
{
    zadDelegateTable& render = zadDelegateTable::GetRender();
    zadDelegateTable& game = zadDelegateTable::GetGlobal();
    zadDelegateTable& ui = zadDelegateTable::GetUI();
    zadDelegateTable& social = zadDelegateTable::GetSocial();
    EXPECT_NE(&render, &game);
    EXPECT_NE(&ui, &game);
    EXPECT_NE(&social, &render);
    EXPECT_EQ(&render, &zadDelegateTable::GetRender());

    render.Add("OnShutdown", &p, &Listener::OnEvent);
    game.Add("OnShutdown", &q, &Listener::OnEvent);
    game.Add("OnTick", &r, &Listener::OnEvent);
    ui.Add("OnTick", &s, &Listener::OnEvent);
    render.Execute("OnShutdown");
    game.Execute("OnTick");
    ui.Execute("OnTick");
    EXPECT_EQ(log, (Calls{"P", "R", "S"}));
    // These tables are shared and outlive the fixture, while the listeners do not. Each connection
    // has to be undone here, or a later raise of the same name would call a destroyed listener.
    render.Remove("OnShutdown", &p);
    game.Remove("OnShutdown", &q);
    game.Remove("OnTick", &r);
    ui.Remove("OnTick", &s);
    EXPECT_EQ(game.Find("OnShutdown"), nullptr);
}

TEST_F(DelegateTableTest, ConnectionDisconnectsWhenDestroyed)
{
    table.Add("OnHudStyleChange", &p, &Listener::OnInt);
    {
        // The inner scope sets the life of the connection: leaving it removes Q, while P,
        // connected by a plain Add, stays.
        zadDelegateConnection connection(&table, "OnHudStyleChange", &q, &Listener::OnInt);
        int32 style = 2;
        table.Execute("OnHudStyleChange", style);
        EXPECT_EQ(log, (Calls{"P:2", "Q:3"}));
    }
    int32 style = 3;
    log.clear();
    table.Execute("OnHudStyleChange", style);
    EXPECT_EQ(log, (Calls{"P:3"}));
}

TEST(DelegateTableDeathTest, ABrokenListIsReported)
{
    std::vector<std::string> log;
    Listener a(&log, "A"), b(&log, "B"), c(&log, "C");
    auto first = zadMakeDelegate("OnTick", &a, &Listener::OnEvent);
    // Linked by hand, the first callback has a successor but no last link, a state that Add and
    // Remove do not leave behind. Append needs the last link to find the end, so it must assert.
    first->m_pNext = zadMakeDelegate("OnTick", &b, &Listener::OnEvent); // next but no last
    EXPECT_EXIT(first->Append(zadMakeDelegate("OnTick", &c, &Listener::OnEvent)), testing::ExitedWithCode(3),
                "Condition: m_pLast.Get\\(\\)");
}

} // namespace
