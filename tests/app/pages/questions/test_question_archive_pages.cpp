// The question archive pages as the committee reaches them through the route registry, against the local backend and
// its media service: the teachers and their courses with the search, the upload dialog (its refusals, one page saved
// as one record), the course's page with the exam period, the preview of its pages, and the period's deletion; each
// page at the three window sizes.

#include "png_bytes.h"
#include "access_harness.h"
#include "app_test_support.h"
#include "page_layout_check.h"
#include "question_test_support.h"

#include "pages/questions/exam_teacher_question_archive_page.h"
#include "pages/questions/exam_teacher_question_subject_page.h"
#include "widgets/questions/archive_page_view.h"
#include "pages/questions/question_archive_compare_page.h"
#include "pages/questions/question_archive_manage_dialog.h"
#include "pages/questions/question_archive_preview_page.h"
#include "pages/questions/question_archive_upload_dialog.h"
#include "platform/image_picker.h"
#include "sefta_app_routes.h"
#include "services/backend/backend_client.h"
#include "services/lessons/lesson_media_service.h"
#include "services/questions/exam_question_archive_service.h"
#include "shell/routes/committee_routes.h"
#include "shell/routes/question_routes.h"
#include "widgets/common/sefta_expandable_card.h"
#include "widgets/common/sefta_layout_kit.h"

#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace sefta::test;

namespace {

struct World
{
    QString school;
    HarnessUser committee, teacher, idle;
    QJsonObject profile;
};

World &world()
{
    static World w;
    return w;
}

void choose(QComboBox *box, const QString &data)
{
    const int index = box->findData(data);
    QVERIFY2(index >= 0, qPrintable(data));
    box->setCurrentIndex(index);
    emit box->activated(index);
}

QByteArray png() { return pngBytes(QSize(900, 1200), QColor(250, 250, 240)); }

// The live button of that name (a redraw leaves the old rows until the next turn of the event loop).
QToolButton *liveButton(QWidget *root, const QString &name)
{
    QToolButton *found = nullptr;
    for (QToolButton *b : root->findChildren<QToolButton *>(name))
        if (b->isEnabled() && b->isVisibleTo(root))
            found = b;
    return found;
}

template <typename T>
T *findPage(SeftaAppNavigator *nav)
{
    T *found = nullptr;
    apptest::waitUntil([&] { return (found = nav->findChild<T *>()) != nullptr; }, 10000);
    return found;
}

} // namespace

class TestQuestionArchivePages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SeftaLayoutCheck::useProgramTheme();
        apptest::initSharedClient();
        seftaRegisterAllRoutes();
        World &w = world();
        w.school = "archive-pages-" + uniqueSuffix();
        const QString name = QStringLiteral("إعدادية الكرخ");
        AccessHarness::seed("schools", w.school, {{"name", name}});
        w.profile = {{"role", "examCommittee"}, {"fullName", QStringLiteral("لجنة الكرخ")}, {"schoolIds", QJsonArray{w.school}},
                     {"schoolNames", QJsonArray{name}}};
        w.committee = AccessHarness::makeUser(w.profile);
        auto section = [&](const QString &s) {
            return QJsonObject{{"schoolId", w.school}, {"schoolName", name}, {"subject", QStringLiteral("الكيمياء")},
                               {"gradeName", QStringLiteral("الخامس العلمي")}, {"sectionName", s}};
        };
        w.teacher = AccessHarness::makeUser({{"role", "teacher"}, {"fullName", QStringLiteral("أ. هدى الكيمياء")}, {"schoolIds", QJsonArray{w.school}},
                                             {"assignments", QJsonArray{section(QStringLiteral("أ")), section(QStringLiteral("ب"))}}});
        w.idle = AccessHarness::makeUser({{"role", "teacher"}, {"fullName", QStringLiteral("ب. مدرس جديد")}, {"schoolIds", QJsonArray{w.school}}});
        apptest::signIn(apptest::DbUser{w.committee.uid, QString(), w.committee.token});
        LessonMediaService::Connection c;
        c.baseAddress = Backend::shared().endpoint + QStringLiteral("/media/v1");
        c.transport = &SeftaBackend::client().transport();
        c.session = &SeftaBackend::client();
        c.allowLoopbackHttp = true;
        LessonMediaService::setConnection(c);
        ImagePicker::setInstance(std::make_unique<FixedImagePicker>(ChosenImage{png(), QStringLiteral("/home/lajna/ورقة.png")}));
    }

    void cleanupTestCase()
    {
        ImagePicker::setInstance(nullptr);
        LessonMediaService::setConnection(std::nullopt);
    }

    void uploadBrowsePreviewDelete()
    {
        const World &w = world();
        SeftaLayoutHost host(SeftaRoutes::create(SeftaCommitteeRoutes::questionArchive, {w.profile}));
        SeftaAppNavigator &nav = *host.navigator();
        QWidget *home = host.page();
        QVERIFY(apptest::waitUntil([&] { return home->findChild<QWidget *>("teacher_" + w.teacher.uid) != nullptr; }, 15000));
        auto *card = home->findChild<SeftaExpandableCard *>("teacher_" + w.teacher.uid);
        // Two sections of one subject and grade: one course.
        QVERIFY(shows(card, QStringLiteral("1 مادة/صف • 0 أرشيف")));
        QVERIFY(shows(home->findChild<QWidget *>("teacher_" + w.idle.uid), QStringLiteral("0 مادة/صف • 0 أرشيف")));
        // The search: trimmed and any case; nobody matching says so.
        home->findChild<QLineEdit *>("search")->setText(QStringLiteral("  هدى "));
        QVERIFY(apptest::waitUntil([&] { return !shows(home, QStringLiteral("ب. مدرس جديد")); }));
        QVERIFY(apptest::waitUntil([&] { return shows(home, QStringLiteral("أ. هدى الكيمياء")); }));
        home->findChild<QLineEdit *>("search")->setText(QStringLiteral("لا أحد"));
        QVERIFY(apptest::waitUntil([&] { return shows(home, QStringLiteral("لا يوجد مدرسون مطابقون")); }));
        home->findChild<QLineEdit *>("search")->setText(QString());
        QVERIFY(apptest::waitUntil([&] { return shows(home, QStringLiteral("ب. مدرس جديد")); }));
        keepScreen(home, "archive_home");
        SEFTA_VERIFY_LAYOUT(home);

        // The upload dialog offers every teacher; with two nothing is chosen.
        home->findChild<QPushButton *>("uploadArchive")->click();
        QVERIFY(apptest::waitUntil([&] { return inModal<QPushButton>(nav, "saveArchive") != nullptr; }));
        auto *dialog = nav.topModal()->content();
        QCOMPARE(dialog->findChild<QComboBox *>("teacher")->count(), 2);
        QCOMPARE(dialog->findChild<QComboBox *>("teacher")->currentIndex(), -1);
        dialog->findChild<QPushButton *>("saveArchive")->click();
        QVERIFY(apptest::waitUntil([&] { return noticeOn(nav) == QStringLiteral("اختر المدرس والمادة/الصف"); }));
        closeNotice(nav);
        QVERIFY(apptest::waitUntil([&] { return inModal<QPushButton>(nav, "saveArchive") != nullptr; }));
        choose(dialog->findChild<QComboBox *>("teacher"), w.teacher.uid);
        QComboBox *course = dialog->findChild<QComboBox *>("course");
        QCOMPARE(course->count(), 1);
        choose(course, course->itemData(0).toString());
        dialog->findChild<QLineEdit *>("examLabel")->setText(QStringLiteral("امتحان الشهر الاول"));
        dialog->findChild<QLineEdit *>("academicYear")->setText("2024-2025");
        dialog->findChild<QPushButton *>("saveArchive")->click();
        QVERIFY(apptest::waitUntil([&] { return noticeOn(nav) == QStringLiteral("اختر صورة واحدة على الأقل"); }));
        closeNotice(nav);
        QVERIFY(apptest::waitUntil([&] { return inModal<QPushButton>(nav, "saveArchive") != nullptr; }));
        dialog->findChild<QPushButton *>("pickPages")->click();
        QVERIFY(apptest::waitUntil([&] { return shows(dialog, QStringLiteral("تم اختيار 1 صفحة لهذا الامتحان")); }));
        QVERIFY(apptest::waitUntil([&] { return shows(dialog, QStringLiteral("ورقة.png")); }));
        keepScreen(home, "archive_upload");
        QVERIFY(!shows(dialog, QStringLiteral("/home/lajna")));
        SEFTA_VERIFY_LAYOUT(home);
        dialog->findChild<QPushButton *>("saveArchive")->click();
        QVERIFY(apptest::waitUntil([&] { return !nav.topModal(); }, 30000));
        QVERIFY(apptest::waitUntil([&] { return home->findChild<QLabel *>("archiveCount")->text() == QStringLiteral("1"); }, 15000));
        const QList<QJsonObject> stored = apptest::await(ExamQuestionArchiveService::listForSchools({w.school}));
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().value("teacherUid").toString(), w.teacher.uid);
        QCOMPARE(stored.first().value("examLabel").toString(), QStringLiteral("امتحان الشهر الاول"));

        // The course opens its page: one year, one period "الشهر الأول" of one page.
        QVERIFY(apptest::waitUntil([&] {
            card = home->findChild<SeftaExpandableCard *>("teacher_" + w.teacher.uid);
            return card && shows(card, QStringLiteral("1 مادة/صف • 1 أرشيف"));
        }));
        card->setOpen(true);
        QWidget *row = nullptr;
        QVERIFY(apptest::waitUntil([&] {
            row = card->findChild<QWidget *>(QStringLiteral("course_") + w.school + QStringLiteral("|الكيمياء|الخامس العلمي"));
            return row != nullptr;
        }));
        QVERIFY(shows(row, QStringLiteral("1 محفوظ")));
        tap(row);
        auto *subject = findPage<ExamTeacherQuestionSubjectPage>(&nav);
        QVERIFY(subject);
        QVERIFY(apptest::waitUntil([&] { return shows(subject, QStringLiteral("الشهر الأول")); }, 15000));
        QVERIFY(shows(subject, QStringLiteral("1 فترات محفوظة • 1 صفحة")));
        keepScreen(home, "archive_home_under");
        keepScreen(subject, "archive_subject");
        SEFTA_VERIFY_LAYOUT(subject);

        // The period's preview: one page, no position, the image read from the media service.
        QWidget *open = subject->findChild<QWidget *>("openPeriod");
        tap(open);
        auto *preview = findPage<QuestionArchivePreviewPage>(&nav);
        QVERIFY(preview);
        QCOMPARE(preview->pageCount(), 1);
        QVERIFY(shows(preview, QStringLiteral("1 صورة محفوظة لنفس الامتحان")));
        QVERIFY(apptest::waitUntil([&] {
            ArchivePageView *image = preview->pageView();
            return image && image->hasImage() && image->pictureRect().width() > 60;
        }, 15000));
        keepScreen(preview, "archive_preview");
        SEFTA_VERIFY_LAYOUT(preview);
        nav.pop();
        QVERIFY(apptest::waitUntil([&] { return subject->isVisible(); }, 5000));

        // Deleting the period.
        subject->findChild<QPushButton *>("deletePeriod")->click();
        QVERIFY(apptest::waitUntil([&] { return inModal<QPushButton>(nav, "confirm") != nullptr; }));
        QVERIFY(shows(nav.topModal(), QStringLiteral("سيتم حذف كل صفحات \"الشهر الأول\" للسنة 2024-2025 من الأرشيف. هل تريد المتابعة؟")));
        inModal<QPushButton>(nav, "confirm")->click();
        QVERIFY(apptest::waitUntil([&] { return noticeOn(nav) == QStringLiteral("تم حذف الأسئلة من الأرشيف"); }, 15000));
        closeNotice(nav);
        QVERIFY(apptest::waitUntil([&] { return shows(subject, QStringLiteral("لا توجد أسئلة محفوظة لهذه المادة بعد")); }, 15000));
        QVERIFY(apptest::await(ExamQuestionArchiveService::listForSchools({w.school})).isEmpty());
    }

    void managingPages()
    {
        // One exam spread over two records of 3 and 2 pages.
        const World &w = world();
        const QJsonObject course{{"schoolId", w.school}, {"schoolName", QStringLiteral("إعدادية الكرخ")}, {"subjectId", ""},
                                 {"subjectName", QStringLiteral("الكيمياء")}, {"gradeId", ""}, {"gradeName", QStringLiteral("الخامس العلمي")}};
        auto images = [](const QStringList &names) {
            QJsonArray out;
            for (const QString &n : names)
                out.append(QJsonObject{{"url", "https://media.example/" + n + ".jpg"}, {"key", n}, {"name", n + ".jpg"}, {"sizeBytes", 10}});
            return out;
        };
        QJsonObject base = course;
        base.insert("teacherUid", w.teacher.uid);
        base.insert("teacherName", QStringLiteral("أ. هدى الكيمياء"));
        base.insert("academicYear", "2023-2024");
        base.insert("examLabel", QStringLiteral("نصف السنة"));
        QJsonObject first = base, second = base;
        first.insert("images", images({"p1", "p2", "p3"}));
        first.insert("createdAt", "2024-01-01T00:00:00.000Z");
        second.insert("images", images({"p4", "p5"}));
        second.insert("createdAt", "2024-01-02T00:00:00.000Z");
        const QString firstId = ExamQuestionArchiveService::newDocumentId();
        apptest::await(ExamQuestionArchiveService::create(firstId, first));
        const QString secondId = ExamQuestionArchiveService::newDocumentId();
        apptest::await(ExamQuestionArchiveService::create(secondId, second));

        QJsonObject teacher{{"uid", w.teacher.uid}, {"_documentId", w.teacher.uid}, {"fullName", QStringLiteral("أ. هدى الكيمياء")}};
        SeftaLayoutHost host(SeftaRoutes::create(SeftaQuestionRoutes::archiveSubject, {w.profile, {w.school}, teacher, course}));
        SeftaAppNavigator &nav = *host.navigator();
        QWidget *subject = host.page();
        QVERIFY(apptest::waitUntil([&] { return shows(subject, QStringLiteral("5 صفحة")); }, 15000));
        subject->findChild<QPushButton *>("managePages")->click();
        QuestionArchiveManageDialog *dialog = nullptr;
        QVERIFY(apptest::waitUntil([&] {
            dialog = nav.topModal() ? qobject_cast<QuestionArchiveManageDialog *>(nav.topModal()->content()) : nullptr;
            return dialog != nullptr;
        }));
        QCOMPARE(dialog->pages().size(), 5);
        keepScreen(subject, "archive_manage");
        SEFTA_VERIFY_LAYOUT(subject);

        // The records come newest first (p4 p5 | p1 p2 p3). Page 2: after the confirmation that record keeps one page.
        QVERIFY(apptest::waitUntil([&] { return liveButton(dialog, "delete_1") != nullptr; }));
        liveButton(dialog, "delete_1")->click();
        QVERIFY(apptest::waitUntil([&] { return inModal<QPushButton>(nav, "confirm") != nullptr; }));
        inModal<QPushButton>(nav, "confirm")->click();
        QVERIFY(apptest::waitUntil([&] { return dialog->status() == QStringLiteral("تم حذف الصفحة"); }, 15000));
        QCOMPARE(dialog->pages().size(), 4);
        auto storedImages = [&](const QString &id) {
            QStringList keys;
            for (const QJsonObject &r : apptest::await(ExamQuestionArchiveService::listForSchools({w.school})))
                if (r.value("_documentId").toString() == id)
                    for (const QJsonObject &i : ExamQuestionArchiveService::imagesOf(r))
                        keys << i.value("key").toString();
            return keys;
        };
        QCOMPARE(storedImages(secondId), QStringList{"p4"});

        // Page 3 (p2) replaced in its place by a picked image, uploaded to the media service.
        QVERIFY(apptest::waitUntil([&] { return liveButton(dialog, "replace_2") != nullptr; }));
        liveButton(dialog, "replace_2")->click();
        QVERIFY2(apptest::waitUntil([&] { return dialog->status() == QStringLiteral("تم استبدال الصفحة بنجاح"); }, 30000), qPrintable(dialog->status()));
        const QStringList keys = storedImages(firstId);
        QCOMPARE(keys.size(), 3);
        QCOMPARE(keys.at(0), QStringLiteral("p1"));
        QVERIFY(keys.at(1) != QStringLiteral("p2") && !keys.at(1).isEmpty());
        QCOMPARE(keys.at(2), QStringLiteral("p3"));

        // The last page of the newer record: the record goes.
        QVERIFY(apptest::waitUntil([&] { return liveButton(dialog, "delete_0") != nullptr; }));
        liveButton(dialog, "delete_0")->click();
        QVERIFY(apptest::waitUntil([&] { return inModal<QPushButton>(nav, "confirm") != nullptr; }));
        inModal<QPushButton>(nav, "confirm")->click();
        QVERIFY(apptest::waitUntil([&] { return dialog->pages().size() == 3; }, 15000));
        QCOMPARE(dialog->status(), QStringLiteral("تم حذف الصفحة"));
        QVERIFY(storedImages(secondId).isEmpty());
        dialog->findChild<QPushButton *>("done")->click();
        QVERIFY(apptest::waitUntil([&] { return shows(subject, QStringLiteral("3 صفحة")); }, 15000));

        // The same exam of an earlier year: the two are compared side by side.
        QJsonObject older = base;
        older.insert("academicYear", "2022-2023");
        older.insert("examLabel", QStringLiteral("امتحان نصف السنه"));
        older.insert("images", images({"q1"}));
        apptest::await(ExamQuestionArchiveService::create(ExamQuestionArchiveService::newDocumentId(), older));
        auto *page = qobject_cast<ExamTeacherQuestionSubjectPage *>(subject);
        apptest::await(page->refresh());
        QVERIFY(apptest::waitUntil([&] { return shows(subject, QStringLiteral("2022-2023")); }, 15000));
        subject->findChild<QPushButton *>("pickComparison")->click();
        QVERIFY(apptest::waitUntil([&] { return inModal<QPushButton>(nav, "compare") != nullptr; }));
        QPushButton *compare = inModal<QPushButton>(nav, "compare");
        QCOMPARE(inModal<QComboBox>(nav, "periodLabel")->currentText(), QStringLiteral("نصف السنة"));
        QCOMPARE(inModal<QLabel>(nav, "yearCount")->text(), QStringLiteral("السنوات المتوفرة: 2"));
        QVERIFY(!compare->isEnabled());
        QCOMPARE(compare->text(), QStringLiteral("حدد امتحانين على الأقل"));
        inModal<QPushButton>(nav, "selectAll")->click();
        QVERIFY(compare->isEnabled());
        QCOMPARE(compare->text(), QStringLiteral("مقارنة المحدد (2)"));
        keepScreen(subject, "archive_picker");
        SEFTA_VERIFY_LAYOUT(subject);
        compare->click();
        QVERIFY(apptest::waitUntil([&] { return page->selection().size() == 2; }));
        QVERIFY(apptest::waitUntil([&] { return shows(subject, QStringLiteral("تم اختيار 2 امتحانات للمقارنة")); }));
        QPushButton *show = nullptr;
        QVERIFY(apptest::waitUntil([&] {
            for (QPushButton *b : subject->findChildren<QPushButton *>("showComparison"))
                if (b->isVisibleTo(subject))
                    show = b;
            return show != nullptr;
        }));
        show->click();
        auto *comparePage = findPage<QuestionArchiveComparePage>(&nav);
        QVERIFY(comparePage);
        QCOMPARE(comparePage->findChildren<QWidget *>("comparisonPanel").size(), 2);
        QVERIFY(shows(comparePage, QStringLiteral("مقارنة 2 اختيارات • مرر أفقياً بين السنوات والفترات")));
        keepScreen(comparePage, "archive_compare");
        SEFTA_VERIFY_LAYOUT(comparePage);
        QCOMPARE(QuestionArchiveComparePage::panelWidth(1200), 420);
        QCOMPARE(QuestionArchiveComparePage::panelWidth(400), 352);
        QCOMPARE(QuestionArchiveComparePage::panelWidth(300), 300);

        // Printing stops at a page that cannot be read (an address outside the media service) and says so.
        SeftaLayoutHost printing(SeftaRoutes::create(SeftaQuestionRoutes::archivePreview,
                                                     {QJsonObject{{"academicYear", "2022-2023"}, {"images", images({"x1", "x2"})}},
                                                      QStringLiteral("مدرس"), QStringLiteral("الكيمياء")}));
        auto *preview = qobject_cast<QuestionArchivePreviewPage *>(printing.page());
        QCOMPARE(preview->pageCount(), 2);
        QVERIFY(shows(preview, QStringLiteral("1/2")));
        preview->findChild<QToolButton *>("nextPage")->click();
        QVERIFY(shows(preview, QStringLiteral("2/2")));
        preview->findChild<QToolButton *>("print")->click();
        QVERIFY(apptest::waitUntil([&] { return messageOn(preview) == QStringLiteral("تعذر تجهيز الطباعة: تعذر تحميل إحدى الصور"); }, 15000));
        QVERIFY(preview->findChild<QToolButton *>("print")->isEnabled());
    }
};

QTEST_MAIN(TestQuestionArchivePages)
#include "test_question_archive_pages.moc"
