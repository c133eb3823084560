// The writes of the student register against the local backend, signed in as real users: renumbering (only
// changed numbers, one write), adding with the duplicate test, intake approval and return, moves in one write
// (all or nothing), edit-and-move, hiding, contact edits and the chunked import with its failure part-way.
// The pure rules (duplicates, WhatsApp numbers, phone refusal) are tables of their own.

#include "app_test_support.h"
#include "task_failure.h"
#include "access_harness.h"
#include "pg/pg_connection.h"
#include "services/documents/sefta_document_store.h"
#include "services/students/student_register_service.h"
#include "core/sefta_error.h"

#include <QJsonArray>
#include <QThread>
#include <QtTest>

using namespace sefta::test;

namespace {

const QString kStudents = QStringLiteral("students");

// Ids, section documents and users shared by the tests. initTestCase fills them once and the tests
// just read them; students are seeded anew by the tests that need them, so one test does not
// depend on the students of another.
struct Ctx
{
    QString school, otherSchool, secA, secB, secOther;
    QJsonObject sectionA, sectionB, sectionOther;
    HarnessUser manager, admin;
};

Ctx &ctx()
{
    static Ctx c;
    return c;
}

void signInAs(const HarnessUser &u)
{
    apptest::signIn(apptest::DbUser{u.uid, QString(), u.token});
}

QJsonObject doc(const QString &id)
{
    return AccessHarness::dataOf(kStudents + "/" + id);
}

// Writes a student straight to the backend, past the rules of the service, and returns its new id.
// An undefined number leaves the key out, while QString() stores an empty text: two different
// stored forms of a student without a number. The fixed updatedAt of 2020 lets a test see whether
// a record was written since.
QString seedStudent(const QString &section, const QString &name, const QJsonValue &number = QJsonValue::Undefined,
                    QJsonObject extra = {})
{
    const Ctx &c = ctx();
    const QString id = "st-" + uniqueSuffix();
    QJsonObject data{{"fullName", name}, {"schoolId", c.school}, {"gradeName", "الأول"}, {"sectionId", section},
                     {"updatedAt", "2020-01-01T00:00:00.000Z"}};
    if (!number.isUndefined())
        data.insert("studentNumber", number);
    for (auto it = extra.begin(); it != extra.end(); ++it)
        data.insert(it.key(), it.value());
    AccessHarness::seed(kStudents, id, data);
    return id;
}

// The backend refuses every write of a row that meets the condition (SQL on NEW), while the guard lives.
class RefuseWrites
{
public:
    // The condition goes into the trigger as it is, so the caller writes complete SQL with its own
    // quotes, such as NEW.path = 'marks/x'. The trigger and the function have one fixed name: two
    // guards cannot be alive at the same time.
    explicit RefuseWrites(const QString &condition)
    {
        // A BEFORE trigger that raises ends the whole statement, and with it all rows of the same
        // transaction; RETURN NEW lets the other rows pass unchanged. That is what lets a test
        // refuse one row and look at the fate of the others.
        retried(
            QStringLiteral("CREATE OR REPLACE FUNCTION public.test_refuse_write() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                           "IF %1 THEN RAISE EXCEPTION 'refused for the test'; END IF; RETURN NEW; END $$;"
                           "CREATE TRIGGER test_refuse_write BEFORE INSERT OR UPDATE ON public.sefta_documents "
                           "FOR EACH ROW EXECUTE FUNCTION public.test_refuse_write();")
                .arg(condition)
                .toUtf8());
    }
    ~RefuseWrites()
    {
        // The trigger goes first, because PostgreSQL will not drop a function that a trigger still
        // uses. IF EXISTS lets this succeed also when the constructor did not get as far as
        // creating them.
        retried("DROP TRIGGER IF EXISTS test_refuse_write ON public.sefta_documents; DROP FUNCTION IF EXISTS public.test_refuse_write();");
    }

private:
    // Adding or dropping a trigger locks the whole table that the tests running beside this one write to, so
    // PostgreSQL may end it as a deadlock's victim: it is tried again (a destructor must not throw).
    static void retried(const QByteArray &sql)
    {
        // At most ten tries, with nine pauses of 100 ms between them, so the pauses add up to 0.9
        // seconds before it gives up.
        for (int attempt = 0;; ++attempt) {
            try {
                Backend::shared().superuser()->execScript(sql);
                return;
            } catch (const std::exception &e) {
                // After the tenth failure there is just a warning, not an exception. If the guard
                // was being set up, the write it should refuse goes through and the test fails on
                // its own check.
                if (attempt >= 9) {
                    qWarning("the test trigger could not be changed: %s", e.what());
                    return;
                }
                QThread::msleep(100);
            }
        }
    }
};

// Counts requests, not documents: one request that changes two students counts as one. Requests
// with other methods, such as reads by GET, are left out.
int writesAmong(const apptest::RequestLog &log)
{
    int n = 0;
    for (int i = 0; i < log.count(); ++i)
        if (log.methods[i] == "POST" || log.methods[i] == "PATCH")
            ++n;
    return n;
}

} // namespace

class TestStudentRegisterService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void renumberWritesOnlyChangesInOneWrite();
    void duplicateRule_data();
    void duplicateRule();
    void editChanges_data();
    void editChanges();
    void addRefusesDuplicateInGrade();
    void approvalPlacesAndNumbers();
    void returnKeepsEverything();
    void moveIsAllOrNothing();
    void moveCarriesRecordsAndRenumbers();
    void editAndMoveTakesNewSection();
    void hideDisablesAccountsAndRenumbers();
    void hideOfMissingRecord();
    void contactEdits();
    void whatsappNumbers_data();
    void whatsappNumbers();
    void guardianWhatsappNumbers_data();
    void guardianWhatsappNumbers();
    void phoneRefusal_data();
    void phoneRefusal();
    void importWritesChunksWithProgress();
    void importFailurePartWaySaysHowMany();
};

void TestStudentRegisterService::initTestCase()
{
    apptest::initSharedClient();
    Ctx &c = ctx();
    // One suffix for all these ids keeps this run apart from what earlier runs or tests beside it
    // have stored in the same database.
    const QString s = uniqueSuffix();
    c.school = "sch-" + s;
    c.otherSchool = "sch2-" + s;
    c.secA = "secA-" + s;
    c.secB = "secB-" + s;
    c.secOther = "secO-" + s;
    // Section A has a subject and a teacher, the other two have neither. The test of adding relies
    // on that: a section without a teacher takes another path there.
    c.sectionA = {{"name", "أ"}, {"gradeId", "g1"}, {"gradeName", "الأول"}, {"schoolId", c.school}, {"schoolName", "مدرسة"},
                  {"subject", "رياضيات"}, {"teacherId", "t1"}, {"teacherName", "مدرس"}};
    c.sectionB = {{"name", "ب"}, {"gradeId", "g1"}, {"gradeName", "الأول"}, {"schoolId", c.school}, {"schoolName", "مدرسة"}};
    c.sectionOther = {{"name", "ج"}, {"gradeId", "g2"}, {"gradeName", "الثاني"}, {"schoolId", c.school}, {"schoolName", "مدرسة"}};
    AccessHarness::seed("sections", c.secA, c.sectionA);
    AccessHarness::seed("sections", c.secB, c.sectionB);
    // The manager is tied to the listed schools and the administrator has none listed. The move
    // tests sign in as administrator, the other tests that write as manager.
    c.manager = AccessHarness::makeUser({{"role", "manager"}, {"schoolIds", QJsonArray{c.school, c.otherSchool}}});
    c.admin = AccessHarness::makeUser({{"role", "superAdmin"}});
}

void TestStudentRegisterService::renumberWritesOnlyChangesInOneWrite()
{
    const Ctx &c = ctx();
    signInAs(c.manager);
    const QString sec = "ren-" + uniqueSuffix();
    const QString b = seedStudent(sec, "ب", 2);          // right already ("أ" sorts as "ا", before "ب")
    const QString a = seedStudent(sec, "أحمد", "3");     // becomes 1
    const QString j = seedStudent(sec, "ج", QString());  // imported, becomes 3
    // Taken before renumbering, to show at the end that the student whose number was right is not
    // even stamped.
    const QString before = doc(b).value("updatedAt").toString();
    apptest::RequestLog log;
    // Sorted by name the three should be 1, 2 and 3, and they hold the text 3, the number 2 and an
    // empty text. Two differ, and both go in the single write counted next.
    QCOMPARE(apptest::await(StudentRegisterService::renumberSection(sec)), 2);
    QCOMPARE(writesAmong(log), 1);
    QCOMPARE(doc(a).value("studentNumber").toInt(), 1);
    QCOMPARE(doc(b).value("studentNumber").toInt(), 2);
    QCOMPARE(doc(j).value("studentNumber").toInt(), 3);
    QCOMPARE(doc(b).value("updatedAt").toString(), before);
    log.clear();
    // A second run finds the numbers in order, so it must return 0 and send no write at all.
    QCOMPARE(apptest::await(StudentRegisterService::renumberSection(sec)), 0);
    QCOMPARE(writesAmong(log), 0);
}

// The pairs differ by spelling that the comparison has to fold: forms of alef, vowel marks, final
// ta marbuta against ha, and blanks at the ends or repeated inside. A different grade or a really
// different name must stay no duplicate.
void TestStudentRegisterService::duplicateRule_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("storedGrade");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("duplicate");
    QTest::newRow("hamza alef") << "أحمد علي" << "الأول" << "احمد علي" << true;
    QTest::newRow("short vowels") << "مُحَمَّد علي" << "الأول" << "محمد علي" << true;
    QTest::newRow("ta marbuta") << "فاطمة حسن" << "الأول" << "فاطمه حسن" << true;
    QTest::newRow("blanks") << "زيد   كريم" << "الأول" << " زيد كريم " << true;
    QTest::newRow("grade with spaces") << "زيد كريم" << " الأول " << "زيد كريم" << true;
    QTest::newRow("other grade") << "زيد كريم" << "الثاني" << "زيد كريم" << false;
    QTest::newRow("other name") << "زيد كريم" << "الأول" << "زيد كاظم" << false;
}

void TestStudentRegisterService::duplicateRule()
{
    QFETCH(QString, stored);
    QFETCH(QString, storedGrade);
    QFETCH(QString, typed);
    QFETCH(bool, duplicate);
    const QList<QJsonObject> school{QJsonObject{{"fullName", stored}, {"gradeName", storedGrade}}};
    QCOMPARE(StudentRegisterService::hasDuplicateInGrade(school, "الأول", typed), duplicate);
}

// What the edit form sends for the student it read: only the fields typed differently from what it showed (whichever
// key a value was shown from) and the placement where the section differs from the record, each with the value read.
void TestStudentRegisterService::editChanges_data()
{
    QTest::addColumn<QJsonObject>("read");
    QTest::addColumn<QJsonObject>("section");
    QTest::addColumn<QStringList>("typed");   // name, note, phone, address
    QTest::addColumn<QJsonObject>("changes");
    QTest::addColumn<QJsonObject>("readValues");
    const QJsonObject section{{"name", "أ"}, {"gradeId", "g1"}, {"gradeName", "الأول"}, {"schoolId", "s1"}, {"schoolName", "مدرسة"},
                              {"subject", ""}, {"teacherId", ""}, {"teacherName", ""}};
    // This record agrees with the section in all but one field: its teacherId is t0, where the
    // section has none.
    const QJsonObject placed{{"fullName", "علي"}, {"note", ""}, {"guardianPhone", "0770"}, {"address", ""}, {"isActive", true},
                             {"schoolId", "s1"}, {"schoolName", "مدرسة"}, {"gradeId", "g1"}, {"gradeName", "الأول"},
                             {"sectionId", "sec"}, {"sectionName", "أ"}, {"subject", ""}, {"teacherId", "t0"}, {"teacherName", ""},
                             {"_documentId", "st1"}};
    // An empty teacher of the section does not erase the t0 of the record, so nothing is sent.
    // addStudent writes the manager into that field for a section without a teacher, and an edit
    // that touched nothing must not take it away.
    QTest::newRow("left as read") << placed << section << QStringList{"علي", "", "0770", ""} << QJsonObject{} << QJsonObject{};
    QTest::newRow("a name typed") << placed << section << QStringList{" علي حسن ", "", "0770", ""}
                                  << QJsonObject{{"fullName", "علي حسن"}} << QJsonObject{{"fullName", "علي"}};
    // A record without guardianPhone and note, for which the form shows the father's phone.
    // Leaving that number as shown is not a change, so it is not copied into guardianPhone.
    QJsonObject older = placed;
    older.remove("guardianPhone");
    older.remove("note");
    older.insert("fatherPhone", "0780");
    QTest::newRow("a phone shown from the father's, left alone") << older << section << QStringList{"علي", "", "0780", ""}
                                                                 << QJsonObject{} << QJsonObject{};
    // A key that the record does not have is reported as null, which differs from the empty text
    // of a note that was there and blank.
    QTest::newRow("a note where the record had none") << older << section << QStringList{"علي", "منقول", "0780", ""}
                                                      << QJsonObject{{"note", "منقول"}} << QJsonObject{{"note", QJsonValue()}};
    // Here the section does have a teacher, so both teacher fields are taken over and t0 is
    // reported as the value read.
    QJsonObject taught = section;
    taught.insert("teacherId", "t1");
    taught.insert("teacherName", "مدرس");
    QTest::newRow("the section's teacher") << placed << taught << QStringList{"علي", "", "0770", ""}
                                           << QJsonObject{{"teacherId", "t1"}, {"teacherName", "مدرس"}}
                                           << QJsonObject{{"teacherId", "t0"}, {"teacherName", ""}};
    // The record has just a name and a section id. The missing placement fields are filled from
    // the section even where the value is empty, such as subject, while teacherId stays out
    // because the section has none. Note, phone and address stay out too, since an empty field was
    // shown and left empty. sectionId already matches.
    QJsonObject bare{{"fullName", "علي"}, {"sectionId", "sec"}};
    QTest::newRow("a record without its placement") << bare << section << QStringList{"علي", "", "", ""}
                                                    << QJsonObject{{"isActive", true}, {"schoolId", "s1"}, {"schoolName", "مدرسة"},
                                                                   {"gradeId", "g1"}, {"gradeName", "الأول"}, {"sectionName", "أ"},
                                                                   {"subject", ""}, {"teacherName", ""}}
                                                    << QJsonObject{{"isActive", QJsonValue()}, {"schoolId", QJsonValue()},
                                                                   {"schoolName", QJsonValue()}, {"gradeId", QJsonValue()},
                                                                   {"gradeName", QJsonValue()}, {"sectionName", QJsonValue()},
                                                                   {"subject", QJsonValue()}, {"teacherName", QJsonValue()}};
}

void TestStudentRegisterService::editChanges()
{
    QFETCH(QJsonObject, read);
    QFETCH(QJsonObject, section);
    QFETCH(QStringList, typed);
    QFETCH(QJsonObject, changes);
    QFETCH(QJsonObject, readValues);
    const StudentForm form{typed.at(0), typed.at(1), typed.at(2), typed.at(3)};
    const SeftaReadCopyChanges sent = StudentRegisterService::editChanges(read, form, QStringLiteral("sec"), section);
    QCOMPARE(sent.changes, changes);
    QCOMPARE(sent.read, readValues);
}

void TestStudentRegisterService::addRefusesDuplicateInGrade()
{
    const Ctx &c = ctx();
    signInAs(c.manager);
    const QString name = "سليم " + QString::number(QDateTime::currentMSecsSinceEpoch() % 100000);
    const QString id = apptest::await(StudentRegisterService::addStudent(c.secA, c.sectionA, {name, " ملاحظة ", "0770 123 4567", ""}));
    const QJsonObject added = doc(id);
    QCOMPARE(added.value("note").toString(), QStringLiteral("ملاحظة"));
    QCOMPARE(added.value("guardianPhone").toString(), QStringLiteral("0770 123 4567"));
    QCOMPARE(added.value("tuitionFee").toInt(), 0);
    QVERIFY(StudentRecord::isPlacedAsSection(added, c.secA, c.sectionA));
    // The number depends on who else is in section A, which several tests fill, so the test asks
    // just for one of at least 1.
    QVERIFY(added.value("studentNumber").toInt() >= 1);
    // The same name in another section of the grade is refused; in another grade it is accepted.
    QCOMPARE(failureOf(StudentRegisterService::addStudent(c.secB, c.sectionB, {"  " + name + " ", {}, {}, {}})),
             StudentRegisterService::duplicateInGradeMessage());
    const QString other = apptest::await(StudentRegisterService::addStudent(c.secOther, c.sectionOther, {name, {}, {}, {}}));
    // A section without a teacher records the manager who added the student.
    QCOMPARE(doc(other).value("teacherId").toString(), c.manager.uid);
    QCOMPARE(failureOf(StudentRegisterService::addStudent(c.secA, c.sectionA, {"   ", {}, {}, {}})),
             StudentRegisterService::emptyNameMessage());
}

void TestStudentRegisterService::approvalPlacesAndNumbers()
{
    const Ctx &c = ctx();
    signInAs(c.manager);
    const QString sec = "appr-" + uniqueSuffix();
    seedStudent(sec, "ياسر", 1);
    // A student awaiting the manager: no section, no number, and all three marks of the intake
    // set. The fee is there to show that approval leaves money alone.
    const QString pending = seedStudent(QString(), "باقر", QJsonValue::Undefined,
                                        {{"registrationStatus", "pending_manager"}, {"pendingManagerAssignment", true},
                                         {"managerApprovalStatus", "pending"}, {"tuitionFee", 750}});
    // The student record has no userUid, so what ties the account to the student is the studentId
    // in its own profile.
    const QString account = "acc-" + uniqueSuffix();
    AccessHarness::seed("users", account, {{"role", "student"}, {"studentId", pending}, {"schoolId", c.school}});
    const QString error = failureOf(StudentRegisterService::approveIntake(pending, doc(pending), sec, "ب"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QJsonObject approved = doc(pending);
    QCOMPARE(approved.value("registrationStatus").toString(), QStringLiteral("active"));
    QCOMPARE(approved.value("managerApprovalStatus").toString(), QStringLiteral("approved"));
    // The default true makes a missing key fail: the marker has to be stored as false.
    QCOMPARE(approved.value("pendingManagerAssignment").toBool(true), false);
    QCOMPARE(approved.value("sectionId").toString(), sec);
    QCOMPARE(approved.value("tuitionFee").toInt(), 750);
    QVERIFY(!StudentRecord(approved).isPendingIntake());
    QCOMPARE(approved.value("studentNumber").toInt(), 1); // numbered at once ("باقر" before "ياسر")
    const QJsonObject profile = AccessHarness::dataOf("users/" + account);
    QCOMPARE(profile.value("sectionId").toString(), sec);
    QCOMPARE(profile.value("registrationStatus").toString(), QStringLiteral("active"));
}

void TestStudentRegisterService::returnKeepsEverything()
{
    const Ctx &c = ctx();
    signInAs(c.manager);
    const QString pending = seedStudent(QString(), "كرار", QJsonValue::Undefined,
                                        {{"registrationStatus", "pending_manager"}, {"tuitionPaid", 100}});
    apptest::await(StudentRegisterService::returnIntake(pending, "  تصحيح الاسم "));
    const QJsonObject returned = doc(pending);
    QCOMPARE(returned.value("registrationStatus").toString(), QStringLiteral("returned_to_accounts"));
    QCOMPARE(returned.value("managerReturnReason").toString(), QStringLiteral("تصحيح الاسم"));
    QCOMPARE(returned.value("tuitionPaid").toInt(), 100);
    QVERIFY(StudentRecord(returned).isPendingIntake());
}

void TestStudentRegisterService::moveIsAllOrNothing()
{
    // The backend refuses the write of one of the student's marks: the one write of the move is refused
    // whole, and the student stays where it was.
    const Ctx &c = ctx();
    signInAs(c.admin);
    const QString st = seedStudent(c.secA, "منتظر", 1);
    const QString mark = "mk-" + uniqueSuffix();
    AccessHarness::seed("marks", mark, {{"studentId", st}, {"sectionId", c.secA}});
    QString error;
    {
        // Just the mark's row is refused; the student's own row would be accepted. If the two went
        // in separate writes, the student could already be in section B when the mark fails. The
        // inner scope ends the guard right after the call, before it can get in the way of other
        // tests.
        RefuseWrites refuse("NEW.path = 'marks/" + mark + "'");
        error = failureOf(StudentRegisterService::moveStudents({st}, c.secB, c.sectionB));
    }
    QVERIFY(!error.isEmpty());
    QCOMPARE(doc(st).value("sectionId").toString(), c.secA);
    QCOMPARE(AccessHarness::dataOf("marks/" + mark).value("sectionId").toString(), c.secA);
}

void TestStudentRegisterService::moveCarriesRecordsAndRenumbers()
{
    const Ctx &c = ctx();
    signInAs(c.admin);
    const QString from = "mvf-" + uniqueSuffix(), to = "mvt-" + uniqueSuffix();
    const QJsonObject dest{{"name", "د"}, {"gradeId", "g1"}, {"gradeName", "الأول"}, {"schoolId", c.school}, {"schoolName", "مدرسة"}};
    const QString a = seedStudent(from, "أمير", 1, {{"subject", "قديم"}, {"teacherName", "قديم"}});
    const QString b = seedStudent(from, "بكر", 2);
    const QString z = seedStudent(to, "زكي", 1);
    QStringList records;
    // Seeds one record of the student in each of three collections. The field keep has nothing to
    // do with the placement and shows that the move patches these records and does not replace
    // them.
    for (const QString coll : {"marks", "attendance", "behavior_notes"}) {
        const QString id = coll + "-" + uniqueSuffix();
        AccessHarness::seed(coll, id, {{"studentId", a}, {"sectionId", from}, {"sectionName", "قديم"}, {"keep", 7}});
        records << coll + "/" + id;
    }
    apptest::RequestLog log;
    QCOMPARE(apptest::await(StudentRegisterService::moveStudents({a}, to, dest)), 1);
    const QJsonObject moved = doc(a);
    QVERIFY(StudentRecord::isPlacedAsSection(moved, to, dest));
    QCOMPARE(moved.value("subject").toString(), QString()); // the new section's (empty) subject, not the old one
    for (const QString &path : records) {
        const QJsonObject r = AccessHarness::dataOf(path);
        QCOMPARE(r.value("sectionId").toString(), to);
        QCOMPARE(r.value("sectionName").toString(), QStringLiteral("د"));
        QCOMPARE(r.value("keep").toInt(), 7);
    }
    // Both sections are numbered again. In the old one b moves up from 2 to 1. In the new one a
    // sorts before z, so a gets 1 and z goes from 1 to 2.
    QCOMPARE(doc(b).value("studentNumber").toInt(), 1);
    QCOMPARE(doc(a).value("studentNumber").toInt(), 1);
    QCOMPARE(doc(z).value("studentNumber").toInt(), 2);
}

void TestStudentRegisterService::editAndMoveTakesNewSection()
{
    const Ctx &c = ctx();
    signInAs(c.admin);
    const QString from = "emf-" + uniqueSuffix(), to = "emt-" + uniqueSuffix();
    const QString account = "emacc-" + uniqueSuffix();
    const QString st = seedStudent(from, "حيدر", 1, {{"subject", "رياضيات"}, {"teacherId", "old-t"}, {"userUid", account},
                                                     {"gradeId", "g1"}, {"sectionName", "أ"}});
    seedStudent(from, "علي", 2);
    AccessHarness::seed("users", account, {{"role", "student"}, {"studentId", st}, {"schoolId", c.school}});
    const QString mark = "emmk-" + uniqueSuffix();
    AccessHarness::seed("marks", mark, {{"studentId", st}, {"sectionId", from}});
    // Same grade name but another grade id, and neither subject nor teacher: gradeId must come
    // from the chosen section, not from the grade name.
    const QJsonObject dest{{"name", "هـ"}, {"gradeId", "g9"}, {"gradeName", "الأول"}, {"schoolId", c.school}};

    // In order: name, note, school id and name, grade name, section id, the section's document,
    // and whether a section was chosen. The typed name has blanks around it, which must not be
    // stored.
    StudentRegisterService::EditMove edit{" حيدر كريم ", "جديد", c.school, "مدرسة", "الأول", to, dest, true};
    apptest::await(StudentRegisterService::editAndMove(st, edit));
    const QJsonObject moved = doc(st);
    QCOMPARE(moved.value("fullName").toString(), QStringLiteral("حيدر كريم"));
    QCOMPARE(moved.value("sectionName").toString(), QStringLiteral("هـ"));
    QCOMPARE(moved.value("gradeId").toString(), QStringLiteral("g9"));
    QCOMPARE(moved.value("subject").toString(), QString());
    // A real move clears the former teacher even when the new section has none. editChanges, where
    // the section stays the same, leaves it.
    QCOMPARE(moved.value("teacherId").toString(), QString());
    QCOMPARE(moved.value("studentNumber").toInt(), 1);
    QCOMPARE(AccessHarness::dataOf("users/" + account).value("name").toString(), QStringLiteral("حيدر كريم"));
    QCOMPARE(AccessHarness::dataOf("users/" + account).value("sectionId").toString(), to);
    QCOMPARE(AccessHarness::dataOf("marks/" + mark).value("sectionId").toString(), to);

    // Without choosing a section the student's own section fields stay.
    StudentRegisterService::EditMove keep{"حيدر كريم", "", c.school, "مدرسة", "الأول", to, {}, false};
    apptest::await(StudentRegisterService::editAndMove(st, keep));
    // The second edit passes an empty section document; g9 survives because, with no section
    // chosen, the section's fields are not written from it.
    QCOMPARE(doc(st).value("gradeId").toString(), QStringLiteral("g9"));
    QCOMPARE(failureOf(StudentRegisterService::editAndMove(st, {"", "", c.school, "", "الأول", to, {}, false})),
             QStringLiteral("أكمل الاسم والمدرسة والصف والشعبة"));
}

void TestStudentRegisterService::hideDisablesAccountsAndRenumbers()
{
    const Ctx &c = ctx();
    signInAs(c.manager);
    const QString sec = "hide-" + uniqueSuffix();
    const QString a = seedStudent(sec, "أنس", 1, {{"gradeId", "g1"}, {"sectionName", "أ"}, {"tuitionFee", 300}, {"username", "u1"}});
    const QString b = seedStudent(sec, "بلال", 2);
    QStringList accounts;
    // Two accounts for one student: hiding has to reach both of them, not just the first one
    // found.
    for (int i = 0; i < 2; ++i) {
        const QString acc = "hacc-" + uniqueSuffix();
        AccessHarness::seed("users", acc, {{"role", "student"}, {"studentId", a}, {"schoolId", c.school}});
        accounts << acc;
    }
    apptest::await(StudentRegisterService::hideStudent(a, true));
    const QJsonObject hidden = doc(a);
    QVERIFY(StudentRecord::invariantViolations(hidden).isEmpty());
    QVERIFY(StudentRecord(hidden).isHidden());
    QCOMPARE(hidden.value("deletedPreviousSectionId").toString(), sec);
    QCOMPARE(hidden.value("tuitionFee").toInt(), 300);
    QCOMPARE(hidden.value("username").toString(), QStringLiteral("u1"));
    QCOMPARE(hidden.value("studentNumber").toInt(), 1); // keeps its old number
    for (const QString &acc : accounts) {
        const QJsonObject p = AccessHarness::dataOf("users/" + acc);
        QCOMPARE(p.value("isActive").toBool(true), false);
        QCOMPARE(p.value("studentSoftDeleted").toBool(), true);
    }
    // The hidden student keeps 1 and the next one gets 1 too. That is no clash, because the hidden
    // one has left the section and is no longer counted.
    QCOMPARE(doc(b).value("studentNumber").toInt(), 1);
}

void TestStudentRegisterService::hideOfMissingRecord()
{
    signInAs(ctx().manager);
    QCOMPARE(failureOf(StudentRegisterService::hideStudent("missing-" + uniqueSuffix(), false)),
             StudentRegisterService::missingRecordMessage());
}

void TestStudentRegisterService::contactEdits()
{
    const Ctx &c = ctx();
    signInAs(c.manager);
    const QString st = seedStudent(c.secA, "مرتضى", 1, {{"fatherPhone", "07801112222"}, {"homeAddress", "قديم"}});
    auto readCopy = [&st] {
        QJsonObject read = doc(st);
        read.insert("_documentId", st);
        return read;
    };
    // Kept unchanged through the next saves: it acts as the old copy of a form that stays open
    // while the record changes. It has no guardianPhone, just the father's.
    const QJsonObject opened = readCopy();
    QVERIFY(apptest::await(StudentRegisterService::saveGuardianPhone(opened, " 0770 123 4567 ")));
    QCOMPARE(doc(st).value("guardianPhone").toString(), QStringLiteral("0770 123 4567"));
    QCOMPARE(doc(st).value("updatedBy").toString(), c.manager.uid);
    // A retry of the same value on the same copy writes nothing and is no refusal.
    const QString stamped = doc(st).value("updatedAt").toString();
    // The old copy still says that there is no guardianPhone, but the stored value already equals
    // the new one, so it is taken as done and not as a conflict.
    QVERIFY(!apptest::await(StudentRegisterService::saveGuardianPhone(opened, "0770 123 4567")));
    QCOMPARE(doc(st).value("updatedAt").toString(), stamped);
    // Another number typed on the copy read before that save: someone changed the field meanwhile, nothing stored.
    QCOMPARE(failureOf(StudentRegisterService::saveGuardianPhone(opened, "07709990000")),
             QStringLiteral("تغيّر سجل الطالب منذ فتحه، أعد التحميل"));
    QCOMPARE(doc(st).value("guardianPhone").toString(), QStringLiteral("0770 123 4567"));
    // The address is another field: the old copy still saves it.
    QVERIFY(apptest::await(StudentRegisterService::saveAddress(opened, "البصرة")));
    QCOMPARE(doc(st).value("address").toString(), QStringLiteral("البصرة"));
    // A fresh copy, so the refusal comes from the five digits and not from the copy being out of
    // date.
    QCOMPARE(failureOf(StudentRegisterService::saveGuardianPhone(readCopy(), "12345")), StudentRegisterService::invalidPhoneMessage());
    QCOMPARE(doc(st).value("guardianPhone").toString(), QStringLiteral("0770 123 4567"));
    apptest::await(StudentRegisterService::saveGuardianPhone(readCopy(), ""));
    QCOMPARE(StudentRecord(doc(st)).anyGuardianPhone(), QStringLiteral("07801112222"));
    // Clearing the address alone brings the older homeAddress back to view. That is why the next
    // save empties both keys at once.
    apptest::await(StudentRegisterService::saveAddress(readCopy(), "  "));
    QCOMPARE(StudentRecord(doc(st)).address(), QStringLiteral("قديم"));
    // The older address keys are emptied with the address on the same judged save.
    const QJsonObject cleared{{"address", ""}, {"homeAddress", ""}};
    QVERIFY(apptest::await(StudentRegisterService::saveReadFields(readCopy(), cleared)));
    QCOMPARE(StudentRecord(doc(st)).address(), QString());
}

// The register's rule: blanks and a leading + or 00 fall away, and a local number gets 964. For
// 0770 123 4567 the digits are 07701234567; the 0 gives way to 964, which makes 9647701234567.
void TestStudentRegisterService::whatsappNumbers_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("number");
    QTest::newRow("local with 0 and blanks") << "0770 123 4567" << "9647701234567";
    QTest::newRow("ten digits from 7") << "7701234567" << "9647701234567";
    QTest::newRow("+964") << "+964 770 123 4567" << "9647701234567";
    QTest::newRow("00964") << "00964 7701234567" << "9647701234567";
    QTest::newRow("Arabic-Indic digits") << "٠٧٧٠١٢٣٤٥٦٧" << "9647701234567";
    QTest::newRow("British with +") << "+44 20 7946 0958" << "442079460958";
    QTest::newRow("British with 00") << "0044 20 7946 0958" << "442079460958";
    QTest::newRow("already 964") << "9647701234567" << "9647701234567";
    QTest::newRow("empty") << " - " << "";
}

// The guardian's rule beside the register's for the same phone. They part on short numbers that
// start with 7 and on a leading 0 that has no 7 after it, so the two functions cannot be merged
// without changing results.
void TestStudentRegisterService::guardianWhatsappNumbers_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("registerRule");  // what the register page's rule gives the same phone
    QTest::newRow("local with 0 and blanks") << "0770 123 4567" << "9647701234567" << "9647701234567";
    QTest::newRow("ten digits from 7") << "7701234567" << "9647701234567" << "9647701234567";
    // The guardian's rule puts 964 before a local number that starts with 7 even when it is short;
    // the register's leaves these eight digits as they are.
    QTest::newRow("short, from 7") << "77012345" << "96477012345" << "77012345";
    QTest::newRow("short, from 07") << "07701234" << "9647701234" << "9647701234";
    QTest::newRow("+964") << "+964 770 123 4567" << "9647701234567" << "9647701234567";
    QTest::newRow("00964") << "00964-770-123-4567" << "9647701234567" << "9647701234567";
    QTest::newRow("Arabic-Indic digits") << "٧٧٠١٢٣٤٥" << "96477012345" << "77012345";
    QTest::newRow("British with +") << "+44 20 7946 0958" << "442079460958" << "442079460958";
    // The 7 here is a country code, marked by the +. The sign has to be noticed before it is
    // dropped, or the number would get 964 in front.
    QTest::newRow("Russian with +") << "+7 912 345 6789" << "79123456789" << "79123456789";
    QTest::newRow("British with 00") << "0044 20 7946 0958" << "442079460958" << "442079460958";
    // The guardian's rule replaces a leading 0 when a 7 follows and leaves this number whole; the
    // register's rule replaces the 0 here as well.
    QTest::newRow("a 0 not before 7") << "0123456789" << "0123456789" << "964123456789";
    QTest::newRow("already 964") << "9647701234567" << "9647701234567" << "9647701234567";
    QTest::newRow("empty") << " - " << "" << "";
}

void TestStudentRegisterService::guardianWhatsappNumbers()
{
    QFETCH(QString, phone);
    QFETCH(QString, number);
    QFETCH(QString, registerRule);
    QCOMPARE(StudentRegisterService::guardianWhatsappNumber(phone), number);
    QCOMPARE(StudentRegisterService::whatsappNumber(phone), registerRule);
}

void TestStudentRegisterService::whatsappNumbers()
{
    QFETCH(QString, phone);
    QFETCH(QString, number);
    QCOMPARE(StudentRegisterService::whatsappNumber(phone), number);
    // An empty number has no link to check. The address is compared fully encoded, so the text
    // parameter has to be there in its percent-encoded form.
    if (!number.isEmpty())
        QCOMPARE(StudentRegisterService::whatsappUrl("https://wa.me/", number, true).toString(QUrl::FullyEncoded),
                 "https://wa.me/" + number + "?text=%E2%80%8B");
}

void TestStudentRegisterService::phoneRefusal_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("refused");
    QTest::newRow("empty clears") << "   " << false;
    QTest::newRow("eleven with blanks") << "0770 123 4567" << false;
    QTest::newRow("five digits") << "12345" << true;
    QTest::newRow("Persian digits") << "۰۷۷۰۱۲۳۴۵۶۷" << false;
}

void TestStudentRegisterService::phoneRefusal()
{
    QFETCH(QString, typed);
    QFETCH(bool, refused);
    QCOMPARE(!StudentRegisterService::phoneRefusal(typed).isEmpty(), refused);
}

namespace {
// Gives n different names, since the import skips a name that the grade has already. The number i
// + 1000 has four digits for the sizes used here, so names with the same tag cannot coincide. With
// tag 9 the first one is 10009, spelt ب ا ا ا ر after the first word.
QStringList generatedNames(int n, const QString &tag)
{
    // Arabic-only names: the tag's digits spelt as letters.
    static const QStringList letters{"ا", "ب", "ت", "ث", "ج", "ح", "خ", "د", "ذ", "ر"};
    QStringList out;
    for (int i = 0; i < n; ++i) {
        QString word;
        for (const QChar d : QString::number(i + 1000) + tag)
            word += letters.value(d.digitValue(), "س");
        out << "طالب " + word;
    }
    return out;
}
} // namespace

void TestStudentRegisterService::importWritesChunksWithProgress()
{
    const Ctx &c = ctx();
    signInAs(c.manager);
    const QString sec = "imp-" + uniqueSuffix();
    const QStringList names = generatedNames(120, QString::number(QDateTime::currentMSecsSinceEpoch() % 1000));
    QList<int> steps;
    std::function<void(int, int)> progress = [&steps](int saved, int total) {
        QCOMPARE(total, 120);
        steps << saved;
    };
    QCOMPARE(apptest::await(StudentRegisterService::writeImported(sec, c.sectionA, names, progress)), 120);
    // Chunks of 50: two full ones and a last of 20. The first report, with 0, comes before
    // anything is saved.
    QCOMPARE(steps, (QList<int>{0, 50, 100, 120}));
    auto db = Backend::shared().superuser();
    const auto r = db->exec("SELECT count(*)::text FROM public.sefta_documents WHERE collection_path = 'students' AND data->>'sectionId' = $1 "
                            "AND (data->>'studentNumber')::int BETWEEN 1 AND 120", {sec.toUtf8()});
    QCOMPARE(r.text(0, 0), QStringLiteral("120"));
    // The same names again: nothing new.
    QCOMPARE(apptest::await(StudentRegisterService::writeImported(sec, c.sectionA, names, {})), 0);
}

void TestStudentRegisterService::importFailurePartWaySaysHowMany()
{
    const Ctx &c = ctx();
    signInAs(c.manager);
    const QString sec = "impf-" + uniqueSuffix();
    // 70 names make a full chunk of 50 and one of 20, so the 60th is in the second.
    const QStringList names = generatedNames(70, "9");
    QString error;
    {
        // The backend refuses the second chunk (it holds the 60th name).
        RefuseWrites refuse("NEW.data->>'fullName' = '" + names.at(59) + "'");
        error = failureOf(StudentRegisterService::writeImported(sec, c.sectionA, names, {}));
    }
    auto db = Backend::shared().superuser();
    // The message begins with the part that names 50 saved students. The cause that may follow is
    // not compared, which is why the expected text is built with an empty one.
    QVERIFY2(error.startsWith(StudentRegisterService::importFailedMessage(50, QString())), qPrintable(error));
    const auto r = db->exec("SELECT count(*)::text FROM public.sefta_documents WHERE collection_path = 'students' AND data->>'sectionId' = $1",
                            {sec.toUtf8()});
    // The first chunk stays, and the second is refused whole: the nine names before the 60th in it
    // are not stored either.
    QCOMPARE(r.text(0, 0), QStringLiteral("50"));
}

QTEST_GUILESS_MAIN(TestStudentRegisterService)
#include "test_student_register_service.moc"
