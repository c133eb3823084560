// The choice dialog: the index of the chosen answer, none on cancel, and disabled choices that cannot be chosen.
#include "kit_test_support.h"

#include "widgets/common/sefta_choice_dialog.h"

class TestChoiceDialog : public QObject
{
    Q_OBJECT
private slots:
    void answers_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("answer");   // -1: none
        QTest::newRow("first") << "choice0" << 0;
        QTest::newRow("last") << "choice2" << 2;
        QTest::newRow("cancel") << "cancel" << -1;
    }
    void answers()
    {
        QFETCH(QString, button);
        QFETCH(int, answer);
        kittest::Host host;
        SeftaChoiceDialogSpec spec;
        spec.title = QStringLiteral("نقل الطالب");
        spec.choices = {{QStringLiteral("الشعبة أ")}, {QStringLiteral("الشعبة ب"), SeftaIcon::School}, {QStringLiteral("حذف"), {}, true, true}};
        kittest::Outcome<std::optional<int>> outcome;
        auto started = kittest::collect(SeftaChoiceDialog::ask(host.page, spec), outcome);
        QCOMPARE(host.inDialog(QStringLiteral("choice1"))->text(), QStringLiteral("الشعبة ب"));
        QVERIFY(host.inDialog(QStringLiteral("choice2"))->styleSheet().contains(SeftaTheme::css(SeftaTheme::danger())));
        host.inDialog(button)->click();
        QTRY_VERIFY(outcome.done());
        QCOMPARE(outcome.value->value_or(-1), answer);
    }

    void disabledChoiceCannotBeChosen()
    {
        kittest::Host host;
        SeftaChoiceDialogSpec spec;
        spec.title = QStringLiteral("اختيار");
        spec.choices = {{QStringLiteral("متاح")}, {QStringLiteral("غير متاح"), {}, false}};
        kittest::Outcome<std::optional<int>> outcome;
        auto started = kittest::collect(SeftaChoiceDialog::ask(host.page, spec), outcome);
        QPushButton *off = host.inDialog(QStringLiteral("choice1"));
        QVERIFY(!off->isEnabled());
        QTest::mouseClick(off, Qt::LeftButton);
        QCoreApplication::processEvents();
        QVERIFY(!outcome.done());
        QTest::keyClick(host.modal(), Qt::Key_Escape);
        QTRY_VERIFY(outcome.done());
        QVERIFY(!outcome.value->has_value());
    }
};

QTEST_MAIN(TestChoiceDialog)
#include "test_choice_dialog.moc"
