// The timetable pages offscreen, signed in as real managers, teachers and students against the local backend: the
// lesson organizer's save and its refusals, the editor's save (one write that carries the teachers' rows, the push to
// the section's students, the preview of the saved week), a failed save that keeps everything as it was, the
// teacher's week built from two sections with its PDF, and the student's week with its day switch.

#include "stored_rows.h"
#include "message_bar_support.h"
#include "page_test_support.h"
#include "route_test_support.h"
#include "timetable_world.h"

#include "pages/timetables/lesson_organizer_dialog.h"
#include "pages/timetables/manager_student_schedule_page.h"
#include "pages/timetables/schedule_page.h"
#include "pages/timetables/student_schedule_page.h"
#include "pg/pg_connection.h"
#include "platform/sefta_pdf_platform.h"
#include "sefta_app_routes.h"
#include "services/timetables/teacher_week.h"
#include "services/timetables/weekly_timetable.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_stale_notice.h"
#include "widgets/common/sefta_time_picker.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <QCoro/QCoroSignal>
#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QToolButton>

using namespace sefta::test;
using namespace timetable_test;

namespace {

World &world()
{
    static World w;
    return w;
}

QList<QJsonObject> docsWhere(const QString &collection, const QString &key, const QString &value)
{
    return storedRowsWhere(collection, key, value, RowOrder::ById);
}

// The recipients of the pushes a sender asked for, newest first.
QList<QJsonArray> pushesFrom(const QString &sender)
{
    auto db = Backend::shared().superuser();
    const auto rows = db->exec("SELECT array_to_json(recipients)::text FROM sefta_private.push_outbox WHERE sender = $1::uuid "
                               "ORDER BY created_at DESC",
                               {sender.toUtf8()});
    QList<QJsonArray> out;
    for (int i = 0; i < rows.rows(); ++i)
        out << QJsonDocument::fromJson(rows.value(i, 0)).array();
    return out;
}

// The editor with the section chosen and its timetable loaded.
ManagerStudentSchedulePage *openSection(TestNavigator &nav, const QString &section)
{
    auto *page = qobject_cast<ManagerStudentSchedulePage *>(nav.top());
    if (!apptest::waitUntil([&] { return page->hasStudents() && !page->isLoadingSettings(); }, 15000))
        return nullptr;
    page->chooseGrade(kGrade);
    page->chooseSection(section);
    if (!apptest::waitUntil([&] { return !page->isLoading() && !page->choices().isEmpty(); }, 15000))
        return nullptr;
    return page;
}

QString choiceOf(ManagerStudentSchedulePage *page, const QString &subject)
{
    for (const auto &c : page->choices())
        if (c.subject == subject)
            return c.id();
    return {};
}

// Switches a day's rest in the editor, saves and closes the preview the save opens; false when any step failed.
bool switchRestAndSave(TestNavigator &nav, ManagerStudentSchedulePage *page, const QString &day)
{
    page->selectDay(int(LessonTimes::schoolDays().indexOf(day)));
    page->restSwitch()->click();
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    if (!apptest::waitUntil([&] { return qobject_cast<StudentSchedulePreviewPage *>(nav.top()); }, 15000))
        return false;
    nav.navigator.pop();
    return apptest::waitUntil([&] { return !page->isSaving(); });
}

// Shows nothing: records what the preview would show, and stays open for a moment as a real preview does.
class RecordingPdfNavigator : public SeftaPdfNavigator
{
public:
    QStringList names;
    QList<QByteArray> documents;
    bool isMounted() const override { return true; }
    QCoro::Task<> showPreview(QByteArray bytes, QString fileName, QString) override
    {
        names << fileName;
        documents << bytes;
        QTimer open;
        open.setSingleShot(true);
        open.start(300);
        co_await qCoro(&open, &QTimer::timeout);
    }
};

} // namespace

class TestTimetablePages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        apptest::initSharedClient();
        seftaRegisterAllRoutes();
        world() = makeWorld("ttp");
    }
    void init() { apptest::spin(700); }
    void organizerSavesTheSchoolDay();
    void organizerRefusals_data();
    void organizerRefusals();
    void editorSaveIsOneWriteWithRowsAndPush();
    void aWeekSavedMeanwhile();
    void failedSaveKeepsEverything();
    void teacherWeekFromTwoSections();
    void studentDaySwitch();
    void organizerOnAnOldCopy();
};

void TestTimetablePages::organizerSavesTheSchoolDay()
{
    const World &w = world();
    signIn(w.manager);
    auto *page = new ManagerStudentSchedulePage(w.school, kSchoolName);
    TestNavigator nav(page);
    QVERIFY(apptest::waitUntil([&] { return !page->isLoadingSettings(); }));
    QCOMPARE(LessonTimes::activeLessonIndexes(page->timetable().times), (QList<int>{0, 1, 2}));  // no settings yet
    page->openLessonOrganizer();
    auto *organizer = inModal<LessonOrganizerDialog>(nav.navigator, "lessonOrganizer");
    QVERIFY(organizer);
    QCOMPARE(organizer->count(), 3);
    QCOMPARE(organizer->startField(0)->text(), QStringLiteral("08:00 ص"));
    QTest::mouseClick(organizer->countButton(4), Qt::LeftButton);
    // Lesson 4's start through the picker: it opens at 08:00 ص (no time yet) and gives its clock label; the end as a
    // typed stored text.
    QCOMPARE(organizer->startField(3)->text(), QStringLiteral("وقت البداية"));
    // Each lesson's controls are named for readers by their lesson (the buttons alike in every lesson).
    QCOMPARE(organizer->startField(3)->accessibleName(), QStringLiteral("الدرس الرابع - وقت البداية"));
    QCOMPARE(organizer->endField(0)->accessibleName(), QStringLiteral("الدرس الأول - وقت النهاية: 09:20 ص"));
    QCOMPARE(organizer->findChild<QToolButton *>("clear3")->accessibleName(), QStringLiteral("إفراغ الدرس الرابع"));
    QTest::mouseClick(organizer->startField(3), Qt::LeftButton);
    SeftaTimePicker *picker = nullptr;
    QVERIFY(apptest::waitUntil([&] { return (picker = inModal<SeftaTimePicker>(nav.navigator, "timePicker")) != nullptr; }));
    QCOMPARE(picker->minutesOfDay(), 8 * 60);
    QVERIFY(picker->morningButton()->isChecked());
    picker->hourField()->setValue(12);
    picker->minuteField()->setValue(30);
    QTest::mouseClick(picker->eveningButton(), Qt::LeftButton);
    QCOMPARE(picker->minutesOfDay(), 12 * 60 + 30);
    QTest::mouseClick(nav.navigator.topModal()->content()->findChild<QPushButton *>("confirm"), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return organizer->startText(3) == QStringLiteral("12:30 م"); }));
    QCOMPARE(organizer->startField(3)->text(), QStringLiteral("12:30 م"));
    QCOMPARE(organizer->startField(3)->accessibleName(), QStringLiteral("الدرس الرابع - وقت البداية: 12:30 م"));
    organizer->setEndText(3, "13:10");
    // A dismissed picker changes nothing.
    QTest::mouseClick(organizer->endField(3), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return (picker = inModal<SeftaTimePicker>(nav.navigator, "timePicker")) != nullptr; }));
    QCOMPARE(picker->minutesOfDay(), 13 * 60 + 10);
    QTest::mouseClick(nav.navigator.topModal()->content()->findChild<QPushButton *>("cancel"), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return inModal<LessonOrganizerDialog>(nav.navigator, "lessonOrganizer") != nullptr; }));
    QCOMPARE(organizer->endText(3), QStringLiteral("13:10"));
    QTest::mouseClick(organizer->saveButton(), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return said(page, QStringLiteral("تم حفظ تنظيم الدروس للمدرسة")); }));
    QCOMPARE(LessonTimes::activeLessonIndexes(page->timetable().times), (QList<int>{0, 1, 2, 3}));
    const QList<QJsonObject> settings = docsWhere("student_schedule_settings", "schoolId", w.school);
    QCOMPARE(settings.size(), 1);
    QCOMPARE(settings.first().value("_documentId").toString(), w.school);
    const QJsonObject fourth = settings.first().value("lessons").toArray().at(3).toObject();
    QCOMPARE(fourth.value("startMinutes").toInt(), 750);
    QCOMPARE(fourth.value("endMinutes").toInt(), 790);
    QCOMPARE(fourth.value("enabled").toBool(), true);
    QCOMPARE(settings.first().value("lessons").toArray().at(4).toObject().value("startMinutes"), QJsonValue(QJsonValue::Null));

    // A page opened later reads the stored times.
    auto *again = new ManagerStudentSchedulePage(w.school, kSchoolName);
    TestNavigator nav2(again);
    QVERIFY(apptest::waitUntil([&] { return !again->isLoadingSettings(); }));
    QCOMPARE(LessonTimes::activeLessonIndexes(again->timetable().times), (QList<int>{0, 1, 2, 3}));
}

void TestTimetablePages::organizerRefusals_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("message");
    QTest::newRow("malformed") << "8:5" << "09:00" << QStringLiteral("اكتب وقت الدرس الأول بصيغة صحيحة مثل 08:00");
    QTest::newRow("end before start") << "10:00" << "10:00"
                                      << QStringLiteral("وقت نهاية الدرس الأول يجب أن يكون بعد البداية");
    QTest::newRow("empty") << "" << "" << QStringLiteral("حدد درساً واحداً على الأقل");
}

void TestTimetablePages::organizerRefusals()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, message);
    const World &w = world();
    signIn(w.manager);
    const QList<QJsonObject> before = docsWhere("student_schedule_settings", "schoolId", w.school);
    auto *page = new ManagerStudentSchedulePage(w.school, kSchoolName);
    TestNavigator nav(page);
    QVERIFY(apptest::waitUntil([&] { return !page->isLoadingSettings(); }));
    const LessonTimeSet times = page->timetable().times;
    page->openLessonOrganizer();
    auto *organizer = inModal<LessonOrganizerDialog>(nav.navigator, "lessonOrganizer");
    QVERIFY(organizer);
    QTest::mouseClick(organizer->countButton(1), Qt::LeftButton);
    organizer->setStartText(0, start);
    organizer->setEndText(0, end);
    QTest::mouseClick(organizer->saveButton(), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return said(page, message); }));
    QCOMPARE(page->timetable().times, times);
    QCOMPARE(docsWhere("student_schedule_settings", "schoolId", w.school), before);
}

void TestTimetablePages::editorSaveIsOneWriteWithRowsAndPush()
{
    const World &w = world();
    signIn(w.manager);
    TestNavigator nav(new ManagerStudentSchedulePage(w.school, kSchoolName));
    ManagerStudentSchedulePage *page = openSection(nav, w.secA);
    QVERIFY(page);
    QCOMPARE(page->gradeNames(), QStringList{kGrade});
    QCOMPARE(page->sections().size(), 2);
    QCOMPARE(page->choices().size(), 2);
    QCOMPARE(page->choices().first().label(), QStringLiteral("الرياضيات — أ. حيدر كاظم"));
    QCOMPARE(page->choices().last().label(), QStringLiteral("الفيزياء — أ. سامر عادل"));
    QVERIFY(!page->timetable().documentId);

    page->selectDay(0);
    page->chooseLesson(0, choiceOf(page, QStringLiteral("الرياضيات")));
    page->chooseLesson(1, choiceOf(page, QStringLiteral("الفيزياء")));
    QVERIFY(page->undoButton(0));
    // Each lesson's drop-down and undo are named for readers by the lesson (the caption stands on its own line).
    QCOMPARE(page->lessonField(1)->accessibleName(),
             QStringLiteral("الدرس الثاني - ") + LessonTimes::timeLabel(page->timetable().times, 1));
    QCOMPARE(page->undoButton(1)->accessibleName(), QStringLiteral("تراجع - الدرس الثاني"));
    page->selectDay(2);
    page->chooseLesson(3, choiceOf(page, QStringLiteral("الرياضيات")));
    page->selectDay(5);
    page->chooseLesson(0, choiceOf(page, QStringLiteral("الفيزياء")));
    page->restSwitch()->click();  // Thursday off: its lesson stays, without a row
    QVERIFY(page->timetable().isRestDay(QStringLiteral("الخميس")));
    QVERIFY(!page->lessonField(0)->isEnabled());

    apptest::RequestLog log;
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return qobject_cast<StudentSchedulePreviewPage *>(nav.top()); }, 15000));
    QVERIFY(page->isSaving());
    QVERIFY(said(page, QStringLiteral("تم حفظ جدول الشعبة؛ يجري إرسال الإشعار للطلاب")));
    // One write: the procedure that stores the timetable and its rows together; nothing written row by row.
    int saves = 0, directWrites = 0;
    for (int i = 0; i < log.count(); ++i) {
        if (log.urls.at(i).path().endsWith("/rpc/sefta_save_student_schedule_v2"))
            ++saves;
        if (log.urls.at(i).path().endsWith("/rest/v1/sefta_documents") && log.methods.at(i) != "GET")
            ++directWrites;
    }
    QCOMPARE(saves, 1);
    QCOMPARE(directWrites, 0);

    const QList<QJsonObject> docs = docsWhere("student_schedules", "schoolId", w.school);
    QCOMPARE(docs.size(), 1);
    const QJsonObject doc = docs.first();
    const QString id = doc.value("_documentId").toString();
    QCOMPARE(page->timetable().documentId, std::optional<QString>(id));
    QCOMPARE(doc.value("sectionName").toString(), QStringLiteral("أ"));
    QCOMPARE(doc.value("activeLessonIndexes").toArray(), (QJsonArray{0, 1, 2, 3}));
    QCOMPARE(doc.value("lessonTimes").toArray().at(3).toString(), QStringLiteral("12:30 م - 01:10 م"));
    QCOMPARE(doc.value("days").toObject().value(QStringLiteral("الخميس")).toArray().at(0).toString(), QStringLiteral("الفيزياء"));
    QCOMPARE(doc.value("restDays").toArray(), QJsonArray{QStringLiteral("الخميس")});
    QStringList rowIds;
    for (const QJsonObject &r : docsWhere("schedules", "managerScheduleId", id))
        rowIds << r.value("_documentId").toString();
    QStringList expected{WeeklyTimetable::rowId(id, 0, 0, w.teacherT.uid), WeeklyTimetable::rowId(id, 0, 1, w.teacherU.uid),
                         WeeklyTimetable::rowId(id, 2, 3, w.teacherT.uid)};
    expected.sort();
    QCOMPARE(rowIds, expected);

    // The push reaches the section's students with an app account, and only them.
    QVERIFY(apptest::waitUntil([&] { return !pushesFrom(w.manager.uid).isEmpty(); }, 15000));
    QCOMPARE(pushesFrom(w.manager.uid).first(), QJsonArray{w.studentA.uid});

    auto *preview = qobject_cast<StudentSchedulePreviewPage *>(nav.top());
    QVERIFY(apptest::waitUntil([&] { return preview->hasList() && preview->shownWeek().size() == 6; }));
    QVERIFY(preview->shownWeek().at(0).contains(QStringLiteral("1|الرياضيات|الدرس الأول - 08:00 ص - 09:20 ص")));
    QVERIFY(preview->shownWeek().at(5).contains(QStringLiteral("يوم استراحة")));
    nav.navigator.pop();
    QVERIFY(apptest::waitUntil([&] { return !page->isSaving(); }));

    // Open again: the stored week comes back, and a save without changes writes the same document id.
    TestNavigator nav2(new ManagerStudentSchedulePage(w.school, kSchoolName));
    ManagerStudentSchedulePage *again = openSection(nav2, w.secA);
    QVERIFY(again);
    QCOMPARE(again->timetable().documentId, std::optional<QString>(id));
    QCOMPARE(again->timetable().assignment(QStringLiteral("الاثنين"), 3)->teacherId, w.teacherT.uid);
    QCOMPARE(again->timetable().restDays, QStringList{QStringLiteral("الخميس")});
}

void TestTimetablePages::failedSaveKeepsEverything()
{
    const World &w = world();
    signIn(w.manager);
    TestNavigator nav(new ManagerStudentSchedulePage(w.school, kSchoolName));
    ManagerStudentSchedulePage *page = openSection(nav, w.secA);
    QVERIFY(page);
    QVERIFY(page->timetable().documentId);
    const QString id = *page->timetable().documentId;
    const QList<QJsonObject> rowsBefore = docsWhere("schedules", "managerScheduleId", id);
    const QList<QJsonObject> docBefore = docsWhere("student_schedules", "schoolId", w.school);
    const int pushesBefore = int(pushesFrom(w.manager.uid).size());
    page->selectDay(1);
    page->chooseLesson(0, choiceOf(page, QStringLiteral("الفيزياء")));
    // The physics teacher leaves the school before the save: the server refuses the whole save.
    QJsonObject teacher = AccessHarness::dataOf("users/" + w.teacherU.uid);
    teacher.insert("schoolIds", QJsonArray{"another-school"});
    teacher.insert("assignments", QJsonArray());
    AccessHarness::seed("users", w.teacherU.uid, teacher);
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return !saidStarting(page, QStringLiteral("تعذر حفظ الجدول: ")).isEmpty(); }, 15000));
    QVERIFY(saidStarting(page, QStringLiteral("تعذر حفظ الجدول: ")).contains(QStringLiteral("ليس من مدرسي هذه المدرسة")));
    QVERIFY(!page->isSaving());
    QCOMPARE(nav.top(), page);
    QCOMPARE(docsWhere("schedules", "managerScheduleId", id), rowsBefore);
    QCOMPARE(docsWhere("student_schedules", "schoolId", w.school), docBefore);
    apptest::spin(500);
    QCOMPARE(int(pushesFrom(w.manager.uid).size()), pushesBefore);
    // The edit is still in the editor for the manager to change.
    QVERIFY(page->timetable().assignment(QStringLiteral("الأحد"), 0));
}

// A second editor of the same section (another window) saves while the first is open: the first, holding no change,
// shows the new week at once; holding a change, it says its copy is stale, and its save is refused without storing
// anything; read again, it shows the other's week and its own save goes through.
void TestTimetablePages::aWeekSavedMeanwhile()
{
    const World &w = world();
    signIn(w.manager);
    TestNavigator nav(new ManagerStudentSchedulePage(w.school, kSchoolName));
    ManagerStudentSchedulePage *page = openSection(nav, w.secA);
    QVERIFY(page);
    QVERIFY(page->timetable().documentId);
    const QString id = *page->timetable().documentId;
    const QString wednesday = QStringLiteral("الأربعاء"), tuesday = QStringLiteral("الثلاثاء");
    auto stored = [&] { return AccessHarness::dataOf("student_schedules/" + id); };
    auto restIn = [](const QJsonObject &doc, const QString &day) { return doc.value("restDays").toArray().contains(day); };
    const bool wednesdayOff = page->timetable().isRestDay(wednesday);
    // The other editor switches a day and saves.
    auto otherSaves = [&](const QString &day) {
        TestNavigator nav2(new ManagerStudentSchedulePage(w.school, kSchoolName));
        ManagerStudentSchedulePage *other = openSection(nav2, w.secA);
        return other && switchRestAndSave(nav2, other, day);
    };

    QVERIFY(otherSaves(wednesday));
    QCOMPARE(restIn(stored(), wednesday), !wednesdayOff);
    QVERIFY(apptest::waitUntil([&] { return page->timetable().isRestDay(wednesday) == !wednesdayOff; }, 15000));
    QVERIFY(said(page, ManagerStudentSchedulePage::liveText));
    QVERIFY(page->staleNotice()->isHidden());

    // Now with a change of its own (Tuesday), while the other switches Wednesday back.
    page->selectDay(int(LessonTimes::schoolDays().indexOf(tuesday)));
    const bool tuesdayOff = page->timetable().isRestDay(tuesday);
    page->restSwitch()->click();
    QVERIFY(page->hasUnsavedChanges());
    QVERIFY(otherSaves(wednesday));
    QVERIFY(apptest::waitUntil([&] { return page->staleNotice()->text() == ManagerStudentSchedulePage::staleText; }, 15000));
    const QJsonObject theirs = stored();
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return said(page, ManagerStudentSchedulePage::staleText); }, 15000));
    QVERIFY(apptest::waitUntil([&] { return !page->isSaving(); }));
    QCOMPARE(nav.top(), page);  // no preview: nothing was saved
    QCOMPARE(stored(), theirs);
    QVERIFY(!page->staleNotice()->isHidden());

    QTest::mouseClick(page->staleNotice()->reloadButton(), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return page->staleNotice()->isHidden() && !page->isLoading(); }, 15000));
    QCOMPARE(page->timetable().isRestDay(wednesday), wednesdayOff);
    QCOMPARE(page->timetable().isRestDay(tuesday), tuesdayOff);
    QVERIFY(!page->hasUnsavedChanges());
    QVERIFY(switchRestAndSave(nav, page, tuesday));
    QCOMPARE(restIn(stored(), tuesday), !tuesdayOff);
    QCOMPARE(restIn(stored(), wednesday), wednesdayOff);
    // Put back as it was for the tests after this one.
    QVERIFY(switchRestAndSave(nav, page, tuesday));
}

void TestTimetablePages::teacherWeekFromTwoSections()
{
    const World &w = world();
    // Section B's timetable, saved by the manager: teacher T teaches in both sections.
    signIn(w.manager);
    TestNavigator nav(new ManagerStudentSchedulePage(w.school, kSchoolName));
    ManagerStudentSchedulePage *page = openSection(nav, w.secB);
    QVERIFY(page);
    QCOMPARE(page->choices().size(), 1);
    page->selectDay(0);
    page->chooseLesson(2, page->choices().first().id());
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return qobject_cast<StudentSchedulePreviewPage *>(nav.top()); }, 15000));
    // A row the teacher-assignment flow wrote, with a 12-hour time: it sorts in the afternoon.
    AccessHarness::seed("schedules", "ttp-legacy-" + uniqueSuffix(),
                        {{"ownerId", w.teacherT.uid}, {"schoolId", w.school}, {"schoolName", kSchoolName}, {"dayName", QStringLiteral("السبت")},
                         {"subject", QStringLiteral("نشاط")}, {"startTimeText", QStringLiteral("01:30 م")},
                         {"timeText", QStringLiteral("01:30 م")}, {"endTimeText", QStringLiteral("02:10 م")}});

    signIn(w.teacherT);
    auto *week = new SchedulePage;
    TestNavigator tnav(week);
    QVERIFY(apptest::waitUntil([&] { return week->hasResult() && week->rows().size() == 4; }, 15000));
    QCOMPARE(week->figures(), (QStringList{"4", "2", "1"}));
    QCOMPARE(week->summaryText(), QStringLiteral("يصل جدولك مباشرة من إدارات المدارس المرتبطة بك."));
    const QString saturday = week->shownWeek().at(0);
    const qsizetype a = saturday.indexOf(QStringLiteral("الرياضيات|ثانوية الرافدين للبنين|الرابع العلمي - أ|8:00 ص|9:20 ص"));
    const qsizetype b = saturday.indexOf(QStringLiteral("الرياضيات|ثانوية الرافدين للبنين|الرابع العلمي - ب|11:00 ص|12:20 م"));
    const qsizetype c = saturday.indexOf(QStringLiteral("نشاط|ثانوية الرافدين للبنين|-|01:30 م|02:10 م"));
    QVERIFY2(a >= 0 && b > a && c > b, qPrintable(saturday));
    QVERIFY(week->shownWeek().at(6).contains(QStringLiteral("لا توجد دروس")));
    QVERIFY(week->exportButton()->isEnabled());

    // The PDF: A4 landscape in one page, the program named in its footer.
    QCoreApplication::setApplicationName(QStringLiteral("Sefta"));
    const QByteArray bytes = TeacherWeek::pdf(week->rows());
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument pdf;
    pdf.load(&buffer);
    QCOMPARE(pdf.status(), QPdfDocument::Status::Ready);
    QCOMPARE(pdf.pageCount(), 1);
    const QSizeF size = pdf.pagePointSize(0);
    QVERIFY(qAbs(size.width() - 841.89) < 1 && qAbs(size.height() - 595.28) < 1);
    QVERIFY(pdf.getAllText(0).text().contains(QStringLiteral("Sefta")));

    // Two quick presses of the export button give one PDF, under its file name.
    RecordingPdfNavigator previews;
    SeftaPdfPlatform::setNavigator(&previews);
    QTest::mouseClick(week->exportButton(), Qt::LeftButton);
    QVERIFY(week->isExporting());
    QVERIFY(!week->exportButton()->isEnabled());
    week->exportPdf();
    QVERIFY(apptest::waitUntil([&] { return !week->isExporting(); }));
    SeftaPdfPlatform::setNavigator(nullptr);
    QCOMPARE(previews.names, QStringList{QStringLiteral("teacher_schedule.pdf")});
    QVERIFY(previews.documents.first().startsWith("%PDF"));
    QVERIFY(week->exportButton()->isEnabled());

    // Another teacher sees none of these rows.
    signIn(w.studentA);
    QCOMPARE(AccessHarness::select(w.studentA, "schedules", docsWhere("schedules", "ownerId", w.teacherT.uid).first().value("_documentId").toString()),
             Outcome::Hidden);
}

void TestTimetablePages::studentDaySwitch()
{
    const World &w = world();
    signIn(w.studentA);
    const QJsonObject profile{{"schoolId", w.school}, {"gradeName", kGrade}, {"sectionId", w.secA}, {"sectionName", QStringLiteral("أ")}};
    auto *page = new StudentSchedulePage(profile);
    TestNavigator nav(page);
    QVERIFY(apptest::waitUntil([&] { return page->hasList() && page->shownDocument(); }, 15000));
    page->selectDay(0);
    QCOMPARE(page->shownLessons().first(), QStringLiteral("1|الرياضيات\nأ. حيدر كاظم|08:00 ص - 09:20 ص"));
    QCOMPARE(page->shownLessons().size(), 4);
    QTest::mouseClick(page->dayChip(2), Qt::LeftButton);
    QCOMPARE(page->selectedDay(), 2);
    QCOMPARE(page->shownLessons().at(3), QStringLiteral("4|الرياضيات\nأ. حيدر كاظم|12:30 م - 01:10 م"));
    QCOMPARE(page->shownLessons().at(0), QStringLiteral("1||08:00 ص - 09:20 ص"));
    QTest::mouseClick(page->dayChip(5), Qt::LeftButton);
    QVERIFY(page->shownLessons().isEmpty());
    QCOMPARE(page->restTitle(), QStringLiteral("الخميس يوم استراحة للشعبة"));
    QTest::mouseClick(page->modeButton(1), Qt::LeftButton);
    QCOMPARE(page->mode(), QStringLiteral("exam"));
    QTest::mouseClick(page->modeButton(0), Qt::LeftButton);
    QCOMPARE(page->restTitle(), QStringLiteral("الخميس يوم استراحة للشعبة"));

    // A profile that names only the student's record: the class is read from the record.
    auto *byRecord = new StudentSchedulePage(QJsonObject{{"studentId", w.studentAId}});
    TestNavigator navRecord(byRecord);
    QVERIFY(apptest::waitUntil([&] { return byRecord->hasList() && byRecord->shownDocument(); }, 15000));
    QCOMPARE(byRecord->shownDocument()->value("sectionId").toString(), w.secA);

    // A student of the other section sees only their own section's week; none has been sent for it yet in
    // their grade but section B's, so they see B's.
    signIn(w.studentB);
    const QJsonObject profileB{{"schoolId", w.school}, {"gradeName", kGrade}, {"sectionId", w.secB}};
    auto *other = new StudentSchedulePage(profileB);
    TestNavigator nav2(other);
    QVERIFY(apptest::waitUntil([&] { return other->hasList() && other->shownDocument(); }, 15000));
    QCOMPARE(other->shownDocument()->value("sectionId").toString(), w.secB);
    other->selectDay(2);
    QCOMPARE(other->shownLessons().at(3), QStringLiteral("4||12:30 م - 01:10 م"));
    // A profile without a school: nothing sent.
    auto *none = new StudentSchedulePage(QJsonObject{{"gradeName", kGrade}});
    TestNavigator nav3(none);
    QVERIFY(apptest::waitUntil([&] { return none->hasList(); }, 15000));
    QCOMPARE(none->messageTitle(), QStringLiteral("لم يُرسل الجدول بعد"));
}

// The school's lesson times saved in another window after this page read them: the organizer's save is refused and
// the band under the lesson-times card says so, nothing stored and the page's times as they were; its reload reads
// the other window's times and opens the organizer again with the times that were refused, whose save then goes
// through over the times read now.
void TestTimetablePages::organizerOnAnOldCopy()
{
    const World &w = world();
    signIn(w.manager);
    auto *page = new ManagerStudentSchedulePage(w.school, kSchoolName);
    TestNavigator nav(page);
    QVERIFY(apptest::waitUntil([&] { return !page->isLoadingSettings(); }));
    const LessonTimeSet shown = page->timetable().times;
    const QList<QJsonObject> before = docsWhere("student_schedule_settings", "schoolId", w.school);
    const QJsonValue read = before.isEmpty() ? QJsonValue() : before.first().value("lessons");
    LessonTimeSet theirs;
    theirs.starts[0] = LessonClock{7, 30};
    theirs.ends[0] = LessonClock{8, 40};
    const HttpReply other = AccessHarness::rpc(w.manager, "sefta_lesson_times_save_v1",
                                               {{"p_school_id", w.school}, {"p_lessons", LessonTimes::settingsLessons(theirs)},
                                                {"p_read", read}});
    QVERIFY2(AccessHarness::succeeded(other), other.body.constData());
    const QList<QJsonObject> stored = docsWhere("student_schedule_settings", "schoolId", w.school);

    page->openLessonOrganizer();
    auto *organizer = inModal<LessonOrganizerDialog>(nav.navigator, "lessonOrganizer");
    QVERIFY(organizer);
    QTest::mouseClick(organizer->countButton(2), Qt::LeftButton);
    organizer->setStartText(0, "09:00");
    organizer->setEndText(0, "10:00");
    organizer->setStartText(1, "10:10");
    organizer->setEndText(1, "11:10");
    QTest::mouseClick(organizer->saveButton(), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return !page->lessonTimesNotice()->isHidden(); }));
    QCOMPARE(page->lessonTimesNotice()->text(), QStringLiteral("تغيّر تنظيم الدروس منذ فتحه، أعد التحميل"));
    QCOMPARE(page->timetable().times, shown);
    QCOMPARE(docsWhere("student_schedule_settings", "schoolId", w.school), stored);

    QTest::mouseClick(page->lessonTimesNotice()->reloadButton(), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return inModal<LessonOrganizerDialog>(nav.navigator, "lessonOrganizer") != nullptr; }));
    QVERIFY(page->lessonTimesNotice()->isHidden());
    QCOMPARE(page->timetable().times, theirs);
    organizer = inModal<LessonOrganizerDialog>(nav.navigator, "lessonOrganizer");
    QCOMPARE(organizer->count(), 2);
    QCOMPARE(organizer->startText(1), QStringLiteral("10:10 ص"));
    QTest::mouseClick(organizer->saveButton(), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return said(page, QStringLiteral("تم حفظ تنظيم الدروس للمدرسة")); }));
    const QJsonArray lessons = docsWhere("student_schedule_settings", "schoolId", w.school).first().value("lessons").toArray();
    QCOMPARE(lessons.at(0).toObject().value("startMinutes").toInt(), 9 * 60);
    QCOMPARE(lessons.at(1).toObject().value("endMinutes").toInt(), 11 * 60 + 10);
    QCOMPARE(lessons.at(2).toObject().value("enabled").toBool(true), false);
}

QTEST_MAIN(TestTimetablePages)
#include "test_timetable_pages.moc"
