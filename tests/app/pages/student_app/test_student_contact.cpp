// The student's «حول مدرستنا» page with the records in memory: the school of the profile or of the student's record,
// the two number cards with their call and WhatsApp links, the empty and failed states, a link that cannot be opened,
// and the layout.

#include "core/sefta_error.h"
#include "core/coro_copy.h"
#include "page_layout_check.h"
#include "page_test_support.h"
#include "pages/student_app/student_contact_page.h"

#include <QLabel>
#include <QToolButton>
#include <QtTest>

namespace {

struct Records
{
    QHash<QString, QJsonObject> docs;  // "collection/id"
    QList<QJsonObject> byStudentId;
    bool fail = false;
    SchoolContact::Sources sources()
    {
        SchoolContact::Sources s;
        s.get = [this](QString c, QString id) -> QCoro::Task<std::optional<QJsonObject>> {
            if (fail)
                throw SeftaError(SeftaError::Kind::Backend, QStringLiteral("انقطع الاتصال"));
            const QString key = c + "/" + id;
            co_return docs.contains(key) ? std::optional<QJsonObject>(docs.value(key)) : std::nullopt;
        };
        s.where = [this](QString, QJsonObject) -> QCoro::Task<QList<QJsonObject>> { co_return seftaCopy(byStudentId); };
        return s;
    }
};

QStringList cardsOf(QWidget *page)
{
    QStringList out;
    for (QLabel *l : page->findChildren<QLabel *>("contactPhone"))
        out.append(l->text());
    return out;
}

} // namespace

class TestStudentContact : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { SeftaLayoutCheck::useProgramTheme(); }

    void cardsAndLinks()
    {
        Records r;
        r.docs.insert("schools/sc1", {{"accountsPhone", "0770 123 4567"}, {"administrationPhone", "+964 780 000 1111"}});
        QList<QUrl> opened;
        SeftaUrlOpener::setInstance(std::make_unique<sefta::test::RecordingOpener>(&opened, false));
        auto *page = new StudentContactPage("sc1", "st1", r.sources());
        SeftaLayoutHost host(page);
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(cardsOf(page), (QStringList{"0770 123 4567", "+964 780 000 1111"}));
        QCOMPARE(page->school().value("_resolvedSchoolId").toString(), QStringLiteral("sc1"));
        const QList<QToolButton *> whatsApp = page->findChildren<QToolButton *>("whatsAppButton");
        QCOMPARE(whatsApp.size(), 2);
        whatsApp[0]->click();
        QTRY_COMPARE(opened.size(), 1);
        QCOMPARE(opened[0].toString(), SchoolContact::whatsAppPrefix + "9647701234567");
        QTRY_COMPARE(sefta::test::messageOn(page), StudentContactPage::openFailedText);
        page->findChildren<QToolButton *>("callButton")[1]->click();
        QTRY_COMPARE(opened.size(), 2);
        QCOMPARE(opened[1].scheme(), QStringLiteral("tel"));
        QCOMPARE(opened[1].path(), QStringLiteral("+9647800001111"));
        SEFTA_VERIFY_LAYOUT(host.page());
        SeftaUrlOpener::setInstance(nullptr);
    }

    void schoolResolution_data()
    {
        QTest::addColumn<QString>("schoolId");
        QTest::addColumn<int>("matches");
        QTest::addColumn<bool>("record");
        QTest::addColumn<QString>("resolved");
        QTest::newRow("the student's record") << "" << 0 << true << "sc2";
        QTest::newRow("one record by studentId") << "" << 1 << false << "sc3";
        QTest::newRow("two records by studentId") << "" << 2 << false << "";
    }

    void schoolResolution()
    {
        QFETCH(QString, schoolId);
        QFETCH(int, matches);
        QFETCH(bool, record);
        QFETCH(QString, resolved);
        Records r;
        if (record)
            r.docs.insert("students/st1", {{"schoolId", "sc2"}});
        for (int i = 0; i < matches; ++i)
            r.byStudentId.append(QJsonObject{{"schoolId", QStringLiteral("sc%1").arg(3 + i)}});
        r.docs.insert("schools/sc2", {{"administrationPhone", "07801112222"}});
        StudentContactPage page(schoolId, "st1", r.sources());
        QTRY_VERIFY(!page.isLoading());
        QCOMPARE(page.school().value("_resolvedSchoolId").toString(), resolved);
        const bool phones = resolved == "sc2";
        QCOMPARE(cardsOf(&page).size(), phones ? 1 : 0);
        QCOMPARE(page.findChild<QLabel *>("noPhones") != nullptr, !phones);
    }

    void failedLoadSaysWhy()
    {
        Records r;
        r.fail = true;
        StudentContactPage page("sc1", "st1", r.sources());
        QTRY_VERIFY(page.findChild<QLabel *>("contactError"));
        QCOMPARE(page.findChild<QLabel *>("contactError")->text(), StudentContactPage::loadFailedPrefix + QStringLiteral("انقطع الاتصال"));
    }
};

QTEST_MAIN(TestStudentContact)
#include "test_student_contact.moc"
