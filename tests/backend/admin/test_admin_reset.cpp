// The system reset against a backend of its own (it empties the installation): a manager, an investor and a teacher
// are refused by the server with nothing deleted; the system administrator, through the application's service,
// empties every named collection and every other users record with its sign-in account, keeps the other
// collections, and keeps and rewrites its own record.

#include "account_fixtures.h"
#include "app_test_support.h"
#include "services/admin/system_admin_service.h"

#include <QJsonArray>
#include <QtTest>

using namespace sefta::test;

namespace {

// Calls the database function directly over REST, without the application's service, so that only
// the server can refuse the call. The body is an empty JSON object because no arguments are
// passed, and the caller's headers decide who is asking.
HttpReply rpc(const Caller &who, const QString &name)
{
    return request("POST", Backend::shared().endpoint + QStringLiteral("/rest/v1/rpc/") + name, who.headers(), QByteArray("{}"));
}

// Counts documents in the collection and in anything nested below it. For "students" the path
// "students/s1/notes" counts too, while "students2" does not, because the pattern needs a slash
// after the name. Rows marked _deleted are left out; coalesce makes a row without that key count
// as live.
qint64 liveCount(const QString &collection)
{
    auto db = Backend::shared().superuser();
    return db->exec("SELECT count(*) FROM public.sefta_documents WHERE (collection_path = $1 OR collection_path LIKE $1 || '/%') "
                    "AND coalesce(data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb",
                    {collection.toUtf8()})
        .text(0, 0)
        .toLongLong();
}

} // namespace

class AdminResetTest : public QObject {
    Q_OBJECT

    QString m_school;
    // Shared by all tests, so the refusals must run while these accounts still exist.
    Account m_admin, m_manager, m_investor, m_teacher;

    // Puts three documents in each reset collection, plus one note nested under students/s1, a
    // parent that is not created here. A reset that matched only the exact collection path would
    // leave that note behind.
    void seed()
    {
        for (const QString &c : SystemAdminService::resetCollections())
            for (int i = 0; i < 3; ++i)
                putDoc(c + QStringLiteral("/seed_") + QString::number(i) + QLatin1Char('_') + uniqueSuffix(), {{"schoolId", m_school}});
        putDoc(QStringLiteral("students/s1/notes/n1"), {{"schoolId", m_school}});
    }

private slots:
    void initTestCase()
    {
        apptest::initSharedClient();
        m_school = QStringLiteral("reset_school_") + uniqueSuffix();
        // Carries fields for each outcome checked after the reset: schoolId and schoolName must
        // disappear, schoolIds must become empty, and role, username and note must survive.
        m_admin = makeAccount(QStringLiteral("radmin"), {{"role", "superAdmin"}, {"username", "radmin"}, {"schoolId", m_school},
                                                         {"schoolName", "x"}, {"schoolIds", QJsonArray{m_school}}, {"note", "kept"}});
        m_manager = makeAccount(QStringLiteral("rmgr"), {{"role", "manager"}, {"schoolId", m_school}, {"schoolIds", QJsonArray{m_school}}});
        m_investor = makeAccount(QStringLiteral("rinv"), {{"role", "investor"}, {"schoolIds", QJsonArray{m_school}}});
        m_teacher = makeAccount(QStringLiteral("rtch"), {{"role", "teacher"}, {"schoolId", m_school}});
        seed();
        // These two documents lie outside the reset list and are read back afterwards to show that
        // the deletion is selective.
        putDoc(QStringLiteral("system_settings/database_usage"), {{"quotaBytes", 1048576}});
        putDoc(QStringLiteral("tuition_payment_refunds/r1"), {{"schoolId", m_school}});
    }

    void othersAreRefusedWithNothingDeleted_data()
    {
        QTest::addColumn<QString>("who");
        QTest::newRow("manager") << "manager";
        QTest::newRow("investor") << "investor";
        QTest::newRow("teacher") << "teacher";
        QTest::newRow("signed out") << "anon";
    }

    void othersAreRefusedWithNothingDeleted()
    {
        QFETCH(QString, who);
        // "anon" matches no role, so the pointer stays null and the request below goes out with a
        // default Caller that has no token.
        const Account *caller = who == QStringLiteral("manager") ? &m_manager
                              : who == QStringLiteral("investor") ? &m_investor
                              : who == QStringLiteral("teacher") ? &m_teacher : nullptr;
        // The users collection is added by hand because the reset handles it apart from the listed
        // collections.
        QHash<QString, qint64> before;
        for (const QString &c : SystemAdminService::resetCollections() + QStringList{QStringLiteral("users")})
            before.insert(c, liveCount(c));
        const HttpReply r = rpc(caller ? Caller{caller->token, {}} : Caller{}, QStringLiteral("sefta_admin_reset_system_v1"));
        QVERIFY2(r.status == 401 || r.status == 403 || r.status == 404, r.body.constData());
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QCOMPARE(liveCount(it.key()), it.value());
        // Sign-in accounts are stored apart from the users documents, so the counts above would
        // not reveal a lost one.
        QVERIFY(authUserExists(m_manager.email));
    }

    // Must stay declared after the refusal test: Qt Test runs slots in declaration order, and this
    // one deletes the accounts whose tokens that test uses.
    void theAdministratorEmptiesTheSystem()
    {
        apptest::signIn(apptest::DbUser{m_admin.uid, m_admin.email, m_admin.token});
        QStringList progress;
        // The callback holds progress by reference, which is valid because await hands back the
        // result while the list is still in scope.
        const QJsonObject counts = apptest::await(SystemAdminService::resetSystem([&progress](const QString &t) { progress << t; }));
        QCOMPARE(progress.size(), 2);
        QCOMPARE(progress.last(), QStringLiteral("اكتملت إعادة تهيئة النظام."));
        for (const QString &c : SystemAdminService::resetCollections())
            QCOMPARE(liveCount(c), 0);
        QVERIFY(!readDoc(QStringLiteral("students/s1/notes/n1")));
        // Four is the three seeded students plus the nested note, so nested documents are reported
        // under their top collection. The comparison allows for students created elsewhere.
        QVERIFY(counts.value(QStringLiteral("collections")).toObject().value(QStringLiteral("students")).toInteger() >= 4);
        // Other collections stay.
        QVERIFY(readDoc(QStringLiteral("system_settings/database_usage")));
        QVERIFY(readDoc(QStringLiteral("tuition_payment_refunds/r1")));
        // Every other profile is gone with its sign-in account; the first start's account stays.
        QVERIFY(!readDoc(m_manager.path()));
        QVERIFY(!authUserExists(m_manager.email));
        QVERIFY(!authUserExists(m_teacher.email));
        auto db = Backend::shared().superuser();
        QCOMPARE(db->exec("SELECT count(*) FROM auth.users WHERE lower(email) = sefta_private.admin_login_email()").text(0, 0), QStringLiteral("1"));
        const QJsonObject own = *readDoc(m_admin.path());
        QCOMPARE(own.value(QStringLiteral("role")).toString(), QStringLiteral("superAdmin"));
        QVERIFY(!own.contains(QStringLiteral("schoolId")));
        QVERIFY(!own.contains(QStringLiteral("schoolName")));
        QCOMPARE(own.value(QStringLiteral("schoolIds")).toArray(), QJsonArray());
        QCOMPARE(own.value(QStringLiteral("schoolNames")).toArray(), QJsonArray());
        QCOMPARE(own.value(QStringLiteral("note")).toString(), QStringLiteral("kept"));
        QCOMPARE(own.value(QStringLiteral("username")).toString(), QStringLiteral("radmin"));
        QCOMPARE(own.value(QStringLiteral("email")).toString(), m_admin.email);

        // A second reset right after finds nothing to delete and still rewrites the record.
        const QJsonObject second = apptest::await(SystemAdminService::resetSystem({}));
        // The administrator's own record is rewritten, not deleted, so it adds nothing to this
        // count and is the single live users document left.
        QCOMPARE(second.value(QStringLiteral("users")).toInteger(), 0);
        QCOMPARE(liveCount(QStringLiteral("users")), 1);
        apptest::signOutLocally();
    }
};

// The generated moc file has to be included after the class, since a Q_OBJECT class defined in a
// .cpp file gets its meta-object code from there.
QTEST_MAIN(AdminResetTest)
#include "test_admin_reset.moc"
