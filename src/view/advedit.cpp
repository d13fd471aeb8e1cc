/*
 * Keeps the raw text and redraws after every setter. Empty text shows nothing, non-numeric text
 * shows as given without the suffix, and a number gets the precision and the suffix.
 */
#include "advedit.h"

#include "numtext.h"

TAdvEdit::TAdvEdit(QWidget *parent) : QLineEdit(parent) {
    setReadOnly(true);
}

void TAdvEdit::setValueText(const QString &text) {
    m_raw = text;
    render();
}

void TAdvEdit::setSuffix(const QString &suffix) {
    m_suffix = suffix;
    render();
}

void TAdvEdit::setPrecision(int decimals) {
    m_precision = decimals;
    render();
}

void TAdvEdit::render() {
    if (m_raw.isEmpty()) {
        setText(QString());
        return;
    }
    QString plain = m_raw;
    // Commas are dropped before parsing, so "1,234.5" reads as 1234.5.
    plain.remove(QLatin1Char(','));
    bool numeric = false;
    const double v = plain.toDouble(&numeric);
    if (!numeric) {
        setText(m_raw);
        return;
    }
    const bool thousands = m_raw.contains(QLatin1Char(',')) || m_precision >= 0;
    // With precision -1 the raw text, commas included, is shown with the suffix appended.
    QString shown = m_precision >= 0 ? FormatFixed(v, m_precision, thousands) : m_raw;
    setText(shown + m_suffix);
}
