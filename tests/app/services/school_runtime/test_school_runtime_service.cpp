// SchoolRuntimeService as the program uses it: a school that never saved settings reads as an empty map, a save
// stores the whole map (meta keys dropped) and the read gives it back, a closed plan period raises the fixed state
// error before anything is uploaded, a refused save reaches the caller, and the teacher's chat switch is stored for
// the signed-in teacher only.

#include "account_fixtures.h"
#include "app_test_support.h"

#include "core/sefta_error.h"
#include "services/backend/backend_errors.h"
#include "services/documents/sefta_document_store.h"
#include "services/school_runtime/school_runtime_service.h"

#include <QJsonArray>
#include <QtTest>

using namespace sefta::test;

class TestSchoolRuntimeService : public QObject
{
    Q_OBJECT

    QString m_sfx, m_school;
    Account m_manager, m_committee, m_teacher;

    void as(const Account &a) { apptest::signIn(apptest::DbUser{a.uid, a.email, a.token}); }

private slots:
    void initTestCase()
    {
        apptest::initSharedClient();
        m_sfx = uniqueSuffix();
        m_school = QStringLiteral("rts_") + m_sfx;
        putDoc(QStringLiteral("schools/") + m_school, {{"name", "مدرسة الإعدادات"}});
        const QJsonArray ids{m_school};
        m_manager = makeAccount(QStringLiteral("rtsman"), {{"role", "manager"}, {"schoolIds", ids}});
        m_committee = makeAccount(QStringLiteral("rtscom"), {{"role", "examCommittee"}, {"schoolIds", ids}});
        m_teacher = makeAccount(QStringLiteral("rtstea"), {{"role", "teacher"}, {"schoolIds", ids}});
    }

    void plansAnswer_data()
    {
        QTest::addColumn<QJsonValue>("reply");
        QTest::addColumn<bool>("open");
        QTest::newRow("true") << QJsonValue(true) << true;
        QTest::newRow("false") << QJsonValue(false) << false;
        QTest::newRow("empty reply") << QJsonValue() << false;
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << false;
        QTest::newRow("the text true") << QJsonValue("true") << false;
        QTest::newRow("the number 1") << QJsonValue(1) << false;
    }
    void plansAnswer()
    {
        QFETCH(QJsonValue, reply);
        QFETCH(bool, open);
        try {
            SchoolRuntimeService::requirePlansOpen(reply);
            QVERIFY(open);
        } catch (const SeftaError &e) {
            QVERIFY(!open);
            QCOMPARE(e.kind(), SeftaError::Kind::State);
            QCOMPARE(e.message(), SchoolRuntimeService::plansClosedMessage);
        }
    }

    void chatSwitchReading()
    {
        QCOMPARE(SchoolRuntimeService::teacherChatDocumentId("s1", "u9"), QStringLiteral("s1_u9"));
        QVERIFY(SchoolRuntimeService::teacherChatEnabled(std::nullopt));
        QVERIFY(SchoolRuntimeService::teacherChatEnabled(QJsonObject{}));
        QVERIFY(SchoolRuntimeService::teacherChatEnabled(QJsonObject{{"enabled", "false"}}));
        QVERIFY(SchoolRuntimeService::teacherChatEnabled(QJsonObject{{"enabled", true}}));
        QVERIFY(!SchoolRuntimeService::teacherChatEnabled(QJsonObject{{"enabled", false}}));
    }

    void readAndSave()
    {
        as(m_manager);
        QCOMPARE(apptest::await(SchoolRuntimeService::read(m_school)), QJsonObject());
        QJsonObject data{{"pauseStartsAt", "13:00"}, {"pauseEndsAt", "00:00"}, {"absenceEndAt", "13:00"},
                         {"manualClosed", true}, {"scheduleEnabled", false}};
        apptest::await(SchoolRuntimeService::save(m_school, data));
        QJsonObject read = apptest::await(SchoolRuntimeService::read(m_school));
        QCOMPARE(read.value("manualClosed"), QJsonValue(true));
        QCOMPARE(read.value("_documentId").toString(), m_school);
        // The writer's order: read, change its own field, send everything back (meta keys included).
        read.insert("absencePushEnabled", true);
        apptest::await(SchoolRuntimeService::save(m_school, read));
        const QJsonObject stored = readDoc(QStringLiteral("school_runtime_settings/") + m_school).value_or(QJsonObject());
        QCOMPARE(stored.value("absencePushEnabled"), QJsonValue(true));
        QVERIFY(!stored.contains("_documentId"));
        QCOMPARE(readDoc(QStringLiteral("schools/") + m_school)->value("teacherLessonSubmissionEnabled"), QJsonValue(false));
        // A key the manager may not change is refused, and the error reaches the caller.
        read = apptest::await(SchoolRuntimeService::read(m_school));
        read.insert("planDeadlineEnabled", true);
        QVERIFY_THROWS_EXCEPTION(BackendError, apptest::await(SchoolRuntimeService::save(m_school, read)));
    }

    void plansClosedStopsTheUpload()
    {
        as(m_committee);
        QJsonObject data = apptest::await(SchoolRuntimeService::read(m_school));
        data.insert("planDeadlineEnabled", true);
        data.insert("planPublishedAt", "2020-02-01T08:00:00.000Z");
        data.insert("planClosesAt", "2020-02-03T08:00:00.000Z");
        apptest::await(SchoolRuntimeService::save(m_school, data));
        as(m_teacher);
        try {
            apptest::await(SchoolRuntimeService::ensureSendingOpen(m_school));
            QFAIL("a closed plan period must raise");
        } catch (const SeftaError &e) {
            QCOMPARE(e.kind(), SeftaError::Kind::State);
            QCOMPARE(e.message(), SchoolRuntimeService::plansClosedMessage);
        }
        as(m_committee);
        data = apptest::await(SchoolRuntimeService::read(m_school));
        data.insert("planDeadlineEnabled", false);
        apptest::await(SchoolRuntimeService::save(m_school, data));
        as(m_teacher);
        apptest::await(SchoolRuntimeService::ensureSendingOpen(m_school));
    }

    void administrationSwitchEndsADailyPause()
    {
        as(m_manager);
        QJsonObject data = apptest::await(SchoolRuntimeService::read(m_school));
        data.insert("manualClosed", false);
        data.insert("scheduleEnabled", true);
        apptest::await(SchoolRuntimeService::save(m_school, data));
        apptest::await(SchoolRuntimeService::setDirectSending(m_school, false));
        QJsonObject stored = readDoc(QStringLiteral("school_runtime_settings/") + m_school).value_or(QJsonObject());
        QCOMPARE(stored.value("manualClosed"), QJsonValue(true));
        QCOMPARE(stored.value("scheduleEnabled"), QJsonValue(false));
        QVERIFY(!SchoolRuntimeService::sendingOpenOnSchool(*readDoc(QStringLiteral("schools/") + m_school)));
        apptest::await(SchoolRuntimeService::setDirectSending(m_school, true));
        stored = readDoc(QStringLiteral("school_runtime_settings/") + m_school).value_or(QJsonObject());
        QCOMPARE(stored.value("manualClosed"), QJsonValue(false));
        QCOMPARE(stored.value("scheduleEnabled"), QJsonValue(false));
        QVERIFY(SchoolRuntimeService::sendingOpenOnSchool(*readDoc(QStringLiteral("schools/") + m_school)));
        try {
            apptest::await(SchoolRuntimeService::setDirectSending(QStringLiteral("  "), true));
            QFAIL("a blank school must raise");
        } catch (const SeftaError &e) {
            QCOMPARE(e.message(), QStringLiteral("لم تُحدد المدرسة"));
        }
    }

    // A save made on a copy read earlier sends only what it changed with the values it read for those keys: it is
    // stored when nobody changed them meanwhile, refused with the state error staleMessage (nothing stored) when
    // somebody did, and the keys it leaves alone stay as the other writer stored them.
    void saveChangesOnAnOldCopy()
    {
        as(m_manager);
        const QJsonObject before = readDoc(QStringLiteral("school_runtime_settings/") + m_school).value_or(QJsonObject());
        const bool push = before.value("absencePushEnabled").toBool(false);
        QJsonObject read;
        if (before.contains("absencePushEnabled"))
            read.insert("absencePushEnabled", before.value("absencePushEnabled"));
        const QJsonObject stored = apptest::await(SchoolRuntimeService::saveChanges(m_school, {{"absencePushEnabled", !push}}, read));
        QCOMPARE(stored.value("absencePushEnabled"), QJsonValue(!push));
        try {
            apptest::await(SchoolRuntimeService::saveChanges(m_school, {{"absencePushEnabled", push}}, read));
            QFAIL("a save on an old copy must be refused");
        } catch (const SeftaError &e) {
            QCOMPARE(e.kind(), SeftaError::Kind::State);
            QCOMPARE(e.message(), SchoolRuntimeService::staleMessage);
        }
        const QJsonObject after = readDoc(QStringLiteral("school_runtime_settings/") + m_school).value_or(QJsonObject());
        QCOMPARE(after.value("absencePushEnabled"), QJsonValue(!push));
        // The administration switch sends its two keys only: the setting saved above stays.
        apptest::await(SchoolRuntimeService::setDirectSending(m_school, true));
        QCOMPARE(readDoc(QStringLiteral("school_runtime_settings/") + m_school)->value("absencePushEnabled"), QJsonValue(!push));
    }

    void teacherChat()
    {
        as(m_teacher);
        const QString docId = SchoolRuntimeService::teacherChatDocumentId(m_school, m_teacher.uid);
        QVERIFY(SchoolRuntimeService::teacherChatEnabled(apptest::await(SeftaDocumentStore::get(SchoolRuntimeService::chatCollection, docId))));
        apptest::await(SchoolRuntimeService::setTeacherChat(m_school, false));
        QVERIFY(!SchoolRuntimeService::teacherChatEnabled(apptest::await(SeftaDocumentStore::get(SchoolRuntimeService::chatCollection, docId))));
        apptest::await(SchoolRuntimeService::setTeacherChat(m_school, true));
        QVERIFY(SchoolRuntimeService::teacherChatEnabled(apptest::await(SeftaDocumentStore::get(SchoolRuntimeService::chatCollection, docId))));
        as(m_manager);
        QVERIFY_THROWS_EXCEPTION(BackendError, apptest::await(SchoolRuntimeService::setTeacherChat(m_school, false)));
    }
};

QTEST_MAIN(TestSchoolRuntimeService)
#include "test_school_runtime_service.moc"
