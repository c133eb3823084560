// The success rates without a backend: the teacher-subject rows (grades gathered per subject, other schools left
// out, a subject taken from the grade record), the rate of a period as a table of marks, the page's closed cards
// with their six periods, its empty state and a failed read that can be retried; and the page's layouts.
#include "page_layout_check.h"
#include "core/coro_copy.h"

#include "core/sefta_error.h"
#include "pages/oversight/success_rates_page.h"
#include "services/oversight/oversight_stats.h"
#include "widgets/common/sefta_expandable_card.h"
#include "widgets/common/sefta_state_view.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using Rows = QList<QJsonObject>;
using namespace OversightStats;

namespace {

QJsonObject assignment(const QString &school, const QString &grade, const QString &section, const QString &subject = {})
{
    QJsonObject a{{"schoolId", school}, {"gradeId", grade}, {"sectionId", section}};
    if (!subject.isEmpty())
        a.insert("subject", subject);
    return a;
}

const Rows kGrades{{{"_documentId", "g1"}, {"name", "الأول"}, {"subject", "العلوم"}}, {{"_documentId", "g2"}, {"name", "الثاني"}}};
const QHash<QString, QString> kNames{{"s1", "مدرسة النور"}, {"s2", "ثانوية الرواد"}};

Rows teachers()
{
    return {{{"id", "t1"},
             {"fullName", " زينب علي "},
             {"assignments", QJsonArray{assignment("s1", "g1", "sec1", "الرياضيات"), assignment("s1", "g2", "sec2", "الرياضيات"),
                                        assignment("s1", "g1", "sec1"), assignment("s9", "g1", "secX", "الرياضيات"), QString("x")}}},
            {{"id", "t2"}, {"assignments", QJsonArray{assignment("s2", "g2", "sec3", "العربية")}}},
            {{"id", "t3"}, {"assignments", "not a list"}}};
}

QJsonObject marks(const QString &section, const QString &subject, const QJsonValue &f1)
{
    return {{"sectionId", section}, {"subjectName", subject}, {"marks", QJsonObject{{"f1Month1", f1}}}};
}

} // namespace

class TestSuccessRates : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { SeftaLayoutCheck::useProgramTheme(); }

    void rows()
    {
        const QList<TeacherSubject> rows = teacherSubjects(teachers(), kGrades, kNames, {"s1", "s2"});
        QCOMPARE(rows.size(), 3);
        // Sorted by school name: "ثانوية الرواد" before "مدرسة النور".
        QCOMPARE(rows.at(0).teacherName, QStringLiteral("مدرس"));
        QCOMPARE(rows.at(0).schoolName, QStringLiteral("ثانوية الرواد"));
        QCOMPARE(rows.at(1).subject, QStringLiteral("الرياضيات"));
        QCOMPARE(rows.at(1).teacherName, QStringLiteral("زينب علي"));
        QCOMPARE(rows.at(1).grades, (QStringList{"الأول", "الثاني"}));
        QCOMPARE(rows.at(1).assignments.size(), 2);  // the school outside the list gives nothing
        QCOMPARE(rows.at(2).subject, QStringLiteral("العلوم"));  // from the grade record
        QCOMPARE(sectionIds(rows), (QStringList{"sec3", "sec1", "sec2"}));
        QVERIFY(teacherSubjects(teachers(), kGrades, kNames, {}).isEmpty());
    }

    void rate_data()
    {
        QTest::addColumn<Rows>("marks");
        QTest::addColumn<QString>("rate");
        QTest::newRow("50, 49, text 75, empty, not a number")
            << Rows{marks("sec1", "الرياضيات", 50), marks("sec2", "الرياضيات", 49), marks("sec1", "الرياضيات", "75"),
                    marks("sec1", "الرياضيات", " "), marks("sec1", "الرياضيات", "غائب")}
            << "67%";
        QTest::newRow("no readable value") << Rows{marks("sec1", "الرياضيات", "")} << "-";
        QTest::newRow("one pass in eight") << [] {
            Rows r{marks("sec1", "الرياضيات", 90)};
            for (int i = 0; i < 7; ++i)
                r << marks("sec2", "الرياضيات", 10);
            return r;
        }() << "13%";
        QTest::newRow("another subject and section do not count")
            << Rows{marks("sec1", "العلوم", 90), marks("sec3", "الرياضيات", 90), marks("sec1", "الرياضيات", 20)} << "0%";
        QTest::newRow("marks not a map") << Rows{{{"sectionId", "sec1"}, {"subjectName", "الرياضيات"}, {"marks", 80}}} << "-";
    }
    void rate()
    {
        QFETCH(Rows, marks);
        QFETCH(QString, rate);
        const QList<TeacherSubject> rows = teacherSubjects(teachers(), kGrades, kNames, {"s1"});
        QCOMPARE(rows.first().subject, QStringLiteral("الرياضيات"));
        QCOMPARE(successRate(marks, rows.first(), QStringLiteral("f1Month1")), rate);
    }

    void page()
    {
        bool fail = true;
        QList<QStringList> marksAsked;
        InvestorSuccessRatesPage::Sources sources;
        sources.teachers = [&](QStringList) -> QCoro::Task<Rows> {
            if (fail)
                throw SeftaError::state(QStringLiteral("انقطع"));
            co_return teachers();
        };
        sources.grades = [](QStringList) -> QCoro::Task<Rows> { co_return seftaCopy(kGrades); };
        sources.schools = [](QStringList) -> QCoro::Task<Rows> {
            co_return Rows{{{"_documentId", "s1"}, {"name", "مدرسة النور"}}};
        };
        sources.marksOfSections = [&](QStringList ids) -> QCoro::Task<Rows> {
            marksAsked << ids;
            co_return Rows{marks("sec1", "الرياضيات", 60), marks("sec2", "الرياضيات", 40)};
        };
        InvestorSuccessRatesPage page({" s1 ", "s1"}, sources);
        QTRY_COMPARE(page.stateView()->state(), SeftaStateView::State::Error);
        QCOMPARE(page.stateView()->message(), QStringLiteral("تعذر تحميل نسب النجاح: انقطع"));
        fail = false;
        page.stateView()->retryButton()->click();
        QTRY_COMPARE(page.stateView()->state(), SeftaStateView::State::Content);
        QCOMPARE(marksAsked, (QList<QStringList>{{"sec1", "sec2"}}));
        const QList<SeftaExpandableCard *> cards = page.cards();
        QCOMPARE(cards.size(), 2);
        QCOMPARE(cards.first()->title(), QStringLiteral("زينب علي - الرياضيات"));
        QVERIFY(!cards.first()->isOpen());
        QCOMPARE(cards.first()->findChild<QLabel *>(QStringLiteral("rate_f1Month1"))->text(), QStringLiteral("50%"));
        QCOMPARE(cards.first()->findChild<QLabel *>(QStringLiteral("rate_finalExam"))->text(), QStringLiteral("-"));

        InvestorSuccessRatesPage::Sources none = sources;
        none.teachers = [](QStringList) -> QCoro::Task<Rows> { co_return Rows{}; };
        InvestorSuccessRatesPage empty({"s1"}, none);
        QTRY_COMPARE(empty.stateView()->state(), SeftaStateView::State::Empty);
        QCOMPARE(empty.stateView()->message(), InvestorSuccessRatesPage::emptyText);
    }

    void layout()
    {
        InvestorSuccessRatesPage::Sources sources;
        sources.teachers = [](QStringList) -> QCoro::Task<Rows> { co_return teachers(); };
        sources.grades = [](QStringList) -> QCoro::Task<Rows> { co_return seftaCopy(kGrades); };
        sources.schools = [](QStringList) -> QCoro::Task<Rows> { co_return Rows{}; };
        sources.marksOfSections = [](QStringList) -> QCoro::Task<Rows> { co_return Rows{marks("sec1", "الرياضيات", 60)}; };
        auto *page = new InvestorSuccessRatesPage({"s1", "s2"}, sources);
        SeftaLayoutHost host(page);
        QTest::qWait(200);
        page->cards().first()->setOpen(true);
        QTest::qWait(50);
        SEFTA_VERIFY_LAYOUT(page);
    }
};

QTEST_MAIN(TestSuccessRates)
#include "test_success_rates.moc"
