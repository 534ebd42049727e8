#include "mathlib/aabb.h"

void AABB::GetCorners(Vector3 out[8]) const
{
    out[0] = {min.x, min.y, min.z};
    out[1] = {min.x, min.y, max.z};
    out[2] = {min.x, max.y, min.z};
    out[3] = {max.x, min.y, min.z};
    out[4] = {min.x, max.y, max.z};
    out[5] = {max.x, min.y, max.z};
    out[6] = {max.x, max.y, min.z};
    out[7] = {max.x, max.y, max.z};
}

AABB* AABB::Transform(AABB* out, const Matrix4& M, const AABB& box)
{
    // The image of an empty box is empty. Its corners at +-FLT_MAX would
    // otherwise transform into a box that covers the whole world.
    if (box.IsEmpty())
    {
        *out = Empty();
        return out;
    }
    Vector3 corners[8];
    box.GetCorners(corners);
    AABB result = Empty();
    for (const Vector3& c : corners)
    {
        Vector4 r;
        Matrix4::TransformVector4(&r, M, Vector4(c, 1.0f));
        result.Extend(Vector3(r.x / r.w, r.y / r.w, r.z / r.w));
    }
    *out = result;
    return out;
}
