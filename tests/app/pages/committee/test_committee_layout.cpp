// The committee's home (with schools, waiting requests and unseen changes; and without a school) and the
// administrator's committee accounts page with its two dialogs, at the window's default, minimum and large sizes:
// every tile, button and label can be reached and none is squeezed.
#include "page_layout_check.h"

#include "pages/committee/exam_committee_admin_page.h"
#include "pages/committee/exam_committee_home_page.h"
#include "shell/sefta_modal.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

namespace {

using Rows = QList<QJsonObject>;

// s1 and s2 carry the same linkedSchoolIds and linkedSchoolNames, each list naming both schools,
// while s3 has neither field. The dialogs are therefore measured with a linked pair and a lone
// school together.
QList<QJsonObject> schools()
{
    const QJsonArray group{"s1", "s2"};
    const QJsonArray names{"ثانوية الرواد للبنين", "متوسطة الرواد"};
    return {{{"_documentId", "s1"}, {"name", "ثانوية الرواد للبنين"}, {"linkedSchoolIds", group}, {"linkedSchoolNames", names}},
            {{"_documentId", "s2"}, {"name", "متوسطة الرواد"}, {"linkedSchoolIds", group}, {"linkedSchoolNames", names}},
            {{"_documentId", "s3"}, {"name", "مدرسة النور الأهلية"}}};
}

} // namespace

class TestCommitteeLayout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { SeftaLayoutCheck::useProgramTheme(); }

    void home_data()
    {
        QTest::addColumn<bool>("withSchools");
        QTest::newRow("with schools") << true;
        QTest::newRow("without a school") << false;
    }
    void home()
    {
        QFETCH(bool, withSchools);
        // The test keeps its own hold on the stream's core and the source lambda copies the
        // pointer, so a value can still be pushed after the page has been built around its
        // sources.
        auto unlocks = std::make_shared<LiveStreamCore<int>>();
        ExamCommitteeHomePage::Sources sources;
        sources.signedInUid = QStringLiteral("committee-1");
        sources.pendingUnlocks = [unlocks](QString) { return LiveStream<int>(unlocks); };
        sources.schoolOptions = [](QJsonObject) -> QCoro::Task<QList<CommitteeSchoolOption>> {
            co_return QList<CommitteeSchoolOption>{{"s1", "ثانوية الرواد للبنين"}, {"s2", "متوسطة الرواد"}};
        };
        // The profile without a school leaves schoolIds and schoolNames out altogether instead of
        // giving empty arrays.
        const QJsonObject profile = withSchools ? QJsonObject{{"fullName", "لجنة الرصافة الأولى"}, {"schoolIds", QJsonArray{"s1", "s2"}},
                                                              {"schoolNames", QJsonArray{"ثانوية الرواد للبنين", "متوسطة الرواد"}}}
                                                : QJsonObject{{"fullName", "لجنة جديدة"}};
        auto *page = new ExamCommitteeHomePage(SeftaHomeContext{profile, {}}, sources);
        SeftaLayoutHost host(page);
        if (withSchools) {
            unlocks->add(3);
            page->showUnseenGradeChanges(120);
        }
        // qWait runs the event loop, so what was pushed above can reach the page and its widgets
        // can settle before they are measured.
        QTest::qWait(700);
        SEFTA_VERIFY_LAYOUT(page);
    }

    void adminPage()
    {
        auto core = std::make_shared<LiveStreamCore<Rows>>();
        ExamCommitteeAdminPage::Sources sources;
        sources.accounts = [core] { return LiveStream<Rows>(core); };
        sources.schools = []() -> QCoro::Task<QList<QJsonObject>> { co_return schools(); };
        auto *page = new ExamCommitteeAdminPage(sources);
        SeftaLayoutHost host(page);
        // c1 is an ordinary account. c2 has name in place of fullName, no username and no schools,
        // and is both inactive and shut out of the teacher portal, so the row is laid out with
        // fields absent and both flags off.
        core->add(Rows{{{"_documentId", "c1"}, {"fullName", "لجنة الرصافة الأولى"}, {"username", "rusafa1"},
                        {"schoolNames", QJsonArray{"ثانوية الرواد للبنين", "متوسطة الرواد"}}},
                       {{"_documentId", "c2"}, {"name", "لجنة موقوفة"}, {"isActive", false}, {"teacherPortalEnabled", false}}});
        QTest::qWait(300);
        SEFTA_VERIFY_LAYOUT(page);
        SeftaModal *add = ExamCommitteeAdminPage::openAddDialog(page, schools(), {});
        QTest::qWait(300);
        SEFTA_VERIFY_LAYOUT(add->content());
        // The add dialog is finished before the schools dialog opens, so the two are measured one
        // at a time.
        add->done();
        // Only s1 is passed although its group is s1 and s2, so the dialog is laid out for half of
        // a linked pair.
        SeftaModal *scope = ExamCommitteeAdminPage::openScopeDialog(page, schools(), {"s1"}, {});
        QTest::qWait(300);
        SEFTA_VERIFY_LAYOUT(scope->content());
        scope->done();
    }
};

QTEST_MAIN(TestCommitteeLayout)
#include "test_committee_layout.moc"
