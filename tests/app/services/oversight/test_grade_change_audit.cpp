// The mark change log as supervisors read it, without a backend: the change time read from what the server stores
// (and what it cannot read), the order and the school filter, the unseen count as a table of the cases that decide
// it, the rows a page marks read, the card's five lines with their fallbacks, and the viewer's last-seen marker in a
// preferences store (only ever moved to a newer shown change, a store that fails is ignored, every badge told).

#include "core/sefta_error.h"
#include "platform/preferences_store.h"
#include "services/oversight/grade_change_audit.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>

using Rows = QList<QJsonObject>;
using namespace GradeChangeAudit;

namespace {

QJsonObject change(const QString &id, const QString &school, const QJsonValue &at, const QJsonArray &readers = {})
{
    QJsonObject o{{"_documentId", id}, {"schoolId", school}, {"readByMonitorIds", readers}};
    if (!at.isUndefined())
        o.insert("changedAt", at);
    return o;
}

class FailingStore final : public PreferencesStore
{
public:
    std::optional<QString> value(const QString &) const override { throw SeftaError::state(QStringLiteral("معطل")); }
    void setValue(const QString &, const QString &) override { throw SeftaError::state(QStringLiteral("معطل")); }
    void remove(const QString &) override {}
};

} // namespace

class TestGradeChangeAudit : public QObject
{
    Q_OBJECT
private slots:
    void changeTimes_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<QDateTime>("read");
        const QDateTime epochLocal(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime);
        QTest::newRow("UTC text") << QJsonValue("2026-12-01T08:30:00.000Z") << QDateTime(QDate(2026, 12, 1), QTime(8, 30), Qt::UTC);
        QTest::newRow("offset") << QJsonValue("2026-12-01T11:30:00+03:00") << QDateTime(QDate(2026, 12, 1), QTime(8, 30), Qt::UTC);
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << epochLocal;
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << epochLocal;
        QTest::newRow("unreadable") << QJsonValue("yesterday") << epochLocal;
        QTest::newRow("a number") << QJsonValue(12345) << epochLocal;
    }
    void changeTimes()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(QDateTime, read);
        QCOMPARE(auditDate(stored).toUTC(), read.toUTC());
    }

    // Only the given schools' changes, newest first; one without a readable time comes last.
    void orderAndSchools()
    {
        const Rows rows{change("old", "s1", "2026-01-01T00:00:00Z"), change("none", "s1", QJsonValue::Undefined),
                        change("other", "s9", "2026-12-01T00:00:00Z"), change("new", "s2", "2026-06-01T00:00:00Z")};
        QStringList ids;
        for (const QJsonObject &r : changesOf(rows, {"s1", "s2"}))
            ids << r.value("_documentId").toString();
        QCOMPARE(ids, (QStringList{"new", "old", "none"}));
    }

    void unseen_data()
    {
        QTest::addColumn<QJsonObject>("row");
        QTest::addColumn<QString>("viewer");
        QTest::addColumn<int>("count");
        const QString after = "2026-12-02T00:00:00Z", before = "2026-11-30T00:00:00Z";
        QTest::newRow("newer, unread") << change("a", "s1", after) << "v" << 1;
        QTest::newRow("newer, read by the viewer elsewhere") << change("a", "s1", after, {"v"}) << "v" << 0;
        QTest::newRow("newer, read by someone else") << change("a", "s1", after, {"w"}) << "v" << 1;
        QTest::newRow("older than the marker, unread") << change("a", "s1", before) << "v" << 0;
        QTest::newRow("at the marker itself") << change("a", "s1", "2026-12-01T00:00:00Z") << "v" << 0;
        QTest::newRow("another school") << change("a", "s9", after) << "v" << 0;
        QTest::newRow("no readable time") << change("a", "s1", "garbage") << "v" << 0;
        QTest::newRow("no viewer: read marks ignored") << change("a", "s1", after, {"v"}) << "" << 1;
        QJsonObject odd = change("a", "s1", after);
        odd.insert("readByMonitorIds", "v");
        QTest::newRow("readers not a list") << odd << "v" << 1;
    }
    void unseen()
    {
        QFETCH(QJsonObject, row);
        QFETCH(QString, viewer);
        QFETCH(int, count);
        const QDateTime marker(QDate(2026, 12, 1), QTime(0, 0), Qt::UTC);
        QCOMPARE(unseenCount({row}, {"s1"}, marker, viewer), count);
        // With no marker every readable change of the schools counts, unless the viewer read it.
        const bool readable = auditDate(row.value("changedAt")) > epoch() && row.value("schoolId") == "s1";
        const bool readByViewer = !viewer.isEmpty() && readers(row).contains(viewer);
        QCOMPARE(unseenCount({row}, {"s1"}, epoch(), viewer), readable && !readByViewer ? 1 : 0);
    }

    void rowsToMarkSkipsReadAndMarked()
    {
        const Rows rows{change("a", "s1", "2026-01-01T00:00:00Z"), change("b", "s1", "2026-01-01T00:00:00Z", {"v"}),
                        change("c", "s1", "2026-01-01T00:00:00Z")};
        QStringList ids;
        for (const QJsonObject &r : rowsToMark(rows, "v", {"c"}))
            ids << r.value("_documentId").toString();
        QCOMPARE(ids, QStringList{"a"});
        QVERIFY(rowsToMark(rows, QString(), {}).isEmpty());
    }

    void cardLines()
    {
        QJsonObject full{{"studentName", "حسين علي"}, {"schoolName", "مدرسة النور"}, {"gradeName", "الأول المتوسط"}, {"sectionName", "أ"},
                         {"subjectName", "الرياضيات"}, {"teacherName", "سعاد"}, {"markLabel", "الشهر الأول"}, {"markKey", "m1"},
                         {"oldValue", 70}, {"newValue", 85}, {"operation", "تعديل"}, {"changedAt", "2026-12-01T08:30:00Z"}};
        CardText c = cardText(full);
        QVERIFY(!c.deletion);
        QCOMPARE(c.title, QStringLiteral("حسين علي"));
        const QString when = QDateTime(QDate(2026, 12, 1), QTime(8, 30), Qt::UTC).toLocalTime().toString("yyyy/MM/dd - HH:mm");
        QCOMPARE(c.lines, (QStringList{"مدرسة النور", "الأول المتوسط أ • الرياضيات", "المدرس: سعاد", "الشهر الأول: 70 ← 85",
                                       "تعديل • " + when}));

        const QJsonObject bare{{"markKey", "m1"}, {"operation", "حذف"}};
        c = cardText(bare);
        QVERIFY(c.deletion);
        QCOMPARE(c.title, QStringLiteral("طالب"));
        QCOMPARE(c.lines.at(3), QStringLiteral("m1: فارغ ← محذوف"));
        QCOMPARE(c.lines.at(4), QStringLiteral("حذف • 1970/01/01 - 00:00"));
        QCOMPARE(cardText(QJsonObject{}).lines.at(4).left(6), QStringLiteral("تعديل "));
    }

    // The marker moves to the newest shown change (not compared with the stored one), tells every badge once, and is
    // left alone when nothing shown has a readable time, the viewer is empty, or the store fails.
    void lastSeenMarker()
    {
        MemoryPreferencesStore store;
        QSignalSpy told(&GradeChangeSeenRevision::instance(), &GradeChangeSeenRevision::changed);
        QCOMPARE(loadLastSeen(store, "v"), epoch());
        const Rows rows{change("a", "s1", "2026-03-01T10:00:00Z"), change("b", "s1", "2026-05-01T10:00:00.250Z"),
                        change("c", "s1", "garbage")};
        QVERIFY(saveLastSeen(store, "v", rows));
        QCOMPARE(told.size(), 1);
        QCOMPARE(*store.value(seenKey("v")), QStringLiteral("2026-05-01T10:00:00.250Z"));
        QCOMPARE(loadLastSeen(store, "v"), QDateTime(QDate(2026, 5, 1), QTime(10, 0, 0, 250), Qt::UTC));
        QCOMPARE(seenKey(" v "), QStringLiteral("monitor_grade_last_seen_ v "));

        QVERIFY(!saveLastSeen(store, "v", {change("c", "s1", "garbage")}));
        QVERIFY(!saveLastSeen(store, "  ", rows));
        QVERIFY(!saveLastSeen(store, "v", {}));
        QCOMPARE(told.size(), 1);
        // An older newest change still replaces the marker: it is what the page shows now.
        QVERIFY(saveLastSeen(store, "v", {change("a", "s1", "2026-03-01T10:00:00Z")}));
        QCOMPARE(loadLastSeen(store, "v"), QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC));

        store.setValue(seenKey("w"), "not a time");
        QCOMPARE(loadLastSeen(store, "w"), epoch());
        QCOMPARE(loadLastSeen(store, ""), epoch());

        FailingStore failing;
        QCOMPARE(loadLastSeen(failing, "v"), epoch());
        QVERIFY(!saveLastSeen(failing, "v", rows));
        QCOMPARE(told.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestGradeChangeAudit)
#include "test_grade_change_audit.moc"
