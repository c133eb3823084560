// The transport services' pure parts: how procedure results are shaped, when a shared position counts as live, the
// follow-up day key and ride labels, the moved-students count of a transfer, the id of a created driver and the
// generated usernames and passwords.

#include "core/iso_time.h"
#include "core/sefta_error.h"
#include "services/transport/driver_trip_day.h"
#include "services/transport/transport_profile.h"
#include "services/transport/transport_services.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Wraps the text in brackets and takes the first element, because a QJsonDocument holds an object
// or an array, not a bare null or string. Thus "null" gives a JSON null and "[1, 2]" stays an
// array.
QJsonValue parse(const char *text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

} // namespace

// The tests call static functions and the value type DriverTripDay directly, with no server behind
// them. Slots ending in _data fill the table for the slot of the same name.
class TestTransportServices : public QObject
{
    Q_OBJECT

private slots:
    void listShape_data()
    {
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("rows");
        QTest::newRow("null") << "null" << 0;
        QTest::newRow("object") << R"({"a":1})" << 0;
        QTest::newRow("text") << R"("x")" << 0;
        QTest::newRow("mixed array") << R"([1, {"a": 1}, "x"])" << 1;
        QTest::newRow("objects") << R"([{"a": 1}, {"b": 2}])" << 2;
    }
    // The lenient reading: a result that is not an array gives no rows, and entries that are not
    // maps are dropped.
    void listShape()
    {
        QFETCH(QString, result);
        QFETCH(int, rows);
        const TransportRows got = TransportResults::list(parse(result.toUtf8().constData()));
        QCOMPARE(got.size(), rows);
        // Only the mixed array starts this way. The count alone would not show that the map,
        // rather than the number before it, was kept.
        if (result.startsWith("[1"))
            QCOMPARE(got.first(), (QJsonObject{{"a", 1}}));
    }

    // strictList throws where list would quietly return fewer rows, so a caller can tell a broken
    // answer from an empty one. "[]" is a proper answer and gives 0 rows.
    void mapAndStrictShapes()
    {
        QCOMPARE(TransportResults::map(parse("[1, 2]")), QJsonObject());
        QCOMPARE(TransportResults::map(parse(R"({"a": "b"})")), (QJsonObject{{"a", "b"}}));
        QCOMPARE(TransportResults::strictList(parse(R"([{"a": 1}])")).size(), 1);
        QVERIFY_THROWS_EXCEPTION(SeftaError, TransportResults::strictList(parse("null")));
        QVERIFY_THROWS_EXCEPTION(SeftaError, TransportResults::strictList(parse(R"([{"a": 1}, 2])")));
        QCOMPARE(TransportResults::strictList(parse("[]")).size(), 0);
    }

    // A position is live when isActive is the boolean true and its time lies from 120 seconds ago
    // up to now, both ends included. Times are in microseconds, so one more microsecond is enough
    // to fail.
    void freshness_data()
    {
        QTest::addColumn<QJsonObject>("row");
        QTest::addColumn<bool>("fresh");
        const qint64 now = *iso::parseMicros(u"2025-03-06T10:00:00Z");
        const auto at = [&](qint64 offsetMicros) { return iso::fromMicros(now + offsetMicros); };
        QTest::newRow("exactly 120 s") << QJsonObject{{"isActive", true}, {"updatedAt", at(-120'000'000)}} << true;
        QTest::newRow("120 s and 1 us") << QJsonObject{{"isActive", true}, {"updatedAt", at(-120'000'001)}} << false;
        QTest::newRow("now") << QJsonObject{{"isActive", true}, {"updatedAt", at(0)}} << true;
        // A time ahead of now is not live, however small its distance; testing only that the age
        // is at most 120 s would accept it, as the age is negative.
        QTest::newRow("one second ahead") << QJsonObject{{"isActive", true}, {"updatedAt", at(1'000'000)}} << false;
        QTest::newRow("active as text") << QJsonObject{{"isActive", "true"}, {"updatedAt", at(-1'000'000)}} << false;
        QTest::newRow("not active") << QJsonObject{{"isActive", false}, {"updatedAt", at(-1'000'000)}} << false;
        QTest::newRow("no time") << QJsonObject{{"isActive", true}} << false;
        QTest::newRow("bad time") << QJsonObject{{"isActive", true}, {"updatedAt", "yesterday"}} << false;
        // 13:01 at +03:00 is 10:01 UTC: one minute ahead of now.
        QTest::newRow("offset ahead") << QJsonObject{{"isActive", true}, {"updatedAt", "2025-03-06T13:01:00+03:00"}} << false;
        // 12:59 at +03:00 is 09:59 UTC, one minute old. Ignoring the offset would place it almost
        // three hours ahead.
        QTest::newRow("offset inside") << QJsonObject{{"isActive", true}, {"updatedAt", "2025-03-06T12:59:00+03:00"}} << true;
    }
    void freshness()
    {
        QFETCH(QJsonObject, row);
        QFETCH(bool, fresh);
        // The same moment as in freshness_data, where the offsets were built from it. The two must
        // be changed together.
        QCOMPARE(TransportTrackingService::isFreshLocation(row, *iso::parseMicros(u"2025-03-06T10:00:00Z")), fresh);
    }

    // Day keys are padded to a fixed width. An empty or unknown status, such as "waiting", gets
    // the label saying that the driver has recorded nothing.
    void dayKeyAndLabels()
    {
        QCOMPARE(ContractorFollowupService::day(QDate(2024, 3, 7)), QString("2024-03-07"));
        QCOMPARE(ContractorFollowupService::day(QDate(2025, 12, 31)), QString("2025-12-31"));
        QCOMPARE(ContractorFollowupService::rideLabel("boarded"), QString("ركب"));
        QCOMPARE(ContractorFollowupService::rideLabel("arrived"), QString("وصل السائق إلى المنزل"));
        QCOMPARE(ContractorFollowupService::rideLabel("absent"), QString("لم يركب — غياب النقل"));
        QCOMPARE(ContractorFollowupService::rideLabel("delivered"), QString("وصل للبيت"));
        QCOMPARE(ContractorFollowupService::rideLabel("not_boarded"), QString("لم يركب العودة"));
        QCOMPARE(ContractorFollowupService::rideLabel(""), QString("لم يسجل السائق الحالة"));
        QCOMPARE(ContractorFollowupService::rideLabel("waiting"), QString("لم يسجل السائق الحالة"));
    }

    // The count may arrive as a number or as text. Anything else, including a result that is not a
    // map, gives 0 instead of an error.
    void movedStudents_data()
    {
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("moved");
        QTest::newRow("text") << R"({"movedStudents": "3"})" << 3;
        QTest::newRow("number") << R"({"movedStudents": 3})" << 3;
        QTest::newRow("missing") << "{}" << 0;
        QTest::newRow("not a number") << R"({"movedStudents": "x"})" << 0;
        QTest::newRow("null") << "null" << 0;
        QTest::newRow("array") << "[3]" << 0;
    }
    void movedStudents()
    {
        QFETCH(QString, result);
        QFETCH(int, moved);
        QCOMPARE(TransportDriverTransferService::movedStudents(parse(result.toUtf8().constData())), moved);
    }

    // driverId goes before driver_id, a numeric id is turned into text, and a missing one gives an
    // empty string. Generated texts differ from run to run, so their length and characters are
    // checked; the anchors rule out extra ones.
    void createdDriverIdAndCredentials()
    {
        QCOMPARE(TransportService::createdDriverId({{"driver_id", 17}}), QString("17"));
        QCOMPARE(TransportService::createdDriverId({{"driverId", "d1"}, {"driver_id", "d2"}}), QString("d1"));
        QCOMPARE(TransportService::createdDriverId({}), QString());
        QVERIFY(QRegularExpression("^[0-9]{6}$").match(TransportService::digits()).hasMatch());
        QVERIFY(QRegularExpression("^[a-z]{10}$").match(TransportService::letters(10)).hasMatch());
    }
    // Takes one day through its phases: ready, outbound, return, complete. The later checks build
    // on the statuses set before them, so the order of the lines matters.
    void tripDayReading()
    {
        DriverTripDay d = DriverTripDay::fromMap(parse(R"({"outboundStarted": "true", "sessionNo": "3"})").toObject());
        QVERIFY(!d.outboundStarted);  // only the boolean counts
        QCOMPARE(d.sessionNo, 3);
        QCOMPARE(DriverTripDay::fromMap(parse(R"({"sessionNo": "x"})").toObject()).sessionNo, 0);
        QCOMPARE(DriverTripDay::fromMap({}).sessionNo, 0);
        QCOMPARE(DriverTripDay::phaseLabel(d.phase()), QString("جاهز لبدء الرحلة"));
        d = DriverTripDay::fromMap(parse(R"({"outboundStarted": true, "outbound": {"a": "boarded", "b": "arrived"}})").toObject());
        QCOMPARE(DriverTripDay::phaseLabel(d.phase()), QString("رحلة الذهاب"));
        const TransportRows rows{{{"studentId", "a"}, {"studentName", "علي"}}, {{"studentId", "b"}, {"studentName", "زينب علي"}},
                                 {{"studentId", "c"}, {"studentName", "حسن"}}};
        QVERIFY(!d.canArriveSchool(rows));  // b is only arrived, c waits
        // A student without an entry counts as waiting, so the map needs to hold only those the
        // driver has dealt with.
        QCOMPARE(d.outboundOf("c"), QString("waiting"));
        // "arrived" shows under "all" only, never under "waiting".
        QCOMPARE(d.shown(rows, "", "waiting").size(), 1);
        QCOMPARE(d.shown(rows, "", "all").size(), 3);
        // The search text is trimmed and matched anywhere in the name, which finds both علي and
        // زينب علي.
        QCOMPARE(d.shown(rows, "  علي ", "all").size(), 2);
        // Absent and boarded both settle a student, so with b and c changed nobody is open and the
        // arrival is allowed.
        d.outbound.insert("b", "absent");
        d.outbound.insert("c", "boarded");
        QVERIFY(d.canArriveSchool(rows));
        // Without students there is nobody left open, yet the arrival stays refused; a plain "all
        // settled" test would allow it.
        QVERIFY(!d.canArriveSchool({}));
        // a and c rode out and can ride back; the absent b is not part of the return.
        QCOMPARE(d.returnEligible(rows).size(), 2);
        QVERIFY(!d.returnCanEnd(rows));  // the return does not run
        d.outboundEnded = d.returnStarted = true;
        QCOMPARE(DriverTripDay::phaseLabel(d.phase()), QString("رحلة العودة"));
        // The return now runs, but a and c have no return status yet.
        QVERIFY(!d.returnCanEnd(rows));
        d.returns.insert("a", "delivered");
        d.returns.insert("c", "not_boarded");
        QVERIFY(d.returnCanEnd(rows));  // the absent b is not waited for
        d.returnEnded = true;
        QCOMPARE(DriverTripDay::phaseLabel(d.phase()), QString("الرحلة مكتملة"));
        // The five parts are joined in a fixed order with "|", so two events share a key only when
        // all of them agree.
        QCOMPARE(DriverTripDay::pushKey(2, "S1", "D7", "ST9", "outbound_absent"), QString("2|S1|D7|ST9|outbound_absent"));
    }

    // schoolId is used when schoolIds contains it (B) or when there is no list (C). Otherwise the
    // first listed school wins, as with A. linkedSchools trims, drops blanks and repeats, and
    // keeps the order.
    void profileScope()
    {
        QCOMPARE(TransportProfile::currentSchool({{"schoolIds", QJsonArray{"A", "B"}}, {"schoolId", "C"}}), QString("A"));
        QCOMPARE(TransportProfile::currentSchool({{"schoolId", "C"}}), QString("C"));
        QCOMPARE(TransportProfile::currentSchool({{"schoolIds", QJsonArray{"A", "B"}}, {"schoolId", "B"}}), QString("B"));
        QCOMPARE(TransportProfile::linkedSchools({{"schoolIds", QJsonArray{"A", "", "A", " B "}}}), (QStringList{"A", "B"}));
        // The keys are tried in the given order: fullName is missing, so name is used, trimmed.
        // The last argument is returned when none has a text.
        QCOMPARE(TransportProfile::firstText({{"name", " سالم "}}, {"fullName", "name"}, "السائق"), QString("سالم"));
        QCOMPARE(TransportProfile::firstText({}, {"fullName", "name"}, "السائق"), QString("السائق"));
    }
};

QTEST_GUILESS_MAIN(TestTransportServices)
#include "test_transport_services.moc"
