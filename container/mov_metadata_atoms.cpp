/*
 * Turns TulvoMetadata into the payload bytes of the user-data atoms. Each atom is built whole in
 * its constructor, and one that rejects its input throws there, so a half-filled atom cannot be
 * handed to the container.
 */
#include "container/mov_metadata_atoms.h"

#include "platform/log.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

UDTA_Writer::UDTA_Writer()
    : Atom_Container_Writer("udta")
{
}

void UDTA_Writer::add_child(std::unique_ptr<Atom_Writer> atom)
{
    add_slot(std::move(atom));
}

TulvoUDTA_Writer::TulvoUDTA_Writer(const TulvoMetadata& m)
    : Atom_Writer("TULV")
{
    if (m.version != 1) {
        platform::log_warning("WARNING : Invalid Tul metadata version : %u\n", static_cast<unsigned>(m.version));
        throw std::runtime_error("Invalid metadata version");
    }
    append_u16_le(m.version);
    if (m.alpha_mode > 2)
        throw std::runtime_error("Invalid alpha mode");
    append_u8(m.alpha_mode);

    const bool crop = m.crop_flag != 0;
    uint8_t crop_byte = crop ? 1 : 0;
    // A crop box needs a full picture to lie in, so a zero width or height clears the flag byte
    // with a warning, but the atom is still written.
    if (crop && (m.display_width == 0 || m.display_height == 0)) {
        platform::log_warning("WARNING crop box set, but invalid display : %u x %u\n", m.display_width, m.display_height);
        crop_byte = 0;
    }
    append_u8(crop_byte);
    // Without a crop these four numbers are written as zeros, which keeps the payload at 20 bytes:
    // 2 + 1 + 1 + 4 x 4.
    append_u32_le(crop ? m.display_width : 0);
    append_u32_le(crop ? m.display_height : 0);
    append_u32_le(crop ? m.crop_x : 0);
    append_u32_le(crop ? m.crop_y : 0);
}

TulvoAlphaUDTA_Writer::TulvoAlphaUDTA_Writer(const TulvoMetadata& m)
    : Atom_Writer("TULA")
{
    const char* text = "unknown";
    if (m.enabled == 1 && m.alpha_mode == 1) {
        text = "premultiply_black";
    } else if (m.enabled == 1 && m.alpha_mode == 2) {
        text = "straight";
    } else {
        platform::log_debug("Unset/unknown alpha mode for TULA metadata\n");
    }
    // The terminating zero is part of the payload: "straight" takes 9 bytes.
    append_bytes(text, std::strlen(text) + 1);
}

AdobeAlfaUDTA_Writer::AdobeAlfaUDTA_Writer(const TulvoMetadata& m)
    : Atom_Writer("ALFA")
{
    // Mode 0 throws here, whereas TULA writes "unknown" for it.
    if (m.enabled != 1 || (m.alpha_mode != 1 && m.alpha_mode != 2)) {
        platform::log_debug("Invalid ALFA mode\n");
        throw std::runtime_error("Invalid ALFA arguments");
    }
    static const uint8_t kHead[5] = {0x00, 0x01, 0x00, 0x00, 0x00};
    static const uint8_t kStraight[5] = {0x00, 0x00, 0x00, 0x00, 0x00};
    static const uint8_t kPremultiplied[5] = {0x01, 0x00, 0x00, 0x00, 0x01};
    append_bytes(kHead, 5);
    append_bytes(m.alpha_mode == 2 ? kStraight : kPremultiplied, 5);
}
