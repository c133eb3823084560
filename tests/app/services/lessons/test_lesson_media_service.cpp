// The media service client against the local media service: a photo goes up with the signed-in teacher's token and
// comes back from its public address, only the service's own addresses are fetched, a deleted photo is gone (and a
// second delete still succeeds), and the refusals read as the client reports them.
#include "png_bytes.h"
#include "access_harness.h"
#include "app_test_support.h"
#include "task_failure.h"

#include "services/backend/backend_client.h"
#include "services/lessons/lesson_media_service.h"

#include <QBuffer>
#include <QImage>
#include <QtTest>

using namespace sefta::test;

namespace {

QByteArray png() { return pngBytes(QSize(8, 8), Qt::red); }

} // namespace

class TestLessonMediaService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        apptest::initSharedClient();
        const HarnessUser teacher = AccessHarness::makeUser({{"role", "teacher"}, {"schoolIds", QJsonArray{QStringLiteral("media-school")}}});
        apptest::signIn(apptest::DbUser{teacher.uid, QString(), teacher.token});
        LessonMediaService::Connection c;
        c.baseAddress = Backend::shared().endpoint + QStringLiteral("/media/v1");
        c.transport = &SeftaBackend::client().transport();
        c.session = &SeftaBackend::client();
        c.allowLoopbackHttp = true;
        LessonMediaService::setConnection(c);
    }

    void uploadFetchDelete()
    {
        const QByteArray bytes = png();
        const ChosenImage photo{bytes, QStringLiteral("board.PNG")};
        const LessonMediaUploadResult stored = apptest::await(LessonMediaService::upload(photo));
        QVERIFY(!stored.key.isEmpty());
        QVERIFY(LessonMediaService::isServiceAddress(QUrl(stored.url)));
        QCOMPARE(apptest::await(LessonMediaService::fetch(stored.url)), bytes);
        QCOMPARE(failureOf(LessonMediaService::delete_(stored.key)), QString());
        QCOMPARE(failureOf([](QString url) -> QCoro::Task<> { co_await LessonMediaService::fetch(url); }(stored.url)),
                 LessonMediaService::unavailableMessage);
        // Deleting what is gone already succeeds; a blank key sends nothing.
        QCOMPARE(failureOf(LessonMediaService::delete_(stored.key)), QString());
        QCOMPARE(failureOf(LessonMediaService::delete_(QStringLiteral("   "))), QString());
    }

    void refusals()
    {
        const ChosenImage empty{QByteArray(), QStringLiteral("x.jpg")};
        const ChosenImage text{QByteArray("not a photo"), QStringLiteral("x.jpg")};
        QCOMPARE(failureOf([](ChosenImage photo) -> QCoro::Task<> { co_await LessonMediaService::upload(photo); }(empty)),
                 QStringLiteral("الصورة فارغة"));
        // The service refuses bytes that are not a photo; the client says so with the status.
        QCOMPARE(failureOf([](ChosenImage photo) -> QCoro::Task<> { co_await LessonMediaService::upload(photo); }(text)),
                 QStringLiteral("فشل رفع الصورة (415)"));
        // Addresses outside the media service are never fetched.
        QCOMPARE(failureOf([]() -> QCoro::Task<> { co_await LessonMediaService::fetch(QStringLiteral("http://10.0.0.1/x.jpg")); }()),
                 LessonMediaService::unavailableMessage);
        QCOMPARE(failureOf([]() -> QCoro::Task<> { co_await LessonMediaService::fetch(QStringLiteral("file:///etc/passwd")); }()),
                 LessonMediaService::unavailableMessage);
    }
};

QTEST_GUILESS_MAIN(TestLessonMediaService)
#include "test_lesson_media_service.moc"
