// The grade registers over small fixtures: the register's assignments and choices, the students' order, the mark
// cells (a student with one marks document shows nothing under other subjects), the file names, and the produced
// PDFs read back by their text and fonts; the student page's entries, groups and card values.

#include "pdf_test_support.h"
#include "core/coro_copy.h"

#include "core/sefta_error.h"
#include "services/marks/grade_register.h"
#include "services/marks/mark_calculator.h"
#include "services/marks/student_marks.h"

#include <QApplication>
#include <QJsonArray>
#include <QtTest>

#include <QCoro/QCoroTask>

using namespace GradeRegister;

namespace {

template <typename T>
T wait(QCoro::Task<T> &&task)
{
    return PdfTestSupport::wait(std::move(task));
}

QJsonObject teacher(const QString &id, const QString &name, const QJsonArray &assignments, QJsonValue active = QJsonValue::Undefined)
{
    QJsonObject t{{"id", id}, {"fullName", name}, {"assignments", assignments}};
    if (!active.isUndefined())
        t.insert("isActive", active);
    return t;
}

QJsonObject entry(const QString &school, const QString &grade, const QString &section, const QString &subject,
                  const QString &sectionId = "sid")
{
    return {{"schoolId", school}, {"gradeName", grade}, {"sectionName", section}, {"sectionId", sectionId}, {"subject", subject}};
}

QJsonObject student(const QString &id, QJsonValue number, const QString &name, const QString &section = "أ")
{
    QJsonObject s{{"_documentId", id}, {"fullName", name}, {"sectionName", section}, {"note", "تعليق " + name}};
    if (!number.isUndefined())
        s.insert("studentNumber", number);
    return s;
}

// A reader over documents held in memory, counting its reads.
struct MemoryStore
{
    QHash<QString, QJsonObject> marks;   // by document id
    QList<QJsonObject> students;
    int gets = 0, queries = 0;

    Reader reader()
    {
        Reader r;
        r.marksDocument = [this](QString id) -> QCoro::Task<std::optional<QJsonObject>> {
            ++gets;
            if (marks.contains(id))
                co_return marks.value(id);
            co_return std::nullopt;
        };
        r.marksOfStudent = [this](QString studentId) -> QCoro::Task<QList<QJsonObject>> {
            ++queries;
            QList<QJsonObject> out;
            for (const QJsonObject &m : std::as_const(marks))
                if (m.value("studentId").toString() == studentId)
                    out.append(m);
            co_return out;
        };
        r.studentsOfGrade = [this](QString, QString) -> QCoro::Task<QList<QJsonObject>> { co_return seftaCopy(students); };
        return r;
    }
};

BackgroundLoader plain()
{
    return [](QString) -> QCoro::Task<SeftaPdfBackground> { co_return SeftaPdfBackground::none(); };
}

} // namespace

class TestGradeRegister : public QObject
{
    Q_OBJECT

private slots:
    void assignments();
    void choices();
    void order();
    void cells_data();
    void cells();
    void oneDocumentShowsOnlyUnderItsSubject();
    void lookupFallback_data();
    void lookupFallback();
    void fileNames_data();
    void fileNames();
    void registerPdfText();
    void registerFailures();
    void teacherFilePdf();
    void teacherAssignmentsOrder();
    void calculator_data();
    void calculator();
    void studentCard_data();
    void studentCard();
    void examEntries();
    void entryGroups();
};

void TestGradeRegister::assignments()
{
    const QList<QJsonObject> teachers{
        teacher("t2", "زينب", {entry("S", "الثاني متوسط", "أ", "علوم"), entry("S", "الأول متوسط", "ب", "رياضيات")}),
        teacher("t1", "أحمد", {entry("S", "الأول متوسط", "أ", "عربي"), entry(" S ", "الأول متوسط", "أ", "عربي"),  // a duplicate
                               entry("S", "الأول متوسط", "أ", "عربي", "other"),                                 // another section id
                               entry("X", "الأول متوسط", "أ", "انكليزي"),                                        // another school
                               entry("S", "الأول متوسط", "", "فنية"),                                            // no section name
                               entry("S", "الأول متوسط", "أ", "إسلامية", "")}),                                 // no section id
        teacher("t3", "موقوف", {entry("S", "الأول متوسط", "أ", "رسم")}, false),
    };
    const QList<Assignment> a = assignmentsFromTeachers(teachers, "S");
    QStringList got;
    for (const Assignment &x : a)
        got << x.gradeName + "/" + x.sectionName + "/" + x.teacherName + "/" + x.subject + "/" + x.sectionId;
    QCOMPARE(got, (QStringList{"الأول متوسط/أ/أحمد/إسلامية/", "الأول متوسط/أ/أحمد/عربي/sid", "الأول متوسط/أ/أحمد/عربي/other",
                               "الأول متوسط/ب/زينب/رياضيات/sid", "الثاني متوسط/أ/زينب/علوم/sid"}));
}

void TestGradeRegister::choices()
{
    const QList<QJsonObject> teachers{teacher("t1", "ب", {entry("S", "الثاني متوسط", "ب", "علوم"), entry("S", "الأول متوسط", "ج", "عربي")}),
                                      teacher("t2", "أ", {entry("S", "الأول متوسط", "ج", "رياضيات"), entry("S", "الأول متوسط", "أ", "فيزياء")})};
    const QList<Assignment> a = assignmentsFromTeachers(teachers, "S");
    QCOMPARE(gradeOptions(a), (QStringList{"الأول متوسط", "الثاني متوسط"}));
    QCOMPARE(sectionOptions(a, "الأول متوسط"), (QStringList{"أ", "ج"}));
    QVERIFY(sectionOptions(a, QString()).isEmpty());
    QCOMPARE(teacherOptions(a, "الأول متوسط", "ج"), (QList<TeacherOption>{{"t2", "أ"}, {"t1", "ب"}}));
    QCOMPARE(selectedAssignments(a, "الأول متوسط", "ج", allTeachers).size(), 2);
    const QList<Assignment> one = selectedAssignments(a, "الأول متوسط", "ج", "t1");
    QCOMPARE(one.size(), 1);
    QCOMPARE(one.first().subject, QStringLiteral("عربي"));
    QVERIFY(selectedAssignments(a, "الأول متوسط", QString(), allTeachers).isEmpty());
}

void TestGradeRegister::order()
{
    const QList<QJsonObject> sorted = registerOrder({student("a", QJsonValue::Undefined, "ياسر"), student("b", "x1", "باسم"),
                                                     student("c", 2, "زيد"), student("d", "1", "علي"), student("e", QJsonValue::Undefined, "أنس")});
    QStringList ids;
    for (const QJsonObject &s : sorted)
        ids << s.value("_documentId").toString();
    QCOMPARE(ids, (QStringList{"d", "c", "e", "b", "a"}));
    // The number cell: the position when there is no number, the text of an unparsable one.
    QCOMPARE(registerRow(sorted.at(2), 3, {}).first(), QStringLiteral("3"));
    QCOMPARE(registerRow(sorted.at(3), 4, {}).first(), QStringLiteral("x1"));
    // The teacher's sheet numbers its rows by place, stored numbers aside.
    QCOMPARE(sheetRow(sorted.at(2), 3, {}).first(), QStringLiteral("3"));
    QCOMPARE(sheetRow(sorted.at(3), 4, {}).first(), QStringLiteral("4"));
    QCOMPARE(registerRow(QJsonObject{}, 1, {}).at(1), QStringLiteral("طالب"));
}

void TestGradeRegister::cells_data()
{
    QTest::addColumn<QJsonObject>("marks");
    QTest::addColumn<QStringList>("cells");   // the ten mark cells
    QTest::newRow("whole, halves and long fractions")
        << QJsonObject{{"f1Month1", 90.0}, {"f1Month2", 87.5}, {"firstSemesterAverage", 87.456}, {"midYear", " 70 "}}
        << QStringList{"90", "87.50", "87.46", "70", "", "", "", "", "", ""};
    QTest::newRow("a month total only when the month is missing")
        << QJsonObject{{"f1Month1Total", 60}, {"f1Month2", 50}, {"f1Month2Total", 99}, {"f2Month1", QJsonValue::Null}, {"f2Month1Total", 40}}
        << QStringList{"60", "50", "", "", "40", "", "", "", "", ""};
    QTest::newRow("the year's results") << QJsonObject{{"annualPursuit", 79}, {"finalExam", 60}, {"finalAverage", 70}, {"secondSemesterAverage", 90}}
                                        << QStringList{"", "", "", "", "", "", "90", "79", "60", "70"};
}

void TestGradeRegister::cells()
{
    QFETCH(QJsonObject, marks);
    QFETCH(QStringList, cells);
    QCOMPARE(registerRow(student("s", 1, "سعد"), 1, marks).mid(2), cells);
    QStringList sheet = sheetRow(student("s", 1, "سعد"), 1, marks);
    QCOMPARE(sheet.mid(2, 10), cells);
    QCOMPARE(sheet.last(), QStringLiteral("تعليق سعد"));
}

void TestGradeRegister::oneDocumentShowsOnlyUnderItsSubject()
{
    MemoryStore store;
    store.students = {student("st1", 1, "سعد")};
    // The student's only marks document, stored under an id of its own (not the one the tables look up first).
    store.marks.insert("legacy-doc", {{"studentId", "st1"}, {"sectionId", "sid"}, {"subjectName", "رياضيات"}, {"marks", QJsonObject{{"midYear", 77}}}});
    const QList<Assignment> tables{{"t1", "أحمد", "الأول متوسط", "أ", "sid", "رياضيات"}, {"t2", "زينب", "الأول متوسط", "أ", "sid", "علوم"}};
    const QJsonObject maths = wait(marksForStudent(store.reader(), "st1", "رياضيات", "sid"));
    const QJsonObject science = wait(marksForStudent(store.reader(), "st1", "علوم", "sid"));
    QCOMPARE(registerRow(store.students.first(), 1, maths).at(5), QStringLiteral("77"));
    QCOMPARE(registerRow(store.students.first(), 1, science).mid(2), QStringList(10, QString()));

    // The document as printed: the mark under its subject's table only.
    const QByteArray pdf = wait(buildRegister(store.reader(), plain(), "S", "مدرسة النور", "الأول متوسط", "أ", tables));
    QCOMPARE(PdfTestSupport::pageCount(pdf), 2);
    QVERIFY(PdfTestSupport::pageText(pdf, 0).contains("77"));
    QVERIFY(PdfTestSupport::pageText(pdf, 0).contains(PdfTestSupport::normalised("رياضيات")));
    QVERIFY(!PdfTestSupport::pageText(pdf, 1).contains("77"));
    QVERIFY(PdfTestSupport::pageText(pdf, 1).contains(PdfTestSupport::normalised("علوم")));
}

void TestGradeRegister::lookupFallback_data()
{
    QTest::addColumn<QJsonObject>("stored");
    QTest::addColumn<QString>("sectionId");
    QTest::addColumn<bool>("found");
    const QJsonObject m{{"midYear", 50}};
    QTest::newRow("same section and subject") << QJsonObject{{"sectionId", "sid"}, {"subjectName", "رياضيات"}, {"marks", m}} << "sid" << true;
    QTest::newRow("the subject section id stands in for the section")
        << QJsonObject{{"subjectSectionId", "sid"}, {"subject", "رياضيات"}, {"marks", m}} << "sid" << true;
    QTest::newRow("a document without a section") << QJsonObject{{"subjectName", "رياضيات"}, {"marks", m}} << "sid" << true;
    QTest::newRow("no section asked for") << QJsonObject{{"sectionId", "x"}, {"subjectName", "رياضيات"}, {"marks", m}} << "" << true;
    QTest::newRow("another section") << QJsonObject{{"sectionId", "x"}, {"subjectName", "رياضيات"}, {"marks", m}} << "sid" << false;
    QTest::newRow("another subject") << QJsonObject{{"sectionId", "sid"}, {"subjectName", "علوم"}, {"marks", m}} << "sid" << false;
    QTest::newRow("no subject at all") << QJsonObject{{"sectionId", "sid"}, {"marks", m}} << "sid" << false;
    QTest::newRow("marks that are no map") << QJsonObject{{"sectionId", "sid"}, {"subjectName", "رياضيات"}, {"marks", "90"}} << "sid" << false;
}

void TestGradeRegister::lookupFallback()
{
    QFETCH(QJsonObject, stored);
    QFETCH(QString, sectionId);
    QFETCH(bool, found);
    MemoryStore store;
    stored.insert("studentId", "st1");
    store.marks.insert("other-id", stored);
    const QJsonObject marks = wait(marksForStudent(store.reader(), "st1", "رياضيات", sectionId));
    QCOMPARE(!marks.isEmpty(), found);
    QCOMPARE(store.gets, 1);
    QCOMPARE(store.queries, 1);
    // An empty student id reads nothing.
    QVERIFY(wait(marksForStudent(store.reader(), " ", "رياضيات", sectionId)).isEmpty());
    QCOMPARE(store.gets, 1);
}

void TestGradeRegister::fileNames_data()
{
    QTest::addColumn<QString>("teacherId");
    QTest::addColumn<QString>("expected");
    QTest::newRow("all teachers") << allTeachers << "سجل_درجات_الأول_متوسط_أ_كل_المدرسين.pdf";
    QTest::newRow("one teacher") << "t1" << "سجل_درجات_الأول_متوسط_أ_علي___حسن.pdf";
    QTest::newRow("a teacher not among the options") << "gone" << "سجل_درجات_الأول_متوسط_أ_كل_المدرسين.pdf";
}

void TestGradeRegister::fileNames()
{
    QFETCH(QString, teacherId);
    QFETCH(QString, expected);
    QCOMPARE(registerFileName("الأول متوسط", "أ", teacherId, {{"t1", "علي / حسن"}}), expected);
    QCOMPARE(safeName(QString()), QStringLiteral("عام"));
    QCOMPARE(safeName(" أ  ب "), QStringLiteral("_أ_ب_"));
    QCOMPARE(safeName("a<b>c:d\"e|f?g*h\\i"), QStringLiteral("a_b_c_d_e_f_g_h_i"));
}

void TestGradeRegister::registerPdfText()
{
    MemoryStore store;
    for (int i = 1; i <= 45; ++i) {
        const QString id = QString("st%1").arg(i);
        store.students.append(student(id, i, QString("طالب رقم %1").arg(i)));
        store.marks.insert("sid_رياضيات_" + id, {{"studentId", id}, {"marks", QJsonObject{{"finalAverage", 50 + i}}}});
    }
    const QList<Assignment> tables{{"t1", "أحمد", "الأول متوسط", "أ", "sid", "رياضيات"}};
    const QByteArray pdf = wait(buildRegister(store.reader(), plain(), "S", "مدرسة النور", "الأول متوسط", "أ", tables));
    const int pages = PdfTestSupport::pageCount(pdf);
    QVERIFY2(pages >= 2, "forty-five students flow over more than one page");
    const QSizeF size = PdfTestSupport::pageSize(pdf, 0);
    QVERIFY(qAbs(size.width() - 841.89) < 1 && qAbs(size.height() - 595.28) < 1);
    // The text as a reader of the file gets it (the extractor drops lam-alef ligatures and moves colons, so the
    // checks take whole words without them).
    const QString first = PdfTestSupport::pageText(pdf, 0);
    for (const char *text : {"مدرسة النور", "سجل الدرجات العام", "متوسط", "المدرس", "أحمد", "المادة", "رياضيات", "اسم الطالب", "المعدل"})
        QVERIFY2(first.contains(PdfTestSupport::normalised(QString::fromUtf8(text))), text);
    QVERIFY(first.contains("51"));
    // A further page repeats the heading, not the column titles.
    const QString last = PdfTestSupport::pageText(pdf, pages - 1);
    QVERIFY(last.contains(PdfTestSupport::normalised("سجل الدرجات العام")));
    QVERIFY(!last.contains(PdfTestSupport::normalised("اسم الطالب")));
    QVERIFY(last.contains("95"));
    // The Arabic text is set in the bundled Arabic face.
    QVERIFY(PdfTestSupport::fontNames(pdf).join(' ').contains("NotoNaskhArabic"));
    // Column "ت" stands at the left edge, "المعدل" at the right.
    const QList<QRectF> number = PdfTestSupport::find(pdf, 0, PdfTestSupport::normalised("المعدل"));
    QVERIFY(!number.isEmpty());
    QVERIFY(number.last().left() > size.width() * 0.8);
}

void TestGradeRegister::registerFailures()
{
    MemoryStore store;
    const QList<Assignment> tables{{"t1", "أحمد", "الأول متوسط", "أ", "sid", "رياضيات"}};
    const auto failure = [&](QList<Assignment> t, QString section) {
        try {
            wait(buildRegister(store.reader(), plain(), "S", "مدرسة", "الأول متوسط", section, t));
        } catch (const SeftaError &e) {
            return e.message();
        }
        return QString();
    };
    QCOMPARE(failure({}, "أ"), noSelectionError);
    QCOMPARE(failure(tables, "أ"), noStudentsError);
    store.students = {student("x", 1, "في شعبة أخرى", "ب")};
    QCOMPARE(failure(tables, "أ"), noStudentsError);
}

void TestGradeRegister::teacherFilePdf()
{
    MemoryStore store;
    store.students = {student("st1", 1, "سعد"), student("st2", QJsonValue::Undefined, "هدى", "ب")};
    store.marks.insert("sid_رياضيات_st1", {{"studentId", "st1"}, {"marks", QJsonObject{{"f1Month1", 88}}}});
    const QList<QJsonObject> assignments = teacherAssignments(QJsonObject{
        {"assignments", QJsonArray{entry("S", "الأول متوسط", "أ", "رياضيات"), entry("S", "الأول متوسط", "", "رياضيات", ""),
                                   entry("Q", "الأول متوسط", "أ", "رياضيات")}}});
    QCOMPARE(assignments.size(), 3);
    QStringList progress;
    store.students.clear();
    Reader reader = store.reader();
    reader.studentsOfGrade = [](QString school, QString) -> QCoro::Task<QList<QJsonObject>> {
        if (school == "Q")
            co_return QList<QJsonObject>();
        QJsonObject gone = student("st9", 9, "مكتوم");
        gone.insert("isDeleted", true);   // a deleted student is on no sheet
        co_return QList<QJsonObject>{student("st1", 1, "سعد"), gone, student("st2", QJsonValue::Undefined, "هدى", "ب")};
    };
    const QByteArray pdf = wait(buildTeacherFile(reader, plain(), assignments, {{"S", "مدرسة النور"}},
                                                 [&](int k, int n) { progress << progressText(k, n); }));
    QCOMPARE(progress, (QStringList{"جاري تجهيز 1 من 3...", "جاري تجهيز 2 من 3...", "جاري تجهيز 3 من 3..."}));
    QCOMPARE(PdfTestSupport::pageCount(pdf), 3);
    const QString q = PdfTestSupport::pageText(pdf, 0);   // school Q sorts before S
    QVERIFY(q.contains(PdfTestSupport::normalised("مدرسة")));
    QVERIFY(q.contains(PdfTestSupport::normalised("يوجد")) && q.contains(PdfTestSupport::normalised("في هذا الصف")));
    const QString wholeGrade = PdfTestSupport::pageText(pdf, 1);   // no section name: every student of the grade
    QVERIFY(wholeGrade.contains(PdfTestSupport::normalised("هدى")));
    QVERIFY(!wholeGrade.contains(PdfTestSupport::normalised("الشعبة")));
    const QString sectionA = PdfTestSupport::pageText(pdf, 2);
    for (const char *text : {"مدرسة النور", "رياضيات", "الشعبة", "سعد", "88", "تعليق سعد"})
        QVERIFY2(sectionA.contains(PdfTestSupport::normalised(QString::fromUtf8(text))), text);
    QVERIFY(!sectionA.contains(PdfTestSupport::normalised("هدى")));
    QVERIFY(!sectionA.contains(PdfTestSupport::normalised("مكتوم")));
    QVERIFY(!wholeGrade.contains(PdfTestSupport::normalised("مكتوم")));
    QVERIFY(PdfTestSupport::fontNames(pdf).join(' ').contains("NotoNaskhArabic"));
    try {
        wait(buildTeacherFile(reader, plain(), {}, {}));
        QFAIL("a file without assignments");
    } catch (const SeftaError &e) {
        QCOMPARE(e.message(), noTeacherAssignmentsError);
    }
}

void TestGradeRegister::teacherAssignmentsOrder()
{
    const QJsonObject profile{{"assignments", QJsonArray{entry("S2", "ب", "أ", "عربي"), entry("S1", "ب", "أ", "عربي"), entry("S1", "أ", "أ", "علوم"),
                                                         entry("S1", "أ", "أ", "علوم"), entry("S1", "أ", "أ", "علوم", "other"),
                                                         entry("", "أ", "أ", "علوم"), entry("S1", "", "أ", "علوم"), "text"}}};
    QStringList got;
    for (const QJsonObject &e : teacherAssignments(profile))
        got << e.value("schoolId").toString() + e.value("gradeName").toString() + e.value("subject").toString() + e.value("sectionId").toString();
    QCOMPARE(got, (QStringList{"S1أعلومsid", "S1أعلومother", "S1بعربيsid", "S2بعربيsid"}));
    QVERIFY(teacherAssignments(QJsonObject{{"assignments", "none"}}).isEmpty());
}

void TestGradeRegister::calculator_data()
{
    QTest::addColumn<QJsonObject>("map");
    QTest::addColumn<QList<double>>("expected");   // first term, second term, annual, final
    QTest::newRow("nothing at all") << QJsonObject{} << QList<double>{0, 0, 0, 0};
    QTest::newRow("a first term with one month") << QJsonObject{{"f1Month1", 75}} << QList<double>{38, 0, 13, 7};
    QTest::newRow("nested wins per key") << QJsonObject{{"marks", QJsonObject{{"f1Month1", 80}}}, {"f1Month1", 60}, {"f1Month2", 70}}
                                         << QList<double>{75, 0, 25, 13};
    QTest::newRow("fractions kept, texts read")
        << QJsonObject{{"f1Month1", 72.5}, {"f1Month2", "85.5"}, {"midYear", true}, {"f2Month1", "x"}, {"finalExam", " 90 "}}
        << QList<double>{79, 0, 26, 58};
    QTest::newRow("a whole year") << QJsonObject{{"f1Month1", 80}, {"f1Month2", 75}, {"midYear", 70}, {"f2Month1", 90}, {"f2Month2", 90}, {"finalExam", 60}}
                                  << QList<double>{78, 90, 79, 70};
}

void TestGradeRegister::calculator()
{
    QFETCH(QJsonObject, map);
    QFETCH(QList<double>, expected);
    QCOMPARE((QList<double>{MarkCalculator::firstTermAverage(map), MarkCalculator::secondTermAverage(map),
                            MarkCalculator::annualAverage(map), MarkCalculator::finalAverage(map)}),
             expected);
    QCOMPARE(MarkCalculator::formatMark(0.4), QStringLiteral("-"));
    QCOMPARE(MarkCalculator::formatMark(0), QStringLiteral("-"));
    QCOMPARE(MarkCalculator::formatMark(0.5), QStringLiteral("1"));
    QCOMPARE(MarkCalculator::formatMark(89.5), QStringLiteral("90"));
    QCOMPARE(MarkCalculator::markValue(QJsonObject{{"a", "85.5"}}, "a"), 85.5);
}

void TestGradeRegister::studentCard_data()
{
    QTest::addColumn<QJsonObject>("merged");
    QTest::addColumn<QString>("expected");   // t1 t2 annual shownFinal applied before points ("-" for missing)
    const QJsonObject year{{"f1Month1", 80}, {"f1Month2", 75}, {"midYear", 70}, {"f2Month1", 90}, {"f2Month2", 90}, {"finalExam", 60}};
    QTest::newRow("a whole year") << year << "78 90 79 70 0 - -";
    QTest::newRow("one month missing, the stored term average stands in")
        << QJsonObject{{"f1Month1", 80}, {"firstSemesterAverage", 78}} << "78 - - - 0 - -";
    QTest::newRow("texts and fractions round half away from zero")
        << QJsonObject{{"f1Month1", 72.5}, {"f1Month2", " 72.5 "}} << "73 - - - 0 - -";
    QTest::newRow("blank texts are missing") << QJsonObject{{"f1Month1", " "}, {"f1Month2", 70}} << "- - - - 0 - -";
    QJsonObject storedLow = year;
    storedLow.insert("finalAverage", 40);
    QTest::newRow("a computable final wins over a stored one") << storedLow << "78 90 79 70 0 - -";
    QJsonObject decision{{"f1Month1", 40}, {"f1Month2", 40}, {"midYear", 50}, {"f2Month1", 50}, {"f2Month2", 50}, {"finalExam", 47},
                         {"decisionApplied", true}, {"decisionOriginalFinalAverage", 47}, {"decisionFinalAverage", 50}, {"decisionPointsApplied", 3}};
    QTest::newRow("a committee decision") << decision << "40 50 47 50 1 47 3";
    QJsonObject textTrue = decision;
    textTrue.insert("decisionApplied", "true");
    QTest::newRow("a text true is no decision") << textTrue << "40 50 47 47 0 - -";
    QTest::newRow("a decision without its final: the stored final")
        << QJsonObject{{"decisionApplied", true}, {"finalAverage", 55}} << "- - - 55 1 55 -";
    QTest::newRow("a decision without any final: the computed one")
        << QJsonObject{{"decisionApplied", true}, {"annualPursuit", 60}, {"finalExam", 61}} << "- - 60 61 1 61 -";
}

void TestGradeRegister::studentCard()
{
    QFETCH(QJsonObject, merged);
    QFETCH(QString, expected);
    const StudentMarkValues::Card c = StudentMarkValues::card(merged);
    const auto t = [](const std::optional<int> &v) { return v ? QString::number(*v) : QStringLiteral("-"); };
    QCOMPARE(QStringList({t(c.t1), t(c.t2), t(c.annual), t(c.shownFinal), c.applied ? "1" : "0", t(c.before), t(c.points)}).join(' '), expected);
    QCOMPARE(StudentMarkValues::average2(75, 76), std::optional<int>(76));
    QCOMPARE(StudentMarkValues::average2(75, std::nullopt), std::optional<int>());
    QCOMPARE(StudentMarkValues::average3(50, 50, 51), std::optional<int>(50));
    QCOMPARE(StudentMarkValues::average3(50, 51, 51), std::optional<int>(51));
    QCOMPARE(StudentMarkValues::number(QJsonObject{{"a", 0}}, "a"), std::optional<int>(0));
}

void TestGradeRegister::examEntries()
{
    QList<QJsonObject> docs{
        {{"_documentId", "d1"}, {"subjectSectionId", "sec1"}, {"marks", QJsonObject{{"f1Month1", 80}}}},
        {{"_documentId", "d2"}, {"subjectName", "أحياء"}, {"teacherName", "أ. هدى"}, {"marks", QJsonObject{{"midYear", 70}}}},
        {{"_documentId", "d3"}, {"subjectName", "كيمياء"}, {"f1Month1", 80}, {"marks", QJsonObject{{"f1Month1", " "}}}},   // nested has no mark
        {{"_documentId", "d4"}, {"subjectName", "عربي"}, {"quizzes", QJsonArray{QJsonObject{{"quizNumber", 1}}}}, {"marks", QJsonObject{}}},
        {{"_documentId", "d5"}, {"sectionId", "sec1"}, {"f2Month1", 66}},
    };
    int reads = 0;
    StudentMarks::SectionReader sections = [&reads](QString id) -> QCoro::Task<std::optional<QJsonObject>> {
        ++reads;
        if (id == "sec1")
            co_return QJsonObject{{"subject", "رياضيات"}, {"teacherName", "أ. سالم"}};
        co_return std::nullopt;
    };
    const QList<QJsonObject> entries = wait(StudentMarks::examEntries(docs, "رياضيات", sections));
    QStringList got;
    for (const QJsonObject &e : entries)
        got << e.value("_documentId").toString() + ":" + e.value("subject").toString() + ":" + e.value("teacherName").toString();
    QCOMPARE(got, (QStringList{"d1:رياضيات:أ. سالم", "d5:رياضيات:أ. سالم", "d2:أحياء:أ. هدى"}));
    QCOMPARE(reads, 1);
    // Top-level values win over the nested ones in an entry.
    QCOMPARE(wait(StudentMarks::examEntries({{{"f1Month1", 90}, {"marks", QJsonObject{{"f1Month1", 60}}}}}, "", sections)).first().value("f1Month1").toInt(), 90);
    // A failed section read fails the run.
    StudentMarks::SectionReader failing = [](QString) -> QCoro::Task<std::optional<QJsonObject>> {
        throw SeftaError::state("تعذر");
        co_return std::nullopt;
    };
    QVERIFY_THROWS_EXCEPTION(SeftaError, wait(StudentMarks::examEntries(docs, "", failing)));
}

void TestGradeRegister::entryGroups()
{
    const QList<QJsonObject> docs{
        {{"subjectName", "علوم"}, {"quizzes", QJsonArray{QJsonObject{{"quizNumber", "3"}}, QJsonObject{{"quizNumber", "1"}}, QJsonObject{{"title", "x"}}, 5, QJsonObject{}}}},
        {{"materialName", "رسم"}, {"quizzes", QJsonArray{QJsonObject{{"quizNumber", 2}, {"status", "absent"}, {"score", 5}}}}},
        {{"subjectName", "عربي"}, {"quizzes", QJsonObject{{"quizNumber", 1}}}},   // not a list
        {{"subjectName", "فيزياء"}, {"paperMarks", QJsonArray{QJsonObject{{"quizNumber", 2}, {"title", " "}, {"dateText", ""}}}}},
    };
    const QList<QJsonObject> quiz = StudentMarks::entryGroups(docs, "علوم", false);
    QCOMPARE(quiz.size(), 2);
    QCOMPARE(quiz.at(0).value("subjectName").toString(), QStringLiteral("علوم"));
    QCOMPARE(quiz.at(1).value("subjectName").toString(), QStringLiteral("رسم"));
    QCOMPARE(quiz.at(0).value("teacherName").toString(), QStringLiteral("مدرس المادة"));
    QStringList numbers;
    for (const QJsonValue &e : quiz.at(0).value("entries").toArray())
        numbers << e.toObject().value("quizNumber").toString();
    QCOMPARE(numbers, (QStringList{"", "1", "3"}));
    QCOMPARE(StudentMarks::entryStatusWord(quiz.at(1).value("entries").toArray().first().toObject()), QStringLiteral("غائب"));
    QCOMPARE(StudentMarks::entryTitle(QJsonObject{{"quizNumber", 3}, {"title", "عنوان"}}, false), QStringLiteral("كوز رقم 3"));
    const QList<QJsonObject> paper = StudentMarks::entryGroups(docs, "", true);
    QCOMPARE(paper.size(), 1);
    const QJsonObject p = paper.first().value("entries").toArray().first().toObject();
    QCOMPARE(StudentMarks::entryTitle(p, true), QStringLiteral("ورقة رقم 2"));
    QCOMPARE(StudentMarks::entryDate(p), QStringLiteral("التاريخ: غير محدد"));
    QCOMPARE(StudentMarks::clampTab(5), 2);
    QCOMPARE(StudentMarks::clampTab(-1), 0);
    QCOMPARE(StudentMarks::firstText({QJsonValue("NULL"), QJsonValue(" "), QJsonValue(" أ ")}, "x"), QStringLiteral("أ"));
}

QTEST_MAIN(TestGradeRegister)
#include "test_grade_register.moc"
