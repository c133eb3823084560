// The media service's upload reply as the client reads it, without a service: a stored photo's key and address, the
// service's own refusal, and an answer that is no JSON object, which the user is told of in Arabic.
#include "core/sefta_error.h"
#include "services/lessons/lesson_media_service.h"

#include <QtTest>

class TestLessonMediaReply : public QObject
{
    Q_OBJECT

private slots:
    void uploadReply_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("url");      // the result's address; empty when refused
        QTest::addColumn<QString>("refusal");  // the error's text; empty when stored
        QTest::addColumn<bool>("format");      // a format error (else a state error)
        const QString unreadable = LessonMediaService::unreadableReplyMessage;
        QTest::newRow("stored") << QByteArray("{\"ok\":true,\"url\":\"https://m.example/a.jpg\",\"key\":\"a\"}")
                                << QStringLiteral("https://m.example/a.jpg") << QString() << false;
        QTest::newRow("refused with its reason") << QByteArray("{\"ok\":false,\"error\":\"الملف كبير\"}") << QString()
                                                 << QStringLiteral("الملف كبير") << false;
        QTest::newRow("ok without an address") << QByteArray("{\"ok\":true,\"url\":\"\"}") << QString()
                                               << LessonMediaService::uploadFailedMessage << false;
        QTest::newRow("an HTML page") << QByteArray("<html><body>502 Bad Gateway</body></html>") << QString() << unreadable << true;
        QTest::newRow("cut off") << QByteArray("{\"ok\":true,\"url\":\"https://m.ex") << QString() << unreadable << true;
        QTest::newRow("empty body") << QByteArray() << QString() << unreadable << true;
        QTest::newRow("a list, not an object") << QByteArray("[{\"ok\":true}]") << QString() << unreadable << true;
        QTest::newRow("plain text") << QByteArray("illegal value") << QString() << unreadable << true;
    }
    void uploadReply()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, url);
        QFETCH(QString, refusal);
        QFETCH(bool, format);
        try {
            const LessonMediaUploadResult r = LessonMediaService::uploadReply(body);
            QVERIFY2(refusal.isEmpty(), "stored where it should be refused");
            QCOMPARE(r.url, url);
            QCOMPARE(r.key, QStringLiteral("a"));
        } catch (const SeftaError &e) {
            QCOMPARE(e.message(), refusal);
            QCOMPARE(e.isFormat(), format);
        }
    }
};

QTEST_GUILESS_MAIN(TestLessonMediaReply)
#include "test_lesson_media_reply.moc"
