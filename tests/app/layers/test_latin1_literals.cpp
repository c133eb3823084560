// No Latin-1 literal in the code holds text that is not ASCII: the scanner on small snippets first (what it must
// find and what it must leave), then on every C++ file of the source tree.

#include "latin1_literals.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

class TestLatin1Literals : public QObject
{
    Q_OBJECT

private slots:
    void scanner_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QList<int>>("lines");  // the lines of the faults found
        // The snippets are UTF-8 bytes, as the sources are; the Arabic word is "كوز".
        const QByteArray ar = QByteArrayLiteral("\xd9\x83\xd9\x88\xd8\xb2");
        const QByteArray q = "\"";
        QTest::newRow("view of Arabic") << QByteArray("a == QLatin1String(" + q + ar + q + ");") << QList<int>{1};
        QTest::newRow("StringView, braces") << QByteArray("x\nauto v = QLatin1StringView{ " + q + ar + q + " };") << QList<int>{2};
        QTest::newRow("named view") << QByteArray("static const QLatin1String word (" + q + ar + q + ");") << QList<int>{1};
        QTest::newRow("joined literals") << QByteArray("QLatin1String(\"ab\"\n  " + q + ar + q + ")") << QList<int>{1};
        QTest::newRow("fromLatin1") << QByteArray("QString::fromLatin1(" + q + "x" + ar + q + ")") << QList<int>{1};
        QTest::newRow("L1 suffix") << QByteArray("\n\nif (s == " + q + ar + q + "_L1) {}") << QList<int>{3};
        QTest::newRow("Latin-1 char") << QByteArray("QLatin1Char('" + ar.left(2) + "')") << QList<int>{1};
        QTest::newRow("raw string") << QByteArray("QLatin1String(R\"x(" + ar + ")x\")") << QList<int>{1};
        QTest::newRow("two faults") << QByteArray("QLatin1String(" + q + ar + q + ")\n//\nQLatin1Char('" + ar.left(2) + "')")
                                    << QList<int>{1, 3};
        // What is sound or not code at all.
        QTest::newRow("ASCII view") << QByteArray("t == QLatin1String(\"quiz\") && c == QLatin1Char('\\n')") << QList<int>{};
        QTest::newRow("string literal") << QByteArray("QStringLiteral(" + q + ar + q + ")") << QList<int>{};
        QTest::newRow("in a comment") << QByteArray("// QLatin1String(" + q + ar + q + ")\n/* QLatin1Char('" + ar.left(2) + "') */")
                                      << QList<int>{};
        QTest::newRow("inside a string") << QByteArray("QStringLiteral(\"QLatin1String(\\\"" + ar + "\\\")\")") << QList<int>{};
        QTest::newRow("view of a variable") << QByteArray("QLatin1String(name); QLatin1String(" + q + "a" + q + ") + " + q + ar + q)
                                            << QList<int>{};
        QTest::newRow("escaped byte") << QByteArray("QLatin1Char('\\xe9')") << QList<int>{};
        QTest::newRow("UTF-8 suffix") << QByteArray(q + ar + q + "_s") << QList<int>{};
    }
    void scanner()
    {
        QFETCH(QByteArray, source);
        QFETCH(QList<int>, lines);
        QList<int> found;
        for (const latin1check::Fault &f : latin1check::scan(source))
            found << f.line;
        QCOMPARE(found, lines);
    }

    void noneInTheSources()
    {
        const QString root = qEnvironmentVariable("SEFTA_SOURCE_DIR");
        QVERIFY2(QDir(root).exists(QStringLiteral("app")), qPrintable(root));
        QStringList faults;
        int files = 0;
        for (const QString &top : {QStringLiteral("app"), QStringLiteral("backend"), QStringLiteral("host"), QStringLiteral("updater"),
                                   QStringLiteral("tests"), QStringLiteral("bench")}) {
            QDirIterator it(root + QLatin1Char('/') + top, {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.hpp"), QStringLiteral("*.cc")},
                            QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                if (path.contains(QLatin1String("/node_modules/")))
                    continue;
                QFile file(path);
                QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
                ++files;
                for (const latin1check::Fault &f : latin1check::scan(file.readAll()))
                    faults << QStringLiteral("%1:%2: %3 over text that is not ASCII (use QStringLiteral or u\"…\"_s)")
                                  .arg(QDir(root).relativeFilePath(path))
                                  .arg(f.line)
                                  .arg(QString::fromLatin1(f.what));
            }
        }
        QVERIFY2(files > 100, qPrintable(QString::number(files)));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestLatin1Literals)
#include "test_latin1_literals.moc"
