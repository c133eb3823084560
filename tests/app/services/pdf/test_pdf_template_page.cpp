// The template management page: the school list, the four cards, the size limit, the file check away from the UI
// thread, the one-action-at-a-time rule, the removal dialog and the messages, over an in-memory template backend.
#include "pdf_test_support.h"
#include "core/coro_copy.h"

#include "pages/pdf/pdf_template_management_page.h"
#include "route_test_support.h"
#include "shell/routes/pdf_routes.h"
#include "services/pdf/pdf_template_storage_service.h"
#include "platform/sefta_pdf_platform.h"
#include "services/pdf/sefta_pdf_output.h"
#include "services/pdf/sefta_pdf_post_process.h"
#include "core/sefta_error.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/pdf/pdf_widgets.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <QCoro/QCoroSignal>

using namespace PdfTestSupport;

// Drives a PdfTemplateManagementPage without a network, a file dialog or a message box. Fakes for
// the backend, the file chooser and the confirmation are installed before each test; they record
// what the page asks of them and answer from plain fields the test sets first. A test then builds
// a page, gives it schools, starts an upload or removal, and checks both the recorded calls and
// the widgets. This gate lets a test hold an upload halfway, so the busy state can be looked at
// before the upload ends.
class Gate : public QObject
{
    Q_OBJECT
public:
    bool closed = false;
    // The flag is cleared before the signal, so an upload started from a slot of opened() passes
    // straight through and does not wait for a second signal.
    void open() { closed = false; emit opened(); }
signals:
    void opened();
};

namespace {

// Stands in for the storage and the database procedure. Nothing is really stored: uploads and
// removals keep only the object paths, and calls keeps the full parameters of each setTemplate.
class MemoryBackend : public PdfTemplateBackend
{
public:
    QStringList uploads;
    QList<QJsonObject> calls;
    QStringList removals;
    // Null by default, which the page receives as "no earlier template was replaced". A test that
    // wants the cleanup of an old object sets an entry with its objectPath here.
    QJsonValue answer;          // what the procedure answers
    bool removalFails = false;
    Gate *gate = nullptr;       // when closed, uploads wait for it

    QCoro::Task<> uploadObject(QString, QString path, QByteArray) override
    {
        // The flag is tested first because the signal is not remembered: waiting on a gate that is
        // already open would never end.
        if (gate && gate->closed)
            co_await qCoro(gate, &Gate::opened);
        // Recorded only after the gate, so a held upload does not yet count as done.
        uploads << path;
    }
    QCoro::Task<QJsonValue> setTemplate(QJsonObject params) override
    {
        calls << params;
        co_return QJsonValue(answer);
    }
    QCoro::Task<std::optional<QJsonObject>> readSchoolRow(QString) override { co_return std::nullopt; }
    QCoro::Task<> removeObject(QString, QString path) override
    {
        // Thrown inside a coroutine, the error reaches the caller when it awaits the task, as a
        // failed network call would.
        if (removalFails)
            throw SeftaError::state(QStringLiteral("x"));
        removals << path;
        co_return;
    }
};

class FixedChooser : public SeftaPdfFileChooser
{
public:
    // nullopt plays the user closing the dialog. A path is returned as it is, whether or not the
    // file is usable.
    std::optional<QString> path;
    int asked = 0;
    QCoro::Task<std::optional<QString>> choosePdf(QWidget *) override
    {
        ++asked;
        co_return seftaCopy(path);
    }
};

// Answers the removal dialog with a fixed yes or no and keeps what was shown, so the wording can
// be checked along with the result.
class Answer : public SeftaPdfConfirmation
{
public:
    bool yes = true;
    QStringList titles, texts;
    QCoro::Task<bool> ask(QWidget *, QString title, QString text, QString cancelText, QString confirmText, bool destructive) override
    {
        titles << title;
        // Joins the text, both button labels and the destructive flag into one string, so a single
        // comparison covers them all: text|cancel|confirm, with |red added for a destructive
        // action.
        texts << text + QLatin1Char('|') + cancelText + QLatin1Char('|') + confirmText + (destructive ? QStringLiteral("|red") : QString());
        co_return yes;
    }
};

// Builds a school record as the page receives it. Without templates the pdfTemplates key is left
// out altogether, so the page also meets records that have no such map.
QJsonObject school(const QString &id, const QString &name, const QJsonObject &templates = {})
{
    QJsonObject s{{QStringLiteral("_documentId"), id}, {QStringLiteral("name"), name}};
    if (!templates.isEmpty())
        s.insert(QStringLiteral("pdfTemplates"), templates);
    return s;
}

// A readable one-page PDF padded with a comment to exactly `size` bytes (the cross-reference offset stays right).
QByteArray pdfOfSize(qint64 size)
{
    const QByteArray base = makeTemplate();
    // Reads the offset from the end of the base file. The padding is added after the existing
    // bytes, so the table stays where that number points.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("startxref\\s+(\\d+)")).match(QString::fromLatin1(base.right(200)));
    const QByteArray tail = "startxref\n" + m.captured(1).toLatin1() + "\n%%EOF\n";
    // The 2 stands for the "%" and the line break around the filler. With a base of 1000 bytes, a
    // tail of 20 and a size of 2000, the fill is 978, and 1000 + 1 + 978 + 1 + 20 gives 2000. The
    // size must be at least base + tail + 2; below that the filler is empty and the result comes
    // out longer than asked.
    const qint64 fill = size - base.size() - tail.size() - 2;
    return base + "%" + QByteArray(fill, 'x') + "\n" + tail;
}


} // namespace

class TestPdfTemplatePage : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    MemoryBackend backend;
    FixedChooser chooser;
    Answer answer;

    // Writes the bytes into the temporary directory and returns the path. The local QFile closes
    // when the function returns, so the page finds the whole content on disk. Opening for writing
    // truncates, so tests may reuse a name such as ok.pdf.
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }

private slots:
    // Runs before each test and each data row. Assigning fresh objects clears the recorded calls
    // and also the gate pointer, which would otherwise still point at the local Gate of an earlier
    // test. The addresses stay the same, as the fakes are members.
    void init()
    {
        backend = MemoryBackend();
        chooser = FixedChooser();
        answer = Answer();
        PdfTemplateStorageService::setBackend(&backend);
        SeftaPdfPlatform::setFileChooser(&chooser);
        SeftaPdfPlatform::setConfirmation(&answer);
    }
    // The setters keep plain pointers to members of this object, so they are taken back after each
    // test.
    void cleanup()
    {
        PdfTemplateStorageService::setBackend(nullptr);
        SeftaPdfPlatform::setFileChooser(nullptr);
        SeftaPdfPlatform::setConfirmation(nullptr);
    }

    void bodyFollowsTheSchoolList()
    {
        PdfTemplateManagementPage page;
        QCOMPARE(page.body()->currentIndex(), 0);   // waiting for the first list
        page.setSchools({});
        QCOMPARE(page.body()->currentIndex(), 1);
        QCOMPARE(page.bodyMessage()->text(), QStringLiteral("أضف مدرسة أولاً"));
        // An error that arrives after an empty list must replace the text of that list.
        page.setSchoolsError(QStringLiteral("انقطع الاتصال"));
        QCOMPARE(page.bodyMessage()->text(), QStringLiteral("تعذر تحميل المدارس: انقطع الاتصال"));
    }

    void oneSchoolWithoutTemplates()
    {
        PdfTemplateManagementPage page;
        page.setSchools({school(QStringLiteral("s1"), QStringLiteral("الرواد"))});
        QCOMPARE(page.body()->currentIndex(), 2);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(page.card(i)->statusLabel()->text(), QStringLiteral("لم يُرفع قالب بعد"));
            QVERIFY(page.card(i)->uploadButton()->isEnabled());
            // Removal is offered even where no template is known; the removal test below confirms
            // such a request and expects it to succeed.
            QVERIFY(page.card(i)->removeButton()->isEnabled());
            QCOMPARE(page.card(i)->uploadButton()->text(), QStringLiteral("اختيار ورفع PDF"));
        }
        QVERIFY(page.resultTemplateButton()->isEnabled());
        QVERIFY(page.schoolChooser()->isEnabled());
    }

    void cardsShowTheChosenSchoolAndFallBack()
    {
        PdfTemplateManagementPage page;
        // The reportTemplate value is a string where a map belongs. templateEntry must treat it as
        // no entry, so card 0 shows the text for a missing template.
        const QJsonObject withReceipt{{QStringLiteral("receiptTemplate"), QJsonObject{{QStringLiteral("fileName"), QStringLiteral("وصل.pdf")}}},
                                      {QStringLiteral("reportTemplate"), QStringLiteral("not a map")}};
        // Handed over in reverse order on purpose, so the check of item 0 proves that the page
        // sorts.
        page.setSchools({school(QStringLiteral("b"), QStringLiteral("ب"), withReceipt), school(QStringLiteral("a"), QStringLiteral("أ"))});
        // Ordered by name: "أ" first and shown until a school is chosen.
        QCOMPARE(page.schoolChooser()->itemText(0), QStringLiteral("أ"));
        QCOMPARE(page.shownSchool().value(QStringLiteral("_documentId")).toString(), QStringLiteral("a"));
        // The fallback is only shown, not taken as a choice; the chosen id stays empty until the
        // user picks.
        QVERIFY(page.chosenSchoolId().isEmpty());
        // Emits the signal a user's pick sends. setCurrentIndex() would not emit activated().
        // Index 1 is school "b" after sorting.
        page.schoolChooser()->activated(1);
        QCOMPARE(page.chosenSchoolId(), QStringLiteral("b"));
        QCOMPARE(page.card(1)->statusLabel()->text(), QStringLiteral("الملف: ") + SeftaPdfOutput::displayFileName(QStringLiteral("وصل.pdf")));
        QCOMPARE(page.card(0)->statusLabel()->text(), QStringLiteral("لم يُرفع قالب بعد"));
        QVERIFY(PdfTemplateManagementPage::templateEntry(page.shownSchool(), QStringLiteral("reportTemplate")).isEmpty());
        // The chosen school is deleted elsewhere: the first one is shown, the choice is kept.
        page.setSchools({school(QStringLiteral("a"), QStringLiteral("أ"))});
        // Shown and chosen school now differ: the page falls back to "a" for display, while the id
        // "b" is kept.
        QCOMPARE(page.shownSchool().value(QStringLiteral("_documentId")).toString(), QStringLiteral("a"));
        QCOMPARE(page.card(1)->statusLabel()->text(), QStringLiteral("لم يُرفع قالب بعد"));
        QCOMPARE(page.chosenSchoolId(), QStringLiteral("b"));
    }

    void sizeLimit_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("uploaded");
        // The limit is inclusive: a file of maxTemplateBytes passes and maxTemplateBytes + 1 is
        // refused.
        QTest::newRow("exactly 5 MiB") << PdfTemplateManagementPage::maxTemplateBytes << true;
        QTest::newRow("one byte more") << PdfTemplateManagementPage::maxTemplateBytes + 1 << false;
    }
    void sizeLimit()
    {
        QFETCH(qint64, size);
        QFETCH(bool, uploaded);
        PdfTemplateManagementPage page;
        page.setSchools({school(QStringLiteral("s1"), QStringLiteral("الرواد"))});
        // The file is readable at either size, so a refusal can only come from its length.
        chooser.path = file(QStringLiteral("big.pdf"), pdfOfSize(size));
        wait(page.uploadTemplate(page.shownSchool(), QStringLiteral("report")));
        QCOMPARE(backend.uploads.size(), uploaded ? 1 : 0);
        QCOMPARE(page.messageBar()->history().first(),
                 uploaded ? QStringLiteral("تم رفع قالب التقارير بنجاح") : PdfTemplateManagementPage::tooLargeMessage);
        if (uploaded) {
            // The file name is sent without its directory, although the chooser gave a full path.
            QCOMPARE(backend.calls.first().value(QStringLiteral("p_file_name")).toString(), QStringLiteral("big.pdf"));
            QCOMPARE(backend.calls.first().value(QStringLiteral("p_size_bytes")).toInteger(), size);
            QVERIFY(backend.uploads.first().startsWith(QStringLiteral("s1/report/")));
        }
    }

    // The first call has no path (dialog closed), the second a file of zero bytes. Both must end
    // silently, with no upload and no message; the count of 2 proves that the chooser was really
    // reached each time.
    void cancelledOrEmptyChoiceDoesNothing()
    {
        PdfTemplateManagementPage page;
        page.setSchools({school(QStringLiteral("s1"), QStringLiteral("الرواد"))});
        wait(page.uploadTemplate(page.shownSchool(), QStringLiteral("report")));
        chooser.path = file(QStringLiteral("empty.pdf"), {});
        wait(page.uploadTemplate(page.shownSchool(), QStringLiteral("report")));
        QCOMPARE(chooser.asked, 2);
        QVERIFY(backend.uploads.isEmpty());
        QVERIFY(page.messageBar()->history().isEmpty());
    }

    // Three different reasons, each with its own message: the wrong leading bytes, a right header
    // with nothing readable behind it, and a sound PDF that is encrypted.
    void unusableFilesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("not a pdf") << QByteArray("PK\x03\x04 zip") << PdfTemplateStorageService::notPdfMessage;
        QTest::newRow("damaged") << QByteArray("%PDF-1.4\ngarbage without objects") << SeftaPdfPostProcess::templateDamagedMessage;
        QTest::newRow("encrypted") << encrypted(makeTemplate(), "secret", "owner") << SeftaPdfPostProcess::templateEncryptedMessage;
    }
    void unusableFilesAreRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        PdfTemplateManagementPage page;
        page.setSchools({school(QStringLiteral("s1"), QStringLiteral("الرواد"))});
        chooser.path = file(QStringLiteral("bad.pdf"), bytes);
        wait(page.uploadTemplate(page.shownSchool(), QStringLiteral("receipt")));
        QVERIFY(backend.uploads.isEmpty());
        QCOMPARE(page.messageBar()->history(), QStringList{QStringLiteral("تعذر رفع القالب: ") + message});
        // A refusal must also release the busy state, or the page would accept no further action.
        QVERIFY(!page.isBusy());
    }

    // While an upload runs every action is disabled and the card shows the progress text.
    void oneActionAtATime()
    {
        Gate gate;
        gate.closed = true;
        backend.gate = &gate;
        PdfTemplateManagementPage page;
        page.setSchools({school(QStringLiteral("s1"), QStringLiteral("الرواد"))});
        chooser.path = file(QStringLiteral("ok.pdf"), makeTemplate());
        bool finished = false;
        // Connected before the click, so the end of the action cannot be missed.
        connect(&page, &PdfTemplateManagementPage::actionFinished, this, [&] { finished = true; });
        // Card 2 is the portrait A5 receipt, as the success text at the end of this test shows.
        page.card(2)->uploadButton()->click();
        // The click returns before the upload begins, since the file is checked first on another
        // thread. Polling for this text makes sure the upload has reached the closed gate stage.
        QVERIFY(until([&] { return page.progressText() == QStringLiteral("جاري رفع ملف PDF..."); }));
        QVERIFY(page.isBusy());
        QCOMPARE(page.card(2)->uploadButton()->text(), QStringLiteral("جاري رفع ملف PDF..."));
        for (int i = 0; i < 4; ++i) {
            QVERIFY(!page.card(i)->uploadButton()->isEnabled());
            QVERIFY(!page.card(i)->removeButton()->isEnabled());
        }
        QVERIFY(!page.schoolChooser()->isEnabled());
        QVERIFY(!page.resultTemplateButton()->isEnabled());
        // The wait returns although the gate is still closed, so the second action is dropped and
        // not queued. No dialog may appear for it.
        wait(page.deleteTemplate(page.shownSchool(), QStringLiteral("report")));   // ignored while busy
        QVERIFY(answer.titles.isEmpty());
        gate.open();
        QVERIFY(until([&] { return finished; }));
        QVERIFY(!page.isBusy());
        QVERIFY(page.progressText().isEmpty());
        QCOMPARE(page.card(2)->uploadButton()->text(), QStringLiteral("اختيار ورفع PDF"));
        QCOMPARE(page.messageBar()->history(), QStringList{QStringLiteral("تم رفع قالب A5 العمودي بنجاح")});
    }

    // The procedure answers with a replaced entry, whose object the page then tries to remove and
    // cannot. The new template is registered all the same, so the failure is a warning and the
    // success message still follows.
    void warningComesBeforeTheSuccessMessage()
    {
        backend.answer = QJsonObject{{QStringLiteral("storage"), QStringLiteral("supabaseStorage")},
                                     {QStringLiteral("objectPath"), QStringLiteral("s1/receiptA5Landscape/old.pdf")}};
        backend.removalFails = true;
        PdfTemplateManagementPage page;
        page.setSchools({school(QStringLiteral("s1"), QStringLiteral("الرواد"))});
        chooser.path = file(QStringLiteral("ok.pdf"), makeTemplate());
        wait(page.uploadTemplate(page.shownSchool(), QStringLiteral("receiptA5Landscape")));
        // When the upload task has ended only the warning has been shown. The success message
        // comes later, which is why the next check polls for up to 6000 ms.
        QCOMPARE(page.messageBar()->history(), QStringList{PdfTemplateStorageService::previousLeftWarning});
        QCOMPARE(page.messageBar()->text(), PdfTemplateStorageService::previousLeftWarning);
        QVERIFY(until([&] { return page.messageBar()->history().size() == 2; }, 6000));
        QCOMPARE(page.messageBar()->history().last(), QStringLiteral("تم رفع قالب A5 الأفقي بنجاح"));
    }

    void removal_data()
    {
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("declined") << false;
        QTest::newRow("no template, confirmed") << true;
    }
    void removal()
    {
        QFETCH(bool, confirmed);
        answer.yes = confirmed;
        PdfTemplateManagementPage page;
        page.setSchools({school(QStringLiteral("s1"), QStringLiteral("الرواد"))});
        wait(page.deleteTemplate(page.shownSchool(), QStringLiteral("report")));
        QCOMPARE(answer.titles, QStringList{QStringLiteral("حذف قالب التقارير")});
        QCOMPARE(answer.texts, QStringList{QStringLiteral("سيتم إزالة قالب التقارير لهذه المدرسة. هل تريد المتابعة؟|إلغاء|حذف|red")});
        // Declining must stop before the backend is called at all.
        QCOMPARE(backend.calls.size(), confirmed ? 1 : 0);
        if (confirmed) {
            const QJsonObject p = backend.calls.first();
            QCOMPARE(p.value(QStringLiteral("p_school_id")).toString(), QStringLiteral("s1"));
            // The keys must be present with null values: for an absent key value() gives
            // undefined, and isNull() is then false.
            QVERIFY(p.value(QStringLiteral("p_object_path")).isNull());
            QVERIFY(p.value(QStringLiteral("p_file_name")).isNull());
            QVERIFY(p.value(QStringLiteral("p_size_bytes")).isNull());
            QCOMPARE(page.messageBar()->history(), QStringList{QStringLiteral("تم حذف قالب التقارير بنجاح")});
        } else {
            QVERIFY(page.messageBar()->history().isEmpty());
        }
    }

    void resultTemplateOpensItsRoute()
    {
        auto *page = new PdfTemplateManagementPage;
        page->setSchools({school(QStringLiteral("s1"), QStringLiteral("الرواد"))});
        TestNavigator nav(page);
        page->resultTemplateButton()->click();
        // No handler for the route exists yet, so the navigator shows its "not available" page.
        // Popping it must bring the template page back.
        QTRY_VERIFY(nav.showsNotAvailable(SeftaPdfRoutes::resultTemplate.name()));
        nav.navigator.pop();
        QTRY_COMPARE(nav.top(), page);

        // Created only after the first half, because from here on the route is answered by the
        // probe. The second click must pass the id and name of the shown school, though none was
        // chosen.
        RouteProbe panel(SeftaPdfRoutes::resultTemplate);
        page->resultTemplateButton()->click();
        QTRY_COMPARE(panel.opened.size(), 1);
        QCOMPARE(panel.opened.first().schoolId, QStringLiteral("s1"));
        QCOMPARE(panel.opened.first().schoolName, QStringLiteral("الرواد"));
    }
};

// The page is made of widgets, so the test needs a main that creates a QApplication.
QTEST_MAIN(TestPdfTemplatePage)

#include "test_pdf_template_page.moc"
