#pragma once

#include "inspectionbook.h"
#include "xlsworkbook.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace Ui {
class THistoryForm;
}

// The grid of the history window as a table model, so the window's view shows it without a
// copy of its texts.
class THistoryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit THistoryModel(THistoryGrid &grid, QObject *parent = nullptr)
        : QAbstractTableModel(parent), m_grid(grid) {}
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 4; }
    QVariant data(const QModelIndex &index, int role) const override;
    void reset() {
        beginResetModel();
        m_rows = m_grid.rowCount();
        endResetModel();
    }
    // Tells the views about rows added to the grid since they last heard.
    void publishRows() {
        const int n = m_grid.rowCount();
        if (n < m_rows) {
            reset();
        } else if (n > m_rows) {
            beginInsertRows({}, m_rows, n - 1);
            m_rows = n;
            endInsertRows();
        }
    }

private:
    THistoryGrid &m_grid;
    // The rows the views know of. Rows added while no view shows them are announced in one go
    // when one does: a save adds thousands to the hidden window.
    int m_rows = 0;
};

// The communication history window: never shown, it holds the grid that is the inspection
// workbook's image in memory, its header values and the result flags of the last save and load.
// Its save writes the grid as a workbook; its load imports one and checks its language and code.
class THistoryForm : public QWidget {
    Q_OBJECT
public:
    // dataFolder: where the file dialogs start (the settings' data folder, worked out anew).
    explicit THistoryForm(std::function<QString()> dataFolder, QWidget *parent = nullptr);
    ~THistoryForm() override;

    // With wipe every cell and merge goes; otherwise the header layout with one empty sample row.
    void ResetHistory(int language, bool wipe);
    void AddHistoryRow(int phase, TDateTime time, double value);
    // Labels, header values and code, then the save dialog and the file; SaveOk when written.
    void SaveTBClick();
    // Starts filling the inspection sheet, on a worker thread, from the samples that the
    // AddHistoryRow calls to follow will add to a grid without sample rows yet; StartSave then
    // has the same worker write the workbook once the header is final. A row other than those
    // announced, or any reset, drops it (StartSave then fills the sheet from the grid).
    void PrepareSheet(std::vector<_data_item> samples);
    // SaveTBClick with the file written on a worker thread, so the caller can do other work
    // meanwhile: the save is over, and SaveOk tells how it went, once FinishSave returns.
    void StartSave();
    bool Saving() const { return m_write.valid(); }
    void FinishSave();
    // Open dialog, import, language and code checks; LoadOk when the file passed.
    void LoadTBClick();
    // The load of a chosen file without the dialog: the same import and checks as LoadTBClick.
    void LoadFile(const QString &path);
    void CloseTBClick() { hide(); }

    // Changing the grid through it drops the sample rows the last load read.
    THistoryGrid &grid() {
        m_loadedRowsValid = false;
        return m_grid;
    }
    const THistoryGrid &grid() const { return m_grid; }
    // The sample rows of the grid as the last successful load read them (ReadSampleRows),
    // handed over once; read anew when the grid changed since.
    SampleRows TakeSampleRows() {
        SampleRows rows = m_loadedRowsValid ? std::move(m_loadedRows) : ReadSampleRows(m_grid);
        m_loadedRowsValid = false;
        m_loadedRows = {};
        return rows;
    }
    Ui::THistoryForm *ui() { return m_ui.get(); }
    // The file chosen in the last save or load dialog; empty after a cancelled save dialog.
    QString fileName;

    // Progress reporting while a save or load runs (both empty when no progress window is up).
    std::function<void(const QString &text)> onMessage;
    std::function<void(int position, int maximum)> onProgress;

    int HeaderLanguage = 0;
    QString HeaderSite, HeaderBuilding, HeaderInspector;
    int HeaderMode = 0;
    QString HeaderModeName;
    int HeaderJudgement = 0;
    QString HeaderJudgementName;
    QString HeaderNotes;
    int HeaderUnit = 0;
    bool HeaderShortTable = false;
    int RowCounter = 0;
    bool HasRows = false;
    bool LoadOk = false;
    bool SaveOk = false;

    // The fixed pauses of save and load let the inspector see the progress window; a benchmark
    // leaves them out.
    static void setPausesEnabled(bool on);
    static void pause(int ms);

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Everything of a save up to the chosen file name; false when it stopped there (with its
    // message, or the dialog cancelled). headerDone runs once every cell but the code is set.
    bool prepareSave(const std::function<void()> &headerDone = {});
    void finishSave(bool written);
    // The grid as the only sheet of a new workbook that replaces whatever file is at path (the
    // earlier file stays until the new one is complete). Touches nothing of the window, so it
    // may run on any thread.
    static bool writeWorkbook(const THistoryGrid &grid, const QString &path, const QString &sheetName);
    void progress(int position, int maximum) {
        if (onProgress) onProgress(position, maximum);
    }

    SampleRows m_loadedRows;
    bool m_loadedRowsValid = false;
    std::unique_ptr<Ui::THistoryForm> m_ui;
    std::function<QString()> m_dataFolder;
    THistoryGrid m_grid;
    THistoryModel *m_model = nullptr;
    // The prepared save: its worker, what it fills the sheet from, and where the header and
    // file name reach it.
    struct PendingWrite {
        THistoryGrid header;
        QString path;
        QString sheetName;
    };
    void dropPrepared();
    std::future<bool> m_prepared;
    std::shared_ptr<const std::vector<_data_item>> m_preparedSamples;
    bool m_preparedMerged = false;
    std::promise<PendingWrite> m_finish;
    // Ends once it has freed the sheet it wrote, after the outcome is known.
    std::thread m_worker;
    std::future<bool> m_write;
};
