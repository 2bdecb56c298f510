// 4x4 matrices in the row-vector convention: a point is the row (x, y, z, 1) times the matrix,
// rows 0 to 2 hold the images of the X, Y and Z axes and row 3 the translation, and A * B
// applies A first, then B.
#pragma once

#include "framework/types.h"
#include "math/scalarMath.h"
#include "math/vector.h"

class zadQuat;

class zadMatrix {
public:
    // m[row][column]
    float m[4][4];

    zadMatrix() { SetIdentity(); }
    zadMatrix(const zadMatrix&) = default;
    zadMatrix& operator=(const zadMatrix&) = default;

    zadMatrix& SetIdentity();
    zadMatrix& Transpose();

    zadMatrix operator*(const zadMatrix& b) const;
    zadMatrix& operator*=(const zadMatrix& b);
    static zadMatrix Multiply(const zadMatrix& a, const zadMatrix& b);
    // Product of the 3x3 parts and the translations only; the w column becomes (0, 0, 0, 1).
    static zadMatrix MultiplyAffine(const zadMatrix& a, const zadMatrix& b);
    // This matrix becomes MultiplyAffine(this, r) and is copied to out.
    void RotateAffine(const zadMatrix& r, zadMatrix& out);

    // Builders: each overwrites this matrix and returns it.
    zadMatrix& FromQuat(const zadQuat& q);
    // axis 0 = X, 1 = Y, 2 = Z; any other value leaves the identity.
    zadMatrix& FromAxisAngle(float angle, int32 axis);
    zadMatrix& FromAxisAngle(float angle, const zadVec3& axis);
    // Rotation about X by a1, then Y by a2, then Z by a3.
    zadMatrix& FromEuler(float a1, float a2, float a3);
    zadMatrix& FromDirection(const zadVec3& dir);
    // The eye position is not put into the translation.
    zadMatrix& LookAt(const zadVec3& eye, const zadVec3& target, const zadVec3& up);
    // fovY in degrees; depth maps to -1 .. 1.
    zadMatrix& Perspective(float aspect, float fovY, float zNear, float zFar);
    // The same projection written into a zeroed matrix (m[1][3], m[2][0], m[2][1] and m[3][1]
    // are left as they are).
    static void Perspective(zadMatrix& out, float aspect, float fovY, float zNear, float zFar);
    // m[1][3] and m[2][1] are left as they are.
    zadMatrix& Ortho(float left, float right, float bottom, float top, float zNear, float zFar);

    zadMatrix& RotateX(float angle);
    zadMatrix& RotateY(float angle);
    zadMatrix& RotateZ(float angle);
    // This matrix times the rotation of angle about the unit axis (affine product).
    zadMatrix& Rotate(float angle, const zadVec3& axis);

    zadVec3 GetScale() const;
    // Inverse of an affine transform with translation; the transpose when the translation is 0.
    zadMatrix Invert() const;
    zadMatrix& Interpolate(const zadMatrix& to, float t);
    zadQuat ToQuat() const;
    // out1 = Z angle, out2 = X angle, out3 = Y angle (the angles of FromEuler); each may be null.
    void ToEulerAngles(float* out1, float* out2, float* out3) const;
};

static_assert(sizeof(zadMatrix) == 64, "zadMatrix is sixteen floats");
