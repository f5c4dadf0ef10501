#pragma once
// The engine's plain records: what a conversion (HapProcess) and an analysis
// (AnalyseProcess) work on, copied out of a task before each pass. The rules
// that settle them (frame range, rates, codec, alpha modes) are in
// engine/process_rules.h.
//
// Both records are allocated zero-filled with the C allocator by their new
// function and released by their free function, which is safe on a record at
// any stage of its set-up: every pointer it holds is either null or owned.
// Set-up failures throw std::runtime_error with fixed texts; exhausted memory
// throws std::bad_alloc.

#include "audio/audio_frame.h"
#include "container/mov_muxer.h"
#include "container/src_media_info.h"
#include "container/wav_writer.h"
#include "media/filter_graph.h"
#include "media/frame_pool.h"
#include "media/hap_frame.h"
#include "media/worker_thread.h"
#include "source/audio_demuxers.h"
#include "source/source_video.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct AudioFilterNode;
struct AudioAnalyser;

inline constexpr uint32_t kMaxHapChunks = 64;
inline constexpr uint32_t kMaxGainChannels = 8;

// One output that crops, in source pixels; width and height are those of the
// output after crop and transform.
struct OutputCrop {
    uint32_t left, top, right, bottom;
    uint32_t width, height;
    uint32_t transform; // RotateFlipMode
};

// UTF-8 paths with a fixed capacity.
struct PathArray {
    char** items; // capacity entries, each owned or null
    uint32_t capacity;
    uint32_t count;
};

// One source track (or external WAV file) that feeds the audio output.
struct AudioInput {
    AudioDemuxer* demuxer;          // not owned (main demuxer or an external one)
    uint32_t track_index;           // key given to the demuxer
    const SrcAudioTrackInfo* track; // not owned: inside the record's source copies
    // Brings this input's blocks to F32 LE planar at the pass rate. One node
    // per input for the whole pass, fed in block order on the task thread, so
    // that its resampler sees one continuous stream; a resampling node is fed
    // one block ahead of the block it hands out.
    AudioFilterNode* convert;       // owned
};

// One block of audio on its way through a chain.
struct AudioBlockSlot {
    uint32_t state;            // 0 idle, 2 running
    uint8_t error;             // the last run failed
    char error_text[kWorkerErrorTextSize];
    AudioFrame* input_frames;  // one per input, as the demuxer delivers (owned)
    AudioFrame* float_frames;  // one per input, converted at the pass rate (owned)
    AudioFilterNode* mapping;  // owned
    AudioFilterNode* gain;     // main pass only; owned
    uint32_t output_count;
    AudioFilterNode* outputs[2]; // main pass: output converts; owned
    AudioAnalyser* analyser;     // analysis pass: not owned (the pass's analyser)
    uint32_t input_count;
    uint32_t block_samples;      // samples the worker gets this time
    // Output channels that sum two source channels or more, and those of
    // them whose sum went past full scale in this block (main pass).
    uint64_t summed_channels;
    uint64_t clipped_channels;
};

// The audio of one pass: inputs, block ring and positions.
struct AudioPass {
    uint32_t rate;             // 48000 in the analysis pass, the output rate in the main pass
    uint32_t block_size;       // samples per block: one second
    uint64_t total_samples;    // round(longest input x rate)
    uint64_t samples_requested;
    uint64_t samples_done;     // written (main) or analysed (analysis)
    uint64_t skip_samples;     // main pass: dropped at the start (in point)
    uint8_t skip_pending;
    uint8_t inputs_primed;     // the resampling inputs have read their first block ahead
    uint32_t input_count;
    uint32_t main_tracks_used;
    uint32_t ext_wav_used;
    uint32_t total_channels;
    uint64_t* channel_masks;   // total_channels entries (owned)
    AudioInput* inputs;        // input_count entries (owned)
    AudioBlockSlot* block_slots;   // slot_count entries (owned)
    uint32_t slot_count;
    uint32_t position;         // ring position of the next start and collect
    AudioDemuxer* main_demuxer;  // owned
    AudioDemuxer** ext_demuxers; // ext_demuxer_count entries (owned)
    uint32_t ext_demuxer_count;
    WorkerThread* workers;     // not owned: the record's workers, one per slot
    char error_text[kWorkerErrorTextSize]; // text of the last failed block
    uint64_t clipped_channels; // main pass: summed output channels that clipped
};

// Video modes of the main process.
inline constexpr uint32_t kVideoModeEncode = 0;
inline constexpr uint32_t kVideoModeSmartRender = 1;
inline constexpr uint32_t kVideoModeNone = 2;

// The source side of both records.
struct ProcessSources {
    SrcMediaInfo* main; // owned copy or null
    uint32_t alpha_mode;     // MediaSrcInterpretation values
    uint32_t video_range;
    uint32_t interpret_fps;
    double custom_fps;
    uint32_t unknown_alpha_default;
    SrcMediaInfo** ext_wavs; // owned copies, ext_wav_count entries
    uint32_t ext_wav_count;
};

struct HapProcess {
    ProcessSources sources;
    PathArray hap_paths;
    PathArray wav_paths;
    // Frame rate.
    uint8_t custom_rate;
    uint32_t custom_rate_num, custom_rate_den;
    // Range.
    int64_t first_frame, last_frame; // -1 unset
    uint8_t swscale_allowed;
    int32_t in_point;  // 0 or less: none
    int32_t out_point; // below 0: none
    // Video.
    uint32_t video_mode;
    uint32_t chunk_count;
    OutputCrop* crops;
    uint32_t crop_count;
    uint8_t multicrop;
    // Timecode.
    uint32_t tc_mode;
    uint8_t drop_frame;
    uint32_t tc_hours, tc_minutes, tc_seconds, tc_frames;
    // Transform and alpha.
    uint32_t transform;
    uint32_t alpha_conversion;
    uint8_t never_alpha_variant;
    uint8_t write_crop_box;
    // Codec.
    uint32_t smart_codec;  // HAPCodec
    uint32_t encode_codec; // HAPCodec
    // Why smart rendering gave way to decoding and encoding (the refusal
    // of smart_render_refusal, engine/output_graph.h, or the task's codec
    // rule's, given with the record); null when it did not.
    const char* smart_render_fallback;
    uint32_t hap_quality;
    uint32_t scale_quality;
    // Audio settings.
    uint32_t sample_rate;
    uint32_t pcm_codec;
    uint32_t channel_layout;
    uint8_t audio_in_movie;
    uint8_t wav_files;
    uint8_t multi_mono;
    float gain_db[kMaxGainChannels];
    // Frame pool and progress. The pool's workers also run the audio
    // blocks, once the video pass is over.
    FramePool frame_pool; // half_size slots per half: frames, workers, and each slot's tree as its job's data (owned)
    // Makes the tree of one slot (build_slot_trees installs it; the frame
    // loop makes a slot's tree when it first fills the slot).
    VideoGraphTree* (*slot_tree_builder)(HapProcess*);
    uint32_t half_size;
    // The memory the frame slots may count on (frame_memory_budget of it);
    // 0: what the system reports at set-up.
    uint64_t memory_available;
    uint32_t progress_unit;
    uint64_t progress_counter;
    uint64_t progress_total;
    // Video pass.
    uint32_t frames_to_process;
    uint32_t frames_written;
    // The source pictures that did not decode, each written as the frame
    // before it (the frame loop's).
    SourceDamage held_pictures;
    uint32_t start_frame; // first source frame processed
    uint32_t target_rate_num, target_rate_den;
    uint8_t alpha_used;
    uint32_t target_width, target_height;
    MovMuxer* muxers; // muxer_count entries (owned, new[])
    uint32_t muxer_count;
    HapFrameCodec output_codec;
    SourceVideo* source_video; // owned: the main source, opened
    // Audio pass.
    AudioPass audio;
    WavWriter* wav_writers; // wav_writer_count entries (owned, new[])
    uint32_t wav_writer_count;
    int32_t movie_output_index; // output convert that feeds the movie; -1 none
    int32_t wav_output_index;   // output convert that feeds the WAV files; -1 none
};

struct AnalyseProcess {
    ProcessSources sources;
    int32_t in_point, out_point;
    uint32_t first_image, last_image;
    // Audio tests.
    uint8_t audio_analysis;
    uint8_t silence_test;
    uint8_t loudness_test;
    uint8_t true_peak_test;
    uint32_t channel_layout;
    // Video tests.
    uint8_t video_analysis;
    uint8_t alpha_crop_detect;
    uint8_t crop_detect_option;
    // Crop results.
    uint8_t nothing_found;
    uint32_t min_top, min_left, min_bottom, min_right;
    // Loudness results.
    uint8_t silent;
    double max_true_peak;
    double max_integrated;
    // Video pass.
    SourceVideo* source_video; // owned: the main source, opened
    FramePool frame_pool;        // slots of frames, workers and graphs (owned)
    uint32_t frame_half_size;    // slots per half of the pool: the processor count
    int32_t crop_detect_index;   // node index of the crop detection in each slot graph; -1 none
    uint32_t frames_to_analyse;
    uint32_t frames_analysed;
    // Audio pass.
    AudioPass audio;
    AudioAnalyser* analyser; // owned
    uint64_t sample_limit;
    // Workers.
    WorkerThread* workers; // owned, new[]
    uint32_t worker_count;
    uint32_t audio_slot_count;
};

// Records.
HapProcess* new_hap_process();
void free_hap_process(HapProcess** process);
AnalyseProcess* new_analyse_process();
void free_analyse_process(AnalyseProcess** process);

// Array helpers (the previous array, if any, is released first).
void alloc_path_array(PathArray* array, uint32_t count);
void free_path_array(PathArray* array);
// Stores a copy of `path` at index `index` (below the capacity) and raises the
// count past it.
void set_path_array_item(PathArray* array, uint32_t index, const std::string& path);
void alloc_output_crops(HapProcess* process, uint32_t count);
void alloc_ext_wav_inputs(ProcessSources* sources, uint32_t count);
void free_process_sources(ProcessSources* sources);
void free_audio_pass(AudioPass* pass);

// Worker counts: half size = processors / 2 (at least 1); the analysis pass
// has two workers and one audio block slot per processor.
uint32_t hap_process_half_size(uint32_t processors);

// Frame slots within memory. Each slot of a pass holds its own buffers (a
// 16384 x 16384 picture makes a GiB of pixels per slot before its textures),
// so their number is bounded by frame_memory_budget (media/frame_pool.h) of
// the memory the machine can still give: the pool keeps its default slots
// when they fit, has fewer when they do not, and the set-up fails with
// "Picture too large for memory : ..." when not even the smallest pool fits,
// before any slot's pages are touched.

// Bytes one slot's buffers take: `build_and_free` makes them once under an
// allocation probe (address space only, no page mapped) and frees them. A
// build that finds no address space left gives UINT64_MAX.
uint64_t measure_slot_bytes(const std::function<void()>& build_and_free);
// "Picture too large for memory : <w> x <h> pixels need <n> MiB per frame
// slot, <m> MiB may be used of <a> MiB available"
std::string picture_too_large_text(uint32_t width, uint32_t height, uint64_t slot_bytes, uint64_t available_bytes);
// Fits the conversion's pool (its default slots, made by new_hap_process)
// to the record's memory_available, measuring the tree that `build` makes
// for one slot; the pool then holds as many slots as fit, any count from 1
// (the slot pump runs it), never more than the frames to convert nor than
// huge frames may have (frame_slots_for_huge_frames, whose first frame runs
// alone), and half_size follows. Call after the frame range is settled and
// before the demuxer and the slot trees are made: both take their sizes
// from the pool.
void fit_frame_slots_to_memory(HapProcess* process, VideoGraphTree* (*build)(HapProcess*));
// The same for the analysis pass, whose pool runs by halves: sets
// frame_half_size to the halves that fit, measuring the graph of
// `node_capacity` nodes that `build` fills for one slot.
using AnalysisSlotBuild = int32_t (*)(FilterGraph* graph, const AnalyseProcess* process);
void fit_analysis_slots_to_memory(AnalyseProcess* process, uint32_t node_capacity, AnalysisSlotBuild build,
    uint64_t available_bytes);
void fit_analysis_slots_to_memory(AnalyseProcess* process, uint32_t node_capacity, AnalysisSlotBuild build);

// The demuxer's warning text, empty when none.
std::string get_video_demuxer_warning(const HapProcess* process);
// What the source asks of the way it is shown and the movie does not carry
// (a display rotation, a pixel aspect other than square), each with the
// setting that shows it: one text each, none for a plain source.
std::vector<std::string> source_display_notes(const SrcMediaInfo* info);

// "ERROR Processing audio : <text>": the task log line of a failed block.
std::string audio_block_error_line(const char* text);
