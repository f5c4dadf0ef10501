#pragma once
// The processing trees of the main conversion, one per frame slot (the movie
// writers of its outputs are in engine/output_writers.h).
//
// A single output is one branch: decoder nodes, an optional format
// conversion, crop, transform, the final scale, the texture encoder and the
// HAP encoder. A multi-crop decodes once in branch 0 and feeds one branch per
// crop, which never scales. Smart rendering copies (or crops and converts)
// the source's HAP textures without decoding them to pixels.
//
// Decoders inside a slot never start threads of their own: the slots are the
// parallelism. Failures throw std::runtime_error with fixed texts.

#include "engine/hap_process.h"


namespace filters {
struct DxtCropParams;
}

// What the decoder nodes of a slot deliver.
struct DecodedFormat {
    uint32_t pix_fmt; // PixFmt
    uint32_t width, height;
};

// How the render reads its main source: the settled frame range, one batch
// per half of the frame pool, the alpha it keeps, the HAP textures smart
// render rewraps (HAP Q Alpha gives its colour or, for HAP Alpha-Only from
// alpha, its alpha texture) and the scaling quality of the settings.
SourceVideoRequest main_source_request(const HapProcess* process);

// Adds the decoder nodes of the main source to `branch`: the opened
// source's, or for a process whose source is not open the ones its request
// describes.
void add_video_decoder_node(GraphTreeBranch* branch, const HapProcess* process, DecodedFormat* out);

// The trees of the frame slots (video mode 0): the first slot's at once,
// each other's when its slot is first filled (make_frame_slot_tree), so
// that a render whose first frames fail never makes the rest.
void build_output_video_graph(HapProcess* process);
// The same for video mode 1.
void build_smart_render_graph(HapProcess* process);
// The tree of one slot, for the current settings of the process.
VideoGraphTree* build_output_slot_tree(HapProcess* process, DecodedFormat* decoded);
VideoGraphTree* build_smart_render_slot_tree(HapProcess* process);

// Why smart rendering cannot make the output from the main source's
// textures: the source codec's refusal ("Hap codec conversion unsupported
// for HAPQA In" and the like), "Unsupported format for rotate/flip" when a
// transform would turn blocks that do not turn (BPTC), or null when it can
// (the same codec is copied, a pair of the conversion table converted, the
// blocks turned where a transform asks for it). The render then takes
// the road of decoding and encoding instead (create_video_process).
const char* smart_render_refusal(const HapProcess* process);

// HapCodecConversion for smart rendering from codec `src` to codec `dst`.
void check_hap_codec_conversion(filters::DxtCropParams* params, HapFrameCodec src, HapFrameCodec dst,
    uint32_t setting_codec);

// Scale quality of the scale nodes for the parameter set's value.
uint32_t scale_quality_for(uint32_t setting_quality);
// Encoder quality (1 to 3) for the parameter set's value.
uint8_t encoder_quality_for(uint32_t setting_quality);

// Conversion format: Packed RGBA8 when the output keeps alpha, else RGBX8.
uint32_t conversion_pix_fmt(const HapProcess* process);

// The tree of a frame slot (the data of the pool's job), null before it is
// made.
VideoGraphTree* frame_slot_tree(const HapProcess* process, uint32_t slot);
// The tree of a frame slot, made by the builder the graph set up installed
// when the slot has none yet.
VideoGraphTree* make_frame_slot_tree(HapProcess* process, uint32_t slot);
