/*
 * Carries out one render job on the worker thread: an optional analysis whose results go back to
 * the task, then the set-up of the conversion, its video pass, its audio pass and the publication
 * of the outputs. The constructor prepares the task and coreprocessfunc drives the rest. The
 * stages hand control on through canceled, error_flag and warnings_flag: once one of the first two
 * is set, the later stages skip their work and the outputs are discarded. The outputs keep
 * temporary names until finish_hap_process publishes them, and end_process comes last because it
 * closes the job.
 */
#include "queue/hap_process_task.h"

#include "engine/audio_chain.h"
#include "engine/hap_process.h"
#include "engine/main_loop.h"
#include "engine/output_files.h"
#include "engine/output_graph.h"
#include "engine/output_publication.h"
#include "engine/output_writers.h"
#include "engine/render_setup.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "queue/process_setup.h"
#include "queue/rq_task.h"
#include "queue/task_state.h"
#include "source/images_seq_parser.h"
#include "source/source_video.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QSemaphore>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>

namespace {

// How long the task thread waits for the GUI thread at a time before it
// looks whether it was aborted.
constexpr int kHandOverSliceMs = 50;

// The base counts step units in 32 bits while sample and frame totals here are 64-bit. A bare cast
// would wrap, so 4294967301 would become 5; the clamp gives 4294967295 instead.
uint32_t clamp_units(uint64_t units)
{
    return uint32_t(std::min<uint64_t>(units, 0xFFFFFFFFu));
}

// Called inside a catch block: logs the failed set-up of a process and
// returns the task's error text.
QString setup_error_text()
{
    // Throws the exception in flight again so that its type can be sorted here for several
    // callers. With no exception being handled, this statement would end the program through
    // std::terminate.
    try {
        throw;
    } catch (const std::runtime_error& e) {
        platform::log_debug("%s\n", qUtf8Printable(QStringLiteral("ERROR : Fail to create process : %1").arg(e.what())));
        return QString::fromUtf8(e.what());
    } catch (const std::bad_alloc&) {
        platform::log_debug("ERROR : Fail to create process : OOM\n");
        return QStringLiteral("Out of memory");
    } catch (...) {
        // Reached by whatever is neither a runtime_error nor a bad_alloc, other standard
        // exceptions such as std::logic_error included; their text is not shown.
        platform::log_debug("ERROR : Fail to create process\n");
        return QStringLiteral("Fail to create processing (Unknown error)");
    }
}

// Called inside a catch block: writes "<debug_prefix> : <reason>" to the
// debug log and returns the task-log line "<log_prefix> : <reason>" of an
// error that ended a pass.
QString fatal_error_line(const char* debug_prefix, const char* log_prefix)
{
    // The two reasons differ for a failed allocation only: with the prefixes "Error Analyse" and
    // "Analyse Fatal error", the debug log gets "Error Analyse : OOM" and the task log gets
    // "Analyse Fatal error : Out Of Memory".
    QString debug_reason, log_reason;
    try {
        throw;
    } catch (const std::runtime_error& e) {
        debug_reason = log_reason = QString::fromUtf8(e.what());
    } catch (const std::bad_alloc&) {
        debug_reason = QStringLiteral("OOM");
        log_reason = QStringLiteral("Out Of Memory");
    } catch (...) {
        debug_reason = log_reason = QStringLiteral("Unknown");
    }
    // The two-argument form of arg fills both places in one pass, so a "%1" inside the reason is
    // left as it is.
    platform::log_debug("%s\n", qUtf8Printable(QStringLiteral("%1 : %2").arg(QLatin1String(debug_prefix), debug_reason)));
    return QStringLiteral("%1 : %2").arg(QLatin1String(log_prefix), log_reason);
}

} // namespace

// Returns without waiting, and the function may run after the caller has gone on or returned.
// Whatever it captures must therefore own its data or be able to tell that it is gone. Without an
// application object the function is dropped.
void runOnMainThread(std::function<void()> function)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        platform::log_debug("DEV !! : No application to run on\n");
        return;
    }
    // A queued call goes through the event loop even when the caller is already on the
    // application's thread, so the function is not run inside this call.
    QMetaObject::invokeMethod(app, std::move(function), Qt::QueuedConnection);
}

// Failures are not thrown from here: they are left in error_text, and the object exists either
// way.
HAPProcessTask::HAPProcessTask(QObject* parent, RqTask* task_)
    : BaseProcessTask(parent), task(task_)
{
    // begin_step takes an index into this list, so the order has to stay in line with the
    // ProcessingStep values passed to it.
    step_names = {QStringLiteral("Unknown"), QStringLiteral("AudioAnalyse"), QStringLiteral("VideoAnalyse"),
                  QStringLiteral("VideoProcessing"), QStringLiteral("VideoProcessing2"),
                  QStringLiteral("AudioProcessing")};
    if (!task) {
        error_text = QStringLiteral("Invalid task");
        return;
    }
    uuid = task->uuid;
    // Read once, before the medias are reloaded; coreprocessfunc goes by this copy when it decides
    // whether to analyse.
    needs_analysis = task->needs_analysis();
    // The target folders are created only after the medias were reloaded, so a failed reload
    // leaves no new folders behind. In both cases the task's own load_error is preferred to the
    // general text.
    if (!task->reload_media()) {
        platform::log_debug("Fail to reload medias before processing\n");
        error_text = task->load_error.isEmpty() ? QStringLiteral("Fail to reload medias") : task->load_error;
    } else if (!task->create_target_folders()) {
        platform::log_debug("Fail to create target folder\n");
        error_text = task->load_error.isEmpty() ? QStringLiteral("Fail to create target folder") : task->load_error;
    }
}

// The base destructor stops the job too, but it runs when the members of this class are already
// destroyed, which is too late for a worker that still uses them. Hence the wait here.
HAPProcessTask::~HAPProcessTask()
{
    // The worker must be gone before the records it uses.
    stop_and_wait();
    free_analyse_process(&analyse_process);
    free_hap_process(&hap_process);
}

// ---------------------------------------------------------------------------
// Thread body

void HAPProcessTask::coreprocessfunc()
{
    // The set-ups ask between their pieces of work whether the job is still
    // wanted: a stop is not held up by the pages of a pass's frame slots
    // being mapped (gigabytes for huge pictures).
    const platform::ScopedStopCheck stop_check(
        [](void* self) { return rq_task_state_is_stop(static_cast<HAPProcessTask*>(self)->get_state()); }, this);
    // The analysis comes first because its results are given to the task, and the set-up of the
    // main pass is then filled from that same task.
    if (needs_analysis) {
        if (!fill_analyse_process()) {
            add_log(QStringLiteral("Analyse Fatal error : %1").arg(error_text));
            end_process(true, false);
            return;
        }
        run_analyse_process();
        if (error_flag) {
            end_process(true, warnings_flag);
            return;
        }
        // A stopped analysis has no results to give.
        if (!canceled)
            update_task_with_analyse_results();
    }
    // Two cases meet here: a stop the worker has already acted on (canceled), and one asked since
    // its last poll, which still has to be reported.
    if (rq_task_state_is_stop(get_state()) || canceled) {
        // A stop polled by the analysis has reported its state already.
        if (canceled)
            platform::log_debug("Cancel analyse, no need main processing\n");
        else
            set_state(RqTaskState_Canceled);
        canceled = true;
        // Ends the job (logs, last progress) without another state.
        end_process(false, false);
        return;
    }
    // The result is kept aside until the stop has been looked at. A set-up broken off through
    // stop_check may come back as failed, and that has to end as canceled, not as a fatal error.
    const bool built = build_hap_process();
    // Asked to stop during the set-up: whatever the set-up gave, nothing
    // runs and nothing stays.
    if (rq_task_state_is_stop(get_state())) {
        // Reported before end_process, which adds no end state after a reported stop.
        set_state(RqTaskState_Canceled);
        canceled = true;
        discard_outputs();
        end_process(false, false);
        return;
    }
    if (!built) {
        platform::log_debug("Preprocessing build failed\n");
        add_log(QStringLiteral("Fatal error : %1").arg(error_text));
        // The set-up may have failed halfway, with writers or temporary files already there.
        discard_outputs();
        end_process(true, false);
        return;
    }
    run_hap_process();
}

// ---------------------------------------------------------------------------
// Analysis

bool HAPProcessTask::fill_analyse_process()
{
    try {
        free_analyse_process(&analyse_process);
        analyse_process = new_analyse_process();
        ::fill_analyse_process(analyse_process, *task);
        prepare_analyse_process(analyse_process);
        return true;
    } catch (...) {
        error_text = setup_error_text();
    }
    // build_hap_process leaves this flag alone on failure; in both cases the caller ends the job
    // itself when it gets false.
    error_flag = true;
    return false;
}

// This object is handed to the passes as their host: they report steps, progress and warnings, and
// ask for stops, through the analyse methods below. A stop ends up in canceled and an exception in
// error_flag, and coreprocessfunc reads both after the call.
void HAPProcessTask::run_analyse_process()
{
    if (!analyse_process) {
        platform::log_debug("ERROR : No analyse process\n");
        return;
    }
    try {
        if (run_analyse_passes(analyse_process, *this) == AnalyseOutcome_Stopped)
            canceled = true;
    } catch (...) {
        add_log(fatal_error_line("Error Analyse", "Analyse Fatal error"));
        error_flag = true;
    }
}

void HAPProcessTask::begin_analyse_step(uint32_t step, uint64_t total)
{
    // The full 64-bit total is kept beside the clamped unit count, so that the fraction in
    // report_analyse_progress stays right for totals beyond 32 bits.
    analyse_step_total = total;
    step_unit_count = clamp_units(total);
    begin_step(step);
}

void HAPProcessTask::report_analyse_progress(uint64_t done)
{
    // An empty step has no fraction: the division would give 0 / 0.
    if (analyse_step_total == 0)
        return;
    // The minimum holds the fraction at 1 when more is done than was announced: 120 of 100 gives
    // 1.0. The division is made in double because a float holds whole numbers exactly only up to
    // 16777216.
    update_progress(float(double(std::min(done, analyse_step_total)) / double(analyse_step_total)));
}

void HAPProcessTask::end_analyse_step()
{
    close_step_time();
}

// Not a plain question: while a pause is asked this call blocks, and on a stop it reports the
// state and sets canceled.
bool HAPProcessTask::analyse_stop_requested()
{
    return poll_stop_request();
}

void HAPProcessTask::log_analyse_warning(const std::string& line)
{
    add_log(QString::fromStdString(line));
    // The flag is not cleared before the main pass, so a render without any warning of its own
    // still ends as done with warnings after one from the analysis.
    warnings_flag = true;
}

void HAPProcessTask::update_task_with_analyse_results()
{
    if (!analyse_process)
        return;
    // The results go to the task under its analysis mutex, then the task is
    // validated again.
    give_analyse_results_to_task(analyse_process, *task);
    if (!emit_signals) {
        validate_task(*task);
        return;
    }
    // Graphical mode: the task belongs to the GUI thread, which validates it
    // while this thread waits. The GUI thread may itself be waiting for this
    // job (stop_and_wait), so the wait is cut in slices and given up once
    // the job is aborted; the function then finds the flag and does nothing.
    auto done = std::make_shared<QSemaphore>(0);
    // Shared ownership is needed because the queued function can run after this method gave up and
    // returned; references to locals would then dangle.
    auto abandoned = std::make_shared<std::atomic<bool>>(false);
    // Becomes null when the task is destroyed. It is tested on the GUI thread, just before the
    // task is used.
    QPointer<RqTask> target(task);
    runOnMainThread([done, abandoned, target] {
        if (!abandoned->load() && target)
            validate_task(*target);
        done->release();
    });
    // tryAcquire gives false after 50 ms without a release, so an abort is noticed within about
    // one slice.
    while (!done->tryAcquire(1, kHandOverSliceMs)) {
        if (is_aborted()) {
            abandoned->store(true);
            // Sends coreprocessfunc to its canceled exit instead of the main set-up. No state is
            // reported here, as stop_and_wait itself leaves the reported state at 4.
            canceled = true;
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Main pass

bool HAPProcessTask::build_hap_process()
{
    try {
        free_hap_process(&hap_process);
        hap_process = new_hap_process();
        hap_process->swscale_allowed = 1;
        ::fill_hap_process(hap_process, *task);
        // The final names are copied out of the process record because discard_outputs frees that
        // record first and then needs the names to remove the temporary files.
        hap_final_paths.clear();
        wav_final_paths.clear();
        for (uint32_t i = 0; i < hap_process->hap_paths.count; ++i)
            if (hap_process->hap_paths.items[i])
                hap_final_paths.emplace_back(hap_process->hap_paths.items[i]);
        for (uint32_t i = 0; i < hap_process->wav_paths.count; ++i)
            if (hap_process->wav_paths.items[i])
                wav_final_paths.emplace_back(hap_process->wav_paths.items[i]);
        {
            // Temporaries left for these names by an earlier run are removed before the set-up
            // goes on; done later, this could also hit files of the present run.
            std::vector<std::string> finals = hap_final_paths;
            finals.insert(finals.end(), wav_final_paths.begin(), wav_final_paths.end());
            remove_stale_temporary_outputs(finals);
        }
        create_video_process(hap_process);
        if (hap_process->smart_render_fallback)
            add_log(QStringLiteral("INFO : Smart rendering off : %1 : the frames are decoded and encoded again")
                        .arg(QString::fromUtf8(hap_process->smart_render_fallback)));
        std::vector<std::string> warnings;
        // The warnings about the source's video are asked for only when the job has a video mode.
        if (hap_process->video_mode != kVideoModeNone)
            warnings = source_video_warnings(hap_process->sources.main);
        const std::string warning = get_video_demuxer_warning(hap_process);
        if (!warning.empty())
            warnings.push_back(warning);
        for (const std::string& w : warnings) {
            add_log(QStringLiteral("WARNING Video file : %1").arg(QString::fromStdString(w)));
            warnings_flag = true;
        }
        for (const std::string& note : source_display_notes(hap_process->sources.main)) {
            add_log(QStringLiteral("WARNING Video file : %1").arg(QString::fromStdString(note)));
            warnings_flag = true;
        }
        return true;
    } catch (...) {
        error_text = setup_error_text();
    }
    // Nothing is cleaned up here: the caller discards what the set-up left behind.
    return false;
}

// The point where requests take effect, called by the analysis, the frame loop and the audio loop.
// With a pause asked (3), it reports 3 and blocks. After a resume it reads 2 and returns false; if
// a stop ended the pause, it reports canceled and returns true.
bool HAPProcessTask::poll_stop_request()
{
    uint32_t requested = get_state();
    if (requested == RqTaskState_Paused) {
        set_state(RqTaskState_Paused);
        wait_while_paused();
        // Read again because wait_while_paused also returns on a stop, and it does not report that
        // itself.
        requested = get_state();
    }
    if (rq_task_state_is_stop(requested)) {
        set_state(RqTaskState_Canceled);
        canceled = true;
        return true;
    }
    return false;
}

// Puts the messages of a range of frame slots in the task's log. Warnings let the render go on;
// the first worker error sets error_flag and returns false, leaving the slots after it unread.
bool HAPProcessTask::log_frame_messages(uint32_t first_slot, uint32_t count)
{
    HapProcess* p = hap_process;
    for (uint32_t i = first_slot; i < first_slot + count && i < p->frame_pool.slot_count; ++i) {
        // A damaged source picture's slot is said once for the whole render
        // (report_source_damage).
        if (p->frame_pool.jobs && p->frame_pool.jobs[i].damaged)
            continue;
        const VideoGraphTree* tree = frame_slot_tree(p, i);
        // Tells a known frame 0 from no frame number at all, since frame is 0 in both cases.
        uint8_t found = 0;
        const uint32_t frame = tree ? graph_tree_first_input_frame_number(tree, &found) : 0;
        // At least 512 bytes, and more if the worker text size is larger. Filled with zeros, so
        // the test of the first character below is valid.
        char text[kWorkerErrorTextSize > 512 ? kWorkerErrorTextSize : 512] = {};
        if (tree && graph_tree_get_error(tree, text)) {
            if (text[0] == 0)
                platform::log_error("ERROR : Warning found with an empty text\n");
            const QString warning = QString::fromUtf8(text);
            // The same text is logged once per job, with the number of the frame where it was
            // first met: a warning on frames 10, 11 and 12 gives one line, for frame 10.
            if (!frame_warnings_said.contains(warning)) {
                frame_warnings_said.insert(warning);
                if (found)
                    add_log(QStringLiteral("WARNING Processing video : frame %1 : %2").arg(frame).arg(warning));
                else
                    add_log(QStringLiteral("WARNING Processing video :: %1").arg(warning));
            }
            warnings_flag = true;
        }
        if (worker_thread_has_error(&p->frame_pool.workers[i])) {
            char error[kWorkerErrorTextSize] = {};
            worker_thread_get_error(&p->frame_pool.workers[i], error);
            if (error[0] == 0)
                platform::log_error("ERROR : Error found with an empty text\n");
            if (found)
                add_log(QStringLiteral("ERROR Processing video : frame %1 : %2").arg(frame).arg(QString::fromUtf8(error)));
            else
                add_log(QStringLiteral("ERROR Processing video :: %1").arg(QString::fromUtf8(error)));
            error_flag = true;
            return false;
        }
    }
    return true;
}

// The writers are finished inside the try block, and only when nothing failed or stopped, so an
// error while closing a file counts as fatal. finish_hap_process stands outside it because it has
// to run after success, stop and error alike.
void HAPProcessTask::run_hap_process()
{
    HapProcess* p = hap_process;
    if (!p) {
        platform::log_debug("ERROR : No hap process\n");
        return;
    }
    try {
        run_video_pass();
        run_audio_pass();
        report_source_damage();
        if (!canceled && !error_flag)
            finish_output_writers(p);
    } catch (...) {
        add_log(fatal_error_line("Error Process A", "Fatal error"));
        error_flag = true;
    }
    finish_hap_process();
}

void HAPProcessTask::run_video_pass()
{
    HapProcess* p = hap_process;
    const bool has_video =
        p->frames_to_process > 0 && (p->video_mode == kVideoModeEncode || p->video_mode == kVideoModeSmartRender);
    if (!has_video) {
        platform::log_debug("No video to process\n");
        // run_audio_pass does nothing while the sample total is 0, so a job without video needs
        // its total set on this path too.
        set_audio_total_without_video(p);
        return;
    }
    p->progress_unit = 1;
    p->progress_total = p->frames_to_process;
    p->progress_counter = 0;
    step_unit_count = p->frames_to_process;
    begin_step(ProcessingStep_VideoProcessing);
    // The frame loop takes plain functions and a user pointer. The lambdas capture nothing, which
    // lets them convert to function pointers, and they find this object again through that
    // pointer.
    const FrameLoopHost host{
        [](void* user, uint32_t first, uint32_t count) {
            return static_cast<HAPProcessTask*>(user)->log_frame_messages(first, count);
        },
        [](void* user, uint64_t done) { static_cast<HAPProcessTask*>(user)->update_progress_count(clamp_units(done)); },
        [](void* user) { return static_cast<HAPProcessTask*>(user)->poll_stop_request(); },
        this,
    };
    // The outcome is only written to the debug log; what happens next depends on the flags that
    // the callbacks set during the loop.
    if (run_frame_loop(p, host) == FrameLoopEnd_Failed)
        platform::log_debug("Stop after error processing\n");
    const uint32_t written = p->frames_written;
    // The source ran out before the frames its header promised (a
    // truncated file FFmpeg reads to its last whole packet): what
    // came is kept, and the frames that never came are named.
    if (!canceled && !error_flag && written < p->frames_to_process) {
        // The gap is a first frame and a count. With start_frame 100, 250 frames to process and
        // 240 written, it is {340, 10}: ten frames missing from frame 340 on.
        const QList<QPair<uint32_t, uint32_t>> gap = {{p->start_frame + written, p->frames_to_process - written}};
        add_log(QStringLiteral("WARNING Video file : %1").arg(missing_frames_text(gap)));
        warnings_flag = true;
    }
    // Has to come after the frame loop, which settles how many frames were written, and before
    // run_audio_pass, which reads the sample total.
    set_audio_total_from_frames(p);
    close_step_time();
}

// The packets and pictures of the source that did not decode, on one line.
void HAPProcessTask::report_source_damage()
{
    // A stopped or failed job keeps nothing, so the damage of its source is not worth a line.
    if (canceled || error_flag)
        return;
    const std::string text = source_damage_text(process_source_damage(hap_process));
    if (text.empty())
        return;
    add_log(QStringLiteral("WARNING Video file : %1").arg(QString::fromStdString(text)));
    warnings_flag = true;
}

void HAPProcessTask::run_audio_pass()
{
    HapProcess* p = hap_process;
    // Nothing of a failed or stopped conversion is kept: its audio
    // would only be written to be removed.
    if (p->audio.input_count == 0 || p->audio.total_samples == 0 || canceled || error_flag)
        return;
    p->progress_unit = 4;
    p->progress_total = p->audio.total_samples;
    p->progress_counter = 0;
    step_unit_count = clamp_units(p->audio.total_samples);
    begin_step(ProcessingStep_AudioProcessing);
    bool failed = false;
    // Each turn writes one block, reports progress, looks for the end and for a request, and only
    // then starts the next block. A false from start_audio_block ends the loop without counting as
    // an error.
    for (;;) {
        if (write_audio_block(p) == AudioBlock_Failed) {
            failed = true;
            break;
        }
        p->progress_counter = p->audio.samples_done;
        update_progress_count(clamp_units(p->progress_counter));
        if (p->audio.samples_done >= p->audio.total_samples) {
            platform::log_warning("Warning : Enough audio sample process\n");
            break;
        }
        if (poll_stop_request())
            break;
        if (!start_audio_block(p))
            break;
    }
    // Runs after each way out of the loop, stops and failures included, and before the error text
    // is read, so a failure that shows up only while draining still counts.
    if (drain_audio_blocks(p) == AudioBlock_Failed)
        failed = true;
    // The text is tested as well as the flag, because an error may have been noted without a call
    // having returned AudioBlock_Failed. Clipping is looked at only when there was no error.
    if (failed || p->audio.error_text[0]) {
        add_log(QString::fromStdString(audio_block_error_line(p->audio.error_text)));
        error_flag = true;
    } else if (const std::string clipped = audio_clipping_warning(p); !clipped.empty()) {
        add_log(QStringLiteral("WARNING Processing audio : %1").arg(QString::fromStdString(clipped)));
        warnings_flag = true;
    }
    // Reported once more because draining may have raised samples_done since the last turn of the
    // loop.
    p->progress_counter = p->audio.samples_done;
    update_progress_count(clamp_units(p->progress_counter));
    close_step_time();
}

// Decides whether the outputs are kept. begin_publication is the last chance for a stop asked
// since the final poll: when it gives false, the job turns into a canceled one and its files are
// removed.
void HAPProcessTask::finish_hap_process()
{
    const HapProcess* p = hap_process;
    // Copied now, as the base needs both before end_process and discard_outputs below frees the
    // record p points to.
    total_frames = p->frames_to_process;
    processed_frames = p->frames_written;
    // The last word of a stop: past this point the outputs get their names.
    if (!canceled && !error_flag && !begin_publication()) {
        set_state(RqTaskState_Canceled);
        canceled = true;
    }
    // Tested again because the block above may just have set canceled.
    if (!canceled && !error_flag) {
        if (!publish_outputs())
            error_flag = true;
    }
    if (canceled || error_flag)
        discard_outputs();
    // An error outweighs warnings: with both flags set the job ends in state 8, not 7.
    end_process(error_flag, warnings_flag);
}

bool HAPProcessTask::publish_outputs()
{
    // Every writer finished: the files are closed and complete.
    const bool console = !emit_signals;
    for (int kind = 0; kind < 2; ++kind) {
        const std::vector<std::string>& finals = kind == 0 ? hap_final_paths : wav_final_paths;
        // Collects the names given so far and is passed to publish_output_file for the next one.
        // It starts empty again for the wav files.
        QStringList used;
        for (size_t i = 0; i < finals.size(); ++i) {
            std::string written;
            try {
                written = publish_output_file(finals[i], used);
            } catch (const std::exception& e) {
                add_log(QStringLiteral("ERROR Output file : %1").arg(QString::fromUtf8(e.what())));
                return false;
            }
            used << QString::fromStdString(written);
            if (written == finals[i])
                continue;
            add_log(QStringLiteral("WARNING Output file : %1 exists, written to %2")
                        .arg(QString::fromStdString(finals[i]), QString::fromStdString(written)));
            warnings_flag = true;
            // In console mode this thread may change the task itself, so the path really written
            // is stored in its output. In graphical mode the task belongs to the GUI thread, and
            // the log line alone tells the new name.
            if (console) {
                const QList<OutputFilepath*>& outputs = kind == 0 ? task->hap_outputs : task->wav_outputs;
                if (i < size_t(outputs.size()) && outputs[qsizetype(i)])
                    outputs[qsizetype(i)]->set_render_path(QString::fromStdString(written));
            }
        }
    }
    return true;
}

// Closing comes first because some systems, Windows among them, normally refuse to delete a file
// that is still open. The name lists are this object's own copies, so they outlive the freed
// record.
void HAPProcessTask::discard_outputs()
{
    // Close every writer first, then remove what they wrote.
    free_hap_process(&hap_process);
    remove_temporary_outputs(hap_final_paths);
    remove_temporary_outputs(wav_final_paths);
}
