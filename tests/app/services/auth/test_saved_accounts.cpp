// Saved accounts and transport logins on an in-memory secure store, the switcher's role policy and
// the sign-in page's error sentences. No backend.
#include "app_test_support.h"
#include "services/auth/account_manager.h"
#include "services/auth/auth_service.h"
#include "platform/secure_storage.h"
#include "services/auth/transport_saved_accounts.h"
#include "services/backend/backend_errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using apptest::await;

namespace {

SavedAccount account(const QString &uid, const QString &username, const QString &password = QStringLiteral("pw-123456"),
                     const QString &fullName = QStringLiteral("اسم"))
{
    return SavedAccount{uid, username, password, fullName, QStringLiteral("teacher"), QStringLiteral("مدرسة")};
}

QStringList usernames(const QList<SavedAccount> &list)
{
    QStringList out;
    for (const SavedAccount &a : list)
        out << a.username;
    return out;
}

QSet<QString> roles(const QString &csv)
{
    QSet<QString> out;
    for (const QString &r : csv.split(QLatin1Char(','), Qt::SkipEmptyParts))
        out.insert(r);
    return out;
}

} // namespace

class TestSavedAccounts : public QObject
{
    Q_OBJECT

    MemorySecureStorage m_store;
    std::unique_ptr<ScopedSecureStorage> m_scope;

private slots:
    void initTestCase() { m_scope = std::make_unique<ScopedSecureStorage>(&m_store); }
    void init()
    {
        m_store.entries.clear();
        m_store.failReads = m_store.failWrites = false;
    }

    void storedValues_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("empty array") << "[]" << QStringList{};
        QTest::newRow("blank") << "   " << QStringList{};
        QTest::newRow("object, not array") << R"({"uid":"a","username":"u","password":"p"})" << QStringList{};
        QTest::newRow("invalid json") << "[{" << QStringList{};
        QTest::newRow("non-objects skipped") << R"([1,"x",null,{"uid":"a","username":"u","password":"p"}])" << QStringList{"u"};
        QTest::newRow("without password not listed")
            << R"([{"uid":"a","username":"u"},{"uid":"b","username":"v","password":"p"}])" << QStringList{"v"};
        QTest::newRow("numbers as text") << R"([{"uid":5,"username":7,"password":8}])" << QStringList{"7"};
    }

    void storedValues()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, listed);
        m_store.entries.insert(AccountManager::kStorageKey, stored);
        QCOMPARE(usernames(await(AccountManager::getAccounts())), listed);
    }

    void unreadableStoreGivesNoAccounts()
    {
        m_store.entries.insert(AccountManager::kStorageKey, AccountManager::encode({account("a", "u")}));
        m_store.failReads = true;
        QVERIFY(await(AccountManager::getAccounts()).isEmpty());
    }

    void storageFormKeepsKeyOrder()
    {
        const QString text = AccountManager::encode({SavedAccount{"id\"1", "علي", "p w", "n", "", "s"}});
        const QString expected = QStringLiteral("[{\"uid\":\"id\\\"1\",\"username\":\"علي\",\"password\":\"p w\",\"fullName\":\"n\",\"role\":\"\",\"schoolName\":\"s\"}]");
        QCOMPARE(text, expected);
        QCOMPARE(AccountManager::decode(text).value(0), (SavedAccount{"id\"1", "علي", "p w", "n", "", "s"}));
    }

    void saveReplacesInPlaceOrAppends()
    {
        QVERIFY(await(AccountManager::saveVerifiedAccount(account("a", "first"))));
        QVERIFY(await(AccountManager::saveVerifiedAccount(account("b", "Second"))));
        QVERIFY(await(AccountManager::saveVerifiedAccount(account("c", "third"))));
        // Username differing only in case (and padded): the entry is replaced where it stands.
        QVERIFY(await(AccountManager::saveVerifiedAccount(account("", "  SECOND ", "new-pass", "جديد"))));
        QList<SavedAccount> list = await(AccountManager::getAccounts());
        QCOMPARE(usernames(list), (QStringList{"first", "SECOND", "third"}));
        QCOMPARE(list[1].password, QStringLiteral("new-pass"));
        // Same uid, other username: replaced too.
        QVERIFY(await(AccountManager::saveVerifiedAccount(account("c", "renamed"))));
        QCOMPARE(usernames(await(AccountManager::getAccounts())), (QStringList{"first", "SECOND", "renamed"}));
        // Two entries without uid and different usernames stay two entries.
        QVERIFY(await(AccountManager::saveVerifiedAccount(account("", "x1"))));
        QVERIFY(await(AccountManager::saveVerifiedAccount(account("", "x2"))));
        QCOMPARE(await(AccountManager::getAccounts()).size(), 5);
    }

    void duplicatesOfOneUid()
    {
        m_store.entries.insert(AccountManager::kStorageKey,
                               AccountManager::encode({account("a", "one"), account("a", "two"), account("b", "other")}));
        QVERIFY(await(AccountManager::saveVerifiedAccount(account("a", "three"))));
        QCOMPARE(usernames(await(AccountManager::getAccounts())), (QStringList{"three", "two", "other"}));
        await(AccountManager::removeAccount(account("a", "zzz")));
        QCOMPARE(usernames(await(AccountManager::getAccounts())), (QStringList{"other"}));
        await(AccountManager::removeAccount(account("", "OTHER")));
        QVERIFY(await(AccountManager::getAccounts()).isEmpty());
    }

    void failedWriteKeepsOldList()
    {
        QVERIFY(await(AccountManager::saveVerifiedAccount(account("a", "kept"))));
        const QString before = m_store.entries.value(AccountManager::kStorageKey);
        m_store.failWrites = true;
        QVERIFY(!await(AccountManager::saveVerifiedAccount(account("b", "lost"))));
        QCOMPARE(m_store.entries.value(AccountManager::kStorageKey), before);
    }

    // A store that cannot be read or written is told to the user once per run.
    void unavailableStoreIsToldOnce_data()
    {
        QTest::addColumn<bool>("failReads");
        QTest::addColumn<bool>("failWrites");
        QTest::newRow("writes refused") << false << true;
        QTest::newRow("reads refused") << true << false;
        QTest::newRow("store works") << false << false;
    }
    void unavailableStoreIsToldOnce()
    {
        QFETCH(bool, failReads);
        QFETCH(bool, failWrites);
        AccountManager::resetForTests();
        m_store.failReads = failReads;
        m_store.failWrites = failWrites;
        await(AccountManager::saveVerifiedAccount(account("a", "someone")));
        const bool failing = failReads || failWrites;
        QCOMPARE(AccountManager::storeUnavailable(), failing);
        QCOMPARE(AccountManager::takeStoreUnavailableNotice(), failing);
        await(AccountManager::getAccounts());
        QVERIFY(!AccountManager::takeStoreUnavailableNotice());
        AccountManager::resetForTests();
    }

    void rolePolicy_data()
    {
        QTest::addColumn<bool>("none");
        QTest::addColumn<QString>("requested");
        QTest::addColumn<QString>("resolved");
        const QString school = "manager,teacher,student,investor,examCommittee,monitor,founder,inquiry,superAdmin";
        const QString all = school + ",driver,contractor";
        QTest::newRow("none") << true << "" << school;
        QTest::newRow("empty") << false << "" << school;
        QTest::newRow("student") << false << "student" << school;
        QTest::newRow("manager and teacher") << false << "manager,teacher" << school;
        QTest::newRow("driver") << false << "driver" << "driver";
        QTest::newRow("driver and contractor") << false << "driver,contractor" << "driver,contractor";
        QTest::newRow("driver and teacher") << false << "driver,teacher" << school;
        QTest::newRow("all eleven") << false << all << all;
    }

    void rolePolicy()
    {
        QFETCH(bool, none);
        QFETCH(QString, requested);
        QFETCH(QString, resolved);
        const std::optional<QSet<QString>> in = none ? std::nullopt : std::optional<QSet<QString>>(roles(requested));
        QCOMPARE(AccountRolePolicy::resolve(in), roles(resolved));
    }

    void friendlyErrors_data()
    {
        QTest::addColumn<int>("kind");  // 0 auth exception, 1 plain error, 2 network BackendError, 3 refused BackendError,
                                        // 4 rate-limited BackendError (the lookup's 429), 5 too many sign-ins with the
                                        // seconds to wait (given as codeOrMessage)
        QTest::addColumn<QString>("codeOrMessage");
        QTest::addColumn<QString>("shown");
        const QString wrong = "بيانات الدخول غير صحيحة. تأكد من اسم المستخدم أو الإيميل وكلمة المرور ثم حاول مجددًا.";
        const QString later = "تعذّر تسجيل الدخول حاليًا. حاول مجددًا بعد قليل.";
        QTest::newRow("invalid-credential") << 0 << "invalid-credential" << wrong;
        QTest::newRow("wrong-password") << 0 << "wrong-password" << wrong;
        QTest::newRow("user-not-found") << 0 << "user-not-found" << wrong;
        QTest::newRow("too-many-requests") << 0 << "too-many-requests" << "تمت محاولات كثيرة خلال وقت قصير. انتظر قليلًا ثم حاول مجددًا.";
        QTest::newRow("auth-error") << 0 << "auth-error" << later;
        QTest::newRow("too many, 40 s to wait") << 5 << "40" << "تمت محاولات كثيرة خلال وقت قصير. حاول مجددًا بعد 40 ثانية.";
        QTest::newRow("too many, 5 min to wait") << 5 << "290" << "تمت محاولات كثيرة خلال وقت قصير. حاول مجددًا بعد 5 دقائق.";
        QTest::newRow("network") << 2 << "" << "تعذّر الاتصال بالإنترنت. تحقق من الشبكة ثم حاول مجددًا.";
        QTest::newRow("refused request") << 3 << "" << later;
        QTest::newRow("lookup rate limit") << 4 << "" << "تمت محاولات كثيرة خلال وقت قصير. انتظر قليلًا ثم حاول مجددًا.";
        QTest::newRow("empty fields") << 1 << " اكتب اسم المستخدم وكلمة المرور " << "يرجى كتابة اسم المستخدم أو الإيميل وكلمة المرور.";
        QTest::newRow("claim wrong password") << 1 << "كلمة المرور غير صحيحة" << wrong;
        QTest::newRow("disabled") << 1 << "هذا الحساب معطل" << "هذا الحساب متوقف حاليًا. يرجى التواصل مع إدارة المدرسة.";
        QTest::newRow("not allowed here") << 1 << "هذا النوع من الحسابات غير مسموح إضافته هنا" << "هذا الحساب لا يمكن إضافته من هذه الواجهة.";
        QTest::newRow("admin name") << 1 << "استخدم حساب مدير النظام الأصلي" << later;
    }

    void friendlyErrors()
    {
        QFETCH(int, kind);
        QFETCH(QString, codeOrMessage);
        QFETCH(QString, shown);
        std::exception_ptr e;
        switch (kind) {
        case 0: e = std::make_exception_ptr(FirebaseAuthException(codeOrMessage, QStringLiteral("x"))); break;
        case 1: e = std::make_exception_ptr(SeftaError::state(codeOrMessage)); break;
        case 2: e = std::make_exception_ptr(BackendError::network(QStringLiteral("Connection refused"))); break;
        case 4: e = std::make_exception_ptr(BackendError(429, QStringLiteral("PT429"), QStringLiteral("Request rate limit reached"))); break;
        case 5: {
            FirebaseAuthException tooMany(QStringLiteral("too-many-requests"), QStringLiteral("Request rate limit reached"));
            tooMany.setRetryAfterSeconds(codeOrMessage.toInt());
            e = std::make_exception_ptr(tooMany);
            break;
        }
        default: e = std::make_exception_ptr(BackendError(500, QStringLiteral("XX000"), QStringLiteral("boom"))); break;
        }
        QCOMPARE(AuthService::friendlyLoginError(e), shown);
    }

    void usernameToEmail_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("plain") << "ali" << "ali@sefta.local";
        QTest::newRow("capitals and spaces") << "  Ali.K " << "ali.k@sefta.local";
        QTest::newRow("e-mail kept") << " Ali@Mail.Example " << "ali@mail.example";
        QTest::newRow("Arabic-Indic digits") << QStringLiteral("ali\u0662\u0660\u0662\u0664") << "ali2024@sefta.local";
        QTest::newRow("Persian digits") << QStringLiteral("Ali\u06F1\u06F2") << "ali12@sefta.local";
    }

    void usernameToEmail()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        AuthService::resetForTests();
        QCOMPARE(AuthService::usernameToEmail(in), out);
    }

    void driverLogins()
    {
        const QJsonObject driver{{"role", "driver"}, {"name", "سائق"}, {"schoolId", "S1"}, {"driverId", "D1"}};
        await(DriverSavedAccountsService::saveDriverLogin("p1", driver, " Drv1 "));
        await(DriverSavedAccountsService::saveDriverLogin("p2", QJsonObject{{"role", "driver"}}, "drv2"));
        await(DriverSavedAccountsService::saveDriverLogin("p3", driver, "DRV1"));
        // Other roles save nothing.
        await(DriverSavedAccountsService::saveDriverLogin("p4", QJsonObject{{"role", "teacher"}}, "t1"));
        const QList<QJsonObject> list = await(DriverSavedAccountsService::savedLogins());
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0], (QJsonObject{{"username", "drv1"}, {"password", "p3"}, {"driverName", "سائق"}, {"schoolId", "S1"},
                                       {"schoolName", "المدرسة"}, {"driverId", "D1"}, {"contractorId", ""}}));
        QCOMPARE(list[1].value("driverName").toString(), QStringLiteral("السائق"));
        QVERIFY(!m_store.entries.contains(ContractorSavedAccountsService::kStorageKey));

        await(DriverSavedAccountsService::removeLogin("DRV1"));
        QCOMPARE(await(DriverSavedAccountsService::savedLogins()).size(), 1);

        // A store that cannot be written fails the save.
        m_store.failWrites = true;
        bool failed = false;
        try {
            await(DriverSavedAccountsService::saveDriverLogin("p5", driver, "drv3"));
        } catch (const SeftaError &) {
            failed = true;
        }
        QVERIFY(failed);
    }

    void contractorLogins()
    {
        const QJsonObject c{{"role", "contractor"}, {"fullName", "متعهد"}, {"name", "x"}, {"contractorId", "C1"}, {"schoolName", "م"}};
        await(ContractorSavedAccountsService::saveContractorLogin("p1", c, "Con"));
        await(ContractorSavedAccountsService::saveContractorLogin("p2", QJsonObject{{"role", "contractor"}}, "other"));
        const QList<QJsonObject> list = await(ContractorSavedAccountsService::savedLogins());
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0].value("username").toString(), QStringLiteral("other"));
        QCOMPARE(list[0].value("contractorName").toString(), QStringLiteral("المتعهد"));
        QCOMPARE(list[1], (QJsonObject{{"username", "con"}, {"password", "p1"}, {"contractorName", "متعهد"}, {"schoolId", ""},
                                       {"schoolName", "م"}, {"contractorId", "C1"}}));
    }
};

QTEST_GUILESS_MAIN(TestSavedAccounts)
#include "test_saved_accounts.moc"
