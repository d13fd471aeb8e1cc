#pragma once

#include <QString>

class QPrinter;

// The wait cursor for the length of a step, restored on every way out.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// Every modal interaction of the program (question, error box, file and folder choice, print dialog)
// goes through the current Interaction, so that tests can answer from a script instead of a person.
// The default is QtInteraction: standard Qt dialogs and message boxes with standard buttons only,
// so that an outside driver can operate them.
class Interaction {
public:
    virtual ~Interaction() = default;

    // Question with OK and Cancel; true exactly when OK was chosen (closing the box is Cancel).
    virtual bool question(const QString &text, const QString &caption) = 0;
    // Error box with a single OK button.
    virtual void error(const QString &text, const QString &caption) = 0;
    // File name to save to, or empty when cancelled. dir may hold a proposed file name.
    virtual QString saveFileName(const QString &caption, const QString &dir, const QString &filter) = 0;
    // Existing file to open, or empty when cancelled.
    virtual QString openFileName(const QString &caption, const QString &dir, const QString &filter) = 0;
    // Existing folder, or empty when cancelled.
    virtual QString folder(const QString &caption, const QString &dir) = 0;
    // Print dialog over printer; true when the user accepted it (printer then holds the choice).
    virtual bool print(QPrinter &printer) = 0;

    // The instance in force; QtInteraction unless a test installed another.
    static Interaction &current();
    // Installs interaction (not owned; nullptr restores the Qt one). Returns the previous one.
    static Interaction *setCurrent(Interaction *interaction);
};

// The real interaction: Qt dialogs, modal to the active window.
class QtInteraction : public Interaction {
public:
    bool question(const QString &text, const QString &caption) override;
    void error(const QString &text, const QString &caption) override;
    QString saveFileName(const QString &caption, const QString &dir, const QString &filter) override;
    QString openFileName(const QString &caption, const QString &dir, const QString &filter) override;
    QString folder(const QString &caption, const QString &dir) override;
    bool print(QPrinter &printer) override;
};

// Installs an Interaction for the lifetime of the guard and restores the previous one afterwards.
class InteractionGuard {
public:
    explicit InteractionGuard(Interaction *interaction) : m_previous(Interaction::setCurrent(interaction)) {}
    ~InteractionGuard() { Interaction::setCurrent(m_previous); }
    InteractionGuard(const InteractionGuard &) = delete;
    InteractionGuard &operator=(const InteractionGuard &) = delete;

private:
    Interaction *m_previous;
};
