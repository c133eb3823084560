// The question archive service: the JPEG preparation of picked images (orientation, the longer side, the quality
// ladder, names), the reading of the media service's answers, the listing's rows and order, and, against the local
// backend, a page uploaded to the media service with the committee's token and a record written, listed, rewritten
// and deleted through the archive procedures.

#include "access_harness.h"
#include "app_test_support.h"
#include "task_failure.h"

#include "services/backend/backend_client.h"
#include "services/lessons/lesson_media_service.h"
#include "services/questions/exam_question_archive_service.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

using namespace sefta::test;
using A = ExamQuestionArchiveService;

namespace {

// Encodes an image in memory. The transformation is handed to the writer as orientation
// information, which lets a test make a JPEG whose stored pixels are turned relative to how it
// should be shown.
QByteArray encode(const QImage &image, const char *format, QImageIOHandler::Transformations transform = QImageIOHandler::TransformationNone)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setTransformation(transform);
    writer.write(image);
    return bytes;
}

// A single colour compresses to very little, so images made here meet the size target without
// being shrunk for it.
QImage plain(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(230, 240, 250));
    return image;
}

// Random pixels: a JPEG of them stays large at every quality.
QImage noise(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    // The seed is fixed, so every run encodes the same pixels and the number of shrinking passes
    // does not vary by chance.
    QRandomGenerator random(7);
    for (int y = 0; y < h; ++y) {
        // RGB32 stores four bytes per pixel, which is what allows the row to be written as QRgb
        // values. The format expects the top byte to be 0xFF, hence the mask on the random value.
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = random.generate() | 0xFF000000u;
    }
    return image;
}

// Measures an encoded image as a viewer would see it. Bytes that cannot be read give a null image
// and so a size of 0 by 0, which fails the comparisons below.
QSize sizeOf(const QByteArray &jpeg)
{
    QBuffer buffer;
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Without this the orientation is ignored, and the turned photo below would measure 3000 by
    // 1000 instead of 1000 by 3000.
    reader.setAutoTransform(true);
    return reader.read().size();
}

// Turns an exception into its message, so success and failure can be compared as text. An empty
// string means that nothing was thrown; exceptions not derived from std::exception pass through.
template <typename F>
QString failureOf(F &&f)
{
    try {
        f();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace

// The earlier tests work on local values and need no server. The last one talks to the local
// backend and sets the media service's shared connection for its own duration.
class TestQuestionArchiveService : public QObject
{
    Q_OBJECT

private slots:
    void jpegName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("jpeg");
        QTest::newRow("png") << "scan.png" << "scan.jpg";
        // The part after the last dot is replaced and earlier dots belong to the name, so "a.b.c"
        // becomes "a.b.jpg".
        QTest::newRow("several dots") << "a.b.c" << "a.b.jpg";
        // A dot at the very start does not begin an extension. The whole name is kept and ".jpg"
        // is added, which avoids a name that is nothing but an extension.
        QTest::newRow("only an extension") << ".png" << ".png.jpg";
        QTest::newRow("empty") << "" << "exam_question.jpg";
        // Folders are dropped up to the last separator, so the ".." in the path does not reach the
        // upload name. The next row expects the same for backslashes.
        QTest::newRow("unix path") << "/home/u/../exam 1.PNG" << "exam 1.jpg";
        QTest::newRow("windows path") << "C:\\scans\\page.webp" << "page.jpg";
        QTest::newRow("no extension") << "page" << "page.jpg";
    }
    void jpegName()
    {
        QFETCH(QString, name);
        QFETCH(QString, jpeg);
        QCOMPARE(A::jpegName(name), jpeg);
    }

    void shrink_data()
    {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<int>("side");
        QTest::addColumn<QSize>("to");
        // The longer side sets the scale: 6000 to 2400 divides by 2.5, and 4000 divided by 2.5 is
        // 1600.
        QTest::newRow("landscape photo") << QSize(6000, 4000) << 2400 << QSize(2400, 1600);
        QTest::newRow("portrait by its height") << QSize(3000, 4000) << 2400 << QSize(1800, 2400);
        QTest::newRow("square by its width") << QSize(3000, 3000) << 2400 << QSize(2400, 2400);
        // An image already within the limit is not enlarged to it.
        QTest::newRow("small stays") << QSize(1000, 800) << 2400 << QSize(1000, 800);
        // One side over the limit is enough to scale both: 1000 × 2400 / 2500 = 960.
        QTest::newRow("one side over") << QSize(1000, 2500) << 2400 << QSize(960, 2400);
    }
    void shrink()
    {
        QFETCH(QSize, from);
        QFETCH(int, side);
        QFETCH(QSize, to);
        // The image's pixels are never filled in, which does no harm because the test looks at the
        // size alone.
        QCOMPARE(A::shrinkTo(QImage(from, QImage::Format_RGB32), side).size(), to);
    }

    void preparation()
    {
        // A small PNG: one encoding, a JPEG of the same size named like the file.
        const QByteArray png = encode(plain(1000, 800), "png");
        const PreparedExamImage small = A::prepareForUpload(ChosenImage{png, "/tmp/scan.png"});
        // FF D8 are the two bytes that open a JPEG, so this checks the content itself and not just
        // the declared type.
        QVERIFY(small.bytes.startsWith("\xFF\xD8"));
        QCOMPARE(small.contentType, QStringLiteral("image/jpeg"));
        QCOMPARE(small.name, QStringLiteral("scan.jpg"));
        QCOMPARE(sizeOf(small.bytes), QSize(1000, 800));

        // A photo stored turned by 90°: upright, measured after the turn.
        const QByteArray turned = encode(plain(3000, 1000), "jpeg", QImageIOHandler::TransformationRotate90);
        // A check on the test's own input: it proves the orientation was really stored before the
        // next line relies on it.
        QCOMPARE(sizeOf(turned), QSize(1000, 3000));
        // Upright, the photo is 1000 by 3000. Scaling by 2400 / 3000 = 0.8 gives 800 by 2400; a
        // lost turn would show as 2400 by 800.
        QCOMPARE(sizeOf(A::prepareForUpload(ChosenImage{turned, "turned.jpg"}).bytes), QSize(800, 2400));

        // Bad input.
        QCOMPARE(failureOf([] { A::prepareForUpload(ChosenImage{{}, "x.png"}); }), A::emptyImageMessage);
        QCOMPARE(failureOf([] { A::prepareForUpload(ChosenImage{"not an image at all", "x.png"}); }), A::unsupportedMessage);
    }

    void preparationShrinksUntilSmallEnough()
    {
        // With a target no quality reaches at 2400 px, the passes shrink the image step by step (1968, 1614, …).
        const QByteArray photo = encode(noise(3000, 2000), "png");
        // 400 KiB is too little for noise at full size, so lowering the quality cannot be enough
        // and the shrinking passes have to run.
        const qint64 target = 400 * 1024;
        const PreparedExamImage prepared = A::prepareForUpload(ChosenImage{photo, "noise.png"}, A::maxSide, target);
        QVERIFY(prepared.bytes.size() <= target);
        const int longer = std::max(sizeOf(prepared.bytes).width(), sizeOf(prepared.bytes).height());
        // Each step is about 0.82 of the one before: 2400 gives 1968, then 1614, 1323 and 1085,
        // and the next is held at 1000. Which one first fits depends on the JPEG encoder, so any
        // is accepted. 2400 is left out because it would mean that nothing was shrunk.
        QVERIFY2(QList<int>({1968, 1614, 1323, 1085, 1000}).contains(longer), qPrintable(QString::number(longer)));
        // No target reachable at all: the last encoding (1000 px, quality 44) is taken when it is within 5 MiB.
        const PreparedExamImage last = A::prepareForUpload(ChosenImage{photo, "noise.png"}, A::maxSide, 1);
        QCOMPARE(std::max(sizeOf(last.bytes).width(), sizeOf(last.bytes).height()), 1000);
    }

    void recompression()
    {
        const PreparedExamImage prepared = A::prepareForUpload(ChosenImage{encode(plain(2400, 1200), "png"), "p.png"});
        // The second size limit is below the first, so the image really shrinks: 1800 / 2400 =
        // 0.75, and 1200 × 0.75 = 900.
        const PreparedExamImage smaller = A::recompressPrepared(prepared, 1800, 72);
        QCOMPARE(sizeOf(smaller.bytes), QSize(1800, 900));
        QCOMPARE(smaller.name, QStringLiteral("p.jpg"));
        // Bytes that cannot be decoded come back unchanged here, whereas prepareForUpload refuses
        // them with an exception.
        const PreparedExamImage broken{"broken", QStringLiteral("image/jpeg"), QStringLiteral("b.jpg")};
        QCOMPARE(A::recompressPrepared(broken, 1400, 62).bytes, QByteArray("broken"));
    }

    // An empty failure text marks a row that must succeed. The rows cover three outcomes: an
    // accepted upload, a success status with an unusable or refusing body, and an error status.
    void uploadAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("key");
        // The address has spaces around it in the answer, while the test expects it without them.
        QTest::newRow("ok") << 200 << QByteArray("{\"ok\":true,\"url\":\" https://m/x.jpg \",\"key\":\"k1\"}") << "" << "k1";
        QTest::newRow("ok without key") << 201 << QByteArray("{\"ok\":true,\"url\":\"https://m/x.jpg\"}") << "" << "";
        QTest::newRow("ok but no url") << 200 << QByteArray("{\"ok\":true,\"url\":\"\"}") << A::badReplyMessage << "";
        // The flag has to be the JSON value true. The text "true" is treated as a bad reply even
        // though an address is present.
        QTest::newRow("ok as text") << 200 << QByteArray("{\"ok\":\"true\",\"url\":\"https://m/x.jpg\"}") << A::badReplyMessage << "";
        // The service's own reason is passed on as it stands, without the status prefix that the
        // error rows below expect.
        QTest::newRow("refused with a reason") << 200 << QByteArray("{\"ok\":false,\"error\":\"quota\"}") << "quota" << "";
        QTest::newRow("not JSON on success") << 200 << QByteArray("fine") << A::badReplyMessage << "";
        // A body that is not JSON is used as the reason once its surrounding spaces and line break
        // are removed. JSON errors give their message, and an empty body leaves out the colon too.
        QTest::newRow("plain-text 413") << 413 << QByteArray("  too big \n") << "Cloudflare HTTP 413: too big" << "";
        QTest::newRow("JSON error") << 500 << QByteArray("{\"message\":\"down\"}") << "Cloudflare HTTP 500: down" << "";
        QTest::newRow("empty error") << 502 << QByteArray() << "Cloudflare HTTP 502" << "";
    }
    void uploadAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        QFETCH(QString, key);
        ExamImageUploadResult result;
        QCOMPARE(failureOf([&] { result = A::uploadResultOf(status, body); }), failure);
        // After a failure the result was never assigned, so its fields are compared only for rows
        // that succeed.
        if (failure.isEmpty()) {
            QCOMPARE(result.url, QStringLiteral("https://m/x.jpg"));
            QCOMPARE(result.key, key);
        }
    }

    void listingRows()
    {
        // An answer that is an object instead of a list counts as no rows and raises no error.
        QCOMPARE(A::recordsOf(QJsonObject{{"document_id", "x"}}).size(), 0);
        // Eight entries leave four records. The data may be an object or JSON text; broken text,
        // blank text, a list and an entry that is no object are skipped without failing the rest.
        const QJsonArray rows{
            QJsonObject{{"document_id", "old"}, {"data", QJsonObject{{"academicYear", "2024-2025"}, {"createdAt", "2025-01-01T00:00:00.000Z"}}}},
            QJsonObject{{"document_id", "nodate"}, {"data", QJsonObject{{"academicYear", "2025-2026"}}}},
            QJsonObject{{"document_id", "text"}, {"data", "{\"academicYear\":\"2025-2026\",\"createdAt\":\"2026-02-01T00:00:00.000Z\"}"}},
            QJsonObject{{"document_id", "bad"}, {"data", "{not json"}},
            QJsonObject{{"document_id", "blank"}, {"data", "  "}},
            QJsonObject{{"document_id", "list"}, {"data", QJsonArray{}}},
            QJsonObject{{"document_id", "newer"}, {"data", QJsonObject{{"academicYear", "2025-2026"}, {"createdAt", "2026-03-01T00:00:00.000Z"}}}},
            "not a row"};
        QStringList ids;
        for (const QJsonObject &r : A::recordsOf(rows))
            ids << r.value("_documentId").toString();
        // The newer year comes first, and within it the later creation date. "nodate" ends its
        // year's group but still precedes "old", which has a date in an earlier year.
        QCOMPARE(ids, (QStringList{"newer", "text", "nodate", "old"}));
    }

    void pagesAndIds()
    {
        // Four entries hold two pages: the blank address and the number 7 are dropped, and the
        // order of the rest is kept.
        const QJsonObject record{{"images", QJsonArray{QJsonObject{{"url", "https://m/1.jpg"}}, QJsonObject{{"url", "  "}}, 7,
                                                       QJsonObject{{"url", "https://m/2.jpg"}, {"key", "k2"}}}}};
        const QList<QJsonObject> pages = A::imagesOf(record);
        QCOMPARE(pages.size(), 2);
        QCOMPARE(pages.last().value("key").toString(), QStringLiteral("k2"));
        // A field that is not a list is read as a record without pages.
        QCOMPARE(A::imagesOf({{"images", "x"}}).size(), 0);
        const QRegularExpression form(QStringLiteral("^question_archive_[0-9]{16}_[0-9]{1,10}$"));
        // Two ids are made directly after each other because that is when a purely time-based id
        // could repeat.
        const QString a = A::newDocumentId(), b = A::newDocumentId();
        QVERIFY2(form.match(a).hasMatch(), qPrintable(a));
        QVERIFY(a != b);
        // An id made of spaces is refused as a bad id, just as a missing one would be of no use
        // for naming a record.
        QCOMPARE(failureOf(A::deleteDocument("   ")), A::badIdMessage);
    }

    void againstTheBackend()
    {
        apptest::initSharedClient();
        // The school is new for this run, so records left by other runs cannot change the counts
        // expected from the listing.
        const QString school = "archive-service-" + uniqueSuffix();
        const HarnessUser teacher = AccessHarness::makeUser({{"role", "teacher"}, {"fullName", QStringLiteral("مدرس الأرشيف")},
                                                             {"schoolIds", QJsonArray{school}}});
        const HarnessUser committee = AccessHarness::makeUser({{"role", "examCommittee"}, {"fullName", QStringLiteral("لجنة الأرشيف")},
                                                               {"schoolIds", QJsonArray{school}}});
        // The calls below are made as the committee member. The teacher signs nothing and is just
        // the person the record is about.
        apptest::signIn(apptest::DbUser{committee.uid, QString(), committee.token});
        // Media requests share the backend client's transport and session, which is how they carry
        // the signed-in user's token. Plain HTTP is permitted for loopback because the backend
        // here is local.
        LessonMediaService::Connection c;
        c.baseAddress = Backend::shared().endpoint + QStringLiteral("/media/v1");
        c.transport = &SeftaBackend::client().transport();
        c.session = &SeftaBackend::client();
        c.allowLoopbackHttp = true;
        LessonMediaService::setConnection(c);

        // A page goes up to the media service with the committee's token and comes back from its address.
        const QByteArray png = encode(plain(1200, 900), "png");
        const ExamQuestionArchiveImage page = apptest::await(A::uploadImage(ChosenImage{png, "ورقة الامتحان.png"}));
        QVERIFY(!page.url.isEmpty());
        QCOMPARE(page.name, QStringLiteral("ورقة الامتحان.jpg"));
        // Preparing the same picture again gives the same number of bytes, so the stored size can
        // be checked against a second run. The different file name does not affect the content.
        QCOMPARE(page.sizeBytes, qint64(A::prepareForUpload(ChosenImage{png, "x.png"}).bytes.size()));
        QCOMPARE(sizeOf(apptest::await(LessonMediaService::fetch(page.url))), QSize(1200, 900));

        // A record written, listed, rewritten and deleted; the creator stays the server's.
        const QString id = A::newDocumentId();
        // The creator fields hold false values and "_documentId" a wrong one on purpose. The
        // checks after listing show that the signed-in user and the id passed to create replace
        // them.
        QJsonObject record{{"schoolId", school}, {"schoolName", "S"}, {"teacherUid", teacher.uid}, {"teacherName", QStringLiteral("مدرس الأرشيف")},
                           {"subjectId", ""}, {"subjectName", QStringLiteral("الأحياء")}, {"gradeId", ""}, {"gradeName", QStringLiteral("الرابع")},
                           {"academicYear", "2024-2025"}, {"examLabel", QStringLiteral("الشهر الأول")}, {"images", QJsonArray{page.toMap()}},
                           {"imageCount", 1}, {"createdByUid", "someone else"}, {"createdByName", "x"}, {"_documentId", "ignored"}};
        apptest::await(A::create(id, record));
        // The second school has no records, so asking for both must still give just the one.
        QList<QJsonObject> listed = apptest::await(A::listForSchools({school, "another-school"}));
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first().value("_documentId").toString(), id);
        QCOMPARE(listed.first().value("createdByUid").toString(), committee.uid);
        QCOMPARE(listed.first().value("createdByName").toString(), QStringLiteral("لجنة الأرشيف"));
        QCOMPARE(A::imagesOf(listed.first()).size(), 1);
        // Calling create again with the same id replaces the stored record: its page list becomes
        // empty, and the creator remains the committee member.
        record.insert("images", QJsonArray{});
        apptest::await(A::create(id, record));
        listed = apptest::await(A::listForSchools({school}));
        QCOMPARE(A::imagesOf(listed.first()).size(), 0);
        QCOMPARE(listed.first().value("createdByUid").toString(), committee.uid);
        apptest::await(A::deleteDocument(id));
        QVERIFY(apptest::await(A::listForSchools({school})).isEmpty());
        // The connection belongs to the service as a whole and not to this test, so it is removed
        // at the end.
        LessonMediaService::setConnection(std::nullopt);
    }
};

QTEST_MAIN(TestQuestionArchiveService)
#include "test_question_archive_service.moc"
