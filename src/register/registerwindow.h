#pragma once

#include "inspectionrecord.h"
#include "registerindex.h"

#include <QSortFilterProxyModel>
#include <QTranslator>
#include <QWidget>

#include <atomic>
#include <memory>
#include <thread>

class QComboBox;
class QFileSystemWatcher;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QStandardItemModel;
class QTableView;
class QTimer;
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
// read off the user-interface thread by ReadInspectionRecord, with the rows of files that did not
// change taken from the index in the cache folder. The folders are watched: a workbook saved,
// replaced or removed there shows in the list by itself.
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
    // The folders added in the window (the remembered ones), which RemoveFolderTB offers.
    QStringList addedFolders() const;
    bool isReading() const { return m_reader.joinable(); }
    // The program Open starts with each selected workbook: veskaro beside this program unless set.
    void setMainProgram(const QString &program) { m_mainProgram = program; }
    // Writes the shown rows as CSV (UTF-8 with BOM, ISO dates); false with a reason when it cannot.
    bool exportCsv(const QString &path, QString *reason) const;

public slots:
    // Reads the folders again: the rows of unchanged files stay, changed and new files are read,
    // and the rows of files gone leave the list once the whole listing is known.
    void refresh();
    // Stops the reading; the rows read so far stay.
    void cancelReading();

signals:
    void readingFinished();

private:
    QString text(const char *source) const;
    void addRows(int generation, const std::vector<RegisterEntry> &rows, int done, int total);
    void setRow(int row, const RegisterEntry &entry);
    void finishReading(int generation, const QStringList &paths, const QStringList &folders, bool complete);
    void stopReader();
    void updateTotals();
    void addJudgement(const QString &name);
    QList<int> selectedRecords() const;
    void openSelected();
    void reportSelected();
    void exportShown();
    void addFolder();
    void removeFolder(const QString &folder);
    void updateRemoveMenu();
    void storeAddedFolders(const QStringList &list);

    int m_langType;
    QString m_mainProgram;
    QTranslator m_translator;
    std::vector<RegisterEntry> m_records; // by source row
    QHash<QString, int> m_rowOfPath;
    QStandardItemModel *m_model;
    RegisterFilter *m_filter;
    QTableView *m_view;
    QLineEdit *m_filterEdit;
    QDateEdit *m_fromDate, *m_toDate;
    QComboBox *m_judgement;
    QLabel *m_totals;
    QProgressBar *m_progress;
    QToolButton *m_refresh, *m_open, *m_report, *m_export, *m_addFolder, *m_removeFolder, *m_cancel;
    QStringList m_missing; // folders named but not there
    QFileSystemWatcher *m_watcher;
    QTimer *m_rescan; // a burst of changes in the folders gives one reading, when it is over
    bool m_rescanWanted = false;
    bool m_columnsFitted = false;
    std::thread m_reader;
    std::shared_ptr<std::atomic<bool>> m_stop;
    int m_generation = 0;
};
