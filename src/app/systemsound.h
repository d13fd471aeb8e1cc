#pragma once

#include "sound.h"

#include <memory>

// The tones of this platform: ALSA on Linux, the system's Beep on Windows. Either plays its
// tones in order on a worker of its own, so the window never waits for one.
std::unique_ptr<ISound> makeSystemSound();
