#include "alsasound.h"

#include <alsa/asoundlib.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace {
// Loud enough to hear, well below full scale: a square wave at full scale is harsh.
constexpr double kAmplitude = 8000.0;

// ALSA reports a missing card on stderr by default; a machine without sound is no error here.
void quietAlsaErrors(const char *, int, const char *, int, const char *, ...) {}
} // namespace

AlsaSound::AlsaSound(Wave wave) : m_wave(wave) {
    snd_lib_error_set_handler(quietAlsaErrors);
    m_worker = std::thread([this] { run(); });
}

AlsaSound::~AlsaSound() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_worker.join();
}

void AlsaSound::beep(int hz, int ms) {
    if (hz <= 0 || ms <= 0) return;
    {
        std::lock_guard lock(m_mutex);
        m_queue.emplace_back(hz, ms);
    }
    m_wake.notify_one();
}

void AlsaSound::run() {
    for (;;) {
        std::pair<int, int> tone;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            // Tones still waiting when the program ends are not worth keeping it alive for.
            if (m_stop) return;
            tone = m_queue.front();
            m_queue.pop_front();
        }
        play(tone.first, tone.second);
    }
}

std::vector<std::int16_t> AlsaSound::toneSamples(Wave wave, int hz, int ms) {
    std::vector<std::int16_t> samples;
    if (hz <= 0 || ms <= 0) return samples;
    samples.resize(static_cast<std::size_t>(static_cast<long long>(kRate) * ms / 1000));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double cycles = static_cast<double>(i) * hz / kRate;
        const double level = wave == Wave::Sine ? std::sin(2.0 * std::numbers::pi * cycles)
                                                : (cycles - std::floor(cycles) < 0.5 ? 1.0 : -1.0);
        samples[i] = static_cast<std::int16_t>(std::lround(kAmplitude * level));
    }
    return samples;
}

void AlsaSound::play(int hz, int ms) const {
    const std::vector<std::int16_t> samples = toneSamples(m_wave, hz, ms);
    if (samples.empty()) return;
    snd_pcm_t *raw = nullptr;
    // A busy or absent device must not stall the window, so the open itself never waits.
    if (snd_pcm_open(&raw, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return;
    const std::unique_ptr<snd_pcm_t, int (*)(snd_pcm_t *)> pcm(raw, snd_pcm_close);
    if (snd_pcm_nonblock(pcm.get(), 0) < 0) return;
    if (snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate, 1,
                           50000) < 0)
        return;
    const std::int16_t *next = samples.data();
    snd_pcm_uframes_t left = samples.size();
    while (left > 0) {
        snd_pcm_sframes_t written = snd_pcm_writei(pcm.get(), next, left);
        if (written < 0) written = snd_pcm_recover(pcm.get(), static_cast<int>(written), 1);
        if (written < 0) return;
        next += written;
        left -= static_cast<snd_pcm_uframes_t>(written);
    }
    snd_pcm_drain(pcm.get());
}
