#version 450
// Quad vertex without texture coordinate (flat fills); same transform as the
// textured one.
layout(location = 0) in vec3 in_position;

void main()
{
    const mat4 to_vulkan = mat4(vec4(1.0, 0.0, 0.0, 0.0), vec4(0.0, -1.0, 0.0, 0.0),
                                vec4(0.0, 0.0, 0.5, 0.0), vec4(0.0, 0.0, 0.5, 1.0));
    gl_Position = to_vulkan * vec4(in_position, 1.0);
}
