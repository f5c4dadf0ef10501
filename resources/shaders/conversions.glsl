// Colour conversions shared by the texture shaders. Samples are normalised
// floats; 10- and 12-bit samples sit in the low bits of 16-bit texels.
layout(constant_id = 0) const int k_color_rendering_mode = 0;

const float kOffsetHalf = 0.50196081;   // 128 / 255
const float kScale10 = 64.0615845;      // 65535 / 1023
const float kScale12 = 16.0036621;      // 65535 / 4095

// Scaled YCoCg texel (Co, Cg, scale, Y) to RGB.
vec3 ycocg_to_rgb(vec4 t)
{
    float scale = t.b * 31.875 + 1.0;
    float co = (t.r - kOffsetHalf) / scale;
    float cg = (t.g - kOffsetHalf) / scale;
    float y = t.a;
    return vec3(y + co - cg, y + cg, y - co - cg);
}

// Legal-range Y'CbCr (BT.601) to RGB.
vec3 yuv_legal_to_rgb(float y_in, float u_in, float v_in)
{
    float y = 1.1643 * (y_in - 0.0625);
    float u = u_in - 0.5;
    float v = v_in - 0.5;
    return vec3(y + 1.5958 * v, y - 0.39173 * u - 0.8129 * v, y + 2.017 * u);
}

// Full-range samples squeezed into the legal range first.
vec3 yuv_full_to_rgb(float y_in, float u_in, float v_in)
{
    float lo = 0.0627451;
    float y = lo + y_in * (0.92156863 - lo);
    float u = lo + u_in * (0.94117647 - lo);
    float v = lo + v_in * (0.94117647 - lo);
    return yuv_legal_to_rgb(y, u, v);
}

// Modes 9 to 14: 8, 10 and 12 bits, legal then full range. Returns false for
// any other mode.
bool yuv_mode_to_rgb(int mode, float y, float u, float v, out vec3 rgb)
{
    float s = 1.0;
    if (mode == 11 || mode == 12)
        s = kScale10;
    else if (mode == 13 || mode == 14)
        s = kScale12;
    else if (mode != 9 && mode != 10)
        return false;
    bool full = mode == 10 || mode == 12 || mode == 14;
    rgb = full ? yuv_full_to_rgb(y * s, u * s, v * s) : yuv_legal_to_rgb(y * s, u * s, v * s);
    return true;
}

float alpha_scale_for_mode(int mode)
{
    if (mode == 11 || mode == 12)
        return kScale10;
    if (mode == 13 || mode == 14)
        return kScale12;
    return 1.0;
}
