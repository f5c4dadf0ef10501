// preview_grab, the manual check of the preview's drawing, run as a person
// runs it: on a small PNG of four colours, in a window of the picture's
// size, it writes the picture exactly (it once wrote the window before the
// frame's read had ended: a black picture). It runs under the X server,
// device and validation layer of this program.

#include <QDir>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>

TEST(PreviewGrab, WritesTheFourColoursOfAPngExactly)
{
    const QDir dir(QString::fromStdString((std::filesystem::path(VANTOREL_TEST_TMP) / "preview_grab").string()));
    ASSERT_TRUE(QDir().mkpath(dir.path()));
    const int w = 32, h = 24;
    const QRgb quadrants[4] = {qRgb(200, 30, 60), qRgb(30, 200, 60), qRgb(60, 30, 200), qRgb(240, 240, 240)};
    QImage source(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            source.setPixel(x, y, quadrants[(y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)]);
    }
    const QString source_path = dir.filePath("four_colours.png");
    const QString out_path = dir.filePath("four_colours_shown.png");
    ASSERT_TRUE(source.save(source_path, "PNG"));
    QFile::remove(out_path);

    QProcess grab;
    grab.setProcessChannelMode(QProcess::MergedChannels);
    grab.start(PREVIEW_GRAB_PATH, {source_path, out_path, "--size", QString("%1x%2").arg(w).arg(h)});
    ASSERT_TRUE(grab.waitForFinished(300000));
    const QByteArray said = grab.readAll();
    ASSERT_EQ(grab.exitStatus(), QProcess::NormalExit) << said.constData();
    ASSERT_EQ(grab.exitCode(), 0) << said.constData();
    EXPECT_FALSE(said.contains("validation layer missing")) << said.constData();

    const QImage shown = QImage(out_path).convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(shown.size(), source.size());
    int wrong = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const QRgb got = shown.pixel(x, y), want = source.pixel(x, y);
            if (got != want && wrong++ < 5)
                ADD_FAILURE() << "(" << x << ", " << y << ") got " << qRed(got) << "," << qGreen(got) << ","
                              << qBlue(got) << " want " << qRed(want) << "," << qGreen(want) << "," << qBlue(want);
        }
    }
    EXPECT_EQ(wrong, 0);
}
