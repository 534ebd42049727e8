#version 100
// Where the shape covers the screen: green 1, and red how far along it
// toward the camera the point is (0 behind the player, 1 at the camera
// end); the rest of the texture stays opaque black.
precision mediump float;
varying float vDepth;

void main()
{
    gl_FragColor = vec4(vDepth, 1.0, 0.0, 1.0);
}
