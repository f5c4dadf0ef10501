#include "media/ffmpeg_log.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace {

// A decoder's error line names the packet its context carries, for the
// record its `opaque` points at, once; warnings, encoders and records
// never registered are not told.
TEST(DecoderComplaints, ErrorLinesNameTheirPacket)
{
    media::route_ffmpeg_log();
    struct Case {
        const char* name;
        bool decoder, registered;
        int level;
        bool told;
    } cases[] = {
        {"decoder_error", true, true, AV_LOG_ERROR, true},
        {"decoder_fatal", true, true, AV_LOG_FATAL, true},
        {"decoder_warning", true, true, AV_LOG_WARNING, false},
        {"unregistered", true, false, AV_LOG_ERROR, false},
        {"encoder_error", false, true, AV_LOG_ERROR, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AVCodec* codec = c.decoder ? avcodec_find_decoder(AV_CODEC_ID_MPEG4)
                                         : avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        ASSERT_NE(codec, nullptr);
        AVCodecContext* context = avcodec_alloc_context3(codec);
        ASSERT_NE(context, nullptr);
        media::DecoderComplaints complaints;
        context->opaque = &complaints;
        if (c.registered)
            media::register_decoder_complaints(&complaints);
        context->reordered_opaque = 41;
        av_log(context, c.level, "a complaint\n");
        context->reordered_opaque = 42;
        EXPECT_EQ(media::take_decoder_complaint(&complaints, 41), c.told);
        EXPECT_FALSE(media::take_decoder_complaint(&complaints, 41)); // told once
        EXPECT_FALSE(media::take_decoder_complaint(&complaints, 42));
        media::unregister_decoder_complaints(&complaints);
        // Unregistered, a later line is not told.
        av_log(context, AV_LOG_ERROR, "another\n");
        EXPECT_FALSE(media::take_decoder_complaint(&complaints, 42));
        avcodec_free_context(&context);
    }
}

} // namespace
