/*
 * Turns the multipliers of each bike mod into final handling values. ReadDefinitions first reads
 * the plain multipliers into the entry and then scales them in place by the bases. The key names,
 * the axis members and the bases are matched by index alone, so the three lists must keep one
 * order.
 */
#include "game/defs/bikeModDef.h"

#include <cmath>

namespace {

// The three speed bases are one float step below 13.3125, 26.625 and 3.10625.
const float kMoveSpeed = std::nextafter(13.3125f, 0.0f);
// These constants must stay above kAxisBases, because globals of one source file that need
// run-time initialisation are set in order of definition.
const float kTurboSpeed = std::nextafter(26.625f, 0.0f);
const float kTurnSpeed = std::nextafter(3.10625f, 0.0f);

struct AxisKeys {
    const char* maxSpeed;
    const char* acceleration;
    const char* deacceleration;
};

const AxisKeys kAxisKeys[5] = {
    {"maxSpeed.move", "acceleration.move", "deacceleration.move"},
    {"maxSpeed.turbo", "acceleration.turbo", "deacceleration.turbo"},
    {"maxSpeed.turn", "acceleration.turn", "deacceleration.turn"},
    {"maxSpeed.roll", "acceleration.roll", "deacceleration.roll"},
    {"maxSpeed.bank", "acceleration.bank", "deacceleration.bank"},
};

zadBikeModAxis& Axis(zadBikeModInfo& mod, int i)
{
    zadBikeModAxis* axes[5] = {&mod.move, &mod.turbo, &mod.turn, &mod.roll, &mod.bank};
    return *axes[i];
}

} // namespace

const zadBikeModAxis zadBikeModDefinition::kAxisBases[5] = {
    {kMoveSpeed, 0.065f, 0.0611f}, {kTurboSpeed, 0.13f, 0.1151f}, {kTurnSpeed, 0.065f, 0.0611f},
    {2.21875f, 0.25f, 0.2f},       {35.5f, 0.03f, 0.03f},
};

zadBikeModDefinition& zadBikeModDefinition::Instance()
{
    static zadBikeModDefinition instance;
    return instance;
}

void zadBikeModDefinition::Read()
{
    zadDefFile file;
    if (Defs_ReadWholeFile(kFileName, file)) {
        ReadDefinitions(file);
    }
}

void zadBikeModDefinition::ReadDefinitions(const zadDefFile& file)
{
    Defs_ForEachDefinition(file, [this](const zadStr& name, const zadDict& dict) {
        zadBikeModInfo& mod = Defs_FindOrAdd(m_mods, name);
        mod.name = name;
        for (int i = 0; i < 5; ++i) {
            zadBikeModAxis& axis = Axis(mod, i);
            // The default of 1 makes an absent key come out as the bare base after scaling.
            dict.GetFloat(kAxisKeys[i].maxSpeed, axis.maxSpeed, 1.0f);
            dict.GetFloat(kAxisKeys[i].acceleration, axis.acceleration, 1.0f);
            dict.GetFloat(kAxisKeys[i].deacceleration, axis.deacceleration, 1.0f);
        }
        dict.GetFloat("startShield", mod.startShield, 1.0f);
        dict.GetFloat("startHull", mod.startHull, 1.0f);
        dict.GetFloat("autoLevel", mod.autoLevel, 1.0f);
        dict.GetFloat("startNitro", mod.startNitro, 0.0f);
        // The finite test comes first because clamping alone would turn positive infinity into 100
        // instead of 0. So 130 gives 100 and -5 gives 0.
        mod.startNitro = std::isfinite(mod.startNitro) ? std::fmin(std::fmax(mod.startNitro, 0.0f), 100.0f) : 0.0f;
        for (int i = 0; i < 5; ++i) {
            zadBikeModAxis& axis = Axis(mod, i);
            // Scaling in place is right only because the loop above has just overwritten the
            // fields. An acceleration.turn of 1.2 becomes 1.2 × 0.065 = 0.078, also when the
            // definition is applied again.
            axis.maxSpeed *= kAxisBases[i].maxSpeed;
            axis.acceleration *= kAxisBases[i].acceleration;
            axis.deacceleration *= kAxisBases[i].deacceleration;
        }
        // A startShield of 1.5 becomes 192. autoLevel and startNitro get no base and stay as read.
        mod.startShield *= kShieldHullBase;
        mod.startHull *= kShieldHullBase;
    });
}
