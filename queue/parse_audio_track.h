#pragma once
// The audio mapping of one track as the render-queue file holds it: whether
// the track takes part and the output mask of each of its channels. Built by
// the queue-file reader, applied by MediaInfoObj::apply_audio_track_mapping.

#include <QList>
#include <QObject>

#include <cstdint>

class QXmlStreamAttributes;

class ParseAudioChannel : public QObject {
    Q_OBJECT
public:
    explicit ParseAudioChannel(QObject* parent = nullptr) : QObject(parent) {}

    // `ch` and `map` of an `audio_ch` element; false when one is missing or
    // not a number (`map` must fit 32 bits).
    bool read_xml_attributes(const QXmlStreamAttributes& attributes);

    uint32_t ch = 0;  // channel index in the track
    uint64_t map = 0; // output channels fed, bit 0 = output channel 1
};

class ParseAudioTrack : public QObject {
    Q_OBJECT
public:
    explicit ParseAudioTrack(QObject* parent = nullptr) : QObject(parent) {}

    // `itr` and `enable` of an `audio_track` element: the track is enabled
    // unless `enable` is present and not "YES". False without a numeric
    // `itr`.
    bool read_xml_attributes(const QXmlStreamAttributes& attributes);

    // Appends a copy (child of the track).
    void add_channel(const ParseAudioChannel& channel)
    {
        auto* copy = new ParseAudioChannel(this);
        copy->ch = channel.ch;
        copy->map = channel.map;
        channels.append(copy);
    }

    bool enable = true;
    uint32_t itr = 0; // track index
    QList<ParseAudioChannel*> channels; // children
};
