// The rules of the owner's ledgers that need no backend: the salary ledger's value readers, the Arabic name
// normalisation, the synchronisation plan from the teacher accounts, the pickup notice's name match, the register's
// summaries and the duplicate month; the payment registry's readers, the hidden deleted entries, the totals, the net
// line and the typed confirmation word.

#include "services/side_ledgers/payment_registry.h"
#include "services/side_ledgers/teacher_salary_ledger.h"

#include <QJsonArray>
#include <QtTest>

using TSL = TeacherSalaryLedger;
using PR = PaymentRegistry;

namespace {

// The object is taken by value, so the insert changes a copy and the caller's data stays as it
// was. An _documentId already in the data is replaced by the given id.
QJsonObject doc(const QString &id, QJsonObject data)
{
    data.insert(QStringLiteral("_documentId"), id);
    return data;
}

// The extra fields go in after the role, so a row may override "teacher". The id is set last, by
// doc(), and cannot be overridden that way.
QJsonObject teacherUser(const QString &id, const QJsonObject &extra)
{
    QJsonObject data{{"role", "teacher"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        data.insert(it.key(), it.value());
    return doc(id, data);
}

// Each write becomes recordId:uid@schoolId=name, with "new" where recordId is empty, that is,
// where a record has to be created. The writes are joined in plan order, so a row also fixes the
// order of the plan.
QString planText(const QList<TSL::SyncWrite> &plan)
{
    QStringList out;
    for (const TSL::SyncWrite &w : plan)
        out << (w.recordId.isEmpty() ? QStringLiteral("new") : w.recordId) + QLatin1Char(':') + w.uid + QLatin1Char('@') + w.schoolId +
                   QLatin1Char('=') + w.name;
    return out.join(QStringLiteral("; "));
}

} // namespace

// Qt Test runs the slots in the order they are declared. Where a slot with the same name plus
// _data exists, it is called first to fill the table, and the test then runs once for each row.
class TestOwnerLedgerModel : public QObject
{
    Q_OBJECT

private slots:
    void valueReaders_data();
    void valueReaders();
    void money_data();
    void money();
    void typedAmounts_data();
    void typedAmounts();
    void normalisation_data();
    void normalisation();
    void syncPlan_data();
    void syncPlan();
    void sameTeacherName_data();
    void sameTeacherName();
    void accountByName();
    void registerSummaries();
    void duplicateMonth();
    void registryLedger();
    void registryNetLine_data();
    void registryNetLine();
    void registryPeople();
    void confirmationWord_data();
    void confirmationWord();
    // Declared last: it changes the time zone of the whole process and does not restore it, so in
    // a full run the other tests have already finished by then.
    void paymentDayIsNoonLocal();
};

// One stored value is read in two ways. The month reader gives 0 when it finds no usable month,
// and the amount reader gives 0 when it finds no number.
void TestOwnerLedgerModel::valueReaders_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<int>("month");
    QTest::addColumn<double>("amount");
    // The month drops the fraction, so 3.9 is month 3 and is not rounded to 4, while the amount
    // keeps 3.9.
    QTest::newRow("number") << QJsonValue(3.9) << 3 << 3.9;
    QTest::newRow("text number") << QJsonValue(" 11 ") << 11 << 11.0;
    // The amount reader removes the grouping commas and gets 1500.5; the same text gives no month.
    QTest::newRow("grouped text") << QJsonValue("1,500.5") << 0 << 1500.5;
    QTest::newRow("word") << QJsonValue("آذار") << 0 << 0.0;
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << 0 << 0.0;
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << 0 << 0.0;
    QTest::newRow("not a number word") << QJsonValue("nan") << 0 << 0.0;
}

void TestOwnerLedgerModel::valueReaders()
{
    QFETCH(QJsonValue, value);
    QFETCH(int, month);
    QFETCH(double, amount);
    QCOMPARE(TSL::readMonth(value), month);
    QCOMPARE(TSL::amount(value), amount);
    // These two checks do not depend on the row. Entries are trimmed, empty and null ones are
    // dropped and the number 5 becomes "5"; a text in place of the array gives an empty list.
    QCOMPARE(TSL::readStringList(QJsonArray{" A ", "", 5, QJsonValue::Null}), (QStringList{"A", "5"}));
    QVERIFY(TSL::readStringList(QJsonValue("A")).isEmpty());
}

void TestOwnerLedgerModel::money_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("fraction up") << QJsonValue(1500.5) << "1,501";
    // A half goes up: 2.5 is shown as 3, where rounding to the nearest even number would give 2.
    QTest::newRow("half") << QJsonValue(2.5) << "3";
    QTest::newRow("million") << QJsonValue(1250000) << "1,250,000";
    QTest::newRow("text") << QJsonValue("900000") << "900,000";
    // This differs from amount(), which does remove commas: a stored "1,500" is shown as 0 here
    // although amount() would read it as 1500. Changing one reader does not change the other.
    QTest::newRow("text with commas is not read here") << QJsonValue("1,500") << "0";
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << "0";
}

void TestOwnerLedgerModel::money()
{
    QFETCH(QJsonValue, value);
    QFETCH(QString, shown);
    QCOMPARE(TSL::money(value), shown);
    // The registry's money() takes a number, keeps the minus sign and shows no fraction, so 0.3
    // becomes 0.
    QCOMPARE(PR::money(-150), QStringLiteral("-150"));
    QCOMPARE(PR::money(0.3), QStringLiteral("0"));
}

void TestOwnerLedgerModel::typedAmounts_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("amount");  // 0: refused
    QTest::newRow("grouped") << "1,250,000" << 1250000.0;
    QTest::newRow("blanks") << " 1500 " << 1500.0;
    QTest::newRow("fraction") << "12.5" << 12.5;
    QTest::newRow("arabic-indic digits") << "١٥٠٠" << 0.0;
    QTest::newRow("word") << "ألف" << 0.0;
    QTest::newRow("zero") << "0" << 0.0;
    QTest::newRow("negative") << "-5" << 0.0;
    QTest::newRow("exponent") << "1e5" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
}

void TestOwnerLedgerModel::typedAmounts()
{
    QFETCH(QString, typed);
    QFETCH(double, amount);
    // A refusal is an empty optional and value_or turns it into 0, the mark the rows use for it.
    // The next line puts the same texts through the registry's parser, so the two must accept and
    // refuse alike.
    QCOMPARE(TSL::parseTypedAmount(typed).value_or(0), amount);
    QCOMPARE(PR::parseTypedAmount(typed).value_or(0), amount);
}

void TestOwnerLedgerModel::normalisation_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::newRow("hamza forms of alef") << "أحمد إبراهيم آل" << "احمد ابراهيم ال";
    QTest::newRow("alef wasla") << "ٱلسيد" << "السيد";
    // Alef maqsura becomes ya, the hamza on waw or ya is dropped but its carrier stays, and ta
    // marbuta becomes ha. So هيئة turns into هييه, changed in two places.
    QTest::newRow("ya, waw, ta marbuta") << "مصطفى مؤمن هيئة فاطمة" << "مصطفي مومن هييه فاطمه";
    QTest::newRow("diacritics and tatweel") << "مُحَمَّـد" << "محمد";
    QTest::newRow("blanks and case") << "  Ali   HASAN " << "ali hasan";
    // The stop is removed without leaving a blank, so the title joins the name and is no longer a
    // word of its own.
    QTest::newRow("title dal with a stop") << "د.علي" << "دعلي";
}

void TestOwnerLedgerModel::normalisation()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QCOMPARE(TSL::norm(a), TSL::norm(b));
    // Column b is already in folded form, so norm() may change only its case and blanks. Together
    // with the line above this fixes the exact text norm(a) must give; comparing the two results
    // alone would also accept a folding that goes too far.
    QCOMPARE(TSL::norm(b), b.trimmed().toLower().simplified());
    // The leading title dal is dropped by the legacy key only.
    QCOMPARE(TSL::legacyNameKey(QStringLiteral("د علي حسن")), QStringLiteral("علي حسن"));
    QCOMPARE(TSL::legacyNameKey(QStringLiteral("د. علي حسن")), QStringLiteral("علي حسن"));
    // norm() keeps the dal. Only legacyNameKey() removes it, so the two keys differ for a name
    // with a title.
    QCOMPARE(TSL::norm(QStringLiteral("د علي")), QStringLiteral("د علي"));
}

void TestOwnerLedgerModel::syncPlan_data()
{
    QTest::addColumn<QStringList>("schools");
    QTest::addColumn<QList<QJsonObject>>("users");
    QTest::addColumn<QList<QJsonObject>>("records");
    QTest::addColumn<QString>("plan");
    const QJsonArray a{"A"}, ab{"A", "B"}, aa{"A", "A"};
    const QList<QJsonObject> none;
    // Blank school ids count as no school at all, so the plan stays empty although u1 is an active
    // teacher at A.
    QTest::newRow("an owner without schools writes nothing")
        << QStringList{" ", ""} << QList<QJsonObject>{teacherUser("u1", {{"schoolIds", a}, {"fullName", "علي"}})} << none << "";
    // There is one write for each pair of account and school. u1 has two schools and gets two, u2
    // names A twice and gets one. u2 has no fullName, so its name comes from the name field.
    QTest::newRow("two schools, two records; a school twice, one")
        << QStringList{"A", "B"}
        << QList<QJsonObject>{teacherUser("u1", {{"schoolIds", ab}, {"fullName", "علي"}}), teacherUser("u2", {{"schoolIds", aa}, {"name", "سعد"}})}
        << none << "new:u1@A=علي; new:u1@B=علي; new:u2@A=سعد";
    // Each account fails for its own reason: inactive, deleted, not a teacher, archived at A, A
    // named only in schoolId, A named only in assignments, a school outside the owner's, and a
    // blank uid. For u8 the blank uid field is present, so the document id does not step in for
    // it.
    QTest::newRow("skipped accounts")
        << QStringList{"A"}
        << QList<QJsonObject>{teacherUser("u1", {{"schoolIds", a}, {"isActive", false}}), teacherUser("u2", {{"schoolIds", a}, {"_deleted", true}}),
                              doc("u3", {{"role", "manager"}, {"schoolIds", a}}), teacherUser("u4", {{"schoolIds", a}, {"archivedSchoolIds", a}}),
                              teacherUser("u5", {{"schoolId", "A"}}), teacherUser("u6", {{"assignments", QJsonArray{QJsonObject{{"schoolId", "A"}}}}}),
                              teacherUser("u7", {{"schoolIds", QJsonArray{"C"}}}), teacherUser("u8", {{"schoolIds", a}, {"uid", " "}})}
        << none << "";
    // The uid is trimmed to "auth1" and wins over the document id "doc1". With no name in any
    // field the write carries the placeholder.
    QTest::newRow("nameless account; uid field before the id")
        << QStringList{"A"} << QList<QJsonObject>{teacherUser("doc1", {{"schoolIds", a}, {"uid", " auth1 "}})} << none
        << "new:auth1@A=مدرس بدون اسم";
    // A record belongs to an account when both the account id and the school agree. Its recordId
    // is then reused, and the account's name replaces whatever the record holds, also a name typed
    // by hand. The school is trimmed before comparing, so " A " matches A.
    QTest::newRow("linked record by account, by userUid when teacherUid is absent")
        << QStringList{"A"}
        << QList<QJsonObject>{teacherUser("u1", {{"schoolIds", a}, {"fullName", "علي"}}), teacherUser("u2", {{"schoolIds", a}, {"fullName", "سعد"}})}
        << QList<QJsonObject>{doc("r1", {{"teacherUid", "u1"}, {"schoolId", "A"}, {"name", "اسم يدوي"}}),
                              doc("r2", {{"userUid", "u2"}, {"schoolId", " A "}, {"name", "آخر"}})}
        << "r1:u1@A=علي; r2:u2@A=سعد";
    // Both names come down to "احمد علي" once the title, the hamza, the doubled blank and the
    // shadda are gone, so r1 is taken over instead of a second record being made. The write
    // carries the account's own spelling, title and blanks included, and not the key used for
    // matching.
    QTest::newRow("a hand-made record adopted by its name, a title dal dropped")
        << QStringList{"A"} << QList<QJsonObject>{teacherUser("u1", {{"schoolIds", a}, {"fullName", "د. أحمد  عليّ"}})}
        << QList<QJsonObject>{doc("r1", {{"schoolId", "A"}, {"name", "احمد علي"}})} << "r1:u1@A=د. أحمد  عليّ";
    // The account id and the name both agree, yet without a school the record is passed over and a
    // new one is planned.
    QTest::newRow("a record without a school is matched by nothing")
        << QStringList{"A"} << QList<QJsonObject>{teacherUser("u1", {{"schoolIds", a}, {"fullName", "علي"}})}
        << QList<QJsonObject>{doc("r1", {{"schoolId", ""}, {"name", "علي"}, {"teacherUid", "u1"}})} << "new:u1@A=علي";
    // userUid is read only when teacherUid is absent; here teacherUid is present and empty, so the
    // record counts as unlinked. Its name differs too, so matching by name does not find it
    // either.
    QTest::newRow("an empty teacherUid hides userUid")
        << QStringList{"A"} << QList<QJsonObject>{teacherUser("u1", {{"schoolIds", a}, {"fullName", "علي"}})}
        << QList<QJsonObject>{doc("r1", {{"schoolId", "A"}, {"teacherUid", ""}, {"userUid", "u1"}, {"name", "آخر"}})} << "new:u1@A=علي";
    // r1 and r2 share account u1 and school A. The last one read holds the key, so r2 is updated
    // and r1 gets no write. The order of the records given to planSync therefore decides which one
    // is used.
    QTest::newRow("a later record replaces an earlier one under the same key")
        << QStringList{"A"} << QList<QJsonObject>{teacherUser("u1", {{"schoolIds", a}, {"fullName", "علي"}})}
        << QList<QJsonObject>{doc("r1", {{"schoolId", "A"}, {"teacherUid", "u1"}}), doc("r2", {{"schoolId", "A"}, {"teacherUid", "u1"}})}
        << "r2:u1@A=علي";
}

void TestOwnerLedgerModel::syncPlan()
{
    QFETCH(QStringList, schools);
    QFETCH(QList<QJsonObject>, users);
    QFETCH(QList<QJsonObject>, records);
    QFETCH(QString, plan);
    QCOMPARE(planText(TSL::planSync(schools, users, records)), plan);
}

// Names agree when they are equal after folding, or when one contains the other and the contained
// one is long enough. Three letters, as in "علي", are too few, since such a short name occurs
// inside many others; "محمد علي" is enough.
void TestOwnerLedgerModel::sameTeacherName_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("equal after folding") << "أحمد" << "احمد" << true;
    QTest::newRow("short name inside a longer one") << "علي" << "علي حسن" << false;
    QTest::newRow("six letters inside") << "محمد علي" << "محمد علي حسن" << true;
    // The row above with its sides swapped: the result must not depend on which name is given
    // first.
    QTest::newRow("the longer one contains the six letters") << "محمد علي حسن" << "محمد علي" << true;
    // Two empty names are equal as texts but must not count as the same teacher, or records
    // without a name would all match each other.
    QTest::newRow("empty") << "" << "" << false;
    QTest::newRow("different") << "سعد" << "سعيد" << false;
}

void TestOwnerLedgerModel::sameTeacherName()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QCOMPARE(TSL::sameTeacherName(a, b), same);
}

void TestOwnerLedgerModel::accountByName()
{
    // The three accounts keep the same name in fullName, name and displayName, and their school in
    // schoolIds, assignments and schoolId. The checks below thus also cover each of these places,
    // and the hamza is folded before names are compared.
    const QJsonObject atA = doc("t1", {{"fullName", "أحمد علي"}, {"schoolIds", QJsonArray{"A"}}});
    const QJsonObject atB = doc("t2", {{"name", "احمد علي"}, {"assignments", QJsonArray{QJsonObject{{"schoolId", "B"}}}}});
    const QJsonObject alsoA = doc("t3", {{"displayName", "أحمد علي"}, {"schoolId", "A"}});
    // Exactly one at the school; none there but one elsewhere; two at the school: none.
    QCOMPARE(TSL::matchByName(QStringLiteral("احمد علي"), QStringLiteral("A"), {atA, atB}).value_or(QString()), QStringLiteral("t1"));
    // No candidate is at school C, so the search widens to the other schools and takes the only
    // account with that name.
    QCOMPARE(TSL::matchByName(QStringLiteral("احمد علي"), QStringLiteral("C"), {atB}).value_or(QString()), QStringLiteral("t2"));
    QVERIFY(!TSL::matchByName(QStringLiteral("احمد علي"), QStringLiteral("A"), {atA, alsoA}));
    // Widening the search needs a single hit as well. Both accounts carry the name and neither is
    // at C, so nothing is chosen; an arbitrary pick could tie the record to the wrong person.
    QVERIFY(!TSL::matchByName(QStringLiteral("احمد علي"), QStringLiteral("C"), {atA, atB}));
    // A record without a school matches at any school.
    QCOMPARE(TSL::matchByName(QStringLiteral("احمد علي"), QString(), {atB}).value_or(QString()), QStringLiteral("t2"));
    // Membership here also counts a school found only in assignments, which planSync does not
    // accept, as its row for u6 shows. The two rules must not be merged without changing the plan.
    QVERIFY(TSL::userBelongsToSchool(atB, QStringLiteral("B")));
    QVERIFY(!TSL::userBelongsToSchool(atB, QStringLiteral("A")));
    QCOMPARE(TSL::userName(doc("x", {{"username", "ali"}})), QStringLiteral("ali"));
}

void TestOwnerLedgerModel::registerSummaries()
{
    // The amounts are 1000, the text "2,000", 500.5, 7 and 1, together 3508.5; the grouped text
    // has to be read as 2000 for the total to come out.
    const QList<QJsonObject> payments{
        doc("p1", {{"teacherId", "t1"}, {"teacherName", "يوسف"}, {"month", 3}, {"amount", 1000}}),
        doc("p2", {{"teacherId", "t2"}, {"teacherName", "باسم"}, {"month", 1}, {"amount", "2,000"}}),
        doc("p3", {{"teacherId", "t1"}, {"teacherName", "اسم آخر"}, {"month", 11}, {"amount", 500.5}}),
        doc("p4", {{"teacherId", ""}, {"amount", 7}}),
        doc("p5", {{"teacherId", "gone"}, {"amount", 1}})};
    // The total counts every payment, also those without a teacher.
    QCOMPARE(TSL::total(payments), 3508.5);
    // t1, t2 and "gone" make three summaries. p4 has an empty teacherId and gets none, so the
    // summaries add up to 3501.5, which is 7 less than the total.
    const QList<TSL::Summary> s = TSL::summaries(payments);
    QCOMPARE(s.size(), 3);
    // Sorted by name: the first payment names the summary; a teacher without a stored name reads "مدرس".
    QCOMPARE(s.at(0).teacherName, QStringLiteral("باسم"));
    QCOMPARE(s.at(1).teacherName, QStringLiteral("مدرس"));
    QCOMPARE(s.at(2).teacherName, QStringLiteral("يوسف"));
    QCOMPARE(s.at(2).payments.size(), 2);
    // p1 and p3 belong together by teacherId although their stored names differ: 1000 + 500.5 =
    // 1500.5.
    QCOMPARE(s.at(2).total, 1500.5);
    // One teacher's payments, highest month first.
    const QList<QJsonObject> ofT1 = TSL::paymentsOf(payments, QStringLiteral("t1"));
    // Months are ordered as numbers. Ordered as texts, "3" would come before "11" and p1 would
    // lead.
    QCOMPARE(ofT1.at(0).value("_documentId").toString(), QStringLiteral("p3"));
    QCOMPARE(ofT1.at(1).value("_documentId").toString(), QStringLiteral("p1"));
    const QList<QJsonObject> owned = TSL::owned({doc("a", {{"investorKey", "k"}}), doc("b", {}), doc("c", {{"investorKey", "k2"}})}, "k");
    QCOMPARE(owned.size(), 1);
    // A missing investorKey reads as an empty text, so an empty key selects the records that have
    // none.
    QCOMPARE(TSL::owned({doc("b", {})}, QString()).size(), 1);
}

void TestOwnerLedgerModel::duplicateMonth()
{
    const QList<QJsonObject> payments{doc("p1", {{"teacherId", "t1"}, {"month", 3}}), doc("p2", {{"teacherId", "t2"}, {"month", "4"}})};
    // The result is the refusal text itself, and an empty optional means the month is free. The
    // empty second argument stands for a new payment, which has no id to leave out of the search.
    QCOMPARE(TSL::duplicateRefusal(payments, QString(), "t1", 3).value_or(QString()),
             QStringLiteral("يوجد راتب مسجل لهذا المدرس في الشهر 3. عدّل الدفعة الموجودة."));
    // When p1 itself is edited it must not count as its own duplicate, or saving it without
    // changing the month would be refused.
    QVERIFY(!TSL::duplicateRefusal(payments, "p1", "t1", 3));
    QVERIFY(!TSL::duplicateRefusal(payments, QString(), "t1", 4));
    // p2 stores its month as the text "4", which has to be read as a number before it is compared
    // with 4.
    QVERIFY(TSL::duplicateRefusal(payments, QString(), "t2", 4));
}

void TestOwnerLedgerModel::registryLedger()
{
    // These records use up ids of their own: the record e2 hides e3, but the ledger entry that is
    // also called e2 stays visible, because deletedEntryId takes precedence over the record's id.
    // e5 names e1 but belongs to p2.
    const QList<QJsonObject> deletions{doc("e2", {{"personId", "p1"}, {"deletedEntryId", "e3"}}), doc("e4", {{"personId", "p1"}}),
                                       doc("e5", {{"personId", "p2"}, {"deletedEntryId", "e1"}})};
    const QSet<QString> hidden = PR::hiddenIds(deletions, QStringLiteral("p1"));
    // A record without deletedEntryId hides the entry under its own id; another person's records hide nothing here.
    QCOMPARE(hidden, (QSet<QString>{"e3", "e4"}));
    // Of the six entries only e1 and e2 are left for p1: e3 and e4 are hidden, e6 belongs to p2
    // and e7 has no person.
    const QList<QJsonObject> entries{
        doc("e1", {{"personId", "p1"}, {"type", "received"}, {"amount", 100}, {"paymentDate", "2025-03-05T09:00:00.000Z"}}),
        doc("e2", {{"personId", "p1"}, {"type", "other"}, {"amount", "250"}, {"paymentDate", "2025-04-01T09:00:00.000Z"}}),
        doc("e3", {{"personId", "p1"}, {"type", "received"}, {"amount", 999}}),
        doc("e4", {{"personId", "p1"}, {"type", "expense"}, {"amount", 1}}),
        doc("e6", {{"personId", "p2"}, {"type", "received"}, {"amount", 5}}),
        doc("e7", {{"type", "received"}, {"amount", 5}})};
    // The hidden ids must be worked out first and for the same person, since ledgerOf takes them
    // as a finished set.
    const PR::Ledger ledger = PR::ledgerOf(entries, hidden, QStringLiteral("p1"));
    QCOMPARE(ledger.entries.size(), 2);
    // Newest payment date first; a type other than "received" counts as expense.
    QCOMPARE(ledger.entries.at(0).value("_documentId").toString(), QStringLiteral("e2"));
    QCOMPARE(ledger.received, 100.0);
    // The amount of e2 is the text "250" and is counted as a number. The net is 100 - 250 = -150.
    QCOMPARE(ledger.expense, 250.0);
    // The sentence says in words which side is larger and shows the plain difference 150, while
    // money() on the next line keeps the minus sign.
    QCOMPARE(PR::netLine(ledger).first, QStringLiteral("الصادر أكثر من الوارد بـ 150 د.ع"));
    QCOMPARE(PR::money(ledger.net()), QStringLiteral("-150"));
    // An entry without personId is in no ledger.
    QCOMPARE(PR::ledgerOf(entries, {}, QString()).entries.size(), 1);
}

void TestOwnerLedgerModel::registryNetLine_data()
{
    QTest::addColumn<double>("received");
    QTest::addColumn<double>("expense");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("sign");
    // The sign comes from the exact difference and the text from the rounded one, so 0.3 gives
    // sign 1 next to a shown 0. Taking the sign from the rounded figure would give 0.
    QTest::newRow("a third above: rounded to 0, still green") << 0.3 << 0.0 << "صافي الوارد 0 د.ع" << 1;
    QTest::newRow("equal") << 500.0 << 500.0 << "الوارد والصادر متساويان" << 0;
    QTest::newRow("more received") << 2500.0 << 1000.0 << "صافي الوارد 1,500 د.ع" << 1;
}

void TestOwnerLedgerModel::registryNetLine()
{
    QFETCH(double, received);
    QFETCH(double, expense);
    QFETCH(QString, line);
    QFETCH(int, sign);
    // The two totals are set by hand with no entries behind them, so the line is made from the
    // totals alone.
    PR::Ledger l;
    l.received = received;
    l.expense = expense;
    QCOMPARE(PR::netLine(l).first, line);
    QCOMPARE(PR::netLine(l).second, sign);
}

void TestOwnerLedgerModel::registryPeople()
{
    // Only the boolean false archives a person; the text "no" does not. The nameless person is
    // sorted by the empty stored name and comes first, whereas sorting by the shown word "شخص"
    // would put it after "سعد".
    const PR::People people = PR::splitPeople({doc("1", {{"name", "سعد"}}), doc("2", {{"name", "باسم"}, {"isActive", true}}),
                                               doc("3", {{"isActive", false}, {"name", "مؤرشف"}}), doc("4", {}),
                                               doc("5", {{"isActive", "no"}, {"name", "ت"}})});
    QStringList current;
    for (const QJsonObject &p : people.current)
        current << PR::nameOf(p);
    // Without a name: first and shown as "شخص"; a missing or odd isActive counts as current.
    QCOMPARE(current, (QStringList{"شخص", "باسم", "ت", "سعد"}));
    QCOMPARE(people.archived.size(), 1);
}

// The typed text is trimmed and must then equal the word exactly. A part of the word, a longer
// word that starts with it or an added stop does not confirm.
void TestOwnerLedgerModel::confirmationWord_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("confirms");
    QTest::newRow("the word") << "حذف" << true;
    QTest::newRow("with blanks") << "  حذف " << true;
    QTest::newRow("shorter") << "حذ" << false;
    QTest::newRow("longer") << "حذفت" << false;
    QTest::newRow("with a stop") << "حذف." << false;
}

void TestOwnerLedgerModel::confirmationWord()
{
    QFETCH(QString, typed);
    QFETCH(bool, confirms);
    QCOMPARE(PR::confirms(typed), confirms);
}

void TestOwnerLedgerModel::paymentDayIsNoonLocal()
{
    // Baghdad has no daylight saving: 12:00 local is 09:00 UTC, and the date reads back as the same day.
    qputenv("TZ", "Asia/Baghdad");
    // Noon keeps the UTC text on the same calendar day. Midnight in Baghdad would be stored as
    // 21:00 UTC of 4 March, and the date part of the text would be a day early.
    const QString stored = PR::paymentDateOf(QDate(2025, 3, 5));
    QCOMPARE(stored, QStringLiteral("2025-03-05T09:00:00.000Z"));
    // Reading goes the other way, from the stored UTC text back to local time, so it relies on the
    // same time zone setting as the writing.
    QCOMPARE(PR::date(QJsonValue(stored)).toString(QStringLiteral("yyyy/MM/dd")), QStringLiteral("2025/03/05"));
}

QTEST_GUILESS_MAIN(TestOwnerLedgerModel)
#include "test_owner_ledger_model.moc"
