/*
 * Keeps a running count and time span of damaged packets, joins the tallies of several readers,
 * and words the result for the user. A count of zero marks the two times as meaningless, so each
 * function tests it before using them.
 */
#include "source/source_damage.h"

#include <cmath>
#include <cstdio>

void source_damage_add(SourceDamage* damage, double seconds)
{
    // Written as a negation because NaN fails every comparison: seconds < 0 would let it through.
    if (!(seconds >= 0))
        seconds = 0;
    if (damage->count == 0 || seconds < damage->first_seconds)
        damage->first_seconds = seconds;
    if (damage->count == 0 || seconds > damage->last_seconds)
        damage->last_seconds = seconds;
    ++damage->count;
}

void source_damage_merge(SourceDamage* damage, const SourceDamage& other)
{
    // An empty tally holds zeros as times, which would otherwise pull the earliest time down to 0.
    if (other.count == 0)
        return;
    if (damage->count == 0) {
        *damage = other;
        return;
    }
    if (other.first_seconds < damage->first_seconds)
        damage->first_seconds = other.first_seconds;
    if (other.last_seconds > damage->last_seconds)
        damage->last_seconds = other.last_seconds;
    damage->count += other.count;
}

std::string source_damage_text(const SourceDamage& damage)
{
    if (damage.count == 0)
        return {};
    // The times are compared as rounded hundredths, as they are printed: 4.991 and 4.994 both give
    // 499, so one time is shown instead of a span with equal ends.
    char text[160];
    const unsigned long long n = damage.count;
    const char* noun = n == 1 ? "packet" : "packets";
    // Two places of a second: a picture of 50 frames a second apart.
    if (std::lround(damage.first_seconds * 100) == std::lround(damage.last_seconds * 100))
        std::snprintf(text, sizeof text, "Damaged source : %llu %s passed over at %.2f s", n, noun,
            damage.first_seconds);
    else
        std::snprintf(text, sizeof text, "Damaged source : %llu %s passed over from %.2f s to %.2f s", n, noun,
            damage.first_seconds, damage.last_seconds);
    return text;
}
