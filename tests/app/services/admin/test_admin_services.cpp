// The rules of the administrator's services that need no backend: how the usage reply is read and shown, the quota
// entry, the users list's order and protected accounts, the school pairs of a manager and the reset's typed phrase.

#include "services/admin/admin_account_service.h"
#include "services/admin/system_admin_service.h"
#include "services/admin/system_database_usage_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

class AdminServicesTest : public QObject
{
    Q_OBJECT

private slots:
    void usageReplyFields_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<qint64>("documents");
        QTest::newRow("integer") << QByteArray(R"({"documentsCount": 250})") << qint64(250);
        QTest::newRow("text of an integer") << QByteArray(R"({"documentsCount": "250"})") << qint64(250);
        QTest::newRow("fraction") << QByteArray(R"({"documentsCount": 12.5})") << qint64(0);
        QTest::newRow("text of a fraction") << QByteArray(R"({"documentsCount": "12.5"})") << qint64(0);
        QTest::newRow("word") << QByteArray(R"({"documentsCount": "many"})") << qint64(0);
        QTest::newRow("null") << QByteArray(R"({"documentsCount": null})") << qint64(0);
        QTest::newRow("missing") << QByteArray(R"({})") << qint64(0);
        QTest::newRow("beyond 2^53") << QByteArray(R"({"documentsCount": 9007199254740993})") << qint64(9007199254740993LL);
    }

    void usageReplyFields()
    {
        QFETCH(QByteArray, reply);
        QFETCH(qint64, documents);
        QCOMPARE(SystemDatabaseUsage::fromJson(QJsonDocument::fromJson(reply).object()).documentsCount, documents);
    }

    void usageRatioAndTexts_data()
    {
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("quota");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<QString>("remaining");
        QTest::addColumn<int>("level");
        QTest::newRow("no quota") << qint64(500) << qint64(0) << "0.0%" << "0 B" << int(SystemDatabaseUsageService::Level::Normal);
        QTest::newRow("over the quota") << qint64(3000) << qint64(1000) << "100.0%" << "0 B" << int(SystemDatabaseUsageService::Level::Danger);
        QTest::newRow("exactly 0.7") << qint64(700) << qint64(1000) << "70.0%" << "300 B" << int(SystemDatabaseUsageService::Level::Warning);
        QTest::newRow("exactly 0.9") << qint64(900) << qint64(1000) << "90.0%" << "100 B" << int(SystemDatabaseUsageService::Level::Danger);
        QTest::newRow("3/8") << qint64(375) << qint64(1000) << "37.5%" << "625 B" << int(SystemDatabaseUsageService::Level::Normal);
    }

    void usageRatioAndTexts()
    {
        QFETCH(qint64, used);
        QFETCH(qint64, quota);
        QFETCH(QString, percent);
        QFETCH(QString, remaining);
        QFETCH(int, level);
        SystemDatabaseUsage u;
        u.databaseBytes = used;
        u.quotaBytes = quota;
        QCOMPARE(SystemDatabaseUsageService::percentText(u.ratio()), percent);
        QCOMPARE(SystemDatabaseUsageService::sizeText(u.remainingBytes()), remaining);
        QCOMPARE(int(SystemDatabaseUsageService::levelOf(u.ratio())), level);
    }

    void sizeTexts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "1.0 KB";
        QTest::newRow("1048576") << qint64(1048576) << "1.0 MB";
        QTest::newRow("1073741824") << qint64(1073741824) << "1.00 GB";
        QTest::newRow("1.5 GB") << qint64(1610612736) << "1.50 GB";
        QTest::newRow("negative") << qint64(-5) << "-5 B";
    }

    void sizeTexts()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(SystemDatabaseUsageService::sizeText(bytes), text);
    }

    void quotaEntry_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("megabytes");  // -1: refused, the dialog stays
        QTest::newRow("2048 with blanks") << " 2048 " << qint64(2048);
        QTest::newRow("zero") << "0" << qint64(-1);
        QTest::newRow("negative") << "-5" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
        QTest::newRow("word") << "كثير" << qint64(-1);
        QTest::newRow("Arabic-Indic digits") << "٢٠٤٨" << qint64(-1);
        QTest::newRow("the largest that fits") << "8796093022207" << qint64(8796093022207LL);
        QTest::newRow("one more overflows 64 bits") << "8796093022208" << qint64(-1);
        QTest::newRow("twenty digits") << "99999999999999999999" << qint64(-1);
    }

    void quotaEntry()
    {
        QFETCH(QString, typed);
        QFETCH(qint64, megabytes);
        const std::optional<qint64> parsed = SystemDatabaseUsageService::parseQuotaEntry(typed);
        QCOMPARE(parsed.value_or(-1), megabytes);
        if (parsed)
            QVERIFY(*parsed * 1048576LL > 0);
    }

    void quotaPrefillRoundsHalvesAway()
    {
        QCOMPARE(SystemDatabaseUsageService::prefillMegabytes(1572864), qint64(2));
        QCOMPARE(SystemDatabaseUsageService::prefillMegabytes(524288000), qint64(500));
        QCOMPARE(SystemDatabaseUsageService::prefillMegabytes(0), qint64(0));
    }

    void usersSortByRoleKeepingOrder()
    {
        const QList<QJsonObject> users{{{"role", "teacher"}, {"n", 1}}, {{"n", 2}}, {{"role", "manager"}, {"n", 3}},
                                       {{"role", "superAdmin"}, {"n", 4}}, {{"role", "teacher"}, {"n", 5}}, {{"role", ""}, {"n", 6}}};
        QList<int> order;
        for (const QJsonObject &u : AdminUserRules::sortedByRole(users))
            order << u.value("n").toInt();
        // No role first, then by code units: "manager" < "superAdmin" < "teacher" (upper case sorts before lower).
        QCOMPARE(order, (QList<int>{2, 6, 3, 4, 1, 5}));
    }

    void protectedAccounts_data()
    {
        QTest::addColumn<QJsonObject>("user");
        QTest::addColumn<bool>("isProtected");
        QTest::newRow("role superAdmin") << QJsonObject{{"role", "superAdmin"}} << true;
        QTest::newRow("role superAdmin with spaces") << QJsonObject{{"role", " superAdmin "}} << true;
        QTest::newRow("protected username in capitals") << QJsonObject{{"role", "teacher"}, {"username", " ADMIN "}} << true;
        QTest::newRow("protected e-mail") << QJsonObject{{"role", "teacher"}, {"email", "Admin@Sefta.Local"}} << true;
        QTest::newRow("a teacher") << QJsonObject{{"role", "teacher"}, {"username", "ali"}} << false;
        QTest::newRow("superadmin in lower case") << QJsonObject{{"role", "superadmin"}} << false;
    }

    void protectedAccounts()
    {
        QFETCH(QJsonObject, user);
        QFETCH(bool, isProtected);
        const AdminProtectedIdentities ids{{QStringLiteral("admin")}, {QStringLiteral("admin@sefta.local")}};
        QCOMPARE(AdminUserRules::isProtected(user, ids), isProtected);
    }

    void roleLabelsAndStatus()
    {
        QCOMPARE(AdminUserRules::roleText(QStringLiteral("superAdmin")), QStringLiteral("مدير النظام"));
        QCOMPARE(AdminUserRules::roleText(QStringLiteral(" superAdmin ")), QStringLiteral(" superAdmin "));
        QCOMPARE(AdminUserRules::roleText(QString()), QStringLiteral("غير محدد"));
        // Every role the program knows reads in Arabic, none as its code.
        for (const char *code : {"superAdmin", "manager", "teacher", "monitor", "investor", "founder", "inquiry", "examCommittee",
                                 "student", "contractor", "driver"}) {
            const QString shown = AdminUserRules::roleText(QString::fromLatin1(code));
            QVERIFY2(shown != QLatin1String(code) && shown.at(0).unicode() >= 0x0600, code);
        }
        QCOMPARE(AdminUserRules::roleText(QStringLiteral("examCommittee")), QStringLiteral("اللجنة الامتحانية"));
        QVERIFY(AdminUserRules::isActive(QJsonObject{}));
        QVERIFY(AdminUserRules::isActive(QJsonObject{{"isActive", "false"}}));
        QVERIFY(!AdminUserRules::isActive(QJsonObject{{"isActive", false}}));
    }

    void signInAccountIds()
    {
        QCOMPARE(AdminUserRules::signInAccountId(QJsonObject{{"_documentId", "doc"}}), QStringLiteral("doc"));
        QCOMPARE(AdminUserRules::signInAccountId(QJsonObject{{"_documentId", "doc"}, {"uid", " u1 "}}), QStringLiteral("u1"));
        QCOMPARE(AdminUserRules::signInAccountId(QJsonObject{{"_documentId", "doc"}, {"uid", ""}}), QString());
    }

    void schoolPairsStaySideBySide_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("idsAfter");
        QTest::addColumn<QStringList>("namesAfter");
        QTest::newRow("new pair") << QStringList{"a"} << QStringList{"أ"} << "b" << "ب" << QStringList{"a", "b"} << QStringList{"أ", "ب"};
        QTest::newRow("a second school of the same name") << QStringList{"a"} << QStringList{"النور"} << "b" << "النور"
                                                         << QStringList{"a", "b"} << QStringList{"النور", "النور"};
        QTest::newRow("already linked") << QStringList{"a", "b"} << QStringList{"أ", "ب"} << "a" << "أ" << QStringList{"a", "b"}
                                        << QStringList{"أ", "ب"};
        QTest::newRow("repeated ids collapse with their names") << QStringList{"a", "a", "b"} << QStringList{"أ", "أ", "ب"} << "c" << "ج"
                                                                << QStringList{"a", "b", "c"} << QStringList{"أ", "ب", "ج"};
        QTest::newRow("no list yet") << QStringList{} << QStringList{} << "a" << "أ" << QStringList{"a"} << QStringList{"أ"};
    }

    void schoolPairsStaySideBySide()
    {
        QFETCH(QStringList, ids);
        QFETCH(QStringList, names);
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QStringList, idsAfter);
        QFETCH(QStringList, namesAfter);
        AdminUserRules::addSchoolPair(ids, names, id, name);
        QCOMPARE(ids, idsAfter);
        QCOMPARE(names, namesAfter);
    }

    void monitorsList()
    {
        const QList<QJsonObject> users{{{"role", "monitor"}, {"fullName", "ب"}}, {{"role", "monitor"}, {"accountType", "inquiry"}, {"fullName", "أ"}},
                                       {{"role", "monitor"}, {"name", "أ"}}, {{"role", "monitor"}, {"_deleted", true}, {"name", "ا"}}};
        const QList<QJsonObject> shown = AdminUserRules::monitorsForList(users);
        QCOMPARE(shown.size(), 2);
        QCOMPARE(AdminUserRules::displayName(shown.at(0), {}), QStringLiteral("أ"));
        QCOMPARE(AdminUserRules::displayName(shown.at(1), {}), QStringLiteral("ب"));
    }

    void resetPhrase_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("exact") << "تصفير النظام" << true;
        QTest::newRow("spaces around") << "  تصفير النظام \t" << true;
        QTest::newRow("two spaces between") << "تصفير  النظام" << false;
        QTest::newRow("one word") << "تصفير" << false;
        QTest::newRow("empty") << "" << false;
    }

    void resetPhrase()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QCOMPARE(SystemAdminService::confirmationAccepted(typed), accepted);
    }
};

QTEST_MAIN(AdminServicesTest)
#include "test_admin_services.moc"
