// The rules of the school tools that need no backend: what the settings panel loads and saves (closing, exemptions,
// the Instagram link, the plan deadline, the template checks), the distinguished students' values and checks, the
// Instagram invitation's reply, the feature links per role and the day-of-teachers rows.
#include "sefta_error_of.h"
#include "pages/school_admin/manager_distinguished_students_page.h"
#include "pages/school_admin/school_activity_panels.h"
#include "pages/school_admin/school_feature_links.h"
#include "services/distinguished/distinguished_students_service.h"
#include "services/school_runtime/school_daily_activity.h"
#include "services/school_runtime/school_settings_rules.h"
#include "services/student_home/instagram_prompt.h"
#include "widgets/distinguished/distinguished_widgets.h"
#include "widgets/common/sefta_image_cropper.h"

#include "core/sefta_error.h"
#include "services/backend/backend_errors.h"
#include "pdf_test_support.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QtTest>

namespace {

QByteArray pdfOf(QSizeF points, int pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(points, QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            writer.newPage();
        painter.drawText(QPointF(100, 100), QStringLiteral("page"));
    }
    painter.end();
    return bytes;
}

} // namespace

class TestSchoolTools : public QObject
{
    Q_OBJECT

private slots:
    void loadedClosing_data()
    {
        QTest::addColumn<QJsonObject>("settings");
        QTest::addColumn<QJsonObject>("school");
        QTest::addColumn<bool>("hasSchool");
        QTest::addColumn<int>("mode");
        QTest::newRow("never saved") << QJsonObject() << QJsonObject() << true << 0;
        QTest::newRow("closed on the school record only") << QJsonObject{{"manualClosed", false}}
                                                          << QJsonObject{{"teacherLessonSubmissionEnabled", false}} << true << 1;
        QTest::newRow("flag stored as text is no closing") << QJsonObject() << QJsonObject{{"teacherLessonSubmissionEnabled", "false"}}
                                                           << true << 0;
        QTest::newRow("daily pause wins over both closings")
            << QJsonObject{{"scheduleEnabled", true}, {"manualClosed", true}} << QJsonObject{{"teacherLessonSubmissionEnabled", false}}
            << true << 2;
        QTest::newRow("closed in the settings, no school record") << QJsonObject{{"manualClosed", true}} << QJsonObject() << false << 1;
    }

    void loadedClosing()
    {
        QFETCH(QJsonObject, settings);
        QFETCH(QJsonObject, school);
        QFETCH(bool, hasSchool);
        QFETCH(int, mode);
        const QJsonObject edited = SchoolSettingsRules::editedSettings(settings, hasSchool ? std::optional(school) : std::nullopt);
        QCOMPARE(int(SchoolSettingsRules::sending(edited)), mode);
        // The panel's defaults are there, read values win.
        QCOMPARE(edited.value("pauseStartsAt").toString(), settings.value("pauseStartsAt").toString("13:00"));
        QCOMPARE(edited.value("pauseEndsAt").toString(), QStringLiteral("00:00"));
        QCOMPARE(edited.value("absenceEndAt").toString(), QStringLiteral("13:00"));
        // Choosing a mode never leaves both flags on.
        QJsonObject changed = edited;
        SchoolSettingsRules::setSending(changed, SchoolSettingsRules::Sending::DailyPause);
        QCOMPARE(changed.value("manualClosed").toBool(), false);
        QCOMPARE(changed.value("scheduleEnabled").toBool(), true);
    }

    void times_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("absent") << QJsonValue() << "13:00";
        QTest::newRow("midnight") << QJsonValue("00:00") << "00:00";
        QTest::newRow("evening") << QJsonValue("22:05") << "22:05";
        QTest::newRow("not a number") << QJsonValue("xx:yy") << "13:00";
    }

    void times()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(QString, shown);
        QCOMPARE(SchoolSettingsRules::timeText(SchoolSettingsRules::minutesOf(stored)), shown);
    }

    void gradesAndSubjects()
    {
        const QList<QJsonObject> rows{{{"gradeName", "الثاني"}, {"subject", "علوم"}},
                                      {{"grade", "الأول"}, {"subjectName", "رياضيات"}},
                                      {{"gradeName", "الأول"}, {"name", "عربي"}},
                                      {{"gradeName", "الأول"}, {"subject", "رياضيات"}},
                                      {{"gradeName", "الأول"}, {"subject", "الثاني"}},   // a grade's name is no subject
                                      {{"gradeName", ""}, {"subject", "رسم"}}};
        QCOMPARE(SchoolSettingsRules::gradeNames(rows), (QStringList{"الأول", "الثاني"}));
        QCOMPARE(SchoolSettingsRules::subjectsOf(rows, "الأول"), (QStringList{"رياضيات", "عربي"}));
        QCOMPARE(SchoolSettingsRules::subjectsOf(rows, "الثالث"), QStringList());
    }

    void exemptions()
    {
        QJsonObject settings{{"pageExemptions", QJsonArray{QJsonObject{{"gradeName", "الأول"}, {"subject", "رسم"}},
                                                           QJsonObject{{"gradeName", "الأول"}, {"subject", "رسم"}},
                                                           QJsonObject{{"gradeName", "الثاني"}, {"subject", "رسم"}}}}};
        QVERIFY(SchoolSettingsRules::exempt(settings, "الأول", "رسم"));
        // Off removes every entry of the grade and subject, duplicates included; other grades keep theirs.
        SchoolSettingsRules::setExempt(settings, "الأول", "رسم", false);
        QVERIFY(!SchoolSettingsRules::exempt(settings, "الأول", "رسم"));
        QVERIFY(SchoolSettingsRules::exempt(settings, "الثاني", "رسم"));
        SchoolSettingsRules::setExempt(settings, "الأول", "رسم", true);
        SchoolSettingsRules::setExempt(settings, "الأول", "رسم", true);
        QCOMPARE(settings.value("pageExemptions").toArray().size(), 2);
        // A stored value that is no list starts a new list.
        QJsonObject odd{{"pageExemptions", "رسم"}};
        SchoolSettingsRules::setExempt(odd, "الأول", "رسم", true);
        QCOMPARE(odd.value("pageExemptions").toArray().size(), 1);
    }

    void instagramLink_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("user name with @") << "  @my.school " << "https://www.instagram.com/my.school/";
        QTest::newRow("bare user name") << "my_school" << "https://www.instagram.com/my_school/";
        QTest::newRow("full link kept") << " https://instagram.com/x?igsh=1 " << "https://instagram.com/x?igsh=1";
        QTest::newRow("empty") << "   " << "";
    }

    void instagramLink()
    {
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        QCOMPARE(SchoolSettingsRules::instagramLink(typed), saved);
        // Managers save what they typed; an exam committee sends back what was loaded.
        const QJsonObject loaded{{"instagramUrl", "https://www.instagram.com/old/"}, {"instagramText", "قديم"}};
        QCOMPARE(SchoolSettingsRules::saveData(loaded, "manager", typed, "نص").value("instagramUrl").toString(), saved);
        QCOMPARE(SchoolSettingsRules::saveData(loaded, "examCommittee", typed, "نص"), loaded);
    }

    // A save sends only the keys whose values differ from the map as loaded (a new key too), and the stored values
    // read then for those keys (none for a key the stored map did not hold).
    void changedKeysAndReadValues()
    {
        const QJsonObject loaded{{"manualClosed", false}, {"absencePushEnabled", true}, {"pauseStartsAt", "13:00"}};
        const QJsonObject data{{"manualClosed", false}, {"absencePushEnabled", false}, {"pauseStartsAt", "13:00"},
                               {"instagramText", "نص"}};
        const QJsonObject changed = SchoolSettingsRules::changedKeys(loaded, data);
        QCOMPARE(changed, (QJsonObject{{"absencePushEnabled", false}, {"instagramText", "نص"}}));
        QCOMPARE(SchoolSettingsRules::changedKeys(loaded, loaded), QJsonObject());
        // A key the loaded map lacks is changed only when its value is not the key's default.
        QCOMPARE(SchoolSettingsRules::changedKeys(QJsonObject(), QJsonObject{{"instagramUrl", ""}, {"scheduleEnabled", false},
                                                                             {"absenceEndAt", "14:00"}}),
                 (QJsonObject{{"absenceEndAt", "14:00"}}));
        // The sending mode's two keys go together.
        const QJsonObject pause{{"manualClosed", false}, {"scheduleEnabled", true}, {"absencePushEnabled", true}};
        QCOMPARE(SchoolSettingsRules::changedKeys(QJsonObject{{"manualClosed", false}, {"scheduleEnabled", false}, {"absencePushEnabled", true}}, pause),
                 (QJsonObject{{"manualClosed", false}, {"scheduleEnabled", true}}));
        const QJsonObject stored{{"absencePushEnabled", true}, {"manualClosed", true}};
        QCOMPARE(SchoolSettingsRules::readValues(stored, changed), (QJsonObject{{"absencePushEnabled", true}}));
    }

    void saveFailure_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("reasonShown");
        const QString link = QStringLiteral("رابط إنستغرام غير صالح: اكتب اسم الحساب أو رابطاً يبدأ بـ https://www.instagram.com/");
        QTest::newRow("invalid link") << 400 << "22023" << link << true;
        QTest::newRow("text too long") << 400 << "22023" << "نص رسالة إنستغرام أطول من المسموح." << true;
        QTest::newRow("not the role's setting") << 403 << "42501" << "لا تملك صلاحية تعديل إعدادات هذه المدرسة" << true;
        QTest::newRow("no connection") << 0 << "" << "Connection refused" << false;
        QTest::newRow("REST layer") << 401 << "PGRST301" << "JWT expired" << false;
        QTest::newRow("database's own text") << 403 << "42501" << "permission denied for function x" << false;
        QTest::newRow("server failure") << 500 << "XX000" << "خطأ داخلي" << false;
    }

    void saveFailure()
    {
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(bool, reasonShown);
        const BackendError error = status == 0 ? BackendError::network(message) : BackendError(status, code, message);
        QCOMPARE(SchoolSettingsRules::saveFailureText(std::make_exception_ptr(error)),
                 reasonShown ? message : SchoolSettingsRules::saveFailedMessage);
        // An error that is not the server's answer says the fixed text too.
        QCOMPARE(SchoolSettingsRules::saveFailureText(std::make_exception_ptr(SeftaError::state("x"))), SchoolSettingsRules::saveFailedMessage);
    }

    void deadline_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("days");
        QTest::newRow("zero") << "0" << -1;
        QTest::newRow("one") << "1" << 1;
        QTest::newRow("365") << "365" << 365;
        QTest::newRow("366") << "366" << -1;
        QTest::newRow("letters") << "خمسة" << -1;
    }

    void deadline()
    {
        QFETCH(QString, typed);
        QFETCH(int, days);
        const std::optional<int> got = SchoolSettingsRules::deadlineDays(typed);
        QCOMPARE(got.value_or(-1), days);
        if (!got)
            return;
        QJsonObject s;
        const QDateTime now(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
        SchoolSettingsRules::setDeadline(s, *got, now);
        QCOMPARE(s.value("planPublishedAt").toString(), QStringLiteral("2026-03-01T10:00:00.000Z"));
        QCOMPARE(QDateTime::fromString(s.value("planClosesAt").toString(), Qt::ISODateWithMs), now.addDays(*got));
    }

    void templateChecks_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        const QSizeF a4(595.28, 841.89);
        QTest::newRow("A4 portrait") << pdfOf(a4, 1) << "";
        QTest::newRow("2 points larger") << pdfOf(a4 + QSizeF(2, 2), 1) << "";
        QTest::newRow("5 points larger") << pdfOf(a4 + QSizeF(5, 5), 1) << SchoolSettingsRules::templateA4Message;
        QTest::newRow("A4 landscape") << pdfOf(a4.transposed(), 1) << SchoolSettingsRules::templateA4Message;
        QTest::newRow("two pages") << pdfOf(a4, 2) << SchoolSettingsRules::templateOnePageMessage;
        QTest::newRow("not a PDF") << QByteArray("%PDF-nonsense") << SchoolSettingsRules::templateDamagedMessage;
        QByteArray big = pdfOf(a4, 1);
        const QByteArray exact = big + QByteArray(SchoolSettingsRules::maxTemplateBytes - big.size(), '\n');
        QTest::newRow("exactly 5 MiB") << exact << "";
        QTest::newRow("one byte more") << exact + "\n" << SchoolSettingsRules::templateTooLargeMessage;
    }

    void templateChecks()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QCOMPARE(sefta::test::seftaErrorOf([&] { SchoolSettingsRules::checkTemplate(bytes); }), message);
    }

    void templateValue()
    {
        const QJsonObject v = SchoolSettingsRules::templateValue({{"key", "resultTemplate/abc"}, {"size", 10}}, "قالب.pdf");
        QCOMPARE(v.value("key").toString(), QStringLiteral("resultTemplate/abc"));
        QCOMPARE(v.value("name").toString(), QStringLiteral("قالب.pdf"));
        QCOMPARE(v.value("storage").toString(), QStringLiteral("cloudflare"));
        QCOMPARE(SchoolSettingsRules::templateName({{"resultCardTemplate", v}}), QStringLiteral("قالب.pdf"));
        QCOMPARE(SchoolSettingsRules::templateName({{"resultCardTemplate", QJsonValue::Null}}), QStringLiteral("القالب الافتراضي"));
    }

    void distinguishedValues()
    {
        const DistinguishedStudent text = DistinguishedStudent::fromMap({{"_documentId", "d1"}, {"average", "95.5"}, {"studentName", "علي"}});
        QCOMPARE(text.average, 95.5);
        QCOMPARE(text.imageId, QStringLiteral("d1"));   // no imageId: the document id
        QCOMPARE(text.graduationYear, 0);
        const DistinguishedStudent unreadable = DistinguishedStudent::fromMap({{"_documentId", "d2"}, {"average", "ممتاز"}});
        QCOMPARE(unreadable.average, 0.0);
        const QList<DistinguishedStudent> order = DistinguishedStudentsService::sorted(
            {{{"_documentId", "low"}, {"average", "ممتاز"}}, {{"_documentId", "top"}, {"average", 99.9}}, {{"_documentId", "mid"}, {"average", 90}}});
        QCOMPARE(order.first().documentId, QStringLiteral("top"));
        QCOMPARE(order.last().documentId, QStringLiteral("low"));
        QCOMPARE(seftaDistinguishedAverage(99.5), QStringLiteral("99.50%"));
        QCOMPARE(seftaDistinguishedAverage(100), QStringLiteral("100.00%"));
        QCOMPARE(DistinguishedStudentsService::contentTypeOf("Photo.PNG"), QStringLiteral("image/png"));
        QCOMPARE(DistinguishedStudentsService::contentTypeOf("a.webp"), QStringLiteral("image/webp"));
        QCOMPARE(DistinguishedStudentsService::contentTypeOf("a.jpeg"), QStringLiteral("image/jpeg"));
        QCOMPARE(DistinguishedStudentsService::contentTypeOf("a.gif"), QStringLiteral("image/jpeg"));
    }

    void distinguishedChecks_data()
    {
        QTest::addColumn<double>("average");
        QTest::addColumn<int>("year");
        QTest::addColumn<QString>("school");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("edges accepted") << 100.0 << 2100 << "s" << "علي" << "";
        QTest::newRow("zero and 2000") << 0.0 << 2000 << "s" << "علي" << "";
        QTest::newRow("no school first") << 100.5 << 1999 << "  " << "  " << DistinguishedStudentsService::noSchoolMessage;
        QTest::newRow("blank name") << 90.0 << 2020 << "s" << "   " << DistinguishedStudentsService::noNameMessage;
        QTest::newRow("100.5") << 100.5 << 2020 << "s" << "علي" << DistinguishedStudentsService::averageMessage;
        QTest::newRow("1999") << 90.0 << 1999 << "s" << "علي" << DistinguishedStudentsService::yearMessage;
    }

    void distinguishedChecks()
    {
        QFETCH(double, average);
        QFETCH(int, year);
        QFETCH(QString, school);
        QFETCH(QString, name);
        QFETCH(QString, message);
        QCOMPARE(sefta::test::seftaErrorOf([&] { DistinguishedStudentsService::check(average, year, school, name); }), message);
    }

    void addFormInput_data()
    {
        QTest::addColumn<QString>("average");
        QTest::addColumn<QString>("year");
        QTest::addColumn<bool>("image");
        QTest::addColumn<double>("read");
        QTest::newRow("decimal comma") << "99,5" << "2024" << true << 99.5;
        QTest::newRow("100") << "100" << "2100" << true << 100.0;
        QTest::newRow("100.01") << "100.01" << "2024" << true << -1.0;
        QTest::newRow("negative") << "-1" << "2024" << true << -1.0;
        QTest::newRow("year 1999") << "90" << "1999" << true << -1.0;
        QTest::newRow("year 2101") << "90" << "2101" << true << -1.0;
        QTest::newRow("Arabic-Indic digits") << "٩٥" << "٢٠٢٤" << true << -1.0;
        QTest::newRow("no photo") << "90" << "2024" << false << -1.0;
    }

    void addFormInput()
    {
        QFETCH(QString, average);
        QFETCH(QString, year);
        QFETCH(bool, image);
        QFETCH(double, read);
        const auto in = DistinguishedStudentForm::read(" علي ", average, year, image);
        QCOMPARE(in ? in->average : -1.0, read);
        if (in)
            QCOMPARE(in->name, QStringLiteral("علي"));
    }

    void framing()
    {
        QImage wide(300, 100, QImage::Format_RGB32);
        wide.fill(Qt::red);
        QByteArray png;
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        wide.save(&b, "PNG");
        const QImage framed = QImage::fromData(DistinguishedStudentForm::framed(png));
        QCOMPARE(framed.size(), QSize(100, 100));
        QCOMPARE(sefta::test::seftaErrorOf([] { DistinguishedStudentForm::framed("not an image"); }), DistinguishedStudentsService::imageMessage);
    }

    void cropFrame_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QPointF>("offset");
        QTest::addColumn<QRect>("crop");
        // A 200-pixel circle over pictures of several shapes: unzoomed it holds the centred square of the shorter side.
        QTest::newRow("wide, centred") << QSize(400, 100) << 1.0 << QPointF(0, 0) << QRect(150, 0, 100, 100);
        QTest::newRow("tall, centred") << QSize(100, 300) << 1.0 << QPointF(0, 0) << QRect(0, 100, 100, 100);
        QTest::newRow("moved right: the picture's left edge") << QSize(400, 100) << 1.0 << QPointF(5000, 0) << QRect(0, 0, 100, 100);
        QTest::newRow("moved left: its right edge") << QSize(400, 100) << 1.0 << QPointF(-5000, 0) << QRect(300, 0, 100, 100);
        QTest::newRow("zoomed twice: half the side") << QSize(400, 400) << 2.0 << QPointF(0, 0) << QRect(100, 100, 200, 200);
        QTest::newRow("zoomed and moved up: its lower part") << QSize(400, 400) << 2.0 << QPointF(0, -5000) << QRect(100, 200, 200, 200);
        QTest::newRow("zoom below 1 counts as 1") << QSize(400, 100) << 0.5 << QPointF(0, 0) << QRect(150, 0, 100, 100);
    }

    void cropFrame()
    {
        QFETCH(QSize, image);
        QFETCH(double, zoom);
        QFETCH(QPointF, offset);
        QFETCH(QRect, crop);
        QCOMPARE(SeftaCropArea::cropRectFor(image, 200, zoom, offset), crop);
        // The square is encoded as a JPEG no larger than asked.
        QImage picture(image, QImage::Format_RGB32);
        picture.fill(Qt::green);
        const QImage out = QImage::fromData(SeftaImageCropper::encode(picture, crop, 64));
        QCOMPARE(out.width(), out.height());
        QVERIFY(out.width() <= 64);
    }

    void instagramReply_data()
    {
        QTest::addColumn<QJsonValue>("reply");
        QTest::addColumn<bool>("due");
        QTest::addColumn<QString>("text");
        QTest::newRow("due") << QJsonValue(QJsonObject{{"instagramUrl", "https://www.instagram.com/s/"}, {"instagramText", "تابعونا"}}) << true
                             << "تابعونا";
        QTest::newRow("bare host, no text key") << QJsonValue(QJsonObject{{"instagramUrl", "https://instagram.com/s"}}) << true
                                                << "تابع حساب المدرسة";
        QTest::newRow("empty text stays empty") << QJsonValue(QJsonObject{{"instagramUrl", "https://instagram.com/s"}, {"instagramText", ""}})
                                                << true << "";
        QTest::newRow("http") << QJsonValue(QJsonObject{{"instagramUrl", "http://www.instagram.com/s/"}}) << false << "";
        QTest::newRow("other host") << QJsonValue(QJsonObject{{"instagramUrl", "https://instagram.com.example.org/s"}}) << false << "";
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << false << "";
        QTest::newRow("a list") << QJsonValue(QJsonArray{1}) << false << "";
    }

    void instagramReply()
    {
        QFETCH(QJsonValue, reply);
        QFETCH(bool, due);
        QFETCH(QString, text);
        const auto got = InstagramPrompt::dueOf(reply);
        QCOMPARE(got.has_value(), due);
        if (got)
            QCOMPARE(got->text, text);
    }

    void featureLinks_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QStringList>("features");
        QTest::newRow("manager") << "manager" << QStringList{"sending", "daily", "subjects", "absence", "pages", "instagram"};
        QTest::newRow("monitor") << "monitor" << QStringList{"sending", "daily", "subjects"};
        QTest::newRow("exam committee") << "examCommittee"
                                        << QStringList{"sending", "daily", "subjects", "plans", "quizSchedule", "examSchedule"};
        QTest::newRow("teacher") << "teacher" << QStringList{"annualPlanFile", "monthlyPlanFile"};
        QTest::newRow("student") << "student" << QStringList();
    }

    void featureLinks()
    {
        QFETCH(QString, role);
        QFETCH(QStringList, features);
        QStringList got;
        for (const SchoolFeatureLinks::Link &l : SchoolFeatureLinks::linksFor(role))
            got << l.feature;
        QCOMPARE(got, features);
    }

    void workingIds()
    {
        QCOMPARE(SchoolFeatureLinks::workingIds({" a ", "a", "", "b", "a "}), (QStringList{"a", "b"}));
        SchoolFeatureLinks none({"", "  "}, "manager");
        QVERIFY(none.titles().isEmpty());
    }

    void historyFilters()
    {
        QCOMPARE(TeacherPreparationHistoryPage::titleFor(""), QStringLiteral("آخر التحاضير"));
        QCOMPARE(TeacherPreparationHistoryPage::titleFor("رياضيات"), QStringLiteral("رياضيات"));
        const QJsonObject all = TeacherPreparationHistoryPage::filtersFor("s", "t", "", "");
        QCOMPARE(all, (QJsonObject{{"entryType", "preparation"}, {"schoolId", "s"}, {"ownerId", "t"}}));
        const QJsonObject one = TeacherPreparationHistoryPage::filtersFor("s", "t", "رياضيات", "الأول");
        QCOMPARE(one.value("gradeName").toString(), QStringLiteral("الأول"));
        QCOMPARE(one.value("subject").toString(), QStringLiteral("رياضيات"));
    }

    void notesReport()
    {
        // Only records with notes are printed, each under its teacher and day; a period without notes prints the heading.
        const QByteArray pdf = SchoolDailyActivity::notesPdf(
            {{{"teacherName", "سارة أحمد"}, {"dateKey", "2026-03-02"}, {"notes", "خرجت مبكراً"}},
             {{"teacherName", "علي حسن"}, {"dateKey", "2026-03-02"}, {"notes", "   "}},
             {{"teacherName", "كريم جبار"}, {"dateKey", "2026-03-03"}, {"notes", "مريض"}}});
        const QString text = PdfTestSupport::allText(pdf);
        QVERIFY(text.contains(PdfTestSupport::normalised(QStringLiteral("ملاحظات"))));
        QVERIFY(text.contains(PdfTestSupport::normalised(QStringLiteral("سارة"))));
        QVERIFY(text.contains(PdfTestSupport::normalised(QStringLiteral("مريض"))));
        QVERIFY(!text.contains(PdfTestSupport::normalised(QStringLiteral("علي"))));
        const QString empty = PdfTestSupport::allText(SchoolDailyActivity::notesPdf({}));
        QVERIFY(empty.contains(PdfTestSupport::normalised(QStringLiteral("ملاحظات"))));
        QVERIFY(!empty.contains(PdfTestSupport::normalised(QStringLiteral("سارة"))));
    }

    void dailyRows()
    {
        QCOMPARE(sefta::test::seftaErrorOf([] { SchoolDailyActivity::rowsOf(QJsonObject()); }), SchoolDailyActivity::badReplyMessage);
        const QList<QJsonObject> rows = SchoolDailyActivity::rowsOf(QJsonArray{QJsonObject{{"scheduledLessons", 3}, {"preparationCount", 1},
                                                                                              {"attendance", QJsonObject{{"notes", "مريض"}}},
                                                                                              {"sentQuiz", "true"}}});
        QCOMPARE(SchoolDailyActivity::subtitle(rows.first()), QStringLiteral("حصص اليوم: 3 • تحاضير اليوم: 1\nمريض"));
        QVERIFY(!SchoolDailyActivity::mark(rows.first(), "sentQuiz"));          // only the boolean true
        QVERIFY(!SchoolDailyActivity::mark(rows.first(), "sentDocumentation"));   // absent
    }
};

QTEST_MAIN(TestSchoolTools)
#include "test_school_tools.moc"
