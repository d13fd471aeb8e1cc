/*
 * Builds this platform's tone player; on Linux it is an AlsaSound.
 */
#include "systemsound.h"

#include "alsasound.h"

std::unique_ptr<ISound> makeSystemSound() {
    return std::make_unique<AlsaSound>();
}
