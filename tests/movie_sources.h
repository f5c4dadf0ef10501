#pragma once
// Source files the tests probe, made once per test program with ffmpeg
// or sox in one temporary folder. Callers check the tools first
// (REQUIRE_TOOLS("ffmpeg", "sox")).

#include "tests/test_support.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <string>

namespace moviesources {

inline QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

// Runs `command` with "OUT" replaced by the quoted path of `name` unless the
// file was made already; returns the path, or an empty text (with a test
// failure) when the tool failed.
inline QString make(const QString& name, const std::string& command)
{
    const QString path = folder().filePath(name);
    if (QFile::exists(path))
        return path;
    std::string cmd = command;
    const std::string quoted = "'" + path.toStdString() + "'";
    for (size_t at = cmd.find("OUT"); at != std::string::npos; at = cmd.find("OUT", at + quoted.size()))
        cmd.replace(at, 3, quoted);
    int status = 0;
    const std::string out = testsupport::capture(cmd + " 2>&1", &status);
    if (status != 0 || !QFile::exists(path)) {
        ADD_FAILURE() << "could not make " << name.toStdString() << ": " << out;
        return QString();
    }
    return path;
}

inline std::string ffmpeg(const std::string& args)
{
    return "ffmpeg -v error -nostdin -y " + args;
}

// A video of `rate` (an ffmpeg rate) of `seconds`, with the given codec
// arguments and extra inputs/maps.
inline QString movie(const QString& name, const std::string& rate, const std::string& codec,
                     const std::string& audio = "", double seconds = 1.0)
{
    const std::string video = "-f lavfi -i testsrc=size=64x48:rate=" + rate + " ";
    return make(name, ffmpeg(video + audio + "-t " + std::to_string(seconds) + " " + codec + " OUT"));
}

// `count` stereo PCM tracks of 48 kHz.
inline std::string stereo_tracks(int count)
{
    std::string inputs, maps = "-map 0:v ";
    for (int i = 0; i < count; ++i) {
        inputs += "-f lavfi -i sine=frequency=" + std::to_string(300 + 100 * i) + ":sample_rate=48000 ";
        maps += "-map " + std::to_string(i + 1) + ":a ";
    }
    return inputs + maps + "-c:a pcm_s16le -ac 2 ";
}

// `count` mono PCM tracks of their own tones.
inline std::string mono_tracks(int count)
{
    std::string inputs, maps = "-map 0:v ";
    for (int i = 0; i < count; ++i) {
        inputs += "-f lavfi -i sine=frequency=" + std::to_string(300 + 100 * i) + ":sample_rate=48000 ";
        maps += "-map " + std::to_string(i + 1) + ":a ";
    }
    return inputs + maps + "-c:a pcm_s16le -ac 1 ";
}

inline QString prores_pcm()
{
    return movie("prores_pcm.mov", "25", "-c:v prores_ks", stereo_tracks(1));
}

inline QString h264_pcm()
{
    return movie("h264_pcm.mov", "24000/1001", "-c:v libx264 -pix_fmt yuv420p", stereo_tracks(1));
}

inline QString hap(const std::string& format = "hap")
{
    const std::string pix = format == "hap_alpha" || format == "hap_q_alpha" ? "-pix_fmt rgba " : "";
    return movie(QString::fromStdString(format + ".mov"), "25", pix + "-c:v hap -format " + format);
}

// A mono WAV of 0.2 s.
inline QString mono_wav(const QString& name)
{
    return make(name, "sox -n -r 48000 -c 1 -b 16 OUT synth 0.2 sine 440");
}

inline QString wav(const QString& name, int channels)
{
    return make(name, "sox -n -r 48000 -c " + std::to_string(channels) + " -b 16 OUT synth 0.2 sine 440");
}

// Frames first..first+count-1 of an RGBA PNG sequence "<stem>_NNNN.png",
// then `missing` (when not negative) removed. Returns the first frame's path.
inline QString png_sequence(const QString& stem, int first, int count, int missing)
{
    const QString sub = folder().filePath(stem);
    QDir().mkpath(sub);
    const QString pattern = sub + "/" + stem + "_%04d.png";
    const QString first_path = QString::asprintf(qPrintable(pattern), first);
    if (QFile::exists(first_path))
        return first_path;
    int status = 0;
    const std::string out = testsupport::capture(
        ffmpeg("-f lavfi -i testsrc=size=32x32:rate=25,format=rgba -frames:v " + std::to_string(count) +
               " -start_number " + std::to_string(first) + " '" + pattern.toStdString() + "' 2>&1"),
        &status);
    if (status != 0)
        ADD_FAILURE() << out;
    if (missing >= 0)
        QFile::remove(QString::asprintf(qPrintable(pattern), missing));
    return first_path;
}

} // namespace moviesources
