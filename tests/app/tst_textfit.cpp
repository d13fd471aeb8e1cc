// Every text the windows can show fits its control in each language, and no window of a
// translated language is left with Japanese texts. The window is 1024 x 640 whatever the
// language: a translation has to fit the room the Japanese layout gives it.
#include "appfixture.h"
#include "downloadform.h"
#include "historyform.h"
#include "langtype.h"
#include "numtext.h"
#include "reconst.h"
#include "registerwindow.h"
#include "testerstatus.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleOption>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// Lets the layouts that a change of texts asked for run: they are posted, one level at a time.
void settleLayouts() {
    for (int i = 0; i < 8; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

QString binFolder() {
    return qEnvironmentVariable("VESKARO_TEST_BIN_DIR") + u"/bin/"_s;
}

// Room for the text of a line edit: what the style leaves inside the frame, less the text margins
// and the 2 px QLineEdit keeps on either side of its text.
int lineEditRoom(const QLineEdit *e) {
    QStyleOptionFrame opt;
    opt.initFrom(e);
    opt.rect = e->contentsRect();
    opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    if (e->isReadOnly()) opt.state |= QStyle::State_ReadOnly;
    opt.features = QStyleOptionFrame::None;
    const QRect r =
        e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e).marginsRemoved(e->textMargins());
    return r.width() - 2 * 2;
}

// Room for the text of a button: its width less the margins its style puts around a text.
int buttonRoom(const QAbstractButton *b) {
    const QFontMetrics fm = b->fontMetrics();
    if (const auto *tool = qobject_cast<const QToolButton *>(b))
        return b->width() - (tool->sizeHint().width() - fm.size(Qt::TextShowMnemonic, b->text()).width());
    const auto *push = qobject_cast<const QPushButton *>(b);
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.features = QStyleOptionButton::None;
    if (push && push->autoDefault()) opt.features |= QStyleOptionButton::AutoDefaultButton;
    if (push && push->isDefault()) opt.features |= QStyleOptionButton::DefaultButton;
    if (push && push->menu()) opt.features |= QStyleOptionButton::HasMenu;
    // No text in the option: the style's minimum width for texted buttons is not a margin.
    const QSize margins = b->style()->sizeFromContents(QStyle::CT_PushButton, &opt, QSize(0, fm.height()), b);
    return b->width() - margins.width();
}

int groupBoxRoom(const QGroupBox *g) {
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.text = g->title();
    opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    const QSize margins = g->style()->sizeFromContents(QStyle::CT_GroupBox, &opt, QSize(0, 0), g);
    return g->width() - margins.width() - g->fontMetrics().horizontalAdvance(u' ');
}

// Collects the texts that do not fit, with the widths measured.
struct FitLog {
    QStringList faults;

    void check(const QWidget *w, const QString &text, int textWidth, int room) {
        if (text.isEmpty() || textWidth <= room) return;
        faults << u"%1 \"%2\": %3 px of text in %4 px"_s.arg(w->objectName(), text).arg(textWidth).arg(room);
    }
    void lineEdit(const QLineEdit *e) {
        check(e, e->text(), e->fontMetrics().horizontalAdvance(e->text()), lineEditRoom(e));
    }
    void label(const QLabel *l) {
        const QString text = l->text();
        if (l->wordWrap()) {
            const int need = l->heightForWidth(l->width());
            if (need > l->height())
                faults << u"%1 \"%2\": %3 px of wrapped text in %4 px height"_s.arg(l->objectName(), text)
                              .arg(need)
                              .arg(l->height());
            return;
        }
        const int room = l->contentsRect().width() - 2 * l->margin() - qMax(l->indent(), 0);
        check(l, text, l->fontMetrics().horizontalAdvance(text), room);
    }
    void button(const QAbstractButton *b) {
        check(b, b->text(), b->fontMetrics().size(Qt::TextShowMnemonic, b->text()).width(), buttonRoom(b));
    }
    // Every label, button and group box title shown in window.
    void window(const QWidget *window) {
        for (const QLabel *l : window->findChildren<QLabel *>())
            if (l->isVisibleTo(window)) label(l);
        for (const QAbstractButton *b : window->findChildren<QAbstractButton *>())
            if (b->isVisibleTo(window)) button(b);
        for (const QGroupBox *g : window->findChildren<QGroupBox *>())
            if (g->isVisibleTo(window))
                check(g, g->title(), g->fontMetrics().horizontalAdvance(g->title()), groupBoxRoom(g));
    }
};

// Kana, or a character that only Japanese writes this way (Chinese has its own form of it).
bool japaneseIn(const QString &text) {
    static const QString japaneseOnly =
        u"圧検読込択帯値拡歴続変転図戻払権囲単広駅売県伝対関処実状発応気営経総様済証録予"_s;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x3040 && u <= 0x30FF) || (u >= 0x31F0 && u <= 0x31FF) || (u >= 0xFF65 && u <= 0xFF9F))
            return true;
        if (japaneseOnly.contains(c)) return true;
    }
    return false;
}

// Japanese words written in Chinese characters that read as Japanese to a Chinese user: each
// has its own word in that language (通訊記錄, 儲存, 工地, 下降, ...).
bool japaneseWordIn(const QString &text, int lang) {
    static const QStringList taiwan = {u"履歷"_s, u"棟名"_s, u"現場名"_s, u"保存"_s, u"畫面列印"_s};
    static const QStringList mainland = {u"履历"_s, u"栋名"_s, u"现场名"_s, u"画面打印"_s, u"降下"_s};
    for (const QString &word : lang == 1028 ? taiwan : mainland)
        if (text.contains(word)) return true;
    return japaneseIn(text);
}

// Any East Asian character: none belongs in an English text.
bool eastAsianIn(const QString &text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x3000 && u <= 0x9FFF) || (u >= 0xFF00 && u <= 0xFFEF)) return true;
    }
    return false;
}

// The modes, phases and judgements the tester can report, as the status record names them.
QStringList statusNames(int lang) {
    QStringList names;
    TesterStatus s;
    for (const bool shortTable : {false, true}) {
        s.ShortModeTable = shortTable;
        for (int mode = 0; mode <= (shortTable ? 11 : 27); ++mode) {
            s.Mode = mode;
            names << s.ModeName(lang);
        }
    }
    return names;
}

// The message texts a box can show: questions under "confirmation", errors under "error".
const ResId boxTexts[] = {ResId::WriteFileError,      ResId::ReadFileError,
                          ResId::ReadLangError,       ResId::CaptionPleaseStartFromTheBeginning,
                          ResId::DoYouAppEndQuestion, ResId::DoYouTmStartQuestion,
                          ResId::DoYouTmEndQuestion,  ResId::DoYouRestoreQuestion,
                          ResId::JournalWriteError};

} // namespace

class TestTextFit : public QObject {
    Q_OBJECT

private slots:
    void fit_data();
    void fit();
    void nothingLeftInJapanese_data();
    void nothingLeftInJapanese();
};

void TestTextFit::fit_data() {
    QTest::addColumn<int>("lang");
    QTest::newRow("Japanese") << 1041;
    QTest::newRow("English") << 2057;
    QTest::newRow("traditional Chinese") << 1028;
    QTest::newRow("simplified Chinese") << 2052;
}

void TestTextFit::fit() {
    QFETCH(int, lang);
    AppFixture fx;
    fx.deadPort(3); // COM ERROR shown: the toolbar at its fullest
    TMainForm &f = fx.make();
    f.setTranslationFolder(binFolder());
    QSignalSpy refreshed(&f, &TMainForm::refreshed);
    f.ChangeLanguage(lang);
    QVERIFY(refreshed.wait(3000));
    settleLayouts();
    QVERIFY(f.ui()->Label1->isVisible());
    QCOMPARE(f.size(), QSize(1024, 640));
    FitLog log;
    log.window(&f);

    Ui::TMainForm &ui = *f.ui();
    TesterStatus &s = f.status();
    // Mode field: every mode of both tables, an unknown one, and the waiting text.
    for (const QString &name : statusNames(LangType)) {
        f.ShowField(ICommHost::RunModeAE, name);
        log.lineEdit(ui.RunModeAE);
    }
    f.ShowField(ICommHost::RunModeAE, Reconst::text(ResId::DoYouTmWaitingQuestion));
    log.lineEdit(ui.RunModeAE);
    // Phase and judgement fields: every code, and an unknown one.
    for (int code = 0; code <= 6; ++code) {
        const QByteArray digit = QByteArray::number(code == 6 ? 15 : code, 16).toUpper();
        s.ParseStatus("00" + digit + digit + "0000000000", 0);
        f.ShowField(ICommHost::CheckModeAE, s.PhaseName(LangType));
        log.lineEdit(ui.CheckModeAE);
        f.ShowField(ICommHost::CheckResultAE, s.JudgementName(LangType));
        log.lineEdit(ui.CheckResultAE);
    }
    // Value fields with each unit the tester can report, at the top of the chart's scale.
    for (const int unit : {int(UnitKpa), int(UnitKgf), int(UnitUnknown)}) {
        s.UnitCode = unit;
        f.ApplyUnitDisplay(true);
        const QString top = FloatToStr(unitDisplayFor(unit).fullScale);
        for (TAdvEdit *e : {ui.TmConvertAE, ui.DataMaxTmEdit, ui.DataMinTmEdit, ui.StartTmEdit, ui.WaitTmEdit,
                            ui.CheckTmEdit, ui.JudgTmEdit, ui.PresTmEdit, ui.LineATmEdit, ui.LineBTmEdit}) {
            e->setValueText(top);
            log.lineEdit(e);
            e->setValueText(QString());
        }
    }

    // The settings dialog and the communication history as they are shown.
    for (QWidget *w : {static_cast<QWidget *>(&f.settingForm()), static_cast<QWidget *>(&f.historyForm())}) {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        settleLayouts();
        log.window(w);
        w->hide();
    }

    // The progress window with each of its messages.
    {
        DownloadFormScope progress(Reconst::text(ResId::CaptionSave));
        for (const ResId text :
             {ResId::CaptionSaveing, ResId::CaptionLoading, ResId::CaptionChecking, ResId::CaptionCopying}) {
            progress->SetMessage(Reconst::text(text));
            log.label(progress->Label1);
        }
    }

    // Message boxes as the program shows them: the text and Qt's own OK and Cancel.
    for (const ResId text : boxTexts) {
        QMessageBox box(QMessageBox::Question, Reconst::text(ResId::QuestionMessage_Sub), Reconst::text(text),
                        QMessageBox::Ok | QMessageBox::Cancel, &f);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        settleLayouts();
        log.window(&box);
        box.hide();
    }

    // The register window as it opens: its buttons, labels and every column title.
    {
        QTemporaryDir cache;
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
        RegisterWindow r(lang);
        QSignalSpy read(&r, &RegisterWindow::readingFinished);
        r.show();
        QVERIFY(read.wait(30000));
        QVERIFY(QTest::qWaitForWindowExposed(&r));
        settleLayouts();
        log.window(&r);
        const QHeaderView *header = r.findChild<QTableView *>(u"RegisterView"_s)->horizontalHeader();
        for (int c = 0; c < header->count(); ++c)
            log.check(header, header->model()->headerData(c, Qt::Horizontal).toString(),
                      header->sectionSizeHint(c), header->sectionSize(c));
    }

    f.ChangeLanguage(1041);
    QVERIFY2(log.faults.isEmpty(), qPrintable(log.faults.join(u"\n"_s)));
}

void TestTextFit::nothingLeftInJapanese_data() {
    QTest::addColumn<int>("lang");
    QTest::newRow("English") << 2057;
    QTest::newRow("traditional Chinese") << 1028;
    QTest::newRow("simplified Chinese") << 2052;
}

void TestTextFit::nothingLeftInJapanese() {
    QFETCH(int, lang);
    AppFixture fx;
    fx.deadPort(3);
    TMainForm &f = fx.make();
    f.setTranslationFolder(binFolder());
    QSignalSpy refreshed(&f, &TMainForm::refreshed);
    f.ChangeLanguage(lang);
    QVERIFY(refreshed.wait(3000));

    const auto left = [lang](const QString &text) {
        return lang == 2057 ? eastAsianIn(text) : japaneseWordIn(text, lang);
    };
    QStringList faults;
    const auto look = [&](const QString &where, const QString &text) {
        if (left(text)) faults << where + u": "_s + text;
    };
    // Each language menu item names its language in that language.
    const QList<QAction *> languageItems = f.ui()->LangTB->menu()->actions();
    const auto walk = [&](QWidget *window) {
        look(window->objectName() + u" title"_s, window->windowTitle());
        QList<QWidget *> widgets = window->findChildren<QWidget *>();
        widgets.prepend(window);
        for (QWidget *w : widgets) {
            look(w->objectName() + u" tooltip"_s, w->toolTip());
            look(w->objectName() + u" accessible name"_s, w->accessibleName());
            if (auto *l = qobject_cast<QLabel *>(w)) look(w->objectName(), l->text());
            if (auto *b = qobject_cast<QAbstractButton *>(w)) look(w->objectName(), b->text());
            if (auto *g = qobject_cast<QGroupBox *>(w)) look(w->objectName(), g->title());
            if (auto *e = qobject_cast<QLineEdit *>(w)) look(w->objectName(), e->text());
            for (QAction *a : w->actions())
                if (!languageItems.contains(a)) look(a->objectName(), a->text());
        }
    };
    walk(&f);
    walk(&f.settingForm());
    walk(&f.historyForm());
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    RegisterWindow registerWindow(lang);
    QSignalSpy read(&registerWindow, &RegisterWindow::readingFinished);
    QVERIFY(read.wait(30000));
    walk(&registerWindow);
    for (int c = 0; c < RegisterWindow::ColumnCount; ++c)
        look(u"RegisterView column"_s, registerWindow.findChild<QTableView *>(u"RegisterView"_s)
                                           ->model()
                                           ->headerData(c, Qt::Horizontal)
                                           .toString());
    {
        DownloadFormScope progress(Reconst::text(ResId::CaptionLoad));
        for (const ResId text :
             {ResId::CaptionSaveing, ResId::CaptionLoading, ResId::CaptionChecking, ResId::CaptionCopying}) {
            progress->SetMessage(Reconst::text(text));
            walk(progress.form());
        }
    }
    for (const ResId text : Reconst::All)
        look(QString::fromLatin1(Reconst::name(text)), Reconst::text(text));
    TesterStatus s;
    for (const QString &name : statusNames(LangType))
        look(u"mode"_s, name);
    for (int code = 0; code <= 5; ++code) {
        const QByteArray digit = QByteArray::number(code);
        s.ParseStatus("00" + digit + digit + "0000000000", 0);
        look(u"phase"_s, s.PhaseName(LangType));
        look(u"judgement"_s, s.JudgementName(LangType));
    }
    f.ChangeLanguage(1041);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"\n"_s)));
}

QTEST_MAIN(TestTextFit)
#include "tst_textfit.moc"
