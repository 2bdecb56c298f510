// The math library: scalar helpers and random numbers, vectors, angles, quaternions and
// matrices.
#pragma once

#include "math/scalarMath.h"
#include "math/vector.h"
#include "math/angle.h"
#include "math/quaternion.h"
#include "math/matrix.h"
