#pragma once
// One named crop zone of a source picture with the rotation or flip its
// output receives and its display colour. A parameter set holds a list of
// them: the first is the crop of a single output, a multi-crop has one item
// per output.

#include "settings/crop_scale_params.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>

class QDebug;
class QJsonObject;
class QJsonValue;
class QXmlStreamAttributes;
class QXmlStreamWriter;

// The display colour of a crop item, eight bits a channel as its files store
// it. Its own type rather than QColor, whose accessors are in Qt's GUI
// library: the console program, which reads and writes crop items but shows
// none, then loads none of that library.
struct CropColour {
    int r = 255, g = 0, b = 0, a = 255;

    int red() const { return r; }
    int green() const { return g; }
    int blue() const { return b; }
    int alpha() const { return a; }
    operator QColor() const { return QColor(r, g, b, a); }
    // For the views, which pick colours as QColor.
    static CropColour of(const QColor& c) { return {c.red(), c.green(), c.blue(), c.alpha()}; }
    bool operator==(const CropColour&) const = default;
};

class CropItem : public QObject {
    Q_OBJECT
public:
    explicit CropItem(QObject* parent = nullptr);
    // Copies every value, the name, colour, selected flag and expression texts.
    CropItem(QObject* parent, const CropItem& source);

    // Meaning of the four values by mode:
    //   origin and size: x, y, width, height
    //   edges crop:      left, top, right, bottom
    //   screen ratio:    unused, unused, ratio width, ratio height
    int32_t mode = OrvexCropMode_EdgesCrop; // OrvexCropMode
    uint32_t transform = 0;                 // filters::RotateFlipMode
    uint32_t crop_1 = 0;
    uint32_t crop_2 = 0;
    uint32_t crop_3 = 0;
    uint32_t crop_4 = 0;
    // The arithmetic typed for each value in the editor, kept so that it can
    // be shown again; the numeric-field evaluation turns it into the value.
    QString crop_1_eval_str;
    QString crop_2_eval_str;
    QString crop_3_eval_str;
    QString crop_4_eval_str;
    QString name = QStringLiteral("Untitled");
    CropColour color; // red
    bool selected = false; // never saved, never compared

    // Resets keep the name, colour and selected flag.
    void reset_to_edges_crop();       // mode 2, no transform, values 0
    void reset_to_origin_and_size();  // mode 1, no transform, 0, 0, 1920, 1080
    void reset_to_screen_ratio();     // mode 3, no transform, 1920 by 1080, texts cleared

    // Takes the four edge values of `edges`: copied in edges mode; otherwise
    // turned into an origin and a size of at least 4 (the mode stays).
    void set_from_edges(const CropItem& edges, uint32_t src_width, uint32_t src_height);
    // The first of Crop01, Crop02, ... that no item of `items` is named.
    void set_default_unique_name(const QList<CropItem*>& items);
    // A random colour of the whole hue circle, light luminosity, seeded from the clock.
    void set_random_color();

    bool has_transform() const;
    // False only for origin and size with a width or height below 4.
    bool has_valid_size() const;
    bool is_origin_size_or_edges() const;
    // Copies mode, origin or edges, zone or screen size and transform into `params`.
    void fill_crop_scale_params(CropScaleParams& params) const;
    // The item evaluated on a source of width x height at its cropped size;
    // a failure is in the result's have_crop_error / have_scale_error.
    CropScaleParams geometry_on_source(uint32_t width, uint32_t height) const;

    QString get_description() const;
    QString get_debug_text() const;

    // One `CropItem` element.
    void write_xml(QXmlStreamWriter& writer) const;
    // Fills a newly constructed item; every attribute falls back on its own.
    void read_xml_attributes(const QXmlStreamAttributes& attributes);

    // The item's object in the crop item exchange files: name, mode, the
    // four values under their mode's keys and the transform key (colour,
    // selection and expression texts are not part of it).
    QJsonObject write_json() const;
    // Fills a newly constructed item; "" on success, else the error text.
    QString read_json(const QJsonValue& value);
    // "name",mode,v1,v2,v3,v4,transform; with `failed` set, the error text.
    QString to_csv_line(bool& failed) const;
    // Fills a newly constructed item; "" on success, else the error text.
    QString from_csv_line(const QString& line);
};

QDebug operator<<(QDebug debug, const CropItem& item);

// Same count and, position by position, equal mode, transform, values, name,
// colour (with alpha) and expression texts; the selected flag is ignored.
bool are_crop_item_lists_equal(const QList<CropItem*>& a, const QList<CropItem*>& b);

// The crop and transform of one worked-out output, for task texts and lists.
QString describe_crop_scale_params(const CropScaleParams& params, bool show_size, bool prefix);
QString get_crop_scale_description(const CropScaleParams& params, bool show_size);
// "" when the crop output is a multiple of 4 both ways, else a warning.
QString get_crop_multiple_of_4_warning(const CropScaleParams& params);

// Transform vocabulary: "no_transform", "90", "180", "270", "flip_h", "flip_v".
QString crop_transform_to_key(uint32_t transform);
QString crop_transform_display_name(uint32_t transform);
// Sets item->transform from a key; returns "" or the error text.
QString crop_transform_from_key(CropItem& item, const QString& key);

// Drops one leading double quote, then one trailing double quote.
QString strip_csv_quotes(const QString& text);
