/*
 * Shows the register as a sortable, filterable table with one row per workbook, and keeps it
 * current. refresh starts a worker thread that runs ScanRegisterFolders over the data folder and
 * the added folders. The sink's callbacks post addRows and finishReading back to the window's
 * thread, tagged with a generation number so that results of a superseded scan are dropped.
 * m_records, m_rowOfPath and the model's rows stay in step row for row. RegisterFilter decides
 * what is shown, and updateTotals, the CSV export and the selection actions all read through that
 * proxy. A watcher on the listed folders starts a new scan 400 ms after the last change.
 */
#include "registerwindow.h"

#include "interaction.h"
#include "langtype.h"
#include "language.h"
#include "regfile.h"
#include "reportpdf.h"
#include "settingform.h"
#include "settingvalues.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QSet>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Settings value holding the added folders joined by FolderSeparator. The data folder is not
// stored in it; folders() puts that folder first.
const QString FoldersValue = QStringLiteral("RegisterFolders");
const QChar FolderSeparator = QLatin1Char('|'); // never part of a folder name the dialogs give
// Items keep a typed key here (date, number or seal). The proxy sorts by this key, and the date
// filter and the CSV export read the date from it.
constexpr int SortRole = Qt::UserRole;

// The seal state in the report's own words, with the reason of a file that is no workbook.
QString sealText(const RegisterEntry &r, int langType) {
    // For a file that is not a workbook, the reason is appended after ": ". The reason is English
    // whatever the window's language.
    const QString state = reportSealText(r.seal, langType);
    return r.seal == SealState::NotInspectionBook ? state + QStringLiteral(": ") + r.reason : state;
}

// Without a sort key the text itself sorts, so text columns order alphabetically and numeric
// columns order by their value.
QStandardItem *item(const QString &text, const QVariant &sortKey = {}) {
    auto *it = new QStandardItem(text);
    it->setEditable(false);
    it->setData(sortKey.isValid() ? sortKey : QVariant(text), SortRole);
    return it;
}

// Quotes a field only when it holds a comma, a double quote or a newline, and doubles any inner
// quotes, so a"b becomes "a""b".
QString csvField(const QString &text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

// Trimmed, so surrounding spaces do not filter. invalidateRowsFilter runs filterAcceptsRow again
// over every row.
void RegisterFilter::setText(const QString &text) {
    m_text = text.trimmed();
    invalidateRowsFilter();
}

// An invalid date means there is no limit on that side.
void RegisterFilter::setDates(const QDate &from, const QDate &to) {
    m_from = from;
    m_to = to;
    invalidateRowsFilter();
}

// Compared exactly with the judgement column's text; an empty name shows every judgement.
void RegisterFilter::setJudgement(const QString &name) {
    m_judgement = name;
    invalidateRowsFilter();
}

// Tests the cheaper conditions first: judgement, then date range, then text against every column.
// Date limits are inclusive. With any limit set, a row without a valid first-sample date is
// hidden. The text matches case-insensitively anywhere in any column's display text, so "sit"
// finds a row whose site is "Site 3".
bool RegisterFilter::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const {
    const QAbstractItemModel *m = sourceModel();
    if (!m_judgement.isEmpty() &&
        m->index(sourceRow, RegisterWindow::JudgementColumn, sourceParent).data().toString() != m_judgement)
        return false;
    if (m_from.isValid() || m_to.isValid()) {
        const QDate d =
            m->index(sourceRow, RegisterWindow::DateColumn, sourceParent).data(SortRole).toDateTime().date();
        if (!d.isValid() || (m_from.isValid() && d < m_from) || (m_to.isValid() && d > m_to)) return false;
    }
    if (m_text.isEmpty()) return true;
    for (int c = 0; c < m->columnCount(sourceParent); ++c)
        if (m->index(sourceRow, c, sourceParent).data().toString().contains(m_text, Qt::CaseInsensitive))
            return true;
    return false;
}

QString RegisterWindow::text(const char *source) const {
    // Falls back to the source text when the translator has none. This always happens in Japanese,
    // where no translation is loaded.
    const QString t = m_translator.translate("RegisterWindow", source);
    return t.isEmpty() ? QString::fromUtf8(source) : t;
}

// Builds the widgets, connects them, and ends by starting the first scan, so the list fills as
// soon as the window exists. The main program is looked for in this program's own folder.
RegisterWindow::RegisterWindow(int langType, QWidget *parent)
    : QWidget(parent), m_langType(langType),
      m_mainProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/veskaro")),
      m_model(new QStandardItemModel(0, ColumnCount, this)), m_filter(new RegisterFilter(this)),
      m_view(new QTableView(this)), m_filterEdit(new QLineEdit(this)), m_fromDate(new QDateEdit(this)),
      m_toDate(new QDateEdit(this)), m_judgement(new QComboBox(this)), m_totals(new QLabel(this)),
      m_progress(new QProgressBar(this)), m_refresh(new QToolButton(this)), m_open(new QToolButton(this)),
      m_report(new QToolButton(this)), m_export(new QToolButton(this)), m_addFolder(new QToolButton(this)),
      m_removeFolder(new QToolButton(this)), m_cancel(new QToolButton(this)),
      m_watcher(new QFileSystemWatcher(this)), m_rescan(new QTimer(this)) {
    // The window's texts in the language of langType, from the program's translation files
    // (beside the program in a build tree, ../share/veskaro/translations installed); Japanese,
    // the source language, needs none.
    if (langType != LangJapanese) LoadProgramTranslation(m_translator, langType);
    setObjectName(QStringLiteral("RegisterWindow"));
    setWindowTitle(text(QT_TRANSLATE_NOOP("RegisterWindow", "検査台帳")));
    // The column titles are the report's terms, so the list and the report say the same.
    QStringList titles;
    for (ReportText t : {ReportText::File, ReportText::Date, ReportText::Site, ReportText::Building,
                         ReportText::Inspector, ReportText::Mode, ReportText::Judgement, ReportText::Unit,
                         ReportText::Samples, ReportText::Duration, ReportText::Maximum, ReportText::Minimum,
                         ReportText::JudgeChange, ReportText::CodeCheck})
        titles << reportText(t, m_langType);
    m_model->setHorizontalHeaderLabels(titles);
    // Sorting goes through the proxy on SortRole, not on the displayed text.
    m_filter->setSourceModel(m_model);
    m_filter->setSortRole(SortRole);
    m_filter->setSortCaseSensitivity(Qt::CaseInsensitive);
    m_view->setObjectName(QStringLiteral("RegisterView"));
    m_view->setModel(m_filter);
    m_view->setSortingEnabled(true);
    // Newest first, by first-sample date.
    m_view->sortByColumn(DateColumn, Qt::DescendingOrder);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->horizontalHeader()->setSectionsMovable(true);
    m_view->verticalHeader()->setVisible(false); // the numbers would be the reading order, not the rows
    // Every title whole from the start; the rows' widths are measured on a sample of them once
    // the first rows are in, so a long list does not cost a pass over every row.
    m_view->horizontalHeader()->setResizeContentsPrecision(200);
    m_view->resizeColumnsToContents();

    m_filterEdit->setObjectName(QStringLiteral("FilterEdit"));
    m_filterEdit->setPlaceholderText(text(QT_TRANSLATE_NOOP("RegisterWindow", "絞り込み")));
    m_filterEdit->setClearButtonEnabled(true);
    // The lowest date stands for "no limit".
    for (QDateEdit *e : {m_fromDate, m_toDate}) {
        e->setCalendarPopup(true);
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        e->setMinimumDate(QDate(1900, 1, 1));
        e->setSpecialValueText(text(QT_TRANSLATE_NOOP("RegisterWindow", "指定なし")));
        // Starting at the minimum shows the "no limit" special text.
        e->setDate(e->minimumDate());
    }
    m_fromDate->setObjectName(QStringLiteral("FromDateEdit"));
    m_toDate->setObjectName(QStringLiteral("ToDateEdit"));
    m_judgement->setObjectName(QStringLiteral("JudgementCB"));
    // The first entry's data is an empty string, which the filter reads as every judgement.
    // addJudgement inserts names after it.
    m_judgement->addItem(text(QT_TRANSLATE_NOOP("RegisterWindow", "すべての検査結果")), QString());
    m_totals->setObjectName(QStringLiteral("TotalsLabel"));
    m_progress->setObjectName(QStringLiteral("ReadProgress"));
    m_progress->setVisible(false);
    const auto button = [](QToolButton *b, const char *name, const QString &text) {
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    };
    button(m_refresh, "RefreshTB", text(QT_TRANSLATE_NOOP("RegisterWindow", "再読込")));
    button(m_open, "OpenTB", text(QT_TRANSLATE_NOOP("RegisterWindow", "開く")));
    button(m_report, "ReportTB", text(QT_TRANSLATE_NOOP("RegisterWindow", "PDF報告書")));
    button(m_export, "ExportTB", text(QT_TRANSLATE_NOOP("RegisterWindow", "CSV出力")));
    button(m_addFolder, "AddFolderTB", text(QT_TRANSLATE_NOOP("RegisterWindow", "フォルダ追加")));
    button(m_removeFolder, "RemoveFolderTB", text(QT_TRANSLATE_NOOP("RegisterWindow", "フォルダ除外")));
    // Opens the menu on click; updateRemoveMenu fills it.
    m_removeFolder->setPopupMode(QToolButton::InstantPopup);
    m_removeFolder->setMenu(new QMenu(m_removeFolder));
    button(m_cancel, "CancelTB", text(QT_TRANSLATE_NOOP("RegisterWindow", "中止")));
    m_cancel->setVisible(false);

    auto *tools = new QHBoxLayout;
    for (QWidget *w :
         std::initializer_list<QWidget *>{m_refresh, m_open, m_report, m_export, m_addFolder, m_removeFolder})
        tools->addWidget(w);
    tools->addSpacing(12);
    tools->addWidget(m_filterEdit, 1);
    tools->addWidget(new QLabel(text(QT_TRANSLATE_NOOP("RegisterWindow", "開始日")), this));
    tools->addWidget(m_fromDate);
    tools->addWidget(new QLabel(text(QT_TRANSLATE_NOOP("RegisterWindow", "終了日")), this));
    tools->addWidget(m_toDate);
    tools->addWidget(m_judgement);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(m_view, 1);
    auto *progress = new QHBoxLayout;
    progress->addWidget(m_progress, 1);
    progress->addWidget(m_cancel);
    layout->addLayout(progress);
    layout->addWidget(m_totals);
    resize(1200, 600);

    // Each filter change recounts the totals, because they count only the shown rows.
    connect(m_filterEdit, &QLineEdit::textChanged, this, [this](const QString &t) {
        m_filter->setText(t);
        updateTotals();
    });
    const auto dates = [this] {
        // The minimum date maps to an invalid QDate, meaning no limit.
        const auto bound = [](QDateEdit *e) { return e->date() == e->minimumDate() ? QDate() : e->date(); };
        m_filter->setDates(bound(m_fromDate), bound(m_toDate));
        updateTotals();
    };
    connect(m_fromDate, &QDateEdit::dateChanged, this, dates);
    connect(m_toDate, &QDateEdit::dateChanged, this, dates);
    connect(m_judgement, &QComboBox::currentIndexChanged, this, [this] {
        m_filter->setJudgement(m_judgement->currentData().toString());
        updateTotals();
    });
    connect(m_refresh, &QToolButton::clicked, this, &RegisterWindow::refresh);
    connect(m_open, &QToolButton::clicked, this, &RegisterWindow::openSelected);
    connect(m_view, &QTableView::doubleClicked, this, &RegisterWindow::openSelected);
    connect(m_report, &QToolButton::clicked, this, &RegisterWindow::reportSelected);
    connect(m_export, &QToolButton::clicked, this, &RegisterWindow::exportShown);
    connect(m_addFolder, &QToolButton::clicked, this, &RegisterWindow::addFolder);
    connect(m_cancel, &QToolButton::clicked, this, &RegisterWindow::cancelReading);
    // Single shot: each directory change restarts the 400 ms wait, so a burst of changes gives one
    // scan.
    m_rescan->setSingleShot(true);
    m_rescan->setInterval(400);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_rescan, qOverload<>(&QTimer::start));
    connect(m_rescan, &QTimer::timeout, this, [this] {
        // A change during a scan is only noted; finishReading starts the timer once that scan
        // ends.
        if (isReading())
            m_rescanWanted = true;
        else
            refresh();
    });
    updateRemoveMenu();
    refresh();
}

RegisterWindow::~RegisterWindow() {
    // Joins the scan thread, whose callbacks refer to this window.
    stopReader();
}

QStringList RegisterWindow::addedFolders() const {
    // Everything after the data folder, which folders() always puts first.
    return folders().mid(1);
}

// The data folder comes first, from the main program's settings or its default. Then each stored
// added folder follows once, in stored order; empty parts are skipped and a folder equal to one
// already listed is dropped.
QStringList RegisterWindow::folders() const {
    const TRegFile store(SettingNames::StoreKey);
    QStringList list{
        store.GetKeyStr(SettingNames::System, SettingNames::DataFolder, TSettingForm::defaultDataFolder())};
    for (const QString &f : store.GetKeyStr(SettingNames::System, FoldersValue, QString())
                                .split(FolderSeparator, Qt::SkipEmptyParts))
        if (!list.contains(f)) list << f;
    return list;
}

// Asks the scan to stop and blocks until its thread ends. Readers finish the file in hand first.
void RegisterWindow::stopReader() {
    if (m_stop) m_stop->store(true);
    if (m_reader.joinable()) m_reader.join();
}

// Only sets the flag, so the window does not block. The scan ends soon after, and its finished
// call, with complete false, restores the buttons.
void RegisterWindow::cancelReading() {
    if (m_stop) m_stop->store(true);
}

void RegisterWindow::refresh() {
    // Stops any running scan first. Raising m_generation then makes rows still queued from that
    // scan be ignored when they arrive.
    stopReader();
    ++m_generation;
    m_rescanWanted = false;
    // A 0..0 range shows a busy bar until addRows learns the total.
    m_progress->setRange(0, 0);
    m_progress->setVisible(true);
    m_cancel->setVisible(true);
    m_refresh->setEnabled(false);
    // A fresh flag for each scan. The thread holds its own copy of the shared pointer, so the flag
    // lives as long as the scan uses it.
    m_stop = std::make_shared<std::atomic<bool>>(false);
    const QStringList roots = folders();
    // Folders that do not exist are listed under the totals; the scan skips them.
    m_missing.clear();
    for (const QString &root : roots)
        if (!QFileInfo(root).isDir()) m_missing << root;
    updateTotals();
    // The listing, the index and every read run off this thread; the rows arrive queued, so the
    // window keeps answering while a large folder is read.
    m_reader = std::thread([this, stop = m_stop, generation = m_generation, roots, lang = m_langType] {
        // Roots and language are captured by value, so later settings changes do not reach a
        // running scan.
        RegisterScanSink sink;
        sink.rows = [this, generation](std::vector<RegisterEntry> rows, int done, int total) {
            // The batch moves into a queued call, so addRows runs on the window's thread, where
            // the model may be touched.
            QMetaObject::invokeMethod(
                this,
                [this, generation, rows = std::move(rows), done, total] {
                    addRows(generation, rows, done, total);
                },
                Qt::QueuedConnection);
        };
        sink.finished = [this, generation](QStringList paths, QStringList folders, bool complete) {
            QMetaObject::invokeMethod(
                this,
                [this, generation, paths = std::move(paths), folders = std::move(folders), complete] {
                    finishReading(generation, paths, folders, complete);
                },
                Qt::QueuedConnection);
        };
        // Opens its own index connection on this thread, as RegisterIndex requires.
        ScanRegisterFolders(roots, lang, RegisterIndex::defaultPath(), *stop, sink);
    });
}

void RegisterWindow::setRow(int row, const RegisterEntry &r) {
    // The file column shows the path relative to the root it was found under, with the full path
    // as a tooltip.
    const QString name = QDir(r.root).relativeFilePath(r.path);
    // A first sample of 0 or less counts as none. It gives an invalid date, which sorts and
    // filters as missing.
    const QDateTime first = r.firstSample > 0 ? fromDateTime(r.firstSample) : QDateTime();
    const bool readable = r.seal != SealState::NotInspectionBook;
    QList<QStandardItem *> items(ColumnCount);
    items[FileColumn] = item(name);
    items[FileColumn]->setToolTip(r.path);
    items[DateColumn] =
        item(first.isValid() ? first.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) : QString(), first);
    items[SiteColumn] = item(r.site);
    items[BuildingColumn] = item(r.building);
    items[InspectorColumn] = item(r.inspector);
    items[ModeColumn] = item(r.modeName);
    items[JudgementColumn] = item(r.judgementName);
    items[UnitColumn] = item(r.unitName);
    // For a file that is not a workbook the texts stay blank, but the sort keys remain.
    items[SamplesColumn] = item(readable ? QString::number(r.samples) : QString(), r.samples);
    items[DurationColumn] =
        item(readable && r.samples > 0 ? FormatDuration(r.durationSeconds) : QString(), r.durationSeconds);
    items[MaximumColumn] = item(r.maximumText, r.maximum);
    items[MinimumColumn] = item(r.minimumText, r.minimum);
    items[JudgeChangeColumn] = item(r.judgeChangeText, r.judgeChange);
    items[SealColumn] = item(sealText(r, m_langType), int(r.seal));
    // A row equal to rowCount means a new row at the end. Otherwise the items are replaced column
    // by column, so the row keeps its place.
    if (row == m_model->rowCount()) {
        m_model->appendRow(items);
    } else {
        for (int c = 0; c < ColumnCount; ++c)
            m_model->setItem(row, c, items[c]);
    }
}

// Drops batches from an earlier generation. A path already shown is updated in place only when
// some field changed. A new path is appended, with its row number recorded in m_rowOfPath. done
// and total drive the progress bar, so 40 of 120 known shows a third.
void RegisterWindow::addRows(int generation, const std::vector<RegisterEntry> &rows, int done, int total) {
    if (generation != m_generation) return;
    m_progress->setRange(0, total);
    m_progress->setValue(done);
    for (const RegisterEntry &r : rows) {
        const auto known = m_rowOfPath.constFind(r.path);
        if (known != m_rowOfPath.cend()) {
            // A row that did not change is left alone, so its selection and place stay put.
            if (m_records[size_t(*known)] == r) continue;
            m_records[size_t(*known)] = r;
            setRow(*known, r);
        } else {
            const int row = int(m_records.size());
            m_rowOfPath.insert(r.path, row);
            m_records.push_back(r);
            setRow(row, r);
        }
        // Every judgement name met joins the judgement filter's list.
        addJudgement(r.judgementName);
    }
    updateTotals();
}

void RegisterWindow::finishReading(int generation, const QStringList &paths, const QStringList &folders,
                                   bool complete) {
    // Drops a finish from an earlier generation. The thread has posted its last call by now, so
    // the join below does not block for long.
    if (generation != m_generation) return;
    if (m_reader.joinable()) m_reader.join();
    // Only a complete listing removes rows; a cancelled scan leaves the rows it did not reach.
    if (complete) {
        // Rows of files no longer in the folders leave, from the bottom up so the rows above keep
        // their numbers.
        const QSet<QString> present(paths.cbegin(), paths.cend());
        for (int row = int(m_records.size()) - 1; row >= 0; --row)
            if (!present.contains(m_records[size_t(row)].path)) {
                m_model->removeRow(row);
                m_records.erase(m_records.begin() + row);
            }
        // Erasing rows shifts every later row number, so the path map is rebuilt from scratch.
        m_rowOfPath.clear();
        for (size_t row = 0; row < m_records.size(); ++row)
            m_rowOfPath.insert(m_records[row].path, int(row));
    }
    // Watch exactly the folders listed, sub-folders included: a save there starts a new reading.
    // The index's own folder is left out even when it lies inside one (a cache folder inside a
    // folder the register reads), or every reading's write to the index would start the next.
    const QString indexFolder = QFileInfo(RegisterIndex::defaultPath()).absolutePath();
    QSet<QString> wanted;
    for (const QString &d : folders)
        if (d != indexFolder && !d.startsWith(indexFolder + QLatin1Char('/'))) wanted.insert(d);
    // Only the difference is applied to the watcher, so folders already watched are not removed
    // and added again.
    QStringList drop;
    for (const QString &d : m_watcher->directories())
        if (!wanted.contains(d)) drop << d;
    if (!drop.isEmpty()) m_watcher->removePaths(drop);
    const QStringList watched = m_watcher->directories();
    const QSet<QString> have(watched.cbegin(), watched.cend());
    QStringList add;
    for (const QString &d : std::as_const(wanted))
        if (!have.contains(d)) add << d;
    if (!add.isEmpty()) m_watcher->addPaths(add);

    // Columns are fitted once, after the first scan that found rows, so later scans do not reset
    // widths the user set.
    if (!m_columnsFitted && !m_records.empty()) {
        m_view->resizeColumnsToContents();
        m_columnsFitted = true;
    }
    m_progress->setVisible(false);
    m_cancel->setVisible(false);
    m_refresh->setEnabled(true);
    updateTotals();
    emit readingFinished();
    // A change noted during the scan starts the delay timer now.
    if (m_rescanWanted) m_rescan->start();
}

void RegisterWindow::addJudgement(const QString &name) {
    // Skips empty names and names already listed. Others are inserted in the order of QString's
    // operator<, after the first entry.
    if (name.isEmpty() || m_judgement->findData(name) >= 0) return;
    int at = 1; // after "every judgement", in order
    while (at < m_judgement->count() && m_judgement->itemText(at) < name)
        ++at;
    m_judgement->insertItem(at, name, name);
}

// Counts over the rows the filter shows, not all rows, mapping each through the proxy to its
// record. Other seal states are in the shown count but in neither the sound nor the altered count.
// Judgements appear in name order from the QMap, and each missing folder gets its own line.
void RegisterWindow::updateTotals() {
    int sound = 0, altered = 0;
    QMap<QString, int> byJudgement;
    const int shown = m_filter->rowCount();
    for (int i = 0; i < shown; ++i) {
        const int row = m_filter->mapToSource(m_filter->index(i, 0)).row();
        const RegisterEntry &r = m_records[size_t(row)];
        if (r.seal == SealState::Sound) ++sound;
        if (r.seal == SealState::Altered) ++altered;
        if (!r.judgementName.isEmpty()) ++byJudgement[r.judgementName];
    }
    QString totals = text(QT_TRANSLATE_NOOP("RegisterWindow", "表示 %1 件、一致 %2 件、不一致 %3 件"))
                         .arg(shown)
                         .arg(sound)
                         .arg(altered);
    for (auto it = byJudgement.cbegin(); it != byJudgement.cend(); ++it)
        totals += QStringLiteral("; %1: %2").arg(it.key()).arg(it.value());
    for (const QString &f : m_missing)
        totals +=
            QLatin1Char('\n') + text(QT_TRANSLATE_NOOP("RegisterWindow", "フォルダがありません: %1")).arg(f);
    m_totals->setText(totals);
}

// Source rows of the selected rows in ascending order, whatever the current sort.
QList<int> RegisterWindow::selectedRecords() const {
    QList<int> rows;
    for (const QModelIndex &i : m_view->selectionModel()->selectedRows())
        rows << m_filter->mapToSource(i).row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void RegisterWindow::openSelected() {
    const QList<int> rows = selectedRecords();
    if (rows.isEmpty()) return;
    // Starts the main program once for each selected file, passing its path; each failure is
    // reported separately.
    for (int row : rows)
        if (!QProcess::startDetached(m_mainProgram, {m_records[size_t(row)].path}))
            Interaction::current().error(
                text(QT_TRANSLATE_NOOP("RegisterWindow", "メインプログラムを起動できません:\n%1"))
                    .arg(m_mainProgram),
                windowTitle());
}

void RegisterWindow::reportSelected() {
    // Read again now: the report shows the file as it is, and only while it is still sound. The
    // wait cursor stays while the files are read and the PDF written (a few ms a page, seconds
    // for hundreds).
    std::vector<InspectionRecord> chosen;
    {
        const WaitCursor wait;
        for (int row : selectedRecords()) {
            // Rows listed as not sound are skipped without a read; for the rest, the fresh read
            // decides.
            if (m_records[size_t(row)].seal != SealState::Sound) continue;
            InspectionRecord r = ReadInspectionRecord(m_records[size_t(row)].path, m_langType);
            if (r.seal == SealState::Sound) chosen.push_back(std::move(r));
        }
    }
    // Also reached when nothing was selected.
    if (chosen.empty()) {
        Interaction::current().error(
            text(QT_TRANSLATE_NOOP("RegisterWindow",
                                   "報告書には一致 (改変なし) の検査を一つ以上選択してください。")),
            windowTitle());
        return;
    }
    const QString pdf = Interaction::current().saveFileName(
        text(QT_TRANSLATE_NOOP("RegisterWindow", "PDF報告書")), QStringLiteral("register.pdf"),
        text(QT_TRANSLATE_NOOP("RegisterWindow", "PDFファイル (*.pdf)")));
    // An empty name ends here with nothing written.
    if (pdf.isEmpty()) return;
    QString why;
    bool written;
    {
        const WaitCursor wait;
        written = WriteInspectionReport(chosen, pdf, m_langType, &why);
    }
    if (!written)
        Interaction::current().error(
            text(QT_TRANSLATE_NOOP("RegisterWindow", "報告書を書き込めません:\n%1")).arg(why), windowTitle());
}

// Writes the shown rows in the shown order, and every model column in model order rather than the
// order of the view's moved headers. The output is UTF-8 with a byte-order mark and CRLF line
// ends. The date is written in ISO 8601 form from its sort key rather than from the display text.
bool RegisterWindow::exportCsv(const QString &path, QString *reason) const {
    QByteArray out("\xEF\xBB\xBF");
    QStringList header;
    for (int c = 0; c < ColumnCount; ++c)
        header << csvField(m_model->headerData(c, Qt::Horizontal).toString());
    out += header.join(QLatin1Char(',')).toUtf8() + "\r\n";
    for (int i = 0; i < m_filter->rowCount(); ++i) {
        QStringList fields;
        for (int c = 0; c < ColumnCount; ++c) {
            const QModelIndex index = m_filter->index(i, c);
            fields << csvField(c == DateColumn && index.data(SortRole).toDateTime().isValid()
                                   ? index.data(SortRole).toDateTime().toString(Qt::ISODate)
                                   : index.data().toString());
        }
        out += fields.join(QLatin1Char(',')).toUtf8() + "\r\n";
    }
    QFile f(path);
    // The whole file is built in memory first and written with one call. A short write or a failed
    // flush counts as failure, with the file's error text.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(out) != out.size() || !f.flush()) {
        if (reason) *reason = f.errorString();
        return false;
    }
    return true;
}

void RegisterWindow::exportShown() {
    const QString path = Interaction::current().saveFileName(
        text(QT_TRANSLATE_NOOP("RegisterWindow", "CSV出力")), QStringLiteral("register.csv"),
        text(QT_TRANSLATE_NOOP("RegisterWindow", "CSVファイル (*.csv)")));
    if (path.isEmpty()) return;
    QString why;
    if (!exportCsv(path, &why))
        Interaction::current().error(
            text(QT_TRANSLATE_NOOP("RegisterWindow", "一覧を書き込めません:\n%1")).arg(why), windowTitle());
}

// Saves the added folders joined by the separator, rebuilds the remove menu and scans again,
// because the set of roots changed.
void RegisterWindow::storeAddedFolders(const QStringList &list) {
    TRegFile store(SettingNames::StoreKey);
    store.SetKeyStr(SettingNames::System, FoldersValue, list.join(FolderSeparator));
    updateRemoveMenu();
    refresh();
}

void RegisterWindow::addFolder() {
    // The dialog starts in the data folder. A cancelled dialog, or a folder already listed (the
    // data folder included), changes nothing.
    const QString folder = Interaction::current().folder(
        text(QT_TRANSLATE_NOOP("RegisterWindow", "フォルダ追加")), folders().first());
    if (folder.isEmpty() || folders().contains(folder)) return;
    storeAddedFolders(addedFolders() << folder);
}

void RegisterWindow::removeFolder(const QString &folder) {
    // The data folder is never in addedFolders, so it cannot be removed here; a folder not in the
    // list changes nothing.
    QStringList list = addedFolders();
    if (list.removeAll(folder) == 0) return;
    storeAddedFolders(list);
}

void RegisterWindow::updateRemoveMenu() {
    // The data folder is the main program's and stays; only added folders can be taken out.
    QMenu *menu = m_removeFolder->menu();
    menu->clear();
    const QStringList added = addedFolders();
    for (const QString &f : added)
        menu->addAction(QDir::toNativeSeparators(f), this, [this, f] { removeFolder(f); });
    // Disabled when there is nothing to take out.
    m_removeFolder->setEnabled(!added.isEmpty());
}
