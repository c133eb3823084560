// The pure rules of the archive pages: exam names to period labels, records merged into periods, a teacher's courses,
// the records of a course, the search, the print file name and the PDF of an exam's pages.

#include "png_bytes.h"
#include "pages/questions/exam_teacher_question_archive_page.h"
#include "pages/questions/question_archive_upload_dialog.h"
#include "services/questions/question_archive_periods.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QPdfDocument>
#include <QtTest>

namespace P = QuestionArchivePeriods;

namespace {

QJsonObject rec(const QString &id, const QJsonValue &year, const QJsonValue &exam, const QString &createdAt, const QStringList &urls)
{
    QJsonArray images;
    for (const QString &u : urls)
        images.append(QJsonObject{{"url", u}});
    QJsonObject r{{"_documentId", id}, {"examLabel", exam}, {"createdAt", createdAt}, {"images", images}};
    if (!year.isUndefined())
        r.insert("academicYear", year);
    return r;
}

QByteArray png(int w, int h) { return pngBytes(QSize(w, h), Qt::darkCyan); }

} // namespace

class TestQuestionArchivePeriods : public QObject
{
    Q_OBJECT

private slots:
    void labels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        const QString first = QStringLiteral("الشهر الأول");
        QTest::newRow("month") << QStringLiteral("الشهر الأول") << first;
        QTest::newRow("month digit") << QStringLiteral("الشهر 1") << first;
        QTest::newRow("month without hamza") << QStringLiteral("الشهر الاول") << first;
        QTest::newRow("inside a text") << QStringLiteral("امتحان الشهر الأول") << first;
        QTest::newRow("spaces") << QStringLiteral("  الشهر   الأول  ") << first;
        QTest::newRow("half year") << QStringLiteral("امتحان نصف السنه") << QStringLiteral("نصف السنة");
        QTest::newRow("final") << QStringLiteral("الامتحان النهائي") << QStringLiteral("نهاية السنة");
        QTest::newRow("half year wins") << QStringLiteral("الشهر الأول نصف السنة") << QStringLiteral("نصف السنة");
        QTest::newRow("semester and month") << QStringLiteral("الفصل الثاني / الشهر الأول") << QStringLiteral("الفصل الثاني - الشهر الأول");
        QTest::newRow("month then semester") << QStringLiteral("الشهر الأول - الفصل الثاني") << QStringLiteral("الفصل الثاني - الشهر الأول");
        QTest::newRow("underscore") << QStringLiteral("الفصل_2") << QStringLiteral("الفصل الثاني");
        QTest::newRow("hyphen") << QStringLiteral("الفصل-3") << QStringLiteral("الفصل الثالث");
        QTest::newRow("blank") << "  " << QStringLiteral("امتحان");
        QTest::newRow("month 7 stays") << QStringLiteral("الشهر 7") << QStringLiteral("الشهر 7");
        QTest::newRow("no article stays") << QStringLiteral("شهر 1") << QStringLiteral("شهر 1");
        QTest::newRow("unknown as written") << QStringLiteral("إمتحان   تجريبي") << QStringLiteral("إمتحان تجريبي");
    }
    void labels()
    {
        QFETCH(QString, name);
        QFETCH(QString, label);
        QCOMPARE(P::canonicalPeriodText(name), label);
        QCOMPARE(P::canonicalPeriodText(label), label);
    }

    void keys()
    {
        const QJsonObject r{{"academicYear", " 2023-2024"}, {"examLabel", QStringLiteral("امتحان الشهر الأول / الفصل الثاني")}};
        QCOMPARE(P::periodLabel(r), QStringLiteral("الفصل الثاني - الشهر الأول"));
        QCOMPARE(P::periodKey(r), QStringLiteral("2023-2024||الفصل الثاني الشهر الاول"));
        QCOMPARE(P::periodKey(QJsonObject{}), QStringLiteral("بدون سنة||امتحان"));
    }

    void merging()
    {
        const QList<QJsonObject> records{
            rec("a", " 2024-2025", QStringLiteral("الشهر 1"), "2025-01-01T00:00:00.000Z", {"u1", "u2"}),
            rec("b", "2024-2025", QStringLiteral("امتحان الشهر الأول"), "2025-02-01T00:00:00.000Z", {"u2", "u3"}),
            rec("c", "2024-2025", QStringLiteral("نصف السنة"), "2025-03-01T00:00:00.000Z", {"u4"}),
            rec("d", "2023-2024", QStringLiteral("امتحان تجريبي"), "2024-01-01T00:00:00.000Z", {}),
            rec("e", "2023-2024", QStringLiteral("إمتحان  تجريبي"), "2024-02-01T00:00:00.000Z", {"u5", " "}),
            rec("f", QJsonValue::Undefined, QStringLiteral("الشهر الثاني"), "", {"u6"})};
        const QList<QJsonObject> periods = P::mergedPeriods(records);
        QStringList shown;
        for (const QJsonObject &p : periods)
            shown << p.value("academicYear").toString() + "/" + p.value("examLabel").toString() + "/" + QString::number(p.value("imageCount").toInt());
        // The newest record gives the period's fields (its year as written, its label canonical); each page once.
        QCOMPARE(shown, (QStringList{QStringLiteral("2024-2025/الشهر الأول/3"), QStringLiteral("2024-2025/نصف السنة/1"),
                                     QStringLiteral("2023-2024/إمتحان تجريبي/1"), QStringLiteral("/الشهر الثاني/1")}));
        const QJsonObject month = periods.first();
        QCOMPARE(month.value("_sourceDocumentIds").toArray(), (QJsonArray{"b", "a"}));
        QCOMPARE(month.value("_archiveRecordCount").toInt(), 2);
        QStringList urls;
        for (const QJsonValue &v : month.value("images").toArray())
            urls << v.toObject().value("url").toString() + "@" + v.toObject().value("_sourceDocumentId").toString();
        QCOMPARE(urls, (QStringList{"u2@b", "u3@b", "u1@a"}));
        // The records behind a period: the same trimmed year and the same identity.
        QStringList sources;
        for (const QJsonObject &r : P::sourceRecordsForPeriod(records, month))
            sources << r.value("_documentId").toString();
        QCOMPARE(sources, (QStringList{"a", "b"}));
    }

    void courses()
    {
        auto a = [](const QString &school, const QString &subjectId, const QString &subject, const QString &grade, const QString &section) {
            return QJsonObject{{"schoolId", school}, {"schoolName", "School " + school}, {"subjectId", subjectId}, {"subject", subject},
                               {"gradeName", grade}, {"sectionName", section}};
        };
        const QJsonObject teacher{{"uid", "t1"},
                                  {"assignments", QJsonArray{a("s1", "", "Math", "G2", "A"), a("s1", "", "Math", "G2", "B"),
                                                             a("s1", "x", "Physics", "G1", "A"), a("s1", "x", "Physics 2", "G1", "B"),
                                                             a("s1", "", "Art", "", "A"), a("s9", "", "Music", "G1", "A")}}};
        QStringList labels;
        for (const QuestionArchiveCourse &c : P::coursesFor(teacher, {"s1"}, false))
            labels << c.label();
        // Two sections make one course, one subject id joins two names, another school gives none; ordered by school,
        // grade, subject.
        QCOMPARE(labels.size(), 3);
        QCOMPARE(labels.first(), QStringLiteral("Art • School s1"));
        QVERIFY(labels.contains(QStringLiteral("Math • G2 • School s1")));
        QCOMPARE(P::coursesFor(QJsonObject{{"uid", "t"}, {"assignments", QJsonArray{a("s9", "", "Music", "G1", "A")}}}, {"s1"}, true).size(), 0);

        const QuestionArchiveCourse math = QuestionArchiveCourse::fromMap(
            QJsonObject{{"schoolId", "s1"}, {"schoolName", "School s1"}, {"subjectName", "Math"}, {"gradeName", "G2"}});
        QCOMPARE(math.key, QStringLiteral("s1|Math|G2"));
        const QList<QJsonObject> records{{{"teacherUid", "t1"}, {"schoolId", "s1"}, {"subjectName", "Math"}, {"gradeName", "G2"}},
                                         {{"teacherUid", "t1"}, {"schoolId", "s1"}, {"subjectName", "Math "}, {"gradeName", "G2"}},
                                         {{"teacherUid", "t2"}, {"schoolId", "s1"}, {"subjectName", "Math"}, {"gradeName", "G2"}}};
        QCOMPARE(P::recordsOfCourse(records, "t1", math).size(), 1);
    }

    void search_data()
    {
        QTest::addColumn<QJsonObject>("teacher");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("matches");
        QTest::newRow("trimmed, any case") << QJsonObject{{"fullName", "AB CD"}} << "  ab  " << true;
        QTest::newRow("name when no fullName") << QJsonObject{{"name", QStringLiteral("سارة")}} << QStringLiteral("سار") << true;
        QTest::newRow("no name never matches") << QJsonObject{} << QStringLiteral("مدرس") << false;
        QTest::newRow("empty query") << QJsonObject{} << "" << true;
    }
    void search()
    {
        QFETCH(QJsonObject, teacher);
        QFETCH(QString, query);
        QFETCH(bool, matches);
        QCOMPARE(ExamTeacherQuestionArchivePage::matchesTeacher(teacher, query), matches);
    }

    void uploadDialogTexts()
    {
        QCOMPARE(QuestionArchiveUploadDialog::currentAcademicYear(QDate(2025, 8, 31)), QStringLiteral("2024-2025"));
        QCOMPARE(QuestionArchiveUploadDialog::currentAcademicYear(QDate(2025, 9, 1)), QStringLiteral("2025-2026"));
        QuestionArchiveUploadSpec spec;
        QCOMPARE(QuestionArchiveUploadDialog::titleFor(spec), QStringLiteral("رفع أسئلة سابقة"));
        spec.yearLocked = true;
        QCOMPARE(QuestionArchiveUploadDialog::titleFor(spec), QStringLiteral("إضافة أسئلة لنفس السنة"));
        spec.examLocked = true;
        QCOMPARE(QuestionArchiveUploadDialog::titleFor(spec), QStringLiteral("إضافة صفحة/صور لنفس الامتحان"));
    }

    void printing()
    {
        QCOMPARE(P::printFileName(QStringLiteral("مدرس١"), QStringLiteral("رياضيات"), "2024-2025", QStringLiteral("الشهر الأول")),
                 QStringLiteral("اسئلة_مدرس١_رياضيات_2024-2025_الشهر الأول.pdf"));
        const QByteArray pdf = P::pagesPdf({png(800, 1200), png(1200, 800), png(300, 300)}, "t");
        QBuffer buffer;
        buffer.setData(pdf);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument doc;
        doc.load(&buffer);
        QCOMPARE(doc.pageCount(), 3);
        QVERIFY(qAbs(doc.pagePointSize(0).width() - 595.28) < 1.5);
        QVERIFY(qAbs(doc.pagePointSize(0).height() - 841.89) < 1.5);
        QVERIFY_THROWS_EXCEPTION(std::exception, P::pagesPdf({QByteArray("not an image")}, "t"));
    }
};

QTEST_MAIN(TestQuestionArchivePeriods)
#include "test_question_archive_periods.moc"
