#pragma once

#include <memory>

// Audible feedback goes through this interface so that the program can play real tones
// while tests record what would have sounded.
class ISound {
public:
    virtual ~ISound() = default;
    virtual void beep(int hz, int ms) = 0;
};

// Installs the process-wide sound sink (takes ownership; nullptr restores silence) and
// returns the previous one.
std::unique_ptr<ISound> setSound(std::unique_ptr<ISound> sound);

// A tone of the given frequency and length through the installed sink; silent without one.
void Beep(int hz, int ms);
