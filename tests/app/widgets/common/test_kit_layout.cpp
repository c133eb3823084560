// The page kit at the window's default, minimum and large sizes: a page on the kit frame (a busy button and a state
// view in its error state, a message on its bar) and the three dialogs (a destructive confirm, a text prompt that
// refused its answer, a choice of four with a long message). A dialog too high for a low window scrolls its body and
// keeps its title and buttons in view.
#include "page_layout_check.h"

#include "shell/sefta_modal.h"
#include "widgets/common/sefta_busy_button.h"
#include "widgets/common/sefta_choice_dialog.h"
#include "widgets/brand/sefta_clamped_text.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/common/sefta_text_prompt.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

namespace {

QWidget *kitPage()
{
    auto *page = new QWidget;
    const SeftaPageFrame frame = SeftaPageFrame::build(page, QStringLiteral("سجل الطلاب"));
    auto *intro = new QLabel(QStringLiteral("طلاب الصف الخامس — الشعبة أ"));
    intro->setWordWrap(true);
    frame.column->addWidget(intro);
    frame.column->addWidget(new SeftaBusyButton(QStringLiteral("حفظ التغييرات")), 0, Qt::AlignLeft);
    auto *state = new SeftaStateView(new QLabel(QStringLiteral("القائمة")));
    state->showError(QStringLiteral("تعذر تحميل الطلاب: لا يوجد اتصال بالخادم"));
    state->setRetry([] {});
    frame.column->addWidget(state, 1);
    return page;
}

const QString longMessage = QStringLiteral("اختر الشعبة التي سينتقل إليها الطالب. ينقل الطالب مع سجل درجاته وحضوره، "
                                           "ويبقى سجله المالي في الشعبة القديمة إلى أن تراجعه الإدارة.");

SeftaModal *openDialog(QWidget *page, const QString &which)
{
    if (which == QLatin1String("confirm")) {
        SeftaConfirmDialogSpec spec{QStringLiteral("حذف الطالب"), longMessage, QStringLiteral("إلغاء"), QStringLiteral("حذف")};
        spec.destructive = true;
        return SeftaConfirmDialog::open(page, spec);
    }
    if (which == QLatin1String("prompt")) {
        SeftaTextPromptSpec spec;
        spec.title = QStringLiteral("رقم هاتف ولي الأمر");
        spec.message = longMessage;
        spec.label = QStringLiteral("رقم الهاتف");
        spec.initialText = QStringLiteral("12345");
        spec.check = [](const QString &) { return QStringLiteral("اكتب رقم هاتف صحيحاً من أحد عشر رقماً يبدأ بـ 07"); };
        SeftaModal *modal = SeftaTextPrompt::open(page, spec);
        modal->content()->findChild<QPushButton *>(QStringLiteral("confirm"))->click();
        return modal;
    }
    SeftaChoiceDialogSpec spec;
    spec.title = QStringLiteral("نقل الطالب");
    spec.message = longMessage;
    spec.choices = {{QStringLiteral("الشعبة أ")},
                    {QStringLiteral("الشعبة ب"), SeftaIcon::School},
                    {QStringLiteral("الشعبة ج (ممتلئة)"), std::nullopt, false},
                    {QStringLiteral("حذف من الصف"), std::nullopt, true, true}};
    return SeftaChoiceDialog::open(page, spec);
}

} // namespace

class TestKitLayout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { SeftaLayoutCheck::useProgramTheme(); }
    void kitPageLayout()
    {
        QWidget *page = kitPage();
        SeftaLayoutHost host(page);
        SeftaMessageBar::show(page, QStringLiteral("تم حفظ بيانات الطالب"), 60000);
        SEFTA_VERIFY_LAYOUT(page);
    }

    // A list page of the kit: list cards in the centred state view, one with a long title, one without its line and
    // one with a trailing badge; they fit every window size, show the texts they were given and tap.
    void listCardsPage()
    {
        auto *page = new QWidget;
        const SeftaPageFrame frame = SeftaPageFrame::build(page, QStringLiteral("اختر المدرسة"));
        SeftaStateView *state = nullptr;
        QVBoxLayout *list = nullptr;
        seftaCentredStateContent(frame, page, &state, &list, QMargins(16, 12, 16, 16), 10);
        QStringList tapped;
        auto *badge = new QLabel(QStringLiteral("12"));
        const QString longTitle = QStringLiteral("ثانوية الرافدين للبنين في مركز المحافظة قرب ساحة الاحتفالات الكبرى");
        QWidget *first = seftaListCard(SeftaIcon::School, longTitle, QStringLiteral("اضغط للمتابعة"), [&] { tapped << "first"; });
        QWidget *bare = seftaListCard(SeftaIcon::Person, QStringLiteral("الكيمياء"), QString(), [&] { tapped << "bare"; });
        QWidget *counted = seftaListCard(SeftaIcon::Groups, QStringLiteral("الشعبة أ"), QStringLiteral("اضغط لعرض الطلاب"),
                                         [&] { tapped << "counted"; }, badge);
        for (QWidget *card : {first, bare, counted})
            list->addWidget(card);
        SeftaLayoutHost host(page);
        SEFTA_VERIFY_LAYOUT(page);

        auto texts = [](QWidget *card) {
            QStringList out;
            for (const SeftaClampedText *t : card->findChildren<SeftaClampedText *>())
                out << t->text();
            return out;
        };
        QCOMPARE(texts(first), (QStringList{longTitle, QStringLiteral("اضغط للمتابعة")}));
        QCOMPARE(texts(bare), QStringList{QStringLiteral("الكيمياء")});
        QVERIFY(counted->isAncestorOf(badge));
        QVERIFY(badge->isVisible());
        QTest::mouseClick(bare, Qt::LeftButton, {}, bare->rect().center());
        QTest::mouseClick(counted, Qt::LeftButton, {}, counted->rect().center());
        QCOMPARE(tapped, (QStringList{"bare", "counted"}));
    }

    void dialogs_data()
    {
        QTest::addColumn<QString>("which");
        QTest::newRow("destructive confirm") << QStringLiteral("confirm");
        QTest::newRow("refused text prompt") << QStringLiteral("prompt");
        QTest::newRow("choice of four") << QStringLiteral("choice");
    }
    void dialogs()
    {
        QFETCH(QString, which);
        auto *page = new QWidget;
        SeftaLayoutHost host(page);
        SeftaModal *modal = openDialog(page, which);
        SEFTA_VERIFY_LAYOUT(modal->content());
        modal->done();
    }

    // In the smallest window the choice dialog's card fits the window, its title and cancel button show, and its
    // body scrolls down to the last choice.
    void choiceScrollsInALowWindow()
    {
        auto *page = new QWidget;
        SeftaLayoutHost host(page, QSize(480, 400));
        SeftaModal *modal = openDialog(page, QStringLiteral("choice"));
        SeftaLayoutCheck::settle();
        QWidget *card = modal->content();
        QVERIFY(modal->rect().contains(card->geometry()));
        auto *body = card->findChild<QScrollArea *>();
        QVERIFY(body);
        QVERIFY(body->verticalScrollBar()->maximum() > 0);
        auto *last = card->findChild<QPushButton *>(QStringLiteral("choice3"));
        body->ensureWidgetVisible(last);
        SeftaLayoutCheck::settle();
        const QRect shown(last->mapTo(body->viewport(), QPoint(0, 0)), last->size());
        QVERIFY(body->viewport()->rect().contains(shown));
        auto *cancel = card->findChild<QPushButton *>(QStringLiteral("cancel"));
        QVERIFY(card->rect().contains(QRect(cancel->mapTo(card, QPoint(0, 0)), cancel->size())));
        modal->done();
    }
};

QTEST_MAIN(TestKitLayout)
#include "test_kit_layout.moc"
