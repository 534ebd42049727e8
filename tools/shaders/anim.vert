#version 100
// An animation vertex: a symbol's position and its texture coordinate, whose
// third component picks the build atlas (0 or 1), placed by the automatic
// matrices. The light buffer's ground box gives where the vertex reads its
// light; the box is zero outside the world pass, where nothing is lit.
uniform mat4 matrixp;
uniform mat4 matrixv;
uniform mat4 matrixw;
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

void main()
{
    vec4 world = matrixw * vec4(POSITION, 1.0);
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
