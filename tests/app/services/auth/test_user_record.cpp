#include "services/auth/user_record.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

// The users record read once: texts of every stored type, flags only for the boolean true, lists element by element.
class TestUserRecord : public QObject
{
    Q_OBJECT

private slots:
    void fields_data();
    void fields();
    void flags_data();
    void flags();
    void lists_data();
    void lists();
    void displayName_data();
    void displayName();
};

void TestUserRecord::fields_data()
{
    QTest::addColumn<QJsonObject>("document");
    QTest::addColumn<QStringList>("expected");  // id, uid, role, studentId, schoolId, username, fullName, sectionName
    QTest::newRow("empty document") << QJsonObject{} << QStringList{"", "", "", "", "", "", "", ""};
    QTest::newRow("document id wins over uid")
        << QJsonObject{{"_documentId", "d1"}, {"uid", "u1"}} << QStringList{"d1", "u1", "", "", "", "", "", ""};
    QTest::newRow("profile map: uid is the id") << QJsonObject{{"uid", "u1"}} << QStringList{"u1", "u1", "", "", "", "", "", ""};
    QTest::newRow("role and student id trimmed, other texts as stored")
        << QJsonObject{{"role", " student "}, {"studentId", "  st9 "}, {"schoolId", " s1 "}, {"username", "ali "}}
        << QStringList{"", "", "student", "st9", " s1 ", "ali ", "", ""};
    QTest::newRow("numbers stored for texts") << QJsonObject{{"schoolId", 42}, {"studentId", 7.0}, {"username", 1.5}}
                                              << QStringList{"", "", "", "7", "42", "1.5", "", ""};
    QTest::newRow("null reads empty, an object its JSON")
        << QJsonObject{{"role", QJsonValue::Null}, {"fullName", QJsonValue::Null}, {"sectionName", QJsonObject{}}}
        << QStringList{"", "", "", "", "", "", "", "{}"};
    QTest::newRow("Arabic texts") << QJsonObject{{"fullName", "علي حسن"}, {"sectionName", "الشعبة أ"}, {"role", "teacher"}}
                                  << QStringList{"", "", "teacher", "", "", "", "علي حسن", "الشعبة أ"};
}

void TestUserRecord::fields()
{
    QFETCH(QJsonObject, document);
    QFETCH(QStringList, expected);
    const UserRecord r = UserRecord::fromJson(document);
    const QStringList got{r.id(), r.uid(), r.role(), r.studentId(), r.schoolId(), r.username(), r.fullName(), r.sectionName()};
    QCOMPARE(got, expected);
    QCOMPARE(r.toJson(), document);
}

void TestUserRecord::flags_data()
{
    QTest::addColumn<QJsonValue>("stored");
    QTest::addColumn<bool>("set");
    QTest::newRow("true") << QJsonValue(true) << true;
    QTest::newRow("false") << QJsonValue(false) << false;
    QTest::newRow("text true") << QJsonValue("true") << false;
    QTest::newRow("number 1") << QJsonValue(1) << false;
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << false;
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << false;
}

void TestUserRecord::flags()
{
    QFETCH(QJsonValue, stored);
    QFETCH(bool, set);
    for (const char *key : {"isFounder", "committeeAccount", "mustChangePassword", "gradesLocked", "ostrelStudentAccountLocked"}) {
        QJsonObject document;
        if (!stored.isUndefined())
            document.insert(QLatin1String(key), stored);
        const UserRecord r = UserRecord::fromJson(document);
        const bool got = QByteArray(key) == "isFounder"            ? r.isFounder()
                         : QByteArray(key) == "committeeAccount"   ? r.isCommitteeAccount()
                         : QByteArray(key) == "mustChangePassword" ? r.mustChangePassword()
                         : QByteArray(key) == "gradesLocked"       ? r.gradesLocked()
                                                                   : r.studentAccountLocked();
        QVERIFY2(got == set, key);
    }
}

void TestUserRecord::lists_data()
{
    QTest::addColumn<QJsonValue>("stored");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("texts in order") << QJsonValue(QJsonArray{"s2", "s1"}) << QStringList{"s2", "s1"};
    QTest::newRow("numbers and null elements") << QJsonValue(QJsonArray{3, QJsonValue::Null, "مدرسة"}) << QStringList{"3", "", "مدرسة"};
    QTest::newRow("a text is not a list") << QJsonValue("s1") << QStringList{};
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << QStringList{};
}

void TestUserRecord::lists()
{
    QFETCH(QJsonValue, stored);
    QFETCH(QStringList, expected);
    QJsonObject document;
    if (!stored.isUndefined()) {
        document.insert(QStringLiteral("schoolIds"), stored);
        document.insert(QStringLiteral("schoolNames"), stored);
    }
    const UserRecord r = UserRecord::fromJson(document);
    QCOMPARE(r.schoolIds(), expected);
    QCOMPARE(r.schoolNames(), expected);
}

void TestUserRecord::displayName_data()
{
    QTest::addColumn<QJsonObject>("document");
    QTest::addColumn<QString>("expected");
    QTest::newRow("full name first") << QJsonObject{{"fullName", "زينب علي"}, {"name", "زينب"}} << QStringLiteral("زينب علي");
    QTest::newRow("blank full name gives the name") << QJsonObject{{"fullName", "  "}, {"name", "زينب"}} << QStringLiteral("زينب");
    QTest::newRow("both blank give the fallback") << QJsonObject{{"fullName", QJsonValue::Null}, {"name", " "}} << QStringLiteral("مستخدم");
    QTest::newRow("a number as name") << QJsonObject{{"name", 12}} << QStringLiteral("12");
}

void TestUserRecord::displayName()
{
    QFETCH(QJsonObject, document);
    QFETCH(QString, expected);
    QCOMPARE(UserRecord::fromJson(document).displayName(QStringLiteral("مستخدم")), expected);
}

QTEST_GUILESS_MAIN(TestUserRecord)
#include "test_user_record.moc"
