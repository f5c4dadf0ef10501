/*
 * Keeps the life cycle of a media record (defaults, filling, deep copy, release) and the helpers
 * that name codecs, store frame rates and place audio channels. The record is a plain struct that
 * owns its memory by convention: strings and the track array come from malloc, channel masks from
 * new[], and free_media_info_fields relies on that split. init_media_info has to run on fresh
 * memory before anything else, because the release function reads the pointers it sets. A channel
 * mask is a set of output channels, one bit each; set_default_channel_masks replaces the masks a
 * probe gave when they do not keep the channels apart.
 */
#include "container/src_media_info.h"

#include "media/hap_codec_table.h"
#include "platform/log.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// The copy comes from malloc and belongs to the caller. Null comes back both for a null input and
// for a failed allocation, so a caller that needs the text has to check for null itself, as
// open_media_info does.
char* clone_text(const char* s)
{
    if (s == nullptr)
        return nullptr;
    const size_t n = std::strlen(s) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (copy == nullptr) {
        platform::log_error("Fail to alloc str clone : (%zu)\n", n);
        return nullptr;
    }
    std::memcpy(copy, s, n);
    return copy;
}

// 'apcn' gives 0x6E637061: 'a' (0x61) sits in the lowest byte and 'n' (0x6E) in the highest.
// probe::fourcc packs the same letters the other way round, so the two kinds of number cannot be
// compared directly.
constexpr uint32_t tag4(char a, char b, char c, char d)
{
    // FFmpeg's codec tags hold the first character in the low byte.
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

// Each pointer goes back to the allocator it came from: the name to free, the masks to delete[].
// Setting them to null lets a second call find nothing to release.
void free_track_fields(SrcAudioTrackInfo* track)
{
    std::free(track->codec_name);
    track->codec_name = nullptr;
    delete[] track->channel_masks;
    track->channel_masks = nullptr;
}

} // namespace

char* clone_wstring(const char* s)
{
    return clone_text(s);
}

char* clone_string(const char* s)
{
    return clone_text(s);
}

// Writes over the pointers without releasing them, as the track may be raw malloc memory. On a
// track that is already filled, its name and masks would leak.
void init_audio_track_info(SrcAudioTrackInfo* track)
{
    track->selected = 1;
    track->valid = 1;
    track->planar = 0;
    track->channel_count = 0;
    track->sample_rate = 0;
    track->bytes_per_sample = 0;
    track->sample_count = 0;
    track->duration = 0.0;
    track->stream_index = 0;
    track->source_fourcc = 0;
    track->pcm_codec = PcmCodec_None;
    track->ffmpeg_sample_format = -1;
    track->raw_pcm = 0;
    track->ffmpeg_codec_id = kSrcNoCodecId;
    track->codec_name = nullptr;
    track->channel_masks = nullptr;
}

// Like init_audio_track_info, this drops old pointers without freeing them, so a used record goes
// through free_media_info_fields first. It also puts the caller's options (force_ffmpeg,
// mov_reader_flags, frame_rate_cap) back to defaults; they have to be set after this call, or
// saved around it as reset_media_info does.
void init_media_info(SrcMediaInfo* info)
{
    info->path = nullptr;
    info->extension = nullptr;
    info->sequence_prefix = nullptr;
    info->codec_name = nullptr;
    info->digit_count = 0;
    info->container_kind = SrcContainer_Unset;
    info->has_video = 0;
    info->width = 0;
    info->height = 0;
    info->pixel_aspect = {1, 1};
    info->display_rotation = 0;
    info->frame_rate = {25, 1};
    info->frame_count = 0;
    info->whole_frames = kSrcAllFramesWhole;
    info->first_key_known = 0;
    info->unreordered = 0;
    info->first_key_time = 0;
    info->video_start_known = 0;
    info->video_start = 0;
    info->times_go_back = 0;
    info->variable_frame_rate = 0;
    info->codec_kind = 19;
    info->pix_fmt = 39;
    info->color_range = 2;
    info->chroma_location = 6;
    info->color_matrix = SrcColorMatrix_Unknown;
    info->color_primaries = SrcColorCode_Unspecified;
    info->color_transfer = SrcColorCode_Unspecified;
    info->image_orientation = 1;
    info->interlaced = 0;
    info->ffmpeg_codec_id = kSrcNoCodecId;
    info->fourcc = 0;
    info->sub_fourcc = 0;
    info->ffmpeg_pix_fmt = -1;
    info->hap_source = 0;
    info->hap_chunk_count = 1;
    info->has_alpha = 0;
    info->alpha_side_stream = 0;
    info->alpha_mode_known = 0;
    info->alpha_mode = 2;
    info->has_timecode = 0;
    info->timecode_start = 0;
    info->drop_frame = 0;
    info->audio_track_count = 0;
    info->audio_container_kind = SrcAudioContainer_Unset;
    info->audio_tracks = nullptr;
    info->force_ffmpeg = 0;
    info->mov_reader_flags = 0;
    info->frame_rate_cap = {50, 1};
}

// Expects a record without tracks, since an array already there would not be freed. With n = 0 the
// record stays as it was.
void alloc_audio_tracks(SrcMediaInfo* info, uint32_t n)
{
    if (n == 0)
        return;
    auto* tracks = static_cast<SrcAudioTrackInfo*>(std::malloc(sizeof(SrcAudioTrackInfo) * size_t(n)));
    if (tracks == nullptr)
        throw std::bad_alloc();
    // Every track is initialised before the record points at the array, so a later
    // free_media_info_fields never reads a raw pointer from malloc memory.
    for (uint32_t i = 0; i < n; ++i)
        init_audio_track_info(&tracks[i]);
    info->audio_tracks = tracks;
    info->audio_track_count = n;
}

// Gives channel i the output bit i: three channels get the masks 1, 2 and 4. The limit of 64 is
// the number of bits in a mask; a larger count would shift past the end of uint64_t.
void set_audio_channel_count(SrcAudioTrackInfo* track, uint32_t n)
{
    if (n < 1 || n > 64) {
        platform::log_error("ERROR : Invalid audio channels (%u)\n", n);
        throw std::runtime_error("Invalid audio channels count");
    }
    // Allocated before the old masks are deleted, so a throwing new leaves the track with its
    // former masks and count.
    auto* masks = new uint64_t[n]();
    for (uint32_t i = 0; i < n; ++i)
        masks[i] = uint64_t(1) << i;
    delete[] track->channel_masks;
    track->channel_masks = masks;
    track->channel_count = n;
}

// Copies the struct as a whole, then replaces each owning pointer with a copy of its own, so both
// records can be released separately. What dst held before is not freed. A pointer field added to
// the record needs its own clone here, or both records would free the same memory.
void copy_media_info(SrcMediaInfo* dst, const SrcMediaInfo* src)
{
    init_media_info(dst);
    *dst = *src;
    dst->path = clone_wstring(src->path);
    dst->extension = clone_wstring(src->extension);
    dst->sequence_prefix = clone_wstring(src->sequence_prefix);
    dst->codec_name = clone_string(src->codec_name);
    // After the struct copy dst points at the source's tracks. Clearing the pointer and count
    // before the allocation keeps a cleanup after std::bad_alloc from freeing tracks that belong
    // to src.
    dst->audio_tracks = nullptr;
    dst->audio_track_count = 0;
    if (src->audio_tracks == nullptr || src->audio_track_count == 0)
        return;
    alloc_audio_tracks(dst, src->audio_track_count);
    for (uint32_t i = 0; i < src->audio_track_count; ++i) {
        const SrcAudioTrackInfo& s = src->audio_tracks[i];
        SrcAudioTrackInfo& d = dst->audio_tracks[i];
        d = s;
        d.codec_name = clone_string(s.codec_name);
        // Cleared before the new below for the same reason: if it throws, this track must not
        // still hold the source's masks.
        d.channel_masks = nullptr;
        if (s.channel_masks != nullptr && s.channel_count > 0) {
            d.channel_masks = new uint64_t[s.channel_count]();
            std::memcpy(d.channel_masks, s.channel_masks, sizeof(uint64_t) * s.channel_count);
        }
    }
}

// The result is released in two steps, free_media_info_fields for what it owns and then free for
// the record; the catch block does the same when the copy fails halfway.
SrcMediaInfo* clone_media_info(const SrcMediaInfo* src)
{
    auto* info = static_cast<SrcMediaInfo*>(std::malloc(sizeof(SrcMediaInfo)));
    if (info == nullptr)
        throw std::bad_alloc();
    init_media_info(info);
    try {
        copy_media_info(info, src);
    } catch (...) {
        free_media_info_fields(info);
        std::free(info);
        throw;
    }
    return info;
}

// Releases what the record owns but not the record itself. Pointers and count end as null and 0,
// so a second call does nothing and the record can be filled again.
void free_media_info_fields(SrcMediaInfo* info)
{
    if (info == nullptr)
        return;
    std::free(info->path);
    info->path = nullptr;
    std::free(info->extension);
    info->extension = nullptr;
    std::free(info->sequence_prefix);
    info->sequence_prefix = nullptr;
    std::free(info->codec_name);
    info->codec_name = nullptr;
    // The names and masks inside the tracks go first, as they can no longer be reached once the
    // array is freed. The loop trusts audio_track_count to match the array.
    if (info->audio_tracks != nullptr) {
        for (uint32_t i = 0; i < info->audio_track_count; ++i)
            free_track_fields(&info->audio_tracks[i]);
        std::free(info->audio_tracks);
    }
    info->audio_tracks = nullptr;
    info->audio_track_count = 0;
}

// Both values must be at least 1; otherwise it throws and leaves the rate as it was.
void set_media_frame_rate(SrcRational* rate, int32_t num, int32_t den)
{
    if (num < 1)
        throw std::runtime_error("Invalid num value : " + std::to_string(num));
    if (den < 1)
        throw std::runtime_error("Invalid den value : " + std::to_string(den));
    const uint32_t n = static_cast<uint32_t>(num);
    const uint32_t d = static_cast<uint32_t>(den);
    // Reduces only when the denominator divides the numerator: 50/2 becomes 25/1, while 30000/1001
    // and also 50/4 are stored as given.
    if (d > 1 && n % d == 0) {
        *rate = {n / d, 1};
        return;
    }
    *rate = {n, d};
}

// Returns string literals. A record's codec_name is released with free, so the text has to be
// cloned before it is stored there, as probe_wav_media_info does.
const char* pcm_codec_name(uint32_t codec)
{
    switch (codec) {
    case PcmCodec_U8: return "PCM U8bits";
    case PcmCodec_S16LE: return "PCM S16bits LE";
    case PcmCodec_S16BE: return "PCM S16bits BE";
    case PcmCodec_S24LE: return "PCM S24bits LE";
    case PcmCodec_S24BE: return "PCM S24bits BE";
    case PcmCodec_S32LE: return "PCM S32bits LE";
    case PcmCodec_S32BE: return "PCM S32bits BE";
    case PcmCodec_F32LE: return "PCM Float 32bits LE";
    case PcmCodec_F32BE: return "PCM Float 32bits BE";
    case PcmCodec_F64LE: return "PCM Float 64bits LE";
    case PcmCodec_F64BE: return "PCM Float 64bits BE";
    default: return "Unknown";
    }
}

// The tag matters only for ProRes and HAP, where one codec id covers several variants; other ids
// ignore it. The result is static text, to be cloned before a record owns it.
const char* codec_display_name(uint32_t codec_id, uint32_t tag)
{
    switch (codec_id) {
    case AV_CODEC_ID_MPEG2VIDEO: return "Mpeg2";
    case AV_CODEC_ID_MJPEG: return "MJPEG";
    case AV_CODEC_ID_RAWVIDEO: return "Uncompressed";
    case AV_CODEC_ID_H264: return "H.264";
    case AV_CODEC_ID_THEORA: return "Theora";
    case AV_CODEC_ID_MSRLE: return "Microsoft RLE";
    case AV_CODEC_ID_QTRLE: return "Animation";
    case AV_CODEC_ID_PNG: return "PNG";
    case AV_CODEC_ID_JPEG2000: return "Jpeg2000";
    case AV_CODEC_ID_TARGA: return "Targa";
    case AV_CODEC_ID_TIFF: return "Tiff";
    case AV_CODEC_ID_DNXHD: return "DnxHD";
    case AV_CODEC_ID_V210: return "Uncompressed 4:2:2 10-bit";
    case AV_CODEC_ID_PRORES:
        switch (tag) {
        case tag4('a', 'p', 'c', 'o'): return "Prores Proxy";
        case tag4('a', 'p', 'c', 's'): return "Prores LT";
        case tag4('a', 'p', 'c', 'n'): return "Prores 422";
        case tag4('a', 'p', 'c', 'h'): return "Prores 422HQ";
        case tag4('a', 'p', '4', 'h'): return "Prores 4444";
        default: return "Prores (Unknown)";
        }
    case AV_CODEC_ID_VP9: return "VP9";
    case AV_CODEC_ID_HEVC: return "HEVC";
    // The table lookup takes the first character in the high byte, so the tag is byte-swapped:
    // 'Hap1' arrives as 0x31706148 and is looked up as 0x48617031.
    case AV_CODEC_ID_HAP:
        // FFmpeg's tags hold the first character in the low byte. A HAP R
        // track keeps the generic name here.
        if (const HapCodecInfo* hap = hap_codec_info_by_fourcc(__builtin_bswap32(tag)))
            if (hap->codec != HapFrameCodec_HapR)
                return hap->name;
        return "HAP (Unknown)";
    case AV_CODEC_ID_PCM_S16LE: return "PCM S16bits LE";
    case AV_CODEC_ID_PCM_S24LE: return "PCM S24bits LE";
    case AV_CODEC_ID_AAC: return "AAC";
    case AV_CODEC_ID_VORBIS: return "Vorbis";
    case AV_CODEC_ID_OPUS: return "Opus";
    default: return avcodec_get_name(static_cast<AVCodecID>(codec_id));
    }
}

namespace {

// Whether every channel of every track goes to one output channel of its
// own, apart from all the others (the labels of a movie's tracks can say so).
bool channels_placed_apart(const SrcMediaInfo* info)
{
    uint64_t used = 0;
    for (uint32_t t = 0; t < info->audio_track_count; ++t) {
        const SrcAudioTrackInfo& track = info->audio_tracks[t];
        for (uint32_t c = 0; c < track.channel_count; ++c) {
            const uint64_t m = track.channel_masks[c];
            // m & (m - 1) is nonzero when more than one bit is set: 6 & 5 = 4 turns down a channel
            // sent to two outputs. As used runs on across tracks, two stereo tracks that both have
            // masks 1 and 2 fail at the second track's first channel.
            if (m == 0 || (m & (m - 1)) != 0 || (m & used) != 0 || m >= (uint64_t(1) << kDefaultMappingChannels))
                return false;
            used |= m;
        }
    }
    return true;
}

// Whether the channels of one track go to outputs of the largest layout
// that no other channel of it goes to (a mono label may send one channel to
// two outputs).
bool track_places_apart(const SrcAudioTrackInfo& track)
{
    uint64_t used = 0;
    for (uint32_t c = 0; c < track.channel_count; ++c) {
        const uint64_t m = track.channel_masks[c];
        // Unlike channels_placed_apart, this lets a mask hold several bits: a single channel with
        // mask 3 passes, while two channels with masks 3 and 2 fail because they share bit 1.
        if (m == 0 || (m & used) != 0 || m >= (uint64_t(1) << kDefaultMappingChannels))
            return false;
        used |= m;
    }
    return true;
}

} // namespace

// Leaves masks alone when they already keep all channels apart, or when the only track keeps its
// own apart; otherwise every channel is numbered afresh.
void set_default_channel_masks(SrcMediaInfo* info)
{
    if (info->audio_track_count == 0 || info->audio_tracks == nullptr)
        return;
    // One track without masks stops the whole step, since the checks and the loop below read the
    // masks of every track.
    for (uint32_t t = 0; t < info->audio_track_count; ++t)
        if (info->audio_tracks[t].channel_masks == nullptr)
            return;
    if (channels_placed_apart(info))
        return;
    // One track keeps the places its probe gave when they keep its channels
    // apart; otherwise (labels that send two channels to one place, more
    // channels than the largest layout) its channels go by position too.
    if (info->audio_track_count == 1 && track_places_apart(info->audio_tracks[0]))
        return;
    // The position runs on from track to track, so two stereo tracks get masks 1, 2, 4 and 8. Past
    // kDefaultMappingChannels it wraps to the first output, and channels then share outputs.
    uint32_t position = 0;
    for (uint32_t t = 0; t < info->audio_track_count; ++t) {
        SrcAudioTrackInfo& track = info->audio_tracks[t];
        for (uint32_t c = 0; c < track.channel_count; ++c, ++position)
            track.channel_masks[c] = uint64_t(1) << (position % kDefaultMappingChannels);
    }
}

// Matches tracks and channels by index up to the smaller count on each side; what dst has beyond
// that keeps its own values.
void copy_audio_channel_masks(SrcMediaInfo* dst, const SrcMediaInfo* src)
{
    if (dst->audio_tracks == nullptr || src->audio_tracks == nullptr)
        return;
    const uint32_t n = dst->audio_track_count < src->audio_track_count ? dst->audio_track_count
                                                                        : src->audio_track_count;
    for (uint32_t i = 0; i < n; ++i) {
        SrcAudioTrackInfo& d = dst->audio_tracks[i];
        const SrcAudioTrackInfo& s = src->audio_tracks[i];
        // Copied before the mask check, so the selection carries over even for a track that has no
        // masks on one side.
        d.selected = s.selected;
        if (d.channel_masks == nullptr || s.channel_masks == nullptr)
            continue;
        const uint32_t channels = d.channel_count < s.channel_count ? d.channel_count : s.channel_count;
        for (uint32_t c = 0; c < channels; ++c)
            d.channel_masks[c] = s.channel_masks[c];
    }
}

// Comparing each track with the first is enough, as equality carries over between the others. No
// track or a single one counts as the same layout.
bool audio_tracks_have_same_layout(const SrcMediaInfo* info)
{
    if (info->audio_track_count <= 1 || info->audio_tracks == nullptr)
        return true;
    const SrcAudioTrackInfo& first = info->audio_tracks[0];
    for (uint32_t i = 1; i < info->audio_track_count; ++i) {
        const SrcAudioTrackInfo& t = info->audio_tracks[i];
        if (t.channel_count != first.channel_count || t.sample_rate != first.sample_rate ||
            t.pcm_codec != first.pcm_codec)
            return false;
    }
    return true;
}

// Takes the angle of the vector (a, b) in whole degrees, from 0 to 359. Only the direction counts,
// not the length: (0, 65536) gives 90, (-1, 0) gives 180, and (0, 0), which has no direction,
// gives 0.
uint32_t display_rotation_clockwise(int32_t a, int32_t b)
{
    if (a == 0 && b == 0)
        return 0;
    const long degrees = std::lround(std::atan2(double(b), double(a)) * 180.0 / 3.14159265358979323846);
    // The % operator keeps the sign of a negative angle, so 360 is added and the remainder taken
    // again: -90 becomes 270, and 0 becomes 360 and then 0.
    return uint32_t(((degrees % 360) + 360) % 360);
}
