/*
 * Builds the local and world matrices, with their inverses, from translation, scale and rotation.
 * The setters store a value and notify the derived transform, which supplies its own translation
 * and rotation matrices to ComposeMatrices when it recomputes. Parents must be up to date by then,
 * because their world matrices are multiplied in.
 */
#include "game/components/transformcore.h"

#include <cmath>

#include "mathlib/mathutil.h"
#include "simlib/entity.h"
#include "util/stringbuilder.h"

// Notifies on every set, even of an equal value, and is not virtual: a derived class that compares
// first does so in a function hiding this one.
void TransformCore::SetPosition(float x, float y, float z)
{
    mPosition = Vector3(x, y, z);
    OnPlacementChanged();
}

void TransformCore::SetScale(float x, float y, float z)
{
    mScale = Vector3(x, y, z);
    OnPlacementChanged();
}

void TransformCore::ComposeMatrices(const Matrix4& translation, const Matrix4& rotation, const Entity* parent)
{
    const float* t = translation.m;
    const float* r = rotation.m;
    const float scale[3] = {mScale.x, mScale.y, mScale.z};
    // A translation times a scale times a pure rotation (the two shapes
    // every transform passes) is written out: rows of the rotation scaled,
    // the translation beside them, and the inverse as the transposed
    // rotation over the scale, without a general 4x4 inverse.
    const bool plain = t[0] == 1.0f && t[1] == 0.0f && t[2] == 0.0f && t[4] == 0.0f && t[5] == 1.0f && t[6] == 0.0f &&
                       t[8] == 0.0f && t[9] == 0.0f && t[10] == 1.0f && t[12] == 0.0f && t[13] == 0.0f &&
                       t[14] == 0.0f && t[15] == 1.0f && r[3] == 0.0f && r[7] == 0.0f && r[11] == 0.0f &&
                       r[12] == 0.0f && r[13] == 0.0f && r[14] == 0.0f && r[15] == 1.0f && scale[0] != 0.0f &&
                       scale[1] != 0.0f && scale[2] != 0.0f && std::isfinite(scale[0]) && std::isfinite(scale[1]) &&
                       std::isfinite(scale[2]);
    if (plain)
    {
        float* l = mLocal.m;
        float* inv = mLocalInverse.m;
        const float over[3] = {1.0f / scale[0], 1.0f / scale[1], 1.0f / scale[2]};
        for (int i = 0; i < 3; ++i)
        {
            for (int j = 0; j < 3; ++j)
            {
                l[4 * i + j] = scale[i] * r[4 * i + j];
                // Undoing scale times rotation takes the transposed rotation with column j divided
                // by scale j.
                inv[4 * i + j] = r[4 * j + i] * over[j];
            }
            l[4 * i + 3] = t[4 * i + 3];
        }
        // Uses the inverse's rows filled above. With scale 2, no turn and x translation 10, the
        // inverse has 0.5 and -5: local 3 goes to 16, and 16 * 0.5 - 5 is 3 again.
        for (int i = 0; i < 3; ++i)
            inv[4 * i + 3] = -(inv[4 * i] * t[3] + inv[4 * i + 1] * t[7] + inv[4 * i + 2] * t[11]);
        l[12] = l[13] = l[14] = inv[12] = inv[13] = inv[14] = 0.0f;
        l[15] = inv[15] = 1.0f;
    }
    else
    {
        // Other input, such as a zero scale, takes the general product in the same order.
        Matrix4 s;
        Matrix4::ScaleFromVector(&s, mScale);
        mLocal = translation * s * rotation;
        InvertMatrix(&mLocalInverse, mLocal);
    }
    if (parent)
    {
        mWorld = parent->GetWorldMatrix() * mLocal;
        // The inverse of a product reverses its order, so the local inverse stands on the left
        // here.
        mWorldInverse = mLocalInverse * parent->GetWorldInverseMatrix();
        Matrix4::TransformPoint(&mWorldPosition, mWorld, Vector3(0.0f, 0.0f, 0.0f));
    }
    else
    {
        mWorldPosition = mPosition;
        mWorld = mLocal;
        mWorldInverse = mLocalInverse;
    }
}

void TransformCore::AppendPlacement(StringBuilder& out) const
{
    out.Append("Pos=(").Append(mPosition.x).Append(",").Append(mPosition.y).Append(",").Append(mPosition.z);
    out.Append(") Scale=(").Append(mScale.x).Append(",").Append(mScale.y).Append(",").Append(mScale.z);
}
