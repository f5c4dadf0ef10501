#pragma once
// The XML form of a parameter set: the `params` key/value element shared by
// every settings file, and the reader of the children of `setting`
// elements that the preset file, the presets export file and the
// render-queue file have in common.

#include <QString>

class QXmlStreamReader;
class QXmlStreamWriter;
class Setting;

// <element k="key" v="value"/>
void write_xml_key_value_element(const QString& element, const QString& key, const QString& value,
    QXmlStreamWriter& writer);

// Applies, token by token, the elements of a stream that belong to one
// parameter set: `params`, `CropItem`, the two naming rules and the text
// replacements inside them. Every other token is passed over, so a caller
// may feed it the whole stream or only the inside of one `setting` element.
class SettingXmlReader {
public:
    explicit SettingXmlReader(Setting& setting);
    // The token the reader has just read.
    void apply(const QXmlStreamReader& reader);

private:
    Setting& setting_;
    bool in_video_naming_ = false;
    bool in_audio_naming_ = false;
};
