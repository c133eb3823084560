// The account pages' form dialog in the smallest window: a refusal shows just under the field it is about (the field
// takes the focus), scrolled into view; a refusal about no field shows under the last one, in view as well.
#include "route_test_support.h"

#include "widgets/admin/admin_form_dialog.h"
#include "shell/sefta_modal.h"
#include "widgets/common/sefta_text_field.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

// Opens a form dialog through AdminFormDialog::open and plays the user: it types, clicks or
// presses keys, then looks at what the dialog shows and returns. The spec's check function decides
// the outcome, since a text it returns is a refusal and an empty one lets the form through. One
// test compares widget positions for refusals listed in a table, the other watches the modal's
// finished signal. Widgets are found by object name (the field keys, "confirm" and "error"), so
// renaming them in the dialog breaks the lookups. Each test waits until the content is visible
// before touching it.
class TestAdminFormDialog : public QObject
{
    Q_OBJECT

private slots:
    void refusalsShowUnderTheirField_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("field");
        QTest::newRow("no name") << QString() << QStringLiteral("اكتب اسم المدير") << QStringLiteral("name");
        // The password box stays empty here. The check looks at the name alone, and the refusal's
        // text is what leads to the password field.
        QTest::newRow("no password") << QStringLiteral("سعاد") << QStringLiteral("كلمة المرور 6 أحرف على الأقل")
                                     << QStringLiteral("password");
        QTest::newRow("about no field") << QStringLiteral("x") << QStringLiteral("لا يصلح") << QString();
    }
    void refusalsShowUnderTheirField()
    {
        QFETCH(QString, name);
        QFETCH(QString, refusal);
        QFETCH(QString, field);
        auto *root = new QWidget;
        TestNavigator nav(root, QSize(480, 400));
        AdminFormSpec spec;
        spec.title = QStringLiteral("إضافة مدير مدرسة");
        // Twelve copies of the sentence take up height in the 400 pixel window, so the fields
        // below have to scroll.
        spec.note = QStringLiteral("املأ الحقول كلها. ").repeated(12);
        for (const QString &key : {QStringLiteral("name"), QStringLiteral("username"), QStringLiteral("password"),
                                   QStringLiteral("phone"), QStringLiteral("address")})
            spec.fields << AdminFormField{key, key};
        // Refuses only when the dialog hands over the very name typed below, so a lost or mixed-up
        // value would let the form through and fail the test.
        spec.check = [name, refusal](const QVariantMap &v) -> QString {
            return v.value(QStringLiteral("name")).toString() == name ? refusal : QString();
        };
        // Maps a refusal's text to the key of its field. The third row's text is left out on
        // purpose, so it has to land under the last field.
        spec.refusalFields = {{QStringLiteral("اكتب اسم المدير"), QStringLiteral("name")},
                              {QStringLiteral("كلمة المرور 6 أحرف على الأقل"), QStringLiteral("password")}};
        SeftaModal *modal = AdminFormDialog::open(root, spec);
        QTRY_VERIFY(modal->content()->isVisible());
        modal->content()->findChild<SeftaTextField *>(QStringLiteral("name"))->setText(name);
        // Scrolled to the end first, as a user who filled the last field would be.
        modal->content()->findChild<SeftaTextField *>(QStringLiteral("address"))->input()->setFocus();
        QTest::mouseClick(modal->content()->findChild<QPushButton *>(QStringLiteral("confirm")), Qt::LeftButton);
        QVERIFY(!modal->isFinished());
        auto *error = modal->content()->findChild<QLabel *>(QStringLiteral("error"));
        QCOMPARE(error->text(), refusal);
        // A label scrolled out of sight still counts as visible to isVisible(); its
        // visibleRegion() is empty, which is why that is polled here.
        QTRY_VERIFY(!error->visibleRegion().isEmpty());
        // Positions are taken relative to the content because the label and the fields may have
        // different parents, whose own y values can't be compared.
        auto yOf = [&](QWidget *w) { return w->mapTo(modal->content(), QPoint(0, 0)).y(); };
        if (field.isEmpty()) {
            QVERIFY(yOf(error) > yOf(modal->content()->findChild<SeftaTextField *>(QStringLiteral("address"))));
            return;
        }
        auto *at = modal->content()->findChild<SeftaTextField *>(field);
        QVERIFY(yOf(error) > yOf(at));
        const QStringList order{QStringLiteral("name"), QStringLiteral("username"), QStringLiteral("password"),
                                QStringLiteral("phone"), QStringLiteral("address")};
        // For "password" the index is 2, so next is 3 and the refusal must sit above "phone". A
        // row about "address" would run past the end of the list.
        const int next = order.indexOf(field) + 1;
        QVERIFY(yOf(error) < yOf(modal->content()->findChild<SeftaTextField *>(order.at(next))));
        // The focus may sit on the line edit inside the field, so a descendant of the field counts
        // too.
        QWidget *focused = at->window()->focusWidget();
        QVERIFY(focused && (focused == at || at->isAncestorOf(focused)));
    }

    // The keyboard: Return in a field submits (the refusal shows and the dialog stays; a good form closes with its
    // values), Escape closes without a value.
    void returnSubmitsAndEscapeCloses()
    {
        auto *root = new QWidget;
        TestNavigator nav(root, QSize(1280, 720));
        AdminFormSpec spec;
        spec.title = QStringLiteral("إضافة مدير مدرسة");
        spec.fields = {AdminFormField{QStringLiteral("name"), QStringLiteral("اسم المدير")},
                       AdminFormField{QStringLiteral("username"), QStringLiteral("اسم المستخدم")}};
        int checks = 0;
        spec.check = [&checks](const QVariantMap &v) -> QString {
            ++checks;
            return v.value(QStringLiteral("name")).toString().trimmed().isEmpty() ? QStringLiteral("اكتب اسم المدير") : QString();
        };
        SeftaModal *modal = AdminFormDialog::open(root, spec);
        QTRY_VERIFY(modal->content()->isVisible());
        // A marker that neither outcome produces: while it still reads "open", the finished signal
        // has not come.
        QVariant result = QStringLiteral("open");
        connect(modal, &SeftaModal::finished, this, [&](const QVariant &r) { result = r; });
        QLineEdit *name = modal->content()->findChild<SeftaTextField *>(QStringLiteral("name"))->input();
        QLineEdit *user = modal->content()->findChild<SeftaTextField *>(QStringLiteral("username"))->input();
        // Return is pressed in the second field while the first is empty, so any field submits the
        // whole form.
        QTest::keyClick(user, Qt::Key_Return);
        QCOMPARE(checks, 1);
        QCOMPARE(modal->content()->findChild<QLabel *>(QStringLiteral("error"))->text(), QStringLiteral("اكتب اسم المدير"));
        QCOMPARE(result.toString(), QStringLiteral("open"));
        name->setText(QStringLiteral("سعاد"));
        // The keypad's Enter is a separate key code in Qt and has to submit just like Return.
        QTest::keyClick(name, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(checks, 2);
        QCOMPARE(result.toMap().value(QStringLiteral("name")).toString(), QStringLiteral("سعاد"));

        SeftaModal *second = AdminFormDialog::open(root, spec);
        QTRY_VERIFY(second->content()->isVisible());
        QVariant closed = QStringLiteral("open");
        connect(second, &SeftaModal::finished, this, [&](const QVariant &r) { closed = r; });
        QTest::keyClick(second->content()->findChild<SeftaTextField *>(QStringLiteral("name"))->input(), Qt::Key_Escape);
        // Closing without a value gives an invalid QVariant. The marker text is valid, so this
        // also fails if no signal came.
        QVERIFY(!closed.isValid());
    }
};

QTEST_MAIN(TestAdminFormDialog)
#include "test_admin_form_dialog.moc"
