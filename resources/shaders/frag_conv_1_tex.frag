#version 450
#extension GL_GOOGLE_include_directive : require
#include "conversions.glsl"
layout(set = 0, binding = 0) uniform sampler2D tex0;
layout(location = 0) in vec2 in_uv;
layout(location = 0) out vec4 out_color;

void main()
{
    vec4 t = texture(tex0, in_uv);
    switch (k_color_rendering_mode) {
    case 0: out_color = t; break;
    case 1: out_color = vec4(t.rgb, 1.0); break;
    case 2: out_color = vec4(t.aaa, 1.0); break;
    case 3: out_color = vec4(t.rrr, 1.0); break;
    case 4: out_color = vec4(t.g, t.b, t.a, t.r); break;
    case 5: out_color = vec4(t.g, t.b, t.a, 1.0); break;
    case 6: out_color = vec4(t.rrr, 1.0); break;
    case 7: out_color = vec4(ycocg_to_rgb(t), 1.0); break;
    case 15: out_color = vec4(vec3(t.r * kScale10), 1.0); break;
    case 16: out_color = vec4(vec3(t.r * kScale12), 1.0); break;
    default: out_color = vec4(1.0, 0.0, 0.0, 1.0); break;
    }
}
