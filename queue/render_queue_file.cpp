// The render-queue file: the whole queue written as one `root` element of
// task elements, and its streaming reader.

#include "engine/output_files.h"
#include "engine/output_publication.h"
#include "platform/log.h"
#include "queue/media_info_obj.h"
#include "queue/parse_audio_track.h"
#include "queue/render_queue.h"
#include "queue/rq_task.h"
#include "settings/save_file.h"
#include "settings/setting.h"
#include "settings/setting_xml.h"
#include "settings/settings_log.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>

namespace {

const QString kKeptWrapper = QStringLiteral("kept");

// Elements copied token by token into a fragment under one wrapping element.
class FragmentWriter {
public:
    FragmentWriter() : writer_(&bytes_) {}

    void write_token(const QXmlStreamReader& reader)
    {
        open();
        if (reader.isStartElement() || reader.isEndElement())
            writer_.writeCurrentToken(reader);
    }
    QXmlStreamWriter& writer()
    {
        open();
        return writer_;
    }
    // The fragment; empty when nothing was written.
    QByteArray finish()
    {
        if (!opened_)
            return QByteArray();
        writer_.writeEndElement();
        writer_.writeEndDocument();
        return bytes_;
    }

private:
    void open()
    {
        if (opened_)
            return;
        opened_ = true;
        writer_.writeStartDocument();
        writer_.writeStartElement(kKeptWrapper);
    }

    QByteArray bytes_;
    QXmlStreamWriter writer_;
    bool opened_ = false;
};

QString attributes_text(const QXmlStreamAttributes& attributes)
{
    QStringList parts;
    for (const QXmlStreamAttribute& a : attributes)
        parts << a.name().toString() + QStringLiteral("=") + a.value().toString();
    return parts.join(QStringLiteral(", "));
}

// The `rq_params` keys whose values depend on the main input.
bool depends_on_main_input(const QXmlStreamAttributes& attributes)
{
    const QStringView key = attributes.value(QLatin1String("k"));
    return key == QLatin1String("audio_layout") || key == QLatin1String("in_point")
        || key == QLatin1String("out_point");
}

// A copy of the attributes that holds its own texts.
QXmlStreamAttributes detached(const QXmlStreamAttributes& attributes)
{
    QXmlStreamAttributes copy;
    for (const QXmlStreamAttribute& a : attributes)
        copy.append(a.qualifiedName().toString(), a.value().toString());
    return copy;
}

// Applies the tokens of a render-queue stream. Complete tasks go to `out`,
// their sources read at the end of their element or left unread (see
// UnreadSources); with a given task (no `out`) the tokens of a kept
// fragment are applied to it instead.
class QueueXmlReader {
public:
    QueueXmlReader(GlobalSettings* settings, QList<RqTask*>* out, TaskSources sources)
        : settings_(settings), out_(out), read_sources_(sources == TaskSources::ReadNow)
    {
    }
    QueueXmlReader(RqTask& task, bool take_render_paths)
        : task_(&task), owns_task_(false), take_render_paths_(take_render_paths)
    {
    }
    ~QueueXmlReader()
    {
        drop_task();
        delete track_;
    }
    QueueXmlReader(const QueueXmlReader&) = delete;
    QueueXmlReader& operator=(const QueueXmlReader&) = delete;

    void apply(const QXmlStreamReader& reader)
    {
        if (capture_ != nullptr) {
            capture_->write_token(reader);
            if (reader.isStartElement())
                ++capture_depth_;
            else if (reader.isEndElement() && --capture_depth_ == 0)
                capture_ = nullptr;
            return;
        }
        if (reader.isStartElement())
            start_element(reader);
        else if (reader.isEndElement())
            end_element(reader);
    }

private:
    void drop_task()
    {
        if (owns_task_)
            delete task_;
        task_ = nullptr;
        setting_reader_.reset();
        kept_inputs_.reset();
        kept_outputs_.reset();
        capture_ = nullptr;
        capture_depth_ = 0;
    }

    // A task kept without its main input stores these elements as read.
    bool capture(const QXmlStreamReader& reader, std::unique_ptr<FragmentWriter>& into)
    {
        if (task_ == nullptr || !task_->unloaded.active)
            return false;
        if (!into)
            into = std::make_unique<FragmentWriter>();
        capture_ = into.get();
        capture_depth_ = 0;
        apply(reader);
        return true;
    }

    void start_task(const QXmlStreamReader& reader)
    {
        drop_task();
        owns_task_ = true;
        const QString key = QStringLiteral("filepath");
        if (!reader.attributes().hasAttribute(key))
            return;
        const QString path = reader.attributes().value(key).toString();
        if (path.isEmpty()) {
            platform::log_debug("No filepath for task\n");
            return;
        }
        // Its elements are read first; its sources, and what depends on
        // them, come after (read_task_sources).
        task_ = RqTask::with_sources_unread(path, settings_);
    }

    void end_task()
    {
        if (task_ == nullptr)
            return;
        if (task_->unloaded.active) {
            if (kept_inputs_)
                task_->unloaded.inputs = kept_inputs_->finish();
            if (kept_outputs_)
                task_->unloaded.outputs = kept_outputs_->finish();
        }
        if (task_->sources_unread()) {
            if (read_sources_)
                read_task_sources(*task_, nullptr);
        } else {
            validate_queue_task(*task_);
        }
        if (out_ != nullptr)
            out_->append(task_);
        task_ = nullptr;
        drop_task();
        ext_wav_index_ = -1;
    }

    // `no_task` is logged for an element outside any task, followed by the
    // element's name and attributes when `quote_element` (made only then:
    // an attribute may be long).
    void setting_element(const QXmlStreamReader& reader, const char* outside, const char* no_task, bool quote_element)
    {
        if (task_ == nullptr) {
            QString line = QString::fromLatin1(no_task);
            if (quote_element)
                line += reader.name().toString() + QStringLiteral(" ; Attributes : ") + attributes_text(reader.attributes());
            platform::log_debug("%s\n", qUtf8Printable(log_excerpt(line)));
        } else if (!in_setting_) {
            platform::log_debug("%s\n", outside);
        } else if (setting_reader_) {
            setting_reader_->apply(reader);
        }
    }

    void start_element(const QXmlStreamReader& reader)
    {
        const QStringView name = reader.name();
        const QXmlStreamAttributes attributes = reader.attributes();
        if (name == QLatin1String("task")) {
            if (out_ != nullptr)
                start_task(reader);
        } else if (name == QLatin1String("rq_params")) {
            if (task_ != nullptr) {
                task_->read_rq_params_xml(attributes);
                if (task_->sources_unread() && depends_on_main_input(attributes))
                    task_->unread.params.append(detached(attributes));
            } else
                platform::log_debug("No rq task for params load\n");
        } else if (name == QLatin1String("logl")) {
            if (task_ == nullptr)
                platform::log_debug("No rq task for params load\n");
            else if (attributes.hasAttribute(QLatin1String("v")))
                task_->add_log_line(attributes.value(QLatin1String("v")).toString());
        } else if (name == QLatin1String("params")) {
            setting_element(reader, "Params node outside setting", "No rq task for setting params load ", true);
        } else if (name == QLatin1String("CropItem")) {
            setting_element(reader, "CropItem node outside setting",
                "No rq task for setting crop item load", false);
        } else if (name == QLatin1String("naming_video_hap") || name == QLatin1String("naming_audio_wav")) {
            setting_element(reader, "Params node outside setting",
                "No rq task for setting params load naming : ", true);
        } else if (name == QLatin1String("naming_txt_replace")) {
            setting_element(reader, "Params node outside setting", "No rq task for setting params load", false);
        } else if (name == QLatin1String("custom_path") || name == QLatin1String("render_path")) {
            if (capture(reader, kept_outputs_) || task_ == nullptr)
                return;
            const bool is_render_path = name == QLatin1String("render_path");
            if (!is_render_path || take_render_paths_)
                task_->read_custom_path_xml(attributes, is_render_path);
        } else if (name == QLatin1String("progress_task_info")) {
            if (task_ != nullptr)
                task_->read_progress_xml(attributes);
        } else if (name == QLatin1String("audio_track")) {
            delete track_;
            track_ = new ParseAudioTrack();
            if (!track_->read_xml_attributes(attributes)) {
                delete track_;
                track_ = nullptr;
            }
        } else if (name == QLatin1String("audio_ch")) {
            if (track_ == nullptr) {
                platform::log_debug("No audio track parser for channel\n");
                return;
            }
            ParseAudioChannel channel;
            if (channel.read_xml_attributes(attributes))
                track_->add_channel(channel);
        } else if (name == QLatin1String("main_file_in")) {
            if (capture(reader, kept_inputs_))
                return;
            in_main_file_ = true;
        } else if (name == QLatin1String("media_src_interpret")) {
            if (!in_main_file_)
                platform::log_debug("media_src_interpret outside main file in\n");
            else if (task_ == nullptr)
                platform::log_debug("No rq task to add\n");
            else
                task_->read_media_src_interpret_xml(attributes);
        } else if (name == QLatin1String("ext_wav_in")) {
            if (capture(reader, kept_inputs_))
                return;
            if (task_ == nullptr) {
                platform::log_debug("Can't load ext audio file\n");
                return;
            }
            const QString key = QStringLiteral("filepath");
            if (attributes.hasAttribute(key) && task_->load_ext_wav_file(attributes.value(key).toString()))
                ++ext_wav_index_;
        } else if (name == QLatin1String("setting")) {
            in_setting_ = true;
            if (task_ != nullptr)
                setting_reader_ = std::make_unique<SettingXmlReader>(*task_->setting);
        }
    }

    void end_element(const QXmlStreamReader& reader)
    {
        const QStringView name = reader.name();
        if (name == QLatin1String("task")) {
            if (out_ != nullptr)
                end_task();
        } else if (name == QLatin1String("audio_track")) {
            if (track_ == nullptr || task_ == nullptr)
                return;
            if (in_main_file_)
                task_->apply_main_track_xml(*track_);
            else
                task_->apply_ext_wav_track_xml(*track_, ext_wav_index_);
        } else if (name == QLatin1String("main_file_in")) {
            in_main_file_ = false;
        } else if (name == QLatin1String("setting")) {
            if (task_ != nullptr && task_->sources_unread())
                task_->unread.setting_read = true;
            else if (task_ != nullptr)
                validate_queue_task(*task_);
            in_setting_ = false;
            setting_reader_.reset();
        } else if (in_setting_ && setting_reader_) {
            setting_reader_->apply(reader);
        }
    }

    GlobalSettings* settings_ = nullptr;
    QList<RqTask*>* out_ = nullptr;
    RqTask* task_ = nullptr;
    bool owns_task_ = true;
    bool take_render_paths_ = true;
    bool read_sources_ = true;
    ParseAudioTrack* track_ = nullptr;
    bool in_main_file_ = false;
    int64_t ext_wav_index_ = -1;
    bool in_setting_ = false;
    std::unique_ptr<SettingXmlReader> setting_reader_;
    std::unique_ptr<FragmentWriter> kept_inputs_;
    std::unique_ptr<FragmentWriter> kept_outputs_;
    FragmentWriter* capture_ = nullptr;
    int capture_depth_ = 0;
};

// Applies a kept fragment to a task whose main input loads again.
void apply_kept_fragment(RqTask& task, const QByteArray& fragment, bool take_render_paths)
{
    if (fragment.isEmpty())
        return;
    QueueXmlReader apply(task, take_render_paths);
    QXmlStreamReader reader(fragment);
    while (!reader.atEnd()) {
        reader.readNext();
        apply.apply(reader);
    }
}

QByteArray fragment_of(const std::function<void(QXmlStreamWriter&)>& write)
{
    FragmentWriter fragment;
    write(fragment.writer());
    return fragment.finish();
}

} // namespace

void validate_queue_task(RqTask& task)
{
    validate_task(task);
    if (task.main_input->has_error() && task.blocking_error.isEmpty())
        task.blocking_error = task.main_input->get_error();
}

void reset_queue_task(RqTask& task)
{
    read_task_sources(task, nullptr);
    // Taken before the reload: a source that is gone afterwards leaves the
    // task with the elements of its inputs as they were.
    QByteArray inputs;
    if (!task.unloaded.active && !task.main_input->has_error()) {
        inputs = fragment_of([&task](QXmlStreamWriter& writer) {
            writer.writeStartElement(QStringLiteral("main_file_in"));
            task.main_input->write_audio_tracks_xml(writer);
            task.main_input->interpretation->write_xml(writer);
            writer.writeEndElement();
            for (const MediaInfoObj* input : task.ext_wav_inputs) {
                writer.writeStartElement(QStringLiteral("ext_wav_in"));
                writer.writeAttribute(QStringLiteral("filepath"), input->get_path());
                if (!input->has_error())
                    input->write_audio_tracks_xml(writer);
                writer.writeEndElement();
            }
        });
    }
    const QString stored_error = task.load_error;
    task.reset_status();
    if (task.main_input->has_error()) {
        if (!task.unloaded.active) {
            task.unloaded.active = true;
            task.unloaded.inputs = inputs;
            task.unloaded.outputs = fragment_of([&task](QXmlStreamWriter& writer) {
                for (qsizetype i = 0; i < task.hap_outputs.size(); ++i)
                    task.hap_outputs[i]->write_xml(writer, QStringLiteral("video_hap"), static_cast<uint32_t>(i));
                for (qsizetype i = 0; i < task.wav_outputs.size(); ++i)
                    task.wav_outputs[i]->write_xml(writer, QStringLiteral("wav_out"), static_cast<uint32_t>(i));
            });
            task.unloaded.error = stored_error;
        }
        validate_queue_task(task);
        return;
    }
    if (task.unloaded.active) {
        const UnloadedTaskElements kept = task.unloaded;
        task.unloaded = UnloadedTaskElements();
        task.load_error = kept.error;
        apply_kept_fragment(task, kept.inputs, false);
        validate_queue_task(task);
        apply_kept_fragment(task, kept.outputs, false);
    }
    validate_queue_task(task);
}

void read_task_sources(RqTask& task, MediaInfoObj* probed)
{
    if (!task.unread.active) {
        delete probed;
        return;
    }
    const UnreadSources kept = std::exchange(task.unread, UnreadSources());
    MediaInfoObj* unprobed = task.main_input;
    task.main_input = probed != nullptr ? probed
                                        : new MediaInfoObj(nullptr, unprobed->get_path(), task.global_settings);
    task.main_input->setParent(&task);
    delete unprobed;
    task.load_error = task.main_input->get_error();
    const bool loads = task.load_error.isEmpty();
    if (loads)
        task.set_default_audio_layout();
    else
        platform::log_debug("%s\n", qUtf8Printable(log_excerpt("Fail to load : " + task.main_input->get_path() + " : "
                                                              + task.load_error)));
    // The values read that depend on the main input, as they are read with
    // it: the layout over the default one, the points within its frames.
    for (const QXmlStreamAttributes& params : kept.params)
        task.read_rq_params_xml(params);
    // In the element's order: its inputs, the validation at the end of its
    // parameter set, its outputs, the validation at its end. A main input
    // that does not load leaves the inputs and outputs kept as read.
    UnloadedTaskElements elements;
    if (loads) {
        elements = std::exchange(task.unloaded, UnloadedTaskElements());
        task.load_error = elements.error;
        apply_kept_fragment(task, elements.inputs, true);
    }
    if (kept.setting_read)
        validate_queue_task(task);
    if (loads)
        apply_kept_fragment(task, elements.outputs, true);
    validate_queue_task(task);
}

QByteArray RenderQueue::save_to_bytes() const
{
    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("root"));
    for (RqTask* task : tasks)
        task->write_xml(writer);
    writer.writeEndElement();
    writer.writeEndDocument();
    return bytes;
}

namespace {

// A writer's document of one task, from which the pieces are cut: the head
// runs to the end of the root's start tag, the tail from the root's end tag.
// Written as text and encoded once: a writer on bytes encodes and writes
// each of the many small pieces of an element on its own, which took most
// of the time of a save, and a text holding half of a pair (no path or
// name the system gives does) made it write the rest of the file without
// names, a file no reader takes; here that half becomes a '?'.
QString one_task_document(RqTask& task)
{
    QString text;
    QXmlStreamWriter writer(&text);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("root"));
    task.write_xml(writer);
    writer.writeEndElement();
    writer.writeEndDocument();
    return text;
}

const QByteArray kRootStart = QByteArrayLiteral("<root>");
const QByteArray kRootEnd = QByteArrayLiteral("\n</root>\n");

// The file's head, the same for every queue: the declaration (which a
// writer on text leaves without its encoding) and the root's start tag.
const QByteArray& file_head()
{
    static const QByteArray head = [] {
        QByteArray bytes;
        QXmlStreamWriter writer(&bytes);
        writer.setAutoFormatting(true);
        writer.writeStartDocument();
        writer.writeStartElement(QStringLiteral("root"));
        writer.writeEmptyElement(QStringLiteral("task"));
        writer.writeEndElement();
        writer.writeEndDocument();
        return bytes.left(bytes.indexOf(kRootStart) + kRootStart.size());
    }();
    return head;
}

// The task's element as the file holds it (kept in the task until it
// changes).
const QByteArray& element_of(RqTask& task)
{
    if (task.is_running())
        task.mark_changed();
    QByteArray& element = task.change.element;
    if (element.isEmpty()) {
        const QString text = one_task_document(task);
        const QLatin1String root_start(kRootStart.constData(), kRootStart.size());
        const qsizetype start = text.indexOf(root_start) + root_start.size();
        element = QStringView(text).mid(start, text.size() - start - kRootEnd.size()).toUtf8();
        // Kept as long as the task does not change: without the room the
        // encoding took for three bytes a character.
        element.squeeze();
    }
    return element;
}

} // namespace

QList<QByteArray> RenderQueue::file_pieces() const
{
    QList<QByteArray> pieces;
    if (tasks.isEmpty()) {
        pieces << save_to_bytes();
        return pieces;
    }
    pieces.reserve(tasks.size() + 2);
    pieces << file_head();
    for (RqTask* task : tasks)
        pieces << element_of(*task);
    pieces << kRootEnd;
    return pieces;
}

bool RenderQueue::write_elements(qsizetype& cursor, qint64 budget_ms) const
{
    QElapsedTimer clock;
    clock.start();
    bool wrote = false;
    for (; cursor < tasks.size(); ++cursor) {
        RqTask* task = tasks[cursor];
        if (!task->change.element.isEmpty() || task->is_running())
            continue;
        // One element at least, whatever the budget.
        if (wrote && clock.elapsed() >= budget_ms)
            return false;
        element_of(*task);
        wrote = true;
    }
    return true;
}

qint64 RenderQueue::file_size_with(const QList<RqTask*>& added) const
{
    qint64 size = 0;
    for (const QByteArray& piece : file_pieces())
        size += piece.size();
    for (RqTask* task : added)
        size += element_of(*task).size();
    return size;
}

bool RenderQueue::save_to_file(const QString& path, QString* error) const
{
    QString reason;
    if (save_file_bytes(path, save_to_bytes(), &reason))
        return true;
    const QString text = write_failure_text(path, reason);
    platform::log_debug("%s\n", qUtf8Printable(text));
    if (error != nullptr)
        *error = text;
    return false;
}

bool RenderQueue::load_from_xml(QXmlStreamReader& reader, TaskSources sources)
{
    QList<RqTask*> read;
    {
        QueueXmlReader apply(settings, &read, sources);
        try {
            while (!reader.atEnd()) {
                reader.readNext();
                if (reader.hasError())
                    break;
                apply.apply(reader);
            }
        } catch (const std::exception& e) {
            platform::log_debug("Exception while reading the render queue : %s\n", e.what());
        } catch (...) {
            platform::log_debug("Unknown exception while reading the render queue\n");
        }
    }
    tasks << read;
    if (reader.hasError()) {
        platform::log_debug("%s\n", qUtf8Printable("Error reading xml : " + reader.errorString()));
        return false;
    }
    return true;
}

// The state of a file read in slices: the stream and the task it is in.
struct RenderQueue::FileLoad {
    FileLoad(const QString& file_path, GlobalSettings* settings, TaskSources sources)
        : path(file_path), file(file_path), apply(settings, &read, sources)
    {
    }
    QString path;
    QFile file;
    // Read as a stream: the file's bytes are never all in memory at once.
    QXmlStreamReader reader;
    QList<RqTask*> read; // completed since the last slice
    QueueXmlReader apply;
};

void RenderQueue::FileLoadDeleter::operator()(FileLoad* load) const
{
    qDeleteAll(load->read);
    delete load;
}

void RenderQueue::load_from_file(const QString& path, TaskSources sources)
{
    begin_load(path, sources);
    while (is_loading())
        load_slice(std::numeric_limits<qint64>::max());
}

void RenderQueue::begin_load(const QString& path, TaskSources sources)
{
    load_.reset();
    unread_notice.clear();
    write_notice.clear();
    if (const QString not_regular = not_regular_file_reason(path); !not_regular.isEmpty()) {
        // Read nothing from it and never write to it: the user hears why.
        unread_notice = not_regular_file_notice(QStringLiteral("render queue file"), path, not_regular);
        return;
    }
    if (!QFileInfo(path).isFile()) {
        platform::log_debug("No renderqueue xml\n");
        check_file_writable(path);
        return;
    }
    std::unique_ptr<FileLoad, FileLoadDeleter> load(new FileLoad(path, settings, sources));
    QFile& file = load->file;
    if (!file.open(QIODevice::ReadOnly)) {
        platform::log_debug("%s\n", qUtf8Printable("Fail to open renderqueue xml : " + path + " : " + file.errorString()));
        // The next save replaces the file: the user hears of it now.
        unread_notice = keep_unread_file(QStringLiteral("render queue file"), path, file.errorString());
        return;
    }
    // A file no release of the program writes is not read at all: the
    // queue starts empty.
    if (const QString refused = file_size_refusal(file.size(), max_file_bytes); !refused.isEmpty()) {
        file.close();
        unread_notice = keep_unread_file(QStringLiteral("render queue file"), path, refused);
        return;
    }
    load->reader.setDevice(&file);
    load_ = std::move(load);
    check_file_writable(path);
}

double RenderQueue::load_share() const
{
    if (!load_)
        return 1.0;
    const qint64 size = load_->file.size();
    return size > 0 ? std::clamp(double(load_->file.pos()) / double(size), 0.0, 1.0) : 1.0;
}

void RenderQueue::check_file_writable(const QString& path)
{
    if (const QString reason = unwritable_file_reason(path); !reason.isEmpty())
        write_notice = not_kept_notice(write_failure_text(path, reason));
}

QList<RqTask*> RenderQueue::load_slice(qint64 budget_ms)
{
    if (!load_)
        return {};
    // The clock is asked every so many tokens: a task is some tens of them.
    constexpr int kTokensPerLook = 64;
    QElapsedTimer clock;
    clock.start();
    QXmlStreamReader& reader = load_->reader;
    bool ended = false;
    try {
        for (int tokens = 1; !reader.atEnd(); ++tokens) {
            reader.readNext();
            if (reader.hasError())
                break;
            load_->apply.apply(reader);
            if (tokens % kTokensPerLook == 0 && clock.elapsed() >= budget_ms)
                break;
        }
    } catch (const std::exception& e) {
        platform::log_debug("Exception while reading the render queue : %s\n", e.what());
        ended = true;
    } catch (...) {
        platform::log_debug("Unknown exception while reading the render queue\n");
        ended = true;
    }
    const QList<RqTask*> read = std::exchange(load_->read, {});
    tasks << read;
    if (ended || reader.atEnd())
        end_load();
    return read;
}

void RenderQueue::end_load()
{
    const std::unique_ptr<FileLoad, FileLoadDeleter> load = std::move(load_);
    load->file.close();
    if (!load->reader.hasError())
        return;
    // The next save writes only the tasks read before the error: keep the
    // file as it was beside it.
    platform::log_debug("%s\n", qUtf8Printable("Error reading xml : " + load->reader.errorString()));
    unread_notice = keep_unread_file(QStringLiteral("render queue file"), load->path,
                                     QStringLiteral("Error reading xml : ") + load->reader.errorString());
}

void RenderQueue::remove_stale_temporary_outputs() const
{
    QSet<QString> done;
    remove_stale_temporary_outputs(tasks, done);
}

void RenderQueue::remove_stale_temporary_outputs(const QList<RqTask*>& among, QSet<QString>& done)
{
    // One output path per folder: a queue of thousands of tasks usually
    // writes into a few folders, and each is read once.
    for (const RqTask* task : among) {
        for (const QString& path : task->get_output_paths()) {
            const QString folder = QFileInfo(path).absolutePath();
            if (done.contains(folder))
                continue;
            done.insert(folder);
            ::remove_stale_temporary_outputs({path.toStdString()});
        }
    }
}
