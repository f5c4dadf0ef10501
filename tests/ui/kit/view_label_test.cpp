/*
 * Checks how a text label looks for each type number, which signals a mouse press sends, how
 * disabling dims it and how its text is cut to its width. The looks come from a table covering
 * types 0 to 14, with 15 tried as an unknown type. Each test builds parentless labels and reads
 * the result back through the font, palette, graphics effect, signals or message log.
 */
#include "kit_test_support.h"
#include "ui/kit/view_label.h"

#include <QApplication>
#include <QFontInfo>
#include <QGraphicsOpacityEffect>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct LabelLookCase {
    uint32_t type;
    bool italic;
    bool bold;
    int point_size;
    QColor text;
};

const QColor kWhite(255, 255, 255);
const QColor kDimmed(213, 213, 213);
const QColor kLink(106, 186, 253);

// The columns are type, italic, bold, point size and colour: type 10, for example, is upright,
// bold, 12 points and white. A new type needs a row here, and the unknown-type test must then move
// on from 15.
const LabelLookCase kLooks[] = {
    {0, false, false, 10, kDimmed}, {1, false, false, 10, kWhite}, {2, true, false, 11, kWhite},
    {3, true, false, 11, kWhite},   {4, false, false, 10, kWhite}, {5, true, false, 10, kWhite},
    {6, true, false, 11, kLink},    {7, true, false, 11, kLink},   {8, false, false, 10, kWhite},
    {9, false, false, 20, kWhite},  {10, false, true, 12, kWhite}, {11, false, false, 13, kWhite},
    {12, false, false, 10, kWhite}, {13, false, false, 11, kWhite}, {14, false, false, 10, kWhite},
};

// A widget without an effect is painted opaque, hence 1.0. Callers need not know whether full
// opacity comes from an effect or from having none.
double opacity_of(QWidget* w)
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

} // namespace

TEST(ViewLabel, EachTypeHasItsRobotoFaceSizeAndColour)
{
    for (const LabelLookCase& c : kLooks) {
        SCOPED_TRACE(c.type);
        ViewLabel label(nullptr, QRect(0, 0, 100, 20), "text", c.type);
        const QFont f = label.font();
        EXPECT_EQ(f.family(), "Roboto");
        EXPECT_EQ(f.pointSize(), c.point_size);
        EXPECT_EQ(f.style() == QFont::StyleItalic, c.italic);
        EXPECT_EQ(f.weight() == QFont::Bold, c.bold);
        // QFont holds the family asked for, while QFontInfo reports the one matched. This fails if
        // Roboto is not available to the application, even when the label asks for it correctly.
        EXPECT_EQ(QFontInfo(f).family(), "Roboto");
        EXPECT_EQ(label.palette().color(label.foregroundRole()), c.text);
    }
}

TEST(ViewLabel, UnknownTypeLogsAndKeepsDefaultFontInWhite)
{
    kittest::clear_messages();
    ViewLabel label(nullptr, QRect(0, 0, 100, 20), "text", 15);
    EXPECT_TRUE(kittest::logged("Label type inconnu"));
    // Compares with the application's font for this widget, so the check holds whatever the
    // platform's default is.
    EXPECT_EQ(label.font(), QApplication::font(&label));
    EXPECT_EQ(label.palette().color(label.foregroundRole()), kWhite);
    EXPECT_EQ(label.text(), "text");
}

TEST(ViewLabel, PressesSendTagModifiersAndRightClickOrder)
{
    struct Case {
        const char* name;
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        bool enabled;
        QStringList expected;
    };
    // Both right-click signals append to one list, so comparing it also fixes their order: the
    // tagged signal first, then act_mouse_right_clic. The middle button and a disabled label must
    // send nothing.
    const Case cases[] = {
        {"left", Qt::LeftButton, Qt::NoModifier, true, {"clic 7 0"}},
        {"ctrl left", Qt::LeftButton, Qt::ControlModifier, true,
         {QString("clic 7 %1").arg(int(Qt::ControlModifier))}},
        {"right", Qt::RightButton, Qt::NoModifier, true, {"right 7", "act_mouse_right_clic"}},
        {"middle", Qt::MiddleButton, Qt::NoModifier, true, {}},
        {"disabled left", Qt::LeftButton, Qt::NoModifier, false, {}},
        {"disabled right", Qt::RightButton, Qt::NoModifier, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewLabel label(nullptr, QRect(0, 0, 100, 20), "text", 1);
        label.senderTag = 7;
        label.set_enabled(c.enabled);
        QStringList seen;
        QObject::connect(&label, &ViewLabel::ViewLabel_Clic, [&](uint32_t tag, Qt::KeyboardModifiers flags) {
            seen << QString("clic %1 %2").arg(tag).arg(int(flags));
        });
        QObject::connect(&label, &ViewLabel::ViewLabel_RightClic,
                         [&](uint32_t tag, const QMouseEvent* event) {
                             EXPECT_NE(event, nullptr);
                             seen << QString("right %1").arg(tag);
                         });
        QObject::connect(&label, &ViewLabel::act_mouse_right_clic, [&] { seen << "act_mouse_right_clic"; });
        QTest::mousePress(&label, c.button, c.modifiers, QPoint(5, 5));
        // Compared before the release is sent, which proves that the press alone triggers the
        // signals.
        EXPECT_EQ(seen, c.expected);
        QTest::mouseRelease(&label, c.button, c.modifiers, QPoint(5, 5));
    }
}

TEST(ViewLabel, DisablingDimsAndEnablingRestores)
{
    ViewLabel label(nullptr, QRect(0, 0, 100, 20), "text", 1);
    QSignalSpy clicks(&label, &ViewLabel::ViewLabel_Clic);
    label.disable();
    EXPECT_FALSE(label.is_enabled());
    EXPECT_NEAR(opacity_of(&label), 0.6, 1e-6);
    QTest::mousePress(&label, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(clicks.count(), 0);
    label.enable();
    EXPECT_NEAR(opacity_of(&label), 1.0, 1e-6);
    QTest::mousePress(&label, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(clicks.count(), 1);
    // The opacity is set again even when the flag does not change.
    QGraphicsEffect* before = label.graphicsEffect();
    label.enable();
    EXPECT_NE(label.graphicsEffect(), before);
}

TEST(ViewLabel, ElidesToWidthAndShowsWholeTextWhenWide)
{
    const QString alphabet = "abcdefghijklmnopqrstuvwxyz";
    ViewLabel label(nullptr, QRect(0, 0, 40, 20), QString(), 1);
    label.set_elide_right();
    label.set_text(alphabet);
    EXPECT_NE(label.text(), alphabet);
    EXPECT_TRUE(label.text().endsWith(QChar(0x2026)));
    label.resize(400, 20);
    // The resize event of a hidden label is held back until it is shown, so the text is cut anew
    // from here on.
    label.show();
    QApplication::processEvents();
    // The full alphabet returns without another set_text, so the label has to keep the whole text
    // apart from the shortened one it shows.
    EXPECT_EQ(label.text(), alphabet);
    label.set_text(QString());
    EXPECT_TRUE(label.text().isEmpty());
}

TEST(ViewLabel, Alignment)
{
    ViewLabel label;
    label.set_align_center();
    // The whole flag value is compared: AlignCenter includes vertical centring, while AlignRight
    // carries no vertical flag.
    EXPECT_EQ(label.alignment(), Qt::AlignCenter);
    label.set_align_right();
    EXPECT_EQ(label.alignment(), Qt::AlignRight);
}
