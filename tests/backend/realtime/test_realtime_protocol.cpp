// The realtime wire format written by hand: JSON strings (the same text as Qt's JSON writer gives), a
// change's message in halves, and the frame headers of changes written straight to the connection.

#include "realtime/realtime_protocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

class RealtimeProtocolTest : public QObject {
    Q_OBJECT

private slots:
    void jsonStringMatchesTheJsonWriter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("plain topic") << QStringLiteral("realtime:sefta:2:students");
        QTest::newRow("quotes and backslashes") << QStringLiteral("a\"b\\c\"\\");
        QTest::newRow("named control characters") << QStringLiteral("\b\f\n\r\t");
        QTest::newRow("other control characters") << QString::fromUtf8("\x01\x1f\x7f", 3);
        QTest::newRow("nul") << QString(QChar(0));
        QTest::newRow("slash") << QStringLiteral("a/b</script>");
        QTest::newRow("arabic") << QStringLiteral("سجل الغياب العام");
        QTest::newRow("outside the basic plane") << QString::fromUtf8("\xf0\x9f\x93\x9a \xe2\x80\xa8 \xef\xbb\xbf");
    }

    void jsonStringMatchesTheJsonWriter()
    {
        QFETCH(QString, text);
        const QByteArray viaWriter = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        QCOMPARE(sefta::realtime::jsonString(text), viaWriter.mid(1, viaWriter.size() - 2));
        // And it reads back as the same text.
        QCOMPARE(QJsonDocument::fromJson("[" + sefta::realtime::jsonString(text) + "]").array().at(0).toString(), text);
    }

    // A change's message is sent as two halves around its shared data: together they must be exactly the
    // message the general encoder writes, in both protocol versions.
    void changeEnvelopeIsTheWholeMessage_data()
    {
        QTest::addColumn<int>("vsn");
        QTest::addColumn<QJsonValue>("joinRef");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QList<int>>("ids");
        for (int v = 0; v < 2; ++v) {
            const QByteArray name = v ? "2.0.0 " : "1.0.0 ";
            QTest::newRow(name + "one binding") << v << QJsonValue(QStringLiteral("3")) << QStringLiteral("realtime:students") << QList<int>{7};
            QTest::newRow(name + "several bindings, no join ref") << v << QJsonValue() << QStringLiteral("realtime:a") << QList<int>{1, 20, 300};
            QTest::newRow(name + "no binding") << v << QJsonValue(QStringLiteral("")) << QStringLiteral("t") << QList<int>{};
            QTest::newRow(name + "quoted and arabic") << v << QJsonValue(QStringLiteral("j\"1")) << QStringLiteral("realtime:سجل \"الغياب\"\\") << QList<int>{4};
        }
    }

    void changeEnvelopeIsTheWholeMessage()
    {
        using namespace sefta::realtime;
        QFETCH(int, vsn);
        QFETCH(QJsonValue, joinRef);
        QFETCH(QString, topic);
        QFETCH(QList<int>, ids);
        const Vsn version = vsn ? Vsn::V2 : Vsn::V1;
        const QByteArray data = R"({"type":"INSERT","record":{"data":{"name":"الصف"}}})";
        QByteArray payload = "{\"ids\":[";
        for (qsizetype i = 0; i < ids.size(); ++i)
            payload += (i ? "," : "") + QByteArray::number(ids[i]);
        payload += "],\"data\":" + data + "}";
        const ChangeEnvelope e = changeEnvelope(version, joinRef, topic, ids);
        QCOMPARE(e.before + data + e.after,
                 encodeMessage(version, joinRef, QJsonValue::Null, topic, QStringLiteral("postgres_changes"), payload));
        // And the server's own reader takes it back as that message.
        const auto m = decodeMessage(e.before + data + e.after, version);
        QVERIFY(m);
        QCOMPARE(m->topic, topic);
        QCOMPARE(m->event, QStringLiteral("postgres_changes"));
    }

    // Frame headers at the edges of the three length forms (RFC 6455 5.2: 7 bits, 16 bits, 64 bits).
    void textFrameHeaderLengths_data()
    {
        QTest::addColumn<quint64>("length");
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("empty") << quint64(0) << QByteArray::fromHex("8100");
        QTest::newRow("125") << quint64(125) << QByteArray::fromHex("817d");
        QTest::newRow("126") << quint64(126) << QByteArray::fromHex("817e007e");
        QTest::newRow("65535") << quint64(65535) << QByteArray::fromHex("817effff");
        QTest::newRow("65536") << quint64(65536) << QByteArray::fromHex("817f0000000000010000");
        QTest::newRow("5 GiB") << quint64(5) * 1024 * 1024 * 1024 << QByteArray::fromHex("817f0000000140000000");
    }

    void textFrameHeaderLengths()
    {
        QFETCH(quint64, length);
        QFETCH(QByteArray, header);
        QCOMPARE(sefta::realtime::webSocketTextFrameHeader(length).toHex(), header.toHex());
    }
};

QTEST_GUILESS_MAIN(RealtimeProtocolTest)
#include "test_realtime_protocol.moc"
