// Movies of every HAP codec as sources, each converted by the real
// VantorelCmd to every codec: every run ends well and says nothing of note
// but, where smart rendering cannot take the pair, the one line that it
// decodes and encodes instead; it writes the codec asked for, and its
// picture is the source's within the output codec's error (the floors of the
// conversion matrix), read by ffmpeg (HAP R, which FFmpeg 5.1 cannot decode,
// by our own snapshot). Every output that carries an alpha keeps the
// source's: an Alpha-Only source's one texture is that alpha (a matte over
// white). A pair that smart rendering copies or converts is rendered both
// ways; any other pair once, since both ways decode and encode alike. Smart
// rendering into the source's own codec copies the frames as they are.

#include "tests/cli/cli_run.h"

#include "settings/setting.h"

#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using clitest::run_cmd;
using clitest::shell_quote;
using clitest::sh;
using testsupport::Bytes;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr size_t kPictureBytes = size_t(kWidth) * kHeight * 4;

// What the output's one texture, or its pictures, are compared with.
enum class Meaning { rgb, rgba, alpha, luma };

struct Codec {
    const char* option; // "-codec" value
    const char* tag;    // the movie's FourCC
    Meaning meaning;
    double min_psnr;    // dB, the conversion matrix's floor for the codec
};

const Codec kCodecs[] = {
    {"hap", "Hap1", Meaning::rgb, 33},
    {"hapa", "Hap5", Meaning::rgba, 37},
    {"hapq", "HapY", Meaning::rgb, 34},
    {"hapq_alpha", "HapM", Meaning::rgba, 34},
    {"hap_alpha_only_from_luma", "HapA", Meaning::luma, 45},
    {"hap_alpha_only_from_alpha", "HapA", Meaning::alpha, 50},
    {"hapr", "Hap7", Meaning::rgba, 41.5},
};

bool is_hap_r(const Codec& c)
{
    return std::string(c.tag) == "Hap7";
}

// A movie as ffmpeg or our snapshot reads it.
struct Read {
    std::string tag; // FourCC of the video track
    Bytes picture;   // first picture, RGBA
};

std::string ffprobe_tag(const fs::path& movie)
{
    std::string tag = testsupport::capture("ffprobe -v error -select_streams v:0 -show_entries "
                                           "stream=codec_tag_string -of csv=p=0 " +
                                           shell_quote(movie.string()));
    while (!tag.empty() && (tag.back() == '\n' || tag.back() == '\r'))
        tag.pop_back();
    return tag;
}

// The first picture of each movie and its FourCC, through one ffmpeg run
// (its own start costs more than a small movie's decoding). HAP R movies:
// our own snapshot, written as PNG, and ffprobe's tag.
std::vector<Read> read_movies(const std::vector<fs::path>& movies, const std::vector<bool>& hap_r)
{
    std::vector<Read> reads(movies.size());
    std::string inputs, outputs;
    int index = 0;
    std::vector<size_t> decoded;
    for (size_t i = 0; i < movies.size(); ++i) {
        fs::path file = movies[i];
        if (hap_r[i]) {
            reads[i].tag = ffprobe_tag(movies[i]);
            file = movies[i].parent_path() / (movies[i].stem().string() + "_frame0.png");
            if (run_cmd({"--cmd_line_snapshot", "-i", movies[i].string(), "-o", file.string(), "-output_format",
                    "png", "-frame", "0"}).code != 0)
                continue;
        }
        const fs::path raw = movies[i].parent_path() / (movies[i].stem().string() + ".rgba");
        fs::remove(raw);
        inputs += " -i " + shell_quote(file.string());
        outputs += " -map " + std::to_string(index++) + ":v:0 -frames:v 1 -f rawvideo -pix_fmt rgba " +
                   shell_quote(raw.string());
        decoded.push_back(i);
    }
    std::string log = testsupport::capture("ffmpeg -hide_banner -nostdin -v info" + inputs + outputs + " 2>&1");
    // The inputs' streams, before the outputs': "Stream #3:0[0x1](eng):
    // Video: hap (HapY / 0x59706148), ..."
    log = log.substr(0, log.find("Stream mapping:"));
    const std::regex stream(R"(Stream #(\d+):\d+[^\n]*?: Video: [^(\n]*\((\w{4}) /)");
    for (std::sregex_iterator m(log.begin(), log.end(), stream), end; m != end; ++m) {
        const size_t input = std::stoul((*m)[1].str());
        if (input < decoded.size() && !hap_r[decoded[input]])
            reads[decoded[input]].tag = (*m)[2].str();
    }
    for (size_t i : decoded)
        reads[i].picture = testsupport::read_file(movies[i].parent_path() / (movies[i].stem().string() + ".rgba"));
    return reads;
}

// A source's picture as an output of each meaning stands for it: `opaque`
// as ffmpeg shows it without its alpha, `with_alpha` its colour and its
// alpha. An Alpha-Only source, which ffmpeg shows as grey, is a matte: the
// alpha of a white picture.
struct Reference {
    Bytes opaque;
    Bytes with_alpha;
};

Reference reference_of(const Codec& source, const Bytes& picture)
{
    Reference ref{picture, picture};
    if (source.meaning != Meaning::alpha)
        return ref;
    for (size_t p = 0; p + 3 < picture.size(); p += 4) {
        ref.with_alpha[p] = ref.with_alpha[p + 1] = ref.with_alpha[p + 2] = 255;
        ref.with_alpha[p + 3] = picture[p];
    }
    return ref;
}

bool carries_alpha(Meaning meaning)
{
    return meaning == Meaning::rgba || meaning == Meaning::alpha;
}

double psnr_of(double err, double samples)
{
    return err == 0 ? 999 : 10.0 * std::log10(255.0 * 255.0 * samples / err);
}

// The output's samples and the source's that they stand for, as the output
// codec means them: colour (and alpha), the source's alpha, or its luma
// floor((R + G + B) / 3), which the Alpha-Only texture holds as grey.
double psnr_as(Meaning meaning, const Bytes& out, const Reference& ref)
{
    const Bytes& src = carries_alpha(meaning) ? ref.with_alpha : ref.opaque;
    if (out.size() != kPictureBytes || src.size() != kPictureBytes)
        return 0;
    double err = 0;
    double samples = 0;
    const auto add = [&](int a, int b) {
        err += double(a - b) * double(a - b);
        samples += 1;
    };
    for (size_t p = 0; p < kPictureBytes; p += 4) {
        switch (meaning) {
        case Meaning::rgba: add(out[p + 3], src[p + 3]); [[fallthrough]];
        case Meaning::rgb:
            for (int k = 0; k < 3; ++k)
                add(out[p + k], src[p + k]);
            break;
        case Meaning::alpha: add(out[p], src[p + 3]); break;
        case Meaning::luma: add(out[p], (src[p] + src[p + 1] + src[p + 2]) / 3); break;
        }
    }
    return psnr_of(err, samples);
}

// The output's alpha against the source's alone (an output that carries one).
double matte_psnr(Meaning meaning, const Bytes& out, const Reference& ref)
{
    if (out.size() != kPictureBytes || ref.with_alpha.size() != kPictureBytes)
        return 0;
    const size_t channel = meaning == Meaning::alpha ? 0 : 3;
    double err = 0;
    for (size_t p = 0; p < kPictureBytes; p += 4) {
        const double d = double(out[p + channel]) - double(ref.with_alpha[p + 3]);
        err += d * d;
    }
    return psnr_of(err, double(kPictureBytes / 4));
}

// The pairs smart rendering takes without encoding: the same codec, copied,
// and the conversions of whole textures (an opaque alpha added or dropped,
// the alpha kept alone, an Alpha-Only matte made HAP Alpha).
bool smart_renders(const Codec& from, const Codec& to)
{
    const std::string pair = std::string(from.option) + " " + to.option;
    static const char* const kPairs[] = {
        "hap hap", "hap hapa", "hapa hapa", "hapa hap", "hapa hap_alpha_only_from_alpha", "hapq hapq",
        "hapq hapq_alpha", "hapq_alpha hapq_alpha", "hapq_alpha hapq", "hapq_alpha hap_alpha_only_from_alpha",
        "hap_alpha_only_from_alpha hap_alpha_only_from_alpha", "hap_alpha_only_from_alpha hap_alpha_only_from_luma",
        "hap_alpha_only_from_alpha hapa", "hapr hapr"};
    for (const char* p : kPairs)
        if (pair == p)
            return true;
    return false;
}

// The video packets of a movie, one checksum line each.
std::string packet_sums(const fs::path& movie)
{
    return testsupport::capture("ffmpeg -v error -i " + shell_quote(movie.string()) +
                                " -map 0:v -c copy -f framemd5 - | grep -v '^#'");
}

// Runs every command line, a few at a time.
std::vector<clitest::CmdResult> run_all(const std::vector<std::vector<std::string>>& runs)
{
    std::vector<clitest::CmdResult> results(runs.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&] {
            for (size_t i = next++; i < runs.size(); i = next++)
                results[i] = run_cmd(runs[i]);
        });
    for (std::thread& t : workers)
        t.join();
    return results;
}

// The original and one source per HAP codec (Alpha-Only once), made once
// for the suite.
class HapSources : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = fs::path(VANTOREL_TEST_TMP) / "hap_sources";
        fs::remove_all(dir);
        fs::create_directories(dir);
        if (!testsupport::have_tool("ffmpeg"))
            return;
        // Three frames of a moving picture whose alpha runs from 0 to 255
        // across it.
        const fs::path original = dir / "original.mov";
        if (!sh("ffmpeg -v error -y -f lavfi -i \"testsrc2=size=" + std::to_string(kWidth) + "x" +
                std::to_string(kHeight) +
                ":rate=25,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='clip(X*255/W+8*N,0,255)'\" "
                "-frames:v 3 -c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le -alpha_bits 16 " +
                shell_quote(original.string())))
            return;
        // Its colour is straight, and the sources say so: the snapshot of a
        // HAP R movie, a PNG, keeps such colour as it is.
        std::vector<std::vector<std::string>> makes;
        for (const Codec& c : kCodecs) {
            if (c.meaning == Meaning::luma)
                continue;
            sources.push_back(&c);
            makes.push_back({"--cmd_line_render", "-i", original.string(), "-i_alpha", "straight", "-codec",
                c.option, "-o", source_path(c).string()});
        }
        made = run_all(makes);
    }

    void SetUp() override { REQUIRE_TOOLS("ffmpeg", "ffprobe"); }

    static fs::path source_path(const Codec& c) { return dir / (std::string("source_") + c.option + ".mov"); }

    static inline fs::path dir;
    static inline std::vector<const Codec*> sources;
    static inline std::vector<clitest::CmdResult> made;
};

} // namespace

TEST_F(HapSources, EveryCodecConvertsToEveryCodec)
{
    ASSERT_EQ(made.size(), sources.size());
    for (size_t s = 0; s < sources.size(); ++s)
        ASSERT_EQ(made[s].code, 0) << sources[s]->option << ": " << made[s].out;

    for (const Codec* from : sources) {
        const fs::path source = source_path(*from);
        // Every output codec, smart (the default) and, where smart rendering
        // takes the pair, encoded; then the source itself.
        struct Run {
            const Codec* to;
            bool smart;
            fs::path out;
        };
        std::vector<Run> runs;
        std::vector<std::vector<std::string>> lines;
        for (const Codec& to : kCodecs) {
            for (const bool smart : {true, false}) {
                if (!smart && !smart_renders(*from, to))
                    continue;
                const fs::path out = dir / (std::string(from->option) + "_to_" + to.option + (smart ? "_smart" : "") +
                                               ".mov");
                runs.push_back({&to, smart, out});
                lines.push_back({"--cmd_line_render", "-i", source.string(), "-codec", to.option, "-o", out.string()});
                if (!smart)
                    lines.back().push_back("-disable_smart_rendering");
            }
        }
        const std::vector<clitest::CmdResult> results = run_all(lines);
        std::vector<fs::path> movies;
        std::vector<bool> hap_r;
        for (const Run& r : runs) {
            movies.push_back(r.out);
            hap_r.push_back(is_hap_r(*r.to));
        }
        movies.push_back(source);
        hap_r.push_back(is_hap_r(*from));
        const std::vector<Read> reads = read_movies(movies, hap_r);
        const Read& src = reads.back();
        ASSERT_EQ(src.tag, from->tag);
        ASSERT_EQ(src.picture.size(), kPictureBytes) << from->option;
        const Reference ref = reference_of(*from, src.picture);
        for (size_t i = 0; i < runs.size(); ++i) {
            const Run& r = runs[i];
            const bool fallback = r.smart && !smart_renders(*from, *r.to);
            SCOPED_TRACE(std::string(from->option) + " -> " + r.to->option +
                         (!r.smart ? ", encoded" : fallback ? ", smart falling back" : ", smart"));
            ASSERT_EQ(results[i].code, 0) << results[i].out;
            EXPECT_EQ(clitest::lines_starting(results[i].out, "WARNING"), std::vector<std::string>{})
                << results[i].out;
            const std::vector<std::string> said = clitest::lines_starting(results[i].out, "INFO : Smart");
            ASSERT_EQ(said.size(), fallback ? 1u : 0u) << results[i].out;
            if (fallback) {
                EXPECT_EQ(said[0].rfind("INFO : Smart rendering off : Hap codec conversion unsupported", 0), 0u);
                EXPECT_TRUE(said[0].ends_with(" : the frames are decoded and encoded again")) << said[0];
            }
            EXPECT_EQ(reads[i].tag, r.to->tag);
            const double psnr = psnr_as(r.to->meaning, reads[i].picture, ref);
            EXPECT_GE(psnr, r.to->min_psnr);
            if (carries_alpha(r.to->meaning)) {
                const double matte = matte_psnr(r.to->meaning, reads[i].picture, ref);
                EXPECT_GE(matte, r.to->min_psnr);
                std::printf("%s -> %s%s: %.1f dB, alpha %.1f dB\n", from->option, r.to->option,
                    r.smart ? " (smart)" : "", psnr, matte);
            } else {
                std::printf("%s -> %s%s: %.1f dB\n", from->option, r.to->option, r.smart ? " (smart)" : "", psnr);
            }
            // The same codec is copied.
            if (r.smart && std::string(from->tag) == r.to->tag) {
                EXPECT_EQ(packet_sums(r.out), packet_sums(source));
            }
        }
    }
}

// Smart rendering with a quarter turn: the blocks of every DXT-family codec
// are turned as they are copied; HAP R's blocks do not turn, so its frames
// are decoded, turned and encoded again, said in one line, where the copy
// used to fail the render. Either way the picture is the source's turned.
TEST_F(HapSources, SmartRenderingTurnsWhatItCanAndEncodesTheRest)
{
    ASSERT_EQ(made.size(), sources.size());
    Setting turn;
    turn.set_factory_hap_fast();
    turn.name = QStringLiteral("turn");
    turn.vid_transform_mode = 1; // a quarter turn clockwise
    const QString folder = QString::fromStdString(dir.string());
    ASSERT_TRUE(turn.save_preset_file(folder));
    const std::string preset = turn.get_preset_filepath(folder).toStdString();

    std::vector<std::vector<std::string>> lines;
    std::vector<fs::path> movies;
    std::vector<bool> hap_r;
    for (const Codec* c : sources) {
        ASSERT_EQ(made[lines.size()].code, 0) << c->option;
        const fs::path out = dir / (std::string(c->option) + "_turned.mov");
        lines.push_back({"--cmd_line_render", "-i", source_path(*c).string(), "-preset", preset, "-codec", c->option,
            "-o", out.string()});
        movies.push_back(out);
        hap_r.push_back(is_hap_r(*c));
    }
    const std::vector<clitest::CmdResult> results = run_all(lines);
    for (const Codec* c : sources) {
        movies.push_back(source_path(*c));
        hap_r.push_back(is_hap_r(*c));
    }
    const std::vector<Read> reads = read_movies(movies, hap_r);
    for (size_t i = 0; i < sources.size(); ++i) {
        const Codec& c = *sources[i];
        SCOPED_TRACE(c.option);
        ASSERT_EQ(results[i].code, 0) << results[i].out;
        const std::vector<std::string> said = clitest::lines_starting(results[i].out, "INFO : Smart");
        if (is_hap_r(c))
            EXPECT_EQ(said, std::vector<std::string>{"INFO : Smart rendering off : Unsupported format for "
                                                     "rotate/flip : the frames are decoded and encoded again"});
        else
            EXPECT_EQ(said, std::vector<std::string>{}) << results[i].out;
        EXPECT_EQ(reads[i].tag, c.tag);
        // The source turned clockwise: the output's pixel (x, y) of its
        // kHeight x kWidth picture is the source's (y, kHeight - 1 - x).
        const Bytes& src = reads[sources.size() + i].picture;
        ASSERT_EQ(src.size(), kPictureBytes);
        Bytes turned(kPictureBytes);
        for (int y = 0; y < kWidth; ++y)
            for (int x = 0; x < kHeight; ++x)
                for (int k = 0; k < 4; ++k)
                    turned[(size_t(y) * kHeight + x) * 4 + k] = src[(size_t(kHeight - 1 - x) * kWidth + y) * 4 + k];
        const double psnr = psnr_as(c.meaning, reads[i].picture, reference_of(c, turned));
        EXPECT_GE(psnr, c.min_psnr);
        std::printf("%s turned (smart): %.1f dB\n", c.option, psnr);
    }
}
