// Texture-coordinate animations of the level and of MX models: the tick and the sequence
// interpreter (see zadCorvathPolyAnim in corvathLevel.h).
//
// RunSequence gives the position after the selected frame, -1 when the program ended, -2 when it
// was stopped for a fault (no mod chain runs then).
//
// A program is a list of 16-bit words: a word below 0x8000 selects that frame; 0x8001 n sets the
// period and the timer to n x 0.06 tics; 0x8002 n sets the timer; 0x8003 i n sets counter i;
// 0x8004 i target loops to target (for ever while counter i is 0xFFFF, else while the counter,
// decreased, is not 0; once it runs out the program goes on after the loop's words); 0xFFFF ends
// the program; other words from 0x8000 are passed over.
#include "game/corvathGame.h"
#include "game/level/corvathLevel.h"
#include "platform/platformApp.h"

namespace {
constexpr uint16 kPolyAnimPeriod = 0x8001;
constexpr uint16 kPolyAnimTimer = 0x8002;
constexpr uint16 kPolyAnimCounter = 0x8003;
constexpr uint16 kPolyAnimLoop = 0x8004;
constexpr uint16 kPolyAnimEnd = 0xFFFF;
constexpr float kPolyAnimTimeUnit = 0.06f;
} // namespace

int32 zadCorvathPolyAnim::RunSequence()
{
    auto stop = [this](const char* why) {
        zadPlatform::cApp->Warning("zadCorvathPolyAnim::RunSequence: sequence %u %s; the animation stops\n",
                                   unsigned(m_firstValue), why);
        m_running = 0;
        return -2;
    };
    if (m_pAnimSequences == nullptr || m_firstValue >= m_pAnimSequences->Length()) {
        return stop("is not one of the sequences");
    }
    const zadFixedArray<uint16>& words = (*m_pAnimSequences)[m_firstValue];
    const uint64 length = words.Length();
    uint64 pos = m_iProgramPosition < 0 ? length : uint64(m_iProgramPosition);
    auto next = [&](uint16& out) {
        if (pos >= length) {
            return false;
        }
        out = words[pos++];
        return true;
    };
    for (uint32 run = 0; run < kMaxWordsPerStep; ++run) {
        uint16 word = 0;
        if (!next(word)) {
            return stop("runs past its end");
        }
        if (word < 0x8000) {
            m_iCurrentFrame = word;
            return int32(pos);
        }
        uint16 a = 0;
        uint16 b = 0;
        switch (word) {
        case kPolyAnimPeriod:
            if (!next(a)) {
                return stop("runs past its end");
            }
            m_fPeriod = float(a) * kPolyAnimTimeUnit;
            m_fTimer = m_fPeriod;
            break;
        case kPolyAnimTimer:
            if (!next(a)) {
                return stop("runs past its end");
            }
            m_fTimer = float(a) * kPolyAnimTimeUnit;
            break;
        case kPolyAnimCounter:
            if (!next(a) || !next(b)) {
                return stop("runs past its end");
            }
            if (a >= kNumCounters) {
                return stop("names a counter beyond the eight");
            }
            m_counters[a] = b;
            break;
        case kPolyAnimLoop: {
            if (!next(a) || !next(b)) {
                return stop("runs past its end");
            }
            if (a >= kNumCounters) {
                return stop("names a counter beyond the eight");
            }
            if (b >= length) {
                return stop("jumps outside its program");
            }
            int32& counter = m_counters[a];
            if (counter == 0xFFFF) {
                pos = b;
            } else {
                --counter;
                if (counter != 0) {
                    pos = b;
                }
            }
            break;
        }
        case kPolyAnimEnd:
            m_running = 0;
            return -1;
        default:
            break;
        }
    }
    return stop("runs 65536 words without selecting a frame");
}

void zadCorvathPolyAnim::OnTick()
{
    if (m_pAnimSequences == nullptr || m_pAnimSequences->Length() == 0 || m_running == 0 || m_iProgramPosition == -1) {
        return;
    }
    m_fTimer -= 1.0f;
    if (m_fTimer > 0.0f || m_running != 1) {
        return;
    }
    while (m_fTimer < 0.0f) {
        m_fTimer += m_fPeriod;
        const int32 position = RunSequence();
        if (position >= 0) {
            m_iProgramPosition = position;
        } else {
            m_iProgramPosition = -1;
            if (position == -1 && m_iTriggerLink >= 0) {
                if (zadCorvathLevel* level = zadCorvathGame::GetLevel().Get()) {
                    zadGame::cTriggerService->RunMods(*level, uint16(m_iTriggerLink));
                }
            }
        }
        // A program without a period would step for ever within one tic: one step a tic.
        if (m_running != 1 || !(m_fPeriod > 0.0f)) {
            break;
        }
    }
}
