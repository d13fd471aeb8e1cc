#pragma once

#include "sound.h"

#include <cstdint>
#include <vector>

// Tones on the default ALSA playback device. A beep blocks until the tone has sounded, as the
// paced start beeps expect; without a usable device it returns at once and stays silent.
class AlsaSound : public ISound {
public:
    enum class Wave { Square, Sine };
    static constexpr int kRate = 44100;

    explicit AlsaSound(Wave wave = Wave::Square);
    void beep(int hz, int ms) override;

    // The mono S16 samples of one tone at kRate; empty when hz or ms is not positive.
    static std::vector<std::int16_t> toneSamples(Wave wave, int hz, int ms);

private:
    Wave m_wave;
};
