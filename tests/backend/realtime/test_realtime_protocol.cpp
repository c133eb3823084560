// The realtime messages' JSON strings: written directly, the same text as Qt's JSON writer gives.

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
};

QTEST_GUILESS_MAIN(RealtimeProtocolTest)
#include "test_realtime_protocol.moc"
