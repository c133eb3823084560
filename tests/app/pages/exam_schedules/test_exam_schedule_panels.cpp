// The exam-timetable panels offscreen, signed in as real managers, committees and students against the local
// backend: the manager's panel inside the students' timetable page (choices from the students, the save's refusals,
// a save that writes through the server and pushes to the section's students only, the tick, the delete, the quiz
// tab apart from the exam tab), the committee's page with its classes from the server, a timetable taken away from
// the school under the editor, and the student's panel (the requested or newest timetable, the list, the empty
// state); and the student week's motion.

#include "message_bar_support.h"
#include "exam_schedule_world.h"
#include "page_test_support.h"
#include "route_test_support.h"

#include "pages/exam_schedules/exam_schedule_pages.h"
#include "widgets/exam_schedules/manager_exam_schedule_panel.h"
#include "widgets/exam_schedules/student_exam_schedule_panel.h"
#include "pages/timetables/manager_student_schedule_page.h"
#include "widgets/common/schedule_motion.h"
#include "pages/timetables/student_schedule_page.h"
#include "pg/pg_connection.h"
#include "sefta_app_routes.h"
#include "widgets/common/sefta_message_bar.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVariantAnimation>
#include <QtTest>

using namespace sefta::test;
using namespace exam_schedule_test;

namespace {

World &world()
{
    static World w;
    return w;
}

QList<QJsonObject> timetablesOf(const QString &school)
{
    auto db = Backend::shared().superuser();
    const auto r = db->exec("SELECT document_id, data::text FROM public.sefta_documents WHERE collection_path = 'exam_schedules' "
                            "AND data ->> 'schoolId' = $1 ORDER BY created_at",
                            {school.toUtf8()});
    QList<QJsonObject> out;
    for (int i = 0; i < r.rows(); ++i) {
        QJsonObject o = QJsonDocument::fromJson(r.value(i, 1)).object();
        o.insert("_documentId", QString::fromUtf8(r.value(i, 0)));
        out << o;
    }
    return out;
}

// The pushes a sender asked for: recipients and data, newest first.
QList<QPair<QJsonArray, QJsonObject>> pushesFrom(const QString &sender)
{
    auto db = Backend::shared().superuser();
    const auto rows = db->exec("SELECT array_to_json(recipients)::text, data::text FROM sefta_private.push_outbox "
                               "WHERE sender = $1::uuid ORDER BY created_at DESC",
                               {sender.toUtf8()});
    QList<QPair<QJsonArray, QJsonObject>> out;
    for (int i = 0; i < rows.rows(); ++i)
        out.append({QJsonDocument::fromJson(rows.value(i, 0)).array(), QJsonDocument::fromJson(rows.value(i, 1)).object()});
    return out;
}

// The panel with the section chosen.
bool chooseClass(ManagerExamSchedulePanel *panel, const QString &section)
{
    if (!apptest::waitUntil([&] { return panel->hasClasses() && panel->hasSavedList(); }, 15000))
        return false;
    panel->chooseGrade(kGrade);
    panel->chooseSection(section);
    return panel->editor()->isVisibleTo(panel);
}

void fillRow(ManagerExamSchedulePanel *panel, int row, const QDate &day, const QString &lesson, const QString &subject,
             const QString &note = {})
{
    if (day.isValid())
        panel->setRowDate(row, day);
    panel->lessonField(row)->setText(lesson);
    panel->subjectField(row)->setText(subject);
    panel->noteField(row)->setPlainText(note);
}

} // namespace

class TestExamSchedulePanels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        apptest::initSharedClient();
        seftaRegisterAllRoutes();
        world() = makeWorld("esp");
    }
    void init() { apptest::spin(500); }
    void managerSaveWritesAndPushesToTheSection();
    void tickAndDelete();
    void committeePageSavesWithClassesFromTheServer();
    void timetableTakenAwayFailsTheSave();
    void refusedPushKeepsTheSavedTimetable();
    void studentPanelOpensRequestedOrNewest();
    void studentWeekMotion();
};

void TestExamSchedulePanels::managerSaveWritesAndPushesToTheSection()
{
    const World &w = world();
    signIn(w.manager);
    auto *page = new ManagerStudentSchedulePage(w.school, kSchoolName);
    TestNavigator nav(page);
    QVERIFY(!page->examPanel());
    QTest::mouseClick(page->findChild<QPushButton *>("mode_exam"), Qt::LeftButton);
    ManagerExamSchedulePanel *panel = page->examPanel();
    QVERIFY(panel);
    QCOMPARE(panel->scheduleType(), QStringLiteral("exam"));
    QVERIFY(apptest::waitUntil([&] { return panel->hasClasses(); }, 15000));
    // Grades from the students in grade order; the editor only once grade and section are chosen.
    QCOMPARE(panel->gradeNames(), (QStringList{QStringLiteral("الأول المتوسط"), kGrade}));
    QVERIFY(!panel->editor()->isVisibleTo(panel));
    QVERIFY(chooseClass(panel, w.secA));
    QCOMPARE(panel->sections().size(), 2);
    QCOMPARE(panel->chosenSectionName(), QStringLiteral("أ"));
    QVERIFY(panel->firstRowButton()->isVisibleTo(panel));
    QCOMPARE(panel->savedCards().size(), 0);

    // Refusals: no title, then no complete row (a day and a subject without a lesson).
    QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return said(page, ManagerExamSchedulePanel::noTitleMessage); }));
    panel->titleField()->setText(QStringLiteral("  الشهر الأول - الفصل الأول "));
    QTest::mouseClick(panel->firstRowButton(), Qt::LeftButton);
    fillRow(panel, 0, QDate(2026, 3, 9), QString(), QStringLiteral("الرياضيات"));
    QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return said(page, ManagerExamSchedulePanel::noRowMessage); }));
    QVERIFY(timetablesOf(w.school).isEmpty());

    // Two rows out of date order, one incomplete third row: the save stores two, in date order.
    panel->lessonField(0)->setText(QStringLiteral("الحصة الثانية"));
    QTest::mouseClick(panel->addRowButton(), Qt::LeftButton);
    fillRow(panel, 1, QDate(2026, 3, 2), QStringLiteral("الحصة الأولى"), QStringLiteral("اللغة العربية"), QStringLiteral("الوحدة الأولى"));
    QTest::mouseClick(panel->addRowButton(), Qt::LeftButton);
    fillRow(panel, 2, QDate(), QStringLiteral("الحصة الثالثة"), QStringLiteral("الأحياء"));
    QCOMPARE(panel->dateButton(1)->text(), QStringLiteral("الاثنين  •  2/3/2026"));
    // The picker opens on the row's day within its range; closing it without a choice changes nothing.
    QTest::mouseClick(panel->dateButton(1), Qt::LeftButton);
    QDateEdit *picker = nullptr;
    QVERIFY(apptest::waitUntil([&] { return (picker = inModal<QDateEdit>(nav.navigator, "calendar")) != nullptr; }));
    QCOMPARE(picker->date(), QDate(2026, 3, 2));
    QCOMPARE(picker->minimumDate(), QDate(QDate::currentDate().year() - 1, 1, 1));
    QCOMPARE(picker->maximumDate(), QDate(QDate::currentDate().year() + 3, 1, 1));
    picker->setDate(QDate(2026, 3, 3));
    QTest::mouseClick(nav.navigator.topModal()->content()->findChild<QPushButton *>("cancel"), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return !nav.navigator.topModal(); }));
    QCOMPARE(panel->dateButton(1)->text(), QStringLiteral("الاثنين  •  2/3/2026"));
    panel->pickDate(2);
    QVERIFY(apptest::waitUntil([&] { return (picker = inModal<QDateEdit>(nav.navigator, "calendar")) != nullptr; }));
    QCOMPARE(picker->date(), QDate::currentDate());
    picker->setDate(QDate(2026, 3, 4));
    QTest::mouseClick(nav.navigator.topModal()->content()->findChild<QPushButton *>("confirm"), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return panel->dateButton(2) && panel->dateButton(2)->text() == QStringLiteral("الأربعاء  •  4/3/2026"); }));
    panel->lessonField(2)->clear();  // the third row stays incomplete
    QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return said(page, ManagerExamSchedulePanel::savedMessage); }, 15000));
    const QList<QJsonObject> stored = timetablesOf(w.school);
    QCOMPARE(stored.size(), 1);
    const QJsonObject doc = stored.first();
    QCOMPARE(doc.value("scheduleType").toString(), QStringLiteral("exam"));
    QCOMPARE(doc.value("title").toString(), QStringLiteral("الشهر الأول - الفصل الأول"));
    QCOMPARE(doc.value("schoolName").toString(), kSchoolName);
    QCOMPARE(doc.value("sectionId").toString(), w.secA);
    QCOMPARE(doc.value("sectionName").toString(), QStringLiteral("أ"));
    QVERIFY(!doc.value("updatedAt").toString().isEmpty());
    const QJsonArray items = doc.value("items").toArray();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items.at(0).toObject().value("subjectName").toString(), QStringLiteral("اللغة العربية"));
    QCOMPARE(items.at(0).toObject().value("note").toString(), QStringLiteral("الوحدة الأولى"));
    QCOMPARE(items.at(1).toObject().value("day").toString(), QStringLiteral("الاثنين"));
    // The push went to the section's one student with an app account, naming the timetable.
    const auto pushes = pushesFrom(w.manager.uid);
    QCOMPARE(pushes.size(), 1);
    QCOMPARE(pushes.first().first, (QJsonArray{w.studentA.uid}));
    QCOMPARE(pushes.first().second.value("examScheduleId").toString(), doc.value("_documentId").toString());
    QCOMPARE(pushes.first().second.value("type").toString(), QStringLiteral("examScheduleUpdate"));
    // The editor now edits the stored timetable: a second save updates it instead of writing another.
    QCOMPARE(panel->editedId(), std::optional<QString>(doc.value("_documentId").toString()));
    QCOMPARE(panel->saveButton()->text(), QStringLiteral("تحديث وإرسال"));
    QVERIFY(panel->newButton()->isVisibleTo(panel));
    QVERIFY(apptest::waitUntil([&] { return panel->completedBox(0)->isVisibleTo(panel); }));
    QVERIFY(apptest::waitUntil([&] { return panel->savedCards().size() == 1; }));
    panel->titleField()->setText(QStringLiteral("الشهر الأول"));
    QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return timetablesOf(w.school).value(0).value("title").toString() == QStringLiteral("الشهر الأول"); },
                               15000));
    QCOMPARE(timetablesOf(w.school).size(), 1);

    // The quiz tab is a fresh panel that does not list the exam timetable; back on the exam tab it is listed again.
    // The old panel is deleted at once, so the new one may take its address: judge by the old one's end and the type.
    const QPointer<ManagerExamSchedulePanel> examTab = panel;
    QTest::mouseClick(page->findChild<QPushButton *>("mode_quiz"), Qt::LeftButton);
    ManagerExamSchedulePanel *quiz = page->examPanel();
    QVERIFY(quiz && examTab.isNull());
    QCOMPARE(quiz->scheduleType(), QStringLiteral("quiz"));
    QVERIFY(chooseClass(quiz, w.secA));
    QVERIFY(!quiz->editedId());
    QCOMPARE(quiz->savedList().size(), 0);
    QTest::mouseClick(page->findChild<QPushButton *>("mode_exam"), Qt::LeftButton);
    QVERIFY(chooseClass(page->examPanel(), w.secA));
    QVERIFY(apptest::waitUntil([&] { return page->examPanel()->savedList().size() == 1; }));
    // The other section lists nothing.
    page->examPanel()->chooseSection(w.secB);
    QCOMPARE(page->examPanel()->savedList().size(), 0);
}

void TestExamSchedulePanels::tickAndDelete()
{
    const World &w = world();
    signIn(w.manager);
    const QJsonArray items{examItem("2026-04-01", QStringLiteral("الأربعاء"), "1/4/2026", QStringLiteral("الفيزياء"), QStringLiteral("الحصة الأولى"), {}),
                           examItem("2026-04-05", QStringLiteral("الأحد"), "5/4/2026", QStringLiteral("الكيمياء"), QStringLiteral("الحصة الثانية"), {})};
    const QString older = seedTimetable(w, "exam", w.secB, QStringLiteral("الفصل الأول"), "2026-01-01T08:00:00.000Z", items);
    const QString newer = seedTimetable(w, {}, w.secB, QStringLiteral("الفصل الثاني"), "2026-02-01T08:00:00.000Z", items);
    auto *panel = new ManagerExamSchedulePanel(w.school, kSchoolName, "exam");
    TestNavigator nav(panel);
    QVERIFY(chooseClass(panel, w.secB));
    QVERIFY(apptest::waitUntil([&] { return panel->savedList().size() == 2; }));
    QCOMPARE(panel->savedCards().first()->property("scheduleId").toString(), newer);  // newest first; no type: exam
    panel->loadForEdit(newer, panel->savedList().first());
    QCOMPARE(panel->rows().size(), 2);
    QCOMPARE(panel->titleField()->text(), QStringLiteral("الفصل الثاني"));

    // A tick stores the editor's rows as they are (an unsaved edit included, an incomplete row left out), not the title.
    panel->subjectField(1)->setText(QStringLiteral("الكيمياء العضوية"));
    panel->titleField()->setText(QStringLiteral("لم يحفظ"));
    panel->addRow();
    QTest::mouseClick(panel->completedBox(0), Qt::LeftButton);
    QCOMPARE(panel->rows().at(0).completed, true);
    QVERIFY(apptest::waitUntil([&] { return said(nav.top(), ManagerExamSchedulePanel::completedMessage); }, 15000));
    QJsonObject stored = AccessHarness::dataOf("exam_schedules/" + newer);
    QCOMPARE(stored.value("title").toString(), QStringLiteral("الفصل الثاني"));
    QCOMPARE(stored.value("items").toArray().size(), 2);
    QCOMPARE(stored.value("items").toArray().at(0).toObject().value("isCompleted").toBool(), true);
    QCOMPARE(stored.value("items").toArray().at(1).toObject().value("subjectName").toString(), QStringLiteral("الكيمياء العضوية"));
    QVERIFY(panel->undoButton(0)->isVisibleTo(panel));
    apptest::spin(500);
    panel->undoButton(0)->click();
    QVERIFY2(apptest::waitUntil([&] { return said(nav.top(), ManagerExamSchedulePanel::uncompletedMessage); }, 15000),
             qPrintable(SeftaMessageBar::of(nav.top())->history().join(" / ")));
    QCOMPARE(AccessHarness::dataOf("exam_schedules/" + newer).value("items").toArray().at(0).toObject().value("isCompleted").toBool(), false);

    // Deleting another timetable leaves the editor; "إلغاء" deletes nothing; deleting the open one empties it.
    panel->deleteSchedule(older);
    QPushButton *cancel = nullptr;
    QVERIFY(apptest::waitUntil([&] { return nav.navigator.topModal() && (cancel = nav.navigator.topModal()->content()->findChild<QPushButton *>("cancel")); }));
    QTest::mouseClick(cancel, Qt::LeftButton);
    apptest::spin(300);
    QVERIFY(AccessHarness::exists("exam_schedules/" + older));
    panel->deleteSchedule(older);
    QPushButton *confirm = nullptr;
    QVERIFY(apptest::waitUntil([&] { return nav.navigator.topModal() && (confirm = nav.navigator.topModal()->content()->findChild<QPushButton *>("confirm")); }));
    QTest::mouseClick(confirm, Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return !AccessHarness::exists("exam_schedules/" + older); }, 15000));
    QCOMPARE(panel->editedId(), std::optional<QString>(newer));
    QVERIFY(apptest::waitUntil([&] { return panel->savedList().size() == 1; }));
    panel->deleteSchedule(newer);
    QVERIFY(apptest::waitUntil([&] { return nav.navigator.topModal() && (confirm = nav.navigator.topModal()->content()->findChild<QPushButton *>("confirm")); }));
    QTest::mouseClick(confirm, Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return !panel->editedId(); }, 15000));
    QVERIFY(panel->rows().isEmpty());
    QVERIFY(panel->titleField()->text().isEmpty());
}

void TestExamSchedulePanels::committeePageSavesWithClassesFromTheServer()
{
    const World &w = world();
    signIn(w.committee);
    auto *page = new ExamSchedulePage(w.school, QString(), "quiz");
    TestNavigator nav(page);
    ManagerExamSchedulePanel *panel = page->panel();
    QVERIFY(chooseClass(panel, w.secB));
    QCOMPARE(panel->gradeNames(), (QStringList{QStringLiteral("الأول المتوسط"), kGrade}));
    panel->titleField()->setText(QStringLiteral("كوزات الأسبوع الأول"));
    panel->addRow();
    fillRow(panel, 0, QDate(2026, 3, 3), QStringLiteral("الحصة الرابعة"), QStringLiteral("الإنكليزي"));
    QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return said(page, ManagerExamSchedulePanel::savedMessage); }, 15000));
    const std::optional<QString> id = panel->editedId();
    QVERIFY(id);
    const QJsonObject doc = AccessHarness::dataOf("exam_schedules/" + *id);
    QCOMPARE(doc.value("scheduleType").toString(), QStringLiteral("quiz"));
    QCOMPARE(doc.value("schoolName").toString(), QString());
    QCOMPARE(doc.value("sectionName").toString(), QStringLiteral("ب"));
    const auto pushes = pushesFrom(w.committee.uid);
    QCOMPARE(pushes.size(), 1);
    QCOMPARE(pushes.first().first, (QJsonArray{w.studentB.uid}));
    QCOMPARE(pushes.first().second.value("senderRole").toString(), QStringLiteral("manager"));

    // A manager of another school gets no classes and says so; nothing waits forever.
    signIn(w.otherManager);
    auto *foreign = new ExamSchedulePage(w.school, QString(), "exam");
    TestNavigator nav2(foreign);
    QVERIFY(apptest::waitUntil([&] { return foreign->findChild<QLabel *>("classesState")->isVisibleTo(foreign); }, 15000));
    QVERIFY(foreign->findChild<QLabel *>("classesState")->text().startsWith(ManagerExamSchedulePanel::classesFailedPrefix));
    QVERIFY(!foreign->panel()->hasClasses());
}

void TestExamSchedulePanels::timetableTakenAwayFailsTheSave()
{
    const World &w = world();
    signIn(w.manager);
    const QJsonArray items{examItem("2026-05-03", QStringLiteral("الأحد"), "3/5/2026", QStringLiteral("التاريخ"), QStringLiteral("الحصة الأولى"), {})};
    const QString id = seedTimetable(w, "exam", w.secA, QStringLiteral("نهاية السنة"), "2026-05-01T08:00:00.000Z", items);
    auto *panel = new ManagerExamSchedulePanel(w.school, kSchoolName, "exam");
    TestNavigator nav(panel);
    QVERIFY(chooseClass(panel, w.secA));
    QVERIFY(apptest::waitUntil([&] {
        for (const QJsonObject &d : panel->savedList())
            if (d.value("_documentId").toString() == id)
                return true;
        return false;
    }));
    QJsonObject data;
    for (const QJsonObject &d : panel->savedList())
        if (d.value("_documentId").toString() == id)
            data = d;
    panel->loadForEdit(id, data);
    // The timetable moves to another school under the editor: the save and the tick are refused and nothing changes.
    QJsonObject moved = AccessHarness::dataOf("exam_schedules/" + id);
    moved.insert("schoolId", w.otherSchool);
    AccessHarness::seed("exam_schedules", id, moved);
    const int pushesBefore = pushesFrom(w.manager.uid).size();
    QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
    QVERIFY(apptest::waitUntil(
        [&] { return said(nav.top(), ManagerExamSchedulePanel::saveFailedPrefix + QStringLiteral("هذا الجدول لا يتبع المدرسة الحالية")); }, 15000));
    QCOMPARE(panel->editedId(), std::optional<QString>(id));
    QVERIFY(!panel->isSaving());
    QVERIFY(panel->saveButton()->isEnabled());
    QTest::mouseClick(panel->completedBox(0), Qt::LeftButton);
    QVERIFY(apptest::waitUntil(
        [&] { return said(nav.top(), ManagerExamSchedulePanel::completionFailedPrefix + QStringLiteral("هذا الجدول لا يتبع المدرسة الحالية")); },
        15000));
    QCOMPARE(panel->rows().at(0).completed, false);  // the tick is taken back
    QCOMPARE(AccessHarness::dataOf("exam_schedules/" + id), moved);
    QCOMPARE(pushesFrom(w.manager.uid).size(), pushesBefore);
}

void TestExamSchedulePanels::refusedPushKeepsTheSavedTimetable()
{
    const World &w = world();
    // A section whose one app account belongs to another school: the server refuses the push to it.
    const QString secD = w.secA + "-D";
    seedSectionStudent("esp-stD-", w.school, kGrade, secD, QStringLiteral("طالبة منقولة"),
                       {{"sectionName", QStringLiteral("د")}, {"userUid", w.otherManager.uid}});
    signIn(w.manager);
    auto *panel = new ManagerExamSchedulePanel(w.school, kSchoolName, "exam");
    TestNavigator nav(panel);
    QVERIFY(chooseClass(panel, secD));
    panel->titleField()->setText(QStringLiteral("امتحانات الشعبة د"));
    panel->addRow();
    fillRow(panel, 0, QDate(2026, 4, 12), QStringLiteral("الحصة الأولى"), QStringLiteral("الرياضيات"));
    QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return said(nav.top(), ManagerExamSchedulePanel::savedWithoutPushMessage); }, 15000));
    // The timetable is stored and the editor edits it: saving again updates it instead of writing a second one.
    QList<QJsonObject> ofD;
    for (const QJsonObject &d : timetablesOf(w.school))
        if (d.value("sectionId").toString() == secD)
            ofD << d;
    QCOMPARE(ofD.size(), 1);
    QCOMPARE(panel->editedId(), std::optional<QString>(ofD.first().value("_documentId").toString()));
    QVERIFY(!said(nav.top(), ManagerExamSchedulePanel::savedMessage));
    panel->titleField()->setText(QStringLiteral("امتحانات الشعبة د - معدل"));
    QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return SeftaMessageBar::of(nav.top())->history().count(ManagerExamSchedulePanel::savedWithoutPushMessage)
                                            + SeftaMessageBar::of(nav.top())->pending().count(ManagerExamSchedulePanel::savedWithoutPushMessage) == 2; },
                               15000));
    int count = 0;
    for (const QJsonObject &d : timetablesOf(w.school))
        if (d.value("sectionId").toString() == secD) {
            ++count;
            QCOMPARE(d.value("title").toString(), QStringLiteral("امتحانات الشعبة د - معدل"));
        }
    QCOMPARE(count, 1);
}

void TestExamSchedulePanels::studentPanelOpensRequestedOrNewest()
{
    const World &w = world();
    const QJsonArray items{examItem("2026-06-09", QStringLiteral("الثلاثاء"), " 9/6/2026 ", QStringLiteral("الفيزياء"), QStringLiteral("الحصة الثانية"), QString()),
                           examItem("2026-06-01", QStringLiteral("الاثنين"), QString(), QStringLiteral("الرياضيات"), QString(), QStringLiteral("الفصل الأول كاملاً"))};
    const QString first = seedTimetable(w, "exam", w.secA, QStringLiteral("امتحانات حزيران"), "2026-06-01T08:00:00.000Z", items);
    const QString latest = seedTimetable(w, "exam", w.secA, QStringLiteral("امتحانات تموز"), "2026-07-01T08:00:00.000Z", items);
    const QString quizId = seedTimetable(w, "quiz", w.secA, QStringLiteral("كوز"), "2026-08-01T08:00:00.000Z", items);
    // Only these three stand for section A (the manager's tests saved others).
    for (const QJsonObject &d : timetablesOf(w.school)) {
        const QString docId = d.value("_documentId").toString();
        if (d.value("sectionId").toString() == w.secA && docId != first && docId != latest && docId != quizId)
            AccessHarness::seed("exam_schedules", docId, QJsonObject{{"_deleted", true}});
    }
    signIn(w.studentA);
    const QJsonObject profile{{"schoolId", w.school}, {"gradeName", kGrade}, {"sectionId", w.secA}, {"sectionName", QStringLiteral("أ")}};

    // From a notice: the page opens on the exam tab with the requested timetable.
    auto *page = new StudentSchedulePage(profile, " " + first + " ");
    TestNavigator nav(page);
    QCOMPARE(page->mode(), QStringLiteral("exam"));
    QVERIFY(apptest::waitUntil([&] { return page->examPanel() && page->examPanel()->view() == StudentExamSchedulePanel::View::Details; }, 15000));
    StudentExamSchedulePanel *panel = page->examPanel();
    QCOMPARE(panel->selectedId(), std::optional<QString>(first));
    // Items in date order; the date text trimmed, else the date; lesson and material only when given.
    QCOMPARE(panel->details()->lines(),
             (QStringList{QStringLiteral("الرياضيات|الاثنين|1/6/2026||الفصل الأول كاملاً"), QStringLiteral("الفيزياء|الثلاثاء|9/6/2026|الحصة الثانية|")}));
    // "كل الجداول": the list, newest first; a new list does not reopen a timetable by itself.
    QTest::mouseClick(panel->findChild<QPushButton *>("allSchedules"), Qt::LeftButton);
    QCOMPARE(panel->view(), StudentExamSchedulePanel::View::List);
    QCOMPARE(panel->listLines().first(), QStringLiteral("امتحانات تموز|2 مادة  •  ") + kGrade + QStringLiteral(" • أ"));
    QCOMPARE(panel->timetables().size(), 2);  // not the quiz timetable
    AccessHarness::seed("exam_schedules", first, AccessHarness::dataOf("exam_schedules/" + first));
    apptest::spin(1500);
    QCOMPARE(panel->view(), StudentExamSchedulePanel::View::List);
    panel->openTimetable(panel->timetables().first());
    QCOMPARE(panel->selectedId(), std::optional<QString>(latest));

    // The quiz tab is a fresh panel; a requested id of the other type opens the newest of this type.
    const QPointer<StudentExamSchedulePanel> examTab = panel;
    page->setMode("quiz");
    QVERIFY(page->examPanel() && examTab.isNull());
    QCOMPARE(page->examPanel()->scheduleType(), QStringLiteral("quiz"));
    QVERIFY(apptest::waitUntil([&] { return page->examPanel()->view() == StudentExamSchedulePanel::View::Details; }, 15000));
    QCOMPARE(page->examPanel()->selectedId(), std::optional<QString>(quizId));

    // A student of the other section has none: the empty state; the first timetable for them opens by itself.
    signIn(w.studentB);
    const QJsonObject profileB{{"schoolId", w.school}, {"gradeName", kGrade}, {"sectionId", w.secB}, {"sectionName", QStringLiteral("ب")}};
    auto *other = new StudentExamSchedulePanel(profileB, latest, "exam");
    TestNavigator nav2(other);
    QVERIFY(apptest::waitUntil([&] { return other->view() != StudentExamSchedulePanel::View::Loading; }, 15000));
    for (const QJsonObject &d : other->timetables())  // earlier tests may have left section B timetables; take them away
        AccessHarness::seed("exam_schedules", d.value("_documentId").toString(), QJsonObject{{"_deleted", true}});
    QVERIFY2(apptest::waitUntil([&] { return other->view() == StudentExamSchedulePanel::View::Empty; }, 15000),
             qPrintable(QString::number(int(other->view())) + other->errorText() + QString::number(other->timetables().size())));
    const QString forB = seedTimetable(w, "exam", w.secB, QStringLiteral("امتحانات الشعبة ب"), "2026-03-01T08:00:00.000Z", items);
    QVERIFY(apptest::waitUntil([&] { return other->view() == StudentExamSchedulePanel::View::Details; }, 15000));
    QCOMPARE(other->selectedId(), std::optional<QString>(forB));
    // A profile without a school sees the empty state.
    auto *noSchool = new StudentExamSchedulePanel(QJsonObject{{"gradeName", kGrade}, {"sectionId", w.secB}}, {}, "exam");
    TestNavigator nav3(noSchool);
    QVERIFY(apptest::waitUntil([&] { return noSchool->view() == StudentExamSchedulePanel::View::Empty; }, 15000));
}

void TestExamSchedulePanels::studentWeekMotion()
{
    const World &w = world();
    signIn(w.studentA);
    const QJsonObject profile{{"schoolId", w.school}, {"gradeName", kGrade}, {"sectionId", w.secA}, {"sectionName", QStringLiteral("أ")}};
    // Offscreen the page stands still: no motion runs and nothing is painted through an effect.
    {
        auto *page = new StudentSchedulePage(profile);
        TestNavigator nav(page);
        QVERIFY(apptest::waitUntil([&] { return page->hasList(); }, 15000));
        QVERIFY(ScheduleMotion::running(page).isEmpty());
        QVERIFY(!page->headerIcon()->graphicsEffect());
    }
    // With motion on: the icon pulses, the message card grows in, a day change slides the content in; finishing
    // brings everything to its place and leaves only the pulse's absence.
    ScheduleMotion::setEnabled(true);
    auto *page = new StudentSchedulePage(profile);
    TestNavigator nav(page);
    QVERIFY(apptest::waitUntil([&] { return page->hasList(); }, 15000));
    QVERIFY(qobject_cast<ScheduleMotionEffect *>(page->headerIcon()->graphicsEffect()));
    QWidget *message = page->findChild<QWidget *>("message");
    QVERIFY(message);
    auto *grow = qobject_cast<ScheduleMotionEffect *>(message->graphicsEffect());
    QVERIFY(grow);
    QVERIFY(grow->scale() < 1.0);
    page->selectDay((page->selectedDay() + 1) % 6);
    QVERIFY(ScheduleMotion::running(page).size() >= 2);
    ScheduleMotion::finish(page);
    ScheduleMotion::setEnabled(std::nullopt);
    QVERIFY(ScheduleMotion::running(page).isEmpty());
    QVERIFY(!page->headerIcon()->graphicsEffect());
    QVERIFY(!page->dayContent()->graphicsEffect());
}

QTEST_MAIN(TestExamSchedulePanels)
#include "test_exam_schedule_panels.moc"
