// A console card's few lines: one per line break, cut with an ellipsis where they do not fit (so a long username
// cannot widen its card past a narrow window), the rest joined into the last line, the whole text on hover.

#include "widgets/admin/admin_elided_lines.h"
#include "widgets/common/sefta_layout_kit.h"

#include <QLabel>

#include <QHBoxLayout>
#include <QtTest>

class ElidedLinesTest : public QObject {
    Q_OBJECT

private slots:
    void linesAndHeight_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("one line") << QStringLiteral("عدد الإدارات: 2") << 3 << QStringList{QStringLiteral("عدد الإدارات: 2")};
        QTest::newRow("a line per break") << QStringLiteral("أ\nب\nج") << 3 << QStringList{QStringLiteral("أ"), QStringLiteral("ب"), QStringLiteral("ج")};
        QTest::newRow("beyond the last line joins it") << QStringLiteral("أ\nب\nج\nد") << 2
                                                       << QStringList{QStringLiteral("أ"), QStringLiteral("ب ج د")};
    }

    void linesAndHeight()
    {
        QFETCH(QString, text);
        QFETCH(int, maxLines);
        QFETCH(QStringList, lines);
        AdminElidedLines w(text, maxLines);
        QCOMPARE(w.lines(), lines);
        QCOMPARE(w.sizeHint().height(), int(lines.size()) * w.fontMetrics().lineSpacing());
        QCOMPARE(w.toolTip(), text);
    }

    // A long unbreakable username leaves the card as narrow as its window: the card can shrink below the line's
    // width, the line is cut there, and the whole text stays on hover; a new text takes the tooltip with it.
    void longWordDoesNotWidenItsCard()
    {
        const QString text = QStringLiteral("عدد الإدارات: 2\nاسم المستخدم: owner.account.of.a.very.long.school.group.name_2026");
        QWidget card;
        card.setLayoutDirection(Qt::RightToLeft);
        auto *row = new QHBoxLayout(&card);
        auto *lines = new AdminElidedLines(text, 3);
        row->addWidget(lines);
        QVERIFY(lines->fontMetrics().horizontalAdvance(lines->lines().at(1)) > 300);
        QVERIFY(card.minimumSizeHint().width() < 150);
        card.resize(200, card.sizeHint().height());
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        QCOMPARE(card.width(), 200);
        QVERIFY(lines->width() <= 200);
        lines->setText(QStringLiteral("عدد الإدارات: 0"));
        QCOMPARE(lines->toolTip(), QStringLiteral("عدد الإدارات: 0"));
        QCOMPARE(lines->lines().size(), 1);
    }

    // A card's label of any text: short texts stay as they are; a long unbroken run may break, a very long text is cut.
    void fittingText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("unchanged");
        QTest::newRow("a name") << QStringLiteral("محمد أحمد علي") << true;
        QTest::newRow("an e-mail") << QStringLiteral("teacher.one@school.example") << true;
        QTest::newRow("one long word") << QString(300, QChar(0x0628)) << false;
        QTest::newRow("a pasted page") << QStringLiteral("اسم طويل ").repeated(600) << false;
    }
    void fittingText()
    {
        QFETCH(QString, text);
        QFETCH(bool, unchanged);
        const QString shown = seftaFittingText(text);
        QCOMPARE(shown == text, unchanged);
        QString plain = shown;
        plain.remove(QChar(0x200B));
        if (text.size() <= 400)
            QCOMPARE(plain, text);
        else
            QVERIFY(plain.endsWith(QChar(0x2026)) && plain.size() <= 401 && text.startsWith(plain.chopped(1)));
        // No run of more than 40 characters without a place to break.
        int run = 0;
        for (const QChar c : shown) {
            run = (c.isSpace() || c == QChar(0x200B)) ? 0 : run + 1;
            QVERIFY(run <= 40);
        }

        // In a narrow card the label asks for no more than the card's width, and keeps the whole text on hover.
        QWidget card;
        auto *row = new QHBoxLayout(&card);
        auto *label = new QLabel(text, &card);
        label->setTextFormat(Qt::PlainText);
        seftaFitLongText(label);
        row->addWidget(label, 1);
        QVERIFY2(label->minimumSizeHint().width() < 460, qPrintable(QString::number(label->minimumSizeHint().width())));
        card.resize(480, 200);
        QVERIFY(card.minimumSizeHint().width() <= 480);
        QCOMPARE(label->toolTip().isEmpty(), unchanged);
        if (!unchanged)
            QCOMPARE(label->toolTip(), text.left(4000));
    }
};

QTEST_MAIN(ElidedLinesTest)
#include "test_elided_lines.moc"
