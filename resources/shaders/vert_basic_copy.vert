#version 450
// Quad vertex with a texture coordinate. Positions come with y upwards and z
// in -1..1: y is negated and z brought to 0..1 for Vulkan.
layout(location = 0) in vec3 in_position;
layout(location = 1) in vec2 in_uv;
layout(location = 0) out vec2 out_uv;

void main()
{
    const mat4 to_vulkan = mat4(vec4(1.0, 0.0, 0.0, 0.0), vec4(0.0, -1.0, 0.0, 0.0),
                                vec4(0.0, 0.0, 0.5, 0.0), vec4(0.0, 0.0, 0.5, 1.0));
    out_uv = in_uv;
    gl_Position = to_vulkan * vec4(in_position, 1.0);
}
