#pragma once

// The layout of one vertex: its elements in memory order, each feeding the
// attribute location of its semantic.

#include "systemlib/polymorphicbase.h"

#include <cstdint>
#include <vector>

enum VertexSemantic : uint32_t
{
    SEMANTIC_POSITION = 0,
    SEMANTIC_TEXCOORD0 = 1, // TEXCOORD0 to TEXCOORD7 are 1 to 8
    SEMANTIC_NORMAL = 9,
    SEMANTIC_DIFFUSE = 10,
    SEMANTIC_SPECULAR = 11,
    SEMANTIC_BLEND_WEIGHT = 12,
    SEMANTIC_BLEND_INDEX = 13,
    NUM_VERTEX_SEMANTICS = 14
};

// The attribute names of the semantics, which every effect binds to these locations.
extern const char* const kVertexSemanticNames[NUM_VERTEX_SEMANTICS];

enum VertexElementType : uint32_t
{
    ELEMENT_FLOAT = 0,         // count floats
    ELEMENT_UBYTE4 = 1,        // four bytes
    ELEMENT_UBYTE4_NORMAL = 2, // four bytes read as 0..1
    ELEMENT_SHORT = 3,         // count shorts
    ELEMENT_SHORT_NORMAL = 4,  // count shorts read as -1..1
    ELEMENT_INT = 5,           // not drawable on GL ES 2.0
};

class VertexDescription : public PolymorphicBase
{
public:
    struct Element
    {
        uint32_t mSemantic;
        uint32_t mType;
        uint16_t mCount;
        uint16_t mOffset;
    };

    VertexDescription() = default;

    // Appends an element at the current stride; the stride grows by its size.
    void AddElement(uint32_t semantic, uint32_t type, uint32_t count);

    // Enables the attribute arrays this description and the effect's mask
    // need, by difference against the arrays enabled now, and points them at
    // the bound vertex buffer. Returns the arrays enabled afterwards.
    uint32_t Apply(uint32_t enabledBefore, uint32_t effectMask) const;

    uint32_t GetStride() const { return mStride; }
    uint32_t GetSemanticMask() const { return mSemanticMask; }
    const std::vector<Element>& GetElements() const { return mElements; }

private:
    uint32_t mStride = 0;
    uint32_t mSemanticMask = 0;
    // The semantics with an element GL ES 2.0 can point at (0 to 10, known
    // types); only these arrays are ever enabled, as an enabled array with
    // no pointer would be read from address 0.
    uint32_t mDrawableMask = 0;
    std::vector<Element> mElements;
};
