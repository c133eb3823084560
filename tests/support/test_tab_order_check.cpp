// The tab order check itself: forms whose Tab key follows the reading order pass, each kind of order out of turn is
// caught and named, and what the Tab key cannot reach or gives away (hidden, disabled, a spin box's inner field) is
// left out.
#include "tab_order_check.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// The edit comes back without a parent, so the caller has to put it in a layout or give it one;
// the page then deletes it. The accessible name is what the check quotes in its problem lines, as
// in after "البحث", so the expected faults below depend on it.
QLineEdit *field(const QString &name)
{
    auto *f = new QLineEdit;
    f->setAccessibleName(name);
    return f;
}

} // namespace

class TestTabOrderCheck : public QObject
{
    Q_OBJECT

private slots:
    // form picks the branch of orders() that builds the page and has to match its string exactly.
    // fault is the whole problem line, not a part of it; empty means the check must find nothing.
    void orders_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("fault");
        QTest::newRow("a column in creation order") << "column" << QString();
        QTest::newRow("a row read from the right") << "row" << QString();
        QTest::newRow("a row whose tab order runs from the left") << "row-reversed"
                                                                   << "after \"الاسم\" Tab goes to \"الهاتف\" instead of \"اللقب\"";
        QTest::newRow("a field added last but shown first") << "late-top" << "after \"البحث\" Tab goes to \"حفظ\" instead of \"الاسم\"";
        QTest::newRow("a side column read whole before the body") << "side-column" << QString();
        QTest::newRow("hidden, disabled and inner fields left out") << "left-out" << QString();
        QTest::newRow("a grid of two columns, row by row") << "grid" << QString();
    }
    void orders()
    {
        QFETCH(QString, form);
        QFETCH(QString, fault);
        QWidget page;
        // Set before anything is laid out: a row then puts its first widget rightmost, so widgets
        // added as a, b, c are also read a, b, c.
        page.setLayoutDirection(Qt::RightToLeft);
        page.resize(600, 400);
        if (form == QLatin1String("column")) {
            auto *column = new QVBoxLayout(&page);
            column->addWidget(field(QStringLiteral("الاسم")));
            column->addWidget(field(QStringLiteral("اللقب")));
            column->addWidget(new QPushButton(QStringLiteral("حفظ")));
        } else if (form == QLatin1String("row") || form == QLatin1String("row-reversed")) {
            auto *row = new QHBoxLayout(&page);
            QLineEdit *a = field(QStringLiteral("الاسم"));
            QLineEdit *b = field(QStringLiteral("اللقب"));
            QLineEdit *c = field(QStringLiteral("الهاتف"));
            row->addWidget(a);
            row->addWidget(b);
            row->addWidget(c);
            if (form == QLatin1String("row-reversed")) {
                // Each call moves its second widget to just after its first, so the two together
                // give a, c, b while the row still reads a, b, c. The first wrong step is from a
                // to c, which is the fault expected.
                QWidget::setTabOrder(a, c);
                QWidget::setTabOrder(c, b);
            }
        } else if (form == QLatin1String("late-top")) {
            auto *column = new QVBoxLayout(&page);
            QLineEdit *name = field(QStringLiteral("الاسم"));
            // Qt's Tab chain follows the order in which widgets join the window, not their places
            // in the layout. Parenting by hand fixes the chain as name, search, save; the column
            // below then shows search on top. From search, Tab therefore goes on to save and skips
            // name. Left to the layout, name and search would join in the order shown.
            name->setParent(&page);
            QLineEdit *search = field(QStringLiteral("البحث"));
            search->setParent(&page);
            auto *save = new QPushButton(QStringLiteral("حفظ"), &page);
            column->addWidget(search);
            column->addWidget(name);
            column->addWidget(save);
        } else if (form == QLatin1String("side-column")) {
            auto *row = new QHBoxLayout(&page);
            auto *side = new QWidget;
            auto *sideColumn = new QVBoxLayout(side);
            sideColumn->addWidget(new QPushButton(QStringLiteral("لوحة التحكم")));
            sideColumn->addWidget(new QPushButton(QStringLiteral("الإحصائيات")));
            // The stretch keeps both buttons at the top, level with the body, so a reading line by
            // line across the page would mix the two columns.
            sideColumn->addStretch(1);
            auto *body = new QWidget;
            auto *bodyColumn = new QVBoxLayout(body);
            bodyColumn->addWidget(field(QStringLiteral("البحث")));
            bodyColumn->addWidget(new QPushButton(QStringLiteral("إضافة")));
            row->addWidget(side);
            row->addWidget(body);
        } else if (form == QLatin1String("left-out")) {
            auto *column = new QVBoxLayout(&page);
            column->addWidget(field(QStringLiteral("الاسم")));
            QLineEdit *hidden = field(QStringLiteral("مخفي"));
            column->addWidget(hidden);
            // An explicit hide lasts through page.show(), which shows only children that were not
            // hidden by hand.
            hidden->hide();
            QLineEdit *off = field(QStringLiteral("معطل"));
            column->addWidget(off);
            off->setEnabled(false);
            // A spin box holds a line edit of its own. Counted separately, it would add a stop
            // that the user never sees as a field.
            auto *spin = new QSpinBox;
            spin->setAccessibleName(QStringLiteral("الدرجة"));
            column->addWidget(spin);
            column->addWidget(new QPushButton(QStringLiteral("حفظ")));
        } else if (form == QLatin1String("grid")) {
            // Right to left, column 0 is the right one, so the order is الاسم, اللقب, then الهاتف,
            // العنوان.
            auto *grid = new QGridLayout(&page);
            grid->addWidget(field(QStringLiteral("الاسم")), 0, 0);
            grid->addWidget(field(QStringLiteral("اللقب")), 0, 1);
            grid->addWidget(field(QStringLiteral("الهاتف")), 1, 0);
            grid->addWidget(field(QStringLiteral("العنوان")), 1, 1);
        }
        // Layouts give the widgets their final places when the page is shown, and until then no
        // child counts as visible, so the order can only be read after this.
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // The list has to equal the one fault exactly. In late-top the step from الاسم back to
        // البحث is out of turn as well, yet only the first wrong step may be reported.
        const QStringList problems = SeftaTabOrder::problems(&page);
        if (fault.isEmpty())
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        else
            QCOMPARE(problems, QStringList{fault});
        // An empty problem list does not tell what was counted, so the order itself is looked at:
        // الاسم, the spin box and حفظ, with the spin box standing for its inner field.
        if (form == QLatin1String("left-out")) {
            const QList<QWidget *> order = SeftaTabOrder::readingOrder(&page);
            QCOMPARE(order.size(), 3);
            QVERIFY(qobject_cast<QSpinBox *>(order.at(1)));
        }
        // Index 2 comes right after the two side buttons, so the body starts only once the side
        // column is finished.
        if (form == QLatin1String("side-column"))
            QCOMPARE(SeftaTabOrder::describe(SeftaTabOrder::readingOrder(&page).at(2)), QStringLiteral("\"البحث\""));
    }

    // Left to right pages are read from the left.
    void leftToRightRows()
    {
        QWidget page;
        page.setLayoutDirection(Qt::LeftToRight);
        auto *row = new QHBoxLayout(&page);
        QLineEdit *a = field(QStringLiteral("first"));
        QLineEdit *b = field(QStringLiteral("second"));
        row->addWidget(a);
        row->addWidget(b);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Compares the widgets themselves, so this holds whatever text the check would use to
        // describe them.
        QCOMPARE(SeftaTabOrder::readingOrder(&page), (QList<QWidget *>{a, b}));
        QVERIFY(SeftaTabOrder::problems(&page).isEmpty());
    }
};

QTEST_MAIN(TestTabOrderCheck)
#include "test_tab_order_check.moc"
