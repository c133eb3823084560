// The school's Instagram invitation over the student's home, with the server's answer and the link opener as test
// doubles: a due invitation opens the account only on "فتح إنستغرام", nothing is asked while another page covers the
// home or without a school, a failed question leaves the home as it is, and checks never overlap. The dialog passes
// the layout check.
#include "page_layout_check.h"
#include "task_wait.h"
#include "core/coro_copy.h"
#include "route_test_support.h"

#include "pages/student_home/student_instagram_prompt.h"
#include "platform/sefta_url_opener.h"
#include "shell/sefta_modal.h"
#include "widgets/common/sefta_page_task.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <stdexcept>

namespace {

struct Opener : SeftaUrlOpener
{
    QList<QUrl> *opened;
    explicit Opener(QList<QUrl> *list) : opened(list) {}
    bool canOpen(const QUrl &) const override { return true; }
    QCoro::Task<bool> open(const QUrl &url) override
    {
        opened->append(url);
        co_return true;
    }
};

SeftaModal *openDialog(QWidget *within)
{
    for (SeftaModal *m : within->window()->findChildren<SeftaModal *>())
        if (!m->isFinished() && m->objectName() == QLatin1String("instagramPromptDialog"))
            return m;
    return nullptr;
}

} // namespace

class TestInstagramPrompt : public QObject
{
    Q_OBJECT
    QList<QUrl> m_opened;
    int m_asked = 0;
    bool m_throw = false;

    StudentInstagramPrompt::Ask fakeAsk(std::optional<InstagramPrompt::Due> due)
    {
        return [this, due](QString) -> QCoro::Task<std::optional<InstagramPrompt::Due>> {
            ++m_asked;
            if (m_throw)
                throw std::runtime_error("offline");
            co_return seftaCopy(due);
        };
    }
    static InstagramPrompt::Due due() { return {QUrl("https://www.instagram.com/nour/"), QStringLiteral("تابعوا مدرستنا")}; }

private slots:
    void initTestCase()
    {
        SeftaLayoutCheck::useProgramTheme();
        SeftaUrlOpener::setInstance(std::make_unique<Opener>(&m_opened));
    }
    void init()
    {
        m_opened.clear();
        m_asked = 0;
        m_throw = false;
    }

    void answers_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("opens");
        QTest::newRow("open the account") << "confirm" << true;
        QTest::newRow("ignore") << "cancel" << false;
    }

    void answers()
    {
        QFETCH(QString, button);
        QFETCH(bool, opens);
        auto *home = new QWidget;
        TestNavigator nav(home);
        auto *prompt = new StudentInstagramPrompt("s1", home, fakeAsk(due()));
        bool done = false;
        SeftaPageTask::run(nullptr, nullptr, [&]() -> QCoro::Task<> {
            co_await prompt->check();
            done = true;
        });
        QTRY_VERIFY(openDialog(home));
        SeftaModal *dialog = openDialog(home);
        QCOMPARE(dialog->findChild<QLabel *>("instagramText")->text(), QStringLiteral("تابعوا مدرستنا"));
        SEFTA_VERIFY_LAYOUT(dialog->content());
        // A second check while the dialog is open starts nothing.
        SeftaPageTask::run(nullptr, nullptr, [&]() { return prompt->check(); });
        QCOMPARE(m_asked, 1);
        dialog->findChild<QPushButton *>(button)->click();
        QTRY_VERIFY(done);
        QCOMPARE(m_opened.size(), opens ? 1 : 0);
        if (opens)
            QCOMPARE(m_opened.first(), QUrl("https://www.instagram.com/nour/"));
        QVERIFY(!prompt->isBusy());
    }

    void nothingAskedWhenItCannotShow()
    {
        // Another page over the home.
        auto *home = new QWidget;
        TestNavigator nav(home);
        auto *prompt = new StudentInstagramPrompt("s1", home, fakeAsk(due()));
        auto *other = new QWidget;
        nav.navigator.push(other);
        QTRY_VERIFY(!home->isVisible());
        apptest::await(prompt->check());
        QCOMPARE(m_asked, 0);
        // No school.
        auto *noSchool = new StudentInstagramPrompt("  ", other, fakeAsk(due()));
        apptest::await(noSchool->check());
        QCOMPARE(m_asked, 0);
    }

    void failuresLeaveTheHomeAsItIs()
    {
        auto *home = new QWidget;
        TestNavigator nav(home);
        m_throw = true;
        auto *prompt = new StudentInstagramPrompt("s1", home, fakeAsk(due()));
        apptest::await(prompt->check());
        QCOMPARE(m_asked, 1);
        QVERIFY(!openDialog(home));
        QVERIFY(!prompt->isBusy());
        // Nothing due: no dialog either, and the next check asks again.
        m_throw = false;
        auto *none = new StudentInstagramPrompt("s1", home, fakeAsk(std::nullopt));
        apptest::await(none->check());
        apptest::await(none->check());
        QCOMPARE(m_asked, 3);
        QVERIFY(!openDialog(home));
    }
};

QTEST_MAIN(TestInstagramPrompt)
#include "test_instagram_prompt.moc"
