// The founder's financial summary and the deleted-payments log without a backend: the summary's sums, counts and
// school matching as a table of the cases that decide them, the page's texts, its failed read and retry, a school
// opening its accounts read-only; the log's cards (amounts, optional lines, fallbacks), its order, its school filter,
// the empty and error states; and both pages at 1280x720, 480x400 and 1920x1080.
#include "page_layout_check.h"
#include "route_test_support.h"

#include "core/sefta_error.h"
#include "pages/oversight/financial_oversight_pages.h"
#include "sefta_app_routes.h"
#include "services/oversight/financial_oversight.h"
#include "shell/routes/tuition_routes.h"
#include "widgets/common/sefta_show_more.h"
#include "widgets/common/sefta_state_view.h"

#include <QJsonArray>
#include <QPushButton>
#include <QtTest>

using Rows = QList<QJsonObject>;
using namespace FinancialOversight;

namespace {

// An empty name leaves the key out instead of storing empty text.
QJsonObject school(const QString &id, const QString &name)
{
    QJsonObject o{{"_documentId", id}};
    if (!name.isEmpty())
        o.insert("name", name);
    return o;
}

// Undefined leaves a key out, so a student without a fee can be told from one with a fee of 0. A
// plain QJsonValue() is null, not undefined, and would be stored.
QJsonObject student(const QJsonObject &links, const QJsonValue &fee, const QJsonValue &paid)
{
    QJsonObject o = links;
    if (!fee.isUndefined())
        o.insert("tuitionFee", fee);
    if (!paid.isUndefined())
        o.insert("tuitionPaid", paid);
    return o;
}

// The order counts: summaryPage expects the ids to be asked as s1, s2, and openSchool(1) to open
// the second school.
const Rows kSchools{school("s1", "مدرسة النور"), school("s2", "ثانوية الرواد")};

} // namespace

class TestFinancialOversight : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        SeftaLayoutCheck::useProgramTheme();
        seftaRegisterAllRoutes();
    }

    // Per case: the students of one school (s1 "مدرسة النور") and what the summary shows for it.
    void summaryOfOneSchool_data()
    {
        // Qt Test checks the type of every value against its column, so the sums below are written
        // as 1500000.0; a plain 1500000 is an int and would fail.
        QTest::addColumn<Rows>("students");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("fees");
        QTest::addColumn<double>("paid");
        QTest::addColumn<double>("remaining");
        QTest::addColumn<int>("completed");
        QTest::addColumn<int>("waiting");
        const QJsonObject s1{{"schoolId", "s1"}};
        // Text with separators is not read as a number: paid is 0, the whole 1500000 remains and
        // the student waits.
        QTest::newRow("unparsable paid text counts 0")
            << Rows{student(s1, 1500000, "1,500,000")} << 1 << 1500000.0 << 0.0 << 1500000.0 << 0 << 1;
        // Without a fee nothing is due, so remaining is 0 and not -300. Yet the student is not
        // counted as completed, although the 300 paid is more than the fee.
        QTest::newRow("no fee waits whatever was paid") << Rows{student(s1, QJsonValue::Undefined, 300)} << 1 << 0.0 << 300.0 << 0.0 << 0 << 1;
        // What is due is worked out per school: 200 in fees less 150 paid leaves 50. Working it
        // out per student would give 0 + 100 = 100. The one who overpaid is completed, the other
        // waits.
        QTest::newRow("overpayment reduces the school's due")
            << Rows{student(s1, 100, 150), student(s1, 100, 0)} << 2 << 200.0 << 150.0 << 50.0 << 1 << 1;
        QTest::newRow("number as text") << Rows{student(s1, "250", "250")} << 1 << 250.0 << 250.0 << 0.0 << 1 << 0;
        // The names differ in the word for the kind of school and in the ending for boys, and
        // still match. There is no id here, so the name alone decides.
        QTest::newRow("by canonical name") << Rows{student({{"schoolName", "ثانوية النور للبنين"}}, 100, 0)} << 1 << 100.0 << 0.0 << 100.0
                                           << 0 << 1;
        // One matching id in the list is enough, and the spaces around it are ignored.
        QTest::newRow("by id list") << Rows{student({{"schoolIds", QJsonArray{"x", " s1 "}}}, 10, 10)} << 1 << 10.0 << 10.0 << 0.0 << 1 << 0;
        QTest::newRow("by school map") << Rows{student({{"school", QJsonObject{{"id", "s1"}}}}, 10, 0)} << 1 << 10.0 << 0.0 << 10.0 << 0 << 1;
        // Neither the id nor the name belongs to s1, so the student is left out of every figure,
        // the waiting count included.
        QTest::newRow("other school") << Rows{student({{"schoolId", "s9"}, {"schoolName", "الأمل"}}, 10, 0)} << 0 << 0.0 << 0.0 << 0.0 << 0
                                      << 0;
    }
    void summaryOfOneSchool()
    {
        QFETCH(Rows, students);
        QFETCH(int, count);
        QFETCH(double, fees);
        QFETCH(double, paid);
        QFETCH(double, remaining);
        QFETCH(int, completed);
        QFETCH(int, waiting);
        // With a single school the totals must equal that school's own figures, which the last two
        // checks compare.
        const Summary s = summarise({kSchools.first()}, students);
        QCOMPARE(s.schools.size(), 1);
        QCOMPARE(s.schools.first().students, count);
        QCOMPARE(s.schools.first().fees, fees);
        QCOMPARE(s.schools.first().paid, paid);
        QCOMPARE(s.schools.first().remaining, remaining);
        QCOMPARE(s.completed, completed);
        QCOMPARE(s.waiting, waiting);
        QCOMPARE(s.fees, fees);
        QCOMPARE(s.remaining, remaining);
    }

    // Names: a short canonical name matches only the same; a school named only "مدرسة" matches nobody by name;
    // containment puts one student under two schools and the totals count it twice; no schools gives zeros.
    void summaryAcrossSchools()
    {
        const Rows schools{school("a", "مدرسة النور"), school("b", "النور الجديدة"), school("c", "مدرسة"), school("d", "مدرسة اب")};
        // The first student counts under a and b, which makes 200 in fees and two completed. اب
        // belongs to d, adding 20 and one who waits. مدرسة and ابو غريب match no school, so their
        // 50 and 30 are missing from the total of 220.
        const Rows students{student({{"schoolName", "النور"}}, 100, 100), student({{"schoolName", "مدرسة"}}, 50, 0),
                            student({{"schoolName", "اب"}}, 20, 0), student({{"schoolName", "ابو غريب"}}, 30, 0)};
        const Summary s = summarise(schools, students);
        QCOMPARE(s.schools.at(0).students, 1);
        QCOMPARE(s.schools.at(1).students, 1);  // "النور" inside "النور الجديدة"
        QCOMPARE(s.schools.at(2).students, 0);
        QCOMPARE(s.schools.at(2).name, QStringLiteral("مدرسة"));
        QCOMPARE(s.schools.at(3).students, 1);  // "اب" only equals "اب"
        QCOMPARE(s.fees, 220.0);
        QCOMPARE(s.completed, 2);
        QCOMPARE(s.waiting, 1);
        // Without schools there is nothing to attach the students to, so the list is empty and the
        // fees are 0 in spite of the four students.
        QCOMPARE(summarise({}, students).schools.size(), 0);
        QCOMPARE(summarise({}, students).fees, 0.0);
        // schoolName is used where a record has no name field.
        QCOMPARE(FinancialOversight::schoolName(QJsonObject{{"schoolName", "الرواد"}}), QStringLiteral("الرواد"));
    }

    // The page reads the students of its schools once, shows the figures, and each school opens its accounts
    // read-only; a failed read says why and can be tried again.
    void summaryPage()
    {
        QList<QStringList> asked;
        // Captured by reference, so clearing it later changes the outcome of the retry on the same
        // page.
        bool fail = true;
        auto *page = new FounderFinancialSummaryPage(
            kSchools, QStringLiteral("founder-1"), [&](QStringList ids) -> QCoro::Task<Rows> {
                // Noted before the failure, so the list ends with two equal entries: the read that
                // failed and the retry, both for the same schools.
                asked << ids;
                if (fail)
                    throw SeftaError::state(QStringLiteral("انقطع الاتصال"));
                co_return Rows{student({{"schoolId", "s1"}}, 1250000, 1000000), student({{"schoolId", "s2"}}, 500, 500)};
            });
        TestNavigator nav(page);
        QTRY_COMPARE(page->stateView()->state(), SeftaStateView::State::Error);
        QCOMPARE(page->stateView()->message(), QStringLiteral("تعذر تحميل الملخص: انقطع الاتصال"));
        fail = false;
        page->stateView()->retryButton()->click();
        QTRY_COMPARE(page->stateView()->state(), SeftaStateView::State::Content);
        QCOMPARE(asked, (QList<QStringList>{{"s1", "s2"}, {"s1", "s2"}}));
        const QStringList texts = page->shownTexts();
        // The first three are totals over both schools: 1,250,000 + 500 in fees, 1,000,000 + 500
        // received and 250,000 + 0 remaining. The rest belong to the school cards.
        for (const char *t : {"1,250,500 دينار", "1,000,500 دينار", "250,000 دينار", "تفصيل المدارس", "مدرسة النور", "الطلاب: 1",
                                 "المستلم: 1,000,000 — المتبقي: 250,000", "المستلم: 500 — المتبقي: 0"})
            QVERIFY2(texts.contains(QString::fromUtf8(t)), t);

        // Has to exist before openSchool is called, since it notes the arguments with which the
        // accounts route is opened.
        RouteProbe<SeftaSchoolAccountsArgs> accounts(SeftaTuitionRoutes::schoolAccounts);
        page->openSchool(1);
        QCOMPARE(accounts.opened.size(), 1);
        QVERIFY(accounts.opened.first().readOnly);
        QCOMPARE(accounts.opened.first().schoolId, QStringLiteral("s2"));
        QCOMPARE(accounts.opened.first().schoolName, QStringLiteral("ثانوية الرواد"));
    }

    void deletedPaymentCards()
    {
        // The records are not in date order, and each leaves out or spoils other fields to reach a
        // fallback. The last one belongs to s9, which is not asked for, so three of the four
        // remain.
        const Rows records{
            {{"schoolId", "s1"}, {"amount", 1250000}, {"studentName", "علي"}, {"deletedAt", "2026-03-01T10:00:00Z"},
             {"gradeName", " "}, {"sectionName", "أ"}, {"note", "خطأ في الإدخال"}},
            {{"schoolId", "s1"}, {"amount", "999.5"}, {"deletedAt", "2026-03-02T10:00:00Z"}, {"gradeName", "الأول"},
             {"sectionName", "ب"}, {"description", "مكرر"}, {"note", "قديم"}, {"deletedByUid", "u7"}},
            {{"schoolId", "s1"}, {"amount", "abc"}, {"deletedAt", "لا"}, {"deletedByName", "سعاد"}},
            {{"schoolId", "s9"}, {"amount", 5}},
        };
        const QList<DeletedPayment> rows = deletedPayments(records, {"s1"});
        QCOMPARE(rows.size(), 3);
        // 999.5 given as text is read as a number and rounded up to 1,000.
        QCOMPARE(rows.at(0).amount, QStringLiteral("1,000 د.ع"));  // newest first
        QCOMPARE(rows.at(0).gradeSection, QStringLiteral("الأول - ب"));
        // The record has both a description and a note, and the description wins. The older record
        // has a note alone, which is then shown in its place.
        QCOMPARE(rows.at(0).description, QStringLiteral("مكرر"));
        // No name was recorded for who deleted it, so the uid is shown; the next card has neither
        // and says that the person is unknown.
        QCOMPARE(rows.at(0).deletedBy, QStringLiteral("u7"));
        QCOMPARE(rows.at(0).student, QStringLiteral("طالب"));
        QCOMPARE(rows.at(1).amount, QStringLiteral("1,250,000 د.ع"));
        // The grade is a single blank, so it is dropped together with the dash and the section
        // stands alone.
        QCOMPARE(rows.at(1).gradeSection, QStringLiteral("أ"));
        QCOMPARE(rows.at(1).description, QStringLiteral("خطأ في الإدخال"));
        QCOMPARE(rows.at(1).deletedBy, QStringLiteral("غير معروف"));
        QCOMPARE(rows.at(2).amount, QStringLiteral("0 د.ع"));  // unreadable amount
        QCOMPARE(rows.at(2).when, QStringLiteral("1970/01/01 - 00:00"));  // unreadable date sorts last
        QCOMPARE(rows.at(2).school, QStringLiteral("مدرسة"));
        // A half is rounded up: 2.5 gives 3, where rounding to the even number would give 2.
        QCOMPARE(auditMoney(QJsonValue(2.5)), QStringLiteral("3"));
        QCOMPARE(auditMoney(QJsonValue("1250000")), QStringLiteral("1,250,000"));
        QCOMPARE(auditMoney(QJsonValue()), QStringLiteral("0"));
    }

    // The log follows its schools live: asked for its schools only and for its newest records, empty text without
    // records or schools, the stream's error said in place; a full list offers the next records, whose longer read
    // replaces the list when it answers.
    void deletedPaymentsPage()
    {
        // Two streams, so the first read and the longer one can be told apart: the longer can be
        // kept silent while the list of the first must stay on the page.
        auto core = std::make_shared<LiveStreamCore<Rows>>();
        auto longer = std::make_shared<LiveStreamCore<Rows>>();
        QList<QPair<QStringList, int>> asked;
        MonitorDeletedPaymentsPage page({" s1 ", "s1", "s2"}, [&](QStringList ids, int limit) {
            asked << qMakePair(ids, limit);
            // The request is added to asked first, so a size of 1 means the first read; later ones
            // get the longer stream.
            return LiveStream<Rows>(asked.size() == 1 ? core : longer);
        });
        // The spaces are trimmed and the repeated s1 is dropped before the read.
        QCOMPARE(asked, (QList<QPair<QStringList, int>>{{{"s1", "s2"}, MonitorDeletedPaymentsPage::kPageRecords}}));
        QCOMPARE(page.stateView()->state(), SeftaStateView::State::Loading);
        // An empty list is an answer too: the page leaves Loading and shows its empty text.
        core->add(Rows{});
        QCOMPARE(page.stateView()->message(), MonitorDeletedPaymentsPage::emptyText);
        core->add(Rows{{{"schoolId", "s2"}, {"amount", 10}, {"studentName", "زينب"}}});
        QCOMPARE(page.stateView()->state(), SeftaStateView::State::Content);
        QCOMPARE(page.rows().size(), 1);
        QVERIFY(!page.moreButton());
        Rows full;
        // Exactly as many records as were asked for, which is the sign that there may be more.
        // They lie a minute apart, so no two share a time.
        for (int i = 0; i < MonitorDeletedPaymentsPage::kPageRecords; ++i)
            full << QJsonObject{{"schoolId", "s1"}, {"amount", i}, {"deletedAt", QDateTime(QDate(2026, 1, 1), QTime(8, 0)).addSecs(60 * i).toString(Qt::ISODate)}};
        core->add(full);
        QCOMPARE(page.rows().size(), MonitorDeletedPaymentsPage::kPageRecords);
        QVERIFY(page.moreButton());
        QCOMPARE(page.moreButton()->text(), seftaShowMoreText);
        page.moreButton()->click();
        QCOMPARE(asked.last(), qMakePair(QStringList{"s1", "s2"}, 2 * MonitorDeletedPaymentsPage::kPageRecords));
        QCOMPARE(page.rows().size(), MonitorDeletedPaymentsPage::kPageRecords);   // kept until the longer list answers
        // The page lets go of the first stream as soon as it asks for the longer one, although its
        // rows stay in view.
        QVERIFY(!core->hasListeners());
        // Repeats the first records to reach 150 rows, which works for a page size from 76 to 150.
        // That is fewer than the doubled limit, so the log is complete and no further button is
        // offered.
        longer->add(full.mid(0, 150 - MonitorDeletedPaymentsPage::kPageRecords) + full);
        QCOMPARE(page.rows().size(), 150);
        QVERIFY(!page.moreButton());
        // An error after rows have arrived still takes over the state view.
        longer->addError(std::make_exception_ptr(SeftaError::state(QStringLiteral("انقطع"))));
        QCOMPARE(page.stateView()->message(), QStringLiteral("تعذر تحميل السجل: انقطع"));

        int calls = 0;
        // Without schools the reader is not called at all; the empty text is there at once instead
        // of an endless Loading.
        MonitorDeletedPaymentsPage none(QStringList{}, [&](QStringList, int) {
            ++calls;
            return LiveStream<Rows>(core);
        });
        QCOMPARE(calls, 0);
        QCOMPARE(none.stateView()->message(), MonitorDeletedPaymentsPage::emptyText);
    }

    void layouts()
    {
        {
            auto *page = new FounderFinancialSummaryPage(kSchools, QStringLiteral("f"), [](QStringList) -> QCoro::Task<Rows> {
                co_return Rows{student({{"schoolId", "s1"}}, 1250000, 1000000), student({{"schoolId", "s2"}}, 900000, 0)};
            });
            SeftaLayoutHost host(page);
            // Gives the page time to finish its read and lay out the cards before they are
            // measured.
            QTest::qWait(200);
            SEFTA_VERIFY_LAYOUT(page);
        }
        {
            auto core = std::make_shared<LiveStreamCore<Rows>>();
            auto *page = new MonitorDeletedPaymentsPage({"s1"}, [core](QStringList, int) { return LiveStream<Rows>(core); });
            // The page listens from its construction on, so the record can be added before the
            // host shows it. Long names and every optional line make the card as full as it gets.
            core->add(Rows{{{"schoolId", "s1"}, {"amount", 1250000}, {"studentName", "علي حسين عبد الله"}, {"schoolName", "مدرسة النور الأهلية"},
                            {"gradeName", "الأول المتوسط"}, {"sectionName", "أ"}, {"description", "دفعة مكررة"}, {"deletedByName", "سعاد"},
                            {"deletedAt", "2026-03-01T10:00:00Z"}}});
            SeftaLayoutHost host(page);
            QTest::qWait(200);
            SEFTA_VERIFY_LAYOUT(page);
        }
    }
};

// Qt Test's main for this class; the .moc below holds the meta-object code of a Q_OBJECT class
// defined in a .cpp file.
QTEST_MAIN(TestFinancialOversight)
#include "test_financial_oversight.moc"
