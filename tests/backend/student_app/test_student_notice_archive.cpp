// The archive of a student's older notices and read marking, as real users against the local backend: a student pages
// through their own notices only (never another student's, a staff notice about them or the kinds with pages of
// their own), page by page without overlap; read marking changes only the caller's own unread notice.

#include "access_harness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace sefta::test;

namespace {

// Posts the parameters as a JSON object to the named function, signed in as the given user, and
// returns the reply unchecked so that tests can also look at refusals.
HttpReply rpc(const HarnessUser &who, const char *name, const QJsonObject &params)
{
    return request("POST", Backend::shared().endpoint + "/rest/v1/rpc/" + name, who.caller().headers({{"Content-Type", "application/json"}}),
                   QJsonDocument(params).toJson(QJsonDocument::Compact));
}

// Keeps the order of the rows, which the paging test relies on.
QStringList idsOf(const QJsonArray &rows)
{
    QStringList out;
    for (const QJsonValue &r : rows)
        out.append(r.toObject().value("document_id").toString());
    return out;
}

} // namespace

// The tests share the notices seeded once in initTestCase. The read-marking test changes the first
// of A1's own notices and leaves the last one unread and unaltered.
class TestStudentNoticeArchive : public QObject
{
    Q_OBJECT

    QString m_suffix;
    // m_hidden is a student account whose studentId has no seeded record behind it.
    HarnessUser m_a1, m_a2, m_monitor, m_hidden;
    QString m_studentA1, m_studentA2;
    QStringList m_ownIds;  // oldest first
    QString m_monitorNote, m_a2Note, m_hiddenKind;

    QString id(const QString &name) const { return name + "-" + m_suffix; }

private slots:
    void initTestCase()
    {
        // Comes first because id() builds every name below from it.
        m_suffix = uniqueSuffix();
        const QString school = id("school");
        m_studentA1 = id("st-A1");
        m_studentA2 = id("st-A2");
        for (const QString &st : {m_studentA1, m_studentA2})
            AccessHarness::seed("students", st, {{"fullName", "طالب"}, {"schoolId", school}});
        m_a1 = AccessHarness::makeUser({{"role", "student"}, {"schoolId", school}, {"studentId", m_studentA1}});
        m_a2 = AccessHarness::makeUser({{"role", "student"}, {"schoolId", school}, {"studentId", m_studentA2}});
        m_monitor = AccessHarness::makeUser({{"role", "monitor"}, {"schoolIds", QJsonArray{school}}});
        m_hidden = AccessHarness::makeUser({{"role", "student"}, {"schoolId", school}, {"studentId", id("st-gone")}});
        // 28 of A1's own (by record or by account), interleaved with what is not theirs.
        for (int i = 0; i < 28; ++i) {
            // The number is padded to two digits, giving own00 to own27.
            const QString n = id(QStringLiteral("own%1").arg(i, 2, 10, QLatin1Char('0')));
            QJsonObject data{{"type", "managerNotice"}, {"title", "تبليغ"}, {"isRead", false}, {"studentId", m_studentA1}};
            // Odd numbers are addressed to the account as well, even ones to the record alone, so
            // each page mixes both kinds and a rule that knew only one would leave gaps.
            if (i % 2)
                data.insert("userUid", m_a1.uid);
            AccessHarness::seed("notifications", n, data);
            // The seeds carry no createdAt, so the seeding order is what the expected order is
            // built from.
            m_ownIds.append(n);
            // Placed between own10 and own11, inside the range of the first page. If one of these
            // were let through, it would push one of A1's notices off that page.
            if (i == 10) {
                m_monitorNote = id("monitor");
                AccessHarness::seed("notifications", m_monitorNote, {{"type", "gradeChange"}, {"studentId", m_studentA1},
                                                                     {"userUid", m_monitor.uid}, {"monitorUid", m_monitor.uid}});
                m_a2Note = id("a2");
                AccessHarness::seed("notifications", m_a2Note, {{"type", "marks"}, {"studentId", m_studentA2}, {"userUid", m_a2.uid}, {"isRead", false}});
                m_hiddenKind = id("behavior");
                AccessHarness::seed("notifications", m_hiddenKind, {{"type", "behavior"}, {"studentId", m_studentA1}});
            }
        }
    }

    void pagesHoldOnlyTheStudentsOwnWithoutOverlap()
    {
        // Both cursor parameters are sent as JSON null, which asks for the first page.
        const HttpReply first = rpc(m_a1, "ostrel_student_notice_archive_v1", {{"p_before", QJsonValue()}, {"p_before_id", QJsonValue()}});
        QVERIFY2(first.status == 200, first.body.constData());
        const QJsonArray page1 = first.array();
        // A page holds 25. With 28 notices the first runs from own27 down to own03 and leaves
        // own02, own01 and own00 for the second.
        QCOMPARE(page1.size(), 25);
        QStringList expected = m_ownIds;
        // m_ownIds is oldest first, while the archive returns the newest first.
        std::reverse(expected.begin(), expected.end());
        QCOMPARE(idsOf(page1), expected.mid(0, 25));
        const QJsonObject last = page1.last().toObject();
        QVERIFY(last.value("data").toObject().contains("title"));
        const QString created = last.value("created_at").toString();
        // This text is sent back as the cursor, so it has to keep its fraction of a second.
        // Notices seeded quickly can fall within the same second, and a shortened time could
        // repeat or skip some of them.
        QVERIFY2(created.endsWith('Z') && created.contains('.'), qPrintable(created));

        // The cursor is the time and the id of the last row received; the id tells that row apart
        // from another with the same time.
        const HttpReply second = rpc(m_a1, "ostrel_student_notice_archive_v1",
                                     {{"p_before", created}, {"p_before_id", last.value("document_id")}});
        QVERIFY2(second.status == 200, second.body.constData());
        // Exactly the three left over: a repeated row or a gap at the page border would fail the
        // comparison.
        QCOMPARE(idsOf(second.array()), expected.mid(25));
    }

    // A status of 200 selects the check of the contents, and the other values select the check for
    // a refusal.
    void otherCallers_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<int>("status");
        QTest::newRow("another student sees only their own") << "a2" << 200;
        QTest::newRow("signed out") << "" << 401;
        QTest::newRow("a student whose record is gone") << "hidden" << 403;
    }

    void otherCallers()
    {
        QFETCH(QString, who);
        QFETCH(int, status);
        // Names other than "a2" and "hidden" fall through to a caller without a session, which is
        // how the empty name works.
        const HarnessUser user = who == "a2" ? m_a2 : who == "hidden" ? m_hidden : AccessHarness::anonymous();
        const HttpReply r = rpc(user, "ostrel_student_notice_archive_v1", {{"p_before", QJsonValue()}, {"p_before_id", QJsonValue()}});
        if (status == 200) {
            QCOMPARE(r.status, 200);
            // A2 has one notice, so the full list is known and none of A1's 28 may appear in it.
            QCOMPARE(idsOf(r.array()), QStringList{m_a2Note});
        } else {
            QVERIFY2(r.status == 401 || r.status == 403, qPrintable(QString::number(r.status) + r.body));
        }
    }

    // The cursor time is a word and not a time. It must be rejected as a bad request, not taken as
    // a missing cursor that returns the first page.
    void badCursorIsRefused()
    {
        const HttpReply r = rpc(m_a1, "ostrel_student_notice_archive_v1", {{"p_before", "أمس"}, {"p_before_id", "x"}});
        QCOMPARE(r.status, 400);
    }

    void readMarkingChangesOnlyTheCallersOwn()
    {
        // own00 has no userUid, so this also shows that a notice addressed only to the student's
        // record can be marked by its student.
        const QString mine = m_ownIds.first();
        const HttpReply r = rpc(m_a1, "ostrel_student_notice_read_v1", {{"p_document_id", mine}});
        QVERIFY2(r.status == 200, r.body.constData());
        QCOMPARE(r.object().value("updated").toBool(), true);
        // Reads the stored document back, so the change is checked in the data and not only in the
        // reply.
        const QJsonObject data = AccessHarness::dataOf("notifications/" + mine);
        QCOMPARE(data.value("isRead").toBool(), true);
        QVERIFY(data.value("readAt").toString().endsWith('Z'));
        // The title must survive: marking adds to the notice and does not replace its data.
        QCOMPARE(data.value("title").toString(), QStringLiteral("تبليغ"));
        // Once read, nothing changes again.
        QCOMPARE(rpc(m_a1, "ostrel_student_notice_read_v1", {{"p_document_id", mine}}).object().value("updated").toBool(), false);
        // Another student's notice and a staff notice about the student stay as they were.
        for (const QString &other : {m_a2Note, m_monitorNote}) {
            const HttpReply o = rpc(m_a1, "ostrel_student_notice_read_v1", {{"p_document_id", other}});
            // A notice that is not the caller's is answered with 200 and updated false, the same
            // reply as for one already read. Only the stored data shows that nothing changed.
            QCOMPARE(o.status, 200);
            QCOMPARE(o.object().value("updated").toBool(), false);
            QVERIFY(!AccessHarness::dataOf("notifications/" + other).value("isRead").toBool());
        }
        // Uses the last notice because the first is already read; on that one, an unwanted change
        // could not be seen.
        const HttpReply anon = rpc(AccessHarness::anonymous(), "ostrel_student_notice_read_v1", {{"p_document_id", m_ownIds.last()}});
        QVERIFY(anon.status == 401 || anon.status == 403);
        QVERIFY(!AccessHarness::dataOf("notifications/" + m_ownIds.last()).value("isRead").toBool());
    }

    // Students change notices only through the read-marking function. A direct update may fail
    // with any outcome but Allowed, and the stored title is then compared to make sure that
    // nothing was written.
    void theStudentHasNoDirectWriteOnNotices()
    {
        QVERIFY(AccessHarness::update(m_a1, "notifications", m_ownIds.last(), {{"title", "مزور"}}) != Outcome::Allowed);
        QCOMPARE(AccessHarness::dataOf("notifications/" + m_ownIds.last()).value("title").toString(), QStringLiteral("تبليغ"));
    }
};

QTEST_GUILESS_MAIN(TestStudentNoticeArchive)
#include "test_student_notice_archive.moc"
