#pragma once
// The maker's user-data atoms: "TULV" (alpha mode and crop box, little-endian
// numbers), "TULA" (alpha mode as text) and "ALFA" (alpha information in the
// form Adobe applications read), held by the movie's "udta" atom.

#include <cstdint>
#include <memory>

#include "container/atom_writer.h"

// How a movie's picture was produced, recorded in its user data.
struct TulvoMetadata {
    uint8_t enabled = 0;      // 1: write the maker atoms
    uint16_t version = 1;     // must be 1
    uint8_t alpha_mode = 0;   // 0 none, 1 premultiplied over black, 2 straight
    uint8_t crop_flag = 0;    // 1 when the output is cut out of a larger picture
    uint32_t display_width = 0;  // size of the full picture
    uint32_t display_height = 0;
    uint32_t crop_x = 0;      // place of the output inside the full picture
    uint32_t crop_y = 0;
};

// "udta": any number of owned user-data atoms in the order added.
class UDTA_Writer : public Atom_Container_Writer {
public:
    UDTA_Writer();
    void add_child(std::unique_ptr<Atom_Writer> atom);
    bool empty() const { return children_.empty(); }
};

class TulvoUDTA_Writer : public Atom_Writer {
public:
    explicit TulvoUDTA_Writer(const TulvoMetadata& metadata);
};

class TulvoAlphaUDTA_Writer : public Atom_Writer {
public:
    explicit TulvoAlphaUDTA_Writer(const TulvoMetadata& metadata);
};

class AdobeAlfaUDTA_Writer : public Atom_Writer {
public:
    explicit AdobeAlfaUDTA_Writer(const TulvoMetadata& metadata);
};
