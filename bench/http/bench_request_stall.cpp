// What the server's immediate acknowledgement of every read saves per request. Qt's HTTP client leaves
// Nagle's algorithm on and writes a request in pieces of 16 KiB; a piece that follows another waits for
// the server's acknowledgement, which Linux may delay up to 40 ms. Measured side by side in one run:
//  1. the requests of a 1,000-row class-list import (captured from the real import, signed in as a school
//     manager), replayed in order;
//  2. one 50-row write (the import's first chunk), and the same write five times back to back;
// each against a backend acknowledging at once and one started with SEFTA_HTTP_QUICK_ACK=0 (as before),
// through the program's own HTTP stack (BackendTransport), rounds interleaved with the order alternating.
// The replay runs as the service role of each backend (the same rules cost on both sides).

#include "app_test_support.h"
#include "class_list_fixture.h"
#include "pg/pg_connection.h"
#include "services/backend/backend_client.h"
#include "services/backend/backend_transport.h"
#include "services/students/student_import_service.h"
#include "services/students/student_register_service.h"
#include "test_backend.h"
#include "xlsx_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace apptest;

namespace {

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

struct Target {
    QString endpoint;
    QByteArray serviceKey;
};

Target readyFile(const QString &dir)
{
    QFile f(QDir(dir).filePath(QStringLiteral("ready.json")));
    f.open(QIODevice::ReadOnly);
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    return {o.value(QStringLiteral("endpoint")).toString(), o.value(QStringLiteral("serviceKey")).toString().toLatin1()};
}

bool startBackend(const QString &dir, bool quickAck)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SEFTA_HTTP_QUICK_ACK"), quickAck ? QStringLiteral("1") : QStringLiteral("0"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral(SEFTA_SOURCE_DIR "/scripts/test-backend"), {QStringLiteral("start"), dir, QStringLiteral(SEFTA_BACKEND_BINARY)});
    return p.waitForFinished(180000) && p.exitCode() == 0;
}

void stopBackend(const QString &dir)
{
    QProcess::execute(QStringLiteral(SEFTA_SOURCE_DIR "/scripts/test-backend"), {QStringLiteral("stop"), dir});
}

// The call sent to another backend as its service role: same method, path, query and body.
HttpCall retarget(const HttpCall &c, const Target &t)
{
    HttpCall out = c;
    QUrl url(t.endpoint);
    url.setPath(c.url.path());
    url.setQuery(c.url.query(QUrl::FullyEncoded), QUrl::StrictMode);
    out.url = url;
    out.headers.clear();
    for (const auto &h : c.headers) {
        const QByteArray name = h.first.toLower();
        if (name == "apikey" || name == "authorization")
            continue;
        out.headers << h;
    }
    out.headers << qMakePair(QByteArray("apikey"), t.serviceKey) << qMakePair(QByteArray("Authorization"), "Bearer " + t.serviceKey);
    return out;
}

// Replays the calls in order; the time of all of them (ms), or -1 when one failed.
double replay(BackendTransport &transport, const QList<HttpCall> &calls, const Target &t)
{
    QElapsedTimer timer;
    timer.start();
    for (const HttpCall &c : calls) {
        const HttpResult r = await(transport.send(retarget(c, t)));
        if (!r.ok()) {
            std::fprintf(stderr, "%s %s: %d %s\n", c.method.constData(), qPrintable(c.url.path()), r.status, r.body.left(300).constData());
            return -1;
        }
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir now, before;
    if (!startBackend(now.path(), true) || !startBackend(before.path(), false))
        return 1;
    qputenv("SEFTA_TEST_BACKEND", QDir(now.path()).filePath(QStringLiteral("ready.json")).toUtf8());
    initSharedClient();
    auto db = sefta::test::Backend::shared().superuser();
    const QString run = sefta::test::uniqueSuffix();
    const QString school = QStringLiteral("bench-school-") + run;
    const DbUser manager = insertUser(QStringLiteral("bench.manager"));
    const QJsonObject profile{{"role", "manager"}, {"uid", manager.uid}, {"schoolIds", QJsonArray{school}}};
    db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) VALUES ($1, 'users', $2, $3::jsonb)",
             {("users/" + manager.uid).toUtf8(), manager.uid.toUtf8(), QJsonDocument(profile).toJson(QJsonDocument::Compact)});
    signIn(manager);

    // The import's requests, captured from the real import.
    const QJsonObject section{{"name", "أ"}, {"gradeId", "g1"}, {"gradeName", "الأول المتوسط"}, {"schoolId", school},
                              {"schoolName", "النور"}, {"subject", "الرياضيات"}, {"teacherId", "t1"}, {"teacherName", "سعاد"}};
    QList<HttpCall> calls;
    SeftaBackend::client().transport().setObserver([&](const HttpCall &c) { calls << c; });
    const StudentImportReview review = StudentImportService::readClassListNow(XlsxFixture::classList(thousandClassListNames()), QStringLiteral("xlsx"));
    const int created = await(StudentRegisterService::writeImported(QStringLiteral("bench-sec-") + run, section, review.names, {}));
    SeftaBackend::client().transport().setObserver({});
    if (created != 1000)
        std::fprintf(stderr, "import created %d students\n", created);
    QList<HttpCall> oneWrite;
    qsizetype bodyBytes = 0;
    for (const HttpCall &c : calls)
        if (c.method == "POST" && c.body.startsWith('[')) {
            oneWrite << c;
            bodyBytes = c.body.size();
            break;
        }
    if (oneWrite.isEmpty()) {
        std::fprintf(stderr, "no bulk write among the import's %d requests\n", int(calls.size()));
        return 1;
    }

    const Target targets[2] = {readyFile(now.path()), readyFile(before.path())};
    BackendTransport nowTransport{QString()}, beforeTransport{QString()};
    BackendTransport *transports[2] = {&nowTransport, &beforeTransport};
    const QList<HttpCall> fiveWrites{oneWrite[0], oneWrite[0], oneWrite[0], oneWrite[0], oneWrite[0]};
    QList<double> importMs[2], writeMs[2], fiveMs[2];
    constexpr int rounds = 7;
    for (int round = 0; round <= rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            const int side = (round + k) % 2; // the order alternates between rounds
            const double imp = replay(*transports[side], calls, targets[side]);
            const double one = replay(*transports[side], oneWrite, targets[side]);
            const double five = replay(*transports[side], fiveWrites, targets[side]);
            if (imp < 0 || one < 0 || five < 0)
                return 1;
            if (round > 0) { // the first round opens the connections and warms the plans
                importMs[side] << imp;
                writeMs[side] << one;
                fiveMs[side] << five;
            }
        }
    }
    const double impNow = median(importMs[0]), impBefore = median(importMs[1]);
    const double oneNow = median(writeMs[0]), oneBefore = median(writeMs[1]);
    std::printf("requests of some kilobytes: the server acknowledging every read at once against not (median of %d, interleaved)\n", rounds);
    std::printf("  1,000-row class-list import, %d requests   now %8.1f ms   before %8.1f ms   now/before %5.2fx   goal <= 0.5x: %s\n",
                int(calls.size()), impNow, impBefore, impNow / std::max(0.001, impBefore), impNow <= 0.5 * impBefore ? "met" : "NOT met");
    std::printf("  one 50-row write (%lld bytes)          now %8.1f ms   before %8.1f ms   now/before %5.2fx   goal <= 0.5x: %s\n",
                qlonglong(bodyBytes), oneNow, oneBefore, oneNow / std::max(0.001, oneBefore), oneNow <= 0.5 * oneBefore ? "met" : "NOT met");
    const double fiveNow = median(fiveMs[0]), fiveBefore = median(fiveMs[1]);
    std::printf("  five 50-row writes back to back           now %8.1f ms   before %8.1f ms   now/before %5.2fx   goal <= 0.5x: %s\n",
                fiveNow, fiveBefore, fiveNow / std::max(0.001, fiveBefore), fiveNow <= 0.5 * fiveBefore ? "met" : "NOT met");
    std::printf("  per request saved                            %8.1f ms (import), %.1f ms (one write)\n",
                (impBefore - impNow) / std::max<qsizetype>(1, calls.size()), oneBefore - oneNow);

    stopBackend(now.path());
    stopBackend(before.path());
    return 0;
}
