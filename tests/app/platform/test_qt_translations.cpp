// Qt's own texts in Arabic once the program's translations are installed: the file chooser's labels and the standard
// buttons no longer read in English; installing twice changes nothing, and a folder without them leaves English.

#include "platform/sefta_qt_translations.h"

#include <QApplication>
#include <QTranslator>
#include <QtTest>

class TestQtTranslations : public QObject
{
    Q_OBJECT

private slots:
    void missingFolderLeavesEnglish()
    {
        QVERIFY(!SeftaQtTranslations::install(QDir::temp().filePath(QStringLiteral("no-such-translations-folder"))));
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
    }

    void qtTextsAreArabic_data()
    {
        QTest::addColumn<QByteArray>("context");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("file chooser folder") << QByteArray("QFileDialog") << QByteArray("Look in:");
        QTest::newRow("file chooser name") << QByteArray("QFileDialog") << QByteArray("File &name:");
        QTest::newRow("open button") << QByteArray("QFileDialog") << QByteArray("&Open");
        QTest::newRow("cancel button") << QByteArray("QPlatformTheme") << QByteArray("Cancel");
    }
    void qtTextsAreArabic()
    {
        QFETCH(QByteArray, context);
        QFETCH(QByteArray, text);
        QVERIFY2(SeftaQtTranslations::install(), "qt6-translations-l10n is installed");
        QVERIFY(SeftaQtTranslations::install());
        QCOMPARE(qApp->findChildren<QTranslator *>(QStringLiteral("seftaQtArabic")).size(), 1);
        const QString shown = QCoreApplication::translate(context.constData(), text.constData());
        QVERIFY2(shown != QString::fromLatin1(text), qPrintable(shown));
        bool arabic = false;
        for (const QChar c : shown)
            arabic = arabic || (c.unicode() >= 0x0600 && c.unicode() <= 0x06FF);
        QVERIFY2(arabic, qPrintable(shown));
    }
};

QTEST_MAIN(TestQtTranslations)
#include "test_qt_translations.moc"
