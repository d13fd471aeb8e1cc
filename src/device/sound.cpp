/*
 * One process-wide sink, held in a function-local static; setSound swaps it and Beep forwards to
 * it.
 */
#include "sound.h"

namespace {
std::unique_ptr<ISound> &current() {
    static std::unique_ptr<ISound> sink;
    return sink;
}
} // namespace

std::unique_ptr<ISound> setSound(std::unique_ptr<ISound> sound) {
    current().swap(sound);
    return sound;
}

void Beep(int hz, int ms) {
    if (current()) current()->beep(hz, ms);
}
