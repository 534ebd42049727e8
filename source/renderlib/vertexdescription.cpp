/*
 * Builds a vertex layout element by element, noting which semantics it holds and which of them can
 * be drawn.
 */
#include "renderlib/vertexdescription.h"

const char* const kVertexSemanticNames[NUM_VERTEX_SEMANTICS] = {
    "POSITION",  "TEXCOORD0", "TEXCOORD1", "TEXCOORD2", "TEXCOORD3", "TEXCOORD4",    "TEXCOORD5",
    "TEXCOORD6", "TEXCOORD7", "NORMAL",    "DIFFUSE",   "SPECULAR",  "BLEND_WEIGHT", "BLEND_INDEX",
};

void VertexDescription::AddElement(uint32_t semantic, uint32_t type, uint32_t count)
{
    if (semantic < 32)
        mSemanticMask |= 1u << semantic;
    if (semantic <= SEMANTIC_DIFFUSE && type <= ELEMENT_SHORT_NORMAL)
        mDrawableMask |= 1u << semantic;
    // The offset is the stride before this element is added: three floats followed by a UBYTE4 sit
    // at offsets 0 and 12, and the stride ends at 16.
    mElements.push_back({semantic, type, static_cast<uint16_t>(count), static_cast<uint16_t>(mStride)});
    switch (type)
    {
    case ELEMENT_FLOAT:
        mStride += 4 * count;
        break;
    case ELEMENT_UBYTE4:
    case ELEMENT_UBYTE4_NORMAL:
        mStride += 4;
        break;
    case ELEMENT_SHORT:
    case ELEMENT_SHORT_NORMAL:
        mStride += 2 * count;
        break;
    default:
        break; // type 5 and unknown types take no room; Apply skips them
    }
}
