/*
 * Works out how far a codec lets decoding run ahead of showing, and gives each picture a sortable
 * place in showing order. The depth functions keep no state: codec_reorder_depth settles what it
 * can from FFmpeg's codec descriptor, then hands the extradata to a bit-level reader for the
 * codec. For H.264 and HEVC the extradata is first split into NAL units, which point into the
 * caller's buffer, and the sequence parameter sets among them are parsed. PictureOrder carries
 * counters from packet to packet, so its places hold only when packets arrive in decode order.
 */
#include "container/codec_reorder.h"
#include "container/header_bits.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// A NAL unit's payload without its emulation prevention bytes.
std::vector<uint8_t> unescaped(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> out;
    out.reserve(size);
    int zeros = 0;
    for (size_t i = 0; i < size; ++i) {
        // A 3 after two zeros was inserted by the encoder and is dropped: 00 00 03 01 becomes 00
        // 00 01. The zero count restarts, so zeros before the dropped byte do not count towards
        // the next one.
        if (zeros >= 2 && data[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = data[i] == 0 ? zeros + 1 : 0;
        out.push_back(data[i]);
    }
    return out;
}

// The NAL units of an extradata: an avcC or hvcC record, else start codes.
struct Nal {
    const uint8_t* data;
    size_t size;
};

std::vector<Nal> annex_b_units(const uint8_t* d, size_t size)
{
    std::vector<Nal> units;
    size_t i = 0;
    // Returns `size` when no start code is left, which both closes the last unit and ends the loop
    // below.
    const auto next_start = [&](size_t from) {
        for (size_t j = from; j + 3 <= size; ++j)
            if (d[j] == 0 && d[j + 1] == 0 && d[j + 2] == 1)
                return j;
        return size;
    };
    i = next_start(0);
    while (i < size) {
        const size_t begin = i + 3;
        size_t end = next_start(begin);
        const size_t next = end;
        // Zeros before the next start code are not part of the unit. A four-byte code 00 00 00 01
        // is found at its second byte, so its first zero would otherwise stay on the preceding
        // unit.
        while (end > begin && d[end - 1] == 0)
            --end;
        if (end > begin)
            units.push_back({d + begin, end - begin});
        i = next;
    }
    return units;
}

std::vector<Nal> avcc_units(const uint8_t* d, size_t size)
{
    std::vector<Nal> units;
    if (size < 7)
        return units;
    // Byte 5 holds the count of sequence parameter sets in its low five bits; the picture
    // parameter sets follow with a full-byte count. Each unit has a 16-bit big-endian length
    // before it, and one running past the end stops the walk, keeping the units already found.
    size_t at = 5;
    for (int kind = 0; kind < 2 && at < size; ++kind) {
        const size_t count = kind == 0 ? d[at] & 0x1F : d[at];
        ++at;
        for (size_t n = 0; n < count && at + 2 <= size; ++n) {
            const size_t length = size_t(d[at]) << 8 | d[at + 1];
            at += 2;
            if (at + length > size)
                return units;
            units.push_back({d + at, length});
            at += length;
        }
    }
    return units;
}

std::vector<Nal> hvcc_units(const uint8_t* d, size_t size)
{
    std::vector<Nal> units;
    if (size < 23)
        return units;
    // The array count sits at offset 22, after the fixed fields. Each array opens with a type
    // byte, passed over here because h26x_depth takes the type from the unit's own header, and a
    // 16-bit unit count.
    size_t at = 22;
    const size_t arrays = d[at++];
    for (size_t a = 0; a < arrays && at + 3 <= size; ++a) {
        const size_t count = size_t(d[at + 1]) << 8 | d[at + 2];
        at += 3;
        for (size_t n = 0; n < count && at + 2 <= size; ++n) {
            const size_t length = size_t(d[at]) << 8 | d[at + 1];
            at += 2;
            if (at + length > size)
                return units;
            units.push_back({d + at, length});
            at += length;
        }
    }
    return units;
}

bool starts_with_start_code(const uint8_t* d, size_t size)
{
    return size >= 4 && d[0] == 0 && d[1] == 0 && (d[2] == 1 || (d[2] == 0 && d[3] == 1));
}

void skip_h264_scaling_list(Bits* b, int count)
{
    int last = 8, next = 8;
    for (int i = 0; i < count && next != 0 && !b->spent(); ++i) {
        const uint32_t code = b->ue();
        // Maps the unsigned code to a signed one: 1, 2, 3, 4 give 1, -1, 2, -2. A delta that
        // brings `next` to 0 ends the list early, as no further deltas are coded: from 8, a delta
        // of -8 gives 256 % 256 = 0.
        const int delta = int(code & 1 ? (code + 1) / 2 : -int(code / 2));
        next = (last + delta + 256) % 256;
        last = next == 0 ? last : next;
    }
}

void skip_h264_hrd(Bits* b)
{
    // The count is stored minus one. Each entry is two variable-length values and a flag, and four
    // five-bit fields close the structure, hence the 20 bits.
    const uint32_t count = b->ue() + 1;
    b->read(8);
    for (uint32_t i = 0; i < count && i < 32 && !b->spent(); ++i) {
        b->ue();
        b->ue();
        b->read(1);
    }
    b->read(20);
}

// An H.264 sequence parameter set, its NAL header byte first.
int h264_sps_depth(const Nal& nal)
{
    const std::vector<uint8_t> rbsp = unescaped(nal.data + 1, nal.size - 1);
    Bits b(rbsp.data(), rbsp.size());
    const uint32_t profile = b.read(8);
    b.read(16); // constraint flags, level
    b.ue();     // seq_parameter_set_id
    // Only these profiles carry the chroma format, bit depths and scaling lists. Nothing in the
    // stream marks their presence, so a wrong choice here would shift every later field.
    switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135: {
        const uint32_t chroma = b.ue();
        if (chroma == 3)
            b.read(1);
        b.ue();
        b.ue();
        b.read(1);
        if (b.read(1) != 0) // seq_scaling_matrix_present_flag
            for (int i = 0; i < (chroma != 3 ? 8 : 12); ++i)
                if (b.read(1) != 0)
                    skip_h264_scaling_list(&b, i < 6 ? 16 : 64);
        break;
    }
    default:
        break;
    }
    b.ue(); // log2_max_frame_num_minus4
    const uint32_t poc_type = b.ue();
    // Type 0 adds one value and type 1 a flag, two offsets and a list of offsets; type 2 adds
    // nothing.
    if (poc_type == 0) {
        b.ue();
    } else if (poc_type == 1) {
        b.read(1);
        b.se();
        b.se();
        const uint32_t cycle = b.ue();
        for (uint32_t i = 0; i < cycle && i < 256 && !b.spent(); ++i)
            b.se();
    }
    b.ue(); // max_num_ref_frames
    b.read(1);
    b.ue();
    b.ue();
    if (b.read(1) == 0) // frame_mbs_only_flag
        b.read(1);
    b.read(1);
    if (b.read(1) != 0) { // frame_cropping_flag
        b.ue();
        b.ue();
        b.ue();
        b.ue();
    }
    if (b.spent())
        return -1;
    // Pictures output in decode order.
    const int in_order = poc_type == 2 || profile == 66 ? 0 : -1;
    if (b.read(1) == 0) // vui_parameters_present_flag
        return in_order;
    // The value 255 means an explicit ratio follows, as two 16-bit numbers.
    if (b.read(1) != 0 && b.read(8) == 255) // aspect ratio
        b.read(32);
    if (b.read(1) != 0) // overscan_info_present_flag
        b.read(1);
    if (b.read(1) != 0) { // video_signal_type_present_flag
        b.read(4);
        if (b.read(1) != 0)
            b.read(24);
    }
    if (b.read(1) != 0) { // chroma_loc_info_present_flag
        b.ue();
        b.ue();
    }
    // Two 32-bit numbers and a flag make 65 bits.
    if (b.read(1) != 0) // timing_info_present_flag
        b.skip(65);
    const bool nal_hrd = b.read(1) != 0;
    if (nal_hrd)
        skip_h264_hrd(&b);
    const bool vcl_hrd = b.read(1) != 0;
    if (vcl_hrd)
        skip_h264_hrd(&b);
    // This flag is present once if either HRD structure was, not once for each.
    if (nal_hrd || vcl_hrd)
        b.read(1);
    b.read(1); // pic_struct_present_flag
    if (b.read(1) == 0 || b.spent()) // bitstream_restriction_flag
        return b.spent() ? -1 : in_order;
    b.read(1);
    b.ue();
    b.ue();
    b.ue();
    b.ue();
    const uint32_t reorder = b.ue();
    // A reorder count above 16 frames, more than H.264 allows, is treated as if none had been
    // given.
    if (b.spent() || reorder > 16)
        return in_order;
    return int(reorder);
}

// An HEVC sequence parameter set, its two-byte NAL header first.
int hevc_sps_depth(const Nal& nal)
{
    if (nal.size < 3)
        return -1;
    const std::vector<uint8_t> rbsp = unescaped(nal.data + 2, nal.size - 2);
    Bits b(rbsp.data(), rbsp.size());
    b.read(4);
    const uint32_t sub_layers = b.read(3); // minus one
    b.read(1);
    // profile_tier_level
    b.skip(88);
    b.read(8);
    std::vector<bool> profile(sub_layers), level(sub_layers);
    for (uint32_t i = 0; i < sub_layers; ++i) {
        profile[i] = b.read(1) != 0;
        level[i] = b.read(1) != 0;
    }
    // Pads the flags to 16 bits whenever there are any: with sub_layers 2, four flag bits are
    // followed by six pairs, 4 + 12 = 16.
    if (sub_layers > 0)
        for (uint32_t i = sub_layers; i < 8; ++i)
            b.read(2);
    for (uint32_t i = 0; i < sub_layers; ++i) {
        if (profile[i])
            b.skip(88);
        if (level[i])
            b.read(8);
    }
    b.ue(); // sps_seq_parameter_set_id
    if (b.ue() == 3)
        b.read(1);
    b.ue();
    b.ue();
    if (b.read(1) != 0) { // conformance_window_flag
        b.ue();
        b.ue();
        b.ue();
        b.ue();
    }
    b.ue();
    b.ue();
    b.ue();
    const bool all = b.read(1) != 0;
    uint32_t reorder = 0;
    // Without the flag a single set of values is coded, for the highest sub-layer. With it there
    // is one per sub-layer, and the last one read wins: for sub_layers 2 the loop covers 0, 1, 2
    // or just 2.
    for (uint32_t i = all ? 0 : sub_layers; i <= sub_layers; ++i) {
        b.ue();
        reorder = b.ue();
        b.ue();
    }
    if (b.spent() || reorder > 16)
        return -1;
    return int(reorder);
}

int h26x_depth(bool hevc, const uint8_t* d, size_t size)
{
    std::vector<Nal> units;
    if (starts_with_start_code(d, size))
        units = annex_b_units(d, size);
    else if (!hevc && size > 0 && d[0] == 1)
        units = avcc_units(d, size);
    else if (hevc && size > 0 && d[0] == 1)
        units = hvcc_units(d, size);
    int depth = -1;
    for (const Nal& u : units) {
        if (u.size < 2)
            continue;
        // An H.264 header byte of 0x67 gives type 7; an HEVC one of 0x42 gives 33. Both are
        // sequence parameter sets.
        const int type = hevc ? (u.data[0] >> 1) & 0x3F : u.data[0] & 0x1F;
        if (type != (hevc ? 33 : 7))
            continue;
        const int d_unit = hevc ? hevc_sps_depth(u) : h264_sps_depth(u);
        // One undetermined set makes the whole answer unknown, since a maximum over the others
        // could be too low for pictures that use it.
        if (d_unit < 0)
            return -1;
        depth = std::max(depth, d_unit);
    }
    return depth;
}

// The start codes of an MPEG video elementary stream's headers.
const uint8_t* find_start(const uint8_t* d, size_t size, bool (*wanted)(uint8_t), size_t* left)
{
    // On a match the result points just past the code byte and *left counts the bytes from there
    // on; without one *left is untouched.
    for (size_t i = 0; i + 4 <= size; ++i)
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && wanted(d[i + 3])) {
            *left = size - i - 4;
            return d + i + 4;
        }
    return nullptr;
}

int mpeg4_depth(const uint8_t* d, size_t size)
{
    size_t left = 0;
    const uint8_t* vol = find_start(d, size, [](uint8_t c) { return c >= 0x20 && c <= 0x2F; }, &left);
    if (vol == nullptr)
        return -1;
    Bits b(vol, left);
    b.read(1); // random_accessible_vol
    b.read(8); // video_object_type_indication
    if (b.read(1) != 0)
        b.read(7);
    // An aspect ratio code of 15 is followed by an explicit width and height of eight bits each.
    if (b.read(4) == 15)
        b.read(16);
    // The low-delay flag is written only inside these control parameters, so without them the
    // depth stays unknown.
    if (b.read(1) == 0 || b.spent()) // vol_control_parameters
        return -1;
    b.read(2);
    const uint32_t low_delay = b.read(1);
    return b.spent() ? -1 : low_delay != 0 ? 0 : 1;
}

int mpeg2_depth(const uint8_t* d, size_t size)
{
    size_t left = 0;
    for (const uint8_t* at = d; at != nullptr;) {
        const uint8_t* ext = find_start(at, size - size_t(at - d), [](uint8_t c) { return c == 0xB5; }, &left);
        // The low-delay flag is the 41st bit of the sequence extension, after the 40 skipped
        // below, so six bytes are needed.
        if (ext == nullptr || left < 6)
            return -1;
        if ((ext[0] >> 4) == 1) { // sequence extension
            Bits b(ext, left);
            b.skip(4 + 8 + 1 + 2 + 2 + 2 + 12 + 1 + 8);
            return b.read(1) != 0 ? 0 : 1;
        }
        // Another kind of extension: the search goes on from just after its start code.
        at = ext;
    }
    return -1;
}

} // namespace

int codec_reorder_depth(int codec_id, const uint8_t* extradata, size_t size)
{
    const AVCodecDescriptor* desc = avcodec_descriptor_get(AVCodecID(codec_id));
    if (desc == nullptr)
        return -1;
    // Settled before the extradata is looked at, so a codec without reordering gives 0 even with
    // no headers.
    if ((desc->props & AV_CODEC_PROP_INTRA_ONLY) != 0 || (desc->props & AV_CODEC_PROP_REORDER) == 0)
        return 0;
    if (extradata == nullptr || size == 0)
        return -1;
    switch (codec_id) {
    case AV_CODEC_ID_H264: return h26x_depth(false, extradata, size);
    case AV_CODEC_ID_HEVC: return h26x_depth(true, extradata, size);
    case AV_CODEC_ID_MPEG4: return mpeg4_depth(extradata, size);
    case AV_CODEC_ID_MPEG2VIDEO: return mpeg2_depth(extradata, size);
    default: return -1;
    }
}

int codec_reorder_depth(const AVCodecParameters* par)
{
    if (par == nullptr)
        return -1;
    // A negative size is taken as 0; cast directly it would become a huge length.
    return codec_reorder_depth(int(par->codec_id), par->extradata, size_t(std::max(par->extradata_size, 0)));
}

PictureOrder::PictureOrder(const AVCodecParameters* par)
{
    if (par == nullptr)
        return;
    switch (par->codec_id) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_HEVC: counted_ = true; break;
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_MPEG4:
    case AV_CODEC_ID_VC1: break;
    default: return;
    }
    parser_ = av_parser_init(par->codec_id);
    context_ = avcodec_alloc_context3(avcodec_find_decoder(par->codec_id));
    // Any failure leaves parser_ null, the one sign by which tells() and place() know that no
    // order can be given.
    if (parser_ == nullptr || context_ == nullptr || avcodec_parameters_to_context(context_, par) < 0) {
        release();
        return;
    }
    // Each packet holds one whole picture.
    parser_->flags |= PARSER_FLAG_COMPLETE_FRAMES;
}

PictureOrder::~PictureOrder()
{
    release();
}

// The default member initialisers have already set both pointers to null, so the release() inside
// the assignment finds nothing to free.
PictureOrder::PictureOrder(PictureOrder&& other) noexcept
{
    *this = std::move(other);
}

PictureOrder& PictureOrder::operator=(PictureOrder&& other) noexcept
{
    if (this != &other) {
        release();
        // Ownership moves and `other` is left with null pointers, so its destructor does not free
        // them again.
        parser_ = std::exchange(other.parser_, nullptr);
        context_ = std::exchange(other.context_, nullptr);
        counted_ = other.counted_;
        epoch_ = other.epoch_;
        highest_ = other.highest_;
        references_ = other.references_;
        since_reference_ = other.since_reference_;
    }
    return *this;
}

void PictureOrder::release()
{
    if (parser_ != nullptr)
        av_parser_close(parser_);
    parser_ = nullptr;
    avcodec_free_context(&context_);
}

int64_t PictureOrder::place(const AVPacket* packet)
{
    if (parser_ == nullptr || packet == nullptr || packet->data == nullptr || packet->size <= 0)
        return AV_NOPTS_VALUE;
    uint8_t* out = nullptr;
    int out_size = 0;
    // Cleared first so that a type left by the previous packet is not taken for this one's when
    // the parser finds none.
    parser_->pict_type = AV_PICTURE_TYPE_NONE;
    av_parser_parse2(parser_, context_, &out, &out_size, packet->data, packet->size, AV_NOPTS_VALUE, AV_NOPTS_VALUE,
        -1);
    const int type = parser_->pict_type;
    if (type == AV_PICTURE_TYPE_NONE)
        return AV_NOPTS_VALUE;
    // Room for every count or every picture between two references.
    constexpr int64_t kSpan = int64_t(1) << 34;
    if (counted_) {
        const int64_t count = parser_->output_picture_number;
        // An IDR picture starts the count again, and shows after every
        // picture decoded before it.
        const bool key = parser_->key_frame == 1 || (packet->flags & AV_PKT_FLAG_KEY) != 0;
        // A key picture whose count keeps rising stays in the same epoch. With counts 0, 8, 4 and
        // then a key picture at 0, the epoch goes up by one and that picture sorts after the 8.
        if (key && highest_ != INT64_MIN && count <= highest_) {
            ++epoch_;
            highest_ = INT64_MIN;
        }
        highest_ = std::max(highest_, count);
        // The half span keeps negative counts inside their own epoch: epoch 1 with count -2 still
        // lands above any count of epoch 0.
        return epoch_ * kSpan + count + (kSpan >> 1);
    }
    // A B-picture goes between the last two references. Decoding I P B B P gives places S, 2S,
    // S+1, S+2, 3S, with S for kSpan, which sort as I B B P P.
    if (type == AV_PICTURE_TYPE_B || type == AV_PICTURE_TYPE_BI)
        return (references_ - 1) * kSpan + ++since_reference_;
    ++references_;
    since_reference_ = 0;
    return references_ * kSpan;
}
