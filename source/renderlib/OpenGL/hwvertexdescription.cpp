#include "renderlib/vertexdescription.h"

#include "renderlib/OpenGL/glapi.h"

#include "systemlib/assert.h"

#include <cstdint>

uint32_t VertexDescription::Apply(uint32_t enabledBefore, uint32_t effectMask) const
{
    // Measured against what is enabled, not against the previous layout: the
    // previous effect may have enabled only part of that layout.
    const uint32_t before = enabledBefore;
    const uint32_t wanted = mDrawableMask & effectMask;
    for (uint32_t location = 0; location < NUM_VERTEX_SEMANTICS; ++location)
    {
        const uint32_t bit = 1u << location;
        if ((before & bit) && !(wanted & bit))
            gl.DisableVertexAttribArray(location);
        else if ((wanted & bit) && !(before & bit))
            gl.EnableVertexAttribArray(location);
    }
    for (const Element& element : mElements)
    {
        if (element.mSemantic >= 32 || !(effectMask & (1u << element.mSemantic)))
            continue;
        if (element.mSemantic > SEMANTIC_DIFFUSE)
        {
            // Layouts are built by code, never read from data.
            BreakLogged("renderlib/OpenGL/HWVertexDescription", element.mSemantic < NUM_VERTEX_SEMANTICS ? 116 : 120,
                        nullptr);
            continue;
        }
        GLenum glType;
        GLboolean normalised = GL_FALSE;
        GLint count = element.mCount;
        switch (element.mType)
        {
        case ELEMENT_FLOAT:
            glType = GL_FLOAT;
            break;
        case ELEMENT_UBYTE4:
            glType = GL_UNSIGNED_BYTE;
            break;
        case ELEMENT_UBYTE4_NORMAL:
            glType = GL_UNSIGNED_BYTE;
            normalised = GL_TRUE;
            break;
        case ELEMENT_SHORT:
            glType = GL_SHORT;
            break;
        case ELEMENT_SHORT_NORMAL:
            glType = GL_SHORT;
            normalised = GL_TRUE;
            break;
        default:
            // Integer attributes do not exist on GL ES 2.0; sending one would leave a GL error.
            BreakLogged("renderlib/OpenGL/HWVertexDescription", 34, nullptr);
            continue;
        }
        gl.VertexAttribPointer(element.mSemantic, count, glType, normalised, static_cast<GLsizei>(mStride),
                               reinterpret_cast<const void*>(static_cast<uintptr_t>(element.mOffset)));
    }
    return wanted;
}
