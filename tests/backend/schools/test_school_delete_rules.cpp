// The delete of a school, as real users over REST: the system administrator's procedure removes the school with all
// its records in one transaction; a manager, an owner and a teacher of that very school are refused by the server and
// nothing is deleted; a fault half-way through leaves everything in place.

#include "account_fixtures.h"

#include <QJsonArray>
#include <QUrl>
#include <QtTest>

using namespace sefta::test;

namespace {

const QStringList kCascade{"students", "sections", "grades", "marks", "attendance", "behavior_notes",
                           "lesson_plans", "notifications", "schedules", "tuition_payments"};

HttpReply deleteSchool(const Account &who, const QString &schoolId, bool withData)
{
    return request("POST", Backend::shared().endpoint + QStringLiteral("/rest/v1/rpc/sefta_delete_school_v1"),
                   Caller{who.token, {}}.headers(), json({{"p_school_id", schoolId}, {"p_with_data", withData}}));
}

HttpReply saveGroup(const Account &who, const QString &schoolId, const QStringList &ids)
{
    return request("POST", Backend::shared().endpoint + QStringLiteral("/rest/v1/rpc/sefta_save_school_group_v1"),
                   Caller{who.token, {}}.headers(),
                   json({{"p_school_id", schoolId}, {"p_school_ids", QJsonArray::fromStringList(ids)}}));
}

HttpReply deleteRow(const Account &who, const QString &path)
{
    return request("DELETE",
                   Backend::shared().endpoint + QStringLiteral("/rest/v1/sefta_documents?path=eq.") + QString::fromUtf8(QUrl::toPercentEncoding(path)),
                   Caller{who.token, {}}.headers({{"Prefer", "return=representation"}}));
}

bool exists(const QString &path)
{
    return readDoc(path).has_value();
}

// A school with a partner in its group, two records in each collection of the cascade, a record of another
// collection, a user linked to it, and the same for another school that must stay untouched.
struct SchoolFixture
{
    QString school;
    QString partner;
    QString other;
    QStringList ownRecords;    // the records that go with the school
    QStringList otherRecords;  // records that stay
    QString userPath;

    static SchoolFixture make(const QString &prefix)
    {
        SchoolFixture f;
        const QString suffix = uniqueSuffix();
        f.school = prefix + QStringLiteral("-s-") + suffix;
        f.partner = prefix + QStringLiteral("-p-") + suffix;
        f.other = prefix + QStringLiteral("-o-") + suffix;
        const QJsonArray group{f.school, f.partner};
        const QJsonArray names{"مدرسة الحذف", "مدرسة الشريكة"};
        auto grouped = [&](const char *name) {
            return QJsonObject{{"name", QString::fromUtf8(name)}, {"linkedSchoolRootId", f.school},
                               {"linkedSchoolRootName", "مدرسة الحذف"}, {"linkedSchoolIds", group}, {"linkedSchoolNames", names}};
        };
        putDoc(QStringLiteral("schools/") + f.school, grouped("مدرسة الحذف"));
        putDoc(QStringLiteral("schools/") + f.partner, grouped("مدرسة الشريكة"));
        putDoc(QStringLiteral("schools/") + f.other, {{"name", "مدرسة باقية"}});
        for (const QString &collection : kCascade) {
            for (int i = 0; i < 2; ++i) {
                const QString path = QStringLiteral("%1/%2-%3-%4").arg(collection, prefix).arg(i).arg(suffix);
                putDoc(path, {{"schoolId", f.school}, {"n", i}});
                f.ownRecords << path;
            }
            const QString keep = QStringLiteral("%1/%2-keep-%3").arg(collection, prefix, suffix);
            putDoc(keep, {{"schoolId", f.other}});
            f.otherRecords << keep;
        }
        // Another collection keeps the id of a school that is gone.
        const QString archive = QStringLiteral("exam_archive/%1-%2").arg(prefix, suffix);
        putDoc(archive, {{"schoolId", f.school}});
        f.otherRecords << archive;
        f.userPath = QStringLiteral("users/%1-user-%2").arg(prefix, suffix);
        putDoc(f.userPath, {{"role", "teacher"}, {"fullName", "مدرس"}, {"schoolId", f.school}, {"schoolName", "مدرسة الحذف"},
                            {"schoolIds", QJsonArray{f.school, f.other}}, {"schoolNames", QJsonArray{"مدرسة الحذف", "مدرسة باقية"}}});
        return f;
    }

    void verifyUntouched() const
    {
        QVERIFY(exists(QStringLiteral("schools/") + school));
        for (const QString &path : ownRecords)
            QVERIFY2(exists(path), qPrintable(path));
        for (const QString &path : otherRecords)
            QVERIFY2(exists(path), qPrintable(path));
        const QJsonObject user = *readDoc(userPath);
        QCOMPARE(user.value(QStringLiteral("schoolId")).toString(), school);
        QCOMPARE(readDoc(QStringLiteral("schools/") + partner)->value(QStringLiteral("linkedSchoolRootId")).toString(), school);
    }
};

} // namespace

class TestSchoolDeleteRules : public QObject
{
    Q_OBJECT

    Account m_admin;

private slots:
    void initTestCase() { m_admin = makeAccount(QStringLiteral("del.admin"), {{"role", "superAdmin"}}); }

    void othersAreRefused_data()
    {
        QTest::addColumn<QJsonObject>("profile");
        QTest::newRow("manager of the school") << QJsonObject{{"role", "manager"}, {"schoolId", "$S"}};
        QTest::newRow("owner of the school") << QJsonObject{{"role", "investor"}, {"schoolIds", QJsonArray{"$S"}}};
        QTest::newRow("teacher of the school") << QJsonObject{{"role", "teacher"}, {"schoolId", "$S"}, {"schoolIds", QJsonArray{"$S"}}};
    }
    void othersAreRefused()
    {
        QFETCH(QJsonObject, profile);
        const SchoolFixture f = SchoolFixture::make(QStringLiteral("delno"));
        QJsonObject resolved;
        for (auto it = profile.begin(); it != profile.end(); ++it) {
            if (it.value().isArray())
                resolved.insert(it.key(), QJsonArray{f.school});
            else
                resolved.insert(it.key(), it.value().toString() == QLatin1String("$S") ? QJsonValue(f.school) : it.value());
        }
        const Account who = makeAccount(QStringLiteral("del.user"), resolved);

        for (bool withData : {true, false}) {
            const HttpReply r = deleteSchool(who, f.school, withData);
            QCOMPARE(r.status, 403);
            QCOMPARE(r.object().value(QStringLiteral("message")).toString(), QStringLiteral("حذف المدارس للمدير العام فقط"));
        }
        const HttpReply g = saveGroup(who, f.school, {});
        QCOMPARE(g.status, 403);
        // Nor through the linked schools page's save of what it ticked and unticked.
        const HttpReply changed = request("POST", Backend::shared().endpoint + QStringLiteral("/rest/v1/rpc/sefta_save_school_group_v2"),
                                          Caller{who.token, {}}.headers(),
                                          json({{"p_school_id", f.school}, {"p_root_read", f.school}, {"p_add", QJsonArray{}},
                                                {"p_remove", QJsonArray{f.partner}}}));
        QCOMPARE(changed.status, 403);
        QCOMPARE(changed.object().value(QStringLiteral("message")).toString(), QStringLiteral("ربط المدارس للمدير العام فقط"));
        // Nor may they remove the records one by one.
        deleteRow(who, QStringLiteral("schools/") + f.school);
        deleteRow(who, f.ownRecords.first());
        f.verifyUntouched();
    }

    void administratorDeletesEverythingNamed()
    {
        const SchoolFixture f = SchoolFixture::make(QStringLiteral("delyes"));
        const HttpReply r = deleteSchool(m_admin, f.school, true);
        QVERIFY2(r.status == 200, r.body.constData());
        const QJsonObject answer = r.object();
        for (const QString &collection : kCascade)
            QCOMPARE(answer.value(QStringLiteral("deleted")).toObject().value(collection).toInt(), 2);
        QCOMPARE(answer.value(QStringLiteral("usersUnlinked")).toInt(), 1);

        QVERIFY(!exists(QStringLiteral("schools/") + f.school));
        for (const QString &path : f.ownRecords)
            QVERIFY2(!exists(path), qPrintable(path));
        for (const QString &path : f.otherRecords)
            QVERIFY2(exists(path), qPrintable(path));
        // The user keeps the account and loses every link to the school: schoolId with its name, and its entry of
        // schoolIds with the name at the same place.
        const QJsonObject user = *readDoc(f.userPath);
        QVERIFY(!user.contains(QStringLiteral("schoolId")));
        QVERIFY(!user.contains(QStringLiteral("schoolName")));
        QCOMPARE(user.value(QStringLiteral("schoolIds")).toArray(), (QJsonArray{f.other}));
        QCOMPARE(user.value(QStringLiteral("schoolNames")).toArray(), (QJsonArray{"مدرسة باقية"}));
        QCOMPARE(user.value(QStringLiteral("fullName")).toString(), QStringLiteral("مدرس"));
        // The group is gone with its root: the partner is in no group.
        QVERIFY(!readDoc(QStringLiteral("schools/") + f.partner)->contains(QStringLiteral("linkedSchoolRootId")));

        // A second delete finds nothing.
        const HttpReply again = deleteSchool(m_admin, f.school, true);
        QCOMPARE(again.object().value(QStringLiteral("message")).toString(), QStringLiteral("تعذر العثور على المدرسة"));
    }

    void recordOnlyDeleteKeepsTheData()
    {
        const SchoolFixture f = SchoolFixture::make(QStringLiteral("delrec"));
        const HttpReply r = deleteSchool(m_admin, f.school, false);
        QVERIFY2(r.status == 200, r.body.constData());
        QVERIFY(!exists(QStringLiteral("schools/") + f.school));
        for (const QString &path : f.ownRecords)
            QVERIFY2(exists(path), qPrintable(path));
        // The school leaves the users all the same: the records left in place are no longer theirs to read.
        QVERIFY(!readDoc(f.userPath)->contains(QStringLiteral("schoolId")));
        QCOMPARE(readDoc(f.userPath)->value(QStringLiteral("schoolIds")).toArray(), (QJsonArray{f.other}));
        // Detached before the delete, so the partner does not name a missing root.
        QVERIFY(!readDoc(QStringLiteral("schools/") + f.partner)->contains(QStringLiteral("linkedSchoolRootId")));
    }

    // The school's owner, its owner's monitor, a founder, a teacher and a manager read the records the delete leaves
    // in place (a grade change log, a daily closing, a refund) through the school's id until the delete; after it
    // none of them does, each keeps the account and the other school, and nobody else's profile changes.
    void peopleOfADeletedSchoolNoLongerReadItsRecords_data()
    {
        QTest::addColumn<bool>("withData");
        QTest::newRow("with its data") << true;
        QTest::newRow("the record only") << false;
    }
    void peopleOfADeletedSchoolNoLongerReadItsRecords()
    {
        QFETCH(bool, withData);
        const SchoolFixture f = SchoolFixture::make(QStringLiteral("delread"));
        const QString owner = QStringLiteral("owner-") + f.school;
        const QJsonArray both{f.school, f.other};
        const QJsonArray names{"مدرسة الحذف", "مدرسة باقية"};
        const QJsonObject assignmentHere{{"schoolId", f.school}, {"sectionId", "sec-here"}, {"subject", "رياضيات"}};
        const QJsonObject assignmentThere{{"schoolId", f.other}, {"sectionId", "sec-there"}, {"subject", "رياضيات"}};
        struct Person { const char *name; QJsonObject profile; };
        const QList<Person> people{
            {"owner", {{"role", "investor"}, {"schoolIds", both}, {"schoolNames", names}, {"schoolId", f.school}}},
            {"monitor", {{"role", "monitor"}, {"schoolIds", both}, {"schoolNames", names}, {"monitorInvestorId", owner}}},
            {"founder", {{"role", "investor"}, {"isFounder", true}, {"appRole", "founder"}, {"schoolIds", both}}},
            {"manager", {{"role", "manager"}, {"schoolIds", both}, {"schoolId", f.school}}},
            {"teacher", {{"role", "teacher"}, {"schoolIds", both}, {"archivedSchoolIds", QJsonArray{f.school}},
                         {"assignments", QJsonArray{assignmentHere, assignmentThere}}}},
        };
        const QString kept = QStringLiteral("grade_change_logs/") + f.school + QStringLiteral("-log");
        putDoc(kept, {{"schoolId", f.school}, {"studentId", "st"}, {"teacherUid", "nobody"}, {"markKey", "midYear"}});
        const QString keptOther = QStringLiteral("grade_change_logs/") + f.other + QStringLiteral("-log");
        putDoc(keptOther, {{"schoolId", f.other}, {"studentId", "st"}, {"teacherUid", "nobody"}, {"markKey", "midYear"}});
        QList<Account> accounts;
        for (const Person &p : people)
            accounts << makeAccount(QStringLiteral("del.%1").arg(QString::fromLatin1(p.name)), p.profile);
        const Account stranger = makeAccount(QStringLiteral("del.stranger"), {{"role", "manager"}, {"schoolIds", QJsonArray{f.other}}});
        const QJsonObject strangerBefore = *readDoc(stranger.path());
        auto reads = [](const Account &who, const QString &path) {
            const HttpReply r = request("GET", Backend::shared().endpoint + QStringLiteral("/rest/v1/sefta_documents?select=path&path=eq.")
                                                   + QString::fromUtf8(QUrl::toPercentEncoding(path)),
                                        Caller{who.token, {}}.headers());
            return r.status == 200 && r.array().size() == 1;
        };
        for (int i = 0; i < accounts.size(); ++i)
            if (QLatin1String(people[i].name) != QLatin1String("teacher"))
                QVERIFY2(reads(accounts[i], kept), people[i].name);

        const HttpReply r = deleteSchool(m_admin, f.school, withData);
        QVERIFY2(r.status == 200, r.body.constData());
        QVERIFY(exists(kept));   // the collection is not the delete's
        for (int i = 0; i < accounts.size(); ++i) {
            const char *who = people[i].name;
            QVERIFY2(!reads(accounts[i], kept), who);
            const QJsonObject profile = *readDoc(accounts[i].path());
            QVERIFY2(profile.value(QStringLiteral("schoolId")).toString() != f.school, who);
            QVERIFY2(profile.value(QStringLiteral("schoolIds")).toArray() == QJsonArray{f.other}, who);
            QVERIFY2(!profile.value(QStringLiteral("archivedSchoolIds")).toArray().contains(f.school), who);
            for (const QJsonValue &a : profile.value(QStringLiteral("assignments")).toArray())
                QVERIFY2(a.toObject().value(QStringLiteral("schoolId")).toString() != f.school, who);
            if (people[i].profile.contains(QStringLiteral("schoolNames")))
                QVERIFY2(profile.value(QStringLiteral("schoolNames")).toArray() == QJsonArray{"مدرسة باقية"}, who);
            if (QLatin1String(who) != QLatin1String("teacher"))
                QVERIFY2(reads(accounts[i], keptOther), who);   // the other school stays theirs
        }
        QCOMPARE(readDoc(accounts.last().path())->value(QStringLiteral("assignments")).toArray(), (QJsonArray{assignmentThere}));
        QCOMPARE(*readDoc(stranger.path()), strangerBefore);
    }

    // A record that refuses its delete, in the last collection of the cascade, after nine collections were emptied
    // and the group was detached: the whole delete is undone.
    void faultHalfWayLeavesEverythingInPlace_data()
    {
        QTest::addColumn<QString>("marked");
        QTest::newRow("last collection") << "tuition_payments";
        QTest::newRow("the user link") << "users";
    }
    void faultHalfWayLeavesEverythingInPlace()
    {
        QFETCH(QString, marked);
        const SchoolFixture f = SchoolFixture::make(QStringLiteral("delfault"));
        const QString target = marked == QLatin1String("users") ? f.userPath : f.ownRecords.last();
        QJsonObject data = *readDoc(target);
        data.insert(QStringLiteral("_testFailCascade"), true);
        putDoc(target, data);

        const HttpReply r = deleteSchool(m_admin, f.school, true);
        QVERIFY2(r.status >= 400, r.body.constData());
        f.verifyUntouched();
        QCOMPARE(readDoc(QStringLiteral("schools/") + f.partner)->value(QStringLiteral("linkedSchoolIds")).toArray().size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestSchoolDeleteRules)
#include "test_school_delete_rules.moc"
