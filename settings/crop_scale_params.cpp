/*
 * Works out the geometry of one output, from source through crop and transform to the scaled
 * target, and splits a source into a grid of crop zones. evaluate() runs the crop step first,
 * since the transformed size comes from the cropped size and the target from the transformed one.
 * The inputs and results share one structure, and evaluation also rewrites some inputs, such as
 * edges rounded to a multiple of 4. Error and smart flags are only ever set during evaluation, so
 * they must be 0 beforehand, as init() leaves them. For the split, the setters store and check the
 * inputs, then split_multicrop_zones() fills the zone list and its error flag.
 */
#include "settings/crop_scale_params.h"

#include "filters/rotate_flip_filter.h"
#include "platform/log.h"
#include "settings/crop_item.h"
#include "settings/settings_log.h"

#include <QString>

#include <cmath>
#include <cstdio>
#include <cstring>

const char* scale_mode_name(int32_t mode)
{
    // Indexed by the mode's value, so the order must follow the enumeration; a new mode needs its
    // text at the same position.
    static const char* const names[ScaleMode_Count] = {"Match source", "Custom", "Fit to Screen",
        "Fit to screen width", "Fit to screen height", "Half res", "Third res", "Quarter res"};
    // Null for an unknown mode, so a caller has to supply its own text before printing.
    if (mode < 0 || mode >= ScaleMode_Count)
        return nullptr;
    return names[mode];
}

namespace {

// A rounded float as a pixel count; false when it does not fit 32 bits
// (or is not a number), which the callers treat as an invalid size.
bool float_to_pixels(float value, uint32_t& out)
{
    // The negated test also catches NaN, for which each comparison is false. The upper limit is
    // 2^32, which a float holds exactly; 4294967295 would be rounded to it anyway. Casting a value
    // beyond these limits would be undefined.
    if (!(value >= 0.0f) || value >= 4294967296.0f)
        return false;
    out = static_cast<uint32_t>(value);
    return true;
}

// Returns false so that a caller can log and fail in one return statement.
bool crop_fail_width(bool line_end)
{
    platform::log_debug("%s", line_end ? "after_crop_w invalid\n" : "after_crop_w invalid");
    return false;
}

bool crop_fail_height(bool line_end)
{
    platform::log_debug("%s", line_end ? "after_crop_h invalid\n" : "after_crop_h invalid");
    return false;
}

// Screen-ratio crop: centre the source on the screen's aspect ratio.
bool evaluate_screen_ratio(CropScaleParams& p)
{
    // Checked before the division below, so the screen ratio is always finite and above zero.
    if (p.screen_width < 4) {
        platform::log_debug("Invalid screen width : %d\n", static_cast<int>(p.screen_width));
        return false;
    }
    if (p.screen_height < 4) {
        platform::log_debug("Invalid screen height : %d\n", static_cast<int>(p.screen_height));
        return false;
    }
    // The edges are results in this mode: whatever they held is dropped, and they stay 0 if the
    // ratios already agree.
    p.top = p.left = p.bottom = p.right = 0;
    // A source of height 0 gives infinity or NaN here, not a crash. Both take the "too wide"
    // branch, and the size checks further down then refuse the result.
    const float src_ratio = static_cast<float>(p.src_width) / static_cast<float>(p.src_height);
    const float screen_ratio = static_cast<float>(p.screen_width) / static_cast<float>(p.screen_height);
    const bool same_ratio = src_ratio == screen_ratio;
    if (!same_ratio) {
        if (src_ratio < screen_ratio) {
            // Too tall: remove rows.
            const float wanted = std::roundf(static_cast<float>(p.src_width) / screen_ratio);
            if (wanted < static_cast<float>(p.src_height)) {
                // A 1920 x 1200 source for a 1920 x 1080 screen wants 1080 rows, so 120 go: 60 at
                // the top and 60 at the bottom. With an odd excess the bottom gets the extra row.
                const uint32_t excess = p.src_height - static_cast<uint32_t>(wanted);
                p.top = excess / 2;
                p.bottom = excess - p.top;
            }
        } else {
            // Too wide (or a source without height): remove columns.
            const float wanted = std::roundf(screen_ratio * static_cast<float>(p.src_height));
            if (wanted < static_cast<float>(p.src_width)) {
                // A 1920 x 1080 source for a 1440 x 1080 screen keeps 1440 columns and loses 240
                // on each side.
                const uint32_t excess = p.src_width - static_cast<uint32_t>(wanted);
                p.left = excess / 2;
                p.right = excess - p.left;
            }
        }
    }
    // Signed 64-bit arithmetic lets a result below zero show as such instead of wrapping to a huge
    // width.
    const int64_t out_w = int64_t(p.src_width) - p.left - p.right;
    const int64_t out_h = int64_t(p.src_height) - p.top - p.bottom;
    if (out_w < 4)
        return crop_fail_width(false);
    if (out_h < 4)
        return crop_fail_height(false);
    p.crop_out_width = static_cast<uint32_t>(out_w);
    p.crop_out_height = static_cast<uint32_t>(out_h);
    // Replaces the caller's scale settings. evaluate() looks at scale_mode only after the crop
    // step, so the change takes effect in the same run.
    if (!same_ratio && p.scale_to_screen_size) {
        p.scale_mode = ScaleMode_Custom;
        p.scale_width = p.screen_width;
        p.scale_height = p.screen_height;
    }
    return true;
}

} // namespace

void CropScaleParams::init()
{
    // Clears the whole object as raw bytes, so each member has to remain plain data; one with a
    // constructor, such as a string, would be corrupted.
    std::memset(this, 0, sizeof *this);
    crop_mode = OrvexCropMode_EdgesCrop;
}

void CropScaleParams::copy(const CropScaleParams& other)
{
    *this = other;
}

bool CropScaleParams::evaluate_crop()
{
    switch (crop_mode) {
    case OrvexCropMode_OriginAndSize: {
        // The room from the origin to the source's far edge, in 64 bits because the origin may lie
        // outside the source and make it negative.
        const int64_t room_w = int64_t(src_width) - left;
        const int64_t room_h = int64_t(src_height) - top;
        if (room_w < 4)
            return crop_fail_width(true);
        if (room_h < 4)
            return crop_fail_height(true);
        // A zone reaching past the source is cut to the room left: on a 1920 wide source, left
        // 1800 and width 400 give 120.
        crop_out_width = crop_width < room_w ? crop_width : static_cast<uint32_t>(room_w);
        crop_out_height = crop_height < room_h ? crop_height : static_cast<uint32_t>(room_h);
        break;
    }
    case OrvexCropMode_EdgesCrop: {
        // Edges adding up to more than the source give a negative number here, which fails the
        // test for 4.
        const int64_t out_w = int64_t(src_width) - left - right;
        if (out_w < 4)
            return crop_fail_width(true);
        const int64_t out_h = int64_t(src_height) - top - bottom;
        if (out_h < 4)
            return crop_fail_height(true);
        crop_out_width = static_cast<uint32_t>(out_w);
        crop_out_height = static_cast<uint32_t>(out_h);
        break;
    }
    case OrvexCropMode_ScreenRatio:
        if (!evaluate_screen_ratio(*this))
            return false;
        break;
    default:
        platform::log_debug("Unknown scale mode\n");
        return false;
    }

    // Rounds down, as growing could pass the source's edge. A 1918 pixel wide output becomes 1916.
    if (crop_to_multiple_4) {
        const uint32_t rw = crop_out_width % 4;
        const uint32_t rh = crop_out_height % 4;
        crop_out_width -= rw;
        crop_out_height -= rh;
        if (crop_mode == OrvexCropMode_OriginAndSize) {
            crop_width -= rw;
            crop_height -= rh;
        } else {
            // The removed pixels go to the right and bottom edges, so left + output + right still
            // equals the source width, and the origin with its alignment does not move.
            right += rw;
            bottom += rh;
        }
    }
    // Gives this mode the edges equivalent to its zone, using the final output size, so it must
    // follow the rounding. Source width 1920, left 100 and output 640 give right 1180. It cannot
    // wrap, because the output was limited to the room.
    if (crop_mode == OrvexCropMode_OriginAndSize) {
        bottom = src_height - top - crop_out_height;
        right = src_width - left - crop_out_width;
    }
    // Only the origin is tested here; the output's own size matters for the transform test in
    // evaluate().
    if (top % 4 != 0)
        crop_top_disable_smart = 1;
    if (left % 4 != 0)
        crop_left_disable_smart = 1;
    return true;
}

bool CropScaleParams::evaluate()
{
    if (!evaluate_crop()) {
        have_crop_error = 1;
        return false;
    }
    // Quarter turns exchange the sides, 640 x 360 becoming 360 x 640; the half turn and the flips
    // keep them.
    const bool swap = transform == filters::RotateFlip_Rotate90 || transform == filters::RotateFlip_Rotate270;
    transformed_width = swap ? crop_out_height : crop_out_width;
    transformed_height = swap ? crop_out_width : crop_out_height;
    // Together with a transform, both cropped sides have to be multiples of 4; without one, the
    // size does not set this flag.
    if (transform != filters::RotateFlip_None && (crop_out_width % 4 != 0 || crop_out_height % 4 != 0))
        transform_disable_smart = 1;

    auto fail = [this] {
        have_scale_error = 1;
        return false;
    };
    // evaluate_crop() limits an origin-and-size zone to the source but does not refuse a requested
    // size below 4, so that case is stopped here as a scale error. It also keeps a zero height out
    // of the ratio.
    if (transformed_width < 4 || transformed_height < 4)
        return fail();

    const float ratio = static_cast<float>(transformed_width) / static_cast<float>(transformed_height);
    uint32_t w = 0;
    uint32_t h = 0;
    bool fits = true;
    switch (scale_mode) {
    case ScaleMode_MatchSource:
        w = transformed_width;
        h = transformed_height;
        break;
    case ScaleMode_Custom:
        w = scale_width;
        h = scale_height;
        break;
    case ScaleMode_FitToScreen: {
        if (scale_screen_width < 4 || scale_screen_height < 4) {
            platform::log_debug("Invalid scale screen width or height : %u ; %u\n", scale_screen_width, scale_screen_height);
            return fail();
        }
        const float screen = static_cast<float>(scale_screen_width) / static_cast<float>(scale_screen_height);
        // Equal ratios take the screen's size as it is, without passing through a rounded product.
        if (ratio == screen) {
            w = scale_screen_width;
            // Otherwise the side that reaches the screen first is fixed and the other follows from
            // the ratio. On a 1920 x 1080 screen, 1000 x 500 becomes 1920 x 960, and 1000 x 1000
            // becomes 1080 x 1080.
            h = scale_screen_height;
        } else if (ratio > screen) {
            w = scale_screen_width;
            fits = float_to_pixels(std::roundf(static_cast<float>(scale_screen_width) / ratio), h);
        } else {
            fits = float_to_pixels(std::roundf(ratio * static_cast<float>(scale_screen_height)), w);
            h = scale_screen_height;
        }
        break;
    }
    case ScaleMode_FitToScreenWidth:
        if (scale_screen_width < 4)
            return fail();
        w = scale_screen_width;
        fits = float_to_pixels(std::roundf(static_cast<float>(scale_screen_width) / ratio), h);
        break;
    case ScaleMode_FitToScreenHeight:
        if (scale_screen_height < 4)
            return fail();
        fits = float_to_pixels(std::roundf(ratio * static_cast<float>(scale_screen_height)), w);
        h = scale_screen_height;
        break;
    case ScaleMode_HalfRes:
    case ScaleMode_ThirdRes:
    case ScaleMode_QuarterRes: {
        // Gives 2, 3 or 4, which depends on the three modes having consecutive values in this
        // order.
        const float divisor = static_cast<float>(scale_mode - ScaleMode_HalfRes + 2);
        // Dividing by at least 2 cannot leave the 32-bit range, so no range check is needed. A
        // third of 1000 is 333; a quarter of 10 rounds to 3 and is raised to 4.
        w = static_cast<uint32_t>(std::roundf(static_cast<float>(transformed_width) / divisor));
        h = static_cast<uint32_t>(std::roundf(static_cast<float>(transformed_height) / divisor));
        if (w < 4)
            w = 4;
        if (h < 4)
            h = 4;
        break;
    }
    default:
        platform::log_debug("Invalid scale mode\n");
        return fail();
    }
    // Stops results too large for 32 bits, custom sizes below 4 and very flat shapes: 4000 x 4
    // fitted to a width of 1920 would be 2 high.
    if (!fits || w < 4 || h < 4)
        return fail();
    if (scale_to_multiple_4) {
        // Rounds up, unlike the crop: 333 becomes 336. The sum is made in 64 bits since adding 3
        // near the top of the 32-bit range would wrap to a tiny size.
        const uint64_t w4 = (uint64_t(w) + 3) & ~uint64_t(3);
        const uint64_t h4 = (uint64_t(h) + 3) & ~uint64_t(3);
        if (w4 > UINT32_MAX || h4 > UINT32_MAX)
            return fail();
        w = static_cast<uint32_t>(w4);
        h = static_cast<uint32_t>(h4);
    }
    target_width = w;
    target_height = h;
    // Compared after the rounding, so an unscaled 1918 wide output that was rounded to 1920 counts
    // as scaled. The factors are fractions with 1.0 for no change, so 1920 down to 960 is 0.5.
    if (w == transformed_width && h == transformed_height) {
        percent_scale_x = 1.0f;
        percent_scale_y = 1.0f;
    } else {
        scale_disable_smart = 1;
        percent_scale_x = static_cast<float>(w) / static_cast<float>(transformed_width);
        percent_scale_y = static_cast<float>(h) / static_cast<float>(transformed_height);
    }
    return true;
}

bool CropScaleParams::is_cropped() const
{
    // Compares sizes, so it means something only once evaluate_crop() has succeeded.
    return crop_out_width != src_width || crop_out_height != src_height;
}

bool CropScaleParams::is_scaled() const
{
    // Measured against the size after the transform, so a quarter turn alone does not count as
    // scaling.
    return target_width != transformed_width || target_height != transformed_height;
}

bool CropScaleParams::allows_smart_render() const
{
    // Needs a completed evaluate(), which sets these flags. It does not look at the error flags; a
    // caller has to check the evaluation's result itself.
    return !crop_top_disable_smart && !crop_left_disable_smart && !transform_disable_smart
        && !scale_disable_smart;
}

bool CropScaleParams::has_transform() const
{
    return transform != filters::RotateFlip_None;
}

void CropScaleParams::get_crop_multiple_of_4(bool& width_multiple_4, bool& height_multiple_4) const
{
    width_multiple_4 = crop_out_width % 4 == 0;
    height_multiple_4 = crop_out_height % 4 == 0;
}

void CropScaleParams::print_debug() const
{
    const char* mode_name = "UnknownCropMode";
    switch (crop_mode) {
    case OrvexCropMode_OriginAndSize: mode_name = "OriginAndSize"; break;
    case OrvexCropMode_EdgesCrop: mode_name = "EdgesCrop"; break;
    case OrvexCropMode_ScreenRatio: mode_name = "ScreenRatio"; break;
    default: break;
    }
    settings_log_debug(QStringLiteral("Orvex Crop Scale ::"));
    settings_log_debug(QString::asprintf("\tSrc dim : %u x %u", src_width, src_height));
    settings_log_debug(QString::asprintf("\tCrop mode : %s", mode_name));
    if (crop_mode == OrvexCropMode_OriginAndSize) {
        settings_log_debug(QString::asprintf(
            "\tCrop : X : %u; Y : %u; Width : %u, Height : %u (Equivalent : Bottom : %u ; Right : %u)", left, top,
            crop_width, crop_height, bottom, right));
    } else if (crop_mode == OrvexCropMode_ScreenRatio) {
        const float ratio = static_cast<float>(screen_width) / static_cast<float>(screen_height);
        settings_log_debug(QString::asprintf("\tCrop to screen ratio : Width : %u x Height : %u (%2.f)", screen_width,
            screen_height, static_cast<double>(ratio)));
    } else {
        settings_log_debug(
            QString::asprintf("\tCrop : Top : %u; Left : %u; Bottom : %u, Right : %u", top, left, bottom, right));
    }
    settings_log_debug(QString::asprintf("\tCrop to mul 4 : %d", int(crop_to_multiple_4)));
    settings_log_debug(QString::asprintf("\tcrop_top_disable_smart: %d", int(crop_top_disable_smart)));
    settings_log_debug(QString::asprintf("\tcrop_left_disable_smart : %d", int(crop_left_disable_smart)));
    settings_log_debug(QString::asprintf("\thave_crop_error : %d", int(have_crop_error)));
    settings_log_debug(QString::asprintf("\tCrop Out Dim : %u x %u", crop_out_width, crop_out_height));
    // An unknown transform is reported by the key lookup and shown as none.
    settings_log_debug(
        QString::asprintf("\tTransform Mode : %s", crop_transform_to_key(transform).toUtf8().constData()));
    // The name is null for an unknown mode, and passing null to %s is undefined.
    const char* scale_name = scale_mode_name(scale_mode);
    settings_log_debug(QString::asprintf("\tScale Mode : %s", scale_name ? scale_name : "Unknown"));
    settings_log_debug(QString::asprintf("\tScale Dim : %u x %u", scale_width, scale_height));
    settings_log_debug(QString::asprintf("\tScale Screen Dim : %u x %u", scale_screen_width, scale_screen_height));
    settings_log_debug(QString::asprintf("\tScale to mul 4 : %d", int(scale_to_multiple_4)));
    settings_log_debug(QString::asprintf("\tTarget Dim : %u x %u", target_width, target_height));
    settings_log_debug(QString::asprintf("\tPercent Scale : %f x %f", static_cast<double>(percent_scale_x),
        static_cast<double>(percent_scale_y)));
    settings_log_debug(QString::asprintf("\tScale disable smart : %d", int(scale_disable_smart)));
    settings_log_debug(QString::asprintf("\thave_scale_error : %d", int(have_scale_error)));
}

bool autosplit_set_source_size(AutosplitParams& params, uint32_t width, uint32_t height)
{
    // The setters store their values even when they return false, so the result has to be checked
    // before splitting.
    params.src_width = width;
    params.src_height = height;
    return width >= 4 && height >= 4;
}

bool autosplit_set_count_mode(AutosplitParams& params, uint32_t count_h, uint32_t count_v)
{
    params.mode = AutosplitMode_ZoneCount;
    params.count_h = count_h;
    params.count_v = count_v;
    return count_h != 0 && count_v != 0;
}

bool autosplit_set_size_mode(AutosplitParams& params, uint32_t zone_width, uint32_t zone_height,
    uint32_t overlap_h, uint32_t overlap_v)
{
    params.mode = AutosplitMode_ZoneSize;
    params.zone_width = zone_width;
    params.zone_height = zone_height;
    params.overlap_h = overlap_h;
    params.overlap_v = overlap_v;
    // An overlap must be smaller than its zone, or the next zone would not start beyond the
    // previous one.
    return zone_width != 0 && zone_height != 0 && overlap_h < zone_width && overlap_v < zone_height;
}

namespace {

int64_t split_step(uint32_t size, uint32_t count)
{
    // A single zone is the full size, without rounding.
    if (count <= 1)
        return size;
    // Divides rounding up, then goes up to a multiple of 4 so that each following zone starts on
    // one. 1000 in 3 parts gives 334, then 336, and the zones become 336, 336 and 328.
    const int64_t step = (int64_t(size) + count - 1) / count;
    return (step + 3) & ~int64_t(3);
}

// Zones of a target size that overlap their neighbour: a next zone starts
// size - overlap after the previous one while the previous one ends before the
// source's edge. Without overlap this is ceil(size of source / size).
int64_t overlapped_zone_count(uint32_t source, uint32_t size, uint32_t overlap)
{
    int64_t count = 1;
    // Ends only if overlap is below size, which the caller checks first. For a source of 1920,
    // zones of 800 and an overlap of 100, the starts are 0, 700 and 1400, so the count is 3.
    for (int64_t start = 0; start + size < int64_t(source); start += int64_t(size) - overlap)
        ++count;
    return count;
}

void print_invalid_zone_size(int64_t w, int64_t h)
{
    // %lld expects long long, while int64_t is plain long on some platforms, hence the casts.
    platform::log_debug("Invalid target size (target count mode) : %lld x %lld\n", static_cast<long long>(w),
        static_cast<long long>(h));
}

} // namespace

void split_multicrop_zones(AutosplitParams& params)
{
    params.zones.clear();
    params.error = 0;
    int64_t columns, rows, column_width, row_height;
    int64_t overlap_h = 0, overlap_v = 0;
    if (params.mode == AutosplitMode_ZoneCount) {
        columns = params.count_h;
        rows = params.count_v;
        column_width = split_step(params.src_width, params.count_h);
        row_height = split_step(params.src_height, params.count_v);
    } else {
        // Tested again here because these values may not have gone through
        // autosplit_set_size_mode(), and the counting loop relies on them.
        if (params.zone_width == 0 || params.zone_height == 0 || params.overlap_h >= params.zone_width ||
            params.overlap_v >= params.zone_height) {
            print_invalid_zone_size(int64_t(params.zone_width) - params.overlap_h,
                int64_t(params.zone_height) - params.overlap_v);
            params.error = 1;
            return;
        }
        overlap_h = params.overlap_h;
        overlap_v = params.overlap_v;
        columns = overlapped_zone_count(params.src_width, params.zone_width, params.overlap_h);
        rows = overlapped_zone_count(params.src_height, params.zone_height, params.overlap_v);
        column_width = params.zone_width;
        row_height = params.zone_height;
    }

    // Zones are stored row by row, each from left to right, so the list order follows the position
    // in the source.
    int64_t y = 0;
    for (int64_t row = 0; row < rows; ++row) {
        const int64_t rest_h = int64_t(params.src_height) - y;
        const int64_t h = (row == rows - 1 || rest_h < row_height) ? rest_h : row_height;
        int64_t x = 0;
        for (int64_t col = 0; col < columns; ++col) {
            const int64_t rest_w = int64_t(params.src_width) - x;
            // The last column takes what is left, which is never more than column_width since the
            // steps or the count already cover the source.
            const int64_t w = (col == columns - 1 || rest_w < column_width) ? rest_w : column_width;
            // Rounded-up steps can use up the source too early: 10 pixels in 4 columns give 4, 4
            // and 2, with nothing for the fourth. Zones stored before that stay in the list, so
            // the error flag must be checked before using them.
            if (w <= 0 || h <= 0) {
                print_invalid_zone_size(w, h);
                params.error = 1;
                return;
            }
            if (x + w > params.src_width || y + h > params.src_height) {
                platform::log_debug("Crop zone invalid : outside source zone : Src res %u x %u ; Origin : %u / %u ; "
                            "Zone size : %u x %u\n",
                    params.src_width, params.src_height, static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                    static_cast<uint32_t>(w), static_cast<uint32_t>(h));
                params.error = 1;
            } else {
                params.zones.push_back({static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(w),
                    static_cast<uint32_t>(h)});
            }
            // Steps back by the overlap, which is 0 when splitting by count.
            x += w - overlap_h;
        }
        y += h - overlap_v;
    }
}
