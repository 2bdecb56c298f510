// Interpolants: smoothing of game values between fixed-rate tics for frames drawn in between.
//
// An interpolant remembers a value at the start of the current tic (StorePrevious) and, when a
// frame is drawn, computes a value between that and the live value by the fraction of the tic
// that has passed (Interpolate). Owners bind the live value, link the interpolant's node at the
// end of the manager's list and unlink it before the interpolant goes away:
//
//     m_interp.m_pRefValue = &m_position;
//     m_interp.m_node.Add(InterpolantManagerLocal().m_interpolants);
//
// The manager stores the previous values at the start of every tic and interpolates every
// registered interpolant once per drawn frame, as jobs of one job list.
#pragma once

#include "framework/assert.h"
#include "framework/linkList.h"
#include "framework/nonCopyable.h"
#include "framework/stack.h"
#include "framework/types.h"
#include "math/angle.h"
#include "math/matrix.h"
#include "math/quaternion.h"
#include "math/vector.h"

class zadStatPerformanceTimer;
class zadParallelJobList;

class zadInterpolantBase : public zadNonCopyable {
public:
    // What StorePrevious is, for the manager's tic: kStoreVirtual calls it; the others name the
    // final zadInterpolant<T> whose StorePrevious is the plain copy of zadInterpolantImpl<T>, which
    // the manager then makes without a virtual call. Only those classes set them.
    enum StoreKind : uint8 { kStoreVirtual, kStoreFloat, kStoreVec3, kStoreAngle, kStoreQuat, kStoreMatrix };

    zadInterpolantBase() { m_node.SetOwner(this); }

    // current = the value between previous and the live value.
    virtual void Interpolate(float fraction) = 0;
    // previous = the live value.
    virtual void StorePrevious() = 0;
    // previous = current = the live value.
    virtual void Reset() = 0;

    // The node in the manager's list; its owner is the interpolant itself.
    zadLinkList<zadInterpolantBase> m_node;

    StoreKind GetStoreKind() const { return m_storeKind; }

protected:
    // Interpolants are members of their owners and are never deleted through this base.
    ~zadInterpolantBase() = default;

    StoreKind m_storeKind = kStoreVirtual;
};

template <typename T>
class zadInterpolantImpl : public zadInterpolantBase {
public:
    zadInterpolantImpl() : m_pRefValue(nullptr), m_previous(), m_current() {}

    void Interpolate(float fraction) override {}
    void StorePrevious() override
    {
        ZAD_ASSERT(m_pRefValue);
        if (m_pRefValue != nullptr) {
            m_previous = *m_pRefValue;
        }
    }
    void Reset() override
    {
        ZAD_ASSERT(m_pRefValue);
        if (m_pRefValue != nullptr) {
            m_previous = *m_pRefValue;
            m_current = *m_pRefValue;
        }
    }

    const T& GetPrevious() const { return m_previous; }
    const T& GetCurrent() const { return m_current; }

    // The live value, owned by the game object; null until bound.
    T* m_pRefValue;

protected:
    ~zadInterpolantImpl() = default;

    T m_previous;
    // The value drawing uses.
    T m_current;
};

template <typename T>
class zadInterpolant;

template <>
class zadInterpolant<float> final : public zadInterpolantImpl<float> {
public:
    zadInterpolant() { m_storeKind = kStoreFloat; }
    void Interpolate(float fraction) override { m_current = m_previous + (*m_pRefValue - m_previous) * fraction; }
};

template <>
class zadInterpolant<zadVec3> final : public zadInterpolantImpl<zadVec3> {
public:
    zadInterpolant() { m_storeKind = kStoreVec3; }
    void Interpolate(float fraction) override
    {
        const zadVec3& live = *m_pRefValue;
        m_current.x = m_previous.x + (live.x - m_previous.x) * fraction;
        m_current.y = m_previous.y + (live.y - m_previous.y) * fraction;
        m_current.z = m_previous.z + (live.z - m_previous.z) * fraction;
    }
};

template <>
class zadInterpolant<zadAngle> final : public zadInterpolantImpl<zadAngle> {
public:
    zadInterpolant() { m_storeKind = kStoreAngle; }
    void Interpolate(float fraction) override
    {
        float value = m_previous.Interpolate(static_cast<float>(*m_pRefValue), fraction);
        while (value < -zadMath::PI) {
            value += zadMath::TWO_PI;
        }
        while (value > zadMath::PI) {
            value -= zadMath::TWO_PI;
        }
        m_current = value;
    }
};

template <>
class zadInterpolant<zadQuat> final : public zadInterpolantImpl<zadQuat> {
public:
    zadInterpolant() { m_storeKind = kStoreQuat; }
    void Interpolate(float fraction) override { m_current = m_previous.Slerp(*m_pRefValue, fraction); }
};

template <>
class zadInterpolant<zadMatrix> final : public zadInterpolantImpl<zadMatrix> {
public:
    zadInterpolant() { m_storeKind = kStoreMatrix; }
    void Interpolate(float fraction) override
    {
        m_current = m_previous;
        m_current.Interpolate(*m_pRefValue, fraction);
    }
};

// Times the rest of the scope with a performance timer: Start when created, Stop when destroyed.
class zadScopedStatTimer : public zadNonCopyable {
public:
    explicit zadScopedStatTimer(zadStatPerformanceTimer& timer);
    ~zadScopedStatTimer();

private:
    zadStatPerformanceTimer& m_timer;
};

class zadInterpolantManager {
public:
    // StorePrevious on every registered interpolant, in list order.
    virtual void StorePreviousValues() = 0;
    // Once per drawn frame: interpolates every registered interpolant.
    virtual void Update() = 0;
    // Starts a tic now; returns the tic length in milliseconds.
    virtual int64 BeginTick() = 0;
    // Notes the start of the frame's drawing; returns it.
    virtual int64 MarkTime() = 0;
    // Draw time = now - the mark; returns it.
    virtual int64 MeasureSinceMark() = 0;
    virtual void SetTickRate(float ticsPerSecond) = 0;
    // The fraction of the current tic that the next frame reaches, in [0, 1].
    virtual float GetFraction() = 0;

protected:
    ~zadInterpolantManager() = default;
};

class zadInterpolantManagerLocal : public zadInterpolantManager {
public:
    // Interpolants handed to one job at a time.
    static constexpr int32 kInterpolantsPerJob = 64;

    zadInterpolantManagerLocal();

    void StorePreviousValues() override;
    void Update() override;
    int64 BeginTick() override;
    int64 MarkTime() override;
    int64 MeasureSinceMark() override;
    void SetTickRate(float ticsPerSecond) override;
    float GetFraction() override;

    // BeginTick and GetFraction at a given time of Timer_Milliseconds.
    int64 BeginTickAt(uint64 now);
    float GetFractionAt(uint64 now) const;

    uint64 GetDrawTime() const { return m_drawTime; }
    uint64 GetLastTicTime() const { return m_lastTicTime; }
    uint64 GetTicLength() const { return m_ticLength; }
    uint64 GetNextTicTime() const { return m_nextTicTime; }
    float GetTicsPerMillisecond() const { return m_ticsPerMs; }
    // The fraction the jobs of the last Update used.
    static float GetFrameFraction();

    // The registered interpolants, in registration order.
    zadLinkList<zadInterpolantBase> m_interpolants;
    uint64 m_drawStart;
    uint64 m_drawTime;
    uint64 m_lastTicTime;
    uint64 m_ticLength;
    uint64 m_nextTicTime;
    float m_ticsPerMs;

private:
    // One job's share of the list: count interpolants from first on.
    struct batch_t {
        zadLinkList<zadInterpolantBase>* first;
        int32 count;
    };
    static void InterpolateJob(void* data);

    zadParallelJobList* m_pJobList;
    // The batches of the current frame; the storage is kept from frame to frame.
    zadStack<batch_t> m_batches;
};

namespace zad {
extern zadInterpolantManager* cInterpolantManager;
} // namespace zad

// The interpolant manager object behind zad::cInterpolantManager.
zadInterpolantManagerLocal& InterpolantManagerLocal();

zadStatPerformanceTimer& Interpolant_GetTimeStat();
class zadStatSimpleCounter;
zadStatSimpleCounter& Interpolant_GetCountStat();
