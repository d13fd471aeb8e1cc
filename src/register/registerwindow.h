#pragma once

#include "inspectionrecord.h"

#include <QSortFilterProxyModel>
#include <QTranslator>
#include <QWidget>

#include <atomic>
#include <memory>
#include <thread>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QStandardItemModel;
class QTableView;
class QToolButton;

// Hides the rows that the filter text, the date range or the judgement leave out.
class RegisterFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setText(const QString &text);
    void setDates(const QDate &from, const QDate &to);
    void setJudgement(const QString &name); // empty: every judgement

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString m_text, m_judgement;
    QDate m_from, m_to;
};

// The inspection register: every workbook under the data folder and the remembered folders,
// read off the user-interface thread by ReadInspectionRecord.
class RegisterWindow : public QWidget {
    Q_OBJECT
public:
    enum Column {
        FileColumn,
        DateColumn,
        SiteColumn,
        BuildingColumn,
        InspectorColumn,
        ModeColumn,
        JudgementColumn,
        UnitColumn,
        SamplesColumn,
        DurationColumn,
        MaximumColumn,
        MinimumColumn,
        JudgeChangeColumn,
        SealColumn,
        ColumnCount
    };

    // langType: the language the main program's load is in (decides "another language").
    explicit RegisterWindow(int langType, QWidget *parent = nullptr);
    ~RegisterWindow() override;

    // The folders read: the data folder first, then the remembered ones.
    QStringList folders() const;
    bool isReading() const { return m_reader.joinable(); }
    // Writes the shown rows as CSV (UTF-8 with BOM, ISO dates); false with a reason when it cannot.
    bool exportCsv(const QString &path, QString *reason) const;

public slots:
    void refresh();

signals:
    void readingFinished();

private:
    QString text(const char *source) const;
    void addRecord(int generation, const QString &root, const InspectionRecord &record, int done, int total);
    void finishReading(int generation);
    void stopReader();
    void updateTotals();
    void addJudgement(const QString &name);
    QList<int> selectedRecords() const;
    void openSelected();
    void reportSelected();
    void exportShown();
    void addFolder();

    int m_langType;
    QTranslator m_translator;
    std::vector<InspectionRecord> m_records; // by source row
    QStandardItemModel *m_model;
    RegisterFilter *m_filter;
    QTableView *m_view;
    QLineEdit *m_filterEdit;
    QDateEdit *m_fromDate, *m_toDate;
    QComboBox *m_judgement;
    QLabel *m_totals;
    QProgressBar *m_progress;
    QToolButton *m_refresh, *m_open, *m_report, *m_export, *m_addFolder;
    std::thread m_reader;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    int m_generation = 0;
};
