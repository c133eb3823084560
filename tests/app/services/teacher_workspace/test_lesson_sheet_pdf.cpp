// The two lesson sheet reports read back by their text: the day's sheet as it stands (saved or not) and the totals over
// every stored day, with the record choice of the totals as a table.

#include "lesson_sheet_fake_store.h"
#include "pdf_test_support.h"
#include "services/teacher_workspace/lesson_sheet_pdf.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QtTest>

namespace {

QList<SeftaDoc> roster()
{
    return {SeftaDoc{"s1", {{"fullName", "كريم حسن"}}}, SeftaDoc{"s2", {{"fullName", "زيد كامل"}}},
            SeftaDoc{"s3", {{"fullName", "سعد جبار"}}}};
}

QJsonObject rec(const QString &student, const QString &date, const QString &status, const QJsonValue &prepared,
                const QString &creator = QStringLiteral("t1"), const QString &type = QStringLiteral("lesson"))
{
    QJsonObject r{{"studentId", student}, {"date", date}, {"status", status}, {"attendanceType", type}, {"createdBy", creator}};
    if (!prepared.isUndefined())
        r.insert("prepared", prepared);
    return r;
}

} // namespace

class TestLessonSheetPdf : public QObject
{
    Q_OBJECT

private slots:
    void daily()
    {
        FakeSheetStore fake;
        LessonSheet sheet({"sec-1", "r-1", "الثالث - ب - رياضيات", {}, {}}, fake.store());
        sheet.setSelectedDate(QDate(2026, 3, 5));
        const QList<SeftaDoc> students = roster();
        sheet.applyDefaults(students);
        sheet.setPrepared("s1", true);
        sheet.setStatus("s2", LessonSheet::absent);
        sheet.setStatus("s3", LessonSheet::excused);
        const QByteArray pdf = LessonSheetPdf::daily(sheet, students);
        if (qEnvironmentVariableIsSet("SEFTA_DUMP_PDF")) {
            QFile out(qEnvironmentVariable("SEFTA_DUMP_PDF"));
            if (out.open(QIODevice::WriteOnly))
                out.write(pdf);
        }
        QCOMPARE(PdfTestSupport::pageCount(pdf), 1);
        const QSizeF size = PdfTestSupport::pageSize(pdf, 0);
        QVERIFY(qAbs(size.width() - 595.28) < 0.5 && qAbs(size.height() - 841.89) < 0.5);
        const QString text = PdfTestSupport::allText(pdf);
        for (const QString &word : {QStringLiteral("تقرير"), QStringLiteral("اليومي"), QStringLiteral("2026"),
                                    QStringLiteral("كريم"), QStringLiteral("زيد"), QStringLiteral("غائب"),
                                    QStringLiteral("مجاز"), QStringLiteral("حاضر"), QStringLiteral("—")})
            QVERIFY2(text.contains(word), qPrintable(word + QStringLiteral(" missing in: ") + text));
        // The absent student is not prepared; the excused one shows a dash (one in the whole table).
        QCOMPARE(text.count(QStringLiteral("—")), 1);
    }

    void totals_data()
    {
        QTest::addColumn<QList<QJsonObject>>("records");
        QTest::addColumn<QList<int>>("s1");  // present, absent, excused, prepared, not prepared
        QTest::newRow("one a day, the later wins")
            << QList<QJsonObject>{rec("s1", "2026-03-01", "غائب", false), rec("s1", "2026-03-01", "حاضر", true)}
            << QList<int>{1, 0, 0, 1, 0};
        QTest::newRow("late and with excuse count only in preparation")
            << QList<QJsonObject>{rec("s1", "2026-03-01", "متأخر", true), rec("s1", "2026-03-02", "بعذر", QJsonValue::Undefined)}
            << QList<int>{0, 0, 0, 1, 1};
        QTest::newRow("daily, foreign and dateless records left out")
            << QList<QJsonObject>{rec("s1", "2026-03-01", "مجاز", false, "t1", "dailyGeneral"), rec("s1", "2026-03-02", "غائب", false, "stranger"),
                                  rec("s1", "", "غائب", false), rec("s1", "2026-03-03", "مجاز", false)}
            << QList<int>{0, 0, 1, 0, 1};
        QTest::newRow("students off the roster are not counted")
            << QList<QJsonObject>{rec("gone", "2026-03-01", "غائب", false)} << QList<int>{0, 0, 0, 0, 0};
    }
    void totals()
    {
        QFETCH(QList<QJsonObject>, records);
        QFETCH(QList<int>, s1);
        const auto totals = LessonSheetPdf::totals(roster(), records, {"t1"});
        const LessonSheetPdf::Totals t = totals.value("s1");
        QCOMPARE((QList<int>{t.present, t.absent, t.excused, t.prepared, t.notPrepared}), s1);
        QVERIFY(!totals.contains("gone"));
        QCOMPARE(totals.value("s3").present, 0);
    }

    void allDays()
    {
        const QList<QJsonObject> records{rec("s1", "2026-03-01", "حاضر", true), rec("s1", "2026-03-02", "غائب", false),
                                         rec("s2", "2026-03-01", "مجاز", false)};
        const QByteArray pdf = LessonSheetPdf::allDays("الثالث - ب - رياضيات", roster(), LessonSheetPdf::totals(roster(), records, {}));
        const QString text = PdfTestSupport::allText(pdf);
        for (const QString &word : {QStringLiteral("تقرير"), QStringLiteral("لجميع"), QStringLiteral("رياضيات"),
                                    QStringLiteral("سعد"), QStringLiteral("غائب"), QStringLiteral("حاضر")})
            QVERIFY2(text.contains(word), qPrintable(word + QStringLiteral(" missing in: ") + text));
        QCOMPARE(LessonSheetPdf::allDaysFileName("أ - ب"), QStringLiteral("تقرير_الحضور_الكامل_أ - ب"));
        QCOMPARE(LessonSheetPdf::dailyFileName("أ", "2026-03-05"), QStringLiteral("الحضور_والتحضير_أ_2026-03-05"));
    }

    void longRosterRunsOver()
    {
        FakeSheetStore fake;
        LessonSheet sheet({"sec-1", "", "عنوان", {}, {}}, fake.store());
        QList<SeftaDoc> students;
        for (int i = 0; i < 80; ++i)
            students << SeftaDoc{QString::number(i), {{"fullName", QStringLiteral("طالب رقم %1").arg(i + 1)}}};
        sheet.applyDefaults(students);
        const QByteArray pdf = LessonSheetPdf::daily(sheet, students);
        QVERIFY(PdfTestSupport::pageCount(pdf) >= 2);
        QVERIFY(PdfTestSupport::allText(pdf).contains(QStringLiteral("80")));
    }
};

QTEST_MAIN(TestLessonSheetPdf)
#include "test_lesson_sheet_pdf.moc"
