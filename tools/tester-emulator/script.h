#pragma once

// What the emulated leak tester says and when: the scenario table, the inspection timeline, the pressure
// profile and the reply lines. Pure functions of the options and the elapsed time, so that the event loop
// in TesterEmulator only decides when to call them.

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <array>
#include <optional>

namespace tester {

enum class Profile { Normal, Leak, Rise };

struct Scenario {
    const char *name;
    const char *description;
};

// Every scenario name that --scenario accepts, in the order --list prints them.
const QList<Scenario> &scenarios();
bool isScenario(const QString &name);

struct Options {
    int port = 3;
    QString link; // where the port is published; empty: <config>/Korvel/ports/COM<port>
    QString scenario = QStringLiteral("normal");
    std::array<double, 4> phases{4.0, 3.0, 6.0, 3.0};
    double idle = 1.0;
    int unitDigit = 0; // 0 kPa, 1 kgf/cm², 2 a digit the program does not know
    bool longTable = true;
    std::optional<int> judgement; // unset: the scenario's own
    int mode = 2;
    double target = 100.0; // kPa
    int coef = 0x2710;
    int zero = 0x0010;
    bool repeat = false;
    quint32 seed = 1;
    // Emulated seconds per real second: phases and the silent scenario pass this much faster.
    double timeScale = 1.0;
    // Tester time advances by exactly one second per status command instead of with the clock.
    bool lockstep = false;
};

// Parses argv-style arguments (without the program name). Returns an error text, empty on success;
// sets *help or *list when those were asked for.
QString parseOptions(const QStringList &args, Options *opt, bool *help, bool *list);
QString helpText();

Profile profileOf(const QString &scenario);
int judgementOf(const Options &opt);

// The inspection timeline, counted from the first status command. Segments with zero length are skipped.
class Timeline {
public:
    Timeline(const Options &opt);
    // Phase 0..4 at t seconds, or 5 once the inspection is over.
    int phaseAt(double t) const;
    double phaseStart(int phase) const { return m_start[phase]; }
    double phaseLength(int phase) const { return m_length[phase]; }
    double endTime() const { return m_end; }
    // Seconds until the next phase boundary after t (or the end), for the phase timer.
    double nextBoundaryAfter(double t) const;

private:
    std::array<double, 5> m_start{};
    std::array<double, 5> m_length{};
    int m_first = 0;
    double m_end = 0.0;
};

// Pressure in kPa at time t of the timeline.
double pressureAt(const Options &opt, const Timeline &tl, double t);
// The raw count that the program turns back into kPa with coefficient and zero point.
int rawFromPressure(double kPa, int coef, int zero);

QByteArray r8Line(const Options &opt);
QByteArray r7Line(const Options &opt);
// Status line "d" + 14 characters for the moment t of the timeline.
QByteArray statusLine(const Options &opt, const Timeline &tl, double t);

// count printable, non-blank ASCII bytes (never CR or LF).
QByteArray randomPrintable(QRandomGenerator &random, int count);

// Log form of bytes: printable ASCII as is, everything else (and the backslash) as \xHH.
QByteArray escaped(const QByteArray &bytes);

// The malformed replies of the garbage scenario. Commands are answered in turn: even-numbered answers
// (0, 2, ...) are valid, each odd-numbered one is the next kind of kinds() in a fixed rotation.
class GarbageRotation {
public:
    explicit GarbageRotation(quint32 seed) : m_random(seed) {}
    static const QList<QByteArray> &kinds();
    struct Reply {
        QByteArray bytes; // exactly what goes on the wire
        QByteArray kind;  // empty for a valid reply
    };
    // validLine is the correct reply to command, without CR LF.
    Reply next(const QByteArray &command, const QByteArray &validLine);

private:
    QRandomGenerator m_random;
    int m_answered = 0;
    int m_statusWrongLength = 0;
};

} // namespace tester
