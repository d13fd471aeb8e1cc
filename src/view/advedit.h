#pragma once

#include <QLineEdit>

// A read-only value field: a number shown with a fixed number of decimals and the unit
// suffix, any other text shown as it is. Setting the text through setValueText reformats it
// whenever the precision or the suffix changes, so a unit change re-renders what is shown.
class TAdvEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TAdvEdit(QWidget *parent = nullptr);

    // The text as given, before the suffix and precision are applied.
    QString valueText() const { return m_raw; }
    void setValueText(const QString &text);

    QString suffix() const { return m_suffix; }
    void setSuffix(const QString &suffix);
    // Decimals of a numeric text; -1 shows numbers as given.
    int precision() const { return m_precision; }
    void setPrecision(int decimals);

private:
    void render();
    QString m_raw;
    QString m_suffix;
    int m_precision = -1;
};
