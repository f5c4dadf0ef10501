#pragma once
// Pixel geometry of one output, worked out before any frame is touched:
// crop edges, size after the crop, size after rotation or flip, encoded size,
// and whether HAP frames of the source may still be copied as they are
// (smart rendering). Also the split of a source picture into a grid of crop
// zones.
//
// Plain value records with free-standing evaluation; nothing here throws. The
// evaluations print their message on the standard output and report through
// their result and the error flags.

#include <cstdint>
#include <vector>

// How a crop zone is given.
enum OrvexCropMode : int32_t {
    OrvexCropMode_OriginAndSize = 1, // x, y, width, height
    OrvexCropMode_EdgesCrop = 2,     // left, top, right, bottom distances
    OrvexCropMode_ScreenRatio = 3,   // crop to the aspect ratio of a screen
};

// How the encoded size is chosen.
enum ScaleMode : int32_t {
    ScaleMode_MatchSource = 0,
    ScaleMode_Custom = 1,
    ScaleMode_FitToScreen = 2,
    ScaleMode_FitToScreenWidth = 3,
    ScaleMode_FitToScreenHeight = 4,
    ScaleMode_HalfRes = 5,
    ScaleMode_ThirdRes = 6,
    ScaleMode_QuarterRes = 7,
};
inline constexpr int32_t ScaleMode_Count = 8;

// "Match source", "Custom", "Fit to Screen", "Fit to screen width",
// "Fit to screen height", "Half res", "Third res", "Quarter res"; nullptr for
// any other value.
const char* scale_mode_name(int32_t mode);

struct CropScaleParams {
    int32_t crop_mode;   // OrvexCropMode
    uint32_t src_width;
    uint32_t src_height;
    uint32_t top;        // in origin-and-size mode, top is y and left is x
    uint32_t left;
    uint32_t bottom;
    uint32_t right;
    uint32_t crop_width; // zone size of origin-and-size mode
    uint32_t crop_height;
    uint32_t screen_width; // aspect ratio of screen-ratio mode
    uint32_t screen_height;
    uint8_t crop_to_multiple_4;
    uint8_t scale_to_screen_size; // screen-ratio mode: scale to the screen size
    uint8_t crop_top_disable_smart;
    uint8_t crop_left_disable_smart;
    uint8_t have_crop_error;
    uint32_t crop_out_width;
    uint32_t crop_out_height;
    uint32_t transform; // filters::RotateFlipMode
    uint8_t transform_disable_smart;
    uint32_t transformed_width;
    uint32_t transformed_height;
    int32_t scale_mode; // ScaleMode
    uint32_t scale_width;
    uint32_t scale_height;
    uint32_t scale_screen_width;
    uint32_t scale_screen_height;
    uint8_t scale_to_multiple_4;
    uint32_t target_width;
    uint32_t target_height;
    float percent_scale_x;
    float percent_scale_y;
    uint8_t scale_disable_smart;
    uint8_t have_scale_error;

    // Edges crop, every other field 0 (no transform, "Match source", flags clear).
    void init();
    void copy(const CropScaleParams& other);

    // Fills the edges, the crop output size and the two smart flags of the crop.
    bool evaluate_crop();
    // Crop, transform and scale; on false exactly one of the two error flags
    // was set by this call. Evaluation only ever sets flags; init clears them.
    bool evaluate();

    bool is_cropped() const;
    bool is_scaled() const;
    bool allows_smart_render() const;
    bool has_transform() const;
    void get_crop_multiple_of_4(bool& width_multiple_4, bool& height_multiple_4) const;

    // Every field to the debug log, one line each, starting with
    // "Orvex Crop Scale ::"; the crop line follows the crop mode.
    void print_debug() const;
};

enum AutosplitMode : uint32_t {
    AutosplitMode_ZoneSize = 1,
    AutosplitMode_ZoneCount = 2,
};

struct AutosplitZone {
    uint32_t x;
    uint32_t y;
    uint32_t width;
    uint32_t height;
};

struct AutosplitParams {
    uint32_t mode = AutosplitMode_ZoneSize;
    uint32_t src_width = 0;
    uint32_t src_height = 0;
    uint32_t zone_width = 0;
    uint32_t zone_height = 0;
    uint32_t overlap_h = 0; // zone-size mode: pixels shared by neighbouring zones
    uint32_t overlap_v = 0;
    uint32_t count_h = 0;
    uint32_t count_v = 0;
    uint8_t error = 0;
    std::vector<AutosplitZone> zones; // row-major, top row first
};

bool autosplit_set_source_size(AutosplitParams& params, uint32_t width, uint32_t height);
bool autosplit_set_count_mode(AutosplitParams& params, uint32_t count_h, uint32_t count_v);
bool autosplit_set_size_mode(AutosplitParams& params, uint32_t zone_width, uint32_t zone_height,
    uint32_t overlap_h, uint32_t overlap_v);
// Fills the zone list and the error flag from the stored fields. In zone-size
// mode each next column starts at the previous x + zone width - overlap while
// the previous column ends before the source's right edge, and the last column
// takes what is left (rows likewise); zone-count mode places zones edge to edge.
void split_multicrop_zones(AutosplitParams& params);
