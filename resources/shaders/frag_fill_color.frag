#version 450
layout(push_constant) uniform FillColor {
    vec4 color;
} fill;
layout(location = 0) out vec4 out_color;

void main()
{
    out_color = fill.color;
}
