#version 450
#extension GL_GOOGLE_include_directive : require
#include "checkerboard.glsl"
layout(location = 0) out vec4 out_color;

void main()
{
    out_color = checker_first(gl_FragCoord.xy) ? vec4(1.0) : vec4(0.7, 0.7, 0.7, 1.0);
}
