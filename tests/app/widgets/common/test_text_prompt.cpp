// The text prompt: the answer is checked before the dialog closes, and a refused answer keeps what was typed.
#include "kit_test_support.h"

#include "widgets/common/sefta_text_field.h"
#include "widgets/common/sefta_text_prompt.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace {

SeftaTextPromptSpec sectionPrompt()
{
    SeftaTextPromptSpec spec;
    spec.title = QStringLiteral("اسم الشعبة");
    spec.label = QStringLiteral("الاسم");
    spec.maxLength = 20;
    spec.check = [](const QString &text) {
        return text.contains(QLatin1Char('/')) ? QStringLiteral("لا يحتوي الاسم على /") : QString();
    };
    return spec;
}

QLineEdit *input(const kittest::Host &host)
{
    return host.inDialog<SeftaTextField>(QStringLiteral("field"))->input();
}

} // namespace

class TestTextPrompt : public QObject
{
    Q_OBJECT
private slots:
    void answers_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("refusal");   // empty: accepted
        QTest::addColumn<QString>("answer");
        QTest::newRow("accepted, trimmed") << "  أ 1  " << "" << "أ 1";
        QTest::newRow("empty") << "" << "هذا الحقل مطلوب" << "";
        QTest::newRow("only spaces") << "   " << "هذا الحقل مطلوب" << "";
        QTest::newRow("refused by the check") << "أ/ب" << "لا يحتوي الاسم على /" << "";
    }
    void answers()
    {
        QFETCH(QString, typed);
        QFETCH(QString, refusal);
        QFETCH(QString, answer);
        kittest::Host host;
        kittest::Outcome<std::optional<QString>> outcome;
        auto started = kittest::collect(SeftaTextPrompt::ask(host.page, sectionPrompt()), outcome);
        input(host)->setText(typed);
        host.inDialog(QStringLiteral("confirm"))->click();
        QCoreApplication::processEvents();
        auto *error = host.inDialog<QLabel>(QStringLiteral("error"));
        if (refusal.isEmpty()) {
            QTRY_VERIFY(outcome.done());
            QCOMPARE(**outcome.value, answer);
            return;
        }
        QVERIFY(!outcome.done());
        QVERIFY(host.modal());
        QVERIFY(!error->isHidden());
        QCOMPARE(error->text(), refusal);
        QCOMPARE(input(host)->text(), typed);   // nothing typed is lost
        // Typing again clears the reason; a good answer then closes the dialog.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("ج"));
        QApplication::sendEvent(input(host), &key);
        QVERIFY(input(host)->text().endsWith(QStringLiteral("ج")));
        QVERIFY(error->isHidden());
        input(host)->setText(QStringLiteral("ج"));
        QTest::keyClick(input(host), Qt::Key_Return);
        QTRY_VERIFY(outcome.done());
        QCOMPARE(**outcome.value, QStringLiteral("ج"));
    }

    void cancelGivesNoAnswer()
    {
        kittest::Host host;
        SeftaTextPromptSpec spec = sectionPrompt();
        spec.initialText = QStringLiteral("قديم");
        kittest::Outcome<std::optional<QString>> outcome;
        auto started = kittest::collect(SeftaTextPrompt::ask(host.page, spec), outcome);
        QCOMPARE(input(host)->text(), QStringLiteral("قديم"));
        QCOMPARE(input(host)->maxLength(), 20);
        host.inDialog(QStringLiteral("cancel"))->click();
        QTRY_VERIFY(outcome.done());
        QVERIFY(!outcome.value->has_value());
    }

    void emptyAllowedWhenNotRequired()
    {
        kittest::Host host;
        SeftaTextPromptSpec spec;
        spec.title = QStringLiteral("ملاحظة");
        spec.requiredMessage.clear();
        kittest::Outcome<std::optional<QString>> outcome;
        auto started = kittest::collect(SeftaTextPrompt::ask(host.page, spec), outcome);
        host.inDialog(QStringLiteral("confirm"))->click();
        QTRY_VERIFY(outcome.done());
        QCOMPARE(**outcome.value, QString());
    }
};

QTEST_MAIN(TestTextPrompt)
#include "test_text_prompt.moc"
