// Paints the pictures of the graphical program into PNG files.
//
//   paint_ui_icons <output folder> <name>...
//
// Every picture is drawn here from simple shapes, at twice the size the views
// show it, so it stays sharp on high-density screens. The program fails when
// a requested name has no painter or a file cannot be written.

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace {

// Shared palette. kFace and kPanel also imitate openings: the sprocket holes in video_shape and
// the lens ring in SNAPSHOT are painted in these opaque colours, not cut out, so they blend in
// just where the background has the same colour.
const QColor kWhite(255, 255, 255);
const QColor kFace(35, 45, 54);
const QColor kHover(69, 88, 106);
const QColor kPanel(50, 64, 77);
const QColor kGreen(0, 159, 115);
const QColor kOrange(254, 178, 7);
const QColor kRed(235, 52, 40);
const QColor kBlue(106, 186, 253);
const QColor kGrey(130, 130, 130);
const QColor kDarkGrey(80, 84, 88);

// A picture's pixel size and the function that paints it. main passes the same w and h to paint,
// and the shapes are mostly fractions of them, so a resized icon scales its outline while fixed
// values, such as some corner radii, stay.
struct Icon {
    int w;
    int h;
    std::function<void(QPainter&, int, int)> paint;
};

// Leaves the painter with no pen and the brush set to c; a caller that strokes lines afterwards
// must set its own pen, as wav_shape does. Corners are joined in the order given and the last
// connects back to the first.
void fill_polygon(QPainter& p, const QColor& c, std::initializer_list<QPointF> pts)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(QPolygonF(QList<QPointF>(pts)));
}

// A corner radius of half the height gives round ends: a 40 by 16 track has ends of radius 8.
void track(QPainter& p, int w, int h, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(0, 0, w, h), h / 2.0, h / 2.0);
}

// Exclamation mark or "i" made of a bar and a dot, centred on cx.
void bar_and_dot(QPainter& p, const QColor& c, double cx, double top, double bottom, double width, bool dot_on_top)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The dot is 2r across and a gap of r separates it from the bar, hence the 3 * r. For INFO,
    // width 4.48 gives r 2.688: the dot spans 5.76 to 11.14 and the bar 13.82 to 25.6.
    const double r = width * 0.6;
    if (dot_on_top) {
        p.drawEllipse(QPointF(cx, top + r), r, r);
        p.drawRoundedRect(QRectF(cx - width / 2, top + 3 * r, width, bottom - top - 3 * r), width / 3, width / 3);
    } else {
        p.drawRoundedRect(QRectF(cx - width / 2, top, width, bottom - top - 3 * r), width / 3, width / 3);
        p.drawEllipse(QPointF(cx, bottom - r), r, r);
    }
}

// A horseshoe with its opening upwards, drawn as one closed outline: down the left leg, round the
// outer arc, up the right leg, then back along the inner arc. At 56 pixels the legs are 11.2 wide
// and the curve ends at 54.88, just inside the image.
void magnet(QPainter& p, int w, int h, const QColor& body, const QColor& tips, bool grid)
{
    const double cx = w / 2.0;
    const double outer = w * 0.36;
    const double inner = w * 0.16;
    const double top = h * 0.14;
    const double arc_y = h * 0.62;
    QPainterPath path;
    path.moveTo(cx - outer, top);
    path.lineTo(cx - outer, arc_y);
    // Qt measures angles counter-clockwise from three o'clock, so 180 plus 180 runs from the left
    // through the bottom to the right.
    path.arcTo(QRectF(cx - outer, arc_y - outer, 2 * outer, 2 * outer), 180, 180);
    path.lineTo(cx + outer, top);
    path.lineTo(cx + inner, top);
    path.lineTo(cx + inner, arc_y);
    // The negative sweep runs back from right to left through the bottom; a positive one would go
    // over the top and spoil the outline.
    path.arcTo(QRectF(cx - inner, arc_y - inner, 2 * inner, 2 * inner), 0, -180);
    path.lineTo(cx - inner, top);
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawPath(path);
    p.setBrush(tips);
    p.drawRect(QRectF(cx - outer, top, outer - inner, h * 0.14));
    p.drawRect(QRectF(cx + inner, top, outer - inner, h * 0.14));
    if (grid) {
        p.setBrush(body);
        const double s = w * 0.08;
        // Steps of 1.6 s leave gaps of 0.6 s; at 56 pixels the squares are 4.48 wide and the last
        // ends at 54.2.
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                p.drawRect(QRectF(w * 0.76 + i * 1.6 * s, h * 0.04 + j * 1.6 * s, s, s));
    }
}

void bracket(QPainter& p, int w, int h, bool opening, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const double t = w * 0.16;
    // The closing bracket is placed by its right edge: at w 46 that edge is 37.72, t is 7.36 and
    // x0 is 30.36.
    const double x0 = opening ? w * 0.18 : w * 0.82 - t;
    p.drawRect(QRectF(x0, h * 0.12, t, h * 0.76));
    const double arm = w * 0.34;
    // The arms reach inwards from the bar, so those of a closing bracket start at 22.08 and share
    // its right edge.
    const double ax = opening ? x0 : x0 + t - arm;
    p.drawRect(QRectF(ax, h * 0.12, arm, t));
    p.drawRect(QRectF(ax, h * 0.88 - t, arm, t));
    // Small arrow pointing at the bracket.
    const double mid = h / 2.0;
    if (opening)
        fill_polygon(p, c, {{w * 0.92, mid - h * 0.12}, {w * 0.92, mid + h * 0.12}, {w * 0.52, mid}});
    else
        fill_polygon(p, c, {{w * 0.08, mid - h * 0.12}, {w * 0.08, mid + h * 0.12}, {w * 0.48, mid}});
}

void marker(QPainter& p, int w, int h, const QColor& c)
{
    // A tag with straight sides down to 60 percent of the height and a point at the bottom centre:
    // 20 by 32 gives 19.2 and (10, 32). double() is needed because braces reject a narrowing
    // conversion from a variable int.
    fill_polygon(p, c, {{0, 0}, {double(w), 0}, {double(w), h * 0.6}, {w / 2.0, double(h)}, {0, h * 0.6}});
}

void link(QPainter& p, int w, int h, bool linked)
{
    QPen pen(linked ? kWhite : kGrey, w * 0.09, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const double lw = w * 0.36;
    const double lh = h * 0.34;
    // Each unlinked ring moves outwards by gap: at height 100 the facing edges are at 44 and 56
    // when linked, at 34 and 66 when not.
    const double gap = linked ? 0.0 : h * 0.1;
    p.drawRoundedRect(QRectF(w / 2.0 - lw / 2, h * 0.1 - gap, lw, lh), lw / 2, lw / 2);
    p.drawRoundedRect(QRectF(w / 2.0 - lw / 2, h * 0.56 + gap, lw, lh), lw / 2, lw / 2);
    // The line reaches into both rings, from 30 to 70 at height 100, to join them; the unlinked
    // form gets a short dash on either side instead.
    if (linked)
        p.drawLine(QPointF(w / 2.0, h * 0.3), QPointF(w / 2.0, h * 0.7));
    else {
        p.drawLine(QPointF(w * 0.2, h * 0.5), QPointF(w * 0.35, h * 0.5));
        p.drawLine(QPointF(w * 0.65, h * 0.5), QPointF(w * 0.8, h * 0.5));
    }
}

// Play triangle, pause bars and stop square of the run controls, in white.
void play_shape(QPainter& p, int w, int h, const QColor& c)
{
    // The colour is the caller's: white for PLAY, green within ICON_APP.
    fill_polygon(p, c, {{w * 0.28, h * 0.18}, {w * 0.28, h * 0.82}, {w * 0.82, h * 0.5}});
}

void pause_shape(QPainter& p, int w, int h, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(w * 0.24, h * 0.18, w * 0.18, h * 0.64), 2, 2);
    p.drawRoundedRect(QRectF(w * 0.58, h * 0.18, w * 0.18, h * 0.64), 2, 2);
}

// A film frame with sprocket holes; crossed out when off.
void video_shape(QPainter& p, int w, int h, bool on)
{
    const QColor c = on ? kWhite : kGrey;
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(w * 0.08, h * 0.2, w * 0.84, h * 0.6), 3, 3);
    p.setBrush(kFace);
    for (int i = 0; i < 4; ++i) {
        // Holes start at 0.16, 0.35, 0.54 and 0.73 of the width; the last ends at 0.83, inside the
        // frame's edge at 0.92.
        const double x = w * (0.16 + 0.19 * i);
        p.drawRect(QRectF(x, h * 0.25, w * 0.1, h * 0.08));
        p.drawRect(QRectF(x, h * 0.67, w * 0.1, h * 0.08));
    }
    if (!on) {
        p.setPen(QPen(kRed, w * 0.09, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(w * 0.12, h * 0.88), QPointF(w * 0.88, h * 0.12));
    }
}

// A loudspeaker with two waves; crossed out when off.
void wav_shape(QPainter& p, int w, int h, bool on)
{
    const QColor c = on ? kWhite : kGrey;
    fill_polygon(p, c, {{w * 0.1, h * 0.38}, {w * 0.26, h * 0.38}, {w * 0.48, h * 0.18},
                        {w * 0.48, h * 0.82}, {w * 0.26, h * 0.62}, {w * 0.1, h * 0.62}});
    p.setBrush(Qt::NoBrush);
    // fill_polygon left the pen off, so without a new one the arcs would not show.
    p.setPen(QPen(c, w * 0.07, Qt::SolidLine, Qt::RoundCap));
    // drawArc takes sixteenths of a degree: this is 100 degrees centred on three o'clock, from -50
    // to 50. The larger rectangle below gives the outer wave.
    p.drawArc(QRectF(w * 0.36, h * 0.3, w * 0.3, h * 0.4), -50 * 16, 100 * 16);
    p.drawArc(QRectF(w * 0.36, h * 0.16, w * 0.5, h * 0.68), -50 * 16, 100 * 16);
    if (!on) {
        p.setPen(QPen(kRed, w * 0.09, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(w * 0.12, h * 0.88), QPointF(w * 0.88, h * 0.12));
    }
}

void splash(QPainter& p, int w, int h)
{
    QRadialGradient glow(QPointF(w / 2.0, h / 2.0), w / 2.0);
    glow.setColorAt(0, QColor(50, 64, 77));
    // Fades to full transparency at the circle's edge, so the disc shows no rim.
    glow.setColorAt(1, QColor(0, 0, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(QRectF(0, 0, w, h));
    // Three stacked texture blocks and a bold V over them.
    for (int i = 0; i < 3; ++i) {
        // At 600 pixels s is 96 and a step is 100.8, so the blocks run from 156 to 453.6 with gaps
        // of 4.8.
        const double s = w * 0.16;
        QColor c = i == 0 ? kGreen : (i == 1 ? kBlue : kOrange);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(w * 0.26 + i * s * 1.05, h * 0.18, s, s), s * 0.15, s * 0.15);
    }
    // The gradient runs over the same heights as the V, so its full range of shades falls on the
    // letter.
    QLinearGradient v(QPointF(0, h * 0.4), QPointF(0, h * 0.85));
    v.setColorAt(0, kWhite);
    v.setColorAt(1, QColor(170, 190, 205));
    p.setBrush(v);
    p.drawPolygon(QPolygonF(QList<QPointF>{{w * 0.2, h * 0.4}, {w * 0.36, h * 0.4}, {w * 0.5, h * 0.7},
                                           {w * 0.64, h * 0.4}, {w * 0.8, h * 0.4}, {w * 0.57, h * 0.85},
                                           {w * 0.43, h * 0.85}}));
}

// The key is matched exactly, case included, with the name on the command line, and becomes the
// file name, so a new picture needs just an entry here. The painters capture nothing and draw from
// the size they are passed.
std::map<std::string, Icon> painters()
{
    std::map<std::string, Icon> m;
    m["CB_BG_DISABLE"] = {40, 16, [](QPainter& p, int w, int h) { track(p, w, h, kDarkGrey); }};
    m["CB_BG_ENABLE_COL1"] = {40, 16, [](QPainter& p, int w, int h) { track(p, w, h, kGreen); }};
    m["CB_BG_ENABLE_COL2"] = {40, 16, [](QPainter& p, int w, int h) { track(p, w, h, QColor(0, 122, 204)); }};
    m["TRIANGLE_CLOSE"] = {42, 42, [](QPainter& p, int w, int h) {
        fill_polygon(p, kWhite, {{w * 0.32, h * 0.2}, {w * 0.32, h * 0.8}, {w * 0.78, h * 0.5}});
    }};
    m["TRIANGLE_OPEN"] = {42, 42, [](QPainter& p, int w, int h) {
        fill_polygon(p, kWhite, {{w * 0.2, h * 0.32}, {w * 0.8, h * 0.32}, {w * 0.5, h * 0.78}});
    }};
    m["SUBMENU_TRIANGLE"] = {42, 42, [](QPainter& p, int w, int h) {
        fill_polygon(p, kWhite, {{w * 0.4, h * 0.3}, {w * 0.4, h * 0.7}, {w * 0.66, h * 0.5}});
    }};
    m["SUBMENU_CHECKED"] = {42, 42, [](QPainter& p, int w, int h) {
        QPen pen(kWhite, w * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.drawPolyline(QPolygonF(QList<QPointF>{{w * 0.22, h * 0.52}, {w * 0.42, h * 0.72}, {w * 0.78, h * 0.3}}));
    }};
    m["SPINBOX_UP"] = {20, 14, [](QPainter& p, int w, int h) {
        fill_polygon(p, kWhite, {{0, double(h)}, {double(w), double(h)}, {w / 2.0, 0}});
    }};
    m["SPINBOX_DOWN"] = {20, 14, [](QPainter& p, int w, int h) {
        fill_polygon(p, kWhite, {{0, 0}, {double(w), 0}, {w / 2.0, double(h)}});
    }};
    m["INFO"] = {32, 32, [](QPainter& p, int w, int h) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 122, 204));
        // Inset by one pixel so that the smoothed rim is not cut off at the image's edge.
        p.drawEllipse(QRectF(1, 1, w - 2, h - 2));
        bar_and_dot(p, kWhite, w / 2.0, h * 0.18, h * 0.8, w * 0.14, true);
    }};
    m["STATE_ENDED_WARNING"] = {32, 32, [](QPainter& p, int w, int h) {
        QPainterPath path;
        path.moveTo(w / 2.0, 1);
        path.lineTo(w - 1, h - 2);
        path.lineTo(1, h - 2);
        path.closeSubpath();
        // The pen has the fill's colour: it rounds the corners and adds one pixel all round, which
        // is why the path stays at least one pixel inside the image.
        p.setPen(QPen(kOrange, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(kOrange);
        p.drawPath(path);
        bar_and_dot(p, QColor(20, 20, 20), w / 2.0, h * 0.3, h * 0.88, w * 0.12, false);
    }};
    m["STATE_ENDED_ERROR"] = {32, 32, [](QPainter& p, int w, int h) {
        p.setPen(Qt::NoPen);
        p.setBrush(kRed);
        p.drawEllipse(QRectF(1, 1, w - 2, h - 2));
        p.setPen(QPen(kWhite, w * 0.12, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(w * 0.33, h * 0.33), QPointF(w * 0.67, h * 0.67));
        p.drawLine(QPointF(w * 0.67, h * 0.33), QPointF(w * 0.33, h * 0.67));
    }};
    m["DELETE_01"] = {32, 32, [](QPainter& p, int w, int h) {
        p.setPen(Qt::NoPen);
        p.setBrush(kHover);
        p.drawEllipse(QRectF(1, 1, w - 2, h - 2));
        p.setPen(QPen(kWhite, w * 0.1, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(w * 0.32, h * 0.32), QPointF(w * 0.68, h * 0.68));
        p.drawLine(QPointF(w * 0.68, h * 0.32), QPointF(w * 0.32, h * 0.68));
    }};
    m["GRILLE_bouton_OFF"] = {64, 64, [](QPainter& p, int w, int h) {
        p.setPen(QPen(kHover, 3));
        p.setBrush(kFace);
        p.drawRoundedRect(QRectF(8, 8, w - 16, h - 16), 6, 6);
    }};
    m["GRILLE_bouton_ON"] = {64, 64, [](QPainter& p, int w, int h) {
        p.setPen(QPen(kWhite, 3));
        p.setBrush(kGreen);
        p.drawRoundedRect(QRectF(8, 8, w - 16, h - 16), 6, 6);
    }};
    // One shape, four variants: the colours tell on from off, and the last argument adds the four
    // squares.
    m["MAGNET"] = {56, 56, [](QPainter& p, int w, int h) { magnet(p, w, h, kRed, kWhite, false); }};
    m["MAGNET_OFF"] = {56, 56, [](QPainter& p, int w, int h) { magnet(p, w, h, kDarkGrey, kGrey, false); }};
    m["MAGNET_4"] = {56, 56, [](QPainter& p, int w, int h) { magnet(p, w, h, kRed, kWhite, true); }};
    m["MAGNET_4_OFF"] = {56, 56, [](QPainter& p, int w, int h) { magnet(p, w, h, kDarkGrey, kGrey, true); }};
    m["NAVIGATION_START"] = {56, 56, [](QPainter& p, int w, int h) {
        p.setPen(Qt::NoPen);
        p.setBrush(kWhite);
        // The bar ends at 0.32 and the triangle's tip is at 0.34, a gap of about one pixel at 56.
        // NAVIGATION_END mirrors this.
        p.drawRect(QRectF(w * 0.22, h * 0.25, w * 0.1, h * 0.5));
        fill_polygon(p, kWhite, {{w * 0.78, h * 0.25}, {w * 0.78, h * 0.75}, {w * 0.34, h * 0.5}});
    }};
    m["NAVIGATION_END"] = {56, 56, [](QPainter& p, int w, int h) {
        p.setPen(Qt::NoPen);
        p.setBrush(kWhite);
        p.drawRect(QRectF(w * 0.68, h * 0.25, w * 0.1, h * 0.5));
        fill_polygon(p, kWhite, {{w * 0.22, h * 0.25}, {w * 0.22, h * 0.75}, {w * 0.66, h * 0.5}});
    }};
    m["NAVIGATION_PREV_F"] = {56, 56, [](QPainter& p, int w, int h) {
        fill_polygon(p, kWhite, {{w * 0.68, h * 0.25}, {w * 0.68, h * 0.75}, {w * 0.28, h * 0.5}});
    }};
    m["NAVIGATION_NEXT_F"] = {56, 56, [](QPainter& p, int w, int h) {
        fill_polygon(p, kWhite, {{w * 0.32, h * 0.25}, {w * 0.32, h * 0.75}, {w * 0.72, h * 0.5}});
    }};
    m["SET_IN"] = {46, 64, [](QPainter& p, int w, int h) { bracket(p, w, h, true, kWhite); }};
    m["SET_OUT"] = {46, 64, [](QPainter& p, int w, int h) { bracket(p, w, h, false, kWhite); }};
    m["SET_IN_COLOR"] = {20, 32, [](QPainter& p, int w, int h) { marker(p, w, h, kGreen); }};
    m["SET_OUT_COLOR"] = {20, 32, [](QPainter& p, int w, int h) { marker(p, w, h, kOrange); }};
    m["SNAPSHOT"] = {56, 56, [](QPainter& p, int w, int h) {
        p.setPen(Qt::NoPen);
        p.setBrush(kWhite);
        p.drawRoundedRect(QRectF(w * 0.1, h * 0.28, w * 0.8, h * 0.52), 5, 5);
        // Begins above the body and overlaps it slightly, from 0.28 to 0.30 of the height, so no
        // seam shows.
        p.drawRect(QRectF(w * 0.36, h * 0.2, w * 0.28, h * 0.1));
        p.setBrush(kPanel);
        p.drawEllipse(QPointF(w / 2.0, h * 0.54), w * 0.17, w * 0.17);
        p.setBrush(kWhite);
        p.drawEllipse(QPointF(w / 2.0, h * 0.54), w * 0.09, w * 0.09);
    }};
    m["BTN_LINK_RATIO"] = {70, 100, [](QPainter& p, int w, int h) { link(p, w, h, true); }};
    m["BTN_NO_LINK_RATIO"] = {70, 100, [](QPainter& p, int w, int h) { link(p, w, h, false); }};
    m["PLAY"] = {48, 48, [](QPainter& p, int w, int h) { play_shape(p, w, h, kWhite); }};
    m["PAUSE"] = {48, 48, [](QPainter& p, int w, int h) { pause_shape(p, w, h, kWhite); }};
    m["STOP"] = {48, 48, [](QPainter& p, int w, int h) {
        p.setPen(Qt::NoPen);
        p.setBrush(kWhite);
        p.drawRoundedRect(QRectF(w * 0.22, h * 0.22, w * 0.56, h * 0.56), 3, 3);
    }};
    m["SMART_RENDERING"] = {36, 36, [](QPainter& p, int w, int h) {
        // A lightning bolt: frames copied without encoding.
        fill_polygon(p, kOrange, {{w * 0.58, h * 0.04}, {w * 0.2, h * 0.56}, {w * 0.46, h * 0.56},
                                  {w * 0.38, h * 0.96}, {w * 0.8, h * 0.42}, {w * 0.54, h * 0.42}});
    }};
    m["VIDEO"] = {36, 36, [](QPainter& p, int w, int h) { video_shape(p, w, h, true); }};
    m["VIDEO_OFF"] = {36, 36, [](QPainter& p, int w, int h) { video_shape(p, w, h, false); }};
    m["WAV"] = {36, 36, [](QPainter& p, int w, int h) { wav_shape(p, w, h, true); }};
    m["WAV_OFF"] = {36, 36, [](QPainter& p, int w, int h) { wav_shape(p, w, h, false); }};
    m["STATE_ENDED_SUCCES"] = {32, 32, [](QPainter& p, int w, int h) {
        p.setPen(Qt::NoPen);
        p.setBrush(kGreen);
        p.drawEllipse(QRectF(1, 1, w - 2, h - 2));
        p.setPen(QPen(kWhite, w * 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF(QList<QPointF>{{w * 0.28, h * 0.52}, {w * 0.44, h * 0.68}, {w * 0.72, h * 0.34}}));
    }};
    m["STATE_ENDED_CANCEL"] = {32, 32, [](QPainter& p, int w, int h) {
        p.setPen(Qt::NoPen);
        p.setBrush(kGrey);
        p.drawEllipse(QRectF(1, 1, w - 2, h - 2));
        p.setPen(QPen(kWhite, w * 0.12, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(w * 0.3, h * 0.5), QPointF(w * 0.7, h * 0.5));
    }};
    m["ICON_APP"] = {256, 256, [](QPainter& p, int w, int h) {
        p.setPen(Qt::NoPen);
        p.setBrush(kPanel);
        p.drawRoundedRect(QRectF(8, 8, w - 16, h - 16), w * 0.18, h * 0.18);
        play_shape(p, w, h, kGreen);
    }};
    m["SPLASH"] = {600, 600, [](QPainter& p, int w, int h) { splash(p, w, h); }};
    return m;
}

} // namespace

// Paints the requested pictures in order and stops at the first failure, leaving those already
// written in place. Exit code 2 means wrong usage, 1 an unknown name or a failed write, 0 that
// each name got its file.
int main(int argc, char** argv)
{
    // Qt takes the options it recognises out of argc and argv, so this comes before the count
    // check and such options are not taken for picture names.
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: paint_ui_icons <output folder> <name>...\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const auto table = painters();
    for (int i = 2; i < argc; ++i) {
        const auto it = table.find(argv[i]);
        if (it == table.end()) {
            std::fprintf(stderr, "paint_ui_icons: no painter for %s\n", argv[i]);
            return 1;
        }
        QImage img(it->second.w, it->second.h, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, and the painters leave parts uncovered, so it must
        // be cleared first.
        img.fill(Qt::transparent);
        {
            // The painter's scope closes before img.save, so painting has ended when the file is
            // written.
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            it->second.paint(p, it->second.w, it->second.h);
        }
        // The application icon goes into an ICO file through Qt's writer.
        const bool ico = it->first == "ICON_APP";
        const QString path = folder + "/" + QString::fromLatin1(argv[i]) + (ico ? ".ico" : ".png");
        // save does not create the folder, so a missing one ends here as a failed write.
        if (!img.save(path, ico ? "ICO" : "PNG")) {
            std::fprintf(stderr, "paint_ui_icons: cannot write %s\n", path.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
