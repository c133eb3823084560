#include "pages/students/student_page_parts.h"

#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"
#include "core/sefta_error.h"
#include "widgets/brand/sefta_screen_background.h"
#include "widgets/brand/sefta_watermark_card.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_message_bar.h"

#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace StudentPageParts {

Frame buildFrame(QWidget *page, const QString &title, bool scrolling)
{
    page->setLayoutDirection(Qt::RightToLeft);
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    Frame frame;
    frame.appBar = new SeftaAppBar(title);
    outer->addWidget(frame.appBar);

    auto *content = new QWidget;
    frame.column = new QVBoxLayout(content);
    frame.column->setContentsMargins(16, 12, 16, 16);
    frame.column->setSpacing(10);
    QWidget *body = content;
    if (scrolling) {
        auto *scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(content);
        scroll->viewport()->setAutoFillBackground(false);
        content->setAutoFillBackground(false);
        body = scroll;
    }
    outer->addWidget(new SeftaScreenBackground(body, 0.028, 1.0), 1);
    return frame;
}

void message(QWidget *page, const QString &text)
{
    if (page)
        SeftaMessageBar::show(page, text);
}

void closeWithMessage(QWidget *page, const QString &text)
{
    SeftaAppNavigator *nav = SeftaAppNavigator::of(page);
    if (nav && nav->currentPage() == page && nav->pop()) {
        if (QWidget *under = nav->currentPage())
            SeftaMessageBar::show(under, text);
        return;
    }
    message(page, text);
}

QWidget *card(QWidget *child, std::function<void()> onTap)
{
    return new SeftaWatermarkCard(child, QMargins(14, 12, 14, 12), Qt::white, std::nullopt, 16, std::move(onTap));
}

QLabel *boldLabel(const QString &text)
{
    auto *label = new QLabel(text);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    label->setWordWrap(true);
    return label;
}

QToolButton *actionButton(SeftaIcon icon, const QString &tooltip, const QColor &color, bool enabled,
                          std::function<void()> action)
{
    auto *b = new QToolButton;
    // Icons are drawn once per kind and colour: a register shows hundreds of these buttons.
    static QHash<QPair<int, QRgb>, QIcon> icons;
    const QColor shown = enabled ? color : QColor(0xFF94A3B8);
    const QPair<int, QRgb> iconKey(int(icon), shown.rgba());
    if (!icons.contains(iconKey))
        icons.insert(iconKey, SeftaIcons::icon(icon, shown));
    b->setIcon(icons.value(iconKey));
    b->setIconSize(QSize(21, 21));
    b->setToolTip(tooltip);
    b->setAccessibleName(tooltip);
    b->setFixedSize(42, 38);
    b->setEnabled(enabled);
    b->setAutoRaise(true);
    QObject::connect(b, &QToolButton::clicked, b, [action = std::move(action)] {
        if (action)
            action();
    });
    return b;
}

QCoro::Task<bool> confirm(QWidget *context, QString title, QString text, QString noText, QString yesText, bool danger)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("confirmDialog"));
    box->setLayoutDirection(Qt::RightToLeft);
    auto *layout = new QVBoxLayout(box);
    layout->addWidget(boldLabel(title));
    auto *body = new QLabel(text);
    body->setWordWrap(true);
    layout->addWidget(body);
    auto *row = new QHBoxLayout;
    auto *no = new QPushButton(noText);
    auto *yes = new QPushButton(yesText);
    no->setObjectName(QStringLiteral("confirmNo"));
    yes->setObjectName(QStringLiteral("confirmYes"));
    if (danger)
        yes->setStyleSheet(QStringLiteral("QPushButton { color: white; background: #dc2626; border-radius: 8px; padding: 6px 14px; }"));
    row->addStretch(1);
    row->addWidget(no);
    row->addWidget(yes);
    layout->addLayout(row);
    auto *modal = new SeftaModal(box);
    QObject::connect(yes, &QPushButton::clicked, modal, [modal] { modal->done(true); });
    QObject::connect(no, &QPushButton::clicked, modal, [modal] { modal->done(false); });
    SeftaModal::open(context, modal);
    const QVariant answer = co_await modal->waitForResult();
    co_return answer == QVariant(true);
}

void showCardDialog(QWidget *context, QWidget *card, int maxWidth)
{
    auto *box = new QWidget;
    box->setLayoutDirection(Qt::RightToLeft);
    auto *layout = new QVBoxLayout(box);
    auto *close = new QToolButton;
    close->setIcon(SeftaIcons::icon(SeftaIcon::Close, QColor(0xFF334155)));
    close->setToolTip(QStringLiteral("إغلاق"));
    layout->addWidget(close, 0, Qt::AlignLeft);
    layout->addWidget(card);
    auto *modal = new SeftaModal(box);
    modal->setMaximumContentWidth(maxWidth);
    QObject::connect(close, &QToolButton::clicked, modal, [modal] { modal->done(); });
    SeftaModal::open(context, modal);
}

QString errorText(const std::exception_ptr &error)
{
    return seftaErrorMessage(error);
}

} // namespace StudentPageParts
