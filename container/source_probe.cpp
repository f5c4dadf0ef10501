// Probing a source: the route of its extension (still image, movie, WAV or
// FFmpeg), the fall-backs when our own reader refuses a file, and the image
// sequence a still image starts.
#include "container/source_probe.h"

#include "container/probe_support.h"
#include "container/wav_reader.h"
#include "media/frame_number.h"
#include "platform/log.h"
#include "platform/paths.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

using namespace probe;

namespace {

// Splits an image path into the sequence prefix and the frame-number width.
void split_image_path(SrcMediaInfo* info)
{
    std::free(info->sequence_prefix);
    info->sequence_prefix = nullptr;
    if (info->path == nullptr) {
        platform::log_debug("No src path to parse\n");
        info->digit_count = 0;
        throw std::runtime_error("Fail to get image sequence path information");
    }
    const std::string path(info->path);
    const size_t slash = path.find_last_of('/');
    const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.find_last_of('.');
    std::string prefix;
    if (dot == std::string::npos || dot <= name_start) {
        platform::log_debug("No name in image file\n");
        info->digit_count = 0;
        prefix = path;
    } else {
        const FrameNumberSplit split =
            split_frame_number(std::string_view(path).substr(name_start, dot - name_start));
        info->digit_count = split.digits;
        prefix = path.substr(0, name_start + split.prefix_length);
    }
    info->sequence_prefix = clone_wstring(prefix.c_str());
    if (info->sequence_prefix == nullptr)
        throw std::runtime_error("Fail to get image sequence path information");
    info->frame_count = 1;
}

// Resets a record that a failed probe may have half filled, keeping what the
// caller gave (path, extension, probe options).
void reset_media_info(SrcMediaInfo* info)
{
    char* path = info->path;
    char* extension = info->extension;
    info->path = nullptr;
    info->extension = nullptr;
    const uint8_t force = info->force_ffmpeg;
    const uint64_t flags = info->mov_reader_flags;
    const SrcRational cap = info->frame_rate_cap;
    free_media_info_fields(info);
    init_media_info(info);
    info->path = path;
    info->extension = extension;
    info->force_ffmpeg = force;
    info->mov_reader_flags = flags;
    info->frame_rate_cap = cap;
}

enum class ProbeRoute { Png, Jpeg, Tiff, Mov, Wav, FFmpeg };

// The next pictures of a numbered sequence a probe tries where the named
// one does not read.
constexpr uint32_t kSequencePicturesTried = 8;

// Probes a picture with `probe`: the named one, or, where it does not read
// and it is a numbered sequence's (a damaged picture, which the render
// passes over), the first of the next pictures of the sequence that does.
// The record keeps the named path; the named picture's failure is thrown
// when none reads.
void probe_sequence_picture(SrcMediaInfo* info, void (*probe)(SrcMediaInfo*))
{
    try {
        probe(info);
        return;
    } catch (const std::runtime_error&) {
        const std::exception_ptr named = std::current_exception();
        const std::string path(info->path);
        const size_t slash = path.find_last_of('/');
        const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
        const size_t dot = path.find_last_of('.');
        const FrameNumberSplit split = dot == std::string::npos || dot <= name_start
            ? FrameNumberSplit{0, 0, 0}
            : split_frame_number(std::string_view(path).substr(name_start, dot - name_start));
        char* const named_path = info->path;
        for (uint32_t i = 1; split.digits > 0 && i <= kSequencePicturesTried; ++i) {
            char number[32];
            if (format_frame_number(number, sizeof number, split.value + i, split.digits) == 0)
                break;
            std::string next = path.substr(0, name_start + split.prefix_length) + number + path.substr(dot);
            std::error_code error;
            if (!std::filesystem::is_regular_file(std::filesystem::path(next), error))
                break;
            reset_media_info(info);
            info->path = next.data();
            try {
                probe(info);
                info->path = named_path;
                platform::log_debug("Picture %s does not read: the sequence probed by %s\n", named_path,
                    next.c_str());
                return;
            } catch (const std::runtime_error&) {
                info->path = named_path;
            } catch (...) {
                info->path = named_path;
                throw;
            }
        }
        reset_media_info(info);
        std::rethrow_exception(named);
    }
}

// Letters compared in ASCII, as file systems store them, whatever the
// process's locale.
bool same_ascii_letters(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// By the extension, whatever its case (".png", ".PNG", ".Png").
ProbeRoute route_for_extension(const char* ext)
{
    struct Row {
        const char* ext;
        ProbeRoute route;
    };
    static const Row rows[] = {
        {"png", ProbeRoute::Png}, {"jpg", ProbeRoute::Jpeg}, {"jpeg", ProbeRoute::Jpeg},
        {"tif", ProbeRoute::Tiff}, {"tiff", ProbeRoute::Tiff}, {"mov", ProbeRoute::Mov},
        {"mp4", ProbeRoute::Mov}, {"wav", ProbeRoute::Wav},
    };
    if (ext != nullptr)
        for (const Row& r : rows)
            if (same_ascii_letters(ext, r.ext))
                return r.route;
    return ProbeRoute::FFmpeg;
}

} // namespace

void probe_wav_media_info(SrcMediaInfo* info)
{
    auto reader = std::make_unique<WavReader>();
    wav_reader_init(reader.get());
    try {
        rethrow_as("Fail to get wav information : ", "Fail to get wav information : ", info, [&] {
            wav_reader_open(reader.get(), info_path(info));
            alloc_audio_tracks(info, 1);
            SrcAudioTrackInfo* t = &info->audio_tracks[0];
            set_audio_channel_count(t, reader->channels);
            t->sample_rate = reader->sample_rate;
            t->sample_count = reader->sample_count;
            t->duration = static_cast<double>(reader->duration);
            t->pcm_codec = wav_reader_pcm_codec(reader.get());
            t->codec_name = clone_string(pcm_codec_name(t->pcm_codec));
            t->bytes_per_sample = pcm_codec_bytes_per_sample(static_cast<PcmCodec>(t->pcm_codec));
            t->raw_pcm = 1;
            info->audio_container_kind = SrcAudioContainer_Wav;
        });
    } catch (...) {
        wav_reader_close(reader.get());
        throw;
    }
    wav_reader_close(reader.get());
}

void open_media_info(SrcMediaInfo* info, const std::filesystem::path& path)
{
    if (path.empty())
        throw std::runtime_error("Invalid filepath");
    const std::string utf8 = platform::path_to_utf8(path);
    // A FIFO would hold the readers for ever, a device or a folder has
    // nothing to read.
    if (const std::string reason = platform::not_regular_file_reason(path); !reason.empty())
        throw std::runtime_error(with_file(reason, utf8.c_str()));
    std::free(info->path);
    info->path = clone_wstring(utf8.c_str());
    if (info->path == nullptr)
        throw std::bad_alloc();

    // The extension is looked for in the file name only: a dot in a folder
    // name is no extension, nor is the dot that starts a hidden file's name.
    const size_t slash = utf8.find_last_of('/');
    const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = utf8.find_last_of('.');
    std::free(info->extension);
    info->extension = nullptr;
    bool run_ffmpeg = true;
    // Why our own reader refused the file: the better reason when FFmpeg
    // cannot read it either.
    std::string reader_error;
    if (dot != std::string::npos && dot > name_start) {
        info->extension = clone_wstring(utf8.c_str() + dot + 1);
        if (info->extension == nullptr)
            throw std::bad_alloc();
        run_ffmpeg = false;
        switch (route_for_extension(info->extension)) {
        case ProbeRoute::Png:
            probe_sequence_picture(info, probe_png_media_info);
            break;
        case ProbeRoute::Jpeg:
            probe_sequence_picture(info, probe_jpeg_media_info);
            break;
        case ProbeRoute::Tiff:
            probe_sequence_picture(info, probe_tiff_media_info);
            break;
        case ProbeRoute::Mov:
            if (info->force_ffmpeg == 1) {
                run_ffmpeg = true;
                break;
            }
            {
                uint8_t need_video = 1, need_audio = 1;
                bool read = false;
                try {
                    probe_mov_media_info(info, &need_video, &need_audio, info->mov_reader_flags, info->frame_rate_cap);
                    read = true;
                } catch (const LimitRefusal&) {
                    throw; // FFmpeg would only drop the video
                } catch (const std::runtime_error& e) {
                    platform::log_debug("ERROR : Fail to get mov information : %s\n", e.what());
                    reader_error = e.what();
                } catch (...) {
                    platform::log_debug("ERROR : Fail to get mov information : Unknown\n");
                }
                if (!read) {
                    reset_media_info(info);
                    run_ffmpeg = true;
                } else if (need_video || need_audio) {
                    probe_ffmpeg_media_info(info, 1, need_video, need_audio);
                }
                break;
            }
        case ProbeRoute::Wav:
            try {
                probe_wav_media_info(info);
            } catch (const std::runtime_error& e) {
                platform::log_debug("ERROR : Fail to get wav information : %s\n", e.what());
                reader_error = e.what();
                reset_media_info(info);
                run_ffmpeg = true;
            } catch (...) {
                platform::log_debug("ERROR : Fail to get wav information : Unknown\n");
                reset_media_info(info);
                run_ffmpeg = true;
            }
            break;
        case ProbeRoute::FFmpeg:
            run_ffmpeg = true;
            break;
        }
    }
    if (info->container_kind == SrcContainer_Image)
        split_image_path(info);
    if (!run_ffmpeg)
        return;
    try {
        probe_ffmpeg_media_info(info, 0, 1, 1);
    } catch (const std::runtime_error&) {
        if (reader_error.empty())
            throw;
        throw std::runtime_error(reader_error);
    }
}

SrcMediaInfo* new_media_info_from_path(const std::filesystem::path& path, const ProbeOptions& options)
{
    auto* info = static_cast<SrcMediaInfo*>(std::malloc(sizeof(SrcMediaInfo)));
    if (info == nullptr)
        throw std::bad_alloc();
    init_media_info(info);
    info->mov_reader_flags = options.mov_reader_flags;
    info->frame_rate_cap = {options.frame_rate_cap_num, options.frame_rate_cap_den};
    info->force_ffmpeg = options.force_ffmpeg;
    try {
        open_media_info(info, path);
    } catch (...) {
        free_media_info_fields(info);
        std::free(info);
        throw;
    }
    return info;
}
