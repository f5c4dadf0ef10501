#pragma once
// What the readers of a source passed over: packets the decoders refused and
// pictures that did not decode, inside a source that otherwise reads. The
// picture before stands for a damaged picture and silence for damaged sound;
// the user is told once, by the count and the span of source time.

#include <cstdint>
#include <string>

struct SourceDamage {
    uint64_t count = 0;        // packets or pictures passed over
    double first_seconds = 0;  // the earliest of them, seconds from the source's start
    double last_seconds = 0;   // the latest
};

// One more damaged packet or picture at `seconds` (NaN or negative: the
// place is not known, and counts at the start).
void source_damage_add(SourceDamage* damage, double seconds);
// Adds the damage of another reader of the same source.
void source_damage_merge(SourceDamage* damage, const SourceDamage& other);

// The user's line: "Damaged source : 1 packet passed over at 4.99 s" or
// "Damaged source : 3 packets passed over from 4.99 s to 5.04 s"; empty when
// nothing was passed over.
std::string source_damage_text(const SourceDamage& damage);
