// Writes done twice, as a table of flows against the local backend with real signed-in users: each flow's calls go
// out at once (where the flow takes a lock, while the superuser holds it, so both calls are waiting inside the
// server when it opens), or again after a first attempt whose answer was lost or that went through only in part;
// then the stored rows and notices are counted. The teacher account under one e-mail, the salary ledger's teacher
// record, a section's timetable (two new ones at once, saves on an old copy), a settings save made on an old copy, a
// monitor's group notice, the committee decision's notice, a teacher's group notice, the daily register (its
// absence push, its saves at once, retried and on an old copy) and a teacher's day notes and times (saves at once,
// retried, and on an old copy while the reception records the day), a manager's and a monitor's schools (added and
// removed at once, retried), a user's edit and a school's edit (saves at once, retried, and on an old copy), the
// managers page's edit (a rename while another administrator links a school, retried, a move, on an old copy) and
// delete (twice at once, beside a move, after a half-way failure), the owners' edit, a founder's and a reception
// account's schools and a school group's members (changes at once, retried, on an old copy, after a half-way failure).

#include "pg/pg_connection.h"
#include "writes_twice.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QtTest>

#include <array>
#include <functional>

using namespace sefta::test;

namespace {

const QString kGrade = QStringLiteral("الثاني المتوسط");
const QString kYear = QStringLiteral("2026-2027");
const QString kAbsent = QStringLiteral("غائب");
const QString kPresent = QStringLiteral("حاضر");
const QString kInUse = QStringLiteral("هذا البريد مستخدم مسبقاً");
const QString kStale = QStringLiteral("تغيّرت الإعدادات منذ فتحها، أعد التحميل");
const QString kTimetableStale = QStringLiteral("تغيّر جدول الشعبة منذ فتحه، أعد التحميل");
const QString kTimetableGone = QStringLiteral("حُذف جدول الشعبة منذ فتحه، أعد التحميل");
const QString kRegisterStale = QStringLiteral("تغيّر سجل الغياب منذ فتحه، أعد التحميل");
const QString kDetailsStale = QStringLiteral("تغيّر سجل حضور المدرس منذ فتحه، أعد التحميل");
const QString kUserStale = QStringLiteral("تغيّر حساب المستخدم منذ فتحه، أعد التحميل");
const QString kSchoolStale = QStringLiteral("تغيّرت بيانات المدرسة منذ فتحها، أعد التحميل");
const QString kLessonStale = QStringLiteral("تغيّر سجل الحضور منذ فتحه، أعد التحميل");

struct World
{
    QString suffix;
    QString school;
    QString student1, student2;
    QHash<QString, HarnessUser> users;
};

World &world()
{
    static World w;
    return w;
}

QString id(const QString &name) { return name + QLatin1Char('-') + world().suffix; }
const HarnessUser &user(const char *name) { return world().users[QString::fromLatin1(name)]; }
QString text(const HttpReply &r, const char *key) { return r.object().value(QLatin1String(key)).toString(); }
QString answerText(const HttpReply &r) { return QString::fromUtf8(r.body).remove(QLatin1Char('"')); }

sefta::pg::PgResult sql(const QByteArray &statement, const sefta::pg::Params &params = {})
{
    return Backend::shared().superuser()->exec(statement, params);
}

int authUsersWithEmail(const QString &email)
{
    return sql("SELECT count(*) FROM auth.users WHERE lower(email) = lower($1)", {email.toUtf8()}).text(0, 0).toInt();
}

bool signsIn(const QString &email, const QString &password)
{
    const HttpReply r = request("POST", Backend::shared().endpoint + QStringLiteral("/auth/v1/token?grant_type=password"),
                                Caller{}.headers({{"Content-Type", "application/json"}}),
                                QJsonDocument(QJsonObject{{"email", email}, {"password", password}}).toJson());
    return r.status == 200;
}

// ---------------------------------------------------------------------------------------------------------------
// The flows

// Two managers create a teacher under one e-mail (another case and blanks) with two names at the same moment: one
// account, the first name and password; the other is told the e-mail is in use. Then a third creation with yet
// another name, after the first: refused, the record and password as they were.
void teacherOneEmailTwoNames()
{
    const World &w = world();
    const QString email = QStringLiteral("twice-") + w.suffix + QStringLiteral("@t.local");
    auto create = [&](const char *manager, const QString &name, const QString &typed, const char *password) {
        return procedureCall(user(manager), QStringLiteral("sefta_create_teacher_v1"),
                             {{"p_school_id", w.school}, {"p_full_name", name}, {"p_email", typed}, {"p_password", password}});
    };
    const TwiceRun run = runAtOnce({create("managerA", QStringLiteral("سارة أحمد"), email, "pass-sara"),
                                    create("managerA2", QStringLiteral("ليلى حسن"), QStringLiteral(" TWICE-") + w.suffix + QStringLiteral("@T.local "), "pass-layla")},
                                   advisoryGate32(QStringLiteral("sefta.username:") + email));
    QCOMPARE(run.succeeded(), 1);
    QCOMPARE(run.refusals(), QStringList{kInUse});
    QCOMPARE(authUsersWithEmail(email), 1);
    const bool saraWon = AccessHarness::succeeded(run.replies.at(0));
    const QString uid = text(run.replies.at(saraWon ? 0 : 1), "uid");
    const QJsonObject record = AccessHarness::dataOf(QStringLiteral("users/") + uid);
    QCOMPARE(record.value("fullName").toString(), saraWon ? QStringLiteral("سارة أحمد") : QStringLiteral("ليلى حسن"));
    QVERIFY(signsIn(email, saraWon ? "pass-sara" : "pass-layla"));
    QVERIFY(!signsIn(email, saraWon ? "pass-layla" : "pass-sara"));

    const HttpReply third = AccessHarness::rpc(user("managerA"), QStringLiteral("sefta_create_teacher_v1"),
                                               {{"p_school_id", w.school}, {"p_full_name", QStringLiteral("منى علي")},
                                                {"p_email", email.toUpper()}, {"p_password", "pass-mona"}});
    QVERIFY(!AccessHarness::succeeded(third));
    QCOMPARE(third.object().value("message").toString(), kInUse);
    QCOMPARE(AccessHarness::dataOf(QStringLiteral("users/") + uid), record);
    QVERIFY(!signsIn(email, "pass-mona"));
    // The calls were all inside the server, waiting at the flow's lock, when it opened.
    QVERIFY2(run.queued, "a call went past the flow's lock");
}

// A creation whose answer was lost, retried twice at once with the same name: every call answers the one account.
void teacherRetriedCreation()
{
    const World &w = world();
    const QString email = QStringLiteral("retry-") + w.suffix + QStringLiteral("@t.local");
    const QJsonObject params{{"p_school_id", w.school}, {"p_full_name", QStringLiteral("هدى كريم")}, {"p_email", email},
                             {"p_password", "pass-huda"}};
    const HttpReply first = AccessHarness::rpc(user("managerA"), QStringLiteral("sefta_create_teacher_v1"), params);
    QVERIFY2(AccessHarness::succeeded(first), first.body.constData());
    const TwiceRun run = runAtOnce({procedureCall(user("managerA"), QStringLiteral("sefta_create_teacher_v1"), params),
                                    procedureCall(user("managerA"), QStringLiteral("sefta_create_teacher_v1"), params)});
    QCOMPARE(run.succeeded(), 2);
    for (const HttpReply &r : run.replies) {
        QCOMPARE(text(r, "uid"), text(first, "uid"));
        QCOMPARE(r.object().value("reused").toBool(), true);
    }
    QCOMPARE(authUsersWithEmail(email), 1);
    QVERIFY(signsIn(email, "pass-huda"));
}

// The salaries page open in two tabs and the administrator sync one teacher at once: one record.
void salarySyncTwice()
{
    const World &w = world();
    const QString owner = user("ownerA").uid;
    const QString teacher = user("teacherA").uid;
    const QJsonObject params{{"p_investor_key", owner}, {"p_record_id", ""}, {"p_teacher_uid", teacher}, {"p_school_id", w.school}};
    const TwiceRun run = runAtOnce({procedureCall(user("ownerA"), QStringLiteral("sefta_salary_teacher_sync_v1"), params),
                                    procedureCall(user("ownerA"), QStringLiteral("sefta_salary_teacher_sync_v1"), params),
                                    procedureCall(user("admin"), QStringLiteral("sefta_salary_teacher_sync_v1"), params)},
                                   advisoryGate(QStringLiteral("teacher_salary_teachers/") + owner + QLatin1Char('/') + teacher
                                                + QLatin1Char('/') + w.school));
    QCOMPARE(run.succeeded(), 3);
    const QStringList ids = liveIds(QStringLiteral("teacher_salary_teachers"),
                                    {{"investorKey", owner}, {"teacherUid", teacher}, {"schoolId", w.school}});
    QCOMPARE(ids.size(), 1);
    for (const HttpReply &r : run.replies)
        QCOMPARE(answerText(r), ids.first());
    // A later sync that matched nothing (a fresh page) still finds the record.
    const HttpReply later = AccessHarness::rpc(user("ownerA"), QStringLiteral("sefta_salary_teacher_sync_v1"), params);
    QCOMPARE(answerText(later), ids.first());
    // The calls were all inside the server, waiting at the flow's lock, when it opened.
    QVERIFY2(run.queued, "a call went past the flow's lock");
}

// Records the synchronisation wrote twice before it took a lock are mended by the migration: the oldest stays, the
// payments of the other move to it, nothing paid is lost.
void salaryDuplicatesMended()
{
    const World &w = world();
    const QString owner = user("ownerA").uid;
    const QString teacher = id(QStringLiteral("dup-teacher"));
    const QJsonObject fields{{"investorKey", owner}, {"teacherUid", teacher}, {"userUid", teacher}, {"name", QStringLiteral("مكرر")},
                             {"schoolId", w.school}, {"syncedFromUsers", true}};
    const QString keeper = id(QStringLiteral("dup-1")), second = id(QStringLiteral("dup-2"));
    AccessHarness::seed(QStringLiteral("teacher_salary_teachers"), keeper, fields);
    AccessHarness::seed(QStringLiteral("teacher_salary_teachers"), second, fields);
    auto pay = [&](const QString &pid, const QString &teacherId, int month) {
        AccessHarness::seed(QStringLiteral("teacher_salary_payments"), pid,
                            {{"investorKey", owner}, {"teacherId", teacherId}, {"teacherName", QStringLiteral("مكرر")},
                             {"schoolId", w.school}, {"month", month}, {"amount", 500}});
    };
    pay(id(QStringLiteral("pay-1")), keeper, 1);
    pay(id(QStringLiteral("pay-2")), second, 1);
    pay(id(QStringLiteral("pay-3")), second, 2);

    QFile file(qEnvironmentVariable("SEFTA_SOURCE_DIR") + QStringLiteral("/backend/sql/migrations/0561_salary_ledger_one_record_per_teacher.sql"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    auto db = Backend::shared().superuser();
    db->exec("BEGIN");
    db->execScript(file.readAll());
    db->exec("COMMIT");

    QCOMPARE(liveIds(QStringLiteral("teacher_salary_teachers"), {{"investorKey", owner}, {"teacherUid", teacher}}), QStringList{keeper});
    QCOMPARE(liveRows(QStringLiteral("teacher_salary_payments"), {{"investorKey", owner}, {"teacherId", keeper}}), 3);
    QCOMPARE(liveRows(QStringLiteral("teacher_salary_payments"), {{"investorKey", owner}, {"teacherId", second}}), 0);
}

// One section's timetable save as an editor sends it: the week it read (null: it found none) and the subject it puts
// in Saturday's first lesson.
TwiceCall timetableSave(const char *manager, const QString &scheduleId, const QString &section, const QString &subject,
                        const QJsonValue &read)
{
    const World &w = world();
    const QString teacher = user("teacherA").uid;
    const QString sat = QStringLiteral("السبت");
    const QJsonObject slot{{"teacherId", teacher}, {"teacherName", QStringLiteral("مدرس")}, {"subject", subject}};
    const QJsonObject data{{"schoolId", w.school}, {"schoolName", QStringLiteral("مدرسة")}, {"gradeName", kGrade},
                           {"sectionId", section}, {"sectionName", QStringLiteral("أ")},
                           {"days", QJsonObject{{sat, QJsonArray{subject}}}},
                           {"lessonAssignments", QJsonObject{{sat, QJsonArray{slot}}}},
                           {"lessonTimes", QJsonArray{}}, {"activeLessonIndexes", QJsonArray{0}}, {"restDays", QJsonArray{}}};
    const QJsonArray rows{QJsonObject{{"ownerId", teacher}, {"dayOrder", 0}, {"lessonIndex", 0}, {"dayName", sat},
                                      {"subject", subject}, {"managerScheduleId", scheduleId}}};
    return procedureCall(user(manager), QStringLiteral("sefta_save_student_schedule_v2"),
                         {{"p_schedule_id", scheduleId}, {"p_data", data}, {"p_rows", rows}, {"p_read", read}});
}

// The week stored under a timetable id, as an editor reading it now holds it.
QJsonObject timetableWeek(const QString &scheduleId)
{
    QJsonObject week;
    const QJsonObject doc = AccessHarness::dataOf(QStringLiteral("student_schedules/") + scheduleId);
    for (const char *key : {"days", "lessonAssignments", "lessonTimes", "activeLessonIndexes", "restDays"})
        if (doc.contains(QLatin1String(key)))
            week.insert(QLatin1String(key), doc.value(QLatin1String(key)));
    return week;
}

TwiceGate sectionGate(const QString &section)
{
    return advisoryGate(QStringLiteral("student_schedules/") + world().school + QLatin1Char('/') + kGrade + QLatin1Char('/') + section);
}

// Two editors open a section nobody has saved yet (each draws an id of its own) and save at once: one timetable, one
// teacher row per lesson; the first save makes it, the second (made on a copy that had no timetable) is told to
// read the section again.
void timetableTwoEditors()
{
    const World &w = world();
    const QString section = id(QStringLiteral("tt-section"));
    const QString teacher = user("teacherA").uid;
    const TwiceRun run = runAtOnce({timetableSave("managerA", id(QStringLiteral("tt-first")), section, QStringLiteral("رياضيات"), QJsonValue()),
                                    timetableSave("managerA2", id(QStringLiteral("tt-second")), section, QStringLiteral("رياضيات"), QJsonValue())},
                                   sectionGate(section));
    QCOMPARE(run.succeeded(), 1);
    QCOMPARE(run.refusals(), QStringList{kTimetableStale});
    const QStringList timetables = liveIds(QStringLiteral("student_schedules"), {{"schoolId", w.school}, {"sectionId", section}});
    QCOMPARE(timetables.size(), 1);
    const HttpReply &won = AccessHarness::succeeded(run.replies.at(0)) ? run.replies.at(0) : run.replies.at(1);
    QCOMPARE(text(won, "scheduleId"), timetables.first());
    QCOMPARE(liveRows(QStringLiteral("schedules"), {{"schoolId", w.school}, {"ownerId", teacher}, {"dayOrder", 0}, {"lessonIndex", 0},
                                                    {"managerScheduleId", timetables.first()}}),
             1);
    QCOMPARE(liveRows(QStringLiteral("schedules"), {{"schoolId", w.school}, {"ownerId", teacher}}), 1);
    // The calls were all inside the server, waiting at the flow's lock, when it opened.
    QVERIFY2(run.queued, "a call went past the flow's lock");
}

// Two editors read a section's week; the second saves first; the first then saves on its old copy: refused, the
// second's week stays (and its teacher row). Read again, the first editor's save goes through. Two saves at once on
// one read: one. A save of a timetable deleted since it was read: refused as such, nothing made.
void timetableSavedOnAnOldCopy()
{
    const World &w = world();
    const QString section = id(QStringLiteral("tt-old-copy"));
    const QString ttId = id(QStringLiteral("tt-old"));
    auto call = [](const TwiceCall &c) { return runAtOnce({c}).replies.first(); };
    auto satSubject = [&] {
        return AccessHarness::dataOf(QStringLiteral("student_schedules/") + ttId).value("days").toObject()
            .value(QStringLiteral("السبت")).toArray().first().toString();
    };
    QVERIFY(AccessHarness::succeeded(call(timetableSave("managerA", ttId, section, QStringLiteral("رياضيات"), QJsonValue()))));
    const QJsonObject read = timetableWeek(ttId);

    QVERIFY(AccessHarness::succeeded(call(timetableSave("managerA2", ttId, section, QStringLiteral("علوم"), read))));
    const HttpReply old = call(timetableSave("managerA", ttId, section, QStringLiteral("تاريخ"), read));
    QVERIFY(!AccessHarness::succeeded(old));
    QCOMPARE(old.object().value("code").toString(), QStringLiteral("40001"));
    QCOMPARE(old.object().value("message").toString(), kTimetableStale);
    QCOMPARE(satSubject(), QStringLiteral("علوم"));
    QCOMPARE(liveRows(QStringLiteral("schedules"), {{"managerScheduleId", ttId}, {"subject", QStringLiteral("علوم")}}), 1);

    const QJsonObject again = timetableWeek(ttId);
    QVERIFY(AccessHarness::succeeded(call(timetableSave("managerA", ttId, section, QStringLiteral("تاريخ"), again))));
    QCOMPARE(satSubject(), QStringLiteral("تاريخ"));

    const QJsonObject now = timetableWeek(ttId);
    const TwiceRun run = runAtOnce({timetableSave("managerA", ttId, section, QStringLiteral("فيزياء"), now),
                                    timetableSave("managerA2", ttId, section, QStringLiteral("كيمياء"), now)},
                                   sectionGate(section));
    QCOMPARE(run.succeeded(), 1);
    QCOMPARE(run.refusals(), QStringList{kTimetableStale});
    QCOMPARE(satSubject(), AccessHarness::succeeded(run.replies.at(0)) ? QStringLiteral("فيزياء") : QStringLiteral("كيمياء"));
    QVERIFY2(run.queued, "a call went past the flow's lock");

    const QJsonObject last = timetableWeek(ttId);
    Backend::shared().superuser()->exec("DELETE FROM public.sefta_documents WHERE path = $1",
                                        {(QStringLiteral("student_schedules/") + ttId).toUtf8()});
    const HttpReply gone = call(timetableSave("managerA", ttId, section, QStringLiteral("فيزياء"), last));
    QCOMPARE(gone.object().value("message").toString(), kTimetableGone);
    QCOMPARE(liveIds(QStringLiteral("student_schedules"), {{"schoolId", w.school}, {"sectionId", section}}), QStringList{});
}

// The daily register's save as a page sends it: per student the word shown and the word read ("" for none).
TwiceCall registerSave(const char *manager, const QString &day, const QList<std::array<QString, 3>> &entries)
{
    QJsonArray list;
    for (const auto &[student, status, read] : entries)
        list.append(QJsonObject{{"studentId", student}, {"status", status}, {"read", read.isEmpty() ? QJsonValue() : QJsonValue(read)}});
    return procedureCall(user(manager), QStringLiteral("sefta_daily_attendance_save_v1"),
                         {{"p_school_id", world().school}, {"p_day", day}, {"p_entries", list}});
}

QString dayStatus(const QString &student, const QString &day)
{
    return AccessHarness::dataOf(QStringLiteral("attendance/daily_") + world().school + QLatin1Char('_') + student + QLatin1Char('_') + day)
        .value("status").toString();
}

// Two managers mark a student absent at once on registers read alike: one absence stored and pushed, the other
// save refused (it would have written over a day it did not see). The same save retried after its answer was lost:
// refused, nothing pushed again. A save made on the old copy that sets the student present: refused, the absence
// stays. Read again, the second manager's save of another student goes through and leaves the absence as it is.
void registerSavedTwice()
{
    const World &w = world();
    const QString day = QStringLiteral("2026-06-") + QString::number(10 + QRandomGenerator::global()->bounded(18));
    Backend::shared().superuser()->exec("DELETE FROM public.sefta_documents WHERE collection_path = 'attendance' AND data ->> 'date' = $1 "
                                        "AND data ->> 'schoolId' = $2", {day.toUtf8(), w.school.toUtf8()});
    const QList<std::array<QString, 3>> absent{{w.student1, kAbsent, QString()}, {w.student2, kPresent, QString()}};
    const TwiceRun run = runAtOnce({registerSave("managerA", day, absent), registerSave("managerA2", day, absent)},
                                   advisoryGate(QStringLiteral("attendance/") + w.school + QLatin1Char('/') + day));
    QCOMPARE(run.succeeded(), 1);
    QCOMPARE(run.refusals(), QStringList{kRegisterStale});
    const HttpReply &won = AccessHarness::succeeded(run.replies.at(0)) ? run.replies.at(0) : run.replies.at(1);
    QCOMPARE(won.object().value("absent").toArray(), QJsonArray{w.student1});
    QCOMPARE(won.object().value("written").toInt(), 2);
    QCOMPARE(dayStatus(w.student1, day), kAbsent);
    QVERIFY2(run.queued, "a call went past the flow's lock");

    const HttpReply retried = runAtOnce({registerSave("managerA", day, absent)}).replies.first();
    QCOMPARE(retried.object().value("message").toString(), kRegisterStale);

    const HttpReply old = runAtOnce({registerSave("managerA2", day, {{w.student1, kPresent, QString()}, {w.student2, kAbsent, QString()}})}).replies.first();
    QCOMPARE(old.object().value("message").toString(), kRegisterStale);
    QCOMPARE(dayStatus(w.student1, day), kAbsent);
    QCOMPARE(dayStatus(w.student2, day), kPresent);

    const HttpReply fresh = runAtOnce({registerSave("managerA2", day, {{w.student1, kAbsent, kAbsent}, {w.student2, kAbsent, kPresent}})}).replies.first();
    QVERIFY2(AccessHarness::succeeded(fresh), fresh.body.constData());
    QCOMPARE(fresh.object().value("absent").toArray(), QJsonArray{w.student2});
    QCOMPARE(dayStatus(w.student1, day), kAbsent);
    QCOMPARE(dayStatus(w.student2, day), kAbsent);
}

// Manager 1 closes teachers' sending; manager 2, whose panel was opened before, saves another setting: the closing
// stays. Manager 2 then reopens sending on the old copy: refused. Two saves of one setting read alike, at once: one.
void settingsSavedOnAnOldCopy()
{
    const World &w = world();
    auto save = [&](const char *manager, const QJsonObject &changed, const QJsonObject &read) {
        return procedureCall(user(manager), QStringLiteral("sefta_runtime_settings_save_changes_v1"),
                             {{"p_school_id", w.school}, {"p_data", changed}, {"p_read", read}});
    };
    auto stored = [&] { return AccessHarness::dataOf(QStringLiteral("school_runtime_settings/") + w.school); };
    auto call = [](const TwiceCall &c) { return runAtOnce({c}).replies.first(); };

    QVERIFY(AccessHarness::succeeded(call(save("managerA", {{"manualClosed", true}, {"scheduleEnabled", false}}, {}))));
    const HttpReply other = call(save("managerA2", {{"absencePushEnabled", true}}, {}));
    QVERIFY2(AccessHarness::succeeded(other), other.body.constData());
    QCOMPARE(stored().value("manualClosed"), QJsonValue(true));
    QCOMPARE(stored().value("absencePushEnabled"), QJsonValue(true));

    const HttpReply reopen = call(save("managerA2", {{"manualClosed", false}}, {}));
    QVERIFY(!AccessHarness::succeeded(reopen));
    QCOMPARE(reopen.object().value("message").toString(), kStale);
    QCOMPARE(stored().value("manualClosed"), QJsonValue(true));

    const QJsonObject read{{"absencePushEnabled", true}};
    const TwiceRun run = runAtOnce({save("managerA", {{"absencePushEnabled", false}}, read),
                                    save("managerA2", {{"absencePushEnabled", false}}, read)},
                                   advisoryGate(QStringLiteral("school_runtime_settings/") + w.school));
    QCOMPARE(run.succeeded(), 1);
    QCOMPARE(run.refusals(), QStringList{kStale});
    QCOMPARE(stored().value("absencePushEnabled"), QJsonValue(false));
    QCOMPARE(stored().value("manualClosed"), QJsonValue(true));
    // The calls were all inside the server, waiting at the flow's lock, when it opened.
    QVERIFY2(run.queued, "a call went past the flow's lock");
}

// A monitor's group notice whose first attempt stored only the first slice, retried twice at once under the same
// event id: each student holds it once.
void monitorNoticeRetried()
{
    const World &w = world();
    const QString event = QStringLiteral("monitorNotice_") + w.suffix;
    auto row = [&](const QString &student, const QString &uid) {
        return documentRow(QStringLiteral("notifications"), event + QLatin1Char('_') + student,
                           {{"type", "monitorNotice"}, {"senderRole", "monitor"}, {"sentByUid", user("monitorA").uid},
                            {"isRead", false}, {"schoolId", w.school}, {"studentId", student}, {"userUid", uid},
                            {"title", QStringLiteral("تبليغ")}, {"message", QStringLiteral("غداً عطلة")}, {"eventId", event}});
    };
    const QJsonArray all{row(w.student1, user("student1").uid), row(w.student2, QString())};
    const HttpReply firstSlice = runAtOnce({insertNewCall(user("monitorA"), QJsonArray{all.at(0)})}).replies.first();
    QVERIFY2(AccessHarness::succeeded(firstSlice), firstSlice.body.constData());
    const TwiceRun run = runAtOnce({insertNewCall(user("monitorA"), all), insertNewCall(user("monitorA"), all)});
    QCOMPARE(run.succeeded(), 2);
    QCOMPARE(liveRows(QStringLiteral("notifications"), {{"eventId", event}, {"studentId", w.student1}}), 1);
    QCOMPARE(liveRows(QStringLiteral("notifications"), {{"eventId", event}, {"studentId", w.student2}}), 1);
}

// Two "apply to all" runs of the committee decision at once: the subject is raised by one of them (the other is
// told it changed nothing), and the student has one notice and one push.
void committeeDecisionTwice()
{
    const World &w = world();
    const QString mark = id(QStringLiteral("mark-math"));
    AccessHarness::seed(QStringLiteral("marks"), mark,
                        {{"schoolId", w.school}, {"studentId", w.student1}, {"subject", QStringLiteral("رياضيات")}, {"finalAverage", 44}});
    const QJsonObject write{{"p_mark_document_id", mark}, {"p_school_id", w.school}, {"p_student_id", w.student1}, {"p_enable", true},
                            {"p_original_final", 44}, {"p_decision_final", 50}, {"p_points", 6}, {"p_academic_year", kYear}};
    const TwiceRun writes = runAtOnce({procedureCall(user("committeeA"), QStringLiteral("sefta_exam_decision_write"), write),
                                       procedureCall(user("committeeA"), QStringLiteral("sefta_exam_decision_write"), write)});
    QCOMPARE(writes.succeeded(), 2);
    QCOMPARE(int(writes.replies.at(0).object().value("changed").toBool()) + int(writes.replies.at(1).object().value("changed").toBool()), 1);

    const QJsonObject notify{{"p_school_id", w.school}, {"p_student_id", w.student1}, {"p_academic_year", kYear},
                             {"p_raised", QJsonArray{QStringLiteral("رياضيات")}}, {"p_left", QJsonArray{}}};
    const QString event = QStringLiteral("exam_decision_") + w.student1 + QLatin1Char('_')
                          + QString::fromLatin1(QCryptographicHash::hash((w.school + QLatin1Char('/') + kYear).toUtf8(),
                                                                         QCryptographicHash::Md5).toHex());
    const TwiceRun run = runAtOnce({procedureCall(user("committeeA"), QStringLiteral("sefta_exam_decision_notify_v1"), notify),
                                    procedureCall(user("committeeA"), QStringLiteral("sefta_exam_decision_notify_v1"), notify)},
                                   advisoryGate(QStringLiteral("notifications/") + event));
    QCOMPARE(run.succeeded(), 2);
    for (const HttpReply &r : run.replies)
        QCOMPARE(text(r, "eventId"), event);
    QCOMPARE(liveRows(QStringLiteral("notifications"), {{"type", "examDecision"}, {"studentId", w.student1}}), 1);
    QCOMPARE(deliveries(user("student1").uid, {{"eventId", event}}), 1);
    // The calls were all inside the server, waiting at the flow's lock, when it opened.
    QVERIFY2(run.queued, "a call went past the flow's lock");
}

// A teacher's group notice sent twice at once under one event id (a second window, a retry): both answer the two
// recipients, each student holds it once.
void teacherGroupNoticeTwice()
{
    const World &w = world();
    const QString event = QStringLiteral("teacherNotice_") + QString::number(QDateTime::currentMSecsSinceEpoch());
    const QJsonObject params{{"p_event_id", event}, {"p_school_id", w.school}, {"p_grade_name", kGrade},
                             {"p_destination_key", "__ALL_GRADE__"}, {"p_title", QStringLiteral("واجب")}, {"p_message", QStringLiteral("حل التمارين")}};
    const TwiceRun run = runAtOnce({procedureCall(user("teacherA"), QStringLiteral("sefta_teacher_group_notice_send_v1"), params),
                                    procedureCall(user("teacherA"), QStringLiteral("sefta_teacher_group_notice_send_v1"), params)},
                                   advisoryGate(QStringLiteral("notifications/teacherGroupNotice/") + event));
    QCOMPARE(run.succeeded(), 2);
    for (const HttpReply &r : run.replies)
        QCOMPARE(r.object().value("recipientCount").toInt(), 2);
    QCOMPARE(liveRows(QStringLiteral("notifications"), {{"eventId", event}}), 2);
    // The calls were all inside the server, waiting at the flow's lock, when it opened.
    QVERIFY2(run.queued, "a call went past the flow's lock");
}

// Two saves of the daily register at once both judged a student newly absent: the server grants the push once. A
// later change of status that day frees it, so the next absence is pushed again.
void absencePushedOnce()
{
    const World &w = world();
    const QString day = QStringLiteral("2026-03-0") + QString::number(1 + QRandomGenerator::global()->bounded(8));
    const QString record = QStringLiteral("daily_") + w.school + QLatin1Char('_') + w.student1 + QLatin1Char('_') + day;
    auto setStatus = [&](const QString &status) {
        AccessHarness::seed(QStringLiteral("attendance"), record,
                            {{"studentId", w.student1}, {"schoolId", w.school}, {"date", day}, {"status", status},
                             {"attendanceType", "dailyGeneral"}, {"source", "manager"}});
    };
    auto claim = [&](const char *manager, const QJsonArray &pushes) {
        return procedureCall(user(manager), QStringLiteral("sefta_attendance_push_claim_v1"),
                             {{"p_school_id", w.school}, {"p_day", day}, {"p_saved", QJsonArray{w.student1}}, {"p_pushes", pushes}});
    };
    const QJsonArray absent{QJsonObject{{"studentId", w.student1}, {"status", kAbsent}}};
    setStatus(kAbsent);
    const TwiceRun run = runAtOnce({claim("managerA", absent), claim("managerA2", absent)},
                                   advisoryGate(QStringLiteral("attendance_push_claims/") + w.school + QLatin1Char('/') + day));
    QCOMPARE(run.succeeded(), 2);
    QCOMPARE(run.replies.at(0).array().size() + run.replies.at(1).array().size(), 1);

    // Present, then absent again: pushed again. A claim of a status the record does not hold is never granted.
    setStatus(kPresent);
    QCOMPARE(runAtOnce({claim("managerA", absent)}).replies.first().array().size(), 0);
    setStatus(kAbsent);
    const HttpReply again = runAtOnce({claim("managerA", absent)}).replies.first();
    QCOMPARE(again.array(), QJsonArray{w.student1});
    // The calls were all inside the server, waiting at the flow's lock, when it opened.
    QVERIFY2(run.queued, "a call went past the flow's lock");
}

// A teacher's notes and times of a day, saved by the activity panel's dialog: only what it changed, with what it read.
// Two managers write a note on a day that had none, at once: one note, the other told to reload. The winner's
// save retried (twice at once, its answer lost): answered, nothing written again. The reception records the
// arrival; a manager whose dialog was opened before saves a new note only: the arrival stays. A corrected arrival
// made on that old copy: refused, the reception's time stays; read again, it goes through. The reception clears
// the day; a save on the copy read before: refused, nothing made again.
void teacherDayDetailsTwice()
{
    const World &w = world();
    const QString teacher = user("teacherA").uid;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString day = now.date().toString(Qt::ISODate);
    const QString record = sql("SELECT sefta_private.staff_attendance_id($1, $2, $3)", {w.school.toUtf8(), teacher.toUtf8(), day.toUtf8()})
                               .text(0, 0);
    const QString path = QStringLiteral("ostrel_teacher_attendance/") + record;
    auto details = [&](const char *who, const QJsonObject &changes, const QJsonObject &read) {
        return procedureCall(user(who), QStringLiteral("sefta_attendance_details_v2"),
                             {{"p_school_id", w.school}, {"p_teacher_id", teacher}, {"p_date", day}, {"p_changes", changes}, {"p_read", read}});
    };
    auto reception = [&](const QJsonObject &data, const char *action) {
        return procedureCall(user("receptionA"), QStringLiteral("sefta_inquiry_attendance_write"),
                             {{"p_document_id", record}, {"p_data", data}, {"p_merge", true}, {"p_action", action}});
    };
    auto call = [](const TwiceCall &c) { return runAtOnce({c}).replies.first(); };
    auto stored = [&] { return AccessHarness::dataOf(path); };
    auto minute = [&](int hoursBack) {
        const QDateTime at = now.addSecs(-3600 * hoursBack);
        return QDateTime(at.date(), QTime(at.time().hour(), at.time().minute()), Qt::UTC).toString(Qt::ISODateWithMs);
    };

    const QJsonObject none{{"notes", QJsonValue()}};
    const TwiceRun run = runAtOnce({details("managerA", {{"notes", QStringLiteral("تأخر صباحاً")}}, none),
                                    details("managerA2", {{"notes", QStringLiteral("غادر مبكراً")}}, none)},
                                   advisoryGate(path));
    QCOMPARE(run.succeeded(), 1);
    QCOMPARE(run.refusals(), QStringList{kDetailsStale});
    const bool firstWon = AccessHarness::succeeded(run.replies.at(0));
    const char *winner = firstWon ? "managerA" : "managerA2";
    const QString note = firstWon ? QStringLiteral("تأخر صباحاً") : QStringLiteral("غادر مبكراً");
    QCOMPARE(stored().value("notes").toString(), note);
    QCOMPARE(stored().value("status").toString(), QString());
    QVERIFY2(run.queued, "a call went past the flow's lock");

    const QJsonValue updatedAt = stored().value("updatedAt");
    const TwiceRun retried = runAtOnce({details(winner, {{"notes", note}}, none), details(winner, {{"notes", note}}, none)});
    QCOMPARE(retried.succeeded(), 2);
    for (const HttpReply &r : retried.replies)
        QCOMPARE(r.object().value("written").toBool(true), false);
    QCOMPARE(stored().value("updatedAt"), updatedAt);

    const QString arrival = minute(1);
    const HttpReply arrived = call(reception({{"schoolId", w.school}, {"teacherId", teacher}, {"dateKey", day}, {"status", "present"},
                                              {"checkInAt", arrival}, {"checkOutAt", ""}, {"absentLessons", QJsonArray{}},
                                              {"absentLessonCount", 0}}, "upsert"));
    QVERIFY2(AccessHarness::succeeded(arrived), arrived.body.constData());
    const HttpReply noteOnly = call(details("managerA", {{"notes", QStringLiteral("اجتماع أولياء الأمور")}}, {{"notes", note}}));
    QVERIFY2(AccessHarness::succeeded(noteOnly), noteOnly.body.constData());
    QCOMPARE(stored().value("notes").toString(), QStringLiteral("اجتماع أولياء الأمور"));
    QCOMPARE(stored().value("checkInAt").toString(), arrival);
    QCOMPARE(stored().value("status").toString(), QStringLiteral("present"));

    const QString corrected = minute(3);
    const HttpReply old = call(details("managerA2", {{"checkInAt", corrected}}, {{"checkInAt", QJsonValue()}}));
    QVERIFY(!AccessHarness::succeeded(old));
    QCOMPARE(old.object().value("code").toString(), QStringLiteral("40001"));
    QCOMPARE(old.object().value("message").toString(), kDetailsStale);
    QCOMPARE(stored().value("checkInAt").toString(), arrival);
    const HttpReply fresh = call(details("managerA2", {{"checkInAt", corrected}}, {{"checkInAt", arrival}}));
    QVERIFY2(AccessHarness::succeeded(fresh), fresh.body.constData());
    QCOMPARE(stored().value("checkInAt").toString(), corrected);
    QCOMPARE(stored().value("notes").toString(), QStringLiteral("اجتماع أولياء الأمور"));

    QVERIFY(AccessHarness::succeeded(call(reception({{"schoolId", w.school}}, "delete"))));
    const HttpReply gone = call(details("managerA", {{"notes", QStringLiteral("ملاحظة متأخرة")}}, {{"notes", QStringLiteral("اجتماع أولياء الأمور")}}));
    QCOMPARE(gone.object().value("message").toString(), kDetailsStale);
    QVERIFY(!AccessHarness::exists(path));
}

// The schools of an account, as the administrator adds and removes them (sefta_admin_user_schools_change_v1): each
// change applied to the lists as stored, under the account's lock, never to lists read earlier.
QString freshSchool(const char *name, const QString &label, bool deleted = false)
{
    const QString school = id(QString::fromLatin1(name) + QLatin1Char('-') + uniqueSuffix());
    QJsonObject data{{"name", label}};
    if (deleted)
        data.insert("_deleted", true);
    AccessHarness::seed(QStringLiteral("schools"), school, data);
    return school;
}

TwiceCall schoolsChange(const char *who, const QString &account, const QStringList &add, const QStringList &remove)
{
    return procedureCall(user(who), QStringLiteral("sefta_admin_user_schools_change_v1"),
                         {{"p_user_id", account}, {"p_add", QJsonArray::fromStringList(add)}, {"p_remove", QJsonArray::fromStringList(remove)}});
}

QJsonArray texts(const QStringList &list) { return QJsonArray::fromStringList(list); }

// Two administrators link one manager to two more schools at the same moment (each page read the manager with one
// school): both schools are added, each with its name. The same link retried twice at once (its answer lost):
// answered, nothing written. A school deleted since the page listed it: refused, the lists as they were.
void managerSchoolsLinkedTwice()
{
    const World &w = world();
    const QString north = freshSchool("north", QStringLiteral("مدرسة الشمال"));
    const QString south = freshSchool("south", QStringLiteral("مدرسة الجنوب"));
    const HarnessUser manager = AccessHarness::makeUser({{"role", "manager"}, {"schoolIds", QJsonArray{w.school}},
                                                         {"schoolNames", QJsonArray{QStringLiteral("مدرسة التكرار")}}});
    const QString path = QStringLiteral("users/") + manager.uid;
    const TwiceRun run = runAtOnce({schoolsChange("admin", manager.uid, {north}, {}), schoolsChange("admin2", manager.uid, {south}, {})},
                                   advisoryGate(path));
    QCOMPARE(run.succeeded(), 2);
    QVERIFY2(run.queued, "a call went past the flow's lock");
    const QJsonObject stored = AccessHarness::dataOf(path);
    const bool northFirst = stored.value("schoolIds").toArray().at(1).toString() == north;
    QCOMPARE(stored.value("schoolIds").toArray(), northFirst ? texts({w.school, north, south}) : texts({w.school, south, north}));
    QCOMPARE(stored.value("schoolNames").toArray(),
             northFirst ? texts({QStringLiteral("مدرسة التكرار"), QStringLiteral("مدرسة الشمال"), QStringLiteral("مدرسة الجنوب")})
                        : texts({QStringLiteral("مدرسة التكرار"), QStringLiteral("مدرسة الجنوب"), QStringLiteral("مدرسة الشمال")}));

    const QJsonValue updatedAt = AccessHarness::dataOf(path).value("updatedAt");
    const TwiceRun retried = runAtOnce({schoolsChange("admin", manager.uid, {north}, {}), schoolsChange("admin", manager.uid, {north}, {})});
    QCOMPARE(retried.succeeded(), 2);
    for (const HttpReply &r : retried.replies)
        QCOMPARE(r.object().value("written").toBool(true), false);
    QCOMPARE(AccessHarness::dataOf(path).value("updatedAt"), updatedAt);
    QCOMPARE(AccessHarness::dataOf(path).value("schoolIds").toArray().size(), 3);

    const QJsonObject linked = AccessHarness::dataOf(path);
    const QString gone = freshSchool("gone", QStringLiteral("مدرسة محذوفة"), true);
    const HttpReply refused = runAtOnce({schoolsChange("admin", manager.uid, {gone}, {})}).replies.first();
    QVERIFY(!AccessHarness::succeeded(refused));
    QVERIFY(refused.object().value("message").toString().startsWith(QStringLiteral("المدرسة غير موجودة")));
    QCOMPARE(AccessHarness::dataOf(path), linked);
}

// A monitor of two schools: one administrator removes the second while another adds a third, at once (both dialogs
// read the two): the second goes, the third comes, the first stays. The removal retried: nothing written.
void monitorSchoolsChangedTwice()
{
    const World &w = world();
    const QString second = freshSchool("second", QStringLiteral("المدرسة الثانية"));
    const QString third = freshSchool("third", QStringLiteral("المدرسة الثالثة"));
    const HarnessUser monitor = AccessHarness::makeUser({{"role", "monitor"}, {"monitorScopeType", "directSchools"},
                                                         {"schoolIds", texts({w.school, second})},
                                                         {"schoolNames", texts({QStringLiteral("مدرسة التكرار"), QStringLiteral("المدرسة الثانية")})}});
    const QString path = QStringLiteral("users/") + monitor.uid;
    const TwiceRun run = runAtOnce({schoolsChange("admin", monitor.uid, {}, {second}), schoolsChange("admin2", monitor.uid, {third}, {})},
                                   advisoryGate(path));
    QCOMPARE(run.succeeded(), 2);
    QVERIFY2(run.queued, "a call went past the flow's lock");
    QJsonObject stored = AccessHarness::dataOf(path);
    QCOMPARE(stored.value("schoolIds").toArray(), texts({w.school, third}));
    QCOMPARE(stored.value("schoolNames").toArray(), texts({QStringLiteral("مدرسة التكرار"), QStringLiteral("المدرسة الثالثة")}));
    QCOMPARE(stored.value("schoolId").toString(), QString());
    QCOMPARE(stored.value("monitorScopeType").toString(), QStringLiteral("directSchools"));

    const TwiceRun retried = runAtOnce({schoolsChange("admin", monitor.uid, {}, {second}), schoolsChange("admin", monitor.uid, {}, {second})});
    QCOMPARE(retried.succeeded(), 2);
    for (const HttpReply &r : retried.replies)
        QCOMPARE(r.object().value("written").toBool(true), false);
    QCOMPARE(AccessHarness::dataOf(path), stored);

    // Down to one school: it is the monitor's single school too.
    QVERIFY(AccessHarness::succeeded(runAtOnce({schoolsChange("admin", monitor.uid, {}, {third})}).replies.first()));
    stored = AccessHarness::dataOf(path);
    QCOMPARE(stored.value("schoolIds").toArray(), texts({w.school}));
    QCOMPARE(stored.value("schoolId").toString(), w.school);
    QCOMPARE(stored.value("schoolName").toString(), QStringLiteral("مدرسة التكرار"));
}

// The user form's edit (sefta_admin_user_save_changes_v1). Two administrators rename one account at once from the
// same read: one name, the other told to reload. The winner's save retried twice at once: nothing written. One
// administrator switches the account off; another, whose form was opened before, changes the username only: it
// goes through and the account stays off. The old form's switch turned back on: refused, the account stays off.
void userEditTwice()
{
    const QString username = QStringLiteral("edit") + world().suffix.toLower();
    const HarnessUser account = AccessHarness::makeUser({{"role", "teacher"}, {"fullName", QStringLiteral("الاسم الأول")},
                                                         {"name", QStringLiteral("الاسم الأول")}, {"username", username},
                                                         {"isActive", true}});
    const QString path = QStringLiteral("users/") + account.uid;
    auto save = [&](const char *who, const QJsonObject &changes, const QJsonObject &read) {
        return procedureCall(user(who), QStringLiteral("sefta_admin_user_save_changes_v1"),
                             {{"p_user_id", account.uid}, {"p_changes", changes}, {"p_read", read}});
    };
    const QJsonObject readName{{"fullName", QStringLiteral("الاسم الأول")}};
    const TwiceRun run = runAtOnce({save("admin", {{"fullName", QStringLiteral("اسم أ")}}, readName),
                                    save("admin2", {{"fullName", QStringLiteral("اسم ب")}}, readName)},
                                   advisoryGate(path));
    QCOMPARE(run.succeeded(), 1);
    QCOMPARE(run.refusals(), QStringList{kUserStale});
    QVERIFY2(run.queued, "a call went past the flow's lock");
    const bool firstWon = AccessHarness::succeeded(run.replies.at(0));
    const QString name = firstWon ? QStringLiteral("اسم أ") : QStringLiteral("اسم ب");
    QCOMPARE(AccessHarness::dataOf(path).value("fullName").toString(), name);

    const QJsonObject before = AccessHarness::dataOf(path);
    const TwiceRun retried = runAtOnce({save(firstWon ? "admin" : "admin2", {{"fullName", name}}, readName),
                                        save(firstWon ? "admin" : "admin2", {{"fullName", name}}, readName)});
    QCOMPARE(retried.succeeded(), 2);
    for (const HttpReply &r : retried.replies)
        QCOMPARE(r.object().value("written").toBool(true), false);
    QCOMPARE(AccessHarness::dataOf(path), before);

    QVERIFY(AccessHarness::succeeded(runAtOnce({save("admin", {{"isActive", false}}, {{"isActive", true}})}).replies.first()));
    const HttpReply renamed = runAtOnce({save("admin2", {{"username", username + QStringLiteral("x")}}, {{"username", username}})}).replies.first();
    QVERIFY2(AccessHarness::succeeded(renamed), renamed.body.constData());
    QCOMPARE(AccessHarness::dataOf(path).value("username").toString(), username + QStringLiteral("x"));
    QCOMPARE(AccessHarness::dataOf(path).value("isActive"), QJsonValue(false));
    const HttpReply switchedOn = runAtOnce({save("admin2", {{"isActive", true}}, {{"isActive", QJsonValue()}})}).replies.first();
    QCOMPARE(switchedOn.object().value("message").toString(), kUserStale);
    QCOMPARE(AccessHarness::dataOf(path).value("isActive"), QJsonValue(false));
}

// A school's record (sefta_admin_school_save_changes_v1): two administrators correct its location at once from the
// same read: one location, the other told to reload. Retried: nothing written. A note saved on the old copy: saved,
// the location kept. The old copy's location again: refused, nothing stored.
void schoolEditTwice()
{
    const QString school = freshSchool("edited", QStringLiteral("مدرسة التعديل"));
    const QString path = QStringLiteral("schools/") + school;
    auto save = [&](const char *who, const QJsonObject &changes, const QJsonObject &read) {
        return procedureCall(user(who), QStringLiteral("sefta_admin_school_save_changes_v1"),
                             {{"p_school_id", school}, {"p_changes", changes}, {"p_read", read},
                              {"p_with", QJsonObject{{"teacherId", user(who).uid}}}});
    };
    const QJsonObject readLocation{{"location", QJsonValue()}};
    const TwiceRun run = runAtOnce({save("admin", {{"location", QStringLiteral("بغداد")}}, readLocation),
                                    save("admin2", {{"location", QStringLiteral("البصرة")}}, readLocation)},
                                   advisoryGate(path));
    QCOMPARE(run.succeeded(), 1);
    QCOMPARE(run.refusals(), QStringList{kSchoolStale});
    QVERIFY2(run.queued, "a call went past the flow's lock");
    const bool firstWon = AccessHarness::succeeded(run.replies.at(0));
    const QString location = firstWon ? QStringLiteral("بغداد") : QStringLiteral("البصرة");
    QCOMPARE(AccessHarness::dataOf(path).value("location").toString(), location);
    QCOMPARE(AccessHarness::dataOf(path).value("teacherId").toString(), user(firstWon ? "admin" : "admin2").uid);

    const QJsonObject before = AccessHarness::dataOf(path);
    const TwiceRun retried = runAtOnce({save(firstWon ? "admin" : "admin2", {{"location", location}}, readLocation),
                                        save(firstWon ? "admin" : "admin2", {{"location", location}}, readLocation)});
    QCOMPARE(retried.succeeded(), 2);
    for (const HttpReply &r : retried.replies)
        QCOMPARE(r.object().value("written").toBool(true), false);
    QCOMPARE(AccessHarness::dataOf(path), before);

    const HttpReply note = runAtOnce({save("admin2", {{"note", QStringLiteral("دوام مسائي")}}, {{"note", QJsonValue()}})}).replies.first();
    QVERIFY2(AccessHarness::succeeded(note), note.body.constData());
    QCOMPARE(AccessHarness::dataOf(path).value("note").toString(), QStringLiteral("دوام مسائي"));
    QCOMPARE(AccessHarness::dataOf(path).value("location").toString(), location);
    const QJsonObject saved = AccessHarness::dataOf(path);
    const HttpReply stale = runAtOnce({save("admin2", {{"location", QStringLiteral("أربيل")}}, readLocation)}).replies.first();
    QCOMPARE(stale.object().value("code").toString(), QStringLiteral("40001"));
    QCOMPARE(stale.object().value("message").toString(), kSchoolStale);
    QCOMPARE(AccessHarness::dataOf(path), saved);
}

// The managers page's edit (sefta_admin_manager_save_v1). The dialog read the manager with its one school; another
// administrator links a second school meanwhile, at the same moment as the dialog's rename: the new name and both
// schools stay, and the school names the manager by the new name. The rename retried twice at once: nothing written.
// A move to another school on the old card: the new school takes the shown one's place, the linked one stays, the
// school left no longer names the manager. A rename on the old card after that move: refused, nothing stored.
void managerEditKeepsLinkedSchools()
{
    const QString home = freshSchool("home", QStringLiteral("مدرسة المدير"));
    const QString linked = freshSchool("linked", QStringLiteral("مدرسة مضافة"));
    const QString moved = freshSchool("moved", QStringLiteral("مدرسة النقل"));
    const QString username = QStringLiteral("mgredit") + world().suffix.toLower();
    const HarnessUser manager = AccessHarness::makeUser({{"role", "manager"}, {"fullName", QStringLiteral("مدير قبل")}, {"username", username},
                                                         {"schoolId", home}, {"schoolName", QStringLiteral("مدرسة المدير")},
                                                         {"schoolIds", texts({home})}, {"schoolNames", texts({QStringLiteral("مدرسة المدير")})}});
    const QString path = QStringLiteral("users/") + manager.uid;
    const QJsonObject card = AccessHarness::dataOf(path);
    auto edit = [&](const char *who, const QString &name, const QString &schoolRead, const QString &school) {
        const QJsonObject changes{{"fullName", name}, {"name", name}};
        const QJsonObject read{{"fullName", card.value("fullName")}, {"name", QJsonValue()}};
        return procedureCall(user(who), QStringLiteral("sefta_admin_manager_save_v1"),
                             {{"p_user_id", manager.uid}, {"p_changes", changes}, {"p_read", read},
                              {"p_school_read", schoolRead}, {"p_school", school}});
    };
    const QString renamed = QStringLiteral("مدير بعد");
    const TwiceRun run = runAtOnce({edit("admin", renamed, home, home), schoolsChange("admin2", manager.uid, {linked}, {})},
                                   advisoryGate(path));
    QCOMPARE(run.succeeded(), 2);
    QVERIFY2(run.queued, "a call went past the flow's lock");
    QJsonObject stored = AccessHarness::dataOf(path);
    QCOMPARE(stored.value("fullName").toString(), renamed);
    QCOMPARE(stored.value("schoolIds").toArray(), texts({home, linked}));
    QCOMPARE(stored.value("schoolNames").toArray(), texts({QStringLiteral("مدرسة المدير"), QStringLiteral("مدرسة مضافة")}));
    QCOMPARE(stored.value("schoolId").toString(), home);
    QCOMPARE(AccessHarness::dataOf(QStringLiteral("schools/") + home).value("managerId").toString(), manager.uid);
    QCOMPARE(AccessHarness::dataOf(QStringLiteral("schools/") + home).value("managerName").toString(), renamed);
    QCOMPARE(AccessHarness::dataOf(QStringLiteral("schools/") + home).value("managerUsername").toString(), username);

    const QJsonObject homeBefore = AccessHarness::dataOf(QStringLiteral("schools/") + home);
    const TwiceRun retried = runAtOnce({edit("admin", renamed, home, home), edit("admin", renamed, home, home)});
    QCOMPARE(retried.succeeded(), 2);
    for (const HttpReply &r : retried.replies)
        QCOMPARE(r.object().value("written").toBool(true), false);
    QCOMPARE(AccessHarness::dataOf(path), stored);
    QCOMPARE(AccessHarness::dataOf(QStringLiteral("schools/") + home), homeBefore);

    const HttpReply move = runAtOnce({edit("admin2", renamed, home, moved)}).replies.first();
    QVERIFY2(AccessHarness::succeeded(move), move.body.constData());
    stored = AccessHarness::dataOf(path);
    QCOMPARE(stored.value("schoolIds").toArray(), texts({moved, linked}));
    QCOMPARE(stored.value("schoolNames").toArray(), texts({QStringLiteral("مدرسة النقل"), QStringLiteral("مدرسة مضافة")}));
    QCOMPARE(stored.value("schoolId").toString(), moved);
    QCOMPARE(stored.value("schoolName").toString(), QStringLiteral("مدرسة النقل"));
    QVERIFY(!AccessHarness::dataOf(QStringLiteral("schools/") + home).contains("managerId"));
    QCOMPARE(AccessHarness::dataOf(QStringLiteral("schools/") + moved).value("managerId").toString(), manager.uid);

    const HttpReply stale = runAtOnce({edit("admin", QStringLiteral("اسم من نافذة قديمة"), home, home)}).replies.first();
    QCOMPARE(stale.object().value("code").toString(), QStringLiteral("40001"));
    QCOMPARE(stale.object().value("message").toString(), kUserStale);
    QCOMPARE(AccessHarness::dataOf(path), stored);
}

// A record the test rules refuse to change or delete (a fault injected half-way through a flow), and the mark taken
// away again by the superuser past that rule.
void markFault(const QString &path, bool on)
{
    if (on) {
        sql("UPDATE public.sefta_documents SET data = data || '{\"_testFailCascade\": true}'::jsonb WHERE path = $1", {path.toUtf8()});
        return;
    }
    // One statement, so the rule is set aside on the connection that writes (the path is the test's own).
    QString quoted = path;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    sql(QStringLiteral("DO $$ BEGIN SET LOCAL session_replication_role = replica; "
                       "UPDATE public.sefta_documents SET data = data - '_testFailCascade' WHERE path = '%1'; END $$").arg(quoted).toUtf8());
}

// The lesson attendance sheet's checked save (sefta_lesson_attendance_save_v1) as the sheet sends it: per student
// whose entry it changed, the whole record and the entry it read of that record (an empty read word: no record).
QString lessonRecordId(const QString &day, const QString &student)
{
    return QStringLiteral("lesson_") + user("lessonTeacherA").uid + QStringLiteral("_s1_رياضيات_") + day + QLatin1Char('_') + student;
}

TwiceCall lessonSave(const QString &day, const QList<std::array<QString, 3>> &entries)
{
    QJsonArray list;
    for (const auto &[student, status, read] : entries) {
        const QJsonObject data{{"studentId", student}, {"studentName", QStringLiteral("طالب")}, {"teacherId", user("lessonTeacherA").uid},
                               {"schoolId", world().school}, {"gradeName", kGrade}, {"sectionId", "s1"}, {"subjectSectionId", "s1"},
                               {"subjectId", ""}, {"subjectName", QStringLiteral("رياضيات")}, {"date", day}, {"status", status},
                               {"prepared", false}, {"attendanceType", "lesson"}, {"source", "teacher"},
                               {"administrativeExcusePolicy", "ostrel_v1"}};
        const QJsonValue readEntry = read.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                    : QJsonValue(QJsonObject{{"status", read}, {"prepared", false}});
        list.append(QJsonObject{{"id", lessonRecordId(day, student)}, {"data", data}, {"read", readEntry}});
    }
    return procedureCall(user("lessonTeacherA"), QStringLiteral("sefta_lesson_attendance_save_v1"),
                         {{"p_section_id", "s1"}, {"p_day", day}, {"p_entries", list}});
}

QString lessonStatus(const QString &day, const QString &student)
{
    return AccessHarness::dataOf(QStringLiteral("attendance/") + lessonRecordId(day, student)).value("status").toString();
}

// One teacher's two windows on one lesson save at once on sheets read alike: one save stored, the other refused (it
// would have written over an entry it did not see). The winner's save retried: nothing written. A window whose copy
// is old marks a student absent: refused, the other window's entry stays. Read again, it goes through and writes that
// student alone. A save that fails half-way (one record the test rules refuse to change) stores nothing; retried, it
// goes through.
void lessonSheetTwice()
{
    const World &w = world();
    const QString day = QStringLiteral("2026-07-") + QString::number(10 + QRandomGenerator::global()->bounded(18));
    Backend::shared().superuser()->exec("DELETE FROM public.sefta_documents WHERE collection_path = 'attendance' AND data ->> 'date' = $1 "
                                        "AND data ->> 'schoolId' = $2", {day.toUtf8(), w.school.toUtf8()});
    const QList<std::array<QString, 3>> first{{w.student1, kAbsent, QString()}, {w.student2, kPresent, QString()}};
    const QList<std::array<QString, 3>> second{{w.student1, kPresent, QString()}, {w.student2, kPresent, QString()}};
    const TwiceRun run = runAtOnce({lessonSave(day, first), lessonSave(day, second)},
                                   advisoryGate(QStringLiteral("attendance/lesson/") + user("lessonTeacherA").uid + QStringLiteral("/s1/") + day));
    QCOMPARE(run.succeeded(), 1);
    QCOMPARE(run.refusals(), QStringList{kLessonStale});
    QVERIFY2(run.queued, "a call went past the flow's lock");
    const bool firstWon = AccessHarness::succeeded(run.replies.at(0));
    const HttpReply &won = firstWon ? run.replies.at(0) : run.replies.at(1);
    QCOMPARE(won.object().value("written").toInt(), 2);
    QCOMPARE(lessonStatus(day, w.student1), firstWon ? kAbsent : kPresent);
    QCOMPARE(lessonStatus(day, w.student2), kPresent);
    const QString winner1 = lessonStatus(day, w.student1);

    const TwiceRun retried = runAtOnce({lessonSave(day, firstWon ? first : second), lessonSave(day, firstWon ? first : second)});
    QCOMPARE(retried.succeeded(), 2);
    QCOMPARE(retried.replies.at(0).object().value("written").toInt() + retried.replies.at(1).object().value("written").toInt(), 0);

    const HttpReply old = runAtOnce({lessonSave(day, {{w.student2, kAbsent, QString()}})}).replies.first();
    QCOMPARE(old.object().value("code").toString(), QStringLiteral("40001"));
    QCOMPARE(old.object().value("message").toString(), kLessonStale);
    QCOMPARE(lessonStatus(day, w.student2), kPresent);

    const HttpReply fresh = runAtOnce({lessonSave(day, {{w.student2, kAbsent, kPresent}})}).replies.first();
    QVERIFY2(AccessHarness::succeeded(fresh), fresh.body.constData());
    QCOMPARE(fresh.object().value("written").toInt(), 1);
    QCOMPARE(lessonStatus(day, w.student1), winner1);
    QCOMPARE(lessonStatus(day, w.student2), kAbsent);

    const QString faulty = QStringLiteral("attendance/") + lessonRecordId(day, w.student1);
    markFault(faulty, true);
    const QString other1 = winner1 == kAbsent ? kPresent : kAbsent;
    const QList<std::array<QString, 3>> both{{w.student2, kPresent, kAbsent}, {w.student1, other1, winner1}};
    const HttpReply failed = runAtOnce({lessonSave(day, both)}).replies.first();
    QVERIFY2(!AccessHarness::succeeded(failed), failed.body.constData());
    QCOMPARE(lessonStatus(day, w.student2), kAbsent);
    QCOMPARE(lessonStatus(day, w.student1), winner1);
    markFault(faulty, false);
    const HttpReply again = runAtOnce({lessonSave(day, both)}).replies.first();
    QVERIFY2(AccessHarness::succeeded(again), again.body.constData());
    QCOMPARE(again.object().value("written").toInt(), 2);
    QCOMPARE(lessonStatus(day, w.student1), other1);
    QCOMPARE(lessonStatus(day, w.student2), kPresent);
}

// The owners' dialog's edit (sefta_admin_investor_save_v1): the name and the schools ticked and unticked, with what it
// read. Two administrators on one read at once: one renames, the other ticks a school: both stay, and the school
// added names the owner by its new name. The rename retried twice at once: nothing written. A new password retried:
// set once, the owner's sessions ended once. Another administrator switches the owner off; the old dialog's
// unticking: refused, the account stays off and the school linked; a dialog opened since saves it and, as every edit
// does, makes the account active. A school another owner took since keeps that owner through this owner's rename. A
// save that fails half-way (a school's record refuses the write) stores nothing; retried, it goes through.
void ownerEditTwice()
{
    const QString home = freshSchool("ownhome", QStringLiteral("مدرسة المالك"));
    const QString second = freshSchool("ownsecond", QStringLiteral("مدرسة ثانية للمالك"));
    const QString added = freshSchool("ownadded", QStringLiteral("مدرسة مضافة للمالك"));
    const HarnessUser owner = AccessHarness::makeUser({{"role", "investor"}, {"investorAccountType", "parent"},
                                                       {"isInvestorAdministration", false}, {"fullName", QStringLiteral("مالك قبل")},
                                                       {"name", QStringLiteral("مالك قبل")}, {"isActive", true},
                                                       {"schoolIds", texts({home, second})}});
    for (const QString &school : {home, second})
        sql("UPDATE public.sefta_documents SET data = data || jsonb_build_object('investorId', $2::text) WHERE path = $1",
            {(QStringLiteral("schools/") + school).toUtf8(), owner.uid.toUtf8()});
    const QString path = QStringLiteral("users/") + owner.uid;
    const QJsonObject card = AccessHarness::dataOf(path);
    const QJsonObject readFlags{{"isActive", true}, {"mustChangePassword", QJsonValue()}};
    auto save = [&](const char *who, const HarnessUser &account, const QJsonObject &names, const QJsonObject &read, const QStringList &add,
                    const QStringList &remove, const QString &password = {}) {
        return procedureCall(user(who), QStringLiteral("sefta_admin_investor_save_v1"),
                             {{"p_investor_id", account.uid}, {"p_changes", names}, {"p_read", read}, {"p_add", texts(add)},
                              {"p_remove", texts(remove)}, {"p_password", password}});
    };
    const QString renamed = QStringLiteral("مالك بعد");
    const QJsonObject rename{{"fullName", renamed}, {"name", renamed}};
    const QJsonObject readNames{{"fullName", card.value("fullName")}, {"name", card.value("name")}, {"isActive", true},
                                {"mustChangePassword", QJsonValue()}};
    const TwiceRun run = runAtOnce({save("admin", owner, rename, readNames, {}, {}), save("admin2", owner, {}, readFlags, {added}, {})},
                                   advisoryGate(path));
    QCOMPARE(run.succeeded(), 2);
    QVERIFY2(run.queued, "a call went past the flow's lock");
    QJsonObject stored = AccessHarness::dataOf(path);
    QCOMPARE(stored.value("fullName").toString(), renamed);
    QCOMPARE(stored.value("schoolIds").toArray(), texts({home, second, added}));
    QCOMPARE(stored.value("mustChangePassword"), QJsonValue(false));
    for (const QString &school : {home, second, added}) {
        const QJsonObject s = AccessHarness::dataOf(QStringLiteral("schools/") + school);
        QCOMPARE(s.value("investorId").toString(), owner.uid);
        QCOMPARE(s.value("investorName").toString(), renamed);
    }

    const QJsonObject addedBefore = AccessHarness::dataOf(QStringLiteral("schools/") + added);
    const TwiceRun retried = runAtOnce({save("admin", owner, rename, readNames, {}, {}), save("admin", owner, rename, readNames, {}, {})});
    QCOMPARE(retried.succeeded(), 2);
    for (const HttpReply &r : retried.replies)
        QCOMPARE(r.object().value("written").toBool(true), false);
    QCOMPARE(AccessHarness::dataOf(path), stored);
    QCOMPARE(AccessHarness::dataOf(QStringLiteral("schools/") + added), addedBefore);

    const QString email = sql("SELECT email FROM auth.users WHERE id = $1::uuid", {owner.uid.toUtf8()}).text(0, 0);
    const HttpReply password = runAtOnce({save("admin", owner, {}, readFlags, {}, {}, QStringLiteral("Owner-new-7"))}).replies.first();
    QVERIFY2(AccessHarness::succeeded(password), password.body.constData());
    QCOMPARE(password.object().value("passwordChanged").toBool(), true);
    QVERIFY(signsIn(email, QStringLiteral("Owner-new-7")));
    const int sessions = sql("SELECT count(*) FROM auth.sessions WHERE user_id = $1::uuid", {owner.uid.toUtf8()}).text(0, 0).toInt();
    QVERIFY(sessions >= 1);
    const HttpReply again = runAtOnce({save("admin", owner, {}, readFlags, {}, {}, QStringLiteral("Owner-new-7"))}).replies.first();
    QCOMPARE(again.object().value("passwordChanged").toBool(true), false);
    QCOMPARE(again.object().value("written").toBool(true), false);
    QCOMPARE(sql("SELECT count(*) FROM auth.sessions WHERE user_id = $1::uuid", {owner.uid.toUtf8()}).text(0, 0).toInt(), sessions);

    QVERIFY(AccessHarness::succeeded(runAtOnce({procedureCall(user("admin2"), QStringLiteral("sefta_admin_user_save_changes_v1"),
                                                              {{"p_user_id", owner.uid}, {"p_changes", QJsonObject{{"isActive", false}}},
                                                               {"p_read", QJsonObject{{"isActive", true}}}})}).replies.first()));
    stored = AccessHarness::dataOf(path);
    const HttpReply stale = runAtOnce({save("admin", owner, {}, readFlags, {}, {second})}).replies.first();
    QCOMPARE(stale.object().value("code").toString(), QStringLiteral("40001"));
    QCOMPARE(stale.object().value("message").toString(), QStringLiteral("تغيّر حساب المستثمر منذ فتحه، أعد التحميل"));
    QCOMPARE(AccessHarness::dataOf(path), stored);
    QCOMPARE(AccessHarness::dataOf(QStringLiteral("schools/") + second).value("investorId").toString(), owner.uid);
    const HttpReply fresh = runAtOnce({save("admin", owner, {}, {{"isActive", false}, {"mustChangePassword", false}}, {}, {second})}).replies.first();
    QVERIFY2(AccessHarness::succeeded(fresh), fresh.body.constData());
    QCOMPARE(AccessHarness::dataOf(path).value("isActive"), QJsonValue(true));
    QCOMPARE(AccessHarness::dataOf(path).value("schoolIds").toArray(), texts({home, added}));
    QVERIFY(!AccessHarness::dataOf(QStringLiteral("schools/") + second).contains("investorId"));

    const HarnessUser other = AccessHarness::makeUser({{"role", "investor"}, {"investorAccountType", "parent"}, {"fullName", QStringLiteral("مالك آخر")},
                                                       {"isActive", true}, {"schoolIds", texts({second})}});
    QVERIFY(AccessHarness::succeeded(runAtOnce({save("admin2", other, {}, readFlags, {home}, {})}).replies.first()));
    QCOMPARE(AccessHarness::dataOf(QStringLiteral("schools/") + home).value("investorId").toString(), other.uid);
    const QJsonObject again2{{"fullName", QStringLiteral("مالك ثالث")}, {"name", QStringLiteral("مالك ثالث")}};
    const HttpReply kept = runAtOnce({save("admin", owner, again2, {{"fullName", renamed}, {"name", renamed}, {"isActive", true},
                                                                     {"mustChangePassword", false}}, {}, {})}).replies.first();
    QVERIFY2(AccessHarness::succeeded(kept), kept.body.constData());
    QCOMPARE(AccessHarness::dataOf(QStringLiteral("schools/") + home).value("investorId").toString(), other.uid);
    QCOMPARE(AccessHarness::dataOf(QStringLiteral("schools/") + home).value("investorName").toString(), QStringLiteral("مالك آخر"));
    QCOMPARE(AccessHarness::dataOf(QStringLiteral("schools/") + added).value("investorName").toString(), QStringLiteral("مالك ثالث"));

    const QString faulty = freshSchool("ownfault", QStringLiteral("مدرسة معطلة"));
    markFault(QStringLiteral("schools/") + faulty, true);
    stored = AccessHarness::dataOf(path);
    const QJsonObject flags{{"isActive", true}, {"mustChangePassword", false}};
    const HttpReply broken = runAtOnce({save("admin", owner, {}, flags, {faulty}, {added}, QStringLiteral("Owner-half-8"))}).replies.first();
    QVERIFY(!AccessHarness::succeeded(broken));
    QCOMPARE(AccessHarness::dataOf(path), stored);
    QCOMPARE(AccessHarness::dataOf(QStringLiteral("schools/") + added).value("investorId").toString(), owner.uid);
    QVERIFY(signsIn(email, QStringLiteral("Owner-new-7")));
    markFault(QStringLiteral("schools/") + faulty, false);
    const HttpReply retry = runAtOnce({save("admin", owner, {}, flags, {faulty}, {added}, QStringLiteral("Owner-half-8"))}).replies.first();
    QVERIFY2(AccessHarness::succeeded(retry), retry.body.constData());
    QCOMPARE(AccessHarness::dataOf(path).value("schoolIds").toArray(), texts({home, faulty}));
    QCOMPARE(AccessHarness::dataOf(QStringLiteral("schools/") + faulty).value("investorId").toString(), owner.uid);
    QVERIFY(!AccessHarness::dataOf(QStringLiteral("schools/") + added).contains("investorId"));
    QVERIFY(signsIn(email, QStringLiteral("Owner-half-8")));
}

// A founder's and a reception account's schools (sefta_admin_user_schools_change_v1, as their pages send them). Two
// administrators each tick one more school for a founder at once: both added, the names in the page's school order,
// no single school, still read-only. Retried twice at once: nothing written. A reception account: one administrator
// unticks a school while another ticks a third, at once: the change of each stays, its other keys as they were;
// down to one school, that school is its single one. A school deleted since the page listed it: refused, nothing stored.
void oversightSchoolsTwice()
{
    const QString alpha = freshSchool("ovalpha", QStringLiteral("أ مدرسة"));
    const QString beta = freshSchool("ovbeta", QStringLiteral("ب مدرسة"));
    const QString gamma = freshSchool("ovgamma", QStringLiteral("ج مدرسة"));
    const HarnessUser founder = AccessHarness::makeUser({{"role", "investor"}, {"appRole", "founder"}, {"accountType", "founder"},
                                                         {"isFounder", true}, {"readOnly", true}, {"schoolIds", texts({gamma})},
                                                         {"schoolNames", texts({QStringLiteral("ج مدرسة")})}, {"schoolId", gamma},
                                                         {"schoolName", QStringLiteral("ج مدرسة")}});
    const QString founderPath = QStringLiteral("users/") + founder.uid;
    const TwiceRun run = runAtOnce({schoolsChange("admin", founder.uid, {beta}, {}), schoolsChange("admin2", founder.uid, {alpha}, {})},
                                   advisoryGate(founderPath));
    QCOMPARE(run.succeeded(), 2);
    QVERIFY2(run.queued, "a call went past the flow's lock");
    QJsonObject stored = AccessHarness::dataOf(founderPath);
    QCOMPARE(stored.value("schoolIds").toArray().size(), 3);
    QCOMPARE(stored.value("schoolIds").toArray().at(0).toString(), gamma);
    QCOMPARE(stored.value("schoolNames").toArray(), texts({QStringLiteral("أ مدرسة"), QStringLiteral("ب مدرسة"), QStringLiteral("ج مدرسة")}));
    QCOMPARE(stored.value("schoolId").toString(), QString());
    QCOMPARE(stored.value("schoolName").toString(), QString());
    QCOMPARE(stored.value("readOnly"), QJsonValue(true));
    QCOMPARE(stored.value("role").toString(), QStringLiteral("investor"));
    const TwiceRun retried = runAtOnce({schoolsChange("admin", founder.uid, {beta}, {}), schoolsChange("admin", founder.uid, {beta}, {})});
    QCOMPARE(retried.succeeded(), 2);
    for (const HttpReply &r : retried.replies)
        QCOMPARE(r.object().value("written").toBool(true), false);
    QCOMPARE(AccessHarness::dataOf(founderPath), stored);

    const HarnessUser reception = AccessHarness::makeUser({{"role", "monitor"}, {"accountType", "inquiry"}, {"appRole", "inquiry"},
                                                           {"readOnly", false}, {"monitorScopeType", "directSchools"},
                                                           {"schoolIds", texts({alpha, beta})},
                                                           {"schoolNames", texts({QStringLiteral("أ مدرسة"), QStringLiteral("ب مدرسة")})}});
    const QString receptionPath = QStringLiteral("users/") + reception.uid;
    const TwiceRun changed = runAtOnce({schoolsChange("admin", reception.uid, {}, {beta}), schoolsChange("admin2", reception.uid, {gamma}, {})},
                                       advisoryGate(receptionPath));
    QCOMPARE(changed.succeeded(), 2);
    QVERIFY2(changed.queued, "a call went past the flow's lock");
    stored = AccessHarness::dataOf(receptionPath);
    QCOMPARE(stored.value("schoolIds").toArray(), texts({alpha, gamma}));
    QCOMPARE(stored.value("schoolNames").toArray(), texts({QStringLiteral("أ مدرسة"), QStringLiteral("ج مدرسة")}));
    QCOMPARE(stored.value("readOnly"), QJsonValue(false));
    QCOMPARE(stored.value("accountType").toString(), QStringLiteral("inquiry"));
    QVERIFY(AccessHarness::succeeded(runAtOnce({schoolsChange("admin", reception.uid, {}, {alpha})}).replies.first()));
    stored = AccessHarness::dataOf(receptionPath);
    QCOMPARE(stored.value("schoolIds").toArray(), texts({gamma}));
    QCOMPARE(stored.value("schoolId").toString(), gamma);
    QCOMPARE(stored.value("schoolName").toString(), QStringLiteral("ج مدرسة"));
    QCOMPARE(stored.value("readOnly"), QJsonValue(false));

    const QString gone = freshSchool("ovgone", QStringLiteral("مدرسة محذوفة"), true);
    const HttpReply refused = runAtOnce({schoolsChange("admin", reception.uid, {gone}, {gamma})}).replies.first();
    QVERIFY(!AccessHarness::succeeded(refused));
    QCOMPARE(AccessHarness::dataOf(receptionPath), stored);
}

// A school group's members (sefta_save_school_group_v2: the members ticked and unticked, with the root read). Two
// administrators on one read at once: one adds a school, the other removes one and adds another: every change stays.
// Retried twice at once: nothing written, not even a time stamp. A page opened on a school before it joined the group
// (it read the school as its own root): refused, nothing stored. A save that fails half-way (a member's record refuses
// the write) stores nothing; retried, it goes through.
void schoolGroupTwice()
{
    const QString root = freshSchool("grproot", QStringLiteral("مدرسة الجذر"));
    const QString first = freshSchool("grpfirst", QStringLiteral("عضو أول"));
    const QString second = freshSchool("grpsecond", QStringLiteral("عضو ثان"));
    const QString third = freshSchool("grpthird", QStringLiteral("عضو ثالث"));
    const QString late = freshSchool("grplate", QStringLiteral("مدرسة متأخرة"));
    auto save = [&](const char *who, const QString &school, const QString &rootRead, const QStringList &add, const QStringList &remove) {
        return procedureCall(user(who), QStringLiteral("sefta_save_school_group_v2"),
                             {{"p_school_id", school}, {"p_root_read", rootRead}, {"p_add", texts(add)}, {"p_remove", texts(remove)}});
    };
    auto members = [&](const QString &school) { return AccessHarness::dataOf(QStringLiteral("schools/") + school).value("linkedSchoolIds").toArray(); };
    QVERIFY(AccessHarness::succeeded(runAtOnce({save("admin", root, root, {first}, {})}).replies.first()));
    QCOMPARE(members(first), texts({root, first}));

    const TwiceGate rows{QStringLiteral("SELECT 1 FROM public.sefta_documents WHERE path = $1 FOR UPDATE"),
                         {(QStringLiteral("schools/") + root).toUtf8()}};
    const TwiceRun run = runAtOnce({save("admin", root, root, {second}, {}), save("admin2", root, root, {third}, {first})}, rows);
    QCOMPARE(run.succeeded(), 2);
    QVERIFY2(run.queued, "a call went past the flow's lock");
    const QJsonArray group = members(root);
    QCOMPARE(group.size(), 3);
    QVERIFY(group.contains(second) && group.contains(third) && !group.contains(first));
    for (const QString &school : {second, third})
        QCOMPARE(members(school), group);
    QVERIFY(!AccessHarness::dataOf(QStringLiteral("schools/") + first).contains("linkedSchoolRootId"));

    QHash<QString, QJsonObject> before;
    for (const QString &school : {root, first, second, third})
        before.insert(school, AccessHarness::dataOf(QStringLiteral("schools/") + school));
    const TwiceRun retried = runAtOnce({save("admin", root, root, {third}, {first}), save("admin", root, root, {third}, {first})});
    QCOMPARE(retried.succeeded(), 2);
    for (const HttpReply &r : retried.replies)
        QCOMPARE(r.object().value("written").toBool(true), false);
    for (auto it = before.constBegin(); it != before.constEnd(); ++it)
        QCOMPARE(AccessHarness::dataOf(QStringLiteral("schools/") + it.key()), it.value());

    QVERIFY(AccessHarness::succeeded(runAtOnce({save("admin2", root, root, {late}, {})}).replies.first()));
    const QJsonObject lateNow = AccessHarness::dataOf(QStringLiteral("schools/") + late);
    const HttpReply stale = runAtOnce({save("admin", late, late, {first}, {})}).replies.first();
    QCOMPARE(stale.object().value("code").toString(), QStringLiteral("40001"));
    QCOMPARE(stale.object().value("message").toString(), QStringLiteral("تغيّرت مجموعة المدارس منذ فتحها، أعد التحميل"));
    QCOMPARE(AccessHarness::dataOf(QStringLiteral("schools/") + late), lateNow);
    QVERIFY(!AccessHarness::dataOf(QStringLiteral("schools/") + first).contains("linkedSchoolRootId"));

    markFault(QStringLiteral("schools/") + third, true);
    const QJsonObject rootNow = AccessHarness::dataOf(QStringLiteral("schools/") + root);
    const HttpReply broken = runAtOnce({save("admin", root, root, {first}, {})}).replies.first();
    QVERIFY(!AccessHarness::succeeded(broken));
    QCOMPARE(AccessHarness::dataOf(QStringLiteral("schools/") + root), rootNow);
    QVERIFY(!AccessHarness::dataOf(QStringLiteral("schools/") + first).contains("linkedSchoolRootId"));
    markFault(QStringLiteral("schools/") + third, false);
    QVERIFY(AccessHarness::succeeded(runAtOnce({save("admin", root, root, {first}, {})}).replies.first()));
    QVERIFY(members(first).contains(first));
    QCOMPARE(members(first), members(third));
}

// The managers page's delete (sefta_admin_manager_delete_v1). Two administrators delete one manager at once: one
// deletes it with its school's link, the other answers that nothing was left to do; a school another manager took
// keeps its link. A delete and a move of the same manager at once: whichever comes first, no school names the
// deleted manager. A delete that fails half-way (the school refuses the write) leaves the manager and the link;
// retried, it goes through.
void managerDeleteTwice()
{
    const QString home = freshSchool("delhome", QStringLiteral("مدرسة المدير المحذوف"));
    const QString taken = freshSchool("deltaken", QStringLiteral("مدرسة مدير آخر"));
    auto manager = [&](const QString &school) {
        const HarnessUser m = AccessHarness::makeUser({{"role", "manager"}, {"fullName", QStringLiteral("مدير للحذف")}, {"schoolId", school},
                                                       {"schoolIds", texts({school, taken})}});
        sql("UPDATE public.sefta_documents SET data = data || jsonb_build_object('managerId', $2::text, 'managerUid', $2::text, "
            "'managerName', 'مدير للحذف') WHERE path = $1",
            {(QStringLiteral("schools/") + school).toUtf8(), m.uid.toUtf8()});
        return m;
    };
    auto remove = [&](const char *who, const HarnessUser &m) {
        return procedureCall(user(who), QStringLiteral("sefta_admin_manager_delete_v1"), {{"p_user_id", m.uid}, {"p_uid", m.uid}});
    };
    const QString otherManager = QStringLiteral("another-manager-") + world().suffix;
    sql("UPDATE public.sefta_documents SET data = data || jsonb_build_object('managerId', $2::text) WHERE path = $1",
        {(QStringLiteral("schools/") + taken).toUtf8(), otherManager.toUtf8()});
    const HarnessUser first = manager(home);
    const TwiceRun run = runAtOnce({remove("admin", first), remove("admin2", first)}, advisoryGate(QStringLiteral("users/") + first.uid));
    QCOMPARE(run.succeeded(), 2);
    QVERIFY2(run.queued, "a call went past the flow's lock");
    QCOMPARE(run.replies.at(0).object().value("deleted").toBool() + run.replies.at(1).object().value("deleted").toBool(), 1);
    QVERIFY(!AccessHarness::exists(QStringLiteral("users/") + first.uid));
    QCOMPARE(sql("SELECT count(*) FROM auth.users WHERE id = $1::uuid", {first.uid.toUtf8()}).text(0, 0).toInt(), 0);
    QVERIFY(!AccessHarness::dataOf(QStringLiteral("schools/") + home).contains("managerId"));
    QVERIFY(!AccessHarness::dataOf(QStringLiteral("schools/") + home).contains("managerName"));
    QCOMPARE(AccessHarness::dataOf(QStringLiteral("schools/") + taken).value("managerId").toString(), otherManager);
    QCOMPARE(runAtOnce({remove("admin", first)}).replies.first().object().value("deleted").toBool(true), false);

    const QString moved = freshSchool("delmoved", QStringLiteral("مدرسة النقل قبل الحذف"));
    const HarnessUser second = manager(home);
    const TwiceCall move = procedureCall(user("admin2"), QStringLiteral("sefta_admin_manager_save_v1"),
                                         {{"p_user_id", second.uid}, {"p_changes", QJsonObject{}}, {"p_read", QJsonObject{}},
                                          {"p_school_read", home}, {"p_school", moved}});
    const TwiceRun both = runAtOnce({remove("admin", second), move}, advisoryGate(QStringLiteral("users/") + second.uid));
    QVERIFY(AccessHarness::succeeded(both.replies.at(0)));
    QVERIFY2(both.queued, "a call went past the flow's lock");
    QVERIFY(!AccessHarness::exists(QStringLiteral("users/") + second.uid));
    for (const QString &school : {home, moved, taken})
        QVERIFY(AccessHarness::dataOf(QStringLiteral("schools/") + school).value("managerId").toString() != second.uid);

    const HarnessUser third = manager(home);
    markFault(QStringLiteral("schools/") + home, true);
    const HttpReply broken = runAtOnce({remove("admin", third)}).replies.first();
    QVERIFY(!AccessHarness::succeeded(broken));
    QVERIFY(AccessHarness::exists(QStringLiteral("users/") + third.uid));
    QCOMPARE(sql("SELECT count(*) FROM auth.users WHERE id = $1::uuid", {third.uid.toUtf8()}).text(0, 0).toInt(), 1);
    QCOMPARE(AccessHarness::dataOf(QStringLiteral("schools/") + home).value("managerId").toString(), third.uid);
    markFault(QStringLiteral("schools/") + home, false);
    const HttpReply retry = runAtOnce({remove("admin", third)}).replies.first();
    QVERIFY2(AccessHarness::succeeded(retry), retry.body.constData());
    QCOMPARE(retry.object().value("deleted").toBool(), true);
    QVERIFY(!AccessHarness::exists(QStringLiteral("users/") + third.uid));
    QVERIFY(!AccessHarness::dataOf(QStringLiteral("schools/") + home).contains("managerId"));
}

using Flow = std::function<void()>;

const QList<QPair<const char *, Flow>> &flows()
{
    static const QList<QPair<const char *, Flow>> all{
        {"teacher account: one e-mail, two names at once", teacherOneEmailTwoNames},
        {"teacher account: a creation retried twice at once", teacherRetriedCreation},
        {"salary ledger: one teacher synced three times at once", salarySyncTwice},
        {"salary ledger: records written twice before are mended", salaryDuplicatesMended},
        {"timetable: two editors save one new section at once", timetableTwoEditors},
        {"timetable: saves made on an old copy", timetableSavedOnAnOldCopy},
        {"settings: saves made on an old copy", settingsSavedOnAnOldCopy},
        {"monitor notice: a retry after a half-way failure, twice at once", monitorNoticeRetried},
        {"committee decision: two runs at once notify once", committeeDecisionTwice},
        {"teacher group notice: one event sent twice at once", teacherGroupNoticeTwice},
        {"daily register: two saves at once push an absence once", absencePushedOnce},
        {"daily register: saves at once, retried and made on an old copy", registerSavedTwice},
        {"teacher's day notes: saves at once, retried and made on an old copy", teacherDayDetailsTwice},
        {"manager's schools: two added at once, retried, a deleted one", managerSchoolsLinkedTwice},
        {"monitor's schools: one removed and one added at once, retried", monitorSchoolsChangedTwice},
        {"user edit: saves at once, retried and made on an old copy", userEditTwice},
        {"manager edit: a rename while a school is linked, retried, a move, an old copy", managerEditKeepsLinkedSchools},
        {"school edit: saves at once, retried and made on an old copy", schoolEditTwice},
        {"owner edit: a rename and a school at once, retried, an old copy, a half-way failure", ownerEditTwice},
        {"founder and reception schools: changes at once, retried, a deleted school", oversightSchoolsTwice},
        {"school group: members changed at once, retried, an old copy, a half-way failure", schoolGroupTwice},
        {"manager delete: twice at once, beside a move, after a half-way failure", managerDeleteTwice},
        {"lesson sheet: two windows at once, retried, an old copy, a half-way failure", lessonSheetTwice},
    };
    return all;
}

} // namespace

class TestWritesDoneTwice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void flow_data();
    void flow();
};

void TestWritesDoneTwice::initTestCase()
{
    World &w = world();
    w.suffix = uniqueSuffix();
    w.school = id(QStringLiteral("twice-school"));
    AccessHarness::seed(QStringLiteral("schools"), w.school, {{"name", QStringLiteral("مدرسة التكرار")}});
    const QJsonArray schools{w.school};
    auto make = [&](const char *name, const QJsonObject &profile) { w.users.insert(QString::fromLatin1(name), AccessHarness::makeUser(profile)); };
    make("admin", {{"role", "superAdmin"}});
    make("admin2", {{"role", "superAdmin"}});
    make("managerA", {{"role", "manager"}, {"schoolIds", schools}});
    make("managerA2", {{"role", "manager"}, {"schoolIds", schools}});
    make("ownerA", {{"role", "investor"}, {"schoolIds", schools}});
    make("committeeA", {{"role", "examCommittee"}, {"schoolIds", schools}});
    make("monitorA", {{"role", "monitor"}, {"schoolIds", schools}});
    make("receptionA", {{"role", "monitor"}, {"accountType", "inquiry"}, {"monitorScopeType", "directSchools"}, {"schoolIds", schools}});
    make("teacherA", {{"role", "teacher"}, {"schoolIds", schools}, {"fullName", QStringLiteral("مدرس التكرار")}});
    make("lessonTeacherA", {{"role", "teacher"}, {"schoolIds", schools}, {"fullName", QStringLiteral("مدرس الحصة")},
                            {"assignments", QJsonArray{QJsonObject{{"schoolId", w.school}, {"gradeName", kGrade}, {"sectionId", "s1"},
                                                                   {"sectionName", QStringLiteral("أ")}, {"subject", QStringLiteral("رياضيات")}}}}});
    w.student1 = id(QStringLiteral("twice-student-1"));
    w.student2 = id(QStringLiteral("twice-student-2"));
    make("student1", {{"role", "student"}, {"schoolId", w.school}, {"studentId", w.student1}});
    AccessHarness::seed(QStringLiteral("students"), w.student1,
                        {{"fullName", QStringLiteral("طالب أول")}, {"schoolId", w.school}, {"gradeName", kGrade}, {"sectionId", "s1"},
                         {"sectionName", QStringLiteral("أ")}, {"userUid", user("student1").uid}});
    AccessHarness::seed(QStringLiteral("students"), w.student2,
                        {{"fullName", QStringLiteral("طالب ثان")}, {"schoolId", w.school}, {"gradeName", kGrade}, {"sectionId", "s1"},
                         {"sectionName", QStringLiteral("أ")}});
}

void TestWritesDoneTwice::flow_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < flows().size(); ++i)
        QTest::newRow(flows().at(i).first) << i;
}

void TestWritesDoneTwice::flow()
{
    QFETCH(int, index);
    try {
        flows().at(index).second();
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }
}

QTEST_MAIN(TestWritesDoneTwice)
#include "test_writes_done_twice.moc"
