#pragma once

// What the world transform and the screen transform share: a local position,
// a scale and a rotation about one axis, and the four matrices kept from them
// so that drawing, picking and space conversions read them without work.
// Each transform says how it is placed (the world transform turns about the
// vertical axis and moves its body; the screen transform is anchored to the
// window and turns about the screen normal) and recomputes its own subtree.

#include "simlib/component.h"

class Entity;

class TransformCore : public ITransform
{
public:
    // Each sets the value, then tells OnPlacementChanged.
    void SetPosition(float x, float y, float z);
    void SetScale(float x, float y, float z);
    // Puts the entity at the point as a script asks it to; the plain
    // transform sets its position.
    virtual void MoveTo(float x, float y, float z) { SetPosition(x, y, z); }
    // The world position as a script reads it, brought up to date first
    // where the transform can be out of date.
    virtual Vector3 GetCurrentWorldPosition() { return mWorldPosition; }
    // Recomputes the matrices of this transform and its whole subtree.
    virtual void UpdateTransform() = 0;
    // After a set: recomputes at once unless the transform recomputes lazily.
    virtual void OnPlacementChanged() { UpdateTransform(); }

    const Vector3& GetScale() const { return mScale; }

    Matrix4 GetLocalMatrix() const override { return mLocal; }
    Matrix4 GetLocalInverseMatrix() const override { return mLocalInverse; }
    Matrix4 GetWorldMatrix() const override { return mWorld; }
    Matrix4 GetWorldInverseMatrix() const override { return mWorldInverse; }
    Vector3 GetPosition() const override { return mPosition; }
    Vector3 GetWorldPosition() const override { return mWorldPosition; }

protected:
    // The local matrix as translation x scale x rotation (a pure rotation:
    // its inverse is taken as its transpose) and its inverse; the
    // world ones below the parent's world matrix when a parent is given, else
    // the local ones (and the world position is the local one).
    void ComposeMatrices(const Matrix4& translation, const Matrix4& rotation, const Entity* parent);
    // "Pos=(x,y,z) Scale=(x,y,z" of the debug line; the caller goes on with
    // ") " and its own fields.
    void AppendPlacement(StringBuilder& out) const;

    Vector3 mPosition{0.0f, 0.0f, 0.0f};
    Vector3 mWorldPosition{0.0f, 0.0f, 0.0f};
    Vector3 mScale{1.0f, 1.0f, 1.0f};
    float mRotation = 0.0f; // radians, within [-pi, pi)
    Matrix4 mLocal = Matrix4::sIdentity;
    Matrix4 mLocalInverse = Matrix4::sIdentity;
    Matrix4 mWorld = Matrix4::sIdentity;
    Matrix4 mWorldInverse = Matrix4::sIdentity;
};
