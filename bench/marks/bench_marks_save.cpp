// A teacher's marks save of a 40-student class, measured side by side in one run (rounds interleaved, the order
// alternating), signed in as the class's teacher against the real rules (row rules and the marks guard with its
// counts, derived fields, change log and notices):
//  1. an exam field for every student: the exam sheet's save (one request) against the former road, which read
//     every student's document, then merged each and read it back, one request after the other;
//  2. a paper for every student: the paper sheet's save (one request) against the former road, a read and a merge
//     per student.
// Every student has the app (a userUid), so each save also tells every student, as in a real class. Before every
// round the class's marks documents are put back as they were (another field entered, no paper), so both roads
// write the same documents the same way. Goal: a save of 40 students within 100 ms.

#include "access_harness.h"
#include "app_test_support.h"
#include "pg/pg_connection.h"
#include "services/documents/sefta_document_store.h"
#include "services/marks/exam_marks_sheet.h"
#include "services/marks/mark_calculator.h"
#include "services/marks/paper_quiz_sheet.h"
#include "test_backend.h"
#include "../support/bench_measure.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

using namespace apptest;
using namespace sefta::test;

using bench::median;

namespace {

constexpr int kStudents = 40;
const QString kSubject = QStringLiteral("رياضيات");

QString nowIso()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// The former exam save: every document read, then per student a merge and a read back.
void formerExamSave(const MarksSheetArgs &a, const QList<QJsonObject> &students, const QString &key, int value)
{
    QHash<QString, QJsonObject> fresh;
    for (const QJsonObject &s : students) {
        const QString id = SeftaMarksSheets::studentId(s);
        fresh.insert(id, await(SeftaDocumentStore::get(QStringLiteral("marks"), SeftaMarks::documentId(a.subjectSectionId, a.subjectName, id)))
                             .value_or(QJsonObject()));
    }
    for (const QJsonObject &s : students) {
        const QString id = SeftaMarksSheets::studentId(s);
        const QString docId = SeftaMarks::documentId(a.subjectSectionId, a.subjectName, id);
        const QJsonObject marks = ExamMarksSheet::applyChange(fresh.value(id).value("marks").toObject(), key, value, nowIso());
        const QJsonObject data{{"studentId", id}, {"studentName", SeftaMarksSheets::studentName(s)},
                               {"sectionId", a.subjectSectionId}, {"subjectSectionId", a.subjectSectionId},
                               {"subjectName", a.subjectName.trimmed()}, {"marks", marks}};
        await(SeftaDocumentStore::set(QStringLiteral("marks"), docId, data, true));
        await(SeftaDocumentStore::get(QStringLiteral("marks"), docId));
    }
}

// The former paper save: per student a read and a merge of the list with the entry replaced.
void formerPaperSave(const MarksSheetArgs &a, const QList<QJsonObject> &students, int number)
{
    const QString now = nowIso();
    for (const QJsonObject &s : students) {
        const QString id = SeftaMarksSheets::studentId(s);
        const QString docId = SeftaMarks::documentId(a.subjectSectionId, a.subjectName, id);
        const QJsonObject doc = await(SeftaDocumentStore::get(QStringLiteral("marks"), docId)).value_or(QJsonObject());
        const QJsonObject entry{{"quizNumber", number}, {"date", PaperQuizSheet::dateIso(QDate::currentDate())},
                                {"dateText", PaperQuizSheet::dateText(QDate::currentDate())}, {"title", "ورقة"},
                                {"score", 7}, {"status", "graded"}, {"maxScore", 10}, {"scoreText", "7"},
                                {"maxScoreText", "10"}, {"updatedAt", now}, {"createdAt", now}};
        const QJsonObject data{{"studentId", id}, {"studentName", SeftaMarksSheets::studentName(s, false)},
                               {"sectionId", a.subjectSectionId}, {"subjectSectionId", a.subjectSectionId},
                               {"subjectName", a.subjectName.trimmed()},
                               {"paperMarks", PaperQuizSheet::replaced(doc.value("paperMarks"), number, entry)}};
        await(SeftaDocumentStore::set(QStringLiteral("marks"), docId, data, true));
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir state;
    bool ownBackend = false;
    if (qEnvironmentVariableIsEmpty("SEFTA_TEST_BACKEND")) {
        // The server as it ships: a durable cluster (every commit waits for the disk), no test-only rules.
        qputenv("SEFTA_TEST_BACKEND_AS_SHIPPED", "1");
        const int rc = QProcess::execute(QStringLiteral(SEFTA_SOURCE_DIR "/scripts/test-backend"),
                                         {QStringLiteral("start"), state.path(), QStringLiteral(SEFTA_BACKEND_BINARY)});
        if (rc != 0)
            return 1;
        qputenv("SEFTA_TEST_BACKEND", QDir(state.path()).filePath(QStringLiteral("ready.json")).toUtf8());
        ownBackend = true;
    }
    initSharedClient();
    const QString s = uniqueSuffix();
    const QString school = "bench-marks-" + s, roster = "class-" + s, subjectSection = "subj-" + s;
    AccessHarness::seed("schools", school, {{"name", "مدرسة"}});
    AccessHarness::seed("sections", subjectSection, {{"name", "أ"}, {"schoolId", school}, {"gradeName", "الأول"},
                                                     {"rosterSectionId", roster}});
    auto db = Backend::shared().superuser();
    db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
             "SELECT 'students/' || $1 || '-' || i, 'students', $1 || '-' || i, jsonb_build_object('schoolId', $1::text, "
             "'fullName', 'طالب ' || lpad(i::text, 2, '0'), 'gradeName', 'الأول', 'sectionId', $2::text, 'sectionName', 'أ', "
             "'schoolName', 'مدرسة', 'userUid', gen_random_uuid()::text) FROM generate_series(1, $3::int) i",
             {school.toUtf8(), roster.toUtf8(), QByteArray::number(kStudents)});
    const QJsonObject assignment{{"schoolId", school}, {"gradeId", "grade-row"}, {"gradeName", "الأول"}, {"sectionId", subjectSection},
                                 {"rosterSectionId", roster}, {"sectionName", "أ"}, {"subject", kSubject}};
    const HarnessUser teacher = AccessHarness::makeUser({{"role", "teacher"}, {"fullName", "أستاذ"}, {"schoolIds", QJsonArray{school}},
                                                         {"assignments", QJsonArray{assignment}}});
    db->exec("ANALYZE public.sefta_documents");
    signIn(DbUser{teacher.uid, QString(), teacher.token});
    const MarksSheetArgs args{school, QStringLiteral("الأول"), QStringLiteral("أ"), roster, subjectSection, kSubject};

    // The class's documents as a round finds them: f1Month1 entered, nothing else.
    const auto reset = [&] {
        db->exec("DELETE FROM public.sefta_documents WHERE collection_path = 'marks' AND document_id LIKE $1::text || '\\_%'",
                 {subjectSection.toUtf8()});
        db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
                 "SELECT 'marks/' || $2::text || '_' || $3::text || '_' || $1::text || '-' || i, 'marks', "
                 "$2::text || '_' || $3::text || '_' || $1::text || '-' || i, "
                 "jsonb_build_object('studentId', $1::text || '-' || i, 'studentName', 'طالب', 'sectionId', $2::text, "
                 "'subjectSectionId', $2::text, 'subjectName', $3::text, 'schoolId', $1::text, 'marks', jsonb_build_object('f1Month1', 70)) "
                 "FROM generate_series(1, $4::int) i",
                 {school.toUtf8(), subjectSection.toUtf8(), kSubject.toUtf8(), QByteArray::number(kStudents)});
    };

    QList<double> examNew, examOld, paperNew, paperOld;
    int requestsNew = 0, requestsOld = 0;
    constexpr int rounds = 7;
    for (int round = 0; round <= rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            const bool mine = (round + k) % 2 == 0;
            reset();
            ExamMarksSheet sheet(args);
            await(sheet.load());
            sheet.setCurrentKey(QStringLiteral("f1Month2"));
            for (const QJsonObject &st : sheet.students())
                sheet.setEntry(SeftaMarksSheets::studentId(st), QStringLiteral("80"));
            QElapsedTimer clock;
            RequestLog examLog;
            clock.start();
            if (mine)
                await(sheet.save());
            else
                formerExamSave(args, sheet.students(), QStringLiteral("f1Month2"), 80);
            const double examMs = bench::msSince(clock);
            const int examRequests = examLog.count();

            PaperQuizSheet paper(PaperQuizSheet::Kind::Paper, args);
            await(paper.load());
            paper.setDescription(QStringLiteral("ورقة"));
            paper.setFullMarkText(QStringLiteral("10"));
            for (const QJsonObject &st : paper.students())
                paper.setScore(SeftaMarksSheets::studentId(st), QStringLiteral("7"));
            clock.restart();
            if (mine)
                await(paper.save(false));
            else
                formerPaperSave(args, paper.students(), paper.number());
            const double paperMs = bench::msSince(clock);
            if (round == 0)
                continue;  // the first round warms the connection and the plans
            (mine ? examNew : examOld) << examMs;
            (mine ? paperNew : paperOld) << paperMs;
            (mine ? requestsNew : requestsOld) = examRequests;
        }
    }
    const double en = median(examNew), eo = median(examOld), pn = median(paperNew), po = median(paperOld);
    std::printf("a teacher's marks save of a %d-student class, signed in as its teacher (median of %d, interleaved)\n", kStudents, rounds);
    std::printf("  exam field   former road %7.1f ms (%3d requests)   one request %6.1f ms   former/new %5.1fx   goal <= 100 ms: %s\n", eo,
                requestsOld, en, eo / std::max(0.001, en), en <= 100 ? "met" : "NOT met");
    std::printf("  paper        former road %7.1f ms (%3d requests)   one request %6.1f ms   former/new %5.1fx   goal <= 100 ms: %s\n", po,
                2 * kStudents, pn, po / std::max(0.001, pn), pn <= 100 ? "met" : "NOT met");
    std::printf("  requests of the exam save: %d (goal 1)\n", requestsNew);
    if (ownBackend)
        QProcess::execute(QStringLiteral(SEFTA_SOURCE_DIR "/scripts/test-backend"), {QStringLiteral("stop"), state.path()});
    return 0;
}
