// The students' login sheet: which students it lists, its groups and their order, the cells of each row, and the
// document itself read back (its text, one page rendered and every QR code on it decoded).

#include "pdf_test_support.h"

#include "services/student_accounts/student_accounts_pdf.h"
#include "services/student_accounts/student_qr_credentials.h"

#include <QtTest>

namespace {

// Follows student records through the steps that make the login sheet: filtering by school,
// grouping by school and grade, turning one student into printed cells, and building the PDF
// bytes. The helper student() stores the id under _documentId, and that same id is the key under
// which a known password is looked up. Usernames and passwords packed into QR text are unpacked
// again with StudentQrCredentials, so a cell and its code are compared by meaning and not by
// picture. Each test makes its own records, so the tests share no state and can run in any order.
QJsonObject student(const QString &id, const QJsonObject &fields)
{
    QJsonObject s = fields;
    s.insert(QStringLiteral("_documentId"), id);
    return s;
}

// Joins school and grade into one string per group, so a single comparison checks the titles and
// the order of the groups together.
QStringList groupTitles(const QList<StudentAccountsPdf::Group> &groups)
{
    QStringList out;
    for (const auto &g : groups)
        out.append(g.schoolName + QStringLiteral(" / ") + g.gradeName);
    return out;
}

} // namespace

class StudentAccountsPdfTest : public QObject {
    Q_OBJECT

private slots:
    void listedStudents()
    {
        // Either deletion flag, isDeleted or _deleted, drops a student when it is true, while an
        // explicit false keeps it. From school s1 only "a" and "e" remain: "b" and "d" are deleted
        // and "c" belongs to s2.
        const QList<QJsonObject> all{student("a", {{"schoolId", "s1"}}),
                                     student("b", {{"schoolId", "s1"}, {"isDeleted", true}}),
                                     student("c", {{"schoolId", "s2"}}),
                                     student("d", {{"schoolId", "s1"}, {"_deleted", true}}),
                                     student("e", {{"schoolId", "s1"}, {"isDeleted", false}})};
        QStringList ids;
        for (const auto &s : StudentAccountsPdf::listed(all, {"s1"}))
            ids.append(s.value("_documentId").toString());
        QCOMPARE(ids, (QStringList{"a", "e"}));
        // An empty school set means no school filter, not an empty result. The deleted students
        // still go, which leaves "a", "c" and "e".
        QCOMPARE(StudentAccountsPdf::listed(all, {}).size(), 3);
    }

    void groupsAndOrder()
    {
        // Students 3 and 4 differ only in the spaces around the grade, so they must land in one
        // group. Student 5 has no school and a null grade, which both have to become placeholder
        // titles. The input is deliberately unsorted, by group and by name.
        const QList<QJsonObject> students{
            student("1", {{"schoolName", "مدرسة ب"}, {"gradeName", "الثاني"}, {"fullName", "زيد"}}),
            student("2", {{"schoolName", "مدرسة أ"}, {"gradeName", "الثالث"}, {"fullName", "علي"}}),
            student("3", {{"schoolName", "مدرسة أ"}, {"gradeName", "الأول"}, {"fullName", "سعد"}}),
            student("4", {{"schoolName", "مدرسة أ"}, {"gradeName", " الأول "}, {"fullName", "أحمد"}}),
            student("5", {{"gradeName", QJsonValue::Null}, {"fullName", "بلا مدرسة"}}),
            student("6", {{"schoolName", "مدرسة ب"}, {"gradeName", "الثاني"}, {"fullName", "باسم"}}),
        };
        const auto groups = StudentAccountsPdf::groups(students);
        QCOMPARE(groupTitles(groups), (QStringList{"مدرسة أ / الأول", "مدرسة أ / الثالث", "مدرسة ب / الثاني",
                                                   "مدرسة غير محددة / صف غير محدد"}));
        // Names are sorted inside a group too: student 4 comes before student 3, and student 6
        // before student 1, the reverse of their input order.
        QCOMPARE(groups.at(0).students.at(0).value("fullName").toString(), QStringLiteral("أحمد"));
        QCOMPARE(groups.at(2).students.at(0).value("fullName").toString(), QStringLiteral("باسم"));
    }

    void rows_data()
    {
        QTest::addColumn<QJsonObject>("record");
        QTest::addColumn<QString>("knownPassword");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("qr");
        // The spaces around the stored username must be gone from the cell and from the QR code.
        // String literals are stored as QString here, which is the type the columns declare.
        QTest::newRow("account") << QJsonObject{{"userUid", "u1"}, {"username", " pwecq1 "}} << "123456" << "pwecq1" << "123456" << true;
        QTest::newRow("account without password") << QJsonObject{{"userUid", "u1"}, {"username", "pwecq2"}} << "" << "pwecq2" << "غير متوفرة" << false;
        // A known password alone is not enough. Without a userUid, or with a blank one, the
        // username and password cells both fall back to placeholders and no code is made.
        QTest::newRow("no account") << QJsonObject{{"username", "pwecq3"}} << "999999" << "غير منشأ" << "غير متوفرة" << false;
        QTest::newRow("blank account id") << QJsonObject{{"userUid", "  "}, {"username", "pwecq4"}} << "999999" << "غير منشأ" << "غير متوفرة" << false;
    }
    void rows()
    {
        QFETCH(QJsonObject, record);
        QFETCH(QString, knownPassword);
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(bool, qr);
        const QJsonObject s = student("x", record);
        // The key "x" matches the id given to the student one line above. In the row without a
        // password the entry exists but is empty, and that must count as unavailable.
        const QHash<QString, QString> known{{"x", knownPassword}};
        const auto r = StudentAccountsPdf::row(s, 3, known);
        QCOMPARE(r.number, QStringLiteral("3"));
        QCOMPARE(r.username, username);
        QCOMPARE(r.password, password);
        // A code is expected only where both the account and its password are there, since a login
        // needs the two together.
        QCOMPARE(!r.qrText.isEmpty(), qr);
        if (qr) {
            const auto decoded = StudentQrCredentials::tryDecode(r.qrText);
            QVERIFY(decoded);
            QCOMPARE(decoded->username(), username);
            QCOMPARE(decoded->password(), password);
        }
    }

    void documentReadBack()
    {
        QList<QJsonObject> students;
        QHash<QString, QString> known;
        // A grade long enough for two pages, and a second school.
        for (int i = 0; i < 16; ++i) {
            // Two-digit padding makes the ids and names sort as text in numeric order, so student
            // 00 is the first row of the group and student 15 the sixteenth.
            const QString id = QStringLiteral("a%1").arg(i, 2, 10, QLatin1Char('0'));
            students.append(student(id, {{"schoolName", "مدرسة النور"}, {"gradeName", "الأول"}, {"fullName", QStringLiteral("طالب رقم %1").arg(i, 2, 10, QLatin1Char('0'))},
                                         {"userUid", "uid" + id}, {"username", QStringLiteral("user") + QChar(u'a' + i)}}));
            known.insert(id, QString::number(500000 + i));
        }
        // The first student of this group has no account and the second has one but no entry in
        // known, so this page shows both kinds of placeholder.
        students.append(student("b1", {{"schoolName", "مدرسة الربيع"}, {"gradeName", "الثاني"}, {"fullName", "سمير"}}));
        students.append(student("b2", {{"schoolName", "مدرسة الربيع"}, {"gradeName", "الثاني"}, {"fullName", "وليد"},
                                       {"userUid", "u-b2"}, {"username", "qwert9"}}));
        const auto groups = StudentAccountsPdf::groups(students);
        const QByteArray pdf = StudentAccountsPdf::build(groups, known);
        const int pages = PdfTestSupport::pageCount(pdf);
        // Three is the least that fits: one page for the small group and at least two for the
        // sixteen students.
        QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));

        // The first group is "مدرسة الربيع" (code-unit order): its page has its header and the placeholders.
        const QString first = PdfTestSupport::pageText(pdf, 0);
        QVERIFY(first.contains(QStringLiteral("مدرسة الربيع")));
        QVERIFY(first.contains(QStringLiteral("حسابات")) && first.contains(QStringLiteral("الثاني")));   // (lam-alef does not survive text extraction)
        QVERIFY(first.contains(QStringLiteral("غير منشأ")));
        QVERIFY(first.contains(QStringLiteral("qwert9")));
        QVERIFY(!first.contains(QStringLiteral("مدرسة النور")));
        // The second group starts on a new page and repeats its header on each of its pages.
        for (int p = 1; p < pages; ++p) {
            const QString text = PdfTestSupport::pageText(pdf, p);
            QVERIFY2(text.contains(QStringLiteral("مدرسة النور")), qPrintable(QString::number(p)));
            QVERIFY(text.contains(QStringLiteral("من شاشة تسجيل الدخول للدخول مباشرة")));
        }
        const QString last = PdfTestSupport::pageText(pdf, pages - 1);
        QVERIFY(last.contains(QStringLiteral("طالب رقم 15")));
        // Names and usernames hold no "16", and the passwords end at 500015, so no student's data
        // can satisfy this check in place of the row number.
        QVERIFY(last.contains(QStringLiteral("16")));   // the numbering goes on over the page break
        // Proves that the group really was split, with its first student on an earlier page.
        QVERIFY(!last.contains(QStringLiteral("طالب رقم 00")));

        // Every QR code of the second page decodes to the username and password printed beside it.
        const QImage page = PdfTestSupport::render(pdf, 1, 200);
        const QStringList codes = StudentQrCode::readTexts(page);
        // The loop below would pass on an empty list, so a least number of codes is required
        // first.
        QVERIFY2(codes.size() >= 5, qPrintable(QString::number(codes.size())));
        const QString text = PdfTestSupport::pageText(pdf, 1);
        for (const QString &code : codes) {
            const auto decoded = StudentQrCredentials::tryDecode(code);
            QVERIFY(decoded);
            QVERIFY2(text.contains(decoded->username()), qPrintable(decoded->username()));
            QVERIFY(text.contains(decoded->password()));
        }
    }
};

QTEST_MAIN(StudentAccountsPdfTest)
#include "test_student_accounts_pdf.moc"
