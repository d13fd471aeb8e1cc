#pragma once

#include <QScrollBar>

// A scroll bar with a proportional thumb described as the chart navigation thinks of it:
// limits Min..Max cover the whole range, PageSize is the visible part, and Position runs from
// Min to Max - PageSize. Changing the position, by the user or by the program, raises Change
// synchronously; the owner's `updating` mark lets it ignore its own changes.
class TPropScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit TPropScrollBar(QWidget *parent = nullptr);
    explicit TPropScrollBar(Qt::Orientation orientation, QWidget *parent = nullptr);

    int Min() const { return m_min; }
    int Max() const { return m_max; }
    int PageSize() const { return m_page; }
    int Position() const { return value(); }
    int SmallChange() const { return singleStep(); }
    int LargeChange() const { return m_largeChange; }

    void setMin(int v);
    void setMax(int v);
    void setPageSize(int v);
    // Kept within Min..Max - PageSize.
    void setPosition(int v);
    void setSmallChange(int v) { setSingleStep(v); }
    void setLargeChange(int v);

    // Set while the program changes the bar; the change handlers do nothing then.
    bool updating = false;

signals:
    void Change();

private:
    void applyRange();
    int m_min = 0;
    int m_max = 100;
    int m_page = 0;
    int m_largeChange = 1;
};

// Sets a bar's updating mark for the lifetime of the guard, and clears it on every way out.
class UpdatingMark {
public:
    explicit UpdatingMark(TPropScrollBar *bar) : m_bar(bar) { m_bar->updating = true; }
    ~UpdatingMark() { m_bar->updating = false; }
    UpdatingMark(const UpdatingMark &) = delete;
    UpdatingMark &operator=(const UpdatingMark &) = delete;

private:
    TPropScrollBar *m_bar;
};
