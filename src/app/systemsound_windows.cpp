#include "systemsound.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// Beep blocks for the tone's length, so the tones are played one after the other by a worker:
// the 200 ms stop beep would otherwise hold the window.
class WindowsBeep : public ISound {
public:
    WindowsBeep() : m_worker([this] { run(); }) {}
    ~WindowsBeep() override {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_worker.join();
    }
    WindowsBeep(const WindowsBeep &) = delete;
    WindowsBeep &operator=(const WindowsBeep &) = delete;

    void beep(int hz, int ms) override {
        // The frequencies Beep accepts.
        if (hz < 37 || hz > 32767 || ms <= 0) return;
        {
            std::lock_guard lock(m_mutex);
            m_queue.emplace_back(hz, ms);
        }
        m_wake.notify_one();
    }

private:
    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop) return;
            const auto [hz, ms] = m_queue.front();
            m_queue.pop_front();
            lock.unlock();
            ::Beep(DWORD(hz), DWORD(ms)); // silent, and failing, without a sound device
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::pair<int, int>> m_queue;
    bool m_stop = false;
    std::thread m_worker;
};

} // namespace

std::unique_ptr<ISound> makeSystemSound() {
    return std::make_unique<WindowsBeep>();
}
