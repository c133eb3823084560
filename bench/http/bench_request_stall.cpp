// What the server's immediate acknowledgement of every read saves per request, and what the program's own
// HTTP client saves against Qt's. Qt's HTTP client leaves Nagle's algorithm on and writes a request's head and
// body (and pieces of 16 KiB) apart; a piece that follows another waits for the server's acknowledgement, which
// Linux may delay up to 40 ms. The program's client (BackendTransport) writes each request whole on a socket
// without that delay. Measured side by side in one run:
//  1. the requests of a 1,000-row class-list import (captured from the real import, signed in as a school
//     manager), replayed in order;
//  2. one 50-row write (the import's first chunk), and the same write five times back to back;
// each against a backend acknowledging at once and one started with SEFTA_HTTP_QUICK_ACK=0 (as a server that
// delays its acknowledgements, like the hosted service), each through the program's client and through Qt's
// (QNetworkAccessManager, as the program sent before), rounds interleaved with the order alternating.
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
#include "../support/bench_measure.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

#include <qcoronetworkreply.h>

using namespace apptest;

using bench::median;

namespace {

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

using Sender = std::function<QCoro::Task<HttpResult>(HttpCall)>;

// Qt's HTTP client as the program used it before: one manager, HTTP/1.1, redirects not followed.
QCoro::Task<HttpResult> sendThroughQt(QNetworkAccessManager *nam, HttpCall call)
{
    QNetworkRequest req(call.url);
    for (const auto &h : call.headers)
        req.setRawHeader(h.first, h.second);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setTransferTimeout(call.timeoutMs);
    QNetworkReply *reply = nam->sendCustomRequest(req, call.method, call.body);
    co_await reply;
    HttpResult out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    if (out.status == 0)
        out.networkError = reply->errorString();
    reply->deleteLater();
    co_return out;
}

// Replays the calls in order; the time of all of them (ms), or -1 when one failed.
double replay(const Sender &send, const QList<HttpCall> &calls, const Target &t)
{
    QElapsedTimer timer;
    timer.start();
    for (const HttpCall &c : calls) {
        const HttpResult r = await(send(retarget(c, t)));
        if (!r.ok()) {
            std::fprintf(stderr, "%s %s: %d %s %s\n", c.method.constData(), qPrintable(c.url.path()), r.status,
                         qPrintable(r.networkError), r.body.left(300).constData());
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
    // Four sides: {the program's client, Qt's} x {acknowledging at once, delaying}; each client has its own
    // connections to each backend.
    BackendTransport ownNow{QString()}, ownBefore{QString()};
    QNetworkAccessManager qtNow, qtBefore;
    const Sender senders[4] = {
        [&](HttpCall c) { return ownNow.send(std::move(c)); },
        [&](HttpCall c) { return ownBefore.send(std::move(c)); },
        [&](HttpCall c) { return sendThroughQt(&qtNow, std::move(c)); },
        [&](HttpCall c) { return sendThroughQt(&qtBefore, std::move(c)); },
    };
    const QList<HttpCall> fiveWrites{oneWrite[0], oneWrite[0], oneWrite[0], oneWrite[0], oneWrite[0]};
    QList<double> importMs[4], writeMs[4], fiveMs[4];
    constexpr int rounds = 7;
    for (int round = 0; round <= rounds; ++round) {
        for (int k = 0; k < 4; ++k) {
            const int side = (round + k) % 4; // the order turns between rounds
            const Target &target = targets[side % 2];
            const double imp = replay(senders[side], calls, target);
            const double one = replay(senders[side], oneWrite, target);
            const double five = replay(senders[side], fiveWrites, target);
            if (imp < 0 || one < 0 || five < 0)
                return 1;
            if (round > 0) { // the first round opens the connections and warms the plans
                importMs[side] << imp;
                writeMs[side] << one;
                fiveMs[side] << five;
            }
        }
    }
    auto line = [](const char *what, double a, double b, const char *aName, const char *bName) {
        std::printf("  %-40s %s %8.1f ms   %s %8.1f ms   ratio %5.2fx   goal <= 0.5x: %s\n", what, aName, a, bName, b,
                    a / std::max(0.001, b), a <= 0.5 * b ? "met" : "NOT met");
    };
    const QByteArray importName = "1,000-row import, " + QByteArray::number(calls.size()) + " requests";
    const QByteArray writeName = "one 50-row write (" + QByteArray::number(bodyBytes) + " bytes)";
    std::printf("the program's client against Qt's, the server delaying its acknowledgements (SEFTA_HTTP_QUICK_ACK=0; "
                "median of %d, interleaved)\n", rounds);
    line(importName.constData(), median(importMs[1]), median(importMs[3]), "own", "Qt ");
    line(writeName.constData(), median(writeMs[1]), median(writeMs[3]), "own", "Qt ");
    line("five 50-row writes back to back", median(fiveMs[1]), median(fiveMs[3]), "own", "Qt ");
    std::printf("the server acknowledging at once against not, through Qt's client (median of %d, interleaved)\n", rounds);
    line(importName.constData(), median(importMs[2]), median(importMs[3]), "now", "before");
    line(writeName.constData(), median(writeMs[2]), median(writeMs[3]), "now", "before");
    line("five 50-row writes back to back", median(fiveMs[2]), median(fiveMs[3]), "now", "before");
    std::printf("both fixes against neither (the program's client, the server acknowledging at once)\n");
    line(importName.constData(), median(importMs[0]), median(importMs[3]), "now", "before");
    line(writeName.constData(), median(writeMs[0]), median(writeMs[3]), "now", "before");
    const double delayCost = median(importMs[1]) / std::max(0.001, median(importMs[0]));
    std::printf("  the program's client, import against the delaying server / the prompt one  %5.2fx   goal <= 1.25x (no stall): %s\n",
                delayCost, delayCost <= 1.25 ? "met" : "NOT met");

    stopBackend(now.path());
    stopBackend(before.path());
    return 0;
}
