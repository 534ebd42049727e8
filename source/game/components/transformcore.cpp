#include "game/components/transformcore.h"

#include "mathlib/mathutil.h"
#include "simlib/entity.h"
#include "util/stringbuilder.h"

void TransformCore::SetPosition(float x, float y, float z)
{
    mPosition = Vector3(x, y, z);
    UpdateTransform();
}

void TransformCore::SetScale(float x, float y, float z)
{
    mScale = Vector3(x, y, z);
    UpdateTransform();
}

void TransformCore::ComposeMatrices(const Matrix4& translation, const Matrix4& rotation, const Entity* parent)
{
    Matrix4 s;
    Matrix4::ScaleFromVector(&s, mScale);
    mLocal = translation * s * rotation;
    InvertMatrix(&mLocalInverse, mLocal);
    if (parent)
    {
        mWorld = parent->GetWorldMatrix() * mLocal;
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
