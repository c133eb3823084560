// The student's lesson card without a backend: which chips a row of the feed gives, for rows written with their
// entry type and for older rows known only by their Arabic label.

#include "widgets/lessons/lesson_cards.h"
#include "services/lessons/lesson_entries.h"

#include <QJsonObject>
#include <QTest>

// Each _data slot builds plain JSON rows, and the slot of the same name makes one
// StudentLessonCard from each row and searches its chips() for whole texts. The first pair checks
// texts that must be there as well as texts that must not. The second pair takes the expected text
// from LessonEntries::pagesText, so the card is held to that function and not to a fixed wording.
// No state passes from one row to the next.
class TestLessonCards : public QObject
{
    Q_OBJECT

private slots:
    void chipsOfARow_data()
    {
        // Qt Test finds a column by its name and type at run time, so these names have to match
        // the QFETCH calls in chipsOfARow.
        QTest::addColumn<QJsonObject>("row");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        const QString day = QStringLiteral("2026/03/14");
        const QJsonObject pages{{QStringLiteral("fromPage"), 4}, {QStringLiteral("toPage"), 9}};
        // row comes in by value, so the inserts change a copy; a key present in both objects ends
        // with the value from more.
        auto with = [](QJsonObject row, const QJsonObject &more) {
            for (auto it = more.begin(); it != more.end(); ++it)
                row.insert(it.key(), it.value());
            return row;
        };
        // No label is stored here, so the type chip has to be derived from entryType alone, and
        // the date chip must use the quiz wording instead of the exam one.
        QTest::newRow("quiz by type") << QJsonObject{{QStringLiteral("entryType"), QStringLiteral("quiz")},
                                                     {QStringLiteral("examDateText"), day}}
                                      << QStringList{QStringLiteral("النوع: كوز"), QStringLiteral("تاريخ الكوز: ") + day}
                                      << QStringList{QStringLiteral("تاريخ الامتحان: ") + day};
        // With both a type and a label stored, this row asks only about the date chip; whether a
        // type chip also shows is left open.
        QTest::newRow("quiz by stored label") << QJsonObject{{QStringLiteral("entryType"), QStringLiteral("quiz")},
                                                             {QStringLiteral("typeLabel"), QStringLiteral("كوز")},
                                                             {QStringLiteral("examDateText"), day}}
                                              << QStringList{QStringLiteral("تاريخ الكوز: ") + day}
                                              << QStringList{QStringLiteral("تاريخ الامتحان: ") + day};
        QTest::newRow("exam by type") << QJsonObject{{QStringLiteral("entryType"), QStringLiteral("exam")},
                                                     {QStringLiteral("examDateText"), day}}
                                      << QStringList{QStringLiteral("النوع: امتحان"), QStringLiteral("تاريخ الامتحان: ") + day}
                                      << QStringList{QStringLiteral("تاريخ الكوز: ") + day};
        // Older rows carry no entry type, only the label: the date still shows, named after the label.
        QTest::newRow("older quiz, label only") << QJsonObject{{QStringLiteral("typeLabel"), QStringLiteral("كوز")},
                                                               {QStringLiteral("examDateText"), day}}
                                                << QStringList{QStringLiteral("النوع: كوز"), QStringLiteral("تاريخ الكوز: ") + day}
                                                << QStringList{};
        QTest::newRow("older exam, label only") << QJsonObject{{QStringLiteral("typeLabel"), QStringLiteral("امتحان")},
                                                               {QStringLiteral("examDateText"), day}}
                                                << QStringList{QStringLiteral("تاريخ الامتحان: ") + day} << QStringList{};
        // examDateText is filled in, yet neither date wording may appear: a preparation shows no
        // date chip even when the row carries a date.
        QTest::newRow("preparation by type") << with(QJsonObject{{QStringLiteral("entryType"), QStringLiteral("preparation")},
                                                                 {QStringLiteral("examDateText"), day}},
                                                     pages)
                                             << QStringList{QStringLiteral("النوع: تحضير")}
                                             << QStringList{QStringLiteral("تاريخ الامتحان: ") + day, QStringLiteral("تاريخ الكوز: ") + day};
        // The page range is merged in here too, but its chip is checked by preparationPagesShow.
        QTest::newRow("older preparation, label only")
            << with(QJsonObject{{QStringLiteral("typeLabel"), QStringLiteral("تحضير")}}, pages) << QStringList{QStringLiteral("النوع: تحضير")}
            << QStringList{};
    }
    void chipsOfARow()
    {
        QFETCH(QJsonObject, row);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        StudentLessonCard card(row);
        // contains() compares whole entries, so a chip with extra words around the expected text
        // fails; the message then lists every chip the card gave.
        for (const QString &chip : present)
            QVERIFY2(card.chips().contains(chip), qPrintable(card.chips().join(QStringLiteral(" | "))));
        // An empty absent list makes this loop pass without checking anything.
        for (const QString &chip : absent)
            QVERIFY2(!card.chips().contains(chip), qPrintable(card.chips().join(QStringLiteral(" | "))));
    }

    // A preparation's pages show on its card, whether the row names its type or only its label.
    void preparationPagesShow_data()
    {
        QTest::addColumn<QJsonObject>("row");
        QTest::newRow("by type") << QJsonObject{{QStringLiteral("entryType"), QStringLiteral("preparation")},
                                                {QStringLiteral("fromPage"), 4}, {QStringLiteral("toPage"), 9}};
        QTest::newRow("by label") << QJsonObject{{QStringLiteral("typeLabel"), QStringLiteral("تحضير")},
                                                 {QStringLiteral("fromPage"), 4}, {QStringLiteral("toPage"), 9}};
    }
    void preparationPagesShow()
    {
        QFETCH(QJsonObject, row);
        StudentLessonCard card(row);
        // The expected text is computed from the same row the card received, so a change of
        // wording in pagesText does not break this test.
        const QString pages = LessonEntries::pagesText(row);
        // An empty result means pagesText did not recognise the row as one with pages; stopping
        // here tells that case apart from a card that left the chip out.
        QVERIFY(!pages.isEmpty());
        QVERIFY2(card.chips().contains(pages), qPrintable(card.chips().join(QStringLiteral(" | "))));
    }
};

QTEST_MAIN(TestLessonCards)
#include "test_lesson_cards.moc"
