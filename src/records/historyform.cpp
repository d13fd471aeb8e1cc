#include "historyform.h"

#include "ui_historyform.h"

#include "interaction.h"
#include "language.h"
#include "reconst.h"
#include "utils.h"
#include "xlsfile.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

bool g_pauses = true;

int toIntOr(const QString &text, int fallback) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : fallback;
}

const QString FileFilter = QStringLiteral("xls(*.xls)");

// The result of a step that ends within moments. The waiting thread stays on its core for a
// while before it sleeps: woken from sleep, a thread may wait milliseconds for a core.
template <typename T> T spinGet(std::future<T> &f) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    return f.get();
}

// A new workbook with the grid as its inspection sheet, made on a worker from a copy of the grid.
std::future<std::unique_ptr<xls::Workbook>> fillOnWorker(const THistoryGrid &grid, const QString &sheetName) {
    return std::async(std::launch::async, [grid, sheetName] {
        auto book = std::make_unique<xls::Workbook>();
        FillSheet(grid, *book, book->addSheet(sheetName));
        book->setActiveSheet(0);
        return book;
    });
}

} // namespace

QVariant THistoryModel::data(const QModelIndex &index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_rows) return {};
    return m_grid.cell(index.column(), index.row());
}

THistoryForm::THistoryForm(std::function<QString()> dataFolder, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), m_ui(std::make_unique<Ui::THistoryForm>()),
      m_dataFolder(std::move(dataFolder)) {
    m_ui->setupUi(this);
    m_model = new THistoryModel(m_grid, this);
    m_ui->SG->setModel(m_model);
    connect(m_ui->CloseTB, &QToolButton::clicked, this, &THistoryForm::CloseTBClick);
    connect(m_ui->SaveTB, &QToolButton::clicked, this, &THistoryForm::SaveTBClick);
    connect(m_ui->LoadTB, &QToolButton::clicked, this, &THistoryForm::LoadTBClick);
    ResetHistory(1041, false);
}

THistoryForm::~THistoryForm() {
    dropPrepared();
    if (m_write.valid()) m_write.wait();
    if (m_worker.joinable()) m_worker.join();
    m_grid.wipe();
}

void THistoryForm::setPausesEnabled(bool on) {
    g_pauses = on;
}

void THistoryForm::pause(int ms) {
    if (!g_pauses) return;
    // The window keeps painting during the pause.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void THistoryForm::showEvent(QShowEvent *event) {
    m_model->publishRows();
    QWidget::showEvent(event);
}

void THistoryForm::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange) m_ui->retranslateUi(this);
    QWidget::changeEvent(event);
}

void THistoryForm::ResetHistory(int language, bool wipe) {
    dropPrepared();
    m_loadedRowsValid = false;
    HeaderLanguage = language;
    SaveOk = HasRows = LoadOk = false;
    if (wipe) {
        m_grid.wipe();
        m_model->reset();
        return;
    }
    m_grid.setRowCount(THistoryGrid::HeaderRows + 1);
    RowCounter = 0;
    m_grid.clearCells();
    const char *titles[] = {"No.", "Mode", "Time", "Value"};
    for (int c = 0; c < 4; ++c)
        m_grid.setCell(c, THistoryGrid::CodeRow, QString::fromLatin1(titles[c]));
    if (!m_grid.hasMerges()) m_grid.makeMerges();
    m_model->reset();
}

void THistoryForm::AddHistoryRow(int phase, TDateTime time, double value) {
    if (m_prepared.valid()) {
        // The sheet being filled holds the samples announced; any other row makes it wrong.
        const auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
        const size_t i = size_t(RowCounter);
        const std::vector<_data_item> &announced = *m_preparedSamples;
        if (i >= announced.size() || announced[i].phase != phase || !same(announced[i].time, time) ||
            !same(announced[i].value, value))
            dropPrepared();
    }
    m_loadedRowsValid = false;
    ++RowCounter;
    const int r = THistoryGrid::HeaderRows + RowCounter - 1;
    FillSampleRow(m_grid, r, RowCounter, phase, time, value);
    HasRows = true;
    // The view follows the newest row only while it is on screen; hidden, that would only cost.
    if (m_ui->SG->isVisible()) {
        m_model->publishRows();
        if (m_ui->CheckBox1->isChecked()) m_ui->SG->setCurrentIndex(m_model->index(r, 0));
    }
}

void THistoryForm::SaveTBClick() {
    SaveOk = false;
    dropPrepared();
    if (!prepareSave()) return;
    WaitCursor wait;
    finishSave(writeWorkbook(m_grid, fileName, Reconst::text(ResId::TESTERTITLE)));
}

void THistoryForm::PrepareSheet(std::vector<_data_item> samples) {
    dropPrepared();
    if (RowCounter != 0) return;
    THistoryGrid header;
    for (int r = 0; r < THistoryGrid::HeaderRows; ++r)
        for (int c = 0; c < THistoryGrid::Columns; ++c)
            header.setCell(c, r, m_grid.cellView(c, r));
    if (m_grid.hasMerges()) header.makeMerges();
    m_preparedMerged = m_grid.hasMerges();
    m_preparedSamples = std::make_shared<const std::vector<_data_item>>(std::move(samples));
    m_finish = std::promise<PendingWrite>();
    std::promise<bool> written;
    m_prepared = written.get_future();
    if (m_worker.joinable()) m_worker.join();
    // One worker for the whole save: it fills the sheet, waits for the final header and the
    // file name, and writes the workbook. It tells the outcome before it frees the sheet.
    m_worker = std::thread([samples = m_preparedSamples, header = std::move(header),
                            pending = m_finish.get_future(), written = std::move(written)]() mutable {
        // Nothing may escape a thread: a failure (out of memory, say) is the save's failure.
        std::unique_ptr<xls::Workbook> book;
        bool ok = false;
        try {
            book = std::make_unique<xls::Workbook>();
            xls::Sheet &sheet = book->addSheet(QString());
            FillSheetFromSamples(header, *samples, *book, sheet);
            book->setActiveSheet(0);
            // Given up when the save went another way, or not at all.
            const PendingWrite write = spinGet(pending);
            sheet.setName(write.sheetName);
            FillSheetHeader(write.header, THistoryGrid::HeaderRows + int(samples->size()), *book, sheet);
            ok =
                QDir().mkpath(QFileInfo(write.path).absolutePath()) && xls::writeFile(*book, write.path).ok();
        } catch (...) {
            ok = false;
        }
        written.set_value(ok);
    });
}

void THistoryForm::dropPrepared() {
    if (!m_prepared.valid()) return;
    // The worker may be waiting for the header: a promise given up lets it end.
    m_finish = std::promise<PendingWrite>();
    if (m_worker.joinable()) m_worker.join();
    m_prepared = {};
    m_preparedSamples.reset();
}

void THistoryForm::StartSave() {
    SaveOk = false;
    const QString sheetName = Reconst::text(ResId::TESTERTITLE);
    const bool prepared = m_prepared.valid() && size_t(RowCounter) == m_preparedSamples->size() &&
                          m_grid.rowCount() == THistoryGrid::HeaderRows + RowCounter &&
                          m_grid.hasMerges() == m_preparedMerged;
    if (!prepared) dropPrepared();
    // Without a prepared sheet, it is filled on a worker from a copy of the grid from the moment
    // the header values are in, while the code is worked out and the file chosen; its header
    // rows are written again once they are final.
    std::future<std::unique_ptr<xls::Workbook>> filled;
    const auto fillSheet = [&] {
        if (!prepared) filled = fillOnWorker(m_grid, sheetName);
    };
    if (!prepareSave(fillSheet)) {
        dropPrepared();
        return;
    }
    THistoryGrid header;
    for (int r = 0; r < THistoryGrid::HeaderRows; ++r)
        for (int c = 0; c < THistoryGrid::Columns; ++c)
            header.setCell(c, r, m_grid.cellView(c, r));
    if (m_grid.hasMerges()) header.makeMerges();
    if (prepared) {
        m_finish.set_value({std::move(header), fileName, sheetName});
        m_write = std::move(m_prepared);
        m_preparedSamples.reset();
        return;
    }
    m_write =
        std::async(std::launch::async, [book = std::move(filled), header = std::move(header),
                                        rows = m_grid.rowCount(), path = fileName, sheetName]() mutable {
            const std::unique_ptr<xls::Workbook> b = book.get();
            xls::Sheet &sheet = b->sheet(0);
            sheet.setName(sheetName);
            FillSheetHeader(header, rows, *b, sheet);
            return QDir().mkpath(QFileInfo(path).absolutePath()) && xls::writeFile(*b, path).ok();
        });
}

void THistoryForm::FinishSave() {
    if (!m_write.valid()) return;
    WaitCursor wait;
    finishSave(spinGet(m_write));
}

void THistoryForm::finishSave(bool written) {
    if (!written) {
        ErrorMessage(Reconst::text(ResId::WriteFileError), Reconst::text(ResId::ErrorMessage_Sub));
        return;
    }
    SaveOk = true;
}

bool THistoryForm::prepareSave(const std::function<void()> &headerDone) {
    if (!HasRows) {
        ErrorMessage(Reconst::text(ResId::WriteFileError), Reconst::text(ResId::ErrorMessage_Sub));
        return false;
    }
    const int rows = m_grid.rowCount();
    if (onMessage) onMessage(Reconst::text(ResId::CaptionSaveing));
    progress(0, rows);

    const auto labels = HeaderLabels(HeaderLanguage, HeaderShortTable);
    for (int r = 0; r < 9; ++r)
        m_grid.setCell(0, r, labels[size_t(r)]);
    m_grid.setCell(1, 0, m_grid.cell(2, THistoryGrid::HeaderRows));
    m_grid.setCell(1, 1, HeaderSite);
    m_grid.setCell(1, 2, HeaderBuilding);
    m_grid.setCell(1, 3, HeaderInspector);
    m_grid.setCell(1, 4, QString::number(HeaderMode));
    m_grid.setCell(2, 4, HeaderModeName);
    m_grid.setCell(1, 5, QString::number(HeaderJudgement));
    m_grid.setCell(2, 5, HeaderJudgementName);
    m_grid.setCell(1, 6, HeaderNotes);
    m_grid.setCell(1, 7, QString::number(HeaderUnit));
    m_grid.setCell(2, 7, HeaderUnit == 0 ? QStringLiteral("KPa") : QStringLiteral("Kgf/cm2"));
    m_grid.setCell(1, 8, QString());

    if (headerDone) headerDone();
    const QString code = WorkbookCode(m_grid, [&](int row) { progress(row, rows); });
    if (code.isEmpty()) {
        ErrorMessage(Reconst::text(ResId::WriteFileError), Reconst::text(ResId::ErrorMessage_Sub));
        return false;
    }
    pause(200);
    m_grid.setCell(1, 8, code);
    m_model->reset();

    const QString folder = m_dataFolder ? m_dataFolder() : QString();
    const QString proposed =
        folder + ProposedFileName(m_grid.cell(1, 0), HeaderSite, HeaderBuilding, HeaderInspector);
    fileName = Interaction::current().saveFileName(QString(), proposed, FileFilter);
    if (fileName.isEmpty()) return false;
    if (QFileInfo(fileName).suffix().isEmpty()) fileName += QStringLiteral(".xls");
    progress(50, 100);
    QCoreApplication::processEvents();
    return true;
}

bool THistoryForm::writeWorkbook(const THistoryGrid &grid, const QString &path, const QString &sheetName) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    xls::Workbook book;
    FillSheet(grid, book, book.addSheet(sheetName));
    book.setActiveSheet(0);
    return xls::writeFile(book, path).ok();
}

void THistoryForm::LoadTBClick() {
    LoadOk = false;
    const QString folder = m_dataFolder ? m_dataFolder() : QString();
    const QString path = Interaction::current().openFileName(QString(), folder, FileFilter);
    if (path.isEmpty()) return;
    LoadFile(path);
}

void THistoryForm::LoadFile(const QString &path) {
    LoadOk = false;
    fileName = path;
    WaitCursor wait;
    ResetHistory(HeaderLanguage, false);
    auto refuse = [this](const QString &text) {
        ErrorMessage(text, Reconst::text(ResId::ErrorMessage_Sub));
        ResetHistory(HeaderLanguage, false);
    };
    // The code is worked out from the sheet on a worker while the sheet goes into the grid and
    // the sample rows are read here. The worker starts now and waits for the sheet on its core,
    // so that it runs at once when the sheet is there.
    xls::Workbook book;
    std::promise<const xls::Sheet *> sheetRead;
    std::future<QString> sheetCode =
        std::async(std::launch::async, [sheet = sheetRead.get_future()]() mutable {
            const xls::Sheet *s = spinGet(sheet);
            return s ? SheetCode(*s) : QString();
        });
    // Whatever way this ends, the worker is done with the sheet before it goes.
    auto releaseWorker = qScopeGuard([&] {
        try {
            sheetRead.set_value(nullptr);
        } catch (const std::future_error &) {
        }
        if (sheetCode.valid()) sheetCode.wait();
    });
    const bool read = xls::readFile(path, &book).ok() && book.sheetCount() > 0;
    if (read) {
        // Put in order here, once: looking at an unordered sheet sorts it, which two threads
        // must not do at once.
        book.sheet(0).cells();
        sheetRead.set_value(&book.sheet(0));
        ImportSheet(book, book.sheet(0), m_grid);
    }
    m_model->reset();
    if (!read) {
        refuse(Reconst::text(ResId::ReadFileError));
        return;
    }

    const bool wrongLanguage = WorkbookLanguageRefused(m_grid.cellView(0, 0), HeaderLanguage);
    // This one message is the same in every language.
    const QString languageText = languageOf(HeaderLanguage) == UiLanguage::TraditionalChinese
                                     ? QStringLiteral("沒找到語言文件")
                                     : Reconst::text(ResId::ReadLangError);
    if (wrongLanguage) {
        refuse(languageText);
        return;
    }
    HeaderSite = m_grid.cell(1, 1);
    HeaderBuilding = m_grid.cell(1, 2);
    HeaderInspector = m_grid.cell(1, 3);
    HeaderMode = toIntOr(m_grid.cell(1, 4), -1);
    HeaderModeName = m_grid.cell(2, 4);
    HeaderJudgement = toIntOr(m_grid.cell(1, 5), -1);
    HeaderJudgementName = m_grid.cell(2, 5);
    HeaderNotes = m_grid.cell(1, 6);
    HeaderUnit = toIntOr(m_grid.cell(1, 7), -1);
    HeaderShortTable = m_grid.cell(0, 4).contains(QStringLiteral("10"));

    const int rows = m_grid.rowCount();
    SampleRows samples = ReadSampleRows(m_grid);
    const QString code = spinGet(sheetCode);
    progress(rows, rows);
    if (code.isEmpty() ||
        code.compare(m_grid.cellView(1, THistoryGrid::CodeRow).trimmed(), Qt::CaseInsensitive) != 0) {
        refuse(Reconst::text(ResId::ReadFileError));
        return;
    }
    m_loadedRows = std::move(samples);
    m_loadedRowsValid = true;
    LoadOk = true;
}
