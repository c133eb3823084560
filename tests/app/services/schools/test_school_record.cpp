// Reading school documents: the label's fallbacks, the creation time and the newest-first order, the switches, the
// logo and the other members of a school's group.

#include "services/schools/school_record.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

// Text that does not parse gives an empty object and no error, so a typing mistake in a literal
// would read like a school without fields.
QJsonObject doc(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

} // namespace

class TestSchoolRecord : public QObject
{
    Q_OBJECT

private slots:
    void label_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QString>("expected");
        // The default is asked from the class instead of being repeated here, so these rows keep
        // holding if its wording changes.
        const QString none = SchoolRecord::defaultLabel();
        QTest::newRow("name") << R"({"name":"  النور ","schoolName":"قديم"})" << none << "النور";
        QTest::newRow("schoolName when name absent") << R"({"schoolName":" الأمل "})" << none << "الأمل";
        QTest::newRow("schoolName when name null") << R"({"name":null,"schoolName":"الأمل"})" << none << "الأمل";
        // A null name counts as absent and lets schoolName through, but a blank text counts as
        // given. It trims to nothing, and the label goes straight to the fallback without trying
        // schoolName.
        QTest::newRow("empty name does not fall back") << R"({"name":"  ","schoolName":"الأمل"})" << none << none;
        QTest::newRow("neither") << R"({})" << none << none;
        QTest::newRow("other default") << R"({})" << "مدرسة" << "مدرسة";
        QTest::newRow("number") << R"({"name":12})" << none << "12";
    }
    void label()
    {
        QFETCH(QString, json);
        QFETCH(QString, fallback);
        QFETCH(QString, expected);
        QCOMPARE(SchoolRecord::label(QJsonDocument::fromJson(json.toUtf8()).object(), fallback), expected);
    }

    // Absent, unparsable and non-text values all give the epoch instead of an invalid date, so
    // each school has a time that can be sorted. The last check also holds the milliseconds and
    // the UTC reading.
    void createdAtMissingIs1970()
    {
        QCOMPARE(SchoolRecord::createdAt(doc(R"({})")).toMSecsSinceEpoch(), 0);
        QCOMPARE(SchoolRecord::createdAt(doc(R"({"createdAt":"not a date"})")).toMSecsSinceEpoch(), 0);
        QCOMPARE(SchoolRecord::createdAt(doc(R"({"createdAt":5})")).toMSecsSinceEpoch(), 0);
        QCOMPARE(SchoolRecord::createdAt(doc(R"({"createdAt":"2024-03-05T07:08:09.123Z"})")),
                 QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9, 123), Qt::UTC));
    }

    void newestFirst()
    {
        QList<QJsonObject> schools{
            doc(R"({"_documentId":"old","name":"ب","createdAt":"2023-01-01T00:00:00Z"})"),
            doc(R"({"_documentId":"none-b","name":"ب"})"),
            doc(R"({"_documentId":"new","name":"ج","createdAt":"2025-01-01T00:00:00+03:00"})"),
            doc(R"({"_documentId":"none-a","name":"أ","createdAt":"garbage"})"),
            doc(R"({"_documentId":"mid","name":"د","createdAt":"2024-06-01T10:00:00Z"})"),
        };
        SchoolRecord::sortNewestFirst(schools);
        QStringList ids;
        for (const QJsonObject &s : schools)
            ids << SchoolRecord::id(s);
        QCOMPARE(ids, (QStringList{"new", "mid", "old", "none-a", "none-b"}));
    }

    // Both switches react to real JSON booleans only, but their defaults differ. Transport is on
    // only for true, while lesson submission is paused only for an explicit false. The texts
    // "true" and "false" therefore change nothing, and neither does a missing field.
    void switches()
    {
        QVERIFY(SchoolRecord::transportEnabled(doc(R"({"transportEnabled":true})")));
        QVERIFY(!SchoolRecord::transportEnabled(doc(R"({"transportEnabled":"true"})")));
        QVERIFY(!SchoolRecord::transportEnabled(doc(R"({})")));
        QVERIFY(SchoolRecord::lessonSubmissionPaused(doc(R"({"teacherLessonSubmissionEnabled":false})")));
        QVERIFY(!SchoolRecord::lessonSubmissionPaused(doc(R"({})")));
        QVERIFY(!SchoolRecord::lessonSubmissionPaused(doc(R"({"teacherLessonSubmissionEnabled":"false"})")));
    }

    void logo()
    {
        // The length is given because the data is bytes, not text: one byte 0x89 and the nine
        // characters after it make 10. The hex escape ends at P, which is no hex digit.
        const QByteArray bytes("\x89PNG-bytes", 10);
        QJsonObject school{{"logoBase64", QString::fromLatin1(bytes.toBase64())}};
        QCOMPARE(SchoolRecord::logoBytes(school), bytes);
        // QByteArray::fromBase64 by default skips characters outside the alphabet and would return
        // bytes made from the letters in this text. The reader has to refuse such input as a whole
        // and return nothing.
        QVERIFY(SchoolRecord::logoBytes(doc(R"({"logoBase64":"***not base64***"})")).isEmpty());
        QVERIFY(SchoolRecord::logoBytes(doc(R"({"logoBase64":""})")).isEmpty());
        QVERIFY(SchoolRecord::logoBytes(doc(R"({})")).isEmpty());
    }

    void otherLinkedSchools()
    {
        QCOMPARE(SchoolRecord::otherLinkedSchoolIds(doc(R"({"_documentId":"a","linkedSchoolIds":["a"]})")), QStringList{});
        // The school's own id "a" is left out, " b" and "b" become one entry after trimming, the
        // empty text is dropped and the number 3 is read as "3".
        QCOMPARE(SchoolRecord::otherLinkedSchoolIds(doc(R"({"_documentId":"a","linkedSchoolIds":["a"," b","b","",3]})")),
                 (QStringList{"b", "3"}));
        // A bare text is not treated as a list of one, so the result is empty.
        QCOMPARE(SchoolRecord::otherLinkedSchoolIds(doc(R"({"_documentId":"a","linkedSchoolIds":"b"})")), QStringList{});
    }
};

QTEST_GUILESS_MAIN(TestSchoolRecord)
#include "test_school_record.moc"
