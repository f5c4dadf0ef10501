// Colour conversions shared by the texture shaders. Samples are normalised
// floats; 10- and 12-bit samples sit in the low bits of 16-bit texels.
layout(constant_id = 0) const int k_color_rendering_mode = 0;

const float kScale10 = 64.0615845;      // 65535 / 1023
const float kScale12 = 16.0036621;      // 65535 / 4095

// Scaled YCoCg texel (Co, Cg, scale, Y) to RGB: the texture decoder's
// reading (ycocg_decode_block, codec/dxtdec.h) as near as sampled texels
// allow: the samples are used as the hardware read them, not rounded to
// levels, the scale is the 5-bit code in blue plus one (whichever way the
// hardware widened that code), and the target's write is the one rounding.
vec3 ycocg_to_rgb(vec4 t)
{
    float scale = floor(t.b * 31.0 + 0.5) + 1.0;
    float co = t.r * 255.0 - 128.0;
    float cg = t.g * 255.0 - 128.0;
    float y = t.a * 255.0;
    return clamp(vec3(y + (co - cg) / scale, y + cg / scale, y - (co + cg) / scale) / 255.0, 0.0, 1.0);
}

// Y'CbCr to RGB with the matrix the render converts the source with,
// given as its four coefficients: R = Y + k.x Cr, G = Y - k.y Cb - k.z Cr,
// B = Y + k.w Cb (the preview's push constants, from the source's tags).
vec3 ycbcr_to_rgb(float y, float cb, float cr, vec4 k)
{
    return vec3(y + k.x * cr, y - k.y * cb - k.z * cr, y + k.w * cb);
}

// Modes 9 to 14: 8, 10 and 12 bits, legal then full range. Samples are
// taken back to their code values first, so that black, white and the grey
// axis fall where the code values put them at every depth. Returns false
// for any other mode.
bool yuv_mode_to_rgb(int mode, float y, float u, float v, vec4 k, out vec3 rgb)
{
    float bits;
    float s;
    if (mode == 9 || mode == 10) {
        bits = 8.0;
        s = 255.0;
    } else if (mode == 11 || mode == 12) {
        bits = 10.0;
        s = 65535.0; // 10 and 12 bits sit in the low bits of 16-bit texels
    } else if (mode == 13 || mode == 14) {
        bits = 12.0;
        s = 65535.0;
    } else {
        return false;
    }
    float step = exp2(bits - 8.0); // one 8-bit level in code values
    vec3 code = vec3(y, u, v) * s;
    vec3 ycc;
    if (mode == 10 || mode == 12 || mode == 14) {
        float top = exp2(bits) - 1.0;
        ycc = vec3(code.x, code.y - 128.0 * step, code.z - 128.0 * step) / top;
    } else {
        ycc = vec3((code.x - 16.0 * step) / (219.0 * step), (code.y - 128.0 * step) / (224.0 * step),
            (code.z - 128.0 * step) / (224.0 * step));
    }
    rgb = ycbcr_to_rgb(ycc.x, ycc.y, ycc.z, k);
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
