#version 450
#extension GL_GOOGLE_include_directive : require
#include "conversions.glsl"
layout(set = 0, binding = 0) uniform sampler2D tex_y;
layout(set = 0, binding = 1) uniform sampler2D tex_u;
layout(set = 0, binding = 2) uniform sampler2D tex_v;
layout(set = 0, binding = 3) uniform sampler2D tex_a;
layout(push_constant) uniform YuvMatrix {
    vec4 coefficients; // see ycbcr_to_rgb
} k_matrix;
layout(location = 0) in vec2 in_uv;
layout(location = 0) out vec4 out_color;

void main()
{
    vec3 rgb;
    if (yuv_mode_to_rgb(k_color_rendering_mode, texture(tex_y, in_uv).r, texture(tex_u, in_uv).r,
                        texture(tex_v, in_uv).r, k_matrix.coefficients, rgb))
        out_color = vec4(rgb, texture(tex_a, in_uv).r * alpha_scale_for_mode(k_color_rendering_mode));
    else
        out_color = vec4(1.0, 0.0, 0.0, 1.0);
}
