// The preview page's share form on the desktop, with a recording share platform and a documents folder of its own:
// the three ways (the folder opened, the file copied, a mail with the file attached), what each says when it works
// and when the desktop refuses, the saved copy written once and never over another file, the form's dialog, and
// its layout at the standard sizes; and the desktop's own copy to the clipboard (the file address, its path, the file
// managers' copy form).

#include "page_layout_check.h"
#include "app_test_support.h"
#include "pages/pdf/sefta_pdf_preview_page.h"
#include "platform/sefta_pdf_platform.h"
#include "services/pdf/sefta_pdf_archive.h"
#include "services/pdf/sefta_pdf_document.h"
#include "shell/sefta_app_navigator.h"
#include "widgets/common/sefta_message_bar.h"
#include "shell/sefta_modal.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QStandardPaths>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

Q_DECLARE_METATYPE(SeftaPdfPreviewPage::ShareWay)

namespace {

class FakeFolder : public SeftaDocumentsFolder
{
public:
    QString path;
    QString documentsPath() override { return path; }
};

// Records every call the share form makes of the desktop and answers as told.
class RecordingSharing : public SeftaPdfSharing
{
public:
    QStringList calls;
    bool answer = true;
    bool mailProgram = true;
    bool showInFolder(const QString &filePath) override
    {
        calls << QStringLiteral("folder ") + filePath;
        return answer;
    }
    bool copyFile(const QString &filePath) override
    {
        calls << QStringLiteral("copy ") + filePath;
        return answer;
    }
    bool canSendFile() const override { return mailProgram; }
    bool sendFile(const QString &filePath, const QString &subject) override
    {
        calls << QStringLiteral("mail ") + filePath + QStringLiteral(" | ") + subject;
        return answer;
    }
};

QByteArray smallPdf(const QString &text = QStringLiteral("مشاركة"))
{
    SeftaPdfDocument doc;
    doc.addParagraph(text);
    return doc.toPdf();
}

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestPdfShare : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { SeftaLayoutCheck::useProgramTheme(); }
    void init();
    void cleanup();
    void ways_data();
    void ways();
    void theCopyIsWrittenOnceAndNeverOverAnother();
    void failuresToSaveAreSaid_data();
    void failuresToSaveAreSaid();
    void theFormOffersTheThreeWays();
    void theDesktopCopiesTheFileToTheClipboard();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    FakeFolder m_folder;
    RecordingSharing m_sharing;
};

void TestPdfShare::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_folder.path = m_dir->path();
    m_sharing = {};
    SeftaPdfPlatform::setDocumentsFolder(&m_folder);
    SeftaPdfPlatform::setSharing(&m_sharing);
}

void TestPdfShare::cleanup()
{
    SeftaPdfPlatform::setDocumentsFolder(nullptr);
    SeftaPdfPlatform::setSharing(nullptr);
}

void TestPdfShare::ways_data()
{
    QTest::addColumn<SeftaPdfPreviewPage::ShareWay>("way");
    QTest::addColumn<bool>("mailProgram");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("call");      // the call made, before the path ("" for none)
    QTest::addColumn<QString>("message");   // "%1" is the saved copy's path
    using W = SeftaPdfPreviewPage::ShareWay;
    QTest::newRow("folder opened") << W::Folder << true << true << "folder" << QStringLiteral("تم حفظ ملف PDF في: %1");
    QTest::newRow("folder not opened") << W::Folder << true << false << "folder"
                                       << QStringLiteral("حُفظ ملف PDF لكن تعذر فتح مجلده: %1");
    QTest::newRow("copied") << W::Copy << true << true << "copy"
                            << QStringLiteral("تم نسخ ملف PDF، الصقه في المحادثة أو الرسالة أو المجلد الذي تريده");
    QTest::newRow("no clipboard") << W::Copy << true << false << "copy"
                                  << QStringLiteral("تعذر نسخ ملف PDF إلى الحافظة. الملف محفوظ في: %1");
    QTest::newRow("mail written") << W::Mail << true << true << "mail"
                                  << QStringLiteral("تم فتح برنامج البريد والملف مرفق برسالة جديدة");
    QTest::newRow("mail program does not start") << W::Mail << true << false << "mail"
                                                 << QStringLiteral("تعذر فتح برنامج البريد. الملف محفوظ في: %1");
    QTest::newRow("no mail program") << W::Mail << false << true << ""
                                     << QStringLiteral("لا يوجد برنامج بريد مثبت على هذا الجهاز. الملف محفوظ في: %1، ويمكنك "
                                                       "إرفاقه يدوياً أو نسخه للصقه في برنامج مراسلة");
}

void TestPdfShare::ways()
{
    QFETCH(SeftaPdfPreviewPage::ShareWay, way);
    QFETCH(bool, mailProgram);
    QFETCH(bool, answer);
    QFETCH(QString, call);
    QFETCH(QString, message);
    m_sharing.mailProgram = mailProgram;
    m_sharing.answer = answer;
    const QByteArray bytes = smallPdf();
    SeftaPdfPreviewPage page(bytes, QStringLiteral("كشف/الدرجات.pdf"), QStringLiteral("كشف الدرجات"));
    page.setAttribute(Qt::WA_DeleteOnClose, false);
    page.show();
    page.shareBy(way);
    const QString path = QDir(m_dir->path()).filePath(SeftaPdfArchive::folderName + QStringLiteral("/كشف_الدرجات.pdf"));
    QCOMPARE(page.sharedPath(), path);
    QCOMPARE(contentOf(path), bytes);
    const QStringList expected = call.isEmpty() ? QStringList()
                                 : QStringList{call + QLatin1Char(' ') + path
                                               + (call == QLatin1String("mail") ? QStringLiteral(" | كشف الدرجات") : QString())};
    QCOMPARE(m_sharing.calls, expected);
    QCOMPARE(page.messageBar()->text(), message.contains(QLatin1String("%1")) ? message.arg(QDir::toNativeSeparators(path)) : message);
}

void TestPdfShare::theCopyIsWrittenOnceAndNeverOverAnother()
{
    const QDir folder(QDir(m_dir->path()).filePath(SeftaPdfArchive::folderName));
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    // Another file of the same name is there already.
    {
        QFile other(folder.filePath(QStringLiteral("تقرير.pdf")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("another file");
    }
    const QByteArray bytes = smallPdf(QStringLiteral("الأول"));
    SeftaPdfPreviewPage page(bytes, QStringLiteral("تقرير"), QStringLiteral("تقرير"));
    page.shareBy(SeftaPdfPreviewPage::ShareWay::Copy);
    page.shareBy(SeftaPdfPreviewPage::ShareWay::Folder);
    QCOMPARE(page.sharedPath(), folder.filePath(QStringLiteral("تقرير_2.pdf")));
    QCOMPARE(contentOf(folder.filePath(QStringLiteral("تقرير.pdf"))), QByteArray("another file"));
    QCOMPARE(folder.entryList(QDir::Files).size(), 2);
    // A second preview of the same document shares the copy already saved; a different one gets a name of its own.
    SeftaPdfPreviewPage same(bytes, QStringLiteral("تقرير"), QStringLiteral("تقرير"));
    same.shareBy(SeftaPdfPreviewPage::ShareWay::Copy);
    QCOMPARE(same.sharedPath(), page.sharedPath());
    SeftaPdfPreviewPage different(smallPdf(QStringLiteral("الثاني")), QStringLiteral("تقرير"), QStringLiteral("تقرير"));
    different.shareBy(SeftaPdfPreviewPage::ShareWay::Copy);
    QCOMPARE(different.sharedPath(), folder.filePath(QStringLiteral("تقرير_3.pdf")));
    QCOMPARE(m_sharing.calls.size(), 4);
}

void TestPdfShare::failuresToSaveAreSaid_data()
{
    QTest::addColumn<bool>("noFolder");
    QTest::addColumn<QString>("message");   // "%1": the folder
    QTest::newRow("no documents folder") << true << QStringLiteral("تعذرت مشاركة PDF: تعذر تحديد مجلد المستندات");
    QTest::newRow("the folder cannot be made") << false << QStringLiteral("تعذرت مشاركة PDF: تعذر إنشاء المجلد %1");
}

void TestPdfShare::failuresToSaveAreSaid()
{
    QFETCH(bool, noFolder);
    QFETCH(QString, message);
    // A plain file where the folder should be: nothing can be made under it.
    const QString blocked = QDir(m_dir->path()).filePath(QStringLiteral("file"));
    {
        QFile f(blocked);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    m_folder.path = noFolder ? QString() : blocked;
    SeftaPdfPreviewPage page(smallPdf(), QStringLiteral("a.pdf"), QStringLiteral("a"));
    page.shareBy(SeftaPdfPreviewPage::ShareWay::Mail);
    QCOMPARE(page.messageBar()->text(),
             message.contains(QLatin1String("%1"))
                 ? message.arg(QDir::toNativeSeparators(QDir(blocked).filePath(SeftaPdfArchive::folderName)))
                 : message);
    QVERIFY(m_sharing.calls.isEmpty());
    QVERIFY(page.sharedPath().isEmpty());
}

void TestPdfShare::theFormOffersTheThreeWays()
{
    auto *page = new SeftaPdfPreviewPage(smallPdf(), QStringLiteral("a.pdf"), QStringLiteral("كشف"));
    SeftaLayoutHost host(page);
    QCOMPARE(page->shareButton()->toolTip(), QStringLiteral("مشاركة"));
    SEFTA_VERIFY_LAYOUT(page);
    page->shareButton()->click();
    QPushButton *copy = nullptr;
    QVERIFY(apptest::waitUntil([&] {
        return host.navigator()->topModal()
            && (copy = host.navigator()->topModal()->content()->findChild<QPushButton *>(QStringLiteral("choice1")));
    }));
    const auto *modal = host.navigator()->topModal();
    QCOMPARE(modal->content()->findChild<QPushButton *>(QStringLiteral("choice0"))->text(), QStringLiteral("حفظ وفتح المجلد"));
    QCOMPARE(copy->text(), QStringLiteral("نسخ الملف للصقه في برنامج آخر"));
    QCOMPARE(modal->content()->findChild<QPushButton *>(QStringLiteral("choice2"))->text(), QStringLiteral("إرسال بالبريد"));
    SEFTA_VERIFY_LAYOUT(modal->content());
    copy->click();
    QVERIFY(apptest::waitUntil([&] { return m_sharing.calls.size() == 1; }));
    QVERIFY(m_sharing.calls.first().startsWith(QStringLiteral("copy ")));
}

void TestPdfShare::theDesktopCopiesTheFileToTheClipboard()
{
    SeftaPdfPlatform::setSharing(nullptr);   // the desktop's own
    SeftaPdfPreviewPage page(smallPdf(), QStringLiteral("نسخة.pdf"), QStringLiteral("نسخة"));
    page.shareBy(SeftaPdfPreviewPage::ShareWay::Copy);
    const QString path = page.sharedPath();
    QVERIFY(QFileInfo::exists(path));
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data);
    QCOMPARE(data->urls(), QList<QUrl>{QUrl::fromLocalFile(path)});
    QCOMPARE(data->text(), QDir::toNativeSeparators(path));
    QCOMPARE(data->data(QStringLiteral("x-special/gnome-copied-files")), "copy\n" + QUrl::fromLocalFile(path).toEncoded());
    QCOMPARE(page.messageBar()->text(), QStringLiteral("تم نسخ ملف PDF، الصقه في المحادثة أو الرسالة أو المجلد الذي تريده"));
    // Whether a mail can be written is whether the desktop's mail helper is installed.
    QCOMPARE(SeftaPdfPlatform::sharing().canSendFile(), !QStandardPaths::findExecutable(QStringLiteral("xdg-email")).isEmpty());
}

QTEST_MAIN(TestPdfShare)
#include "test_pdf_share.moc"
