// Saves of a record read earlier, as a table against the local backend with real signed-in users: the student edit
// form, the school's lesson times, the file-opening fee's payment preferences, a subject's edit and the guardian's
// phone and address prompts. Each record runs
// the same cases: two saves at once on one read (one stored, the other told to reload), the winner retried twice at
// once (answered, nothing written again), a save made on an old copy (refused, nothing of it stored), and a save of
// one key while another person changed another (both stay). Then who may call each procedure: every role, the
// school's own and another school's, refusals storing nothing.

#include "writes_twice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <functional>

using namespace sefta::test;

namespace {

const QString kEditGrade = QStringLiteral("الثالث المتوسط");

struct EditsWorld
{
    QString suffix;
    QStringList schools;   // one per case, so the lesson times and the preferences of each case start afresh
    QString otherSchool;
    QHash<QString, HarnessUser> users;
};

EditsWorld &editsWorld()
{
    static EditsWorld w;
    return w;
}

const HarnessUser &editor(const QString &name)
{
    return editsWorld().users[name];
}

QString editsId(const QString &name)
{
    return name + QLatin1Char('-') + editsWorld().suffix;
}

// One record whose save takes what the page changed and what it read.
struct EditedRecord
{
    QString name;
    QString writer, writer2;    // two users who may save it
    QString procedure;
    QString staleMessage;
    QString key;                // the key the cases change
    QJsonValue initial, first, second;
    QString otherKey;           // another key a second person changes through the same save (empty: none)
    QJsonValue otherValue;
    QString keptKey;            // a key of the stored record no save sends
    // Seeds the record for a case at a school; answers its path.
    std::function<QString(const QString &school, const QString &tag)> seed;
    // The procedure's parameters for a save of `changes` read as `read`.
    std::function<QJsonObject(const QString &path, const QString &school, const QJsonObject &changes, const QJsonObject &read)> params;
};

QString lastPart(const QString &path)
{
    return path.section(QLatin1Char('/'), 1);
}

QJsonArray lessonList(int firstStart)
{
    QJsonArray out;
    for (int i = 0; i < 6; ++i) {
        const bool on = i < 3;
        out.append(QJsonObject{{"number", i + 1}, {"enabled", on},
                               {"startMinutes", on ? QJsonValue(firstStart + 90 * i) : QJsonValue()},
                               {"endMinutes", on ? QJsonValue(firstStart + 90 * i + 80) : QJsonValue()}});
    }
    return out;
}

// A student whose card shows a guardian's phone and an address, for the contact prompts' rows.
QString seedContactStudent(const QString &school, const QString &tag)
{
    const QString id = editsId(QStringLiteral("contact-student-") + tag);
    AccessHarness::seed(QStringLiteral("students"), id,
                        {{"fullName", QStringLiteral("حسين كريم")}, {"schoolId", school}, {"gradeName", kEditGrade},
                         {"sectionId", "sec-1"}, {"guardianPhone", "07701112222"}, {"address", QStringLiteral("البصرة - العشار")},
                         {"tuitionFee", 500000}});
    return QStringLiteral("students/") + id;
}

QJsonObject studentEditParams(const QString &path, const QString &, const QJsonObject &changes, const QJsonObject &read)
{
    return QJsonObject{{"p_student_id", lastPart(path)}, {"p_changes", changes}, {"p_read", read}};
}

const QList<EditedRecord> &editedRecords()
{
    static const QList<EditedRecord> all{
        {QStringLiteral("student"), QStringLiteral("managerA"), QStringLiteral("accountsA"), QStringLiteral("sefta_student_edit_v1"),
         QStringLiteral("تغيّر سجل الطالب منذ فتحه، أعد التحميل"), QStringLiteral("fullName"),
         QStringLiteral("زينب علي"), QStringLiteral("زينب علي حسن"), QStringLiteral("زينب علي كاظم"),
         QStringLiteral("guardianPhone"), QStringLiteral("07701112223"), QStringLiteral("tuitionFee"),
         [](const QString &school, const QString &tag) {
             const QString id = editsId(QStringLiteral("edit-student-") + tag);
             AccessHarness::seed(QStringLiteral("students"), id,
                                 {{"fullName", QStringLiteral("زينب علي")}, {"schoolId", school}, {"gradeName", kEditGrade},
                                  {"sectionId", "sec-1"}, {"sectionName", QStringLiteral("أ")}, {"note", ""}, {"tuitionFee", 750000}});
             return QStringLiteral("students/") + id;
         },
         [](const QString &path, const QString &, const QJsonObject &changes, const QJsonObject &read) {
             return QJsonObject{{"p_student_id", lastPart(path)}, {"p_changes", changes}, {"p_read", read}};
         }},
        {QStringLiteral("lesson times"), QStringLiteral("managerA"), QStringLiteral("managerA2"), QStringLiteral("sefta_lesson_times_save_v1"),
         QStringLiteral("تغيّر تنظيم الدروس منذ فتحه، أعد التحميل"), QStringLiteral("lessons"),
         lessonList(480), lessonList(450), lessonList(510), QString(), QJsonValue(), QStringLiteral("createdAt"),
         [](const QString &school, const QString &) {
             AccessHarness::seed(QStringLiteral("student_schedule_settings"), school,
                                 {{"schoolId", school}, {"schoolName", QStringLiteral("مدرسة")}, {"lessons", lessonList(480)},
                                  {"createdAt", "2026-09-01T05:00:00.000Z"}});
             return QStringLiteral("student_schedule_settings/") + school;
         },
         [](const QString &, const QString &school, const QJsonObject &changes, const QJsonObject &read) {
             return QJsonObject{{"p_school_id", school}, {"p_lessons", changes.value("lessons")}, {"p_read", read.value("lessons")}};
         }},
        {QStringLiteral("payment preferences"), QStringLiteral("accountsA"), QStringLiteral("accountsA2"),
         QStringLiteral("sefta_payment_preferences_save_v1"), QStringLiteral("تغيّرت قيم الدفع منذ فتحها، أعد التحميل"),
         QStringLiteral("fileOpeningFee"), 60000, 70000, 80000, QStringLiteral("fixedPaymentAmounts"), QJsonArray{25000, 75000},
         QStringLiteral("createdAt"),
         [](const QString &school, const QString &) {
             AccessHarness::seed(QStringLiteral("sefta_account_payment_preferences"), school,
                                 {{"schoolId", school}, {"fileOpeningFee", 60000}, {"fixedPaymentAmounts", QJsonArray{50000, 100000}},
                                  {"createdAt", "2026-09-01T05:00:00.000Z"}});
             return QStringLiteral("sefta_account_payment_preferences/") + school;
         },
         [](const QString &, const QString &school, const QJsonObject &changes, const QJsonObject &read) {
             return QJsonObject{{"p_school_id", school}, {"p_changes", changes}, {"p_read", read}};
         }},
        {QStringLiteral("subject"), QStringLiteral("managerA"), QStringLiteral("managerA2"), QStringLiteral("sefta_grade_edit_v1"),
         QStringLiteral("تغيّرت المادة منذ فتحها، أعد التحميل"), QStringLiteral("subject"),
         QStringLiteral("جغرافية"), QStringLiteral("تاريخ"), QStringLiteral("تربية وطنية"), QStringLiteral("sortOrder"), 3,
         QStringLiteral("name"),
         [](const QString &school, const QString &tag) {
             const QString id = editsId(QStringLiteral("edit-subject-") + tag);
             AccessHarness::seed(QStringLiteral("grades"), id,
                                 {{"name", kEditGrade}, {"subject", QStringLiteral("جغرافية")}, {"sortOrder", 1},
                                  {"isGradeHeader", false}, {"schoolId", school}});
             AccessHarness::seed(QStringLiteral("sections"), id + QStringLiteral("-sec"),
                                 {{"name", QStringLiteral("أ")}, {"gradeId", id}, {"gradeName", kEditGrade},
                                  {"subject", QStringLiteral("جغرافية")}, {"schoolId", school}});
             return QStringLiteral("grades/") + id;
         },
         [](const QString &path, const QString &, const QJsonObject &changes, const QJsonObject &read) {
             return QJsonObject{{"p_grade_id", lastPart(path)}, {"p_changes", changes}, {"p_read", read}};
         }},
        // The guardian's phone and the address prompts save the one field typed through the student edit's procedure.
        {QStringLiteral("guardian's phone"), QStringLiteral("managerA"), QStringLiteral("accountsA"), QStringLiteral("sefta_student_edit_v1"),
         QStringLiteral("تغيّر سجل الطالب منذ فتحه، أعد التحميل"), QStringLiteral("guardianPhone"),
         QStringLiteral("07701112222"), QStringLiteral("07703334444"), QStringLiteral("07705556666"),
         QStringLiteral("address"), QStringLiteral("البصرة - الجزائر"), QStringLiteral("tuitionFee"),
         [](const QString &school, const QString &tag) { return seedContactStudent(school, QStringLiteral("phone-") + tag); },
         studentEditParams},
        {QStringLiteral("address"), QStringLiteral("accountsA"), QStringLiteral("managerA"), QStringLiteral("sefta_student_edit_v1"),
         QStringLiteral("تغيّر سجل الطالب منذ فتحه، أعد التحميل"), QStringLiteral("address"),
         QStringLiteral("البصرة - العشار"), QStringLiteral("البصرة - الجزائر"), QString(),
         QStringLiteral("guardianPhone"), QStringLiteral("07709990000"), QStringLiteral("fullName"),
         [](const QString &school, const QString &tag) { return seedContactStudent(school, QStringLiteral("address-") + tag); },
         studentEditParams},
    };
    return all;
}

TwiceCall editSave(const EditedRecord &r, const QString &who, const QString &path, const QString &school,
                   const QJsonObject &changes, const QJsonObject &read)
{
    return procedureCall(editor(who), r.procedure, r.params(path, school, changes, read));
}

HttpReply editSaveNow(const EditedRecord &r, const QString &who, const QString &path, const QString &school,
                      const QJsonObject &changes, const QJsonObject &read)
{
    return runAtOnce({editSave(r, who, path, school, changes, read)}).replies.first();
}

QString refusalCode(const HttpReply &reply)
{
    return reply.object().value("code").toString();
}

// --- The cases, each on a fresh record ---

// Two people save the key at once on one read: one value stored, the other told to reload.
void editsAtOnce(const EditedRecord &r, const QString &path, const QString &school)
{
    const QJsonObject read{{r.key, r.initial}};
    const TwiceRun run = runAtOnce({editSave(r, r.writer, path, school, {{r.key, r.first}}, read),
                                    editSave(r, r.writer2, path, school, {{r.key, r.second}}, read)},
                                   advisoryGate(path));
    QCOMPARE(run.succeeded(), 1);
    QCOMPARE(run.refusals(), QStringList{r.staleMessage});
    const bool firstWon = AccessHarness::succeeded(run.replies.at(0));
    const HttpReply &lost = run.replies.at(firstWon ? 1 : 0);
    QCOMPARE(refusalCode(lost), QStringLiteral("40001"));
    QCOMPARE(AccessHarness::dataOf(path).value(r.key), firstWon ? r.first : r.second);
    QVERIFY2(run.queued, "a call went past the record's lock");
    if (r.procedure == QLatin1String("sefta_grade_edit_v1")) {
        // The new name went into the subject's section in the same transaction.
        QCOMPARE(AccessHarness::dataOf(QStringLiteral("sections/") + lastPart(path) + QStringLiteral("-sec")).value("subject"),
                 firstWon ? r.first : r.second);
    }
}

// The winner's save retried twice at once after its answer was lost: both answered, nothing written again.
void editsRetried(const EditedRecord &r, const QString &path, const QString &school)
{
    const QJsonObject read{{r.key, r.initial}};
    const HttpReply first = editSaveNow(r, r.writer, path, school, {{r.key, r.first}}, read);
    QVERIFY2(AccessHarness::succeeded(first), first.body.constData());
    QCOMPARE(first.object().value("written").toBool(), true);
    const QJsonObject stored = AccessHarness::dataOf(path);
    const TwiceRun run = runAtOnce({editSave(r, r.writer, path, school, {{r.key, r.first}}, read),
                                    editSave(r, r.writer, path, school, {{r.key, r.first}}, read)});
    QCOMPARE(run.succeeded(), 2);
    for (const HttpReply &reply : run.replies)
        QCOMPARE(reply.object().value("written").toBool(true), false);
    QCOMPARE(AccessHarness::dataOf(path), stored);
}

// Another person saved the key since this page read it; the page's save on its old copy is refused and stores
// nothing; read again, it goes through.
void editsOnAnOldCopy(const EditedRecord &r, const QString &path, const QString &school)
{
    const QJsonObject read{{r.key, r.initial}};
    QVERIFY(AccessHarness::succeeded(editSaveNow(r, r.writer2, path, school, {{r.key, r.first}}, read)));
    const QJsonObject stored = AccessHarness::dataOf(path);
    const HttpReply old = editSaveNow(r, r.writer, path, school, {{r.key, r.second}}, read);
    QVERIFY(!AccessHarness::succeeded(old));
    QCOMPARE(refusalCode(old), QStringLiteral("40001"));
    QCOMPARE(old.object().value("message").toString(), r.staleMessage);
    QCOMPARE(AccessHarness::dataOf(path), stored);
    const HttpReply fresh = editSaveNow(r, r.writer, path, school, {{r.key, r.second}}, {{r.key, r.first}});
    QVERIFY2(AccessHarness::succeeded(fresh), fresh.body.constData());
    QCOMPARE(AccessHarness::dataOf(path).value(r.key), r.second);
}

// A second person changes another key after this page read the record; this page saves only its own key: both stay,
// and the key no save sends stays as seeded.
void editsLeaveOtherKeys(const EditedRecord &r, const QString &path, const QString &school)
{
    const QJsonValue kept = AccessHarness::dataOf(path).value(r.keptKey);
    QVERIFY(!kept.isUndefined());
    if (!r.otherKey.isEmpty()) {
        const QJsonObject stored = AccessHarness::dataOf(path);
        const QJsonValue was = stored.contains(r.otherKey) ? stored.value(r.otherKey) : QJsonValue();
        const HttpReply other = editSaveNow(r, r.writer2, path, school, {{r.otherKey, r.otherValue}}, {{r.otherKey, was}});
        QVERIFY2(AccessHarness::succeeded(other), other.body.constData());
    }
    const HttpReply mine = editSaveNow(r, r.writer, path, school, {{r.key, r.first}}, {{r.key, r.initial}});
    QVERIFY2(AccessHarness::succeeded(mine), mine.body.constData());
    const QJsonObject stored = AccessHarness::dataOf(path);
    QCOMPARE(stored.value(r.key), r.first);
    if (!r.otherKey.isEmpty())
        QCOMPARE(stored.value(r.otherKey), r.otherValue);
    QCOMPARE(stored.value(r.keptKey), kept);
}

using EditCase = void (*)(const EditedRecord &, const QString &, const QString &);

const QList<QPair<const char *, EditCase>> &editCases()
{
    static const QList<QPair<const char *, EditCase>> all{
        {"two saves at once", editsAtOnce},
        {"a retry twice at once", editsRetried},
        {"a save on an old copy", editsOnAnOldCopy},
        {"other keys left alone", editsLeaveOtherKeys},
    };
    return all;
}

// --- Who may save ---

// A refused caller: 42501 (or the anonymous key's refusal), nothing stored.
bool refusedAsCaller(const HttpReply &reply)
{
    return !AccessHarness::succeeded(reply)
        && (refusalCode(reply) == QLatin1String("42501") || reply.status == 401 || reply.status == 403);
}

} // namespace

class TestRecordEditsDoneTwice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void edit_data();
    void edit();
    void whoMaySave_data();
    void whoMaySave();
};

void TestRecordEditsDoneTwice::initTestCase()
{
    EditsWorld &w = editsWorld();
    w.suffix = uniqueSuffix();
    QJsonArray own;
    for (int i = 0; i < editCases().size(); ++i) {
        const QString school = editsId(QStringLiteral("edits-school-") + QString::number(i));
        AccessHarness::seed(QStringLiteral("schools"), school, {{"name", QStringLiteral("مدرسة التعديل ") + QString::number(i)}});
        w.schools << school;
        own.append(school);
    }
    w.otherSchool = editsId(QStringLiteral("edits-other-school"));
    AccessHarness::seed(QStringLiteral("schools"), w.otherSchool, {{"name", QStringLiteral("مدرسة أخرى")}});
    const QJsonArray other{w.otherSchool};
    auto make = [&](const char *name, const QJsonObject &profile) {
        w.users.insert(QString::fromLatin1(name), AccessHarness::makeUser(profile));
    };
    make("admin", {{"role", "superAdmin"}});
    make("managerA", {{"role", "manager"}, {"schoolIds", own}});
    make("managerA2", {{"role", "manager"}, {"schoolIds", own}});
    make("accountsA", {{"role", "investor"}, {"schoolIds", own}});
    make("accountsA2", {{"role", "investor"}, {"schoolIds", own}});
    make("founderA", {{"role", "investor"}, {"isFounder", true}, {"schoolIds", own}});
    make("managerOff", {{"role", "manager"}, {"schoolIds", own}, {"isActive", false}});
    make("managerB", {{"role", "manager"}, {"schoolIds", other}});
    make("accountsB", {{"role", "investor"}, {"schoolIds", other}});
    make("teacherA", {{"role", "teacher"}, {"schoolIds", own}});
    make("monitorA", {{"role", "monitor"}, {"schoolIds", own}});
    make("committeeA", {{"role", "examCommittee"}, {"schoolIds", own}});
    make("receptionA", {{"role", "monitor"}, {"accountType", "inquiry"}, {"monitorScopeType", "directSchools"}, {"schoolIds", own}});
    make("studentA", {{"role", "student"}, {"schoolId", w.schools.first()}});
    w.users.insert(QStringLiteral("anonymous"), AccessHarness::anonymous());
}

void TestRecordEditsDoneTwice::edit_data()
{
    QTest::addColumn<int>("record");
    QTest::addColumn<int>("edit");
    for (int r = 0; r < editedRecords().size(); ++r)
        for (int c = 0; c < editCases().size(); ++c)
            QTest::newRow(qPrintable(editedRecords().at(r).name + QStringLiteral(": ") + QString::fromLatin1(editCases().at(c).first)))
                << r << c;
}

void TestRecordEditsDoneTwice::edit()
{
    QFETCH(int, record);
    QFETCH(int, edit);
    const EditedRecord &r = editedRecords().at(record);
    const QString school = editsWorld().schools.at(edit);
    const QString path = r.seed(school, QString::number(edit));
    editCases().at(edit).second(r, path, school);
}

void TestRecordEditsDoneTwice::whoMaySave_data()
{
    QTest::addColumn<int>("record");
    QTest::addColumn<QString>("who");
    QTest::addColumn<bool>("allowed");
    // Each procedure allows what the record's direct writes allow.
    const QList<QPair<QString, QStringList>> allowed{
        {QStringLiteral("student"), {"managerA", "accountsA", "admin"}},
        {QStringLiteral("lesson times"), {"managerA", "admin"}},
        {QStringLiteral("payment preferences"), {"accountsA", "admin"}},
        {QStringLiteral("subject"), {"managerA", "admin"}},
        {QStringLiteral("guardian's phone"), {"managerA", "accountsA", "admin"}},
        {QStringLiteral("address"), {"managerA", "accountsA", "admin"}},
    };
    const QStringList everyone{"managerA", "accountsA", "admin", "founderA", "managerOff", "teacherA", "monitorA",
                               "committeeA", "receptionA", "studentA", "anonymous"};
    for (int r = 0; r < editedRecords().size(); ++r) {
        const QStringList yes = allowed.at(r).second;
        for (const QString &who : everyone)
            QTest::newRow(qPrintable(editedRecords().at(r).name + QStringLiteral(" / ") + who)) << r << who << yes.contains(who);
        // The same roles of another school.
        for (const QString &who : {QStringLiteral("managerB"), QStringLiteral("accountsB")})
            QTest::newRow(qPrintable(editedRecords().at(r).name + QStringLiteral(" / ") + who + QStringLiteral(" (other school)")))
                << r << who << false;
    }
}

void TestRecordEditsDoneTwice::whoMaySave()
{
    QFETCH(int, record);
    QFETCH(QString, who);
    QFETCH(bool, allowed);
    const EditedRecord &r = editedRecords().at(record);
    // A record of the first school, seeded afresh per row; the callers of another school reach for it too.
    const QString school = editsWorld().schools.first();
    const QString path = r.seed(school, QStringLiteral("who-") + who);
    const QJsonObject before = AccessHarness::dataOf(path);
    const HttpReply reply = editSaveNow(r, who, path, school, {{r.key, r.second}}, {{r.key, before.value(r.key)}});
    if (allowed) {
        QVERIFY2(AccessHarness::succeeded(reply), reply.body.constData());
        QCOMPARE(AccessHarness::dataOf(path).value(r.key), r.second);
    } else {
        QVERIFY2(refusedAsCaller(reply), reply.body.constData());
        QCOMPARE(AccessHarness::dataOf(path), before);
    }
}

QTEST_MAIN(TestRecordEditsDoneTwice)
#include "test_record_edits_done_twice.moc"
