// ctest-process: shared
// ctest-labels: threads
#include "core/interpolants.h"

#include "core/cvar.h"
#include "core/parallelJobs.h"
#include "core/stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

// Checks interpolants, which blend a value stored at the last tic with a live value they point to,
// and the manager that stores, times and updates them. The first tests use local interpolants and
// local managers with fixed clock values, so their results can be worked out by hand. The fixture
// tests link many interpolants into the global manager and run its update on the job system,
// comparing the results with inline calculations. The global manager, cvars and statistics are
// shared between tests, so each test has to leave the list empty and the job manager shut down.
extern zadCvar cl_interpolation;
extern zadCvar jobs_enable;
extern zadCvar jobs_concurrentThreads;

namespace {

// Compares representations, not values: 0.0f and -0.0f differ here although == calls them equal,
// and a NaN matches an identical NaN.
bool SameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof(float)) == 0;
}

TEST(InterpolantTest, ValuesPerType)
{
    // float
    float liveF = 10.0f;
    zadInterpolant<float> f;
    f.m_pRefValue = &liveF;
    // Reset takes the live 10 as the starting value, so after the live value moves to 20 a
    // fraction of 0.25 gives 10 + 10 * 0.25 = 12.5.
    f.Reset();
    liveF = 20.0f;
    f.Interpolate(0.25f);
    EXPECT_EQ(f.GetCurrent(), 12.5f);

    // vector
    zadVec3 liveV(1.0f, 2.0f, 3.0f);
    zadInterpolant<zadVec3> v;
    v.m_pRefValue = &liveV;
    v.StorePrevious();
    liveV = zadVec3(3.0f, -2.0f, 5.0f);
    v.Interpolate(0.5f);
    EXPECT_EQ(v.GetCurrent().x, 2.0f);
    EXPECT_EQ(v.GetCurrent().y, 0.0f);
    EXPECT_EQ(v.GetCurrent().z, 4.0f);

    // angle: the shorter way through pi, not through 0
    zadAngle liveA(3.0f);
    zadInterpolant<zadAngle> a;
    a.m_pRefValue = &liveA;
    a.StorePrevious();
    liveA = -3.0f;
    a.Interpolate(0.5f);
    // From 3.0 to -3.0 the short way is about 0.283 forward, so the midpoint lies at pi. Rounding
    // and wrapping may leave it on either side of the seam, as pi or -pi, hence the absolute
    // value.
    EXPECT_NEAR(std::fabs(static_cast<float>(a.GetCurrent())), 3.1415927f, 1e-6f);

    // quaternion and matrix equal their inline computations
    zadQuat liveQ(0.3f, 0.0f, 0.0f, 1.0f);
    zadInterpolant<zadQuat> q;
    q.m_pRefValue = &liveQ;
    q.StorePrevious();
    // The copy has to be taken before the live quaternion changes, because it is the start point
    // of the expected Slerp.
    const zadQuat prevQ = liveQ;
    liveQ = zadQuat(1.2f, 0.0f, 1.0f, 0.0f);
    q.Interpolate(0.3f);
    const zadQuat expectQ = prevQ.Slerp(liveQ, 0.3f);
    EXPECT_TRUE(SameBits(q.GetCurrent().x, expectQ.x) && SameBits(q.GetCurrent().w, expectQ.w));

    zadMatrix liveM;
    liveM.RotateZ(0.5f);
    zadInterpolant<zadMatrix> m;
    m.m_pRefValue = &liveM;
    m.StorePrevious();
    zadMatrix expectM = liveM;
    liveM.RotateX(0.7f);
    m.Interpolate(0.6f);
    // Matrix Interpolate works in place: expectM goes in holding the previous matrix and comes out
    // holding the blend.
    expectM.Interpolate(liveM, 0.6f);
    EXPECT_EQ(std::memcmp(&m.GetCurrent(), &expectM, sizeof(zadMatrix)), 0);
}

TEST(InterpolantDeathTest, UnboundLiveValue)
{
    zadInterpolant<float> f;
    // EXPECT_DEATH runs its statement in a child process, so f survives for the second check. The
    // pattern requires the failure message to name the unbound pointer.
    EXPECT_DEATH(f.StorePrevious(), "m_pRefValue");
    EXPECT_DEATH(f.Reset(), "m_pRefValue");
}

TEST(InterpolantTest, TickClock)
{
    zadInterpolantManagerLocal manager;
    manager.SetTickRate(60.0f);
    EXPECT_EQ(manager.GetTicsPerMillisecond(), 0.06f);
    // 1000 ms * 0.06 is tic 60; the next one, 61 / 0.06, falls at 1016.67 and is cut to 1016,
    // which leaves a tic of 16 ms.
    EXPECT_EQ(manager.BeginTickAt(1000), 16);
    EXPECT_EQ(manager.GetNextTicTime(), 1016u);
    EXPECT_EQ(manager.GetLastTicTime(), 1000u);

    // Right after the tic began, nothing of it has passed; at and beyond the next tic all of it.
    struct Case {
        uint64 now;
        uint64 drawTime;
        float fraction;
    };
    const Case cases[] = {
        {1000, 0, 0.0f}, {1004, 0, 0.25f}, {1008, 4, 0.75f}, {1016, 0, 1.0f}, {1010, 6, 1.0f}, {1500, 0, 1.0f},
    };
    for (const Case& c : cases) {
        manager.m_drawTime = c.drawTime;
        // The draw time is added to the clock before dividing by the tic length: 1008 + 4 is 12 ms
        // into a 16 ms tic, so 0.75. At 1500 the quotient would be far above 1 and is clamped.
        EXPECT_EQ(manager.GetFractionAt(c.now), c.fraction) << c.now << " + " << c.drawTime;
    }

    // Other rates follow the single-precision formula.
    manager.SetTickRate(35.0f);
    const float tpm = 35.0f * 100.0f / 100000.0f;
    // The expression must stay in float and in this order to round the same way. Here it gives
    // about 123485.57, cut to 123485, so the tic lasts 28 ms.
    const uint64 expected = static_cast<uint64>((static_cast<float>(123457) * tpm + 1.0f) / tpm);
    EXPECT_EQ(manager.BeginTickAt(123457), static_cast<int64>(expected - 123457));

    // Without a tic rate the tic has no length and the fraction is 0 at its start.
    zadInterpolantManagerLocal unset;
    EXPECT_EQ(unset.BeginTickAt(500), 0);
    // With a zero-length tic there is nothing to divide by: the start itself counts as 0 and a
    // millisecond later the tic is already complete.
    EXPECT_EQ(unset.GetFractionAt(500), 0.0f);
    EXPECT_EQ(unset.GetFractionAt(501), 1.0f);
}

TEST(InterpolantTest, MarkAndMeasure)
{
    zadInterpolantManagerLocal manager;
    const int64 mark = manager.MarkTime();
    EXPECT_EQ(manager.m_drawStart, static_cast<uint64>(mark));
    EXPECT_GE(manager.MeasureSinceMark(), 0);
    EXPECT_LT(manager.GetDrawTime(), 1000u);
}

// A set of interpolants of every kind linked into the global manager.
struct Objects {
    std::vector<float> liveF;
    std::vector<zadVec3> liveV;
    std::vector<zadAngle> liveA;
    std::vector<zadMatrix> liveM;
    std::vector<std::unique_ptr<zadInterpolant<float>>> f;
    std::vector<std::unique_ptr<zadInterpolant<zadVec3>>> v;
    std::vector<std::unique_ptr<zadInterpolant<zadAngle>>> a;
    std::vector<std::unique_ptr<zadInterpolant<zadMatrix>>> m;

    // The live vectors get their full size up front because the interpolants keep pointers into
    // them; growing one later would leave those pointers dangling. The interpolants are allocated
    // one by one, so their list nodes stay in place while the owning vectors grow. Members are
    // destroyed in reverse order, so the interpolants go before the values they point to.
    explicit Objects(int32 n) : liveF(n), liveV(n), liveA(n), liveM(n)
    {
        zadLinkList<zadInterpolantBase>& head = InterpolantManagerLocal().m_interpolants;
        for (int32 i = 0; i < n; ++i) {
            liveF[i] = static_cast<float>(i);
            liveV[i] = zadVec3(i * 0.5f, -i * 1.0f, 3.0f);
            // The starting angles cover more than a full turn, so with steps of 0.9 some of them
            // cross the seam at pi.
            liveA[i] = zadAngle(-3.1f + i * 0.01f);
            liveM[i].RotateY(i * 0.001f);
            f.emplace_back(new zadInterpolant<float>);
            f.back()->m_pRefValue = &liveF[i];
            f.back()->m_node.Add(head);
            v.emplace_back(new zadInterpolant<zadVec3>);
            v.back()->m_pRefValue = &liveV[i];
            v.back()->m_node.Add(head);
            a.emplace_back(new zadInterpolant<zadAngle>);
            a.back()->m_pRefValue = &liveA[i];
            a.back()->m_node.Add(head);
            m.emplace_back(new zadInterpolant<zadMatrix>);
            m.back()->m_pRefValue = &liveM[i];
            m.back()->m_node.Add(head);
        }
    }
    // The tic: store the previous values, then move every live value.
    void Tic(int32 step)
    {
        InterpolantManagerLocal().StorePreviousValues();
        for (size_t i = 0; i < liveF.size(); ++i) {
            liveF[i] += 1.5f + step;
            liveV[i] = liveV[i] + zadVec3(0.25f, 1.0f, -0.5f);
            liveA[i] = static_cast<float>(liveA[i]) + 0.9f;
            liveM[i].RotateZ(0.05f);
        }
    }
};

class InterpolantUpdateTest : public ::testing::Test {
protected:
    // The cvars are set before Init so that the job manager starts under the requested settings.
    // It must not be running already, so a test that calls this repeatedly shuts it down in
    // between.
    void Start(int32 threads, bool enable)
    {
        jobs_enable.Set(enable ? "1" : "0");
        jobs_concurrentThreads.SetInt(threads);
        ParallelJobManagerLocal().Init();
    }
    void TearDown() override
    {
        // A test may have shut the manager down itself, or a failed ASSERT may have returned
        // before it could, so both states are handled.
        if (ParallelJobManagerLocal().IsInit()) {
            ParallelJobManagerLocal().Shutdown();
        }
        jobs_enable.Set("1");
        jobs_concurrentThreads.Set("-1");
        cl_interpolation.Set("1");
        Stat_GetEngineGroup()->SetShown(0);
    }
};

TEST_F(InterpolantUpdateTest, UpdateEqualsTheInlineComputation)
{
    struct Case {
        int32 threads;
        bool enable;
    };
    for (const Case c : {Case{4, true}, Case{1, true}, Case{8, true}, Case{0, true}, Case{4, false}}) {
        Start(c.threads, c.enable);
        zadInterpolantManagerLocal& manager = InterpolantManagerLocal();
        manager.SetTickRate(60.0f);
        Objects objects(700); // several batches and a partial one
        Stat_GetEngineGroup()->SetShown(1);
        for (int32 frame = 0; frame < 5; ++frame) {
            objects.Tic(frame);
            manager.BeginTick();
            // A nonzero draw time moves the fraction off 0 even when no clock time passes between
            // BeginTick and Update.
            manager.m_drawTime = 5;
            manager.Update();
            // Update reads the real clock, so the fraction can't be predicted. It is read back and
            // used for the expected values.
            const float fraction = zadInterpolantManagerLocal::GetFrameFraction();
            EXPECT_GE(fraction, 0.0f);
            EXPECT_LE(fraction, 1.0f);
            EXPECT_EQ(Interpolant_GetCountStat().Get(), 4 * 700);
            for (size_t i = 0; i < objects.f.size(); ++i) {
                // Each one equals its own Interpolate with the frame's fraction.
                const float expectF =
                    objects.f[i]->GetPrevious() + (objects.liveF[i] - objects.f[i]->GetPrevious()) * fraction;
                ASSERT_TRUE(SameBits(objects.f[i]->GetCurrent(), expectF)) << i;
                const zadVec3& pv = objects.v[i]->GetPrevious();
                ASSERT_TRUE(SameBits(objects.v[i]->GetCurrent().y, pv.y + (objects.liveV[i].y - pv.y) * fraction));
                zadMatrix expectM = objects.m[i]->GetPrevious();
                expectM.Interpolate(objects.liveM[i], fraction);
                ASSERT_EQ(std::memcmp(&objects.m[i]->GetCurrent(), &expectM, sizeof(zadMatrix)), 0) << i;
                float expectA = objects.a[i]->GetPrevious().Interpolate(static_cast<float>(objects.liveA[i]), fraction);
                // The blended angle comes back as a plain float that may lie past pi, so it is
                // wrapped in place before being compared with the stored angle.
                zadAngle::Wrap(expectA);
                ASSERT_TRUE(SameBits(static_cast<float>(objects.a[i]->GetCurrent()), expectA)) << i;
            }
        }
        ParallelJobManagerLocal().Shutdown();
    }
}

TEST_F(InterpolantUpdateTest, InterpolationOffDrawsLiveValues)
{
    Start(2, true);
    Objects objects(50);
    objects.Tic(0);
    cl_interpolation.Set("0");
    InterpolantManagerLocal().Update();
    EXPECT_EQ(Interpolant_GetCountStat().Get(), 0);
    for (size_t i = 0; i < objects.f.size(); ++i) {
        EXPECT_EQ(objects.f[i]->GetCurrent(), objects.liveF[i]);
        // After the tic the previous value was 1.5 behind the live one, so equality here shows
        // that Update overwrites it too when interpolation is off.
        EXPECT_EQ(objects.f[i]->GetPrevious(), objects.liveF[i]);
        EXPECT_EQ(std::memcmp(&objects.m[i]->GetCurrent(), &objects.liveM[i], sizeof(zadMatrix)), 0);
    }
}

TEST_F(InterpolantUpdateTest, NoInterpolantsAndUnlinking)
{
    Start(2, true);
    InterpolantManagerLocal().Update();
    EXPECT_EQ(Interpolant_GetCountStat().Get(), 0);
    {
        Objects objects(3);
        InterpolantManagerLocal().Update();
        // Three objects of four kinds make 12. The count covers one update and doesn't add up, as
        // the return to 0 below shows.
        EXPECT_EQ(Interpolant_GetCountStat().Get(), 12);
    }
    // Destroyed interpolants have left the list.
    EXPECT_TRUE(InterpolantManagerLocal().m_interpolants.IsEmpty());
    InterpolantManagerLocal().Update();
    EXPECT_EQ(Interpolant_GetCountStat().Get(), 0);
}

// An interpolant of its own kind: the manager calls its StorePrevious.
class CountingInterpolant final : public zadInterpolantBase {
public:
    ~CountingInterpolant() = default;
    void Interpolate(float) override {}
    // Records the call by appending the id, so order must be set before the manager stores
    // previous values.
    void StorePrevious() override { order->push_back(id); }
    void Reset() override {}
    std::vector<int32>* order = nullptr;
    int32 id = 0;
};

// A vector interpolant whose StorePrevious is not the plain copy.
class OffsetVecInterpolant final : public zadInterpolantImpl<zadVec3> {
public:
    ~OffsetVecInterpolant() = default;
    // The stored value is one more than the live one on each axis, so 4 becomes 5. A manager that
    // copied the live value instead of calling this override would be noticed.
    void StorePrevious() override { m_previous = *m_pRefValue + zadVec3(1.0f, 1.0f, 1.0f); }
};

TEST(InterpolantTest, StorePreviousValuesStoresEveryKindAndCallsTheOthersInListOrder)
{
    std::vector<int32> order;
    CountingInterpolant first, last;
    first.order = last.order = &order;
    first.id = 1;
    last.id = 2;
    float liveF = 1.5f;
    zadVec3 liveV(1.0f, 2.0f, 3.0f);
    zadAngle liveA(0.5f);
    zadQuat liveQ(0.1f, 0.2f, 0.3f, 0.9f);
    zadMatrix liveM;
    liveM.RotateX(0.25f);
    zadVec3 liveO(4.0f, 5.0f, 6.0f);
    zadInterpolant<float> f;
    zadInterpolant<zadVec3> v;
    zadInterpolant<zadAngle> a;
    zadInterpolant<zadQuat> q;
    zadInterpolant<zadMatrix> m;
    OffsetVecInterpolant o;
    f.m_pRefValue = &liveF;
    v.m_pRefValue = &liveV;
    a.m_pRefValue = &liveA;
    q.m_pRefValue = &liveQ;
    m.m_pRefValue = &liveM;
    o.m_pRefValue = &liveO;
    zadLinkList<zadInterpolantBase>& head = InterpolantManagerLocal().m_interpolants;
    // The two recorders sit at the ends of the list with the other kinds between them, so the
    // recorded ids show that the order holds across the interpolants in the middle.
    first.m_node.Add(head);
    f.m_node.Add(head);
    v.m_node.Add(head);
    a.m_node.Add(head);
    q.m_node.Add(head);
    m.m_node.Add(head);
    o.m_node.Add(head);
    last.m_node.Add(head);
    for (int32 tic = 0; tic < 2; ++tic) {
        InterpolantManagerLocal().StorePreviousValues();
        EXPECT_TRUE(SameBits(f.GetPrevious(), liveF));
        EXPECT_EQ(std::memcmp(&v.GetPrevious(), &liveV, sizeof(zadVec3)), 0);
        EXPECT_TRUE(SameBits(static_cast<float>(a.GetPrevious()), static_cast<float>(liveA)));
        EXPECT_EQ(std::memcmp(&q.GetPrevious(), &liveQ, sizeof(zadQuat)), 0);
        EXPECT_EQ(std::memcmp(&m.GetPrevious(), &liveM, sizeof(zadMatrix)), 0);
        EXPECT_EQ(o.GetPrevious().x, liveO.x + 1.0f);
        // Every live value changes between the tics, so a value left over from the first one would
        // fail the second round.
        liveF = -liveF;
        liveV = liveV * 2.0f;
        liveA = 2.0f;
        liveQ = zadQuat(0.5f, 0.5f, 0.5f, 0.5f);
        liveM.RotateY(1.0f);
        liveO = zadVec3(-1.0f, 0.0f, 0.0f);
    }
    EXPECT_EQ(order, (std::vector<int32>{1, 2, 1, 2}));
}

TEST(InterpolantStatsTest, EngineGroupHoldsBothStatistics)
{
    const zadArray<zadStatBase*>& stats = Stat_GetEngineGroup()->GetStats();
    bool time = false, count = false;
    for (uint32 i = 0; i < stats.Length(); ++i) {
        // Compares addresses, so the group has to hold these very objects and not copies of them.
        time |= stats[i] == &Interpolant_GetTimeStat();
        count |= stats[i] == &Interpolant_GetCountStat();
    }
    EXPECT_TRUE(time);
    EXPECT_TRUE(count);
    EXPECT_STREQ(Interpolant_GetTimeStat().GetName().c_str(), "Interpolate Time");
}

TEST(InterpolantDeathTest, UpdateBeforeTheJobManager)
{
    // Needs the job manager to be down, which the fixture's TearDown ensures for tests sharing the
    // process. StorePreviousValues has no such requirement and runs above without it.
    EXPECT_DEATH(InterpolantManagerLocal().Update(), "m_bIsInit");
}

} // namespace
