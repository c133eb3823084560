// The committee's review page of a monthly plan unlock request, signed in as a real committee against the local
// backend: a pending request is approved or rejected and the page closes with the outcome on the page beneath; an
// answered, used or missing request shows its state and no buttons; an answer refused because another member
// answered first is told and the buttons come back; the inbox opens the page through its route. The layout at the
// three window sizes.

#include "access_harness.h"
#include "app_test_support.h"
#include "message_bar_support.h"
#include "modal_test_support.h"
#include "page_layout_check.h"

#include "pages/committee/committee_edit_request_review_page.h"
#include "sefta_app_routes.h"
#include "shell/routes/committee_routes.h"
#include "shell/sefta_modal.h"
#include "widgets/common/sefta_state_view.h"

#include <QJsonArray>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace sefta::test;

namespace {

// Ids and users shared by the tests. initTestCase fills them once, and the seeding below reads
// them, so no request may be seeded earlier.
struct ReviewWorld
{
    QString suffix, school;
    HarnessUser committee, teacher;
};

// The static is built on the first call and handed out by reference, so what initTestCase writes
// is what later tests read.
ReviewWorld &reviewWorld()
{
    static ReviewWorld w;
    return w;
}

// Writes one request addressed to the signed-in committee and returns its id, the name joined to
// the run's suffix: "approve" becomes "approve-<suffix>". Each test needs a name of its own, since
// the same name within a run gives the same document id.
QString seedReviewRequest(const QString &name, const QString &status)
{
    const ReviewWorld &w = reviewWorld();
    const QString id = name + "-" + w.suffix;
    AccessHarness::seed("exam_monthly_plan_edit_requests", id,
                        {{"planId", "plan-" + id}, {"schoolId", w.school}, {"committeeUid", w.committee.uid},
                         {"teacherId", w.teacher.uid}, {"teacherName", QStringLiteral("مدرس الرياضيات")},
                         {"schoolName", QStringLiteral("مدرسة النور")}, {"subjectName", QStringLiteral("الرياضيات")},
                         {"gradeName", QStringLiteral("الأول المتوسط")}, {"sectionName", QStringLiteral("أ")},
                         {"reason", QStringLiteral("أخطأت في الصفحات")}, {"status", status}});
    return id;
}

// Asks the backend and not the page, so a test can tell what was stored from what is displayed. A
// document without a status field gives an empty string.
QString reviewStoredStatus(const QString &id)
{
    return AccessHarness::dataOf("exam_monthly_plan_edit_requests/" + id).value("status").toString();
}

// The label's whole text must match, not a part of it. isVisibleTo(page) looks at hiding between
// the label and the page only, so the answer does not depend on the page itself being on screen.
bool reviewShows(QWidget *page, const QString &text)
{
    for (QLabel *l : page->findChildren<QLabel *>())
        if (l->isVisibleTo(page) && l->text() == text)
            return true;
    return false;
}

// The review page on top of a page standing for the inbox.
struct ReviewHost
{
    // Must stay declared before host: members are initialised in declaration order and host is
    // built from this pointer.
    QWidget *beneath = new QWidget;
    SeftaLayoutHost host{beneath};
    CommitteeMonthlyEditRequestReviewPage *page = nullptr;

    // The page is pushed over beneath, so when it closes itself the navigator's current page is
    // beneath again. That is how the tests recognise a finished answer, and it is where they look
    // for the outcome message.
    explicit ReviewHost(const QString &id)
    {
        beneath->setObjectName(QStringLiteral("beneath"));
        page = new CommitteeMonthlyEditRequestReviewPage(id);
        host.navigator()->push(page);
    }
    // The request is read asynchronously, so tests poll this before they look at labels or press
    // buttons.
    bool loaded() const { return page->isLoaded(); }
};

} // namespace

// Qt Test runs initTestCase once before the tests, so the client, the routes and the signed-in
// committee are there for all of them. Every test seeds or names its own request and does not rely
// on another test's outcome.
class TestEditRequestReviewPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void approvalClosesThePage();
    void rejectionTakesItsNote();
    void answeredRequestsShowTheirState_data();
    void answeredRequestsShowTheirState();
    void anAnswerOverTakenIsToldAndTheButtonsComeBack();
    void theInboxOpensThePage();
};

void TestEditRequestReviewPage::initTestCase()
{
    SeftaLayoutCheck::useProgramTheme();
    apptest::initSharedClient();
    seftaRegisterAllRoutes();
    ReviewWorld &w = reviewWorld();
    // The suffix comes first because the school id, and later the request ids, are built from it.
    w.suffix = uniqueSuffix();
    w.school = "review-school-" + w.suffix;
    // The committee's schoolIds holds the very school that seedReviewRequest writes into schoolId,
    // and its uid becomes committeeUid. Change one side and the requests no longer belong to this
    // user.
    w.committee = AccessHarness::makeUser({{"role", "examCommittee"}, {"schoolIds", QJsonArray{w.school}},
                                           {"fullName", QStringLiteral("اللجنة الامتحانية")}});
    w.teacher = AccessHarness::makeUser({{"role", "teacher"}, {"schoolIds", QJsonArray{w.school}}});
    // Only the committee signs in; the teacher exists to give the requests a teacherId.
    apptest::signIn(apptest::DbUser{w.committee.uid, QString(), w.committee.token});
}

void TestEditRequestReviewPage::approvalClosesThePage()
{
    const QString id = seedReviewRequest("approve", "pending");
    ReviewHost h(id);
    QTRY_VERIFY_WITH_TIMEOUT(h.loaded(), 15000);
    CommitteeMonthlyEditRequestReviewPage *page = h.page;
    // "الأول المتوسط / أ" is the page's own joining of gradeName and sectionName; the other values
    // appear as they were seeded.
    for (const char *text : {"مدرس الرياضيات", "مدرسة النور", "الرياضيات", "الأول المتوسط / أ", "سبب طلب فتح الخطة", "أخطأت في الصفحات"})
        QVERIFY2(reviewShows(page, QString::fromUtf8(text)), text);
    // A pending request has no status chip, only the two buttons; answered ones are the reverse.
    QVERIFY(!page->findChild<QLabel *>(QStringLiteral("statusChip")));
    QVERIFY(page->approveButton() && page->rejectButton());
    SeftaLayoutCheck::settle();
    SEFTA_VERIFY_LAYOUT(page);

    QTest::mouseClick(page->approveButton(), Qt::LeftButton);
    // The click returns before the backend has answered, so the test polls until the page beneath
    // is current, and only then reads the message and the stored status.
    QTRY_COMPARE_WITH_TIMEOUT(h.host.navigator()->currentPage(), h.beneath, 15000);
    QVERIFY(said(h.beneath, QStringLiteral("تمت الموافقة على فتح الخطة لمرة واحدة")));
    QCOMPARE(reviewStoredStatus(id), QStringLiteral("approved"));
}

void TestEditRequestReviewPage::rejectionTakesItsNote()
{
    const QString id = seedReviewRequest("reject", "pending");
    ReviewHost h(id);
    QTRY_VERIFY_WITH_TIMEOUT(h.loaded(), 15000);
    QTest::mouseClick(h.page->rejectButton(), Qt::LeftButton);
    SeftaModal *m = nullptr;
    // The inner parentheses hold an assignment that is repeated on each try, so m ends up as the
    // dialog once openModal finds one and stays null until then.
    QTRY_VERIFY_WITH_TIMEOUT((m = openModal(*h.host.navigator())), 10000);
    // Closed without an answer: nothing is sent.
    QTest::mouseClick(button(m, QStringLiteral("cancel")), Qt::LeftButton);
    QTRY_VERIFY(!openModal(*h.host.navigator()));
    // After cancelling, the request must still be pending and the reject button usable, which the
    // second attempt below depends on.
    QCOMPARE(reviewStoredStatus(id), QStringLiteral("pending"));
    QVERIFY(h.page->rejectButton()->isEnabled());

    QTest::mouseClick(h.page->rejectButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT((m = openModal(*h.host.navigator())), 10000);
    // The note is typed with two spaces on each side and expected back without them, so it has to
    // be trimmed somewhere before it is stored.
    m->findChild<QPlainTextEdit *>(QStringLiteral("note"))->setPlainText(QStringLiteral("  الخطة صحيحة  "));
    QTest::mouseClick(button(m, QStringLiteral("confirm")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(h.host.navigator()->currentPage(), h.beneath, 15000);
    QVERIFY(said(h.beneath, QStringLiteral("تم رفض طلب فتح الخطة")));
    const QJsonObject stored = AccessHarness::dataOf("exam_monthly_plan_edit_requests/" + id);
    QCOMPARE(stored.value("status").toString(), QStringLiteral("rejected"));
    QCOMPARE(stored.value("reviewNote").toString(), QStringLiteral("الخطة صحيحة"));
}

// For "used" the expected chip text is the raw status itself, unlike the Arabic wording of
// approved and rejected. The missing row takes its text from the page's own constant.
void TestEditRequestReviewPage::answeredRequestsShowTheirState_data()
{
    QTest::addColumn<QString>("status");  // empty: no such request
    QTest::addColumn<QString>("shown");
    QTest::newRow("approved") << "approved" << QStringLiteral("تمت الموافقة");
    QTest::newRow("rejected") << "rejected" << QStringLiteral("مرفوض");
    QTest::newRow("used") << "used" << QStringLiteral("used");
    QTest::newRow("missing") << QString() << CommitteeMonthlyEditRequestReviewPage::missingText;
}

void TestEditRequestReviewPage::answeredRequestsShowTheirState()
{
    QFETCH(QString, status);
    QFETCH(QString, shown);
    // The "used" row seeds "shown-used-<suffix>"; the missing row asks for "gone-<suffix>", which
    // is never seeded.
    const QString id = status.isEmpty() ? "gone-" + reviewWorld().suffix : seedReviewRequest("shown-" + status, status);
    ReviewHost h(id);
    QTRY_VERIFY_WITH_TIMEOUT(h.loaded(), 15000);
    QVERIFY(!h.page->approveButton());
    QVERIFY(!h.page->rejectButton());
    if (status.isEmpty()) {
        // A request that does not exist counts as an empty state, so its text is looked for among
        // the labels and no chip is expected.
        QCOMPARE(h.page->stateView()->state(), SeftaStateView::State::Empty);
        QVERIFY(reviewShows(h.page, shown));
    } else {
        QLabel *chip = h.page->findChild<QLabel *>(QStringLiteral("statusChip"));
        QVERIFY(chip);
        QCOMPARE(chip->text(), shown);
    }
    SeftaLayoutCheck::settle();
    SEFTA_VERIFY_LAYOUT(h.page);
}

void TestEditRequestReviewPage::anAnswerOverTakenIsToldAndTheButtonsComeBack()
{
    const QString id = seedReviewRequest("overtaken", "pending");
    ReviewHost h(id);
    QTRY_VERIFY_WITH_TIMEOUT(h.loaded(), 15000);
    // Another member rejected it since the page read it.
    QJsonObject answered = AccessHarness::dataOf("exam_monthly_plan_edit_requests/" + id);
    // The document is read back and only its status changed, so the other fields survive the
    // rewrite. The page still holds the pending version it loaded, which is why its approve button
    // can still be pressed.
    answered.insert("status", "rejected");
    AccessHarness::seed("exam_monthly_plan_edit_requests", id, answered);
    QTest::mouseClick(h.page->approveButton(), Qt::LeftButton);
    // The refusal is told on the review page itself, not on the one beneath, because a refused
    // answer must leave the page open.
    QTRY_VERIFY_WITH_TIMEOUT(said(h.page, QStringLiteral("تعذر معالجة الطلب: تم رفض طلب فتح الخطة من قبل، أعد التحميل")), 15000);
    // Polled, since the button may be enabled a moment after the message appears.
    QTRY_VERIFY(h.page->approveButton()->isEnabled());
    QVERIFY(!h.page->isBusy());
    QCOMPARE(h.host.navigator()->currentPage(), h.page);
    // The late approval must not have replaced the other member's rejection.
    QCOMPARE(reviewStoredStatus(id), QStringLiteral("rejected"));
}

void TestEditRequestReviewPage::theInboxOpensThePage()
{
    const QString id = seedReviewRequest("inbox", "pending");
    SeftaLayoutHost inbox(SeftaRoutes::create(SeftaCommitteeRoutes::monthlyEditRequests, {}));
    // The first "review" button found only shows that the list has arrived. Requests from the
    // earlier tests may be listed too, so the loop then looks for the button whose parent is named
    // "edit_inbox-<suffix>".
    QPushButton *open = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((open = inbox.page()->findChild<QPushButton *>(QStringLiteral("review"))), 15000);
    // Only this run's committee's requests are listed; take the card of this request.
    for (QPushButton *b : inbox.page()->findChildren<QPushButton *>(QStringLiteral("review")))
        if (b->parentWidget() && b->parentWidget()->objectName() == "edit_" + id)
            open = b;
    QTest::mouseClick(open, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<CommitteeMonthlyEditRequestReviewPage *>(inbox.navigator()->currentPage()), 10000);
}

QTEST_MAIN(TestEditRequestReviewPage)
#include "test_edit_request_review_page.moc"
