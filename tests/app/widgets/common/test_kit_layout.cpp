// The page kit at the window's default, minimum and large sizes: a page on the kit frame (a busy button and a state
// view in its error state, a message on its bar) and the three dialogs (a destructive confirm, a text prompt that
// refused its answer, a choice of four with a long message). A dialog too high for a low window scrolls its body and
// keeps its title and buttons in view.
#include "page_layout_check.h"

#include "shell/sefta_modal.h"
#include "widgets/common/sefta_busy_button.h"
#include "widgets/common/sefta_choice_dialog.h"
#include "widgets/common/sefta_confirm_dialog.h"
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
    void kitPageLayout()
    {
        QWidget *page = kitPage();
        SeftaLayoutHost host(page);
        SeftaMessageBar::show(page, QStringLiteral("تم حفظ بيانات الطالب"), 60000);
        SEFTA_VERIFY_LAYOUT(page);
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
