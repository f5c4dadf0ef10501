/*
 * Checks how a window's saved position and flags are read from XML attributes, written back,
 * validated against a set of screens and taken from a live window. The rectangle tests pass their
 * own screen list, while the last test uses the real one and needs two screens, the second to the
 * left of the primary. A panel's valid flag reflects either a complete read or the latest screen
 * check, so the order of these calls matters.
 */
#include "kit_test_support.h"
#include "settings/panel_settings.h"
#include "ui/kit/panel_geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

namespace {

// Returns the attributes of the first element, or an empty set when the text has none.
QXmlStreamAttributes attributes_of(const QString& xml)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            return reader.attributes();
    }
    return {};
}

} // namespace

TEST(PanelSettings, ReadsAttributes)
{
    struct Case {
        const char* xml;
        bool valid;
        bool visible;
        bool full_screen;
        QRect rect;
        const char* logged;
    };
    // The flags are true only for the exact text "YES"; "yes" or a missing attribute gives false.
    // Coordinates are read in the order x, y, w, h, and reading stops at the first bad one: with
    // y="abc", x stays 5 while w and h remain 0 although their texts are fine. The flags are still
    // read in that case. "2.5" and an empty text are no integers and count as errors.
    const Case cases[] = {
        {R"(<panel name="main_win" is_visible="YES" is_full_screen="NO" x="-1920" y="0" w="1280" h="720"/>)", true,
         true, false, QRect(-1920, 0, 1280, 720), nullptr},
        {R"(<panel is_visible="yes" is_full_screen="YES" x="10" y="20" w="30" h="40"/>)", true, false, true,
         QRect(10, 20, 30, 40), nullptr},
        {R"(<panel x="1" y="2" w="3" h="4"/>)", true, false, false, QRect(1, 2, 3, 4), nullptr},
        {R"(<panel is_visible="YES" x="5" y="abc" w="1280" h="720"/>)", false, true, false, QRect(5, 0, 0, 0),
         "Error coord y"},
        {R"(<panel y="1" w="2" h="3"/>)", false, false, false, QRect(0, 0, 0, 0), "Error coord x"},
        {R"(<panel x="1" y="2" w="2.5" h="3"/>)", false, false, false, QRect(1, 2, 0, 0), "Error width"},
        {R"(<panel x="1" y="2" w="3" h=""/>)", false, false, false, QRect(1, 2, 3, 0), "Error height"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        kittest::clear_messages();
        PanelSettings panel(nullptr, attributes_of(c.xml));
        EXPECT_EQ(panel.valid, c.valid);
        EXPECT_EQ(panel.is_visible, c.visible);
        EXPECT_EQ(panel.is_full_screen, c.full_screen);
        EXPECT_EQ(panel.get_rect(), c.rect);
        if (c.logged) {
            EXPECT_TRUE(kittest::logged(c.logged));
            // Exactly one message, as the values after the first bad one are not tried.
            EXPECT_EQ(kittest::messages().size(), 1);
        } else {
            EXPECT_TRUE(kittest::messages().isEmpty());
        }
    }
}

TEST(PanelSettings, WritesSixAttributesInOrderAndReadsThemBack)
{
    PanelSettings panel(nullptr, QRect(-7, 12, 640, 480), true, false);
    QString xml;
    QXmlStreamWriter writer(&xml);
    // The caller opens the element and write_xml() adds only attributes, so it has to run before
    // any content is written into the element. The name belongs to the caller too.
    writer.writeStartElement("panel");
    writer.writeAttribute("name", "edit_task");
    panel.write_xml(&writer);
    writer.writeEndElement();
    EXPECT_EQ(xml,
              R"(<panel name="edit_task" is_visible="YES" is_full_screen="NO" x="-7" y="12" w="640" h="480"/>)");

    PanelSettings back(nullptr, attributes_of(xml));
    EXPECT_TRUE(back.valid);
    EXPECT_EQ(back.get_rect(), panel.get_rect());
    EXPECT_EQ(back.is_visible, panel.is_visible);
    EXPECT_EQ(back.is_full_screen, panel.is_full_screen);
}

TEST(PanelSettings, ValidOnlyWhenOneScreenHoldsTheWholeRectangle)
{
    const QList<QRect> screens = {QRect(0, 0, 1920, 1080), QRect(-1920, 0, 1920, 1080)};
    struct Case {
        QRect rect;
        bool valid;
    };
    // The right edge is x plus width, and it may touch the screen's edge: 640 + 1280 = 1920 fits,
    // 641 + 1280 = 1921 does not. The rectangle from -100 to 100 is covered by the two screens
    // together, but neither holds it whole.
    const Case cases[] = {
        {QRect(-1920, 0, 1280, 720), true}, {QRect(0, 0, 1920, 1080), true},  {QRect(1, 0, 1920, 1080), false},
        {QRect(0, -1, 100, 100), false},    {QRect(-100, 0, 200, 100), false}, {QRect(640, 360, 1280, 720), true},
        {QRect(641, 360, 1280, 720), false},
    };
    for (const Case& c : cases) {
        PanelSettings panel(nullptr, c.rect, true, false);
        EXPECT_EQ(panel.check_on_screens(screens), c.valid) << c.rect.x() << "," << c.rect.y();
        EXPECT_EQ(panel.valid, c.valid);
        // With no screens nothing can hold the rectangle. This call comes last so that it can't
        // disturb the valid flag compared above.
        EXPECT_FALSE(panel.check_on_screens({}));
    }
}

TEST(PanelSettings, FilledFromALiveWindowAndCheckedOnTheScreens)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    QWidget widget;
    widget.setGeometry(100, 120, 640, 480);
    widget.show();
    // The window handle exists only after show(), and the geometry is read once the window is
    // really on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    QObject owner;
    // The owner becomes the parent of each panel created here and deletes them all at the end of
    // the test.
    PanelSettings* panel = create_panel_settings(&owner, widget.windowHandle());
    EXPECT_EQ(panel->parent(), &owner);
    EXPECT_TRUE(panel->valid);
    EXPECT_TRUE(panel->is_visible);
    EXPECT_FALSE(panel->is_full_screen);
    EXPECT_EQ(panel->get_rect(), QRect(100, 120, 640, 480));
    EXPECT_TRUE(check_panel_on_screens(panel, QGuiApplication::screens()));

    // The left screen begins at -1920, so this is the last position that fits and -1921 is one
    // pixel out. At 1300 the right edge would be 1300 + 640 = 1940, past 1920.
    panel->x = -1920;
    EXPECT_TRUE(check_panel_on_screens(panel, QGuiApplication::screens()));
    panel->x = -1921;
    EXPECT_FALSE(check_panel_on_screens(panel, QGuiApplication::screens()));
    panel->x = 1300;
    EXPECT_FALSE(check_panel_on_screens(panel, QGuiApplication::screens()));

    widget.showFullScreen();
    // The window system applies full screen asynchronously, so the state is polled for up to ten
    // seconds before it is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget.isFullScreen() && widget.isVisible(); }, 10000));
    PanelSettings* full = create_panel_settings(&owner, widget.windowHandle());
    EXPECT_TRUE(full->is_full_screen);
    // Hiding keeps the native window, so the handle is still usable and reports itself as not
    // visible.
    widget.hide();
    PanelSettings* hidden = create_panel_settings(&owner, widget.windowHandle());
    EXPECT_FALSE(hidden->is_visible);
}
