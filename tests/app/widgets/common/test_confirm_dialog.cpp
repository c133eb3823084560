// The confirm dialog: its answers, and the destructive answer in the danger colour.
#include "kit_test_support.h"

#include "widgets/common/sefta_confirm_dialog.h"

#include <QKeyEvent>

class TestConfirmDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QCOMPARE(kittest::applyTheme(), QString()); }

    void answers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("answer");
        QTest::newRow("confirm") << "confirm" << true;
        QTest::newRow("cancel") << "cancel" << false;
        QTest::newRow("escape") << "escape" << false;
        QTest::newRow("navigator gone") << "gone" << false;
    }
    void answers()
    {
        QFETCH(QString, how);
        QFETCH(bool, answer);
        auto *host = new kittest::Host;
        kittest::Outcome<bool> outcome;
        SeftaConfirmDialogSpec spec{QStringLiteral("حذف"), QStringLiteral("هل تريد الحذف؟"), QStringLiteral("إلغاء"),
                                    QStringLiteral("حذف")};
        auto started = kittest::collect(SeftaConfirmDialog::ask(host->page, spec), outcome);
        QVERIFY(host->modal());
        QVERIFY(!outcome.done());
        if (how == QLatin1String("escape"))
            QTest::keyClick(host->modal(), Qt::Key_Escape);
        else if (how == QLatin1String("gone"))
            delete host, host = nullptr;
        else
            host->inDialog(how)->click();
        QTRY_VERIFY(outcome.done());
        QCOMPARE(*outcome.value, answer);
        delete host;
    }

    void destructiveAnswerIsInTheDangerColour_data()
    {
        QTest::addColumn<bool>("destructive");
        QTest::newRow("plain") << false;
        QTest::newRow("destructive") << true;
    }
    void destructiveAnswerIsInTheDangerColour()
    {
        QFETCH(bool, destructive);
        kittest::Host host;
        SeftaConfirmDialogSpec spec{QStringLiteral("حذف"), QStringLiteral("نص"), QStringLiteral("إلغاء"), QStringLiteral("حذف")};
        spec.destructive = destructive;
        spec.objectName = QStringLiteral("deleteQuestion");
        SeftaConfirmDialog::open(host.page, spec);
        QCOMPARE(host.modal()->content()->objectName(), QStringLiteral("deleteQuestion"));
        // The button as drawn: its ground above the text is the danger colour only for a destructive answer, and
        // the cancel button never is.
        auto groundOf = [&](const QString &name) {
            QPushButton *button = host.inDialog(name);
            const QImage drawn = button->grab().toImage();
            return drawn.pixelColor(drawn.width() / 2, 6);
        };
        const QColor danger = SeftaTheme::danger();
        auto near = [](const QColor &a, const QColor &b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 24;
        };
        QCOMPARE(near(groundOf(QStringLiteral("confirm")), danger), destructive);
        QVERIFY(!near(groundOf(QStringLiteral("cancel")), danger));
    }
};

QTEST_MAIN(TestConfirmDialog)
#include "test_confirm_dialog.moc"
