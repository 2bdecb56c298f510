// The pilot selection's bike ratings: 100 raised to the square of each factor of the skin's first
// bike mod. The factors come from definition files of packages and mods, so a value that is not
// finite shows "-" and a huge one stops at kPilotRatingMax.
#include "game/defs/bikeModDef.h"
#include "game/menu/uiMenuExtras.h"

#include <cmath>

bool PilotRating_Factors(const zadBikeModInfo* mod, float factors[4])
{
    if (mod == nullptr) {
        return false;
    }
    factors[0] =
        (mod->move.acceleration / 0.065f + mod->move.maxSpeed / 13.312499f + mod->move.deacceleration / 0.0611f) / 3.0f;
    factors[1] =
        (mod->turn.acceleration / 0.065f + mod->turn.maxSpeed / 3.1062498f + mod->turn.deacceleration / 0.0611f) / 3.0f;
    factors[2] = mod->startShield / 128.0f;
    factors[3] = mod->startHull / 128.0f;
    return true;
}

int32 PilotRating_Value(float factor)
{
    if (!std::isfinite(factor)) {
        return -1;
    }
    const double rating = std::pow(100.0, double(factor) * double(factor));
    if (!(rating < double(kPilotRatingMax))) {
        return kPilotRatingMax;
    }
    return int32(rating);
}

zadStr PilotRating_Text(int32 value)
{
    return value < 0 ? zadStr("-") : zadStr(zadStr::Format("%d", value));
}

const uint8* PilotRating_Colour(int32 value)
{
    if (value < 0 || value == 100) {
        return kMenuExtrasGrey;
    }
    return value < 100 ? kMenuExtrasRed : kMenuExtrasGreen;
}
