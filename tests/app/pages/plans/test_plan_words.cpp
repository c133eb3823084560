// The committee's progress words and their colours, without a backend: the word a plan gets from the teacher's
// latest preparation and the colour the follow-up page shows it in.

#include "pages/plans/committee_monthly_request_details_page.h"
#include "style/sefta_theme.h"

#include <QJsonObject>
#include <QTest>

#include <optional>

class TestPlanWords : public QObject
{
    Q_OBJECT

private slots:
    void wordAndColour_data()
    {
        QTest::addColumn<int>("reached");  // 0: no preparation recorded
        QTest::addColumn<QString>("resolution");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QColor>("colour");
        // The plan runs from page 10 to page 20.
        QTest::newRow("behind") << 12 << QString() << QStringLiteral("متأخر") << SeftaTheme::danger();
        QTest::newRow("on time") << 16 << QString() << QStringLiteral("طبيعي") << SeftaTheme::success();
        QTest::newRow("on the last page") << 20 << QString() << QStringLiteral("طبيعي") << SeftaTheme::success();
        QTest::newRow("ahead") << 21 << QString() << QStringLiteral("متقدم") << SeftaTheme::info();
        QTest::newRow("nothing recorded") << 0 << QString() << QStringLiteral("لا يوجد تحضير موثق") << SeftaTheme::warning();
        QTest::newRow("skipped") << 12 << QStringLiteral("skipped") << QStringLiteral("تم تخطي الخطة") << SeftaTheme::warning();
    }
    void wordAndColour()
    {
        QFETCH(int, reached);
        QFETCH(QString, resolution);
        QFETCH(QString, word);
        QFETCH(QColor, colour);
        QJsonObject plan{{QStringLiteral("fromPage"), 10}, {QStringLiteral("toPage"), 20}};
        if (!resolution.isEmpty())
            plan.insert(QStringLiteral("resolutionType"), resolution);
        const std::optional<QJsonObject> latest = reached > 0 ? std::optional<QJsonObject>(QJsonObject{{QStringLiteral("toPage"), QString::number(reached)}})
                                                              : std::nullopt;
        const QString got = CommitteeMonthlyRequestDetailsPage::progressWord(plan, latest);
        QCOMPARE(got, word);
        QCOMPARE(CommitteeMonthlyRequestDetailsPage::progressColour(got), colour);
    }

    // The three coloured words differ from one another and from the amber of everything else.
    void coloursDiffer()
    {
        const QList<QColor> colours{CommitteeMonthlyRequestDetailsPage::progressColour(QStringLiteral("متأخر")),
                                    CommitteeMonthlyRequestDetailsPage::progressColour(QStringLiteral("متقدم")),
                                    CommitteeMonthlyRequestDetailsPage::progressColour(QStringLiteral("طبيعي")),
                                    CommitteeMonthlyRequestDetailsPage::progressColour(QStringLiteral("x"))};
        for (int i = 0; i < colours.size(); ++i)
            for (int j = i + 1; j < colours.size(); ++j)
                QVERIFY2(colours[i] != colours[j], qPrintable(QStringLiteral("%1 and %2").arg(i).arg(j)));
    }
};

QTEST_MAIN(TestPlanWords)
#include "test_plan_words.moc"
