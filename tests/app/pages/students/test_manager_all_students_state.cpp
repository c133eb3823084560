// The all-students register's state without widgets, signed in as a real manager against the local backend: the
// grades and sections it groups, the section students it reads once, where a student's last-seen value comes from,
// the saves and what they make it read again, failed reads, and a state destroyed while its reads are on the way.

#include "access_harness.h"
#include "app_test_support.h"
#include "page_test_support.h"

#include "core/sefta_error.h"
#include "pages/students/manager_all_students_state.h"
#include "services/documents/sefta_document_store.h"
#include "services/students/student_record.h"
#include "services/students/student_register_service.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace sefta::test;

namespace {

struct Ctx
{
    QString school, grade, secA, secB;
    QJsonObject sectionA, sectionB;
    HarnessUser manager;
};

Ctx &ctx()
{
    static Ctx c;
    return c;
}

void signInManager()
{
    apptest::signIn(apptest::DbUser{ctx().manager.uid, QString(), ctx().manager.token});
}

QString seedStudent(const QString &grade, const QString &section, const QString &name, const QJsonObject &extra = {})
{
    return seedSectionStudent("mst-", ctx().school, grade, section, name, extra);
}

QJsonObject withId(const QString &id)
{
    QJsonObject doc = AccessHarness::dataOf("students/" + id);
    doc.insert("_documentId", id);
    return doc;
}

QString isoDaysAgo(int days)
{
    return QDateTime::currentDateTimeUtc().addDays(-days).toString(Qt::ISODateWithMs);
}

std::unique_ptr<ManagerAllStudentsState> loadedState()
{
    auto state = std::make_unique<ManagerAllStudentsState>(QStringList{ctx().school});
    apptest::await(state->load());
    return state;
}

} // namespace

class TestManagerAllStudentsState : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { signInManager(); }
    void groupsGradesAndSections();
    void sectionStudentsReadOnce();
    void lastSeen_data();
    void lastSeen();
    void savesReadTheSectionAgain();
    void approvalMovesTheStudentIn();
    void intakeReadsOnlyWhatMayBePending_data();
    void intakeReadsOnlyWhatMayBePending();
    void failedReadsAreKept();
    void destroyedWhileReading_data();
    void destroyedWhileReading();
};

void TestManagerAllStudentsState::initTestCase()
{
    apptest::initSharedClient();
    Ctx &c = ctx();
    const QString s = uniqueSuffix();
    c.school = "msch-" + s;
    c.grade = "الأول المتوسط";
    c.secA = "msecA-" + s;
    c.secB = "msecB-" + s;
    c.sectionA = {{"name", "أ"}, {"gradeName", c.grade}, {"schoolId", c.school}, {"schoolName", "مدرسة دجلة"}};
    c.sectionB = {{"name", "ب"}, {"gradeName", c.grade}, {"schoolId", c.school}, {"schoolName", "مدرسة دجلة"}};
    // Seeded out of order, and with what the register leaves out: a placeholder section, a nameless one.
    AccessHarness::seed("sections", c.secB, c.sectionB);
    AccessHarness::seed("sections", c.secA, c.sectionA);
    AccessHarness::seed("sections", "mnone-" + s, {{"name", "بدون شعبة"}, {"gradeName", c.grade}, {"schoolId", c.school}, {"isNoSection", true}});
    AccessHarness::seed("sections", "mnameless-" + s, {{"name", "  "}, {"gradeName", c.grade}, {"schoolId", c.school}});
    AccessHarness::seed("grades", "mg2-" + s, {{"name", "الثاني المتوسط"}, {"schoolId", c.school}});
    AccessHarness::seed("grades", "mg1-" + s, {{"name", c.grade}, {"schoolId", c.school}});
    AccessHarness::seed("grades", "mg1b-" + s, {{"name", " " + c.grade + " "}, {"schoolId", c.school}});
    AccessHarness::seed("schools", c.school, {{"name", "مدرسة دجلة"}});
    c.manager = AccessHarness::makeUser({{"role", "manager"}, {"schoolIds", QJsonArray{c.school}}});
}

void TestManagerAllStudentsState::groupsGradesAndSections()
{
    ManagerAllStudentsState state({ctx().school});
    QSignalSpy changed(&state, &ManagerAllStudentsState::structureChanged);
    QVERIFY(!state.structureLoaded());
    apptest::await(state.load());
    QVERIFY(state.structureLoaded());
    QVERIFY(state.gradesError().isEmpty() && state.sectionsError().isEmpty());
    QVERIFY(changed.count() >= 2);
    // One name per grade, in academic order; only named, real sections, by name.
    QCOMPARE(state.gradeNames(), (QStringList{ctx().grade, "الثاني المتوسط"}));
    QStringList sections;
    for (const QJsonObject &s : state.sectionsOf(ctx().grade))
        sections << s.value("_documentId").toString();
    QCOMPARE(sections, (QStringList{ctx().secA, ctx().secB}));
    QVERIFY(state.sectionsOf("الثاني المتوسط").isEmpty());
}

void TestManagerAllStudentsState::sectionStudentsReadOnce()
{
    const Ctx &c = ctx();
    const QString grade = "الخامس العلمي " + uniqueSuffix();
    const QString section = "mread-" + uniqueSuffix();
    const QString mine = seedStudent(grade, section, "علي");
    seedStudent(grade, "elsewhere-" + uniqueSuffix(), "عمر");
    const QJsonObject sectionDoc{{"_documentId", section}, {"schoolId", c.school}, {"name", "ج"}};
    ManagerAllStudentsState state({c.school});
    const QString key = ManagerAllStudentsState::sectionKey(sectionDoc, grade);
    QCOMPARE(key, c.school + "|" + grade + "|" + section);
    QSignalSpy changed(&state, &ManagerAllStudentsState::sectionChanged);
    QCoro::Task<> first = state.loadSection(sectionDoc, grade);
    QVERIFY(state.sectionRequested(key));
    QVERIFY(!state.sectionLoaded(key));
    apptest::await(state.loadSection(sectionDoc, grade)); // on the way already: returns at once
    apptest::await(std::move(first));
    QVERIFY(state.sectionLoaded(key));
    QCOMPARE(changed.count(), 1);
    const ManagerAllStudentsState::SectionStudents read = state.sectionStudents(key);
    QVERIFY(!read.failed);
    QCOMPARE(read.rows.size(), 1);
    QCOMPARE(read.rows.first().value("_documentId").toString(), mine);
    // Forgotten, it is read again with a new version.
    state.forgetSectionOf(withId(mine));
    QVERIFY(!state.sectionRequested(key));
    apptest::await(state.loadSection(sectionDoc, grade));
    QVERIFY(state.sectionStudents(key).version > read.version);
}

void TestManagerAllStudentsState::lastSeen_data()
{
    QTest::addColumn<QJsonObject>("student");
    QTest::addColumn<QJsonObject>("account");   // a users record of the school (studentId "$id" means the student's id)
    QTest::addColumn<bool>("accountOfGrade");
    QTest::addColumn<int>("daysAgo");           // -1: no value
    const QString t2 = isoDaysAgo(2), t9 = isoDaysAgo(9);
    QTest::newRow("the student's own value") << QJsonObject{{"lastSeenAt", t2}} << QJsonObject{} << true << 2;
    QTest::newRow("the older key") << QJsonObject{{"lastSeen", t9}} << QJsonObject{} << true << 9;
    QTest::newRow("own value over the account's") << QJsonObject{{"lastSeenAt", t2}}
                                                  << QJsonObject{{"studentId", "$id"}, {"lastSeenAt", t9}} << true << 2;
    QTest::newRow("account by student id") << QJsonObject{} << QJsonObject{{"studentId", "$id"}, {"lastSeenAt", t9}} << true << 9;
    QTest::newRow("account by uid") << QJsonObject{{"userUid", "$uid"}} << QJsonObject{{"uid", "$uid"}, {"lastSeenAt", t2}} << true << 2;
    QTest::newRow("account by username, any case") << QJsonObject{{"username", "NaDa7"}}
                                                   << QJsonObject{{"username", "nada7"}, {"lastSeen", t9}} << true << 9;
    QTest::newRow("the school's accounts when the grade has none") << QJsonObject{}
                                                                   << QJsonObject{{"studentId", "$id"}, {"lastSeenAt", t2}} << false << 2;
    QTest::newRow("never seen") << QJsonObject{} << QJsonObject{} << true << -1;
}

void TestManagerAllStudentsState::lastSeen()
{
    QFETCH(QJsonObject, student);
    QFETCH(QJsonObject, account);
    QFETCH(bool, accountOfGrade);
    QFETCH(int, daysAgo);
    const Ctx &c = ctx();
    const QString grade = "السادس " + uniqueSuffix();
    const QString uid = "muid-" + uniqueSuffix();
    for (auto it = student.begin(); it != student.end(); ++it)
        if (it.value() == "$uid")
            it.value() = uid;
    const QString id = seedStudent(grade, "mseen-" + uniqueSuffix(), "سارة", student);
    if (!account.isEmpty()) {
        for (auto it = account.begin(); it != account.end(); ++it) {
            if (it.value() == "$id")
                it.value() = id;
            if (it.value() == "$uid")
                it.value() = uid;
        }
        account.insert("schoolId", c.school);
        if (accountOfGrade)
            account.insert("gradeName", grade);
        AccessHarness::seed("users", "musr-" + uniqueSuffix(), account);
    }
    ManagerAllStudentsState state({c.school});
    QSignalSpy changed(&state, &ManagerAllStudentsState::lastSeenChanged);
    QCoro::Task<> reading = state.loadGradeLastSeen(grade);
    QVERIFY(state.lastSeenLoading(grade));
    apptest::await(std::move(reading));
    QVERIFY(state.lastSeenLoaded(grade));
    QVERIFY(!state.lastSeenLoading(grade));
    QCOMPARE(changed.count(), 1);
    const std::optional<QDateTime> seen = state.lastSeen(id);
    if (daysAgo < 0) {
        QVERIFY(!seen);
    } else {
        QVERIFY(seen);
        QCOMPARE(qRound(double(seen->secsTo(QDateTime::currentDateTimeUtc())) / 86400.0), daysAgo);
    }
}

void TestManagerAllStudentsState::savesReadTheSectionAgain()
{
    const Ctx &c = ctx();
    const QString id = seedStudent(c.grade, c.secA, "كرار " + uniqueSuffix());
    auto state = loadedState();
    const QString key = ManagerAllStudentsState::sectionKey(state->sectionsOf(c.grade).first(), c.grade);
    QCOMPARE(key, c.school + "|" + c.grade + "|" + c.secA);
    apptest::await(state->loadSection(state->sectionsOf(c.grade).first(), c.grade));
    QVERIFY(state->sectionLoaded(key));

    apptest::await(state->saveAddress(withId(id), "  البصرة - العشار "));
    QCOMPARE(AccessHarness::dataOf("students/" + id).value("address").toString(), QStringLiteral("البصرة - العشار"));
    QVERIFY(!state->sectionRequested(key));

    // A bad phone is refused with its message; nothing is written and what was read stays.
    apptest::await(state->loadSection(state->sectionsOf(c.grade).first(), c.grade));
    try {
        apptest::await(state->saveGuardianPhone(withId(id), "12345"));
        QFAIL("a five-digit phone was saved");
    } catch (const SeftaError &e) {
        QCOMPARE(e.message(), QStringLiteral("اكتب رقم هاتف صحيحاً"));
    }
    QVERIFY(!AccessHarness::dataOf("students/" + id).contains("guardianPhone"));
    QVERIFY(state->sectionLoaded(key));
    apptest::await(state->saveGuardianPhone(withId(id), "07701234567"));
    QCOMPARE(AccessHarness::dataOf("students/" + id).value("guardianPhone").toString(), QStringLiteral("07701234567"));
    QVERIFY(!state->sectionRequested(key));

    // Hiding leaves the section as read (the card stays until the register is read again).
    apptest::await(state->loadSection(state->sectionsOf(c.grade).first(), c.grade));
    apptest::await(state->hideStudent(withId(id)));
    QCOMPARE(AccessHarness::dataOf("students/" + id).value("isDeleted").toBool(), true);
    QVERIFY(state->sectionLoaded(key));
    // A record that is gone: the missing-record message.
    try {
        apptest::await(state->hideStudent(QJsonObject{{"_documentId", "mgone-" + uniqueSuffix()}}));
        QFAIL("hiding a missing record succeeded");
    } catch (const SeftaError &e) {
        QCOMPARE(e.message(), QStringLiteral("سجل الطالب غير موجود"));
    }
}

void TestManagerAllStudentsState::approvalMovesTheStudentIn()
{
    const Ctx &c = ctx();
    const QString pending = seedStudent(c.grade, QString(), "مصطفى " + uniqueSuffix(),
                                        {{"registrationStatus", "pending_manager"}, {"pendingManagerAssignment", true}});
    auto state = loadedState();
    QVERIFY(apptest::waitUntil([&] {
        const QList<QJsonObject> rows = state->pendingStudents();
        return std::any_of(rows.cbegin(), rows.cend(), [&](const QJsonObject &r) { return r.value("_documentId") == pending; });
    }, 15000));
    const QJsonObject student = withId(pending);
    QStringList candidates;
    for (const QJsonObject &s : state->approvalCandidates(student))
        candidates << s.value("_documentId").toString();
    QCOMPARE(candidates, (QStringList{c.secA, c.secB}));
    const QString key = c.school + "|" + c.grade + "|" + c.secB;
    apptest::await(state->loadSection(state->sectionsOf(c.grade).at(1), c.grade));
    apptest::await(state->loadGradeLastSeen(c.grade));
    QVERIFY(state->sectionLoaded(key) && state->lastSeenLoaded(c.grade));

    apptest::await(state->approveIntake(student, c.secB, "ب"));
    QCOMPARE(AccessHarness::dataOf("students/" + pending).value("sectionId").toString(), c.secB);
    QVERIFY(!state->sectionRequested(key));
    QVERIFY(!state->lastSeenLoaded(c.grade));
    QVERIFY(apptest::waitUntil([&] {
        const QList<QJsonObject> rows = state->pendingStudents();
        return std::none_of(rows.cbegin(), rows.cend(), [&](const QJsonObject &r) { return r.value("_documentId") == pending; });
    }, 15000));
}

// The intake panel reads what the server's narrowing lets through and shows exactly what the intake test accepts:
// each odd form of a record (blank sections of every kind, statuses with spaces, flags as text) is shown when and
// only when the test says so, a placed active student is not even read, and a change that makes a placed student
// pending (or an intake request placed) reaches the panel.
void TestManagerAllStudentsState::intakeReadsOnlyWhatMayBePending_data()
{
    QTest::addColumn<QJsonObject>("fields");   // beside the name and school; "sectionId": undefined leaves it out
    QTest::addColumn<bool>("pending");
    QTest::addColumn<bool>("read");            // the server lets it through
    const QJsonValue missing(QJsonValue::Undefined);
    QTest::newRow("intake request") << QJsonObject{{"sectionId", ""}, {"registrationStatus", "pending_manager"},
                                                   {"pendingManagerAssignment", true}} << true << true;
    QTest::newRow("no section field") << QJsonObject{{"sectionId", missing}} << true << true;
    QTest::newRow("null section") << QJsonObject{{"sectionId", QJsonValue::Null}} << true << true;
    QTest::newRow("blank section") << QJsonObject{{"sectionId", " \t "}} << true << true;
    QTest::newRow("no-break space section") << QJsonObject{{"sectionId", QString(QChar(0x00a0))}} << true << true;
    QTest::newRow("placed, status with spaces") << QJsonObject{{"sectionId", "s1"}, {"registrationStatus", " pending_manager "}} << true << true;
    QTest::newRow("placed, returned") << QJsonObject{{"sectionId", "s1"}, {"registrationStatus", "returned_to_accounts"}} << true << true;
    QTest::newRow("placed, active, marker true") << QJsonObject{{"sectionId", "s1"}, {"registrationStatus", "active"},
                                                                {"pendingManagerAssignment", true}} << true << true;
    QTest::newRow("hidden flag as text") << QJsonObject{{"sectionId", ""}, {"isDeleted", "true"}} << true << true;
    QTest::newRow("blank section, active") << QJsonObject{{"sectionId", ""}, {"registrationStatus", "active"}} << false << true;
    QTest::newRow("blank section, approved") << QJsonObject{{"sectionId", ""}, {"managerApprovalStatus", "approved"}} << false << true;
    QTest::newRow("blank section, account") << QJsonObject{{"sectionId", ""}, {"userUid", "u1"}} << false << true;
    QTest::newRow("hidden intake request") << QJsonObject{{"sectionId", ""}, {"isDeleted", true}, {"registrationStatus", "pending_manager"}}
                                           << false << false;
    QTest::newRow("placed and active") << QJsonObject{{"sectionId", "s1"}, {"registrationStatus", "active"}} << false << false;
    QTest::newRow("placed, no status") << QJsonObject{{"sectionId", "s1"}} << false << false;
    QTest::newRow("placed by number") << QJsonObject{{"sectionId", 7}} << false << false;
    QTest::newRow("placed, marker as text") << QJsonObject{{"sectionId", "s1"}, {"pendingManagerAssignment", "true"}} << false << false;
}

void TestManagerAllStudentsState::intakeReadsOnlyWhatMayBePending()
{
    QFETCH(QJsonObject, fields);
    QFETCH(bool, pending);
    QFETCH(bool, read);
    const Ctx &c = ctx();
    const QString id = "mint-" + uniqueSuffix();
    QJsonObject data{{"fullName", "طالب " + id}, {"schoolId", c.school}, {"gradeName", c.grade}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        if (!it.value().isUndefined())
            data.insert(it.key(), it.value());
    QCOMPARE(StudentRecord(data).isPendingIntake(), pending);
    AccessHarness::seed("students", id, data);

    // What the server lets through for the panel, read as the manager.
    SeftaDocumentQuery q;
    q.anyIn = {{QStringLiteral("schoolId"), QJsonArray{c.school}}};
    q.orFilters = StudentRegisterService::pendingIntakeServerFilters();
    q.documentIds = QStringList{id};
    const QList<QJsonObject> served = apptest::await(SeftaDocumentStore::queryDocuments("students", q));
    QCOMPARE(served.size(), read ? 1 : 0);

    auto state = loadedState();
    auto shown = [&](const QString &which) {
        const QList<QJsonObject> rows = state->pendingStudents();
        return std::any_of(rows.cbegin(), rows.cend(), [&](const QJsonObject &r) { return r.value("_documentId") == which; });
    };
    // A marker row written after this one tells when the panel has caught up with the stored rows.
    const QString marker = seedStudent(c.grade, QString(), "مؤشر " + uniqueSuffix(), {{"registrationStatus", "pending_manager"}});
    QVERIFY(apptest::waitUntil([&] { return shown(marker); }, 15000));
    QCOMPARE(shown(id), pending);

    // The change that turns it around reaches the panel through the feed.
    const QJsonObject flip = pending ? QJsonObject{{"sectionId", "s9"}, {"registrationStatus", "active"}, {"pendingManagerAssignment", false},
                                                   {"isDeleted", false}}
                                     : QJsonObject{{"registrationStatus", "pending_manager"}, {"isDeleted", false}};
    QJsonObject flipped = data;
    for (auto it = flip.begin(); it != flip.end(); ++it)
        flipped.insert(it.key(), it.value());
    QCOMPARE(StudentRecord(flipped).isPendingIntake(), !pending);
    AccessHarness::seed("students", id, flipped);
    QVERIFY2(apptest::waitUntil([&] { return shown(id) == !pending; }, 15000), "the panel did not follow the change");
}

// With a session the server refuses, every read fails: the structure keeps its errors, a section its error, the
// last-seen read throws and leaves the grade unknown, and nothing is left marked as on the way.
void TestManagerAllStudentsState::failedReadsAreKept()
{
    const Ctx &c = ctx();
    apptest::signIn(apptest::DbUser{c.manager.uid, QString(), QByteArray("not-a-token")});
    ManagerAllStudentsState state({c.school});
    apptest::await(state.load());
    QVERIFY(state.structureLoaded());
    QVERIFY(!state.gradesError().isEmpty());
    QVERIFY(!state.sectionsError().isEmpty());
    QVERIFY(state.gradeNames().isEmpty());

    const QJsonObject sectionDoc{{"_documentId", c.secA}, {"schoolId", c.school}, {"name", "أ"}};
    const QString key = ManagerAllStudentsState::sectionKey(sectionDoc, c.grade);
    apptest::await(state.loadSection(sectionDoc, c.grade));
    QVERIFY(state.sectionLoaded(key));
    QVERIFY(state.sectionStudents(key).failed);
    QVERIFY(!state.sectionStudents(key).error.isEmpty());

    bool threw = false;
    try {
        apptest::await(state.loadGradeLastSeen(c.grade));
    } catch (const std::exception &) {
        threw = true;
    }
    QVERIFY(threw);
    QVERIFY(!state.lastSeenLoaded(c.grade));
    QVERIFY(!state.lastSeenLoading(c.grade));

    // Once the session is good again, a new read answers.
    signInManager();
    apptest::await(state.load());
    QVERIFY(state.gradesError().isEmpty());
    QVERIFY(state.gradeNames().contains(c.grade));
    apptest::await(state.loadGradeLastSeen(c.grade));
    QVERIFY(state.lastSeenLoaded(c.grade));
}

void TestManagerAllStudentsState::destroyedWhileReading_data()
{
    QTest::addColumn<QString>("read");
    QTest::newRow("grades and sections") << "load";
    QTest::newRow("section students") << "section";
    QTest::newRow("last seen") << "lastSeen";
}

// The state goes while its read is on the way (its page closed): the read ends without touching it. The grade of
// the last-seen read has no accounts of its own, so that read goes on to the school's accounts after waking.
void TestManagerAllStudentsState::destroyedWhileReading()
{
    QFETCH(QString, read);
    const Ctx &c = ctx();
    const QString grade = "الرابع " + uniqueSuffix();
    const QString section = "mgone-" + uniqueSuffix();
    seedStudent(grade, section, "حيدر");
    auto *state = new ManagerAllStudentsState({c.school});
    QCoro::Task<> reading = read == "load"      ? state->load()
                            : read == "section" ? state->loadSection(QJsonObject{{"_documentId", section}, {"schoolId", c.school}}, grade)
                                                : state->loadGradeLastSeen(grade);
    delete state;
    apptest::await(std::move(reading));

    // A state made afterwards reads the same and is sound.
    ManagerAllStudentsState again({c.school});
    apptest::await(again.loadGradeLastSeen(grade));
    QVERIFY(again.lastSeenLoaded(grade));
}

QTEST_GUILESS_MAIN(TestManagerAllStudentsState)
#include "test_manager_all_students_state.moc"
