#include "game/corvathGame.h"

#include "game/enemy/corvathAIBrain.h"
#include "game/level/corvathLevel.h"
#include "math/matrix.h"
#include "math/vector.h"

template <>
void zadUniquePtr<zadCorvathLevel>::Destroy(zadCorvathLevel* pointer)
{
    delete pointer;
}

constinit zadCorvathGame::LevelSlot zadCorvathGame::s_levelSlot;

zadCorvathLevel& zadCorvathGame::CreateLevel()
{
    // Destroys the level still held at exit, the holder emptied first as in DestroyLevel.
    struct LevelReaper {
        ~LevelReaper() { delete GetLevel().Release(); }
    };
    static const LevelReaper sReaper;
    (void)sReaper;
    DestroyLevel();
    zadCorvathLevel* level = new zadCorvathLevel();
    GetLevel().Reset(level);
    return *level;
}

void zadCorvathGame::DestroyLevel()
{
    zadCorvathLevel* old = GetLevel().Release();
    delete old;
    // The boss spots belong to the level that goes.
    zadCorvathAIBrainExogenon::ClearSpots();
}

const zadMatrix& zadCorvathGame::GetLevelAxisMatrix()
{
    static const zadMatrix axes = [] {
        zadMatrix m;
        m.SetIdentity();
        m.m[1][1] = 0.0f;
        m.m[1][2] = 1.0f;
        m.m[2][1] = 1.0f;
        m.m[2][2] = 0.0f;
        return m;
    }();
    return axes;
}

void zadCorvathGame::LevelVectorToWorld(zadVec3& v)
{
    zadMatrix r;
    r.FromAxisAngle(1.5707964f, 0);
    // v as the row (x, y, z, 1) times r, translation row included.
    const zadVec3 in = v;
    v.x = in.x * r.m[0][0] + in.y * r.m[1][0] + in.z * r.m[2][0] + r.m[3][0];
    v.y = in.x * r.m[0][1] + in.y * r.m[1][1] + in.z * r.m[2][1] + r.m[3][1];
    v.z = in.x * r.m[0][2] + in.y * r.m[1][2] + in.z * r.m[2][2] + r.m[3][2];
    v.y = -v.y;
}
