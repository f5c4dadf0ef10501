#version 450
#extension GL_GOOGLE_include_directive : require
#include "checkerboard.glsl"
layout(push_constant) uniform CheckerColors {
    vec4 first;
    vec4 second;
} colors;
layout(location = 0) out vec4 out_color;

void main()
{
    out_color = checker_first(gl_FragCoord.xy) ? colors.first : colors.second;
}
