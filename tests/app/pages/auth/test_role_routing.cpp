// How the sign-in gate reads a profile: the founder test, the resolved role and the screen of every role.

#include "pages/auth/sefta_role_routing.h"
#include "services/auth/role_labels.h"

#include <QJsonDocument>
#include <QtTest>

using Screen = SeftaRoleRouting::Screen;
// Screen is a column type in route_data(), and Qt Test carries such values by their meta type, so
// the declaration stands at global scope ahead of the class.
Q_DECLARE_METATYPE(SeftaRoleRouting::Screen)

namespace {
// Text that does not parse gives an empty object rather than an error, so a typo in a row's JSON
// behaves like a profile with no fields.
QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}
} // namespace

class TestRoleRouting : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs a raw profile with the role, screen and back guard expected of it. The column
    // names are the link to route(), whose QFETCH calls must use the same names and types.
    void route_data()
    {
        QTest::addColumn<QJsonObject>("profile");
        QTest::addColumn<QString>("role");
        QTest::addColumn<Screen>("screen");
        QTest::addColumn<bool>("guard");
        const QStringList guarded = {"superAdmin", "investor", "founder", "monitor", "inquiry", "examCommittee",
                                     "teacher", "manager"};
        // One row for each guarded role, tagged with the role itself; the role must come back
        // unchanged and lead to Home.
        for (const QString &r : guarded)
            QTest::newRow(qPrintable(r)) << QJsonObject{{"role", r}} << r << Screen::Home << true;
        // Contractor and driver reach Home without the back guard, so the guard cannot be derived
        // from the screen alone.
        QTest::newRow("contractor") << obj(R"({"role":"contractor"})") << "contractor" << Screen::Home << false;
        QTest::newRow("driver") << obj(R"({"role":"driver"})") << "driver" << Screen::Home << false;
        QTest::newRow("student") << obj(R"({"role":"student"})") << "student" << Screen::StudentLockCheck << true;
        QTest::newRow("role trimmed") << obj(R"({"role":"  manager "})") << "manager" << Screen::Home << true;
        // A more specific accountType wins over role: monitor with accountType inquiry resolves to
        // inquiry.
        QTest::newRow("monitor with accountType inquiry") << obj(R"({"role":"monitor","accountType":"inquiry"})")
                                                          << "inquiry" << Screen::Home << true;
        QTest::newRow("teacher flagged committee") << obj(R"({"role":"teacher","committeeAccount":true})")
                                                   << "examCommittee" << Screen::Home << true;
        // Only a JSON true counts as the flag. The string "true" leaves the teacher a teacher.
        QTest::newRow("committee flag as text is not the flag")
            << obj(R"({"role":"teacher","committeeAccount":"true"})") << "teacher" << Screen::Home << true;
        QTest::newRow("appRole examCommittee") << obj(R"({"role":"teacher","appRole":"examCommittee"})")
                                               << "examCommittee" << Screen::Home << true;
        // An accountType that is present but empty still ends the lookup, so appRole's inquiry is
        // ignored and monitor stands. The null in the next row counts as absent and lets appRole
        // through.
        QTest::newRow("empty accountType hides appRole inquiry")
            << obj(R"({"role":"monitor","appRole":"inquiry","accountType":""})") << "monitor" << Screen::Home << true;
        QTest::newRow("null accountType does not hide appRole")
            << obj(R"({"role":"monitor","appRole":"inquiry","accountType":null})") << "inquiry" << Screen::Home << true;
        QTest::newRow("investor flagged founder") << obj(R"({"role":"investor","isFounder":true})") << "founder"
                                                  << Screen::Home << true;
        QTest::newRow("appRole founder") << obj(R"({"role":"investor","appRole":"founder"})") << "founder"
                                         << Screen::Home << true;
        // The founder test looks at appRole before accountType, and an empty appRole is enough to
        // stop it, so this profile stays an investor.
        QTest::newRow("accountType founder under an empty appRole is not read")
            << obj(R"({"role":"investor","appRole":"","accountType":"founder"})") << "investor" << Screen::Home << true;
        // Roles are matched by exact case. An unmatched role is still returned as written, but its
        // screen is NoAccess.
        QTest::newRow("letter case differs") << obj(R"({"role":"Teacher"})") << "Teacher" << Screen::NoAccess << false;
        QTest::newRow("unknown role") << obj(R"({"role":"janitor"})") << "janitor" << Screen::NoAccess << false;
        QTest::newRow("empty role") << obj(R"({"role":""})") << "" << Screen::EmptyRole << false;
        QTest::newRow("no role") << obj(R"({"uid":"x"})") << "" << Screen::EmptyRole << false;
        // The password change is decided before the role's screen, while the resolved role is
        // still reported. The next row shows that it also comes before EmptyRole.
        QTest::newRow("must change password wins") << obj(R"({"role":"manager","mustChangePassword":true})")
                                                   << "manager" << Screen::ChangePassword << false;
        QTest::newRow("must change password over an empty role") << obj(R"({"mustChangePassword":true})") << ""
                                                                 << Screen::ChangePassword << false;
        QTest::newRow("must change password as text is not the flag")
            << obj(R"({"role":"manager","mustChangePassword":"true"})") << "manager" << Screen::Home << true;
    }
    void route()
    {
        QFETCH(QJsonObject, profile);
        QFETCH(QString, role);
        QFETCH(Screen, screen);
        QFETCH(bool, guard);
        // The profile passes through forGate() first, so every row checks the two steps together.
        const SeftaRoleRouting::Route r = SeftaRoleRouting::route(SeftaRoleRouting::forGate(profile));
        QCOMPARE(r.role, role);
        QCOMPARE(r.screen, screen);
        // The guard is not compared for ChangePassword and EmptyRole; the false in those rows only
        // fills the column.
        if (screen != Screen::ChangePassword && screen != Screen::EmptyRole)
            QCOMPARE(r.backGuard, guard);
    }

    // forGate() writes founder into appRole and accountType and sets readOnly, but leaves role as
    // investor and the unrelated fields as they were.
    void founderProfileIsMarkedReadOnly()
    {
        const QJsonObject p = SeftaRoleRouting::forGate(obj(R"({"role":"investor","isFounder":true,"fullName":"أ"})"));
        QCOMPARE(p.value("appRole").toString(), QStringLiteral("founder"));
        QCOMPARE(p.value("accountType").toString(), QStringLiteral("founder"));
        QCOMPARE(p.value("readOnly"), QJsonValue(true));
        QCOMPARE(p.value("isFounder"), QJsonValue(true));
        QCOMPARE(p.value("role").toString(), QStringLiteral("investor"));
        QCOMPARE(p.value("fullName").toString(), QStringLiteral("أ"));
        const QJsonObject plain = obj(R"({"role":"investor"})");
        // The whole object is compared, so even one added key on an ordinary profile fails here.
        QCOMPARE(SeftaRoleRouting::forGate(plain), plain);
    }

    void roleLabels_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("label");
        QTest::newRow("investor") << "investor" << "حسابات";
        QTest::newRow("examCommittee") << "examCommittee" << "اللجنة الامتحانية";
        QTest::newRow("superAdmin") << "superAdmin" << "مدير النظام";
        // A role without a label of its own is shown by its raw name, whereas the two spaces in
        // the next row give the general label.
        QTest::newRow("inquiry as it is") << "inquiry" << "inquiry";
        QTest::newRow("blank") << "  " << "حساب";
    }
    void roleLabels()
    {
        QFETCH(QString, role);
        QFETCH(QString, label);
        QCOMPARE(SeftaRoleLabels::of(role), label);
    }
};

// Nothing here needs a widget, so the tests run without a GUI application.
QTEST_GUILESS_MAIN(TestRoleRouting)
#include "test_role_routing.moc"
