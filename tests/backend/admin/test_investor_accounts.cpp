// The school owners' account procedures as real users of each role against the test backend: an owner's main account
// with its schools, its changes (name, schools, password), its deletion (schools detached, no other account touched),
// its administrations bound to one school and its one monitor. Only an active system administrator may call them;
// no document ever holds a password.

#include "account_fixtures.h"

#include <QJsonArray>
#include <QtTest>

using namespace sefta::test;

namespace {

// Tells a missing document ("<missing>") from a document without the key (empty string), so a
// failed comparison shows which of the two happened.
QString text(const std::optional<QJsonObject> &doc, const char *key)
{
    return doc ? doc->value(QLatin1String(key)).toString() : QStringLiteral("<missing>");
}

// False both when the document is gone and when it is still stored with the deletion mark. A
// document without the mark counts as live, because an undefined value is not equal to true.
bool liveDoc(const QString &path)
{
    const std::optional<QJsonObject> d = readDoc(path);
    return d && d->value(QStringLiteral("_deleted")) != QJsonValue(true);
}

} // namespace

// The accounts in m_acc serve mainly as callers, one for each role. The owners that the tests
// change or delete are made afresh through owner(), that is, by the creation procedure itself, so
// a fault in creation shows up in the other tests too. Links are stored on both sides, in the
// user's schoolIds and in the school's investorId, and the tests read both documents after a call.
class InvestorAccountsTest : public QObject {
    Q_OBJECT

    QHash<QString, Account> m_acc;

    // Gives the token of a named account, or empty credentials for "anon", which has no entry in
    // m_acc.
    Caller as(const QString &who)
    {
        if (who == QStringLiteral("anon"))
            return Caller{};
        return Caller{m_acc[who].token, {}};
    }

    // Takes the caller by its key in m_acc, so the data rows can pass their "who" column straight
    // through. The status is left for the test to check.
    HttpReply rpc(const QString &who, const QString &name, const QJsonObject &params)
    {
        return request("POST", Backend::shared().endpoint + QStringLiteral("/rest/v1/rpc/") + name, as(who).headers(), json(params));
    }

    // Always lower case, since that is the form in which usernames are stored:
    // administratorAddsAnOwnerWithItsSchools sends one in capitals and expects this spelling back.
    QString fresh(const QString &prefix) { return (prefix + QStringLiteral("_") + uniqueSuffix()).toLower(); }
    QString emailOf(const QString &username) { return username + QStringLiteral("@") + setting(QStringLiteral("internal_email_domain")); }

    // The school starts with nothing but a name. Later checks that investorId is absent depend on
    // this, because the key can then only come from a procedure.
    QString school(const QString &name)
    {
        const QString id = QStringLiteral("inv_school_") + uniqueSuffix();
        putDoc(QStringLiteral("schools/") + id, {{"name", name}});
        return id;
    }

    // An owner made by the administrator through the procedure; its id.
    QString owner(const QStringList &schools, const QString &password = QStringLiteral("Owner-pass-1"), QString *username = nullptr)
    {
        // The name is generated here, so a test that needs the sign-in address afterwards passes a
        // pointer to receive it.
        const QString u = fresh(QStringLiteral("owner"));
        if (username)
            *username = u;
        // Each owner made here is called "مالك"; the tests for administrations and monitors expect
        // exactly this text in parentInvestorName and monitorInvestorName.
        const HttpReply r = rpc(QStringLiteral("admin"), QStringLiteral("sefta_admin_create_investor_v1"),
                                {{"p_name", "مالك"}, {"p_username", u}, {"p_password", password},
                                 {"p_school_ids", QJsonArray::fromStringList(schools)}});
        // A failed creation does not stop the test here. It logs the reply, and the returned id is
        // then empty, which administratorChangesAnOwner checks before it goes on.
        if (r.status != 200)
            qWarning() << r.body;
        return r.object().value(QStringLiteral("uid")).toString();
    }

private slots:
    void initTestCase()
    {
        // The local variable hides the method of the same name from its own initialiser on, so the
        // call needs this->.
        const QString school = this->school(QStringLiteral("مدرسة الرولز"));
        m_acc[QStringLiteral("admin")] = makeAccount(QStringLiteral("iadmin"), {{"role", "superAdmin"}});
        // Differs from the administrator above only by isActive, which makes it the test for the
        // "active" part of the rule.
        m_acc[QStringLiteral("disabledAdmin")] = makeAccount(QStringLiteral("ioff"), {{"role", "superAdmin"}, {"isActive", false}});
        m_acc[QStringLiteral("manager")] = makeAccount(QStringLiteral("imgr"), {{"role", "manager"}, {"schoolId", school}, {"schoolIds", QJsonArray{school}}});
        // Written directly as a record, so unlike an owner made by the procedure it is not named
        // in the school's document. It is used as a caller only.
        m_acc[QStringLiteral("investor")] = makeAccount(QStringLiteral("iinv"), {{"role", "investor"}, {"schoolIds", QJsonArray{school}}});
        m_acc[QStringLiteral("monitor")] = makeAccount(QStringLiteral("imon"), {{"role", "monitor"}, {"schoolIds", QJsonArray{school}}});
        m_acc[QStringLiteral("student")] = makeAccount(QStringLiteral("istu"), {{"role", "student"}, {"schoolId", school}});
    }

    // The administrator adds an owner: the sign-in account opens with the typed password, the record holds the owner's
    // fields (no password), the schools name it and its school names follow the schools' name order.
    void administratorAddsAnOwnerWithItsSchools()
    {
        // Made before the other school although its name sorts after it (أ comes before ب), so
        // that id order and name order differ below.
        const QString b = school(QStringLiteral("ب مدرسة"));
        const QString a = school(QStringLiteral("أ مدرسة"));
        const QString username = fresh(QStringLiteral("OwnerX"));
        // The input is untidy on purpose: blanks around the name and the password, the username in
        // capitals with a trailing blank, one school listed twice and an empty id. The checks
        // below expect each of these cleaned up.
        const HttpReply r = rpc(QStringLiteral("admin"), QStringLiteral("sefta_admin_create_investor_v1"),
                                {{"p_name", "  مستثمر الشمال "}, {"p_username", username.toUpper() + " "}, {"p_password", " Owner-pass-1 "},
                                 {"p_school_ids", QJsonArray{b, a, b, ""}}});
        QCOMPARE(r.status, 200);
        const QString uid = r.object().value(QStringLiteral("uid")).toString();
        QVERIFY(!uid.isEmpty());
        // The password was sent as " Owner-pass-1 " and works without the blanks, so it is trimmed
        // before the sign-in account is opened.
        QVERIFY(authPasswordIs(emailOf(username), QStringLiteral("Owner-pass-1")));
        const QJsonObject doc = *readDoc(QStringLiteral("users/") + uid);
        QCOMPARE(doc.value(QStringLiteral("uid")).toString(), uid);
        QCOMPARE(doc.value(QStringLiteral("fullName")).toString(), QStringLiteral("مستثمر الشمال"));
        QCOMPARE(doc.value(QStringLiteral("username")).toString(), username);
        QCOMPARE(doc.value(QStringLiteral("email")).toString(), emailOf(username));
        QCOMPARE(doc.value(QStringLiteral("role")).toString(), QStringLiteral("investor"));
        // "parent" marks the main account; an account tied to one school under it has
        // "administration" here and the same role.
        QCOMPARE(doc.value(QStringLiteral("investorAccountType")).toString(), QStringLiteral("parent"));
        QCOMPARE(doc.value(QStringLiteral("isInvestorAdministration")), QJsonValue(false));
        // From [b, a, b, ""] the repeat and the empty id are dropped and the first appearances
        // keep their order, which gives [b, a].
        QCOMPARE(doc.value(QStringLiteral("schoolIds")).toArray(), (QJsonArray{b, a}));
        // Sorted by name, so the first name belongs to a while the first id is b. Code that reads
        // the record cannot pair the two lists by position.
        QCOMPARE(doc.value(QStringLiteral("schoolNames")).toArray(), (QJsonArray{"أ مدرسة", "ب مدرسة"}));
        QCOMPARE(doc.value(QStringLiteral("isActive")), QJsonValue(true));
        QCOMPARE(doc.value(QStringLiteral("mustChangePassword")), QJsonValue(false));
        QVERIFY(!doc.value(QStringLiteral("createdAt")).toString().isEmpty());
        // The record is checked under three key names, so a password stored under one of the other
        // two would be noticed as well.
        for (const char *key : {"password", "platformPassword", "passwordHash"})
            QVERIFY(!doc.contains(QLatin1String(key)));
        QVERIFY(!passwordHashStored(QStringLiteral("users/") + uid));
        // The link also has to exist from the school's side, with the owner's trimmed name copied
        // into the school's document.
        for (const QString &s : {a, b}) {
            const std::optional<QJsonObject> school = readDoc(QStringLiteral("schools/") + s);
            QCOMPARE(text(school, "investorId"), uid);
            QCOMPARE(text(school, "investorName"), QStringLiteral("مستثمر الشمال"));
        }

        // The same username again is refused before anything is made.
        const HttpReply again = rpc(QStringLiteral("admin"), QStringLiteral("sefta_admin_create_investor_v1"),
                                    {{"p_name", "آخر"}, {"p_username", username}, {"p_password", "Owner-pass-2"}, {"p_school_ids", QJsonArray{a}}});
        QCOMPARE(again.status, 409);
        QCOMPARE(again.object().value(QStringLiteral("message")).toString(), QStringLiteral("اسم المستخدم مستخدم سابقاً"));
        // The refused call named this school as well. It still points to the first owner, so
        // nothing was linked before the username was turned down.
        QCOMPARE(text(readDoc(QStringLiteral("schools/") + a), "investorId"), uid);
    }

    void addRefusals_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("withSchool");
        // An empty message means that the row checks only the refusal and not its wording.
        QTest::addColumn<QString>("message");
        // This row and the five after it send arguments that are valid for an administrator, so
        // the caller is the only reason left for the refusal.
        QTest::newRow("manager") << "manager" << "م" << "Owner-pass-1" << true << "";
        QTest::newRow("owner") << "investor" << "م" << "Owner-pass-1" << true << "";
        QTest::newRow("monitor") << "monitor" << "م" << "Owner-pass-1" << true << "";
        QTest::newRow("student") << "student" << "م" << "Owner-pass-1" << true << "";
        QTest::newRow("disabled administrator") << "disabledAdmin" << "م" << "Owner-pass-1" << true << "";
        QTest::newRow("signed out") << "anon" << "م" << "Owner-pass-1" << true << "";
        // Seven characters as typed but five without the blanks, so the minimum of six is applied
        // after trimming.
        QTest::newRow("short password") << "admin" << "م" << " 12345 " << true << "كلمة المرور يجب ألا تقل عن 6 أحرف";
        QTest::newRow("no school") << "admin" << "م" << "Owner-pass-1" << false << "اختر مدرسة واحدة على الأقل للمستثمر";
        // The name consists of blanks only and is treated as not given.
        QTest::newRow("no name") << "admin" << "  " << "Owner-pass-1" << true << "اكتب اسم المستثمر واسم المستخدم";
    }

    void addRefusals()
    {
        QFETCH(QString, who);
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(bool, withSchool);
        QFETCH(QString, message);
        // Made even for the row that sends no school, so the last check can run in the same way
        // for each row.
        const QString s = school(QStringLiteral("مدرسة مرفوضة"));
        const QString username = fresh(QStringLiteral("refused"));
        const HttpReply r = rpc(who, QStringLiteral("sefta_admin_create_investor_v1"),
                                {{"p_name", name}, {"p_username", username}, {"p_password", password},
                                 {"p_school_ids", withSchool ? QJsonArray{s} : QJsonArray{}}});
        // Any error status will do, because the rows are refused for different reasons: the
        // caller's role in some, the values sent in others.
        QVERIFY2(r.status >= 400, r.body.constData());
        if (!message.isEmpty())
            QCOMPARE(r.object().value(QStringLiteral("message")).toString(), message);
        QVERIFY(!authUserExists(emailOf(username)));
        // The school must not have been linked before the refusal. A plain dereference is possible
        // because this test has just stored the document.
        QVERIFY(!readDoc(QStringLiteral("schools/") + s)->contains(QStringLiteral("investorId")));
    }

    // A change: the name, a new password (the old one stops working, the record holds none), the schools left out are
    // detached unless another owner holds them now, the new ones point at the owner; isActive is true again.
    void administratorChangesAnOwner()
    {
        const QString a = school(QStringLiteral("مدرسة أ"));
        const QString b = school(QStringLiteral("مدرسة ب"));
        const QString c = school(QStringLiteral("مدرسة ج"));
        const QString taken = school(QStringLiteral("مدرسة د"));
        QString username;
        // The owner starts with three schools, and each meets a different case in the update: a is
        // left out, b is kept, and the third is left out after passing to someone else. School c
        // comes in new.
        const QString id = owner({a, b, taken}, QStringLiteral("Owner-pass-1"), &username);
        QVERIFY(!id.isEmpty());
        // Another owner has taken school d since; the owner was disabled meanwhile.
        const QString other = owner({taken});
        // Creating the second owner moved the school's link to it. This has to hold before the
        // update, or the check that the update leaves the link alone would prove nothing.
        QCOMPARE(text(readDoc(QStringLiteral("schools/") + taken), "investorId"), other);
        // The full record is read, changed and written back, so the other fields are still there
        // whether putDoc replaces or merges.
        QJsonObject disabled = *readDoc(QStringLiteral("users/") + id);
        disabled.insert(QStringLiteral("isActive"), false);
        putDoc(QStringLiteral("users/") + id, disabled);

        // The new list [b, c] leaves out a and the school that has gone to the other owner. Only a
        // may lose its link, because the other one no longer points at this owner.
        const HttpReply r = rpc(QStringLiteral("admin"), QStringLiteral("sefta_admin_update_investor_v1"),
                                {{"p_investor_id", id}, {"p_name", "الاسم الجديد"}, {"p_password", "New-pass-22"},
                                 {"p_school_ids", QJsonArray{b, c}}});
        QCOMPARE(r.status, 200);
        QVERIFY(authPasswordIs(emailOf(username), QStringLiteral("New-pass-22")));
        // Checked beside the new password, since a change that left the old one working would
        // satisfy the line above.
        QVERIFY(!authPasswordIs(emailOf(username), QStringLiteral("Owner-pass-1")));
        const QJsonObject doc = *readDoc(QStringLiteral("users/") + id);
        QCOMPARE(doc.value(QStringLiteral("fullName")).toString(), QStringLiteral("الاسم الجديد"));
        QCOMPARE(doc.value(QStringLiteral("username")).toString(), username);
        QCOMPARE(doc.value(QStringLiteral("schoolIds")).toArray(), (QJsonArray{b, c}));
        // The record was switched off just before, and the update asked for no such change: saving
        // an owner switches it on again.
        QCOMPARE(doc.value(QStringLiteral("isActive")), QJsonValue(true));
        QVERIFY(!doc.contains(QStringLiteral("password")));
        // Detaching removes the key itself; an empty investorId left behind would fail here.
        QVERIFY(!readDoc(QStringLiteral("schools/") + a)->contains(QStringLiteral("investorId")));
        // School b was linked before and after, yet its copy of the owner's name has to follow the
        // new name.
        QCOMPARE(text(readDoc(QStringLiteral("schools/") + b), "investorName"), QStringLiteral("الاسم الجديد"));
        QCOMPARE(text(readDoc(QStringLiteral("schools/") + c), "investorId"), id);
        QCOMPARE(text(readDoc(QStringLiteral("schools/") + taken), "investorId"), other);

        // An empty password leaves the password; a short one is refused and changes nothing.
        const HttpReply keep = rpc(QStringLiteral("admin"), QStringLiteral("sefta_admin_update_investor_v1"),
                                   {{"p_investor_id", id}, {"p_name", "الاسم الثالث"}, {"p_password", ""}, {"p_school_ids", QJsonArray{b, c}}});
        QCOMPARE(keep.status, 200);
        // The other fields were saved with the status 200 above, so this shows that the empty
        // password was taken as "no change" and not as a new value.
        QVERIFY(authPasswordIs(emailOf(username), QStringLiteral("New-pass-22")));
        // The refused call also carries a new name and school a, which is free by now, so a save
        // that was done in part would show in one of the two checks below.
        const HttpReply shortOne = rpc(QStringLiteral("admin"), QStringLiteral("sefta_admin_update_investor_v1"),
                                       {{"p_investor_id", id}, {"p_name", "لن يحفظ"}, {"p_password", "123"}, {"p_school_ids", QJsonArray{a}}});
        QCOMPARE(shortOne.status, 400);
        QCOMPARE(shortOne.object().value(QStringLiteral("message")).toString(), QStringLiteral("كلمة المرور يجب ألا تقل عن 6 أحرف"));
        QCOMPARE(readDoc(QStringLiteral("users/") + id)->value(QStringLiteral("fullName")).toString(), QStringLiteral("الاسم الثالث"));
        QVERIFY(!readDoc(QStringLiteral("schools/") + a)->contains(QStringLiteral("investorId")));
    }

    // Deleting an owner removes its record and detaches the schools it (or one of its administrations) holds, in one
    // step; the school another owner took, its sign-in account, its administration and its monitor stay.
    void administratorDeletesAnOwner()
    {
        const QString a = school(QStringLiteral("مدرسة الحذف أ"));
        const QString b = school(QStringLiteral("مدرسة الحذف ب"));
        const QString taken = school(QStringLiteral("مدرسة الحذف ج"));
        QString username;
        const QString id = owner({a, b, taken}, QStringLiteral("Owner-pass-1"), &username);
        // From here on the third school points at the other owner, which is what keeps it out of
        // the count of detached schools.
        const QString other = owner({taken});
        // Binding an administration to b moves that school's investorId from the owner to the
        // administration. The deletion below therefore has to find b through the administration,
        // not through the owner's own id.
        const HttpReply adm = rpc(QStringLiteral("admin"), QStringLiteral("sefta_admin_create_investor_administration_v1"),
                                  {{"p_investor_id", id}, {"p_school_id", b}, {"p_name", "إدارة ب"}, {"p_username", fresh("adm")}, {"p_password", "Adm-pass-1"}});
        QCOMPARE(adm.status, 200);
        const QString admId = adm.object().value(QStringLiteral("uid")).toString();
        const HttpReply mon = rpc(QStringLiteral("admin"), QStringLiteral("sefta_admin_create_investor_monitor_v1"),
                                  {{"p_investor_id", id}, {"p_name", "متابع"}, {"p_username", fresh("mon")}, {"p_password", "Mon-pass-1"}});
        QCOMPARE(mon.status, 200);
        const QString monId = mon.object().value(QStringLiteral("uid")).toString();

        // Only an owner's main account is deleted here: its administration, its monitor and a manager are refused.
        for (const QString &notOwner : {admId, monId, m_acc[QStringLiteral("manager")].uid}) {
            // The administration has the role "investor" too, so the role alone cannot decide what
            // may be deleted. The monitor is tied to an owner, and the manager is a record of a
            // wholly different kind.
            const HttpReply refused = rpc(QStringLiteral("admin"), QStringLiteral("sefta_admin_delete_investor_v1"), {{"p_investor_id", notOwner}});
            QVERIFY2(refused.status >= 400, refused.body.constData());
            // A refusal could still have marked the record as deleted, so liveDoc is used, which
            // looks at the mark as well as the document.
            QVERIFY(liveDoc(QStringLiteral("users/") + notOwner));
        }

        const HttpReply r = rpc(QStringLiteral("admin"), QStringLiteral("sefta_admin_delete_investor_v1"), {{"p_investor_id", id}});
        QCOMPARE(r.status, 200);
        // Two are counted: a, held by the owner itself, and b, held by its administration. The
        // third school belongs to the other owner by now and is not counted.
        QCOMPARE(r.object().value(QStringLiteral("detachedSchools")).toInt(), 2);
        // No document may come back at all; a record kept with a deletion mark would fail here.
        QVERIFY(!readDoc(QStringLiteral("users/") + id));
        // Only the record goes. The sign-in account remains, so its username stays taken there.
        QVERIFY(authUserExists(emailOf(username)));
        QVERIFY(!readDoc(QStringLiteral("schools/") + a)->contains(QStringLiteral("investorId")));
        const QJsonObject handed = *readDoc(QStringLiteral("schools/") + b);
        QVERIFY(!handed.contains(QStringLiteral("investorId")));
        // Only the direct holder is cleared. The parent link keeps the id of the deleted owner, so
        // code that follows parentInvestorId has to expect an id without a record.
        QCOMPARE(handed.value(QStringLiteral("parentInvestorId")).toString(), id);
        QCOMPARE(handed.value(QStringLiteral("name")).toString(), QStringLiteral("مدرسة الحذف ب"));
        QCOMPARE(text(readDoc(QStringLiteral("schools/") + taken), "investorId"), other);
        QVERIFY(liveDoc(QStringLiteral("users/") + admId));
        QVERIFY(liveDoc(QStringLiteral("users/") + monId));
    }

    // An administration: its own sign-in bound to one of the owner's schools; the school names it and its owner, the
    // owner's record is not changed. A school the owner does not have is refused.
    void administrationIsBoundToOneOwnerSchool()
    {
        // Stored with blanks around the name, to show that the procedure trims the school's name
        // in its reply and in the account it makes.
        const QString a = school(QStringLiteral("  مدرسة الإدارة  "));
        const QString stranger = school(QStringLiteral("مدرسة غريبة"));
        const QString id = owner({a});
        // Kept for comparison after the call, because the owner's own record must come through it
        // unchanged.
        const QJsonObject before = *readDoc(QStringLiteral("users/") + id);
        const QString username = fresh(QStringLiteral("Branch"));
        const HttpReply r = rpc(QStringLiteral("admin"), QStringLiteral("sefta_admin_create_investor_administration_v1"),
                                {{"p_investor_id", id}, {"p_school_id", a}, {"p_name", " إدارة الفرع "}, {"p_username", username},
                                 {"p_password", "Branch-pass-1"}});
        QCOMPARE(r.status, 200);
        QCOMPARE(r.object().value(QStringLiteral("schoolName")).toString(), QStringLiteral("مدرسة الإدارة"));
        const QString uid = r.object().value(QStringLiteral("uid")).toString();
        QVERIFY(authPasswordIs(emailOf(username), QStringLiteral("Branch-pass-1")));
        const QJsonObject doc = *readDoc(QStringLiteral("users/") + uid);
        QCOMPARE(doc.value(QStringLiteral("role")).toString(), QStringLiteral("investor"));
        QCOMPARE(doc.value(QStringLiteral("investorAccountType")).toString(), QStringLiteral("administration"));
        QCOMPARE(doc.value(QStringLiteral("isInvestorAdministration")), QJsonValue(true));
        QCOMPARE(doc.value(QStringLiteral("parentInvestorId")).toString(), id);
        // The owner's name is copied into the record; "مالك" is what owner() gives each owner.
        QCOMPARE(doc.value(QStringLiteral("parentInvestorName")).toString(), QStringLiteral("مالك"));
        QCOMPARE(doc.value(QStringLiteral("schoolId")).toString(), a);
        QCOMPARE(doc.value(QStringLiteral("schoolName")).toString(), QStringLiteral("مدرسة الإدارة"));
        // The administration sees exactly the one school, given both as schoolId and as a list of
        // one.
        QCOMPARE(doc.value(QStringLiteral("schoolIds")).toArray(), QJsonArray{a});
        QCOMPARE(doc.value(QStringLiteral("fullName")).toString(), QStringLiteral("إدارة الفرع"));
        QVERIFY(!doc.contains(QStringLiteral("password")));
        const QJsonObject s = *readDoc(QStringLiteral("schools/") + a);
        // The school changes hands on two levels: investorId now names the administration, and the
        // owner moves to parentInvestorId. Before this call investorId held the owner's id, so
        // code looking for an owner's schools by investorId alone would miss this one.
        QCOMPARE(s.value(QStringLiteral("investorId")).toString(), uid);
        QCOMPARE(s.value(QStringLiteral("investorName")).toString(), QStringLiteral("إدارة الفرع"));
        QCOMPARE(s.value(QStringLiteral("parentInvestorId")).toString(), id);
        QCOMPARE(s.value(QStringLiteral("parentInvestorName")).toString(), QStringLiteral("مالك"));
        QJsonObject after = *readDoc(QStringLiteral("users/") + id);
        QCOMPARE(after.value(QStringLiteral("schoolIds")), before.value(QStringLiteral("schoolIds")));
        // An unchanged stamp shows that the owner's record was not written again, even with the
        // same values.
        QCOMPARE(after.value(QStringLiteral("updatedAt")), before.value(QStringLiteral("updatedAt")));

        const QString refusedName = fresh(QStringLiteral("stranger"));
        const HttpReply refused = rpc(QStringLiteral("admin"), QStringLiteral("sefta_admin_create_investor_administration_v1"),
                                      {{"p_investor_id", id}, {"p_school_id", stranger}, {"p_name", "إدارة"}, {"p_username", refusedName},
                                       {"p_password", "Branch-pass-1"}});
        // The caller is allowed here, and the fault lies in the school, so the expected answer is
        // 400 and not one of the refusal codes for a wrong caller.
        QCOMPARE(refused.status, 400);
        // The school has to be checked before the sign-in account is opened, or a refused call
        // would leave an account behind with no record.
        QVERIFY(!authUserExists(emailOf(refusedName)));
        QVERIFY(!readDoc(QStringLiteral("schools/") + stranger)->contains(QStringLiteral("investorId")));
        // An administration has no administrations of its own.
        const HttpReply nested = rpc(QStringLiteral("admin"), QStringLiteral("sefta_admin_create_investor_administration_v1"),
                                     {{"p_investor_id", uid}, {"p_school_id", a}, {"p_name", "إدارة"}, {"p_username", fresh("nested")},
                                      {"p_password", "Branch-pass-1"}});
        // School a is in the administration's own list, so the school gives no ground for refusal;
        // the kind of the parent account does.
        QCOMPARE(nested.status, 400);
    }

    // The monitor: read-only, scoped to the owner's schools as they are at creation (schoolId only with exactly one
    // school); an owner has one monitor only, an administration none.
    void monitorCopiesTheOwnersScopeOnce()
    {
        const QString a = school(QStringLiteral("مدرسة المتابعة"));
        const QString b = school(QStringLiteral("مدرسة المتابعة ٢"));
        // One owner with a single school and one with two, because the monitor's record takes a
        // different form in each case. Both own school a, which the second creation takes over,
        // yet the first owner's record still lists it.
        const QString single = owner({a});
        const QString twice = owner({a, b});
        const QString username = fresh(QStringLiteral("watch"));
        const HttpReply r = rpc(QStringLiteral("admin"), QStringLiteral("sefta_admin_create_investor_monitor_v1"),
                                {{"p_investor_id", single}, {"p_name", "المتابع"}, {"p_username", username}, {"p_password", "Watch-pass-1"}});
        QCOMPARE(r.status, 200);
        const QJsonObject doc = *readDoc(QStringLiteral("users/") + r.object().value(QStringLiteral("uid")).toString());
        QCOMPARE(doc.value(QStringLiteral("role")).toString(), QStringLiteral("monitor"));
        QCOMPARE(doc.value(QStringLiteral("monitorInvestorId")).toString(), single);
        QCOMPARE(doc.value(QStringLiteral("monitorInvestorName")).toString(), QStringLiteral("مالك"));
        // A monitor made for an owner has the scope "parent" and names that owner in
        // monitorInvestorId.
        QCOMPARE(doc.value(QStringLiteral("monitorScopeType")).toString(), QStringLiteral("parent"));
        QCOMPARE(doc.value(QStringLiteral("readOnly")), QJsonValue(true));
        // With exactly one school in the owner's list the monitor also gets schoolId and
        // schoolName, beside the list of one.
        QCOMPARE(doc.value(QStringLiteral("schoolId")).toString(), a);
        QCOMPARE(doc.value(QStringLiteral("schoolName")).toString(), QStringLiteral("مدرسة المتابعة"));
        QCOMPARE(doc.value(QStringLiteral("schoolIds")).toArray(), QJsonArray{a});
        QVERIFY(!doc.contains(QStringLiteral("password")));
        QVERIFY(authPasswordIs(emailOf(username), QStringLiteral("Watch-pass-1")));

        // A new username, so that the conflict below can only come from the owner already having a
        // monitor.
        const QString second = fresh(QStringLiteral("watch2"));
        const HttpReply again = rpc(QStringLiteral("admin"), QStringLiteral("sefta_admin_create_investor_monitor_v1"),
                                    {{"p_investor_id", single}, {"p_name", "ثان"}, {"p_username", second}, {"p_password", "Watch-pass-1"}});
        QCOMPARE(again.status, 409);
        // The limit is applied before the sign-in account is opened, so the unused name has no
        // account.
        QVERIFY(!authUserExists(emailOf(second)));

        const HttpReply two = rpc(QStringLiteral("admin"), QStringLiteral("sefta_admin_create_investor_monitor_v1"),
                                  {{"p_investor_id", twice}, {"p_name", "متابع"}, {"p_username", fresh("watch3")}, {"p_password", "Watch-pass-1"}});
        QCOMPARE(two.status, 200);
        const QJsonObject wide = *readDoc(QStringLiteral("users/") + two.object().value(QStringLiteral("uid")).toString());
        // With two schools the single-school keys are left out altogether, not stored empty;
        // readers have to go by schoolIds.
        QVERIFY(!wide.contains(QStringLiteral("schoolId")));
        QVERIFY(!wide.contains(QStringLiteral("schoolName")));
        QCOMPARE(wide.value(QStringLiteral("schoolIds")).toArray(), (QJsonArray{a, b}));

        // The two-school owner already has a monitor, but the call below uses the administration's
        // uid as the owner, so its refusal has a different reason and a different status from the
        // 409 above.
        const HttpReply adm = rpc(QStringLiteral("admin"), QStringLiteral("sefta_admin_create_investor_administration_v1"),
                                  {{"p_investor_id", twice}, {"p_school_id", b}, {"p_name", "إدارة"}, {"p_username", fresh("admb")}, {"p_password", "Adm-pass-1"}});
        QCOMPARE(adm.status, 200);
        const HttpReply fromAdministration = rpc(QStringLiteral("admin"), QStringLiteral("sefta_admin_create_investor_monitor_v1"),
                                                 {{"p_investor_id", adm.object().value(QStringLiteral("uid")).toString()}, {"p_name", "متابع"},
                                                  {"p_username", fresh("watch4")}, {"p_password", "Watch-pass-1"}});
        QCOMPARE(fromAdministration.status, 400);
        QCOMPARE(fromAdministration.object().value(QStringLiteral("message")).toString(),
                 QStringLiteral("حساب المتابعة يُنشأ من الحساب الرئيسي للمستثمر فقط."));
    }

    // Nobody but an active administrator changes, deletes or extends an owner, whatever the procedure.
    void onlyTheAdministratorWorksOnOwners_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("procedure");
        // The part of each name that tells the procedures apart is also what the test function
        // goes by when it picks the arguments.
        const QStringList procedures{"sefta_admin_update_investor_v1", "sefta_admin_investor_save_v1", "sefta_admin_delete_investor_v1",
                                     "sefta_admin_create_investor_administration_v1", "sefta_admin_create_investor_monitor_v1"};
        // Six callers times five procedures give thirty rows, each named after both so that a
        // failure shows the pair.
        for (const char *who : {"manager", "investor", "monitor", "student", "disabledAdmin", "anon"})
            for (const QString &p : procedures)
                QTest::newRow(qPrintable(QString::fromLatin1(who) + QLatin1Char(' ') + p)) << QString::fromLatin1(who) << p;
    }

    void onlyTheAdministratorWorksOnOwners()
    {
        QFETCH(QString, who);
        QFETCH(QString, procedure);
        // Each row gets its own school and owner, so a row that goes wrong cannot disturb the
        // next.
        const QString s = school(QStringLiteral("مدرسة محمية"));
        const QString id = owner({s});
        const QJsonObject before = *readDoc(QStringLiteral("users/") + id);
        const QString username = fresh(QStringLiteral("intruder"));
        // Each procedure gets arguments that fit it, so that the caller's right is what gets
        // tested and not a malformed call. The choice goes by a part of the name, and the last
        // branch serves whatever is left, at present the monitor. A procedure added to the list
        // needs its own branch unless it takes the same arguments as the monitor's.
        const QJsonObject params = procedure.contains(QStringLiteral("investor_save"))
            ? QJsonObject{{"p_investor_id", id}, {"p_changes", QJsonObject{{"fullName", "مخترق"}}}, {"p_read", QJsonObject{}},
                          {"p_add", QJsonArray{}}, {"p_remove", QJsonArray{s}}, {"p_password", "Hacked-pass-1"}}
            : procedure.contains(QStringLiteral("update"))
            ? QJsonObject{{"p_investor_id", id}, {"p_name", "مخترق"}, {"p_password", "Hacked-pass-1"}, {"p_school_ids", QJsonArray{s}}}
            : procedure.contains(QStringLiteral("delete"))
            ? QJsonObject{{"p_investor_id", id}}
            : procedure.contains(QStringLiteral("administration"))
            ? QJsonObject{{"p_investor_id", id}, {"p_school_id", s}, {"p_name", "إدارة"}, {"p_username", username}, {"p_password", "Hacked-pass-1"}}
            : QJsonObject{{"p_investor_id", id}, {"p_name", "متابع"}, {"p_username", username}, {"p_password", "Hacked-pass-1"}};
        const HttpReply r = rpc(who, procedure, params);
        // Narrower than "any error": a 400 for bad arguments would mean that the call had been
        // judged by its content, not by its caller.
        QVERIFY2(r.status == 401 || r.status == 403, r.body.constData());
        QCOMPARE(*readDoc(QStringLiteral("users/") + id), before);
        QCOMPARE(text(readDoc(QStringLiteral("schools/") + s), "investorId"), id);
        // The username is sent only to the two procedures that make an account; in the other rows
        // this check holds in any case.
        QVERIFY(!authUserExists(emailOf(username)));
        // Neither the record nor the school would show a changed password, so the sign-in account
        // is asked directly, by the address in the owner's record.
        QVERIFY(!authPasswordIs(before.value(QStringLiteral("email")).toString(), QStringLiteral("Hacked-pass-1")));
    }

    // The owner itself cannot re-point its schools or widen its own scope through plain document writes.
    void anOwnerCannotRelinkByDocumentWrites()
    {
        const QString mine = school(QStringLiteral("مدرستي"));
        const QString other = school(QStringLiteral("مدرسة غيري"));
        // The account may hold its one school from the start; the test is whether it can add a
        // second one by itself.
        const Account self = makeAccount(QStringLiteral("iself"), {{"role", "investor"}, {"schoolIds", QJsonArray{mine}}});
        const Outcome widen = upsertUser(&self, self.uid, {{"schoolIds", QJsonArray{mine, other}}});
        // An error is expected here, so a write that reported success while changing no row would
        // fail the test. The stored list is read back as well.
        QVERIFY(!widen.ok);
        QCOMPARE(readDoc(self.path())->value(QStringLiteral("schoolIds")).toArray(), QJsonArray{mine});
        // The school's document already exists, so the insert meets the conflict on path and turns
        // into an update. The || operator merges the top-level keys, so if it were let through it
        // would add investorId and keep the school's name, which is the smallest change that would
        // relink the school.
        const Outcome relink = runAs(&self, "INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
                                            "VALUES ($1, 'schools', $2, $3::jsonb) "
                                            "ON CONFLICT (path) DO UPDATE SET data = public.sefta_documents.data || EXCLUDED.data",
                                     {(QStringLiteral("schools/") + other).toUtf8(), other.toUtf8(),
                                      QStringLiteral("{\"investorId\":\"%1\"}").arg(self.uid).toUtf8()});
        QVERIFY(!relink.ok);
        // Read through the test's own access and not as the owner, so the result does not depend
        // on what the owner may see.
        QVERIFY(!readDoc(QStringLiteral("schools/") + other)->contains(QStringLiteral("investorId")));
    }
};

// Runs the test functions under a QCoreApplication without a display; the moc include after it is
// needed because the class with Q_OBJECT lives in this source file.
QTEST_GUILESS_MAIN(InvestorAccountsTest)
#include "test_investor_accounts.moc"
