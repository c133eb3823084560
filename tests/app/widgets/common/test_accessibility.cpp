// Names and roles for screen readers: a tappable card is a button named by its texts and pressed by the reader's
// action; a card without an action and a plain widget keep Qt's own; a symbol button takes its tooltip; a field
// without a name takes its placeholder or the caption before it.

#include "widgets/brand/pro_card.h"
#include "widgets/brand/sefta_clamped_text.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/brand/sefta_watermark_card.h"
#include "widgets/admin/admin_elided_lines.h"
#include "widgets/common/sefta_accessibility.h"

#include <QAccessible>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <algorithm>

// Each test builds its page on the stack, and the layouts hand the widgets to that page, so they
// are deleted with it. The interfaces asked from QAccessible belong to Qt and must not be deleted
// or used after their widget is gone.
class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    // Runs before the other slots, so they all have the names and roles in place. The second call
    // makes the whole run prove that a repeated install changes no result.
    void initTestCase() { SeftaAccessibility::install(); SeftaAccessibility::install(); }

    void tappableCardsAreNamedButtons()
    {
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        // Both cards count here with different steps: the watermark card adds 1 and the tile adds
        // 10. The totals 1 and then 11 show which action ran and that it ran once.
        int taps = 0;
        auto *inner = new QWidget;
        auto *lines = new QVBoxLayout(inner);
        lines->addWidget(new QLabel(QStringLiteral("محمد أحمد")));
        lines->addWidget(new QLabel(QStringLiteral("لا توجد ملاحظات")));
        auto *card = new SeftaWatermarkCard(inner, QMargins(14, 12, 14, 12), Qt::white, std::nullopt, 16, [&taps] { ++taps; });
        column->addWidget(card);
        auto *still = new QWidget;
        (new QVBoxLayout(still))->addWidget(new QLabel(QStringLiteral("عنوان")));
        // The empty action is the only thing that sets this card apart from a tappable one; its
        // label alone must not make it a button.
        auto *plain = new SeftaWatermarkCard(still, QMargins(), Qt::white, std::nullopt, 16, {});
        column->addWidget(plain);
        auto *tile = new ProCard(SeftaIcon::Groups, QStringLiteral("الطلاب"), QStringLiteral("الشعب الدراسية"), [&taps] { taps += 10; });
        column->addWidget(tile);
        page.show();

        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(card);
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::Button);
        // The two labels inside the card are joined in their layout order with " - " between them.
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("محمد أحمد - لا توجد ملاحظات"));
        QVERIFY(a->actionInterface());
        QVERIFY(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        // The count is compared right after this call with no event loop in between, so the press
        // has to reach the card's action directly.
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(taps, 1);
        // A card that acts as a button must also be reachable with the Tab key, not only by the
        // reader's action.
        QVERIFY(card->focusPolicy() & Qt::TabFocus);

        QAccessibleInterface *t = QAccessible::queryAccessibleInterface(tile);
        QCOMPARE(t->role(), QAccessible::Button);
        // The tile is read by its title alone; its second text is not joined on as it is for the
        // watermark card.
        QCOMPARE(t->text(QAccessible::Name), QStringLiteral("الطلاب"));
        t->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(taps, 11);

        QVERIFY(QAccessible::queryAccessibleInterface(plain)->role() != QAccessible::Button);
    }

    void controlsWithoutANameGetOne()
    {
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        auto *menu = new QToolButton;
        // A lone symbol tells a reader nothing, so here the tooltip has to win over the button's
        // own text.
        menu->setText(QStringLiteral("⋮"));
        menu->setToolTip(QStringLiteral("خيارات الشعبة"));
        column->addWidget(menu);
        auto *labelled = new QToolButton;
        labelled->setText(QStringLiteral("حفظ"));
        labelled->setToolTip(QStringLiteral("يحفظ الآن"));
        column->addWidget(labelled);
        column->addWidget(new QLabel(QStringLiteral("الدرجة")));
        // The spin box has no placeholder, so the label just before it in the column is its only
        // source of a name.
        auto *mark = new QSpinBox;
        column->addWidget(mark);
        // What stands before this field is the spin box and not a label, so the search falls
        // through to the placeholder.
        auto *search = new QLineEdit;
        search->setPlaceholderText(QStringLiteral("ابحث عن طالب"));
        column->addWidget(search);
        column->addWidget(new QLabel(QStringLiteral("اسم الصف")));
        // Has both a caption and a placeholder, which settles their order: the caption wins.
        auto *captioned = new QLineEdit;
        captioned->setPlaceholderText(QStringLiteral("مثال: الرابع الأدبي"));
        column->addWidget(captioned);
        auto *clearable = new QLineEdit;
        // Qt makes the clear button as a child of the field. It carries an icon and no text, so it
        // needs a name of its own.
        clearable->setClearButtonEnabled(true);
        clearable->setText(QStringLiteral("سائق"));
        column->addWidget(clearable);
        auto *named = new QLineEdit;
        // A name set by the code is kept as it is.
        named->setAccessibleName(QStringLiteral("الاسم"));
        column->addWidget(named);
        // The names are read straight after show() without running the event loop, so they must be
        // in place by the time it returns.
        page.show();
        QCOMPARE(menu->accessibleName(), QStringLiteral("خيارات الشعبة"));
        QCOMPARE(labelled->accessibleName(), QString());   // its own text names it
        QCOMPARE(mark->accessibleName(), QStringLiteral("الدرجة"));
        QCOMPARE(search->accessibleName(), QStringLiteral("ابحث عن طالب"));
        QCOMPARE(captioned->accessibleName(), QStringLiteral("اسم الصف"));   // the caption, not the example
        QCOMPARE(named->accessibleName(), QStringLiteral("الاسم"));
        // QLineEdit gives no access to its clear button, so it is looked for among the field's
        // child buttons.
        const QList<QAbstractButton *> inner = clearable->findChildren<QAbstractButton *>();
        QVERIFY(std::any_of(inner.begin(), inner.end(),
                            [](QAbstractButton *clear) { return clear->accessibleName() == QStringLiteral("مسح النص"); }));
        QCOMPARE(QAccessible::queryAccessibleInterface(menu)->text(QAccessible::Name), QStringLiteral("خيارات الشعبة"));
    }

    // Every way a form labels a drop-down names it to a reader by what it chooses; its current entry is its value (Qt's
    // own drop-down reads the entry as its name on Linux).
    void dropDownsReadTheirLabelNotTheirEntry_data()
    {
        // "way" picks the branch that builds the form, and "name" is what the reader must say. A
        // way that matches no branch ends in the last else and is built like "own".
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("name");
        QTest::newRow("buddy label") << "buddy" << QStringLiteral("اليوم");
        QTest::newRow("form row") << "form" << QStringLiteral("الصف");
        QTest::newRow("form row with a colon") << "formColon" << QStringLiteral("الشعبة");
        QTest::newRow("caption before it") << "caption" << QStringLiteral("المدرسة");
        QTest::newRow("caption in a nested body") << "nested" << QStringLiteral("نوع التسديد");
        QTest::newRow("caption row with an icon") << "captionRow" << QStringLiteral("الشعبة");
        QTest::newRow("tooltip") << "tooltip" << QStringLiteral("حالة الطالب");
        QTest::newRow("placeholder") << "placeholder" << QStringLiteral("اختر المادة");
        QTest::newRow("own name") << "own" << QStringLiteral("المحاسب المستلم");
    }
    void dropDownsReadTheirLabelNotTheirEntry()
    {
        QFETCH(QString, way);
        QFETCH(QString, name);
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        auto *box = new QComboBox;
        // Filling an empty box makes its first entry current, so a reader that took the entry as
        // the name would say the first day and fail each row.
        box->addItems({QStringLiteral("الأحد"), QStringLiteral("الاثنين")});
        if (way == QLatin1String("buddy")) {
            auto *row = new QHBoxLayout;
            // The & marks the shortcut letter and must not be read: "ال&يوم" becomes "اليوم".
            auto *label = new QLabel(QStringLiteral("ال&يوم"));
            label->setBuddy(box);
            row->addWidget(box);
            row->addWidget(new QLabel(QStringLiteral("ملاحظة")));
            // The buddy label comes after the box, with an unrelated label between them, so only
            // the buddy link can give the right name and not the position.
            row->addWidget(label);
            column->addLayout(row);
        } else if (way == QLatin1String("form") || way == QLatin1String("formColon")) {
            auto *form = new QFormLayout;
            // The row above has a label of its own, which must not be taken for the drop-down's.
            form->addRow(QStringLiteral("المدرسة"), new QLineEdit);
            // The colon belongs to the look of the form and is dropped from the name: "الشعبة:" is
            // read as "الشعبة".
            form->addRow(way == QLatin1String("form") ? QStringLiteral("الصف") : QStringLiteral("الشعبة:"), box);
            column->addLayout(form);
        } else if (way == QLatin1String("caption")) {
            column->addWidget(new QLabel(QStringLiteral("المدرسة")));
            column->addWidget(box);
        } else if (way == QLatin1String("nested")) {
            auto *card = new QWidget;
            auto *cardColumn = new QVBoxLayout(card);
            auto *body = new QVBoxLayout;
            // The caption and the box sit in a layout inside the card's layout, so looking only at
            // the card's outer layout would not find them.
            cardColumn->addLayout(body);
            body->addWidget(new QLabel(QStringLiteral("نوع التسديد")));
            body->addWidget(box);
            column->addWidget(card);
        } else if (way == QLatin1String("captionRow")) {
            auto *line = new QHBoxLayout;
            auto *icon = new QLabel;
            // This label holds a picture and no text. The search has to pass over it to the text
            // label, and into the row layout that stands before the box.
            icon->setPixmap(QPixmap(16, 16));
            line->addWidget(icon);
            line->addWidget(new QLabel(QStringLiteral("الشعبة")), 1);
            column->addLayout(line);
            column->addWidget(box);
        } else if (way == QLatin1String("tooltip")) {
            box->setToolTip(QStringLiteral("حالة الطالب"));
            column->addWidget(box);
        } else if (way == QLatin1String("placeholder")) {
            box->setPlaceholderText(QStringLiteral("اختر المادة"));
            // Filling the box chose entry 0. With -1 nothing is chosen, so the placeholder is what
            // the box shows and its current text is empty.
            box->setCurrentIndex(-1);
            column->addWidget(box);
        } else {
            box->setAccessibleName(QStringLiteral("المحاسب المستلم"));
            column->addWidget(box);
        }
        // A label after the drop-down names nothing.
        column->addWidget(new QLabel(QStringLiteral("ملاحظة الصفحة")));
        // Asked before the page is shown: the name comes from the way the form is built and needs
        // no visible window.
        QCOMPARE(SeftaAccessibility::dropDownName(box), name);
        page.show();
        QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(box);
        QCOMPARE(reader->role(), QAccessible::ComboBox);
        QCOMPARE(reader->text(QAccessible::Name), name);
        // In the placeholder row both sides are empty; in the other rows this is the first entry.
        QCOMPARE(reader->text(QAccessible::Value), box->currentText());
        // Moves from the first entry to the second on the same interface: the value must follow
        // and the name must stay. The placeholder row keeps its state with no entry chosen.
        if (way != QLatin1String("placeholder")) {
            box->setCurrentIndex(1);
            QCOMPARE(reader->text(QAccessible::Name), name);
            QCOMPARE(reader->text(QAccessible::Value), QStringLiteral("الاثنين"));
        }
    }

    // The reader's drop-down still opens its list, and shows the list (and an editable one's field) as its children.
    void dropDownKeepsItsListAndActions()
    {
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        column->addWidget(new QLabel(QStringLiteral("الصف")));
        auto *box = new QComboBox;
        box->addItems({QStringLiteral("الأول"), QStringLiteral("الثاني")});
        column->addWidget(box);
        page.show();
        // The list opens as a popup over this window, so the window has to be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(box);
        QCOMPARE(reader->childCount(), 1);
        // A box that cannot be edited has one child, the list, and indexOfChild must give back the
        // same position that child() was asked with.
        QCOMPARE(reader->child(0)->object(), box->view());
        QCOMPARE(reader->indexOfChild(reader->child(0)), 0);
        QVERIFY(reader->state().expandable);
        QVERIFY(!reader->state().expanded);
        QVERIFY(reader->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
        // The same action works as a switch: the first call opens the list and the next one closes
        // it. The visibility is polled because a popup may need the event loop to appear or go.
        reader->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        QTRY_VERIFY(box->view()->isVisible());
        QVERIFY(reader->state().expanded);
        reader->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        QTRY_VERIFY(!box->view()->isVisible());

        box->setEditable(true);
        // "الثالث" is not in the list, so the value can only come from the edit field and not from
        // an entry.
        box->setEditText(QStringLiteral("الثالث"));
        // The field is added after the list, so the list keeps index 0 and the field takes index
        // 1. The interface made before setEditable() must notice the change.
        QCOMPARE(reader->childCount(), 2);
        QCOMPARE(reader->child(1)->object(), box->lineEdit());
        QCOMPARE(reader->text(QAccessible::Value), QStringLiteral("الثالث"));
        QCOMPARE(reader->text(QAccessible::Name), QStringLiteral("الصف"));
    }

    // A note of several lines takes the caption before it or its placeholder; a read-only text keeps Qt's own.
    void multiLineFieldsGetAName()
    {
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        column->addWidget(new QLabel(QStringLiteral("ملاحظات")));
        auto *note = new QPlainTextEdit;
        column->addWidget(note);
        // The widget before this one is the other text field and not a label, so the placeholder
        // is used.
        auto *hinted = new QTextEdit;
        hinted->setPlaceholderText(QStringLiteral("اكتب الرسالة"));
        column->addWidget(hinted);
        column->addWidget(new QLabel(QStringLiteral("النص")));
        auto *shown = new QTextEdit;
        // Set before the page is shown, when names are given out. The caption just before it would
        // otherwise name it, as it does for the first note.
        shown->setReadOnly(true);
        column->addWidget(shown);
        page.show();
        QCOMPARE(note->accessibleName(), QStringLiteral("ملاحظات"));
        QCOMPARE(hinted->accessibleName(), QStringLiteral("اكتب الرسالة"));
        QCOMPARE(shown->accessibleName(), QString());
    }

    // A control drawn by hand and marked tappable is a button pressed by the reader's action (its Return key); a
    // hand-drawn text of a card is read whole.
    void handDrawnControls()
    {
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        auto *tile = new ReturnCounter;
        // Done before the reader's interface is first asked for. A plain QWidget has no role of a
        // button, so the mark is what gives it one.
        SeftaAccessibility::markTappable(tile);
        // The tile has no labels inside to take a name from, so it is named by hand.
        tile->setAccessibleName(QStringLiteral("المدارس"));
        tile->setFocusPolicy(Qt::StrongFocus);
        column->addWidget(tile);
        auto *lines = new AdminElidedLines(QStringLiteral("شركة الرافدين للتعليم"), 1);
        column->addWidget(lines);
        page.show();
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(tile);
        QCOMPARE(a->role(), QAccessible::Button);
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("المدارس"));
        // The press arrives as a Return key in keyPressEvent(), so a hand-drawn control has to
        // handle that key to work for readers.
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(tile->presses, 1);
        QCOMPARE(QAccessible::queryAccessibleInterface(lines)->text(QAccessible::Name), QStringLiteral("شركة الرافدين للتعليم"));
        // The name must follow the new text, so it cannot be a copy taken when the widget was
        // made.
        lines->setText(QStringLiteral("اسم آخر"));
        QCOMPARE(QAccessible::queryAccessibleInterface(lines)->text(QAccessible::Name), QStringLiteral("اسم آخر"));
    }

    // A list card's title and line are drawn by hand and cut after two lines: the card is read by the whole texts,
    // and each text is a text to readers.
    void listCardsWithDrawnTexts()
    {
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        int taps = 0;
        const QString school = QStringLiteral("مدرسة النور الأهلية للبنين والبنات في البصرة، فرع العشار الجديد قرب الجسر");
        QWidget *card = seftaListCard(SeftaIcon::School, school, QStringLiteral("اضغط للمتابعة"), [&taps] { ++taps; });
        column->addWidget(card);
        // At 200 wide the long school name cannot fit on its lines, yet the checks below expect it
        // in full: names come from the whole text, not from what is drawn.
        page.resize(200, 400);
        page.show();
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(card);
        QCOMPARE(a->role(), QAccessible::Button);
        QCOMPARE(a->text(QAccessible::Name), school + QStringLiteral(" - اضغط للمتابعة"));
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(taps, 1);
        const QList<SeftaClampedText *> texts = card->findChildren<SeftaClampedText *>();
        // The card has exactly two such texts, and findChildren() gives the title first. The
        // checks below rely on that order.
        QCOMPARE(texts.size(), 2);
        QAccessibleInterface *title = QAccessible::queryAccessibleInterface(texts.first());
        QCOMPARE(title->role(), QAccessible::StaticText);
        QCOMPARE(title->text(QAccessible::Name), school);
        // Both interfaces were asked for before this change. The title's name and the card's
        // joined name must still follow it, so each is worked out when it is read.
        texts.first()->setText(QStringLiteral("مدرسة أخرى"));
        QCOMPARE(title->text(QAccessible::Name), QStringLiteral("مدرسة أخرى"));
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("مدرسة أخرى - اضغط للمتابعة"));
    }

private:
    // Stands in for a hand-drawn control. The tests above can use it although it is declared
    // later, since member function bodies see the whole class.
    class ReturnCounter : public QWidget
    {
    public:
        int presses = 0;

    protected:
        void keyPressEvent(QKeyEvent *event) override
        {
            // Only the main Return key counts; the keypad's Enter is a different key in Qt and
            // leaves the count alone.
            if (event->key() == Qt::Key_Return)
                ++presses;
        }
    };
};

// Makes the application object that widgets need and runs the slots in the order they are
// declared. The moc file is included after it because the Q_OBJECT class lives in a .cpp file.
QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
