/*
 * Each dialog call is turned into a Request and passed to take, which records it and returns the
 * front queued answer only when that answer is of the same kind. Error boxes are recorded directly
 * and never consume an answer. Tests read back requests(), unexpected() and scriptDone()
 * afterwards.
 */
#include "scriptedinteraction.h"

#include <QPrinter>

ScriptedInteraction::Answer ScriptedInteraction::take(const Request &request) {
    m_requests.append(request);
    // Only the front answer is compared. A mismatched answer stays queued, so if a Folder answer
    // sits first, a Question gets cancelled and the next Folder request still receives it.
    if (!m_answers.isEmpty() && m_answers.first().kind == request.kind) return m_answers.takeFirst();
    m_unexpected.append(QStringLiteral("request %1 (%2: %3) found no matching answer")
                            .arg(int(request.kind))
                            .arg(request.caption, request.text.isEmpty() ? request.dir : request.text));
    // The cancelling answer: not accepted, with an empty path, so file and folder requests return
    // an empty string.
    return {request.kind, false, {}};
}

bool ScriptedInteraction::question(const QString &text, const QString &caption) {
    return take({Kind::Question, text, caption, {}, {}}).accept;
}

void ScriptedInteraction::error(const QString &text, const QString &caption) {
    m_requests.append({Kind::Error, text, caption, {}, {}});
}

QString ScriptedInteraction::saveFileName(const QString &caption, const QString &dir, const QString &filter) {
    return take({Kind::SaveFileName, {}, caption, dir, filter}).path;
}

QString ScriptedInteraction::openFileName(const QString &caption, const QString &dir, const QString &filter) {
    return take({Kind::OpenFileName, {}, caption, dir, filter}).path;
}

QString ScriptedInteraction::folder(const QString &caption, const QString &dir) {
    return take({Kind::Folder, {}, caption, dir, {}}).path;
}

bool ScriptedInteraction::print(QPrinter &printer) {
    const Answer a = take({Kind::Print, {}, {}, {}, {}});
    // Accepting without a path leaves the printer's settings untouched.
    if (a.accept && !a.path.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(a.path);
    }
    return a.accept;
}
