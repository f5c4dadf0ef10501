#version 450
#extension GL_GOOGLE_include_directive : require
#include "conversions.glsl"
layout(set = 0, binding = 0) uniform sampler2D tex_color;
layout(set = 0, binding = 1) uniform sampler2D tex_alpha;
layout(location = 0) in vec2 in_uv;
layout(location = 0) out vec4 out_color;

void main()
{
    if (k_color_rendering_mode == 8)
        out_color = vec4(ycocg_to_rgb(texture(tex_color, in_uv)), texture(tex_alpha, in_uv).r);
    else
        out_color = vec4(1.0, 0.0, 0.0, 1.0);
}
