// The QR sign-in scanner page: frames drawn by the program are fed to it as the camera would deliver them; it
// closes with the first student login code, changes its hint on foreign codes, and says so when there is no camera.

#include "pages/student_accounts/student_qr_login_scanner_page.h"
#include "shell/sefta_app_navigator.h"
#include "widgets/common/sefta_app_bar.h"

#include <QLabel>
#include <QCameraDevice>
#include <QMediaDevices>
#include <QPainter>
#include <QToolButton>
#include <QtTest>

namespace {

// Codes drawn side by side on a white frame, in reading order from the left.
QImage frameOf(const QStringList &texts)
{
    QList<QImage> codes;
    for (const QString &t : texts)
        codes.append(StudentQrCode::draw(t, 260));
    QImage frame(40 + int(codes.size()) * 300, 340, QImage::Format_RGB32);
    frame.fill(Qt::white);
    QPainter p(&frame);
    for (qsizetype i = 0; i < codes.size(); ++i)
        p.drawImage(QPoint(20 + int(i) * 300, 40), codes.at(i));
    return frame;
}

const QString kValid = StudentQrCredentials(QStringLiteral("pwecq1"), QStringLiteral("482913")).encode();

} // namespace

class StudentQrScannerPageTest : public QObject {
    Q_OBJECT

private slots:
    void closesWithTheFirstLoginCode()
    {
        SeftaAppNavigator navigator;
        navigator.setTransitionsEnabled(false);
        navigator.resize(480, 800);
        navigator.push(new QLabel(QStringLiteral("login")));
        auto *page = new StudentQrLoginScannerPage(StudentQrLoginScannerPage::Source::Frames);
        SeftaRoute *route = navigator.push(page);
        QVariant result;
        connect(route, &SeftaRoute::closed, this, [&](const QVariant &r) { result = r; });
        QSignalSpy read(page, &StudentQrLoginScannerPage::credentialsRead);

        // A foreign code first, then a student code, in one frame.
        page->processFrame(frameOf({QStringLiteral("https://example.invalid/menu"), kValid}));
        QCOMPARE(read.count(), 1);
        QTRY_VERIFY(route->isClosed() || !result.isNull());
        const auto credentials = StudentQrLoginScannerPage::credentialsOf(result);
        QVERIFY(credentials);
        QCOMPARE(credentials->username(), QStringLiteral("pwecq1"));
        QCOMPARE(credentials->password(), QStringLiteral("482913"));
    }

    void foreignCodesChangeTheHint()
    {
        StudentQrLoginScannerPage page(StudentQrLoginScannerPage::Source::Frames);
        QCOMPARE(page.hintText(), QStringLiteral("وجّه الكاميرا نحو QR الخاص بحساب الطالب"));
        page.processFrame(frameOf({QStringLiteral("   ")}));
        QCOMPARE(page.hintText(), QStringLiteral("وجّه الكاميرا نحو QR الخاص بحساب الطالب"));
        page.processFrame(frameOf({QStringLiteral("WIFI:S:school;;")}));
        QCOMPARE(page.hintText(), QStringLiteral("هذا QR ليس لحساب طالب في تطبيق سفتا"));
        QCOMPARE(page.findChild<QLabel *>(QStringLiteral("hint"))->text(), page.hintText());
        // A damaged login code is foreign too; scanning goes on.
        page.processFrame(frameOf({StudentQrCredentials::prefix() + QStringLiteral("!!!!")}));
        QVERIFY(!page.result());
        // The older prefix is accepted; later frames change nothing.
        const QString older = QStringLiteral("OSTREL_STUDENT_LOGIN_V1:") + kValid.mid(StudentQrCredentials::prefix().size());
        page.processFrame(frameOf({older}));
        QVERIFY(page.result());
        QCOMPARE(page.result()->username(), QStringLiteral("pwecq1"));
        page.processFrame(frameOf({StudentQrCredentials(QStringLiteral("other9"), QStringLiteral("111111")).encode()}));
        QCOMPARE(page.result()->username(), QStringLiteral("pwecq1"));
    }

    void withoutACameraItSaysSo()
    {
        // Without a video input the page shows the camera message instead of a picture.
        if (!QMediaDevices::videoInputs().isEmpty())
            QSKIP("this machine has a camera");
        StudentQrLoginScannerPage page;
        page.resize(480, 800);
        page.show();
        QVERIFY(page.cameraFailed());
        QCOMPARE(page.cameraMessage(), QStringLiteral("تعذر تشغيل الكاميرا. تأكد من منح التطبيق صلاحية الكاميرا ثم حاول مجددًا."));
        QVERIFY(page.findChild<QLabel *>(QStringLiteral("cameraError"))->isVisible());
    }

    // The page is a dark camera view: its back arrow and title are drawn light so they can be seen on it.
    void backArrowStandsOutOnTheCamera()
    {
        SeftaAppNavigator navigator;
        navigator.setTransitionsEnabled(false);
        navigator.resize(480, 800);
        navigator.push(new QLabel(QStringLiteral("login")));
        auto *page = new StudentQrLoginScannerPage(StudentQrLoginScannerPage::Source::Frames);
        navigator.push(page);
        navigator.show();
        QVERIFY(QTest::qWaitForWindowExposed(&navigator));
        auto *bar = page->findChild<SeftaAppBar *>();
        QVERIFY(bar && bar->isBackButtonShown());
        const QImage arrow = bar->backButton()->icon().pixmap(24).toImage();
        int opaque = 0;
        int light = 0;
        for (int y = 0; y < arrow.height(); ++y) {
            for (int x = 0; x < arrow.width(); ++x) {
                const QColor c = arrow.pixelColor(x, y);
                if (c.alpha() < 128)
                    continue;
                ++opaque;
                light += c.lightness() > 200 ? 1 : 0;
            }
        }
        QVERIFY(opaque > 0);
        QCOMPARE(light, opaque);
        const QList<QLabel *> labels = bar->findChildren<QLabel *>();
        QVERIFY(std::any_of(labels.begin(), labels.end(), [](QLabel *l) {
            return l->palette().color(QPalette::WindowText).lightness() > 200;
        }));
    }

    void factoryMakesTheScannerPage()
    {
        std::unique_ptr<QWidget> page(createStudentQrScannerPage());
        QVERIFY(qobject_cast<StudentQrLoginScannerPage *>(page.get()));
    }
};

QTEST_MAIN(StudentQrScannerPageTest)
#include "test_student_qr_scanner_page.moc"
