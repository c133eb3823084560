// The lesson feed's rules that need no backend: what students see and what may be marked done, the dates the cards
// show, the page-range policy, the feed's filter groups and paging over a fake store, the submission guard, the
// documentation batch over fake uploads and writes, and the composer's send (checks, retries, approval) over seams.
#include "app_test_support.h"
#include "task_failure.h"
#include "core/clock.h"
#include "core/sefta_error.h"
#include "services/backend/backend_errors.h"
#include "services/lessons/lesson_composer.h"
#include "services/lessons/lesson_entries.h"
#include "services/lessons/lesson_feed_pager.h"
#include "services/lessons/lesson_media_batch.h"
#include "services/lessons/lesson_media_service.h"
#include "services/lessons/lesson_submission_guard.h"
#include "services/lessons/lesson_targets.h"
#include "services/lessons/preparation_page_policy.h"
#include "services/lessons/teacher_submission_control_service.h"

#include <QJsonArray>
#include <QTimer>
#include <QtTest>

#include <QCoro/QCoroTimer>

namespace {

// The awaited task's value, or its error raised again (the shared test wrappers of QCoro's waitFor).
template <typename T>
T run(QCoro::Task<T> task)
{
    return apptest::await(std::move(task));
}

void runVoid(QCoro::Task<> task)
{
    apptest::await(std::move(task));
}

QCoro::Task<> pause(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

QJsonObject row(const QString &created, const QString &id, const QString &collection = QStringLiteral("lesson_plans"))
{
    return {{"_createdAt", created}, {"_documentId", id}, {"_path", collection + "/" + id}, {"_collectionPath", collection}};
}

// A composer input for one teacher, school and grade.
LessonComposerInput input(const LessonSectionChoice &sections)
{
    LessonComposerInput in;
    in.teacherUid = QStringLiteral("t1");
    in.teacherName = QStringLiteral("أحمد");
    in.schoolId = QStringLiteral("sch");
    in.schoolName = QStringLiteral("المدرسة");
    in.gradeName = QStringLiteral("الأول");
    in.subjectText = QStringLiteral("الرياضيات");
    in.sections = sections;
    in.firstSectionKey = sections.isEmpty() ? QString() : sections.first().first;
    QStringList names;
    for (const auto &s : sections)
        names.append(s.second);
    in.sectionNamesText = names.join(QStringLiteral("، "));
    in.note = QStringLiteral("الدرس الأول");
    in.fromPageText = QStringLiteral("5");
    in.toPageText = QStringLiteral("9");
    return in;
}

QJsonObject teacherWith(const LessonSectionChoice &sections)
{
    QJsonArray assignments;
    for (const auto &s : sections)
        assignments.append(QJsonObject{{"schoolId", "sch"}, {"gradeName", QStringLiteral("الأول")}, {"sectionId", LessonEntries::sectionIdOfKey(s.first)},
                                       {"sectionName", s.second}, {"subject", QStringLiteral("الرياضيات")}});
    return {{"assignments", assignments}};
}

// The composer's world: what was written, deleted, filed and announced.
struct FakeWorld {
    QJsonObject settings;
    bool open = true;
    QJsonObject teacher;
    QStringList writes;               // ids in write order
    QHash<QString, QJsonObject> stored;
    QStringList deletes, filed, notified;
    QSet<int> failWrites;             // 1-based write attempts that fail
    QSet<int> failRequests;
    int writeAttempts = 0, requestAttempts = 0, nextId = 100;

    LessonComposer::Seams seams()
    {
        LessonComposer::Seams s;
        s.readSettings = [this](QString) -> QCoro::Task<QJsonObject> { co_return QJsonObject(settings); };
        s.sendingOpen = [this](QString) -> QCoro::Task<bool> { co_return bool(open); };
        s.readTeacher = [this](QString) -> QCoro::Task<QJsonObject> { co_return QJsonObject(teacher); };
        s.writeEntry = [this](QString id, QJsonObject r) -> QCoro::Task<> {
            ++writeAttempts;
            if (failWrites.contains(writeAttempts))
                throw BackendError(500, QStringLiteral("XX000"), QStringLiteral("down"));
            writes.append(id);
            stored.insert(id, r);
            co_return;
        };
        s.deleteEntry = [this](QString id) -> QCoro::Task<> {
            deletes.append(id);
            stored.remove(id);
            co_return;
        };
        s.fileRequest = [this](ContentApprovalRequest r) -> QCoro::Task<> {
            ++requestAttempts;
            if (failRequests.contains(requestAttempts))
                throw BackendError(400, QStringLiteral("22023"), QStringLiteral("refused"));
            filed.append(r.planId);
            co_return;
        };
        s.notify = [this](QString id) { notified.append(id); };
        s.newId = [this] { return QString::number(nextId++); };
        return s;
    }
};

const LessonSectionChoice threeSections{{"section:a:أ", QStringLiteral("أ")}, {"section:b:ب", QStringLiteral("ب")}, {"section:c:ج", QStringLiteral("ج")}};

} // namespace

class TestLessonRules : public QObject
{
    Q_OBJECT

private slots:
    void visibilityAndCompletion_data();
    void visibilityAndCompletion();
    void sectionKeys();
    void pagesAndDates();
    void pagePolicy_data();
    void pagePolicy();
    void filterGroups();
    void studentMatching_data();
    void studentMatching();
    void pagerPagesAndEnd();
    void pagerFailureKeepsCursor();
    void guardSharesOneRun();
    void guardMarks();
    void mediaContentTypes();
    void batchUploadsOnceAndKeepsIds();
    void batchFailedGroupStopsLaterGroups();
    void composerChecks_data();
    void composerChecks();
    void composerRetriesOnlyMissingSections();
    void composerRefusesChangedContentAfterPartialSend();
    void composerApprovalFailureDeletesEntry();
    void composerPendingAndProxy();
    void composerDuplicateRefusal();
    void decisionTexts();
    void teacherTargets();
};

void TestLessonRules::visibilityAndCompletion_data()
{
    QTest::addColumn<QJsonObject>("entry");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("mayComplete");
    QTest::newRow("legacy without approval keys") << QJsonObject{{"entryType", "preparation"}} << true << true;
    QTest::newRow("published") << QJsonObject{{"approvalStatus", "approved"}, {"isPublished", true}} << true << true;
    QTest::newRow("pending") << QJsonObject{{"entryType", "quiz"}, {"approvalStatus", "pending"}, {"isPublished", false}} << false << false;
    QTest::newRow("pending but published flag") << QJsonObject{{"entryType", "quiz"}, {"approvalStatus", "pending"}, {"isPublished", true}} << false << true;
    QTest::newRow("rejected") << QJsonObject{{"approvalStatus", "rejected"}, {"isPublished", false}} << false << false;
    QTest::newRow("exam pending") << QJsonObject{{"entryType", "exam"}, {"approvalStatus", "pending"}} << false << true;
    QTest::newRow("other status unpublished") << QJsonObject{{"approvalStatus", "later"}, {"isPublished", false}} << false << false;
    QTest::newRow("daily plan") << QJsonObject{{"entryType", "dailyPlan"}} << false << true;
}

void TestLessonRules::visibilityAndCompletion()
{
    QFETCH(QJsonObject, entry);
    QFETCH(bool, visible);
    QFETCH(bool, mayComplete);
    QCOMPARE(LessonEntries::visibleToStudents(entry), visible);
    QCOMPARE(LessonEntries::mayComplete(entry), mayComplete);
    QCOMPARE(LessonEntries::completionRefusal(entry).has_value(), !mayComplete);
    if (!mayComplete && entry.value("approvalStatus") == QJsonValue("rejected"))
        QCOMPARE(*LessonEntries::completionRefusal(entry), QStringLiteral("لا يمكن تحديده كمنجز لأن الطلب لم تتم الموافقة عليه."));
}

void TestLessonRules::sectionKeys()
{
    QCOMPARE(LessonEntries::sectionKey("s1", QStringLiteral("أ")), QStringLiteral("section:s1:أ"));
    QCOMPARE(LessonEntries::sectionIdOfKey(QStringLiteral("section:s1:أ")), QStringLiteral("s1"));
    QCOMPARE(LessonEntries::sectionIdOfKey(QStringLiteral("section: s2 ")), QStringLiteral("s2"));
    QCOMPARE(LessonEntries::sectionIdOfKey(QStringLiteral("nothing")), QString());
    QCOMPARE(LessonEntries::typeLabel({{"entryType", "quiz"}}), QStringLiteral("كوز"));
    QCOMPARE(LessonEntries::typeLabel({{"entryType", "other"}}), QStringLiteral("تحضير"));
}

void TestLessonRules::pagesAndDates()
{
    QCOMPARE(LessonEntries::pagesText({{"fromPage", 5}}), QStringLiteral("من صفحة 5"));
    QCOMPARE(LessonEntries::pagesText({{"fromPage", 5}, {"toPage", 9}}), QStringLiteral("من صفحة 5 إلى صفحة 9"));
    QCOMPARE(LessonEntries::pagesText({{"toPage", 9}}), QStringLiteral("إلى صفحة 9"));
    // A preparation with a first page only has no page range in the manager's history.
    QVERIFY(LessonEntries::historyMetadata({{"fromPage", 5}, {"createdAt", "2026-03-01T10:00:00Z"}}).startsWith(QStringLiteral("الصفحات غير محددة")));
    // 22:30 UTC on a Sunday is 01:30 of Monday in Baghdad.
    QCOMPARE(LessonEntries::baghdadSendTime(QJsonValue("2026-03-01T22:30:00Z")), QStringLiteral("الاثنين 2/3/2026 — 01:30 بتوقيت بغداد"));
    QCOMPARE(LessonEntries::baghdadText(QJsonValue("2024-03-01T21:30:00Z")), QStringLiteral("2024/3/2 - 00:30"));
    QCOMPARE(LessonEntries::baghdadSendTime(QJsonValue("nonsense")), QStringLiteral("وقت الإرسال غير مسجل"));
    QCOMPARE(LessonEntries::storedDayText(QJsonValue("2025-04-07T00:00:00.000")), QStringLiteral("07/04/2025"));
    // The twelve-hour form: 00:05 is 12:05 before noon, 12:05 after noon, 13:40 is 1:40 after noon.
    const auto local = [](int h, int m) {
        return QJsonValue(QDateTime(QDate(2026, 3, 3), QTime(h, m)).toUTC().toString(Qt::ISODateWithMs));
    };
    QCOMPARE(LessonEntries::twelveHourText(local(0, 5)), QStringLiteral("2026/3/3 - 12:05 ص"));
    QCOMPARE(LessonEntries::twelveHourText(local(12, 5)), QStringLiteral("2026/3/3 - 12:05 م"));
    QCOMPARE(LessonEntries::twelveHourText(local(13, 40)), QStringLiteral("2026/3/3 - 1:40 م"));
}

void TestLessonRules::pagePolicy_data()
{
    QTest::addColumn<QJsonObject>("settings");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("grade");
    QTest::addColumn<bool>("required");
    const QJsonObject exempt{{"pageExemptions", QJsonArray{QJsonObject{{"gradeName", QStringLiteral("الأول  المتوسط")}, {"subject", QStringLiteral(" الفنية ")}}, 7}},
                             {"subjectsWithoutPages", QJsonArray{QStringLiteral("الرياضيات")}}};
    QTest::newRow("exempt pair, spaces normalised") << exempt << QStringLiteral("الفنية") << QStringLiteral("الأول المتوسط") << false;
    QTest::newRow("exemptions list wins over subjects") << exempt << QStringLiteral("الرياضيات") << QStringLiteral("الأول المتوسط") << true;
    QTest::newRow("subjects without pages") << QJsonObject{{"subjectsWithoutPages", QJsonArray{QStringLiteral("الرياضيات"), 3}}}
                                            << QStringLiteral("الرياضيات") << QStringLiteral("الأول") << false;
    QTest::newRow("no settings") << QJsonObject{} << QStringLiteral("الرياضيات") << QStringLiteral("الأول") << true;
}

void TestLessonRules::pagePolicy()
{
    QFETCH(QJsonObject, settings);
    QFETCH(QString, subject);
    QFETCH(QString, grade);
    QFETCH(bool, required);
    QCOMPARE(PreparationPagePolicy::requiresPages(settings, subject, grade), required);
}

void TestLessonRules::filterGroups()
{
    QCOMPARE(LessonFeedPager::mediaContentGroup(),
             QStringLiteral("collection_path.neq.lesson_media,and(data->>imageUrl.not.is.null,data->>imageUrl.neq.\"\"),"
                            "and(data->>fileKey.not.is.null,data->>fileKey.neq.\"\")"));
    QCOMPARE(LessonFeedPager::keysetGroup(row("2026-01-01T00:00:00.123456Z", "id\"1")),
             QStringLiteral("created_at.lt.\"2026-01-01T00:00:00.123456Z\",and(created_at.eq.\"2026-01-01T00:00:00.123456Z\",document_id.gt.\"id\\\"1\"),"
                            "and(created_at.eq.\"2026-01-01T00:00:00.123456Z\",document_id.eq.\"id\\\"1\",path.gt.\"lesson_plans/id\\\"1\")"));
    QCOMPARE(LessonFeedPager::subjectGroup({QStringLiteral("علوم")}),
             QStringLiteral("data->>subject.eq.\"علوم\",and(or(data->>subject.is.null,data->>subject.eq.\"\"),data->>subjectName.eq.\"علوم\")"));
    const QStringList student = LessonEntries::studentOrFilters({{"sectionId", "s1"}, {"sectionName", QStringLiteral("أ")}});
    QCOMPARE(student.last(), QStringLiteral("data->>destinationType.eq.direct,and(or(data->>sectionId.is.null,data->>sectionId.eq.\"\"),"
                                            "or(data->>sectionName.is.null,data->>sectionName.eq.\"\")),data->>sectionId.eq.\"s1\","
                                            "data->>sectionName.eq.\"أ\""));
}

void TestLessonRules::studentMatching_data()
{
    QTest::addColumn<QJsonObject>("profile");
    QTest::addColumn<QJsonObject>("entry");
    QTest::addColumn<bool>("shown");
    const QJsonObject student{{"schoolId", "sch"}, {"gradeName", QStringLiteral("الأول")}, {"sectionId", "s1"}, {"sectionName", QStringLiteral("أ")}};
    const QJsonObject base{{"schoolId", "sch"}, {"gradeName", QStringLiteral("الأول")}};
    auto with = [](QJsonObject o, const QJsonObject &extra) {
        for (auto it = extra.begin(); it != extra.end(); ++it)
            o.insert(it.key(), it.value());
        return o;
    };
    QTest::newRow("own section") << student << with(base, {{"sectionId", "s1"}}) << true;
    QTest::newRow("other section") << student << with(base, {{"sectionId", "s2"}, {"sectionName", QStringLiteral("ب")}}) << false;
    QTest::newRow("same name other id") << student << with(base, {{"sectionId", "s9"}, {"sectionName", QStringLiteral("أ")}}) << true;
    QTest::newRow("whole grade") << student << base << true;
    QTest::newRow("direct") << student << with(base, {{"destinationType", "direct"}, {"sectionId", "s2"}}) << true;
    QTest::newRow("pending") << student << with(base, {{"sectionId", "s1"}, {"approvalStatus", "pending"}}) << false;
    QTest::newRow("unpublished") << student << with(base, {{"sectionId", "s1"}, {"isPublished", false}}) << false;
    QTest::newRow("daily plan") << student << with(base, {{"sectionId", "s1"}, {"entryType", "dailyPlan"}}) << false;
    QTest::newRow("no school in profile") << QJsonObject{{"gradeName", QStringLiteral("الأول")}} << base << false;
    QTest::newRow("no section: only whole grade") << QJsonObject{{"schoolId", "sch"}, {"gradeName", QStringLiteral("الأول")}}
                                                  << with(base, {{"sectionId", "s1"}}) << false;
}

void TestLessonRules::studentMatching()
{
    QFETCH(QJsonObject, profile);
    QFETCH(QJsonObject, entry);
    QFETCH(bool, shown);
    QCOMPARE(LessonEntries::matchesStudent(profile, entry), shown);
}

void TestLessonRules::pagerPagesAndEnd()
{
    // Exactly ten rows: the first page is full, the second empty and only then the feed ends.
    QList<QJsonObject> all;
    for (int i = 0; i < 10; ++i)
        all.append(row(QStringLiteral("2026-01-01T00:00:00Z"), QStringLiteral("id%1").arg(i), i % 2 ? "lesson_media" : "lesson_plans"));
    QList<LessonFeedPager::Request> requests;
    LessonFeedPager pager({{"ownerId", "t"}}, {QStringLiteral("x.eq.1")}, {"lesson_plans", "lesson_media"},
                          [&](LessonFeedPager::Request r) -> QCoro::Task<QList<QJsonObject>> {
                              requests.append(r);
                              co_return requests.size() == 1 ? all : QList<QJsonObject>{};
                          });
    const QList<QJsonObject> first = run(pager.next());
    QCOMPARE(first.size(), 10);
    QCOMPARE(first.at(1).value("_timelineKind").toString(), QStringLiteral("media"));
    QCOMPARE(first.at(0).value("_timelineKind").toString(), QStringLiteral("plan"));
    QVERIFY(pager.hasMore());
    QCOMPARE(requests.first().orFilters, (QStringList{QStringLiteral("x.eq.1"), LessonFeedPager::mediaContentGroup()}));
    QVERIFY(run(pager.next()).isEmpty());
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.last().orFilters.last(), LessonFeedPager::keysetGroup(all.last()));
    QVERIFY(!pager.hasMore());
    QVERIFY(run(pager.next()).isEmpty());
    QCOMPARE(requests.size(), 2);   // no request once the feed has ended
}

void TestLessonRules::pagerFailureKeepsCursor()
{
    int calls = 0;
    LessonFeedPager pager({}, {}, {"lesson_plans"}, [&](LessonFeedPager::Request) -> QCoro::Task<QList<QJsonObject>> {
        ++calls;
        co_await pause(30);
        if (calls == 1)
            throw BackendError(500, QStringLiteral("XX000"), QStringLiteral("down"));
        co_return QList<QJsonObject>{row("2026-01-01T00:00:00Z", "a")};
    });
    // A second read while one runs is refused.
    QString second;
    auto both = [&]() -> QCoro::Task<> {
        auto firstRead = pager.next();
        try {
            co_await pager.next();
        } catch (const std::exception &e) {
            second = QString::fromUtf8(e.what());
        }
        try {
            co_await std::move(firstRead);
        } catch (const std::exception &) {
        }
    };
    runVoid(both());
    QCOMPARE(second, LessonFeedPager::alreadyLoadingMessage);
    QVERIFY(!pager.isReading());
    QVERIFY(!pager.cursor().has_value());
    QVERIFY(pager.hasMore());
    QCOMPARE(run(pager.next()).size(), 1);
    QVERIFY(!pager.hasMore());
}

void TestLessonRules::guardSharesOneRun()
{
    int runs = 0;
    LessonSubmissionGuard::Work work = [&]() -> QCoro::Task<> {
        ++runs;
        co_await pause(30);
    };
    auto twice = [&]() -> QCoro::Task<> {
        auto a = LessonSubmissionGuard::updateOnce(QStringLiteral("complete:x"), work);
        auto b = LessonSubmissionGuard::updateOnce(QStringLiteral("complete:x"), work);
        co_await std::move(a);
        co_await std::move(b);
    };
    runVoid(twice());
    QCOMPARE(runs, 1);
    QVERIFY(!LessonSubmissionGuard::isRunning(QStringLiteral("complete:x")));
    // A failed run frees the key; the failure reaches the caller.
    LessonSubmissionGuard::Work failing = []() -> QCoro::Task<> {
        throw SeftaError::state(QStringLiteral("refused"));
        co_return;
    };
    QCOMPARE(sefta::test::failureOf(LessonSubmissionGuard::updateOnce(QStringLiteral("complete:y"), failing)), QStringLiteral("refused"));
    QVERIFY(!LessonSubmissionGuard::isRunning(QStringLiteral("complete:y")));
    runVoid(LessonSubmissionGuard::updateOnce(QStringLiteral("complete:y"), work));
    QCOMPARE(runs, 2);
}

void TestLessonRules::guardMarks()
{
    QObject a, b;
    QVERIFY(LessonSubmissionGuard::enter(&a));
    QVERIFY(!LessonSubmissionGuard::enter(&a));
    QVERIFY(LessonSubmissionGuard::enter(&b));
    LessonSubmissionGuard::leave(&a);
    QVERIFY(LessonSubmissionGuard::enter(&a));
}

void TestLessonRules::mediaContentTypes()
{
    QCOMPARE(LessonMediaService::contentTypeFor(QStringLiteral("A.PNG")), QStringLiteral("image/png"));
    QCOMPARE(LessonMediaService::contentTypeFor(QStringLiteral("b.webp")), QStringLiteral("image/webp"));
    QCOMPARE(LessonMediaService::contentTypeFor(QStringLiteral("c.gif")), QStringLiteral("image/jpeg"));
    QCOMPARE(LessonMediaService::contentTypeFor(QStringLiteral("noext")), QStringLiteral("image/jpeg"));
}

void TestLessonRules::batchUploadsOnceAndKeepsIds()
{
    QStringList uploaded;
    QList<QList<SeftaBulkWrite>> writes;
    int ids = 0;
    int running = 0, most = 0;
    LessonMediaBatch batch(
        [&](ChosenImage image) -> QCoro::Task<LessonMediaUploadResult> {
            ++running;
            most = std::max(most, running);
            co_await pause(20);
            --running;
            uploaded.append(image.fileName);
            co_return LessonMediaUploadResult{QStringLiteral("k-") + image.fileName, QStringLiteral("https://media.example/") + image.fileName};
        },
        [&](QList<SeftaBulkWrite> w) -> QCoro::Task<> {
            writes.append(w);
            co_return;
        },
        [&] { return QStringLiteral("doc%1").arg(++ids); });
    QList<LessonPhoto> photos;
    for (int i = 1; i <= 5; ++i)
        photos.append(LessonPhoto{i, ChosenImage{QByteArray("x"), QStringLiteral("p%1.jpg").arg(i)}});
    QList<QJsonObject> targets;
    for (const char *s : {"a", "b", "c"})
        targets.append(QJsonObject{{"schoolId", "sch"}, {"gradeName", "g"}, {"subject", "m"}, {"sectionId", s}, {"sectionName", s}});
    runVoid(batch.submitTargets(photos, targets));
    QCOMPARE(uploaded.size(), 5);
    QCOMPARE(most, 3);
    QCOMPARE(writes.size(), 1);
    QCOMPARE(writes.first().size(), 3);
    const QJsonObject first = writes.first().first().data;
    QCOMPARE(first.value("attachments").toArray().size(), 5);
    QCOMPARE(first.value("imageUrl").toString(), QStringLiteral("https://media.example/p1.jpg"));
    QCOMPARE(first.value("imageKey").toString(), QStringLiteral("k-p1.jpg"));
    QCOMPARE(first.value("attachmentsShared"), QJsonValue(true));
    QCOMPARE(first.value("createdAt"), first.value("updatedAt"));
    // Sending again rewrites the same documents and uploads nothing.
    runVoid(batch.submitTargets(photos, targets));
    QCOMPARE(uploaded.size(), 5);
    QCOMPARE(writes.last().first().documentId, writes.first().first().documentId);
    QCOMPARE(writes.last().first().data.value("createdAt"), first.value("createdAt"));
    QCOMPARE(ids, 3);
    QCOMPARE(sefta::test::failureOf(batch.submitTargets({}, targets)), QStringLiteral("Select 1 to 20 images"));
    QCOMPARE(sefta::test::failureOf(batch.submitTargets(photos, {})), QStringLiteral("Select at least one section"));
}

void TestLessonRules::batchFailedGroupStopsLaterGroups()
{
    QStringList uploaded;
    bool failFour = true;
    LessonMediaBatch batch(
        [&](ChosenImage image) -> QCoro::Task<LessonMediaUploadResult> {
            co_await pause(5);
            if (failFour && image.fileName == QLatin1String("p4.jpg"))
                throw SeftaError::state(QStringLiteral("فشل رفع الصورة (500)"));
            uploaded.append(image.fileName);
            co_return LessonMediaUploadResult{image.fileName, QStringLiteral("https://m/") + image.fileName};
        },
        [&](QList<SeftaBulkWrite>) -> QCoro::Task<> { co_return; }, [] { return QStringLiteral("d"); });
    QList<LessonPhoto> photos;
    for (int i = 1; i <= 7; ++i)
        photos.append(LessonPhoto{i, ChosenImage{QByteArray("x"), QStringLiteral("p%1.jpg").arg(i)}});
    const QList<QJsonObject> targets{QJsonObject{{"schoolId", "s"}, {"gradeName", "g"}, {"subject", "m"}, {"sectionId", "a"}, {"sectionName", "a"}}};
    QCOMPARE(sefta::test::failureOf(batch.submitTargets(photos, targets)), QStringLiteral("فشل رفع الصورة (500)"));
    QCOMPARE(uploaded, (QStringList{"p1.jpg", "p2.jpg", "p3.jpg", "p5.jpg", "p6.jpg"}));
    failFour = false;
    uploaded.clear();
    runVoid(batch.submitTargets(photos, targets));
    QCOMPARE(uploaded, (QStringList{"p4.jpg", "p7.jpg"}));
}

void TestLessonRules::composerChecks_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("message");
    QTest::newRow("no school") << "school" << QStringLiteral("اختر المدرسة");
    QTest::newRow("no grade") << "grade" << QStringLiteral("اختر الصف");
    QTest::newRow("no section") << "section" << QStringLiteral("اختر الشعبة");
    QTest::newRow("no subject") << "subject" << QStringLiteral("اختر المادة المرتبطة بك");
    QTest::newRow("no note") << "note" << QStringLiteral("اكتب تفاصيل التحضير");
    QTest::newRow("no first page") << "from" << QStringLiteral("اكتب صفحة بداية التحضير");
    QTest::newRow("last before first") << "backwards" << QStringLiteral("صفحة النهاية لا يمكن أن تكون قبل صفحة البداية");
    QTest::newRow("quiz without date") << "quizNoDate" << QStringLiteral("اختر تاريخ الكوز");
    QTest::newRow("quiz with hidden page text") << "quizHiddenPage" << QStringLiteral("اكتب صفحة نهاية التحضير");
    QTest::newRow("not the teacher's section") << "foreign" << QStringLiteral("هذه المادة غير مرتبطة بك في إحدى الشعب المختارة");
    QTest::newRow("paused without reason") << "paused" << QStringLiteral("اكتب سبب طلب الموافقة");
}

void TestLessonRules::composerChecks()
{
    QFETCH(QString, change);
    QFETCH(QString, message);
    FakeWorld world;
    const LessonSectionChoice one{threeSections.first()};
    world.teacher = teacherWith(one);
    LessonComposerInput in = input(one);
    if (change == "school") in.schoolId.clear();
    if (change == "grade") in.gradeName.clear();
    if (change == "section") in.firstSectionKey.clear(), in.sections.clear();
    if (change == "subject") in.subjectText = QStringLiteral("  ");
    if (change == "note") in.note = QStringLiteral(" ");
    if (change == "from") in.fromPageText.clear();
    if (change == "backwards") in.fromPageText = QStringLiteral("9"), in.toPageText = QStringLiteral("5");
    if (change == "quizNoDate") in.entryType = QStringLiteral("quiz");
    if (change == "quizHiddenPage") in.entryType = QStringLiteral("quiz"), in.quizDate = QDate(2026, 5, 1), in.toPageText.clear();
    if (change == "foreign") in.sections = {{"section:z:ز", QStringLiteral("ز")}}, in.firstSectionKey = "section:z:ز";
    if (change == "paused") world.open = false;
    LessonComposer composer(world.seams());
    const LessonSendOutcome outcome = run(composer.send(in));
    QCOMPARE(outcome.kind, LessonSendOutcome::Kind::Invalid);
    QCOMPARE(outcome.message, message);
    QVERIFY(world.writes.isEmpty());
}

void TestLessonRules::composerRetriesOnlyMissingSections()
{
    FakeWorld world;
    world.teacher = teacherWith(threeSections);
    world.failWrites = {2};
    LessonComposer composer(world.seams());
    const LessonComposerInput in = input(threeSections);
    const LessonSendOutcome failed = run(composer.send(in));
    QCOMPARE(failed.kind, LessonSendOutcome::Kind::Failed);
    QCOMPARE(failed.message, QStringLiteral("تعذر حفظ التحضير: down"));
    QCOMPARE(world.writes, QStringList{"100"});
    const QString secondId = composer.idOf(threeSections.at(1).first);
    QCOMPARE(secondId, QStringLiteral("101"));
    const LessonSendOutcome sent = run(composer.send(in));
    QCOMPARE(sent.message, QStringLiteral("تم حفظ التحضير"));
    QCOMPARE(sent.kind, LessonSendOutcome::Kind::Sent);
    QCOMPARE(world.writes, (QStringList{"100", "101", "102"}));
    QCOMPARE(world.notified, (QStringList{"100", "101", "102"}));
    const QJsonObject record = world.stored.value("101");
    QCOMPARE(record.value("sectionId").toString(), QStringLiteral("b"));
    QCOMPARE(record.value("approvalStatus").toString(), QStringLiteral("approved"));
    QCOMPARE(record.value("isPublished"), QJsonValue(true));
    QCOMPARE(record.value("fromPage"), QJsonValue(5));
    QVERIFY(record.contains("approvedAt") && !record.contains("approvalReason"));
    QCOMPARE(record.value("examDate"), QJsonValue(QJsonValue::Null));
}

void TestLessonRules::composerRefusesChangedContentAfterPartialSend()
{
    FakeWorld world;
    world.teacher = teacherWith(threeSections);
    world.failWrites = {2};
    LessonComposer composer(world.seams());
    LessonComposerInput in = input(threeSections);
    run(composer.send(in));
    in.note = QStringLiteral("شيء آخر");
    const LessonSendOutcome outcome = run(composer.send(in));
    QCOMPARE(outcome.message, QStringLiteral("وصل التحضير لبعض الشعب؛ أكمل إعادة الإرسال بنفس المحتوى أولاً أو افتح تحضيراً جديداً."));
    QCOMPARE(world.writes.size(), 1);
}

void TestLessonRules::composerApprovalFailureDeletesEntry()
{
    FakeWorld world;
    const LessonSectionChoice one{threeSections.first()};
    world.teacher = teacherWith(one);
    world.open = false;
    world.failRequests = {1};
    LessonComposer composer(world.seams());
    LessonComposerInput in = input(one);
    in.reason = QStringLiteral("الإرسال موقوف");
    QCOMPARE(run(composer.send(in)).kind, LessonSendOutcome::Kind::Failed);
    QCOMPARE(world.deletes, QStringList{"100"});
    QVERIFY(composer.writtenKeys().isEmpty());
    const LessonSendOutcome sent = run(composer.send(in));
    QCOMPARE(sent.kind, LessonSendOutcome::Kind::Sent);
    QVERIFY(sent.pending);
    QCOMPARE(sent.message, QStringLiteral("تم إرسال التحضير وبانتظار الموافقة."));
    QCOMPARE(world.writes, (QStringList{"100", "100"}));
    QCOMPARE(world.filed, QStringList{"100"});
    QVERIFY(world.notified.isEmpty());
    const QJsonObject record = world.stored.value("100");
    QCOMPARE(record.value("approvalStatus").toString(), QStringLiteral("pending"));
    QCOMPARE(record.value("isPublished"), QJsonValue(false));
    QCOMPARE(record.value("approvalReason").toString(), QStringLiteral("الإرسال موقوف"));
    QVERIFY(!record.contains("approvedAt"));
}

void TestLessonRules::composerPendingAndProxy()
{
    // An exempt preparation with both page fields empty is sent with null pages; a quiz stores no page keys.
    FakeWorld world;
    const LessonSectionChoice one{threeSections.first()};
    world.teacher = teacherWith(one);
    world.settings = {{"subjectsWithoutPages", QJsonArray{QStringLiteral("الرياضيات")}}};
    LessonComposer composer(world.seams());
    LessonComposerInput in = input(one);
    in.fromPageText.clear();
    in.toPageText.clear();
    QCOMPARE(run(composer.send(in)).kind, LessonSendOutcome::Kind::Sent);
    QCOMPARE(world.stored.value("100").value("fromPage"), QJsonValue(QJsonValue::Null));
    LessonComposer quizComposer(world.seams());
    in.entryType = QStringLiteral("quiz");
    in.quizDate = QDate(2026, 5, 1);
    QCOMPARE(run(quizComposer.send(in)).message, QStringLiteral("تم حفظ الكوز"));
    const QJsonObject quiz = world.stored.value("101");
    QVERIFY(!quiz.contains("fromPage") && !quiz.contains("toPage"));
    QCOMPARE(quiz.value("examDate").toString(), QStringLiteral("2026-05-01T00:00:00.000"));
    QCOMPARE(quiz.value("typeLabel").toString(), QStringLiteral("كوز"));
    // Proxy: no assignment check, no approval, the page's single section.
    FakeWorld proxyWorld;
    proxyWorld.open = false;
    LessonComposer proxy(proxyWorld.seams());
    LessonComposerInput p = input({});
    p.proxy = true;
    p.firstSectionKey = QStringLiteral("section:q:ق");
    p.sectionNamesText = QStringLiteral("ق");
    const LessonSendOutcome sent = run(proxy.send(p));
    QCOMPARE(sent.kind, LessonSendOutcome::Kind::Sent);
    QVERIFY(!sent.pending);
    QCOMPARE(proxyWorld.stored.value("100").value("sectionId").toString(), QStringLiteral("q"));
    QCOMPARE(proxyWorld.stored.value("100").value("sectionName").toString(), QStringLiteral("ق"));
}

void TestLessonRules::composerDuplicateRefusal()
{
    FakeWorld world;
    const LessonSectionChoice one{threeSections.first()};
    world.teacher = teacherWith(one);
    LessonComposer::Seams seams = world.seams();
    seams.writeEntry = [](QString, QJsonObject) -> QCoro::Task<> {
        throw BackendError(409, QStringLiteral("23505"), QStringLiteral("dup"), QStringLiteral("OSTREL_DUPLICATE_PREPARATION"));
        co_return;
    };
    LessonComposer composer(seams);
    const LessonSendOutcome outcome = run(composer.send(input(one)));
    QCOMPARE(outcome.kind, LessonSendOutcome::Kind::Duplicate);
    QCOMPARE(outcome.message, QStringLiteral("يوجد تحضير مطابق أُرسل قبل قليل. أغلق النافذة وحدّث القائمة للتأكد؛ لم نعد الإرسال تلقائياً."));
}

void TestLessonRules::decisionTexts()
{
    const auto rejected = TeacherSubmissionControlService::decisionTexts({{"subject", "Math"}}, false);
    QCOMPARE(rejected.first, QStringLiteral("لم تتم الموافقة"));
    QCOMPARE(rejected.second, QStringLiteral("لم تتم الموافقة على التحضير - Math."));
    const auto approved = TeacherSubmissionControlService::decisionTexts({{"typeLabel", QStringLiteral("كوز")}}, true);
    QCOMPARE(approved.second, QStringLiteral("تمت الموافقة على كوز ونشره للطلاب."));
    QCOMPARE(TeacherSubmissionControlService::requestTitle("quiz"), QStringLiteral("طلب موافقة على كوز"));
    QVERIFY(TeacherSubmissionControlService::submissionEnabledFromSchool({}));
    QVERIFY(!TeacherSubmissionControlService::submissionEnabledFromSchool({{"teacherLessonSubmissionEnabled", false}}));
}

void TestLessonRules::teacherTargets()
{
    const QJsonObject teacher{{"schoolName", QStringLiteral("مدرسة النور")},
                              {"assignments", QJsonArray{QJsonObject{{"schoolId", "s1"}, {"gradeName", "g"}, {"sectionId", "a"}, {"subject", "m"}},
                                                         QJsonObject{{"schoolId", "s1"}, {"gradeName", "g"}, {"sectionId", "b"}, {"subject", "m"}},
                                                         QJsonObject{{"schoolId", "s1"}, {"gradeId", "gid"}, {"sectionId", "c"}, {"subjectName", "art"}}}}};
    // Two assignments of one subject without subjectId give one option "name:" + subject; a grade id is matched by name.
    const QList<LessonChoice> subjects = LessonTargets::subjectsOf(teacher, {QJsonObject{{"_documentId", "gid"}, {"name", "g"}}}, "s1", "g");
    QCOMPARE(subjects, (QList<LessonChoice>{{"name:art", "art"}, {"name:m", "m"}}));
    // A school found only through its name is offered.
    const QList<LessonChoice> schools = LessonTargets::schoolsOf("t", teacher, {QJsonObject{{"_documentId", "x"}, {"name", QStringLiteral("مدرسة النور")}},
                                                                                QJsonObject{{"_documentId", "y"}, {"name", QStringLiteral("أخرى")}}});
    QCOMPARE(schools.size(), 1);
    QCOMPARE(schools.first().id, QStringLiteral("x"));
    const QList<LessonChoice> sections = LessonTargets::sectionsOf(teacher, "s1", "g", "m");
    QCOMPARE(sections.size(), 2);
    QCOMPARE(sections.first().id, QStringLiteral("section:a:"));
    QCOMPARE(sections.first().name, QStringLiteral("a"));   // an empty section name shows the id
}

QTEST_GUILESS_MAIN(TestLessonRules)
#include "test_lesson_rules.moc"
