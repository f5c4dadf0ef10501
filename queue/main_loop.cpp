#include "queue/main_loop.h"

#include "queue/output_files.h"
#include "queue/output_writers.h"
#include "platform/file_sync.h"
#include "platform/paths.h"
#include "source/source_frame_reader.h"

#include <QDebug>
#include <QFileInfo>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace {

void write_slot_outputs(HapProcess* process, const VideoGraphTree* tree)
{
    if (process->video_mode != kVideoModeEncode && process->video_mode != kVideoModeSmartRender)
        return;
    if (tree->outputs.count < process->muxer_count)
        throw std::runtime_error("Invalid output frame count");
    for (uint32_t j = 0; j < process->muxer_count; ++j) {
        const VideoFrame* frame = tree->outputs.frames[j];
        if (!frame || !frame->planes[0] || frame->data_size[0] == 0)
            throw std::runtime_error("Invalid hap frame");
        mov_muxer_add_video_frame(&process->muxers[j], frame->planes[0], frame->data_size[0]);
    }
}

// Hands the outputs of `count` joined slots from `first` on to the movie
// writers in slot order (which is frame order): a slot whose worker failed
// is not written, nor is any later slot of the batch. Every joined slot
// counts for the progress.
void write_frames(HapProcess* process, uint32_t first, uint32_t count, uint32_t* written)
{
    bool failed = false;
    for (uint32_t i = first; i < first + count; ++i) {
        if (failed || worker_thread_has_error(&process->frame_pool.workers[i])) {
            failed = true;
            continue;
        }
        write_slot_outputs(process, frame_slot_tree(process, i));
        ++*written;
    }
    process->progress_counter += count;
}

// The state of one run of the frame loop, the user of its pump.
struct FrameLoop {
    HapProcess* process;
    const FrameLoopHost* host;
    uint32_t written;
    FrameLoopEnd end;
    std::vector<VideoFrameFinish> finish; // what the frames of a read still need
};

uint32_t fill_frames(void* user, VideoFrame** frames, uint32_t first_slot, uint32_t capacity)
{
    auto* loop = static_cast<FrameLoop*>(user);
    HapProcess* process = loop->process;
    if (!process->source_video || !process->frame_pool.frames || !frame_slot_tree(process, first_slot))
        throw std::runtime_error("Invalid video intern data");
    // The conversions of the frames are left to their slots' jobs.
    std::vector<VideoFrameFinish>& finish = loop->finish;
    if (finish.size() < capacity)
        finish.resize(capacity);
    const uint32_t count = source_video_read(process->source_video, kSourceVideoNext, frames, capacity, finish.data());
    if (count > capacity)
        throw std::runtime_error("Invalid frames count read");
    for (uint32_t i = 0; i < count; ++i) {
        graph_tree_set_inputs(frame_slot_tree(process, first_slot + i), &frames[i], 1);
        FramePoolJob& job = process->frame_pool.jobs[first_slot + i];
        job.finish = finish[i].run;
        job.finish_data = finish[i].data;
    }
    return count;
}

uint32_t drain_frames(void* user, FramePool*, uint32_t first_slot, uint32_t count, uint32_t last)
{
    auto* loop = static_cast<FrameLoop*>(user);
    HapProcess* process = loop->process;
    const FrameLoopHost& host = *loop->host;
    write_frames(process, first_slot, count, &loop->written);
    if (last) {
        host.log_frames(host.user, first_slot, count);
        host.report_progress(host.user, process->progress_counter);
        return FramePoolPump_Continue;
    }
    if (!host.log_frames(host.user, first_slot, count)) {
        loop->end = FrameLoopEnd_Failed;
        return FramePoolPump_Abandon;
    }
    if (count > 0)
        host.report_progress(host.user, process->progress_counter);
    if (host.stop_requested(host.user)) {
        loop->end = FrameLoopEnd_Stopped;
        return FramePoolPump_Abandon;
    }
    return FramePoolPump_Continue;
}

std::string system_reason(int error)
{
    return std::to_string(error) + ". " + std::strerror(error);
}

// Renames without replacing; falls back to a hard link where the file system
// refuses the flag. Returns 0 or the errno.
int rename_no_replace(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS)
        return error;
    if (link(from.c_str(), to.c_str()) != 0)
        return errno;
    unlink(from.c_str());
    return 0;
}

} // namespace

VideoGraphTree* frame_slot_tree(const HapProcess* process, uint32_t slot)
{
    if (!process->frame_pool.jobs || slot >= process->frame_pool.slot_count)
        return nullptr;
    return static_cast<VideoGraphTree*>(process->frame_pool.jobs[slot].data);
}

void run_frame_tree_job(void* data)
{
    auto* job = static_cast<FramePoolJob*>(data);
    VideoGraphTree* tree = static_cast<VideoGraphTree*>(job->data);
    if (!tree || tree->inputs.count == 0 || !tree->inputs.frames[0])
        throw std::runtime_error("Invalid input frame");
    frame_pool_job_finish_frame(job);
    const uint32_t flags = tree->inputs.frames[0]->flags;
    if (flags)
        throw std::runtime_error(frame_error_text(flags));
    graph_tree_run(tree);
    // A decoder that delivered a damaged picture (a partly decoded frame)
    // must not give a frame of the movie.
    for (uint32_t b = 0; b < tree->branch_count; ++b)
        if (const char* damage = decoded_frame_damage(tree->branches[b]->graph))
            throw std::runtime_error(damage);
}

FrameLoopEnd run_frame_loop(HapProcess* process, const FrameLoopHost& host)
{
    FrameLoop loop{process, &host, 0, FrameLoopEnd_Done, {}};
    const FramePoolPump pump{fill_frames, drain_frames, &loop};
    // Slot by slot where a frame read stays valid until its slot is read
    // into again (its own bytes, or a ring of at least one place per slot):
    // a slot then starts its next frame as soon as its own is written. The
    // half loop keeps a frame only until the read after next, a ring as
    // long in the end; a shorter ring would serve neither.
    const VideoDemuxer* demuxer = process->source_video ? process->source_video->demuxer : nullptr;
    const uint32_t held = demuxer ? demuxer->held_frames : 0;
    if (held != 0 && held < process->frame_pool.slot_count)
        throw std::runtime_error("Invalid video intern data");
    frame_pool_pump_slots(&process->frame_pool, pump);
    process->frames_written = loop.written;
    return loop.end;
}

void set_audio_total_from_frames(HapProcess* process)
{
    if (process->frames_to_process == 0 || process->audio.input_count == 0)
        return;
    if (process->frames_written == 0) {
        std::printf("Warning no frame to process, no audio process\n");
        process->audio.total_samples = 0;
        return;
    }
    const double seconds =
        double(process->target_rate_den) / double(process->target_rate_num) * double(process->frames_written);
    process->audio.total_samples =
        uint64_t(std::llround(seconds * double(process->sample_rate))) + process->audio.skip_samples;
}

void set_audio_total_without_video(HapProcess* process)
{
    // count_audio_inputs left the longest input in the total.
    if (process->audio.input_count == 0)
        return;
    process->audio.total_samples += process->audio.skip_samples;
}

void finish_output_writers(HapProcess* process)
{
    for (uint32_t i = 0; i < process->muxer_count; ++i)
        mov_muxer_finish(&process->muxers[i]);
    for (uint32_t i = 0; i < process->wav_writer_count; ++i)
        wav_writer_finish(&process->wav_writers[i]);
}

std::string publish_output_file(const std::string& final_path, const QStringList& reserved)
{
    const std::string temporary = platform::path_to_utf8(process_temporary_path(final_path.c_str()));
    const QString planned = QString::fromStdString(final_path);
    const QFileInfo info(planned);
    const QString suffix = info.suffix();
    const QString base = suffix.isEmpty() ? planned : planned.left(planned.size() - suffix.size() - 1);
    QStringList taken = reserved;
    std::string target = final_path;
    for (;;) {
        const int error = rename_no_replace(temporary, target);
        if (error == 0) {
            // The file's bytes reached the disk when its writer finished; the
            // new name does once the folder is flushed.
            if (const int sync_error = platform::sync_parent_folder(platform::utf8_to_path(target)); sync_error != 0)
                qDebug().noquote() << QString::fromStdString("Fail to sync folder of : " + target + ". Error : " +
                                                             system_reason(sync_error));
            return target;
        }
        if (error != EEXIST)
            throw std::runtime_error("Fail to rename output file : " + temporary + " -> " + target + ". Error : " +
                                     system_reason(error));
        taken << QString::fromStdString(target);
        target = make_unique_file_path(base, suffix, taken).toStdString();
    }
}

int64_t stale_temporary_pid(const std::string& name)
{
    // ".<name>.<pid>.part", where <name> is a movie or WAV file name.
    static constexpr std::string_view kPart = ".part";
    if (name.size() <= 1 + kPart.size() || name[0] != '.' || !name.ends_with(kPart))
        return 0;
    const std::string_view rest = std::string_view(name).substr(1, name.size() - 1 - kPart.size());
    const size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos)
        return 0;
    const std::string_view digits = rest.substr(dot + 1);
    const std::string_view output = rest.substr(0, dot);
    if (digits.empty() || digits.size() > 10 || (!output.ends_with(".mov") && !output.ends_with(".wav")) ||
        output.size() <= 4)
        return 0;
    int64_t pid = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

void remove_stale_temporary_outputs(const std::vector<std::string>& final_paths)
{
    std::vector<std::filesystem::path> folders;
    for (const std::string& path : final_paths) {
        std::filesystem::path folder = platform::utf8_to_path(path).parent_path();
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(std::move(folder));
    }
    const int64_t own_pid = int64_t(getpid());
    for (const std::filesystem::path& folder : folders) {
        std::error_code error;
        std::filesystem::directory_iterator it(folder.empty() ? std::filesystem::path(".") : folder, error);
        for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
            const int64_t pid = stale_temporary_pid(it->path().filename().string());
            if (pid <= 0 || pid == own_pid || !platform::process_is_gone(pid))
                continue;
            std::error_code ignored;
            if (!it->is_regular_file(ignored) || it->is_symlink(ignored))
                continue;
            if (std::filesystem::remove(it->path(), ignored))
                qDebug().noquote() << QString::fromStdString("Removed leftover of an ended conversion : " +
                                                             platform::path_to_utf8(it->path()));
        }
    }
}

void remove_temporary_outputs(const std::vector<std::string>& final_paths)
{
    for (const std::string& path : final_paths) {
        std::error_code ignored;
        std::filesystem::remove(process_temporary_path(path.c_str()), ignored);
    }
}
