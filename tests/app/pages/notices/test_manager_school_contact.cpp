// The manager's contact settings of one school with the record and the save in memory: the older accounts field, the
// name passed in, cleaning and the 10-digit check, one save for two quick presses, a failed load keeping the form
// from replacing the stored values, a failed save, and the layout.

#include "core/sefta_error.h"
#include "task_wait.h"
#include "core/coro_copy.h"
#include "page_layout_check.h"
#include "page_test_support.h"
#include "pages/notices/manager_school_contact_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QCoro/QCoroTimer>
#include <QTimer>
#include <QtTest>

namespace {

struct Store
{
    std::optional<QJsonObject> school;
    bool failLoad = false;
    bool failSave = false;
    QList<SchoolContact::Form> saves;
    SchoolContact::Sources sources()
    {
        SchoolContact::Sources s;
        s.get = [this](QString, QString) -> QCoro::Task<std::optional<QJsonObject>> {
            if (failLoad)
                throw SeftaError(SeftaError::Kind::Backend, QStringLiteral("انقطع الاتصال"));
            co_return seftaCopy(school);
        };
        s.where = [](QString, QJsonObject) -> QCoro::Task<QList<QJsonObject>> { co_return QList<QJsonObject>{}; };
        s.save = [this](QString, SchoolContact::Form f) -> QCoro::Task<> {
            saves.append(f);
            // A save takes a moment, as over the network.
            QTimer wait;
            wait.setSingleShot(true);
            wait.start(50);
            co_await wait;
            if (failSave)
                throw SeftaError(SeftaError::Kind::Backend, QStringLiteral("مرفوض"));
            co_return;
        };
        return s;
    }
};

} // namespace

class TestManagerSchoolContact : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { SeftaLayoutCheck::useProgramTheme(); }

    void loadsTheOlderFieldAndSavesCleaned()
    {
        Store st;
        st.school = QJsonObject{{"accountsPhone", "07701234567"}, {"location", "البصرة"}};
        auto *page = new ManagerSchoolContactPage("sc1", "مدرسة النور", st.sources());
        SeftaLayoutHost host(page);
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(page->accountsField()->text(), QStringLiteral("07701234567"));
        QCOMPARE(page->findChild<QLabel *>("schoolName")->text(), QStringLiteral("مدرسة النور"));
        page->transportField()->setText(" +964 780-111 2222 ");
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(SeftaMessageBar::of(page)->history().contains(ManagerSchoolContactPage::savedText));
        QCOMPARE(st.saves.size(), 1);
        QCOMPARE(st.saves[0].accountsPhone, QStringLiteral("07701234567"));
        QCOMPARE(st.saves[0].transportPhone, QStringLiteral("+9647801112222"));
        QCOMPARE(st.saves[0].inquiriesPhone, QString());
        QCOMPARE(page->transportField()->text(), QStringLiteral("+9647801112222"));
        SEFTA_VERIFY_LAYOUT(host.page());
    }

    void shortNumberIsRefused()
    {
        Store st;
        st.school = QJsonObject{{"name", "أ"}};
        auto *page = new ManagerSchoolContactPage("sc1", "ب", st.sources());
        SeftaLayoutHost host(page);
        QTRY_VERIFY(!page->isLoading());
        page->inquiriesField()->setText("0770 123 45");
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(sefta::test::messageOn(page), ManagerSchoolContactPage::shortPhoneText);
        QVERIFY(st.saves.isEmpty());
    }

    void failedLoadKeepsTheStoredValues()
    {
        Store st;
        st.failLoad = true;
        auto *page = new ManagerSchoolContactPage("sc1", "ب", st.sources());
        SeftaLayoutHost host(page);
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(sefta::test::messageOn(page).startsWith(ManagerSchoolContactPage::loadFailedPrefix));
        QVERIFY(!page->saveButton()->isEnabled());
        apptest::await(page->save());
        QVERIFY(st.saves.isEmpty());
    }

    void failedSaveSaysWhy()
    {
        Store st;
        st.school = QJsonObject{};
        st.failSave = true;
        auto *page = new ManagerSchoolContactPage("sc1", "ب", st.sources());
        SeftaLayoutHost host(page);
        QTRY_VERIFY(!page->isLoading());
        page->accountsField()->setText("07701234567 ");
        QTest::mouseClick(page->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(SeftaMessageBar::of(page)->history().contains(ManagerSchoolContactPage::saveFailedPrefix + QStringLiteral("مرفوض")));
        QCOMPARE(page->accountsField()->text(), QStringLiteral("07701234567 "));
        QVERIFY(page->saveButton()->isEnabled());
    }
};

QTEST_MAIN(TestManagerSchoolContact)
#include "test_manager_school_contact.moc"
