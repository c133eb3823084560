// The question archive pages as the committee reaches them through the route registry, against the local backend and
// its media service: the teachers and their courses with the search, the upload dialog (its refusals, one page saved
// as one record), the course's page with the exam period, the preview of its pages, and the period's deletion; each
// page at the three window sizes.

#include "access_harness.h"
#include "app_test_support.h"
#include "page_layout_check.h"
#include "page_test_support.h"

#include "pages/questions/exam_teacher_question_archive_page.h"
#include "pages/questions/exam_teacher_question_subject_page.h"
#include "pages/questions/question_archive_preview_page.h"
#include "pages/questions/question_archive_upload_dialog.h"
#include "platform/image_picker.h"
#include "sefta_app_routes.h"
#include "services/backend/backend_client.h"
#include "services/lessons/lesson_media_service.h"
#include "services/questions/exam_question_archive_service.h"
#include "shell/routes/committee_routes.h"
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

bool shows(QWidget *root, const QString &text)
{
    return root && seftaShownTexts(root).join(QLatin1Char('\n')).contains(text);
}

QString noticeOn(SeftaAppNavigator &nav)
{
    QLabel *label = inModal<QLabel>(nav, "noticeText");
    return label ? label->text() : QString();
}

void closeNotice(SeftaAppNavigator &nav)
{
    if (QPushButton *ok = inModal<QPushButton>(nav, "ok"))
        ok->click();
}

void tap(QWidget *w)
{
    const QPoint centre = w->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, w->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, w->mapToGlobal(centre), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QCoreApplication::sendEvent(w, &release);
}

void choose(QComboBox *box, const QString &data)
{
    const int index = box->findData(data);
    QVERIFY2(index >= 0, qPrintable(data));
    box->setCurrentIndex(index);
    emit box->activated(index);
}

QByteArray png()
{
    QImage image(900, 1200, QImage::Format_RGB32);
    image.fill(QColor(250, 250, 240));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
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
        SEFTA_VERIFY_LAYOUT(subject);

        // The period's preview: one page, no position, the image read from the media service.
        QWidget *open = subject->findChild<QWidget *>("openPeriod");
        tap(open);
        auto *preview = findPage<QuestionArchivePreviewPage>(&nav);
        QVERIFY(preview);
        QCOMPARE(preview->pageCount(), 1);
        QVERIFY(shows(preview, QStringLiteral("1 صورة محفوظة لنفس الامتحان")));
        QVERIFY(apptest::waitUntil([&] {
            auto *image = preview->findChild<QLabel *>("pageImage");
            return image && !image->pixmap().isNull() && image->pixmap().width() > 60;
        }, 15000));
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
};

QTEST_MAIN(TestQuestionArchivePages)
#include "test_question_archive_pages.moc"
