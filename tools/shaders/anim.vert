#version 100
// An animation vertex: a symbol's position and its texture coordinate, whose
// third component picks the build atlas (0 or 1), placed by the automatic
// matrices. The light buffer's ground box gives where the vertex reads its
// light; the box is zero outside the world pass, where nothing is lit.
// Batched, the position is already in the world and the two tints come
// with each vertex, so many objects share one draw.
uniform mat4 matrixp;
uniform mat4 matrixv;
#ifndef WITH_BATCH
uniform mat4 matrixw;
#endif
uniform vec4 light_box_dkdiza3;
#ifdef WITH_EROSION
uniform mat4 static_world_matrix;
#endif
attribute vec3 POSITION;
attribute vec3 TEXCOORD0;
varying vec3 vTexCoord;
varying vec3 vLight;
#ifdef WITH_EROSION
varying vec2 vErosionCoord;
#endif
#ifdef WITH_BATCH
attribute vec4 TEXCOORD1;
attribute vec4 TEXCOORD2;
varying vec4 vTintMult;
varying vec4 vTintAdd;
#endif

void main()
{
#ifdef WITH_BATCH
    vec4 world = vec4(POSITION, 1.0);
    vTintMult = TEXCOORD1;
    vTintAdd = TEXCOORD2;
#else
    vec4 world = matrixw * vec4(POSITION, 1.0);
#endif
    vTexCoord = TEXCOORD0;
    vLight.xy = (world.xz - light_box_dkdiza3.xy) * light_box_dkdiza3.zw;
    vLight.z = light_box_dkdiza3.z > 0.0 ? 1.0 : 0.0;
#ifdef WITH_EROSION
    // The dissolve pattern stays on the object, not on the screen: one
    // repeat of the erosion texture per two world units.
    vErosionCoord = (static_world_matrix * vec4(POSITION, 1.0)).xy * 0.5;
#endif
    gl_Position = matrixp * matrixv * world;
}
