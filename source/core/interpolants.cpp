// The interpolant manager.
#include "core/interpolants.h"

#include "core/cvar.h"
#include "core/parallelJobs.h"
#include "core/stats.h"
#include "platform/timer.h"

ZAD_CVAR_DEFINE(cl_interpolation, "cl_interpolation", "1", "Enables interpolation (for high FPS and 144hz users)",
                CVF_BOOL | CVF_ARCHIVE);

namespace {

// The fraction every job of the current frame uses; written before the list is submitted.
float frameFraction = 0.0f;

zadInterpolantManagerLocal interpolantManagerLocal;

// The two statistics exist from start-up on.
struct ForceInterpolantStats {
    ForceInterpolantStats()
    {
        Interpolant_GetTimeStat();
        Interpolant_GetCountStat();
    }
} forceInterpolantStats;

} // namespace

namespace zad {
zadInterpolantManager* cInterpolantManager = &interpolantManagerLocal;
} // namespace zad

zadInterpolantManagerLocal& InterpolantManagerLocal()
{
    return interpolantManagerLocal;
}

zadStatPerformanceTimer& Interpolant_GetTimeStat()
{
    static zadStatPerformanceTimer timer("Interpolate Time", Stat_GetEngineGroup());
    return timer;
}

zadStatSimpleCounter& Interpolant_GetCountStat()
{
    static zadStatSimpleCounter counter("Total Interpolants", Stat_GetEngineGroup());
    return counter;
}

zadScopedStatTimer::zadScopedStatTimer(zadStatPerformanceTimer& timer) : m_timer(timer)
{
    m_timer.Start();
}

zadScopedStatTimer::~zadScopedStatTimer()
{
    m_timer.Stop();
}

zadInterpolantManagerLocal::zadInterpolantManagerLocal()
    : m_drawStart(0), m_drawTime(0), m_lastTicTime(0), m_ticLength(0), m_nextTicTime(0), m_ticsPerMs(0.0f),
      m_pJobList(nullptr), m_batches(128)
{
}

float zadInterpolantManagerLocal::GetFrameFraction()
{
    return frameFraction;
}

namespace {

// The StorePrevious of a final zadInterpolant<T>, called without the virtual dispatch.
template <typename T>
inline void InterpolantStoreAs(zadInterpolantBase* interpolant)
{
    static_cast<zadInterpolant<T>*>(interpolant)->zadInterpolantImpl<T>::StorePrevious();
}

} // namespace

void zadInterpolantManagerLocal::StorePreviousValues()
{
    // Most interpolants are plain copies of a bound value: made here, in list order, as their own
    // StorePrevious would make them. The kinds are tested from the most common one (vectors, then
    // orientations and numbers): most nodes take the first or second test.
    for (zadLinkList<zadInterpolantBase>* node = m_interpolants.Next(); node != &m_interpolants; node = node->Next()) {
        zadInterpolantBase* interpolant = node->Owner();
        const zadInterpolantBase::StoreKind kind = interpolant->GetStoreKind();
        if (kind == zadInterpolantBase::kStoreVec3) [[likely]] {
            InterpolantStoreAs<zadVec3>(interpolant);
        } else if (kind == zadInterpolantBase::kStoreQuat) {
            InterpolantStoreAs<zadQuat>(interpolant);
        } else if (kind == zadInterpolantBase::kStoreFloat) {
            InterpolantStoreAs<float>(interpolant);
        } else if (kind == zadInterpolantBase::kStoreMatrix) {
            InterpolantStoreAs<zadMatrix>(interpolant);
        } else if (kind == zadInterpolantBase::kStoreAngle) {
            InterpolantStoreAs<zadAngle>(interpolant);
        } else {
            interpolant->StorePrevious();
        }
    }
}

void zadInterpolantManagerLocal::InterpolateJob(void* data)
{
    const batch_t* batch = static_cast<const batch_t*>(data);
    const float fraction = frameFraction;
    zadLinkList<zadInterpolantBase>* node = batch->first;
    for (int32 i = 0; i < batch->count; ++i) {
        node->Owner()->Interpolate(fraction);
        node = node->Next();
    }
    Interpolant_GetCountStat().Add(batch->count);
}

void zadInterpolantManagerLocal::Update()
{
    zadScopedStatTimer timer(Interpolant_GetTimeStat());
    Interpolant_GetCountStat().Set(0);

    const bool interpolate = cl_interpolation.GetBool();
    if (m_pJobList == nullptr) {
        m_pJobList = zad::cParallelJobManager->AllocJobList(0, JOB_PRIORITY_MEDIUM, 2147483647, 0);
    }

    if (!interpolate) {
        // The live values are drawn without smoothing.
        for (zadLinkList<zadInterpolantBase>* node = m_interpolants.Next(); node != &m_interpolants;
             node = node->Next()) {
            node->Owner()->Reset();
        }
        return;
    }

    // The interpolants are handed out in batches of consecutive list nodes: one job per
    // interpolant would cost more in claiming than the interpolation itself.
    m_batches.Reset();
    batch_t* batch = nullptr;
    for (zadLinkList<zadInterpolantBase>* node = m_interpolants.Next(); node != &m_interpolants; node = node->Next()) {
        if (batch == nullptr || batch->count == kInterpolantsPerJob) {
            batch = m_batches.Push();
            batch->first = node;
            batch->count = 0;
        }
        batch->count++;
    }
    frameFraction = GetFraction();
    // One batch has nothing to run beside it: handed to a worker it would only add the worker's
    // wake-up (and this thread's wait) to the same work, which on a busy machine costs several
    // times the interpolation itself.
    if (m_batches.CurrentLength() == 1) {
        InterpolateJob(&m_batches[0]);
        return;
    }
    // The stack does not move any more: the jobs may point into it.
    for (uint32 i = 0; i < m_batches.CurrentLength(); ++i) {
        m_pJobList->AddJob(&InterpolateJob, &m_batches[i]);
    }
    m_pJobList->Submit(nullptr);
    m_pJobList->Wait();
}

int64 zadInterpolantManagerLocal::BeginTick()
{
    return BeginTickAt(static_cast<uint64>(Timer_Milliseconds()));
}

int64 zadInterpolantManagerLocal::BeginTickAt(uint64 now)
{
    m_lastTicTime = now;
    const float next = (static_cast<float>(now) * m_ticsPerMs + 1.0f) / m_ticsPerMs;
    // Without a tic rate the next tic never comes; the tic then has no length.
    if (next >= 0.0f && next < 18446744073709551616.0f) {
        m_nextTicTime = static_cast<uint64>(next);
    } else {
        m_nextTicTime = now;
    }
    m_ticLength = m_nextTicTime - now;
    return static_cast<int64>(m_ticLength);
}

int64 zadInterpolantManagerLocal::MarkTime()
{
    m_drawStart = static_cast<uint64>(Timer_Milliseconds());
    return static_cast<int64>(m_drawStart);
}

int64 zadInterpolantManagerLocal::MeasureSinceMark()
{
    m_drawTime = static_cast<uint64>(Timer_Milliseconds()) - m_drawStart;
    return static_cast<int64>(m_drawTime);
}

void zadInterpolantManagerLocal::SetTickRate(float ticsPerSecond)
{
    m_ticsPerMs = ticsPerSecond * 100.0f / 100000.0f;
}

float zadInterpolantManagerLocal::GetFraction()
{
    return GetFractionAt(static_cast<uint64>(Timer_Milliseconds()));
}

float zadInterpolantManagerLocal::GetFractionAt(uint64 now) const
{
    float fraction = static_cast<float>(now + m_drawTime - m_lastTicTime) / static_cast<float>(m_ticLength);
    // A tic without length gives no number: treated as the start of the tic.
    if (!(fraction >= 0.0f)) {
        fraction = 0.0f;
    }
    if (fraction > 1.0f) {
        fraction = 1.0f;
    }
    return fraction;
}
