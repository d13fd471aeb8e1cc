#pragma once

#include "sound.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// Tones on the default ALSA playback device, silent without a usable device.
//
// A beep is queued and played by a worker, one after the other in the order asked, so the
// window never waits for a tone (the 200 ms stop beep would otherwise freeze it); the paced start
// beeps keep their spacing because the caller spaces the requests.
class AlsaSound : public ISound {
public:
    enum class Wave { Square, Sine };
    static constexpr int kRate = 44100;

    explicit AlsaSound(Wave wave = Wave::Square);
    ~AlsaSound() override;
    AlsaSound(const AlsaSound &) = delete;
    AlsaSound &operator=(const AlsaSound &) = delete;

    void beep(int hz, int ms) override;

    // The mono S16 samples of one tone at kRate; empty when hz or ms is not positive.
    static std::vector<std::int16_t> toneSamples(Wave wave, int hz, int ms);

private:
    void play(int hz, int ms) const;
    void run();

    Wave m_wave;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::pair<int, int>> m_queue;
    bool m_stop = false;
    std::thread m_worker;
};
