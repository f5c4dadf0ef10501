// The audio mapping page on real tasks: a movie with two stereo tracks and
// mono WAV files made with ffmpeg and sox, files dropped as URLs.

#include "editor_test_support.h"
#include "queue/media_info_obj.h"
#include "queue/rq_task.h"
#include "tests/movie_sources.h"
#include "ui/kit/base_dialog.h"
#include "ui/kit/view_btn_image.h"
#include "ui/kit/view_file_link.h"
#include "ui/kit/view_label.h"
#include "ui/kit/view_progress.h"
#include "ui/taskeditor/view_audio_mapping.h"

#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace moviesources;

namespace {

// Runs the mapping page against movies and WAV files made on the spot, so that clicks, layout
// choices and drops go through to a real task. MappingPage loads a movie into a task and hands it
// to the page; the tests then act on rows and toggles and compare what the page shows with the
// channel masks and WAV inputs the task holds. Tests that make media first call REQUIRE_TOOLS.
// Adding or deleting tracks rebuilds the rows, so row pointers are fetched again after such a
// step. The drop position is also tested alone, on plain rectangles.
QString two_track_movie()
{
    return movie("two_stereo.mov", "25", "-c:v prores_ks", stereo_tracks(2));
}

// The page works on a raw pointer to the task. Members are destroyed in reverse order, so the page
// goes first and the task outlives it.
struct MappingPage {
    std::unique_ptr<RqTask> task;
    std::unique_ptr<ViewTaskMappingAudio> page;

    explicit MappingPage(const QString& path, bool removable = false)
    {
        task = std::make_unique<RqTask>(nullptr, path, nullptr);
        page = std::make_unique<ViewTaskMappingAudio>(nullptr, QRect(0, 0, 600, 500));
        // Set before the tasks arrive, so that the flag is in place when their rows are built.
        page->set_main_tracks_removable(removable);
        page->set_tasks({task.get()});
    }
    ViewScrollMappingAudio* list() const { return page->list; }
    // The mask as the task stores it, bit n standing for toggle n of the line. Both indexes must
    // exist in the loaded movie; nothing is checked here.
    uint64_t main_mask(uint32_t track, uint32_t channel) const
    {
        return task->main_input->info->audio_tracks[track].channel_masks[channel];
    }
    // `at` is in the list's own coordinates, the same as the geometry of its rows. sendEvent
    // delivers at once, so the events can live on the stack. They do not take over the mime data,
    // which must last until the drop has been handled and is then deleted here.
    void drop(const QStringList& paths, QPoint at)
    {
        auto* mime = new QMimeData;
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p);
        mime->setUrls(urls);
        // As a drag over the list would bring them: enter, move, drop.
        QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list(), &move);
        QDropEvent event(QPointF(at), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list(), &event);
        delete mime;
    }
};

} // namespace

TEST(AudioMapping, RowsOfAMovieWithTwoStereoTracks)
{
    REQUIRE_TOOLS("ffmpeg");
    MappingPage m(two_track_movie());
    // Stops here with the loader's own message if the movie did not load, since the rows read
    // below would not exist.
    ASSERT_TRUE(m.task->load_error.isEmpty()) << m.task->load_error.toStdString();
    ASSERT_EQ(m.list()->rows.size(), 2);
    ViewTrackAudioMap* row = m.list()->rows[1];
    EXPECT_TRUE(row->is_main);
    EXPECT_EQ(row->track_label->text(), "Tr 02");
    ASSERT_EQ(row->lines.size(), 2);
    EXPECT_EQ(row->lines[1]->label->text(), "Ch 02");
    EXPECT_EQ(row->height(), 80);
    // Top margin 2, the first row's 80 px and a gap of 2 put the second row at y 84.
    EXPECT_EQ(row->geometry().y(), 2 + 80 + 2);
    EXPECT_TRUE(row->btn_delete->isHidden()); // main tracks not removable
    EXPECT_EQ(m.list()->main_row_count, 2);

    // The toggles show the task's masks.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ(row->lines[ch]->get_mask(), m.main_mask(1, uint32_t(ch)));
}

// A camera's or a broadcast file's mono tracks, as the page first shows
// them: each track's channel lit in a column of its own, in track order,
// under the layout that holds them all; a stereo track and a mono one, the
// mono track in the third column.
TEST(AudioMapping, SeveralTracksStartEachInAChannelOfItsOwn)
{
    REQUIRE_TOOLS("ffmpeg");
    // The layout is the smallest one with a column for each channel. Two mono tracks fit index 1
    // (two columns) and eight need index 4. A stereo and a mono track make three channels, too
    // many for two columns, so they get the four columns of index 2: the stereo track takes bits 1
    // and 2, the mono track bit 4.
    struct Case {
        const char* file;
        std::string tracks;
        int layout_index;
        std::vector<std::vector<uint64_t>> masks; // per row, per line
    } cases[] = {
        {"two_mono.mov", mono_tracks(2), 1, {{1}, {2}}},
        {"four_mono.mov", mono_tracks(4), 2, {{1}, {2}, {4}, {8}}},
        {"eight_mono.mov", mono_tracks(8), 4, {{1}, {2}, {4}, {8}, {16}, {32}, {64}, {128}}},
        {"stereo_and_mono.mov",
         "-f lavfi -i sine=frequency=300:sample_rate=48000 -f lavfi -i sine=frequency=400:sample_rate=48000 "
         "-map 0:v -map 1:a -map 2:a -c:a pcm_s16le -ac:a:0 2 -ac:a:1 1 ",
         2, {{1, 2}, {4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        MappingPage m(movie(c.file, "25", "-c:v prores_ks", c.tracks));
        ASSERT_TRUE(m.task->load_error.isEmpty()) << m.task->load_error.toStdString();
        EXPECT_EQ(m.page->combo_layout->get_current_index(), c.layout_index);
        ASSERT_EQ(size_t(m.list()->rows.size()), c.masks.size());
        for (size_t r = 0; r < c.masks.size(); ++r) {
            ASSERT_EQ(size_t(m.list()->rows[int(r)]->lines.size()), c.masks[r].size()) << r;
            for (size_t ch = 0; ch < c.masks[r].size(); ++ch)
                EXPECT_EQ(m.list()->rows[int(r)]->lines[int(ch)]->get_mask(), c.masks[r][ch]) << r << " " << ch;
        }
    }
}

TEST(AudioMapping, LayoutChoiceStoresTheLayoutAndShowsItsChannels)
{
    REQUIRE_TOOLS("ffmpeg");
    MappingPage m(two_track_movie());
    struct Case {
        int32_t index;
        uint32_t layout;
        QStringList names;
    };
    // The combo index is not the stored layout: index 3 stores 2 and index 2 stores 3. One page
    // runs through all the cases, from eight columns down to one and up to two, so each choice
    // also has to clear away the names and toggles of the one before.
    const Case cases[] = {
        {3, 2, {"L", "R", "C", "Lfe", "Ls", "Rs"}},
        {2, 3, {"L", "R", "L", "R"}},
        {4, 4, {"L", "R", "C", "Lfe", "Lss", "Rss", "Lrs", "Rrs"}},
        {0, 0, {"C"}},
        {1, 1, {"L", "R"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        m.page->combo_layout->set_index(c.index);
        m.page->apply_layout_choice();
        EXPECT_EQ(m.task->audio_layout, c.layout);
        QStringList names;
        for (const ViewLabel* label : m.page->header->names)
            names << label->text();
        EXPECT_EQ(names, c.names);
        const ViewTrackAudioChannelMap* line = m.list()->rows[0]->lines[0];
        // A line keeps eight toggles and hides those past the layout. With six names, toggles 0 to
        // 5 show and 6 and 7 are hidden.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(!line->toggles[i]->isHidden(), i < c.names.size()) << i;
        // Each column adds 37 px to a fixed 53, so six channels need 6 * 37 + 53 = 275 px.
        EXPECT_EQ(line->get_need_width(), int(c.names.size()) * 37 + 53);
    }
    // The header's last name stands over the last toggle column.
    EXPECT_EQ(m.page->header->names.last()->x(), m.page->header->width() - 42);
}

TEST(AudioMapping, ToggleClicksStoreMasksInTheTask)
{
    REQUIRE_TOOLS("ffmpeg");
    MappingPage m(two_track_movie());
    m.page->combo_layout->set_index(3); // 5.1
    m.page->apply_layout_choice();
    ViewTrackAudioChannelMap* line = m.list()->rows[0]->lines[0];
    QSignalSpy channel(line, &ViewTrackAudioChannelMap::ViewAudioChannelMap_Channel);
    QSignalSpy change(m.page.get(), &ViewTaskMappingAudio::ViewTaskMappingAudio_Change);

    // Lights two toggles, so that the plain click has something to clear. The spy is already
    // listening and counts one signal after the click, so setting a mask from code must send none.
    line->set_mask(0b11);
    QTest::mouseClick(line->toggles[2], Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_EQ(channel.count(), 1);
    // The signal's second argument is the whole new mask, not the toggle's number: toggle 2 alone
    // gives 1 << 2 = 4.
    EXPECT_EQ(channel.at(0).at(1).toULongLong(), 4u);
    EXPECT_EQ(line->get_mask(), 4u);
    EXPECT_EQ(m.main_mask(0, 0), 4u);
    EXPECT_EQ(change.count(), 1);

    // A plain click on the only lit toggle changes nothing.
    QTest::mouseClick(line->toggles[2], Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(channel.count(), 1);
    // Ctrl on it switches it off.
    QTest::mouseClick(line->toggles[2], Qt::LeftButton, Qt::ControlModifier, QPoint(5, 5));
    ASSERT_EQ(channel.count(), 2);
    EXPECT_EQ(channel.at(1).at(1).toULongLong(), 0u);
    EXPECT_EQ(m.main_mask(0, 0), 0u);
    // Ctrl adds without clearing the others.
    QTest::mouseClick(line->toggles[5], Qt::LeftButton, Qt::ControlModifier, QPoint(5, 5));
    QTest::mouseClick(line->toggles[3], Qt::LeftButton, Qt::ControlModifier, QPoint(5, 5));
    // The mask was empty, so toggles 5 and 3 give 32 + 8 = 40.
    EXPECT_EQ(m.main_mask(0, 0), 0b101000u);

    kittest::clear_messages();
    // Toggles are tagged 0 to 7, so 8 is the first invalid tag and can only be tried by calling
    // the slot directly. It is logged and sends nothing: the count stays at the four clicks that
    // changed the mask.
    line->ViewBtnImage_Clic(8, Qt::NoModifier);
    EXPECT_TRUE(kittest::logged("Invalid tag btn map : 8"));
    EXPECT_EQ(channel.count(), 4);
}

TEST(AudioMapping, DroppedWavFilesBecomeExternalRows)
{
    REQUIRE_TOOLS("ffmpeg", "sox");
    MappingPage m(two_track_movie());
    const QString left = mono_wav("voice_L.wav");
    const QString right = mono_wav("voice_R.wav");
    const QString centre = mono_wav("voice_C.wav");
    QSignalSpy tracks(m.page.get(), &ViewTaskMappingAudio::ViewTaskMappingTracksChange);

    // Below every row: appended, in channel order.
    m.drop({right, left}, QPoint(50, 400));
    // The right channel was dropped first, yet the left one is stored first.
    ASSERT_EQ(m.task->ext_wav_inputs.size(), 2);
    EXPECT_TRUE(m.task->ext_wav_inputs[0]->get_path().endsWith("voice_L.wav"));
    ASSERT_EQ(m.list()->rows.size(), 4);
    ViewTrackAudioMap* ext = m.list()->rows[2];
    EXPECT_FALSE(ext->is_main);
    EXPECT_TRUE(ext->track_label->isHidden());
    EXPECT_FALSE(ext->btn_delete->isHidden());
    // Two files in one drop are announced as one change.
    EXPECT_EQ(tracks.count(), 1);

    // On the upper half of the first main row: before the first external input.
    const QRect first = m.list()->rows[0]->geometry();
    // A main row is no place for an external input, so the position moves down past both main
    // rows. The inputs are then C, L, R, shown in rows 2, 3 and 4.
    m.drop({centre}, QPoint(50, first.y() + 5));
    ASSERT_EQ(m.task->ext_wav_inputs.size(), 3);
    EXPECT_TRUE(m.task->ext_wav_inputs[0]->get_path().endsWith("voice_C.wav"));

    // An external row's mapping goes to its WAV input.
    ViewTrackAudioChannelMap* line = m.list()->rows[3]->lines[0];
    QTest::mouseClick(line->toggles[1], Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // Row 3 less the two main rows is input 1, the left voice; toggle 1 gives mask 2.
    EXPECT_EQ(m.task->ext_wav_inputs[1]->info->audio_tracks[0].channel_masks[0], 2u);

    // Deleting an external row removes the input.
    QSignalSpy again(m.page.get(), &ViewTaskMappingAudio::ViewTaskMappingTracksChange);
    QTest::mouseClick(m.list()->rows[2]->btn_delete, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // Lets work queued by the click finish before the rows are counted.
    QApplication::processEvents();
    EXPECT_EQ(m.task->ext_wav_inputs.size(), 2);
    EXPECT_EQ(m.list()->rows.size(), 4);
    EXPECT_EQ(again.count(), 1);
}

TEST(AudioMapping, DroppedTextFileIsRefused)
{
    REQUIRE_TOOLS("ffmpeg");
    MappingPage m(two_track_movie());
    const QString text = make("notes.txt", "echo hello > OUT");
    // Drops earlier messages, so that the checks below see only what this drop logged.
    kittest::clear_messages();
    m.drop({text}, QPoint(50, 400));
    EXPECT_TRUE(m.task->ext_wav_inputs.isEmpty());
    EXPECT_EQ(m.list()->rows.size(), 2);
    ASSERT_NE(m.page->import_dialog, nullptr);
    EXPECT_EQ(m.page->import_dialog->title_line->text(), "Import error");
    EXPECT_TRUE(m.page->import_dialog->text->get_lines().join("\n").contains("Invalid extension : txt"));
    EXPECT_TRUE(kittest::logged("Import error :"));
    EXPECT_TRUE(kittest::logged("Invalid extension : txt"));
    m.page->import_dialog->close();
}

TEST(AudioMapping, RemovableMainTracksAndMultipleTasks)
{
    REQUIRE_TOOLS("ffmpeg");
    MappingPage m(two_track_movie(), true);
    ASSERT_EQ(m.list()->rows.size(), 2);
    EXPECT_FALSE(m.list()->rows[0]->btn_delete->isHidden());
    QSignalSpy change(m.page.get(), &ViewTaskMappingAudio::ViewTaskMappingAudio_Change);
    // The click rebuilds the rows, the clicked one among them.
    QTest::mouseClick(m.list()->rows[0]->btn_delete, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QApplication::processEvents();
    EXPECT_EQ(change.count(), 1);
    // Removing a main track only clears its selected flag. The track stays in the list, so the
    // other keeps its index: the only row left is row 0 but its track_index is 1.
    EXPECT_FALSE(m.task->main_input->info->audio_tracks[0].selected);
    ASSERT_EQ(m.list()->rows.size(), 1);
    EXPECT_EQ(m.list()->rows[0]->track_index, 1);

    RqTask other(nullptr, two_track_movie(), nullptr);
    // Even two tasks made from the same movie count as multiple, and the editor gives way to the
    // label.
    m.page->set_tasks({m.task.get(), &other});
    EXPECT_FALSE(m.page->label_multiple->isHidden());
    EXPECT_TRUE(m.page->combo_layout->isHidden());
    EXPECT_TRUE(m.page->list->isHidden());
    kittest::clear_messages();
    // The list is hidden and offers nothing to click, so the slot is called directly. Without a
    // single current task it must log and return.
    m.page->ViewAudioMap_DeleteExtWavTrack(0);
    EXPECT_TRUE(kittest::logged("Audio Task nullptr"));
}

TEST(AudioMapping, DropIndexOverRows)
{
    // Three rows of 80 px from y 2 with 2 px gaps; one main row.
    const QList<QRect> rows{QRect(0, 2, 300, 80), QRect(0, 84, 300, 80), QRect(0, 166, 300, 40)};
    struct Case {
        int y;
        int32_t main_rows;
        int32_t index;
    };
    // The upper half of a row means before it, the lower half after it. Row 1 covers y 84 to 163,
    // so 100 gives 1 and 130 gives 2. Past the middle of the last row the result is -1, which
    // means append. The index counts main rows too and is never less than their number: y 10 gives
    // 0 with no main row but 2 with two.
    const Case cases[] = {
        {0, 0, 0},   {10, 0, 0},  {50, 0, 1},   {83, 0, 1},  {100, 0, 1}, {130, 0, 2},
        {170, 0, 2}, {190, 0, -1}, {300, 0, -1}, {10, 1, 1}, {10, 2, 2},  {190, 2, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mapping_drop_index(QPoint(5, c.y), rows, c.main_rows), c.index) << c.y << " " << c.main_rows;
}
