// The teacher's home and the lesson sheet at the window's default, minimum and large sizes: every card, button and
// label can be reached and none is squeezed (the sheet with a roster, and with the day's load failed).

#include "../../services/teacher_workspace/lesson_sheet_fake_store.h"
#include "page_layout_check.h"
#include "pages/lesson_sheets/section_attendance_page.h"
#include "pages/teacher_home/teacher_home_page.h"

#include <QJsonArray>
#include <QtTest>

class TestTeacherWorkspaceLayout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { SeftaLayoutCheck::useProgramTheme(); }

    void home()
    {
        TeacherHomePage::Sources sources;
        sources.sessionUserId = [] { return QString(); };
        sources.readUser = [](QString) -> QCoro::Task<std::optional<QJsonObject>> { co_return std::nullopt; };
        auto *page = new TeacherHomePage(SeftaHomeContext{QJsonObject{{"fullName", "أستاذ سامر عبد الكريم"}}, {}}, sources);
        SeftaLayoutHost host(page);
        QTest::qWait(500);
        SEFTA_VERIFY_LAYOUT(page);
    }

    void sheet_data()
    {
        QTest::addColumn<bool>("failLoad");
        QTest::newRow("loaded") << false;
        QTest::newRow("load failed") << true;
    }
    void sheet()
    {
        QFETCH(bool, failLoad);
        FakeSheetStore fake;
        fake.failDayRead = failLoad;
        auto core = std::make_shared<LiveStreamCore<QList<SeftaDoc>>>();
        auto *page = new SectionAttendancePage({"sec-1", "r-1", "الأول المتوسط - أ - رياضيات", {}, {}}, fake.store(),
                                               [core](QString) { return LiveStream<QList<SeftaDoc>>(core); });
        SeftaLayoutHost host(page);
        QTRY_VERIFY(page->isReady());
        QList<SeftaDoc> roster;
        for (int i = 1; i <= 6; ++i)
            roster << SeftaDoc{QString::number(i), {{"fullName", QStringLiteral("طالب رقم %1 محمد علي").arg(i)}, {"studentNumber", i}}};
        core->add(roster);
        QTest::qWait(300);
        SEFTA_VERIFY_LAYOUT(page);
    }
};

QTEST_MAIN(TestTeacherWorkspaceLayout)
#include "test_teacher_workspace_layout.moc"
