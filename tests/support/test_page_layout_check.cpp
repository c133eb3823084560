// The layout check itself: it finds a squeezed field, a button outside the window, a clipped label, text cut short,
// a scroll area that cannot bring its content into view, a window that cannot take its size and a drop-down without a
// name, and passes a page that scrolls what does not fit.
#include "page_layout_check.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

// A window with a column of widgets; the column scrolls when `scrolling`.
struct Window
{
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = nullptr;

    explicit Window(bool scrolling)
    {
        auto *outer = new QVBoxLayout(window.get());
        outer->setContentsMargins(0, 0, 0, 0);
        if (!scrolling) {
            column = outer;
            return;
        }
        auto *content = new QWidget;
        column = new QVBoxLayout(content);
        scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setWidget(content);
        outer->addWidget(scroll);
    }
};

using Build = std::function<void(Window &)>;

void form(Window &w, int rows)
{
    for (int i = 0; i < rows; ++i) {
        w.column->addWidget(new QLabel(QStringLiteral("الاسم الكامل للطالب %1").arg(i)));
        w.column->addWidget(new QLineEdit);
    }
    w.column->addWidget(new QPushButton(QStringLiteral("حفظ")));
}

struct Case
{
    bool scrolling;
    Build build;
};

const QList<Case> &cases()
{
    static const QList<Case> all{
        // 0: a long form in a scroll area: everything reachable at every size.
        {true, [](Window &w) { form(w, 20); }},
        // 1: a line edit held lower than its text needs.
        {true, [](Window &w) {
             auto *edit = new QLineEdit(QStringLiteral("أحمد"));
             edit->setFixedHeight(12);
             w.column->addWidget(edit);
         }},
        // 2: a button placed below what a 480x400 window shows, outside any scroll area.
        {false, [](Window &w) {
             auto *button = new QPushButton(QStringLiteral("تسجيل الدخول"), w.window.get());
             button->setGeometry(20, 600, 200, 40);
             button->show();
         }},
        // 3: a label wider than the box it lies in.
        {true, [](Window &w) {
             auto *box = new QFrame;
             box->setFixedSize(120, 40);
             auto *label = new QLabel(QStringLiteral("تعذر تسجيل الدخول، تحقق من كلمة المرور"), box);
             label->setObjectName(QStringLiteral("error"));
             label->setGeometry(0, 0, 400, 30);
             w.column->addWidget(box);
         }},
        // 4: a one-line label held narrower than its text.
        {true, [](Window &w) {
             auto *label = new QLabel(QStringLiteral("اسم المستخدم أو البريد الإلكتروني للحساب"));
             label->setMinimumWidth(1);
             label->setMaximumWidth(60);
             w.column->addWidget(label);
         }},
        // 5: the same label cut short on purpose, with its ellipsis: fine.
        {true, [](Window &w) {
             auto *label = new QLabel(QStringLiteral("اسم المستخدم…"));
             label->setMinimumWidth(1);
             label->setMaximumWidth(30);
             w.column->addWidget(label);
         }},
        // 6: a word-wrapped label held to one line's height.
        {true, [](Window &w) {
             auto *label = new QLabel(QStringLiteral("هذا نص طويل يلتف على عدة أسطر لأنه أطول بكثير من عرض النافذة "
                                                     "الضيقة التي يظهر فيها، ولا بد أن تظهر سطوره كلها.").repeated(3));
             label->setWordWrap(true);
             label->setFixedHeight(label->fontMetrics().height());
             w.column->addWidget(label);
         }},
        // 7: content wider than a scroll area that cannot scroll sideways.
        {true, [](Window &w) {
             w.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
             auto *row = new QWidget;
             auto *h = new QHBoxLayout(row);
             h->addSpacing(700);
             auto *button = new QPushButton(QStringLiteral("طباعة"));
             h->addWidget(button);
             w.column->addWidget(row);
         }},
        // 8: a fixed header taking the window's height, so the scroll area under it has no room at 480x400.
        {false, [](Window &w) {
             auto *header = new QLabel(QStringLiteral("سفتا"));
             header->setMinimumHeight(390);
             w.column->addWidget(header);
             auto *content = new QWidget;
             auto *inner = new QVBoxLayout(content);
             inner->addWidget(new QLineEdit);
             inner->addWidget(new QPushButton(QStringLiteral("دخول")));
             auto *scroll = new QScrollArea;
             scroll->setWidgetResizable(true);
             scroll->setWidget(content);
             scroll->setMinimumHeight(1);
             w.column->addWidget(scroll);
         }},
        // 9: a multi-line field held lower than one line.
        {true, [](Window &w) {
             auto *notes = new QPlainTextEdit;
             notes->setFixedHeight(14);
             w.column->addWidget(notes);
         }},
        // 10: a drop-down with nothing saying what it chooses (a reader would say only its entry).
        {true, [](Window &w) {
             auto *box = new QComboBox;
             box->setObjectName(QStringLiteral("day"));
             box->addItems({QStringLiteral("الأحد"), QStringLiteral("الاثنين")});
             w.column->addWidget(box);
         }},
        // 11: drop-downs labelled by a form row and by a caption before them.
        {true, [](Window &w) {
             auto *form = new QFormLayout;
             auto *grade = new QComboBox;
             grade->addItems({QStringLiteral("الأول"), QStringLiteral("الثاني")});
             form->addRow(QStringLiteral("الصف"), grade);
             w.column->addLayout(form);
             w.column->addWidget(new QLabel(QStringLiteral("المدرسة")));
             auto *school = new QComboBox;
             school->addItem(QStringLiteral("مدرسة النور"));
             w.column->addWidget(school);
         }},
    };
    return all;
}

} // namespace

class TestPageLayoutCheck : public QObject
{
    Q_OBJECT
private slots:
    void findsProblems_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("expected");   // a part of the problem's line; empty: no problem at all
        const QSize small(480, 400), normal(1280, 720), large(1920, 1080);
        QTest::newRow("scrolling form, small") << 0 << small << QString();
        QTest::newRow("scrolling form, default") << 0 << normal << QString();
        QTest::newRow("scrolling form, large") << 0 << large << QString();
        QTest::newRow("squeezed line edit") << 1 << normal << QStringLiteral("QLineEdit \"أحمد\" is 12 high");
        QTest::newRow("button below the window") << 2 << small << QStringLiteral("QPushButton \"تسجيل الدخول\" is cut off by the window");
        QTest::newRow("button inside a large window") << 2 << large << QString();
        QTest::newRow("clipped label") << 3 << normal << QStringLiteral("QLabel#error");
        QTest::newRow("label cut short") << 4 << normal << QStringLiteral("below its text's size");
        QTest::newRow("label elided on purpose") << 5 << normal << QString();
        QTest::newRow("wrapped label too low") << 6 << small << QStringLiteral("its wrapped text needs");
        QTest::newRow("no sideways scrolling") << 7 << small << QStringLiteral("cannot scroll sideways");
        QTest::newRow("content wider than the view") << 7 << small << QStringLiteral("QScrollArea scrolls sideways");
        QTest::newRow("scroll area without room") << 8 << small << QStringLiteral("larger than the view of its scroll area");
        QTest::newRow("multi-line field below a line") << 9 << normal << QStringLiteral("QPlainTextEdit is squeezed");
        QTest::newRow("drop-down without a label") << 10 << normal << QStringLiteral("QComboBox#day is a drop-down without a name");
        QTest::newRow("labelled drop-downs") << 11 << normal << QString();
    }
    void findsProblems()
    {
        QFETCH(int, index);
        QFETCH(QSize, size);
        QFETCH(QString, expected);
        Window window(cases().at(index).scrolling);
        cases().at(index).build(window);
        const QStringList found = SeftaLayoutCheck::problems(window.window.get(), size);
        if (expected.isEmpty()) {
            QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
            return;
        }
        bool named = false;
        for (const QString &problem : found)
            named = named || problem.contains(expected);
        QVERIFY2(named, qPrintable(QStringLiteral("expected \"%1\" among:\n%2").arg(expected, found.join(QLatin1Char('\n')))));
    }

    // A window whose layout needs more than the size asked cannot take it, and says so.
    void windowThatCannotShrink()
    {
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *tall = new QPushButton(QStringLiteral("متابعة"));
        tall->setMinimumHeight(600);
        column->addWidget(tall);
        const QStringList found = SeftaLayoutCheck::problems(&window, QSize(480, 400));
        QVERIFY(!found.isEmpty());
        QVERIFY2(found.first().contains(QStringLiteral("the window cannot take 480x400")), qPrintable(found.join('\n')));
    }

    // The program's frame: the page lies in the content (at most 1440 px wide) and is checked there; a column of
    // fields that does not scroll is squeezed only in the small window, and the wrapper names that size.
    void hostAndStandardSizes()
    {
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        for (int i = 0; i < 9; ++i)
            column->addWidget(new QLineEdit(QStringLiteral("حقل %1").arg(i)));   // more than 400 px without scrolling
        SeftaLayoutHost host(page);
        QVERIFY(host.navigator());
        QCOMPARE(host.page(), page);
        QCOMPARE(host.page()->window(), host.window());
        QVERIFY(SeftaLayoutCheck::problems(page, QSize(1920, 1080)).isEmpty());
        QCOMPARE(page->width(), 1440);
        const QStringList found = SeftaLayoutCheck::problemsAtStandardSizes(page);
        QVERIFY(!found.isEmpty());
        for (const QString &problem : found)
            QVERIFY2(problem.startsWith(QStringLiteral("480x400: ")), qPrintable(problem));
    }
};

QTEST_MAIN(TestPageLayoutCheck)
#include "test_page_layout_check.moc"
