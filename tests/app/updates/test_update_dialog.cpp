// The update dialog and the once-per-start check on the offscreen platform: what a mandatory release refuses, the
// progress and failure lines, the check running once and only for a program that started without error.

#include "page_layout_check.h"
#include "shell/sefta_admin_app.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"
#include "shell/sefta_update_checker.h"
#include "shell/sefta_update_dialog.h"
#include "core/sefta_error.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

namespace {

SeftaRelease release(bool mandatory, const QString &notes = {})
{
    SeftaRelease r;
    r.version = QStringLiteral("1.0.37");
    r.downloadUrl = QStringLiteral("https://example.invalid/Sefta_Setup_1.0.37.run");
    r.notes = notes;
    r.mandatory = mandatory;
    return r;
}

// An install the test drives: it reports the fractions it is given and ends when told, with or without an error.
struct DrivenInstall
{
    std::function<void(double)> progress;
    bool running = false;
    bool finish = false;
    QString error;
    int runs = 0;

    SeftaUpdateDialog::Install work()
    {
        return [this](SeftaRelease, std::function<void(double)> onProgress) -> QCoro::Task<> {
            ++runs;
            running = true;
            finish = false;
            progress = std::move(onProgress);
            while (!finish)
                co_await QCoro::sleepFor(std::chrono::milliseconds(10));
            running = false;
            if (!error.isEmpty())
                throw SeftaError::state(error);
        };
    }
};

SeftaUpdateDialog *dialogOf(SeftaModal *modal)
{
    return modal ? qobject_cast<SeftaUpdateDialog *>(modal->content()) : nullptr;
}

void pressEscape(SeftaModal *modal)
{
    QTest::keyClick(modal, Qt::Key_Escape);
    QCoreApplication::processEvents();
}

void tapOutside(SeftaModal *modal)
{
    QTest::mouseClick(modal, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    QCoreApplication::processEvents();
}

} // namespace

class TestUpdateDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { SeftaLayoutCheck::useProgramTheme(); }

    void aMandatoryReleaseCannotBeClosed()
    {
        SeftaLayoutHost host(new QLabel(QStringLiteral("page")));
        DrivenInstall install;
        SeftaModal *modal = SeftaUpdateDialog::open(host.page(), release(true), install.work());
        SeftaUpdateDialog *dialog = dialogOf(modal);
        QVERIFY(dialog);
        QVERIFY(dialog->laterButton()->isHidden());
        QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("mandatory"))->isVisible());
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("title"))->text(), QStringLiteral("تحديث Sefta 1.0.37"));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("notes"))->text(), QStringLiteral("يتوفر إصدار جديد يتضمن تحسينات وإصلاحات."));
        pressEscape(modal);
        tapOutside(modal);
        host.navigator()->handleBackRequest();
        QCoreApplication::processEvents();
        QVERIFY(!modal->isFinished());
        SEFTA_VERIFY_LAYOUT(modal->content());

        // A failed install keeps the dialog with the error in red and the install button back.
        install.error = QStringLiteral("فشل تنزيل التحديث (404)");
        QTest::mouseClick(dialog->installButton(), Qt::LeftButton);
        QTRY_VERIFY(install.running);
        QVERIFY(!dialog->installButton()->isEnabled());
        install.finish = true;
        QTRY_VERIFY(!dialog->isDownloading());
        QCOMPARE(dialog->errorLabel()->text(), QStringLiteral("فشل تنزيل التحديث (404)"));
        QVERIFY(dialog->errorLabel()->isVisible());
        QVERIFY(dialog->installButton()->isEnabled());
        QVERIFY(dialog->laterButton()->isHidden());
        pressEscape(modal);
        QVERIFY(!modal->isFinished());
    }

    void aDownloadCannotBeInterrupted()
    {
        SeftaLayoutHost host(new QLabel(QStringLiteral("page")));
        DrivenInstall install;
        SeftaModal *modal = SeftaUpdateDialog::open(host.page(), release(false, QStringLiteral("إصلاح الطباعة")), install.work());
        SeftaUpdateDialog *dialog = dialogOf(modal);
        QVERIFY(dialog->laterButton()->isVisible());
        QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("mandatory"))->isHidden());
        QTest::mouseClick(dialog->installButton(), Qt::LeftButton);
        QTRY_VERIFY(install.running);
        QCOMPARE(dialog->progressLabel()->text(), QStringLiteral("جاري التنزيل 0%"));
        install.progress(0.125);
        QCOMPARE(dialog->progressLabel()->text(), QStringLiteral("جاري التنزيل 13%"));
        QVERIFY(dialog->laterButton()->isHidden());
        QVERIFY(!dialog->installButton()->isEnabled());
        // A second press does not start a second download.
        QTest::mouseClick(dialog->installButton(), Qt::LeftButton);
        pressEscape(modal);
        tapOutside(modal);
        QVERIFY(!modal->isFinished());
        QCOMPARE(install.runs, 1);
        install.error = QStringLiteral("توقف التنزيل");
        install.finish = true;
        QTRY_VERIFY(!dialog->isDownloading());
        // Idle again: a release that is not mandatory may be put off.
        QVERIFY(dialog->laterButton()->isVisible());
        QTest::mouseClick(dialog->laterButton(), Qt::LeftButton);
        QTRY_VERIFY(modal->isFinished());
    }

    void escapeAndOutsideTapCloseAnOptionalRelease()
    {
        for (const bool byEscape : {true, false}) {
            SeftaLayoutHost host(new QLabel(QStringLiteral("page")));
            SeftaModal *modal = SeftaUpdateDialog::open(host.page(), release(false), DrivenInstall().work());
            byEscape ? pressEscape(modal) : tapOutside(modal);
            QTRY_VERIFY(modal->isFinished());
        }
    }

    void progressAfterClosingIsDropped()
    {
        SeftaLayoutHost host(new QLabel(QStringLiteral("page")));
        DrivenInstall install;
        QPointer<SeftaModal> modal = SeftaUpdateDialog::open(host.page(), release(false), install.work());
        QTest::mouseClick(dialogOf(modal)->installButton(), Qt::LeftButton);
        QTRY_VERIFY(install.running);
        delete modal.data();
        install.progress(0.5);  // must not touch the deleted dialog
        install.finish = true;
        QTRY_VERIFY(!install.running);
    }

    void percentRounding_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<int>("percent");
        QTest::newRow("eighth") << 0.125 << 13;
        QTest::newRow("half a percent") << 0.005 << 1;
        QTest::newRow("none") << 0.0 << 0;
        QTest::newRow("all") << 1.0 << 100;
    }
    void percentRounding()
    {
        QFETCH(double, fraction);
        QFETCH(int, percent);
        QCOMPARE(SeftaUpdateDialog::percent(fraction), percent);
    }

    void theCheckRunsOnceAndOnlyWhenEnabled()
    {
        for (const bool enabled : {true, false}) {
            SeftaAppNavigator navigator;
            navigator.setTransitionsEnabled(false);
            navigator.resize(1280, 720);
            navigator.resetTo(new QLabel(QStringLiteral("page")));
            int asked = 0;
            SeftaUpdateChecker::Source source = [&asked]() -> QCoro::Task<std::optional<SeftaRelease>> {
                ++asked;
                co_return release(false);
            };
            auto *checker = new SeftaUpdateChecker(new QWidget, enabled, source, DrivenInstall().work());
            checker->setParent(&navigator);
            navigator.show();
            checker->scheduleCheck();
            checker->scheduleCheck();
            QTest::qWait(50);
            QCOMPARE(asked, enabled ? 1 : 0);
            QCOMPARE(checker->openDialog() != nullptr, enabled);
            if (enabled) {
                QCOMPARE(dialogOf(checker->openDialog())->release().version, QStringLiteral("1.0.37"));
                checker->openDialog()->done();
                checker->scheduleCheck();
                QTest::qWait(30);
                QCOMPARE(asked, 1);
            }
        }
    }

    void aFailedCheckShowsNothing()
    {
        SeftaAppNavigator navigator;
        navigator.resetTo(new QLabel(QStringLiteral("page")));
        SeftaUpdateChecker::Source failing = []() -> QCoro::Task<std::optional<SeftaRelease>> {
            throw SeftaError::state(QStringLiteral("الخادم غير متاح"));
            co_return std::nullopt;
        };
        auto *checker = new SeftaUpdateChecker(new QWidget, true, failing, DrivenInstall().work());
        checker->setParent(&navigator);
        QSignalSpy ended(checker, &SeftaUpdateChecker::checkEnded);
        checker->scheduleCheck();
        QTRY_COMPARE(ended.size(), 1);
        QVERIFY(!checker->openDialog());
        QVERIFY(navigator.findChildren<SeftaModal *>().isEmpty());
    }

    // The program's root schedules its check after its first frame, and only without a start error.
    void theRootSchedulesAfterTheFirstFrame()
    {
        SeftaAdminApp::Options options;
        options.attachToGlobalKey = false;
        options.gate = []() -> QWidget * { return new QLabel(QStringLiteral("gate")); };
        options.timings.splashMs = 10;
        SeftaAdminApp root(options);
        QVERIFY(!root.updateChecker()->isScheduled());
        root.resize(800, 600);
        root.show();
        QTRY_VERIFY(root.updateChecker()->isScheduled() == root.updateChecker()->isCheckEnabled());
        QVERIFY(root.updateChecker()->isCheckEnabled());
    }
};

QTEST_MAIN(TestUpdateDialog)
#include "test_update_dialog.moc"
