/*
 * Builds everything the emulated tester says from the options. parseOptions fills an Options from
 * the command line; a Timeline built from those options maps seconds since the first status
 * command to phases 0 to 5; pressureAt and rawFromPressure turn a moment into a raw count; r8Line,
 * r7Line and statusLine format the reply text. The scenario name is compared as a string in
 * profileOf, Timeline and statusLine, so a name listed in scenarios() but tested in none of them
 * behaves like normal. GarbageRotation holds a reply counter and a seeded generator, and both
 * advance with each reply.
 */
#include "script.h"

#include <QCommandLineParser>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace tester {

const QList<Scenario> &scenarios() {
    // Function-local static, built on the first call and shared by --list, the help text and
    // isScenario.
    static const QList<Scenario> list{
        {"normal", "tight vessel: pressurise, wait, test at a steady pressure; judgement 1 (normal end)"},
        {"leak", "pressure falls by 8% of the target while testing; judgement 2 (leak)"},
        {"rise", "pressure rises by 5% of the target while testing; judgement 5 (pressure rise)"},
        {"mode1", "mode 0 during the idle lead-in, mode 1 from phase 1 on (the program reads r8/r7 again)"},
        {"start-phase2", "the first status command finds the tester already waiting (phase 2)"},
        {"start-phase3", "the first status command finds the tester already testing (phase 3)"},
        {"silent", "never answers; the port stays published for idle + phase seconds from start-up"},
        {"garbage", "normal inspection; every second reply is malformed, in a fixed rotation of kinds"},
        {"no-crlf", "answers r8/r7; after the first d streams printable bytes without CR LF, never ending"},
    };
    return list;
}

bool isScenario(const QString &name) {
    const auto &list = scenarios();
    return std::any_of(list.begin(), list.end(),
                       [&](const Scenario &s) { return name == QLatin1String(s.name); });
}

// Only leak and rise change the pressure curve; every other name, garbage and silent included,
// gets the normal profile.
Profile profileOf(const QString &scenario) {
    if (scenario == QLatin1String("leak")) return Profile::Leak;
    if (scenario == QLatin1String("rise")) return Profile::Rise;
    return Profile::Normal;
}

// The check tests whether the optional is set, not its value, so an explicit --judgement 0 is
// returned as 0 rather than replaced by the scenario's code.
int judgementOf(const Options &opt) {
    if (opt.judgement) return *opt.judgement;
    switch (profileOf(opt.scenario)) {
    case Profile::Leak:
        return 2;
    case Profile::Rise:
        return 5;
    case Profile::Normal:
        break;
    }
    return 1;
}

namespace {

void addOptions(QCommandLineParser &p) {
    // Lets a single dash start a long option, so "-port 3" is read as "--port 3".
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    p.addHelpOption();
    p.addOptions({
        {"port", "Publish the port as COM<N> (1-999, default 3).", "N", "3"},
        {"link",
         "Publish the port as this link instead of <config>/Korvel/ports/COM<N>; a Wine prefix's "
         "dosdevices/com<N> makes it COM<N> of the Windows programs run there.",
         "PATH"},
        {"scenario", "Scenario to play (default normal; see --list).", "NAME", "normal"},
        {"phases", "Seconds of phases 1-4 (default 4,3,6,3).", "S1,S2,S3,S4", "4,3,6,3"},
        {"idle", "Seconds of idle phase 0 after the first d (default 1).", "S", "1"},
        {"unit", "Unit digit of the r8 reply: kpa (0), kgf (1) or bad (2).", "kpa|kgf|bad", "kpa"},
        {"table", "r7 coefficient table: short (10 modes) or long (26 modes, default).", "short|long",
         "long"},
        {"judgement", "Judgement code shown in phase 4 (0-15; default from the scenario).", "J"},
        {"mode", "Inspection mode reported in status lines (0-255, default 2).", "M", "2"},
        {"target", "Test pressure in kPa (default 100).", "P", "100"},
        {"coef", "Conversion coefficient of every mode, hexadecimal 1-FFFF (default 2710).", "HEX", "2710"},
        {"zero", "Zero point, hexadecimal 0-FFFF (default 0010).", "HEX", "0010"},
        {"seed", "Seed of the random bytes of the garbage and no-crlf scenarios (default 1).", "N", "1"},
        {"repeat", "After phase 4, wait for the next first d and play again instead of exiting."},
        {"time-scale",
         "Emulated seconds per real second (default 1): 1000 plays a second of the inspection in a "
         "millisecond, for a program whose clock is scaled alike.",
         "F", "1"},
        {"lockstep",
         "Tester time advances by exactly one second per status command, however fast the commands "
         "come: a long inspection as fast as the link goes (--time-scale then only scales the "
         "silent scenario)."},
        {"list", "List the scenarios and exit."},
    });
}

// Accepts 0 to 86400 inclusive after trimming blanks; text, NaN, infinities and negatives fail and
// leave *out as it was.
bool parseSeconds(const QString &text, double *out) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < 0 || v > 86400) return false;
    *out = v;
    return true;
}

} // namespace

QString parseOptions(const QStringList &args, Options *opt, bool *help, bool *list) {
    QCommandLineParser p;
    addOptions(p);
    // parse fails on an unknown option or an option missing its value, and errorText then holds
    // the message.
    if (!p.parse(args)) return p.errorText();
    if (!p.positionalArguments().isEmpty())
        return QStringLiteral("unexpected argument: %1").arg(p.positionalArguments().first());
    *help = p.isSet("help");
    *list = p.isSet("list");

    bool ok = false;
    // Options declared with a default in addOptions yield that default when absent, so an omitted
    // --port reads "3".
    opt->port = p.value("port").toInt(&ok);
    if (!ok || opt->port < 1 || opt->port > 999) return QStringLiteral("--port wants a number from 1 to 999");

    opt->link = p.value("link");

    opt->scenario = p.value("scenario");
    if (!isScenario(opt->scenario))
        return QStringLiteral("unknown scenario '%1' (see --list)").arg(opt->scenario);

    // "4,3,6" gives three parts and is rejected; "4,3,6,3" fills phases 1 to 4 in order.
    const QStringList parts = p.value("phases").split(QLatin1Char(','));
    if (parts.size() != 4) return QStringLiteral("--phases wants four durations in seconds, e.g. 4,3,6,3");
    for (int i = 0; i < 4; ++i)
        if (!parseSeconds(parts[i], &opt->phases[i]))
            return QStringLiteral("--phases: '%1' is not a duration in seconds").arg(parts[i]);
    if (!parseSeconds(p.value("idle"), &opt->idle)) return QStringLiteral("--idle wants seconds (0 or more)");

    const QString unit = p.value("unit");
    if (unit == QLatin1String("kpa"))
        opt->unitDigit = 0;
    else if (unit == QLatin1String("kgf"))
        opt->unitDigit = 1;
    else if (unit == QLatin1String("bad"))
        opt->unitDigit = 2;
    else
        return QStringLiteral("--unit wants kpa, kgf or bad");

    const QString table = p.value("table");
    if (table == QLatin1String("long"))
        opt->longTable = true;
    else if (table == QLatin1String("short"))
        opt->longTable = false;
    else
        return QStringLiteral("--table wants short or long");

    // --judgement has no default, so opt->judgement stays empty unless it was given and
    // judgementOf falls back to the scenario.
    if (p.isSet("judgement")) {
        const int j = p.value("judgement").toInt(&ok);
        if (!ok || j < 0 || j > 15) return QStringLiteral("--judgement wants a number from 0 to 15");
        opt->judgement = j;
    }
    opt->mode = p.value("mode").toInt(&ok);
    if (!ok || opt->mode < 0 || opt->mode > 255) return QStringLiteral("--mode wants a number from 0 to 255");

    opt->target = p.value("target").toDouble(&ok);
    if (!ok || !std::isfinite(opt->target) || opt->target < 0)
        return QStringLiteral("--target wants a pressure in kPa (0 or more)");

    // Read as hexadecimal: the default "2710" becomes 10000 and "0010" becomes 16.
    opt->coef = p.value("coef").toInt(&ok, 16);
    if (!ok || opt->coef < 1 || opt->coef > 0xFFFF)
        return QStringLiteral("--coef wants hexadecimal 1 to FFFF");
    opt->zero = p.value("zero").toInt(&ok, 16);
    if (!ok || opt->zero < 0 || opt->zero > 0xFFFF)
        return QStringLiteral("--zero wants hexadecimal 0 to FFFF");

    // A negative or non-numeric seed fails toUInt.
    opt->seed = p.value("seed").toUInt(&ok);
    if (!ok) return QStringLiteral("--seed wants an unsigned number");
    opt->repeat = p.isSet("repeat");
    opt->timeScale = p.value("time-scale").toDouble(&ok);
    if (!ok || !std::isfinite(opt->timeScale) || opt->timeScale <= 0 || opt->timeScale > 1e6)
        return QStringLiteral("--time-scale wants a factor above 0, at most 1000000");
    opt->lockstep = p.isSet("lockstep");
    return {};
}

QString helpText() {
    QCommandLineParser p;
    addOptions(p);
    p.setApplicationDescription(
        QStringLiteral("Leak-tester emulator: answers r8, r7 and d on a pseudo-terminal published as\n"
                       "<config>/Korvel/ports/COM<N>, and plays one inspection from the first d on.\n"
                       "SIGUSR1 pulls the cable: the pseudo-terminal and its link go away while the\n"
                       "inspection runs on; SIGUSR2 plugs a new one in under the same link.\n"
                       "SIGINT, SIGTERM and SIGHUP end the emulator."));
    QString text = p.helpText();
    text += QStringLiteral("\nScenarios:\n");
    for (const auto &s : scenarios())
        text +=
            QStringLiteral("  %1  %2\n").arg(QLatin1String(s.name), -13).arg(QLatin1String(s.description));
    return text;
}

// m_first stays 0 unless a start-phase scenario raises it. With the defaults (idle 1, phases
// 4,3,6,3) the starts are 0, 1, 5, 8, 14 and the end is 17; with start-phase3 the lengths are 0,
// 0, 0, 6, 3, so phase 3 starts at 0 and the end is 9.
Timeline::Timeline(const Options &opt) {
    if (opt.scenario == QLatin1String("start-phase2"))
        m_first = 2;
    else if (opt.scenario == QLatin1String("start-phase3"))
        m_first = 3;
    // Phases before the first one keep zero length, so phaseAt never reports them.
    double at = 0.0;
    for (int p = 0; p <= 4; ++p) {
        m_start[p] = at;
        m_length[p] = p < m_first ? 0.0 : (p == 0 ? opt.idle : opt.phases[p - 1]);
        at += m_length[p];
    }
    m_end = at;
}

// Returns the first phase from m_first whose end lies beyond t. With the defaults, t = 5 is not
// before phase 1's end of 5, so the result is 2; any t from 17 on gives 5.
int Timeline::phaseAt(double t) const {
    for (int p = m_first; p <= 4; ++p)
        if (t < m_start[p] + m_length[p]) return p;
    return 5;
}

// Returns a distance, not a time. With the defaults, t = 5 gives 8 - 5 = 3; a t exactly on a
// boundary skips to the following one, and past the end the result is 0.
double Timeline::nextBoundaryAfter(double t) const {
    for (int p = m_first; p <= 4; ++p) {
        const double end = m_start[p] + m_length[p];
        if (end > t) return end - t;
    }
    return 0.0;
}

namespace {

// The factor that pressure reaches at the end of phase 3 and keeps from phase 4 on.
double testEndFactor(Profile profile) {
    switch (profile) {
    case Profile::Leak:
        return 1.0 - 0.08;
    case Profile::Rise:
        return 1.0 + 0.05;
    case Profile::Normal:
        break;
    }
    return 1.0;
}

} // namespace

double pressureAt(const Options &opt, const Timeline &tl, double t) {
    const int phase = tl.phaseAt(t);
    const double target = opt.target;
    const double endFactor = testEndFactor(profileOf(opt.scenario));
    // Phases 4 and 5 hold the final pressure.
    if (phase >= 4) return target * endFactor;
    const double len = tl.phaseLength(phase);
    const double in = t - tl.phaseStart(phase);
    // Fraction of the current phase already elapsed, clamped to 0..1; a zero length counts as
    // complete, which avoids dividing by zero.
    const double f = len > 0 ? std::clamp(in / len, 0.0, 1.0) : 1.0;
    switch (phase) {
    case 1:
        // Linear ramp from 0 to the target: with target 100 and a 4-second phase 1, one second in
        // gives 25.
        return target * f;
    case 2:
        // A small, reproducible wobble so that the chart of the waiting phase is not a ruled line.
        return target * (1.0 + 0.0005 * std::sin(2.0 * std::numbers::pi * in / 1.3));
    case 3:
        // Moves linearly from the target to target * endFactor. For leak at half time, 100 * (1 -
        // 0.08 * 0.5) = 96.
        return target * (1.0 + (endFactor - 1.0) * f);
    default:
        // Phase 0, the idle lead-in, reports zero pressure.
        return 0.0;
    }
}

int rawFromPressure(double kPa, int coef, int zero) {
    // Inverse of the program's kPa = coef * (Raw - 256 * Zero) / 256 * 1e-4.
    const double counts = std::round(kPa * 256.0 / (coef * 1e-4)) + 256.0 * zero;
    // Clamped to the 24 bits of the six hex digits in the status line; a pressure that would give
    // a negative count yields 0.
    return static_cast<int>(std::clamp(counts, 0.0, double(0xFFFFFF)));
}

QByteArray r8Line(const Options &opt) {
    // The version text must not end in a blank: the program trims the payload before it counts.
    return "r8" + QByteArray::number(opt.unitDigit) + "1" + "V01.00";
}

QByteArray r7Line(const Options &opt) {
    // Four upper-case hex digits per mode: 10000 gives "2710" and 10 gives "000A". The long table
    // is 2 + 26 * 4 = 106 characters, the short one 2 + 10 * 4 = 42.
    const QByteArray one = QByteArray::number(opt.coef, 16).toUpper().rightJustified(4, '0');
    return "r7" + one.repeated(opt.longTable ? 26 : 10);
}

QByteArray statusLine(const Options &opt, const Timeline &tl, double t) {
    // Phase 5 is reported as 4, so status lines after the end keep showing the judgement.
    const int phase = std::min(tl.phaseAt(t), 4);
    // The mode1 scenario reports 0 in phase 0 and 1 otherwise; every other scenario uses --mode.
    const int mode = opt.scenario == QLatin1String("mode1") ? (phase == 0 ? 0 : 1) : opt.mode;
    const int judgement = phase == 4 ? judgementOf(opt) : 0;
    const int raw = rawFromPressure(pressureAt(opt, tl, t), opt.coef, opt.zero);
    // Fields are 2 + 1 + 1 + 6 + 4 = 14 characters. For example, at t = 0 with the defaults, the
    // pressure is 0 and the raw count is 4096, which gives "d02000010000010".
    return "d" + QString::asprintf("%02X%X%X%06X%04X", mode, phase, judgement, raw, opt.zero).toLatin1();
}

QByteArray escaped(const QByteArray &bytes) {
    QByteArray out;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        // The backslash is escaped too, so each logged \x sequence stands for exactly one byte; CR
        // LF is logged as \x0D\x0A.
        if (u >= 0x20 && u < 0x7F && c != '\\')
            out += c;
        else
            out += QByteArray("\\x") + QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
    }
    return out;
}

QByteArray randomPrintable(QRandomGenerator &random, int count) {
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += static_cast<char>(random.bounded(0x21, 0x7F));
    return out;
}

const QList<QByteArray> &GarbageRotation::kinds() {
    static const QList<QByteArray> list{"random", "wrong-echo", "wrong-length",
                                        "nul",    "short",      "unterminated"};
    return list;
}

GarbageRotation::Reply GarbageRotation::next(const QByteArray &command, const QByteArray &validLine) {
    // n counts every reply, valid ones included. n = 1 gives kind 0 (random), n = 3 gives
    // wrong-echo, and n = 13 comes back to random.
    const int n = m_answered++;
    if (n % 2 == 0) return {validLine + "\r\n", {}};
    const QByteArray kind = kinds()[(n / 2) % kinds().size()];
    const bool status = command == "d";
    QByteArray bytes;
    if (kind == "random") {
        // 16-30 bytes whose first is neither echo letter: no command can accept them by chance.
        bytes = randomPrintable(m_random, m_random.bounded(16, 31));
        // Redraws only the first byte until it is neither echo letter; the rest of the line stays
        // as drawn.
        while (bytes[0] == 'd' || bytes[0] == 'r')
            bytes[0] = static_cast<char>(m_random.bounded(0x21, 0x7F));
        bytes += "\r\n";
    } else if (kind == "wrong-echo") {
        // A status reply starts with 'x' and an r8 or r7 reply with 'd', so the payload is right
        // but the echo is not.
        bytes = (status ? QByteArray("x") : QByteArray("d")) + validLine.mid(1) + "\r\n";
    } else if (kind == "wrong-length") {
        if (status) // alternately one character short and one too many
            bytes = (m_statusWrongLength++ % 2 == 0 ? validLine.left(14) : validLine + "0") + "\r\n";
        else if (command == "r8")
            bytes = validLine + "0\r\n";
        else
            bytes = validLine.left(2 + 39) + "\r\n";
    } else if (kind == "nul") {
        // A NUL after the first three characters makes the line one byte longer and puts a control
        // byte inside the payload.
        bytes = validLine.left(3) + QByteArray(1, '\0') + validLine.mid(3) + "\r\n";
    } else if (kind == "short") {
        // The bare echo of the command, with no payload.
        bytes = command + "\r\n";
    } else { // unterminated: the right text, but the line never ends
        // No CR LF, so a reader waiting for the line end never gets one from this reply.
        bytes = validLine;
    }
    return {bytes, kind};
}

} // namespace tester
