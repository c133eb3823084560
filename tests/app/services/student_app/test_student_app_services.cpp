// The rules every reader of the student's notices applies, and the web addresses found in a notice's text.

#include "services/student_app/notice_links.h"
#include "task_wait.h"
#include "core/coro_copy.h"
#include "services/student_app/school_contact.h"
#include "services/student_app/student_notification_docs.h"

#include <QJsonArray>
#include <QTimeZone>
#include <QtTest>

namespace Docs = StudentNotificationDocs;

// Column values travel through Qt's meta-type system, so links_data() and QFETCH need this list
// type to be known there. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(QList<NoticeLinks::Piece>)

namespace {

// createdAt is taken as a raw JSON value so that a test can pass a number or null as well as text.
// The key _createdAt is left out when stored is empty, which keeps "no stored time" apart from "a
// stored time that cannot be read".
QJsonObject notice(const QString &id, const QJsonValue &createdAt, const QString &stored = QString())
{
    QJsonObject n{{"_documentId", id}, {"createdAt", createdAt}, {"studentId", "st-1"}};
    if (!stored.isEmpty())
        n.insert("_createdAt", stored);
    return n;
}

// Reducing the notices to their ids lets one QCOMPARE check both which notices came back and in
// what order.
QStringList ids(const QList<QJsonObject> &list)
{
    QStringList out;
    for (const QJsonObject &n : list)
        out.append(n.value("_documentId").toString());
    return out;
}

// An empty QUrl marks a piece as ordinary text; links() then compares two empty strings for its
// address.
NoticeLinks::Piece plain(const QString &t)
{
    return {t, QUrl()};
}
NoticeLinks::Piece linkPiece(const QString &t, const QString &url)
{
    return {t, QUrl(url)};
}

} // namespace

// Qt Test runs the private slots in the order of declaration. A slot whose name ends in _data
// fills the table for the slot without that ending, which then runs once per row, so the two names
// must change together.
class TestStudentAppServices : public QObject
{
    Q_OBJECT

private slots:
    void identityAndOwnership_data();
    void identityAndOwnership();
    void hiddenKindsAreLeftOut();
    void orderIsNewestFirstWithUnreadableTimesLast();
    void cursorIsTheOldestStoredNoticeThenItsId();
    void archiveRowsBecomeNotices();
    void liveFormReplacesItsArchivedCopy();
    void dateText_data();
    void dateText();
    void previewCutsAt600CodePoints();
    void senderNames_data();
    void senderNames();
    void links_data();
    void links();
    void phones_data();
    void phones();
    void contactFormFallsBackToTheOlderFields();
    void schoolOfTheStudent();
};

void TestStudentAppServices::identityAndOwnership_data()
{
    QTest::addColumn<QJsonObject>("profile");
    QTest::addColumn<QJsonObject>("doc");
    QTest::addColumn<bool>("belongs");
    // The blanks around the id are deliberate: the rows below match "st-1", so identityOf() has to
    // trim.
    const QJsonObject p{{"studentId", " st-1 "}, {"uid", "u-1"}};
    QTest::newRow("own record") << p << QJsonObject{{"studentId", "st-1"}} << true;
    // One matching key is enough. The account id u-1 agrees here although the record id does not.
    QTest::newRow("own account, another record") << p << QJsonObject{{"studentId", "st-2"}, {"userUid", "u-1"}} << true;
    QTest::newRow("another student") << p << QJsonObject{{"studentId", "st-2"}, {"userUid", "u-2"}} << false;
    QTest::newRow("both keys empty") << p << QJsonObject{{"studentId", ""}, {"userUid", ""}} << false;
    // This profile has no id, and the notice's studentId is empty too. A plain comparison would
    // find "" equal to "" and hand the notice to a student without an identity.
    QTest::newRow("profile without either") << QJsonObject{{"role", "student"}} << QJsonObject{{"studentId", ""}} << false;
    // With neither studentId nor uid in the profile, id and userUid take their places.
    QTest::newRow("id and userUid fall back") << QJsonObject{{"id", "st-9"}, {"userUid", "u-9"}}
                                              << QJsonObject{{"studentId", "st-9"}} << true;
    // QJsonValue::toString() gives an empty string for a number, so the 42 must be converted to
    // text before it can match "42".
    QTest::newRow("numeric studentId as text") << QJsonObject{{"studentId", 42}} << QJsonObject{{"studentId", "42"}} << true;
}

void TestStudentAppServices::identityAndOwnership()
{
    QFETCH(QJsonObject, profile);
    QFETCH(QJsonObject, doc);
    QFETCH(bool, belongs);
    QCOMPARE(Docs::belongsTo(Docs::identityOf(profile), doc), belongs);
}

void TestStudentAppServices::hiddenKindsAreLeftOut()
{
    // The last entry repeats a hidden kind with blanks around it, which shows that the type is
    // trimmed before it is looked up. QVERIFY2 prints the type that failed.
    for (const char *t : {"behavior", "tuitionPayment", "scheduleUpdate", "examScheduleUpdate", "managerAbsence", " behavior "})
        QVERIFY2(!Docs::isVisible({{"type", t}}), t);
    // A notice without a type stays visible, as does a type outside the hidden ones: hiding works
    // by exclusion.
    QVERIFY(Docs::isVisible({}));
    QVERIFY(Docs::isVisible({{"type", "monitorNotice"}}));
}

void TestStudentAppServices::orderIsNewestFirstWithUnreadableTimesLast()
{
    // With its offset applied, "new" is 05:00:00.5 UTC on 2 December, still later than "old" on
    // the 1st. The numeric createdAt is not taken for a time, so it ranks with the null one, and
    // these two are expected in the order they were given.
    const QList<QJsonObject> sorted = Docs::newestFirst({notice("number", 1765000000), notice("old", "2026-12-01T08:00:00Z"),
                                                         notice("new", "2026-12-02T08:00:00.5+03:00"), notice("none", QJsonValue())});
    QCOMPARE(ids(sorted), (QStringList{"new", "old", "number", "none"}));
}

void TestStudentAppServices::cursorIsTheOldestStoredNoticeThenItsId()
{
    // The cursor is built from _createdAt. If no notice has a readable one there is no cursor, and
    // the createdAt "x" does not stand in for it.
    QVERIFY(!Docs::cursorOf({notice("a", "x", "not a time")}));
    // "d" and "c" share the oldest stored time, so the smaller id decides and "c" wins although it
    // comes later in the list. "b" is a day newer, and the unreadable "x" is passed over without
    // spoiling the result.
    const std::optional<Docs::Cursor> c = Docs::cursorOf({notice("b", "", "2026-12-02 08:00:00.123456+00"),
                                                          notice("d", "", "2026-12-01 08:00:00.000001+00"),
                                                          notice("c", "", "2026-12-01 08:00:00.000001+00"),
                                                          notice("x", "", "garbage")});
    QVERIFY(c);
    // The blank and "+00" become "T" and "Z", but the microseconds must survive. QDateTime holds
    // milliseconds, so a round trip through it would turn .000001 into .000.
    QCOMPARE(c->before, QStringLiteral("2026-12-01T08:00:00.000001Z"));
    QCOMPARE(c->beforeId, QStringLiteral("c"));
}

void TestStudentAppServices::archiveRowsBecomeNotices()
{
    // The first row has both times, and they agree to the millisecond: 08:00 at +03:00 is 05:00
    // UTC. The second lacks createdAt, the third has a number there, the fourth has no document_id
    // and the last is not an object.
    const QJsonArray rows{
        QJsonObject{{"document_id", "n1"}, {"data", QJsonObject{{"title", "أ"}, {"createdAt", "2026-12-01T08:00:00+03:00"}}},
                    {"created_at", "2026-12-01T05:00:00.000100Z"}},
        QJsonObject{{"document_id", "n2"}, {"data", QJsonObject{{"title", "ب"}}}, {"created_at", "2026-11-30T05:00:00Z"}},
        QJsonObject{{"document_id", "n3"}, {"data", QJsonObject{{"createdAt", 5}}}, {"created_at", "2026-11-29T05:00:00Z"}},
        QJsonObject{{"data", QJsonObject{}}},
        QJsonValue(7),
    };
    const QList<QJsonObject> docs = Docs::fromArchiveRows(rows);
    // The row without an id and the bare number are dropped without affecting their neighbours,
    // and the rows keep their order.
    QCOMPARE(ids(docs), (QStringList{"n1", "n2", "n3"}));
    QCOMPARE(docs[0].value("createdAt").toString(), QStringLiteral("2026-12-01T05:00:00.000Z"));
    // createdAt is written with milliseconds, while _createdAt keeps the row's time digit for
    // digit, the precision cursorOf() works with.
    QCOMPARE(docs[0].value("_createdAt").toString(), QStringLiteral("2026-12-01T05:00:00.000100Z"));
    QCOMPARE(docs[1].value("createdAt").toString(), QStringLiteral("2026-11-30T05:00:00.000Z"));  // from the row
    QCOMPARE(docs[2].value("createdAt").toInt(), 5);                                             // left as it was
    // An answer that is an object instead of an array gives an empty list, even if it looks like a
    // single row.
    QVERIFY(Docs::fromArchiveRows(QJsonObject{{"document_id", "x"}}).isEmpty());
}

void TestStudentAppServices::liveFormReplacesItsArchivedCopy()
{
    const Docs::Identity who = Docs::identityOf({{"studentId", "st-1"}});
    QHash<QString, QJsonObject> archive;
    archive.insert("a", QJsonObject{{"_documentId", "a"}, {"studentId", "st-1"}, {"title", "archived"}, {"createdAt", "2026-12-01T00:00:00Z"}});
    // "h" is of a hidden kind and "o" below belongs to another student. Both are dated later than
    // the notices that should remain, so a missing filter would put them at the front of the
    // result.
    archive.insert("h", QJsonObject{{"_documentId", "h"}, {"studentId", "st-1"}, {"type", "behavior"}, {"createdAt", "2026-12-03T00:00:00Z"}});
    archive.insert("o", QJsonObject{{"_documentId", "o"}, {"studentId", "st-2"}, {"createdAt", "2026-12-03T00:00:00Z"}});
    const QList<QJsonObject> live{QJsonObject{{"_documentId", "a"}, {"studentId", "st-1"}, {"title", "live"}, {"createdAt", "2026-12-01T00:00:00Z"}},
                                  QJsonObject{{"_documentId", "b"}, {"studentId", "st-1"}, {"createdAt", "2026-12-02T00:00:00Z"}}};
    const QList<QJsonObject> shown = Docs::merged(archive, live, who);
    // "a" is in both sources but appears once, with the live title. "b" exists in the live list
    // alone and comes first because it is a day newer.
    QCOMPARE(ids(shown), (QStringList{"b", "a"}));
    QCOMPARE(shown[1].value("title").toString(), QStringLiteral("live"));
}

void TestStudentAppServices::dateText_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("text");
    // The clock has twelve hours: 13:05 becomes 1:05 with the afternoon mark. Month, day and hour
    // have no leading zero, but the minutes keep theirs.
    QTest::newRow("afternoon") << QJsonValue("2025-03-07T13:05:00Z") << QStringLiteral("2025/3/7 - 1:05 م");
    // Hour 0 must read as 12 with the morning mark; taking the hour modulo 12 alone would show
    // 0:09. Noon in the next row is the same edge with the other mark.
    QTest::newRow("midnight") << QJsonValue("2025-03-07T00:09:00Z") << QStringLiteral("2025/3/7 - 12:09 ص");
    QTest::newRow("noon") << QJsonValue("2025-12-17T12:00:00Z") << QStringLiteral("2025/12/17 - 12:00 م");
    QTest::newRow("number") << QJsonValue(1765000000) << QString();
    QTest::newRow("not a date") << QJsonValue("أمس") << QString();
}

void TestStudentAppServices::dateText()
{
    QFETCH(QJsonValue, value);
    QFETCH(QString, text);
    // The zone is passed in as UTC, so the expected texts do not depend on where the test runs.
    QCOMPARE(Docs::dateText(value, QTimeZone::utc()), text);
}

void TestStudentAppServices::previewCutsAt600CodePoints()
{
    const QString exact(600, QLatin1Char('a'));
    QCOMPARE(Docs::notificationPreview(exact), exact);
    // Text of exactly 600 is returned unchanged; from 601 on, the first 600 are kept and the
    // ellipsis is added after them.
    QCOMPARE(Docs::notificationPreview(exact + QLatin1Char('b')), exact + QStringLiteral("…"));
    // A character outside the basic plane is one code point (two UTF-16 units).
    const QString emoji = QString::fromUcs4(U"😀");
    QString wide;
    for (int i = 0; i < 600; ++i)
        wide += emoji;
    // This string has a size() of 1200, so a limit counted in UTF-16 units would cut it at 300
    // characters.
    QCOMPARE(Docs::notificationPreview(wide), wide);
    QCOMPARE(Docs::notificationPreview(wide + emoji), wide + QStringLiteral("…"));
}

void TestStudentAppServices::senderNames_data()
{
    QTest::addColumn<QJsonObject>("doc");
    QTest::addColumn<QString>("name");
    // When the name is missing the role picks the default: a teacher gets the teacher's word, the
    // monitor in the next row the administration's.
    QTest::newRow("teacher without name") << QJsonObject{{"senderRole", "teacher"}} << QStringLiteral("المدرس");
    QTest::newRow("monitor without name") << QJsonObject{{"senderRole", "monitor"}} << QStringLiteral("الإدارة");
    // A name that is present but blank does not reach the role's default: even a teacher is then
    // shown as the administration.
    QTest::newRow("blank name of a teacher") << QJsonObject{{"senderRole", "teacher"}, {"sentByName", "  "}} << QStringLiteral("الإدارة");
    QTest::newRow("named") << QJsonObject{{"sentByName", " أ. خالد "}} << QStringLiteral("أ. خالد");
}

void TestStudentAppServices::senderNames()
{
    QFETCH(QJsonObject, doc);
    QFETCH(QString, name);
    QCOMPARE(Docs::senderName(doc), name);
}

void TestStudentAppServices::links_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<NoticeLinks::Piece>>("pieces");
    // The final full stop belongs to the sentence and becomes a piece of its own, so it does not
    // end up in the address.
    QTest::newRow("bare domain ending a sentence")
        << QStringLiteral("زوروا example.com.") << QList<NoticeLinks::Piece>{plain("زوروا "), linkPiece("example.com", "https://example.com"), plain(".")};
    QTest::newRow("link in parentheses")
        << QStringLiteral("(https://a.org/x)") << QList<NoticeLinks::Piece>{plain("("), linkPiece("https://a.org/x", "https://a.org/x"), plain(")")};
    QTest::newRow("bare domain with path and query")
        << QStringLiteral("forms.school.iq/apply?id=5 الآن")
        << QList<NoticeLinks::Piece>{linkPiece("forms.school.iq/apply?id=5", "https://forms.school.iq/apply?id=5"), plain(" الآن")};
    // The domain after the @ must not turn into a link, so the whole text stays a single plain
    // piece.
    QTest::newRow("e-mail address") << QStringLiteral("راسلنا info@school.com") << QList<NoticeLinks::Piece>{plain("راسلنا info@school.com")};
    QTest::newRow("capital letters") << QStringLiteral("HTTPS://EXAMPLE.COM")
                                     << QList<NoticeLinks::Piece>{linkPiece("HTTPS://EXAMPLE.COM", "HTTPS://EXAMPLE.COM")};
    QTest::newRow("arabic comma and question mark")
        << QStringLiteral("الرابط example.org، أو test.net؟")
        << QList<NoticeLinks::Piece>{plain("الرابط "), linkPiece("example.org", "https://example.org"), plain("، أو "),
                                     linkPiece("test.net", "https://test.net"), plain("؟")};
    QTest::newRow("no host keeps the text")
        << QStringLiteral("http://:80 ثم a.com")
        << QList<NoticeLinks::Piece>{plain("http://:80 ثم "), linkPiece("a.com", "https://a.com")};
    QTest::newRow("no address") << QStringLiteral("لا روابط هنا") << QList<NoticeLinks::Piece>{plain("لا روابط هنا")};
    // Empty text gives no piece at all, not one empty piece.
    QTest::newRow("empty") << QString() << QList<NoticeLinks::Piece>{};
    QTest::newRow("port") << QStringLiteral("site.com:8080/x") << QList<NoticeLinks::Piece>{linkPiece("site.com:8080/x", "https://site.com:8080/x")};
}

void TestStudentAppServices::links()
{
    QFETCH(QString, text);
    QFETCH(QList<NoticeLinks::Piece>, pieces);
    const QList<NoticeLinks::Piece> got = NoticeLinks::pieces(text);
    // QCOMPARE leaves the function when it fails, so the loop below cannot index past the shorter
    // list.
    QCOMPARE(got.size(), pieces.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        QCOMPARE(got[i].text, pieces[i].text);
        QCOMPARE(got[i].url.toString(), pieces[i].url.toString());
    }
}

void TestStudentAppServices::phones_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("cleaned");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("whatsApp");
    // The leading 0 gives way to the country code: 07701234567 becomes 9647701234567.
    QTest::newRow("local with spaces") << "0770 123 4567" << "07701234567" << true << "9647701234567";
    // Cleaning removes blanks and hyphens but keeps the plus; the international form drops it, as
    // it drops the 00 two rows below.
    QTest::newRow("with plus and country code") << "+964 770-123-4567" << "+9647701234567" << true << "9647701234567";
    QTest::newRow("country code without plus") << "9647701234567" << "9647701234567" << true << "9647701234567";
    QTest::newRow("double zero") << "00964 770 123 4567" << "009647701234567" << true << "9647701234567";
    // Conversion does not depend on validity: nine digits are refused, yet the international form
    // is still built from them.
    QTest::newRow("nine digits") << "077012345" << "077012345" << false << "96477012345";
    // The text is ten characters long but has nine digits, so the length has to be counted without
    // the plus.
    QTest::newRow("plus not counted") << "+123456789" << "+123456789" << false << "123456789";
    // A blank field counts as valid, and its international form stays empty instead of becoming a
    // bare country code.
    QTest::newRow("empty") << "  " << "" << true << "";
}

void TestStudentAppServices::phones()
{
    QFETCH(QString, typed);
    QFETCH(QString, cleaned);
    QFETCH(bool, valid);
    QFETCH(QString, whatsApp);
    QCOMPARE(SchoolContact::cleanPhone(typed), cleaned);
    // validPhone() is given the cleaned text here, while internationalPhone() takes the text as
    // typed and cleans it by itself.
    QCOMPARE(SchoolContact::validPhone(SchoolContact::cleanPhone(typed)), valid);
    QCOMPARE(SchoolContact::internationalPhone(typed), whatsApp);
}

void TestStudentAppServices::contactFormFallsBackToTheOlderFields()
{
    // Neither the newer phone key nor a name is present, so accountsPhone and the name passed as
    // second argument are used, both trimmed.
    const SchoolContact::Form f = SchoolContact::formOf({{"accountsPhone", " 07701234567 "}, {"location", "البصرة"}}, " مدرسة النور ");
    QCOMPARE(f.accountsPhone, QStringLiteral("07701234567"));
    QCOMPARE(f.schoolName, QStringLiteral("مدرسة النور"));
    QCOMPARE(f.location, QStringLiteral("البصرة"));
    // The newer phone key is present but empty, and that wins: the older "0770" must not come back
    // once the field has been emptied. The document's own name likewise goes before the one passed
    // in.
    const SchoolContact::Form g = SchoolContact::formOf({{"ostrelAccountsRegistrationPhone", ""}, {"accountsPhone", "0770"}, {"name", "أ"}}, "ب");
    QCOMPARE(g.accountsPhone, QString());
    QCOMPARE(g.schoolName, QStringLiteral("أ"));
}

void TestStudentAppServices::schoolOfTheStudent()
{
    // The two sources below capture these by reference, so changing them between calls changes
    // what the next resolve() is told.
    QList<QJsonObject> matches;
    std::optional<QJsonObject> record;
    SchoolContact::Sources s;
    s.get = [&](QString, QString) -> QCoro::Task<std::optional<QJsonObject>> { co_return seftaCopy(record); };
    s.where = [&](QString, QJsonObject) -> QCoro::Task<QList<QJsonObject>> { co_return seftaCopy(matches); };
    const auto resolve = [&](QString school, QString student) {
        QString out;
        // The captures of a lambda coroutine live in the lambda object, not in the coroutine's
        // frame. It is therefore kept in a named variable that outlasts the await.
        auto run = [&]() -> QCoro::Task<> { out = co_await SchoolContact::resolveSchoolId(s, school, student); };
        apptest::await(run());
        return out;
    };
    // A school id given by the caller is trimmed and used as it is, although both sources are
    // empty at this point.
    QCOMPARE(resolve(" sc1 ", "st1"), QStringLiteral("sc1"));
    QCOMPARE(resolve("", ""), QString());
    record = QJsonObject{{"schoolId", " sc2 "}};
    QCOMPARE(resolve("", "st1"), QStringLiteral("sc2"));
    // Without a record the search result is used, provided it points to one school.
    record.reset();
    matches = {QJsonObject{{"schoolId", "sc3"}}};
    QCOMPARE(resolve("", "st1"), QStringLiteral("sc3"));
    // Two different schools leave the answer open, so the result is empty and not the first match.
    matches = {QJsonObject{{"schoolId", "sc3"}}, QJsonObject{{"schoolId", "sc4"}}};
    QCOMPARE(resolve("", "st1"), QString());
}

QTEST_GUILESS_MAIN(TestStudentAppServices)
#include "test_student_app_services.moc"
