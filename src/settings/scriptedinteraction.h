#pragma once

#include "interaction.h"

#include <QList>
#include <QStringList>

// An Interaction for tests: records every request and answers from a queue written beforehand.
// Error boxes need no answer. A request whose answer is missing, or whose queued answer is of
// another kind, gets the cancelling answer and is listed in unexpected().
class ScriptedInteraction : public Interaction {
public:
    enum class Kind { Question, Error, SaveFileName, OpenFileName, Folder, Print };

    struct Request {
        Kind kind;
        QString text; // message text (Question, Error)
        QString caption;
        QString dir; // proposed folder or file (file and folder requests)
        QString filter;
    };

    // Script: answers are taken in order.
    void answerQuestion(bool ok) { m_answers.append({Kind::Question, ok, {}}); }
    // An empty path cancels the dialog.
    void answerSaveFileName(const QString &path) {
        m_answers.append({Kind::SaveFileName, !path.isEmpty(), path});
    }
    void answerOpenFileName(const QString &path) {
        m_answers.append({Kind::OpenFileName, !path.isEmpty(), path});
    }
    void answerFolder(const QString &path) { m_answers.append({Kind::Folder, !path.isEmpty(), path}); }
    // Accepting with a pdfPath sends the printout to that PDF file instead of a printer.
    void answerPrint(bool accept, const QString &pdfPath = {}) {
        m_answers.append({Kind::Print, accept, pdfPath});
    }

    const QList<Request> &requests() const { return m_requests; }
    QStringList unexpected() const { return m_unexpected; }
    // True when every scripted answer has been used.
    bool scriptDone() const { return m_answers.isEmpty(); }

    bool question(const QString &text, const QString &caption) override;
    void error(const QString &text, const QString &caption) override;
    QString saveFileName(const QString &caption, const QString &dir, const QString &filter) override;
    QString openFileName(const QString &caption, const QString &dir, const QString &filter) override;
    QString folder(const QString &caption, const QString &dir) override;
    bool print(QPrinter &printer) override;

private:
    struct Answer {
        Kind kind;
        bool accept;
        QString path;
    };
    Answer take(const Request &request);

    QList<Answer> m_answers;
    QList<Request> m_requests;
    QStringList m_unexpected;
};
