#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

class QFrame;
class QLabel;
class QProgressBar;

// Colour level of the progress bar: 0 below 70 % of the maximum, 1 from 70 %, 2 from 90 %.
// A maximum of 0 or less has no share to speak of and stays at level 0.
int progressLevel(int position, int maximum);

// The small always-on-top window that a save or load shows while it works on the user-interface
// thread. Its two operations let pending events run, so the rest of the program keeps repainting;
// progress is throttled to one update a second so that callers may report after every cell.
class TDownloadForm : public QWidget {
    Q_OBJECT
public:
    // Microseconds from an arbitrary origin; GetTickCountUs unless a test installed another.
    using MicrosecondClock = std::function<int64_t()>;

    explicit TDownloadForm(QWidget *parent = nullptr);

    // The message line shows text; then pending events run.
    void SetMessage(const QString &text);
    // Shows position of maximum, at most once a second: within a second of the last shown update
    // (or when the clock went back) a call that is not the completion (position == maximum) does
    // nothing at all, not even run events. A shown update runs pending events.
    void SetProgress(int position, int maximum);

    // The clock reading of the last shown progress update; 0 when created and on every show. The
    // clock counts from boot, so the first update after a show is always more than a second later.
    int64_t LastProgressUs = 0;

    QLabel *Label1 = nullptr;
    QProgressBar *AdvProgressBar1 = nullptr;

    // Replaces the clock for every progress window; an empty function restores GetTickCountUs.
    // Returns the clock that was in force.
    static MicrosecondClock setClock(MicrosecondClock clock);
    // The chunk colour of each level of progressLevel.
    static QColor levelColour(int level);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void applyLevel(int level);

    QFrame *m_panel = nullptr;
    int m_level = -1;
};

// The progress window of the save or load that is running, or null. Save and load report their
// progress only while it is set.
extern TDownloadForm *DownloadForm;

// Opens the progress window for one command: creates it without owner, stores it in DownloadForm,
// shows it, sets the title (an empty title keeps "Running...") and repaints it. On destruction,
// whichever way the command leaves, the window is closed and freed and DownloadForm is restored
// (null, unless commands were nested).
class DownloadFormScope {
public:
    explicit DownloadFormScope(const QString &title = {});
    ~DownloadFormScope();
    DownloadFormScope(const DownloadFormScope &) = delete;
    DownloadFormScope &operator=(const DownloadFormScope &) = delete;

    TDownloadForm *form() const { return m_form; }
    TDownloadForm *operator->() const { return m_form; }

private:
    TDownloadForm *m_form;
    TDownloadForm *m_previous;
};
