#include "widgets/common/sefta_layout_kit.h"

#include "style/sefta_theme.h"
#include "widgets/brand/sefta_clamped_text.h"
#include "widgets/brand/sefta_icon_badge.h"
#include "widgets/brand/sefta_watermark_card.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_state_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

void seftaClearLayout(QLayout *layout)
{
    if (!layout)
        return;
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        // A nested layout is its own item: emptied, then deleted once.
        if (QLayout *nested = item->layout()) {
            seftaClearLayout(nested);
            delete nested;
            continue;
        }
        delete item;
    }
}

QLabel *seftaTextLabel(const QString &text, QWidget *parent, int size, QFont::Weight weight, const QString &colour)
{
    auto *label = new QLabel(text, parent);
    label->setFont(SeftaTheme::font(size, weight));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    if (!colour.isEmpty())
        label->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
    return label;
}

QString seftaFittingText(const QString &text, int maxChars, int run)
{
    QString shown = text.size() > maxChars ? text.left(maxChars).trimmed() + QChar(0x2026) : text;
    if (run <= 0)
        return shown;
    QString out;
    out.reserve(shown.size() + shown.size() / run);
    int current = 0;
    for (const QChar c : shown) {
        if (c.isSpace() || c == QChar(0x200B)) {
            current = 0;
        } else if (++current > run) {
            out.append(QChar(0x200B));
            current = 1;
        }
        out.append(c);
    }
    return out;
}

void seftaFitLongText(QLabel *label, int maxChars, int run)
{
    if (!label)
        return;
    const QString text = label->text();
    label->setWordWrap(true);
    const QString shown = seftaFittingText(text, maxChars, run);
    if (shown == text)
        return;
    label->setText(shown);
    if (label->toolTip().isEmpty())
        label->setToolTip(text.left(4000));
}

namespace {

void scrollIntoViewNow(QWidget *widget)
{
    // Lay out from the window down, so a line shown a moment ago has its place before the areas are moved.
    QList<QWidget *> chain;
    for (QWidget *w = widget; w; w = w->parentWidget())
        chain.prepend(w);
    for (QWidget *w : std::as_const(chain))
        if (QLayout *l = w->layout())
            l->activate();
    for (QWidget *w = widget->parentWidget(); w; w = w->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(w); area && area->widget() && area->widget()->isAncestorOf(widget))
            area->ensureWidgetVisible(widget, 8, 8);
}

} // namespace

void seftaScrollIntoView(QWidget *widget)
{
    if (!widget)
        return;
    scrollIntoViewNow(widget);
    QPointer<QWidget> guard(widget);
    QTimer::singleShot(0, widget, [guard] {
        if (guard && guard->isVisible())
            scrollIntoViewNow(guard);
    });
}

QWidget *seftaCard(QWidget *parent, QVBoxLayout **column, const QString &objectName, const QString &background, const QString &border)
{
    auto *card = new QWidget(parent);
    card->setObjectName(objectName);
    card->setAttribute(Qt::WA_StyledBackground, true);
    card->setStyleSheet(
        QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 16px; }").arg(objectName, background, border));
    auto *inner = new QVBoxLayout(card);
    inner->setContentsMargins(14, 12, 14, 12);
    inner->setSpacing(6);
    if (column)
        *column = inner;
    return card;
}

QWidget *seftaSpinnerPane(const QString &barObjectName)
{
    auto *pane = new QWidget;
    auto *column = new QVBoxLayout(pane);
    auto *spinner = new QProgressBar(pane);
    if (!barObjectName.isEmpty())
        spinner->setObjectName(barObjectName);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    column->addStretch(1);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return pane;
}

QWidget *seftaListCard(SeftaIcon icon, const QString &title, const QString &line, std::function<void()> onTap, QWidget *trailing)
{
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new SeftaIconBadge(icon, SeftaTheme::colorScheme().primary, 40, box));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleText = new SeftaClampedText(title, 2, box);
    titleText->setFont(SeftaTheme::font(15, QFont::Bold));
    texts->addWidget(titleText);
    if (!line.isEmpty()) {
        auto *sub = new SeftaClampedText(line, 2, box);
        sub->setFont(SeftaTheme::font(13));
        sub->setColor(QColor(0x6B, 0x72, 0x80));
        texts->addWidget(sub);
    }
    row->addLayout(texts, 1);
    if (trailing)
        row->addWidget(trailing);
    auto *chevron = new QLabel(box);
    chevron->setPixmap(SeftaIcons::pixmap(SeftaIcon::ChevronStart, 20, QColor(0x9A, 0xA3, 0xB2)));
    row->addWidget(chevron);
    return new SeftaWatermarkCard(box, QMargins(14, 12, 14, 12), Qt::white, std::nullopt, 16, std::move(onTap));
}

SeftaStateView *seftaCentredState(const SeftaPageFrame &frame, QWidget *page, QWidget *content)
{
    auto *state = new SeftaStateView(content, page);
    state->setMaximumWidth(760);
    auto *centre = new QHBoxLayout;
    centre->addWidget(state, 1);
    frame.column->addLayout(centre);
    frame.column->addStretch(1);
    return state;
}

QWidget *seftaCentredStateContent(const SeftaPageFrame &frame, QWidget *page, SeftaStateView **state, QVBoxLayout **column,
                                  QMargins margins, int spacing)
{
    auto *content = new QWidget;
    *column = new QVBoxLayout(content);
    (*column)->setContentsMargins(margins);
    (*column)->setSpacing(spacing);
    *state = seftaCentredState(frame, page, content);
    return content;
}

QScrollArea *seftaVerticalScroll(QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

QScrollArea *seftaCentredStateList(int maxWidth, int spacing, QMargins margins, SeftaStateView **state,
                                   QVBoxLayout **list, QWidget *parent)
{
    auto *content = new QWidget;
    auto *centre = new QHBoxLayout(content);
    centre->setContentsMargins(0, 0, 0, 0);
    auto *column = new QWidget(content);
    column->setMaximumWidth(maxWidth);
    centre->addWidget(column, 1);
    *list = new QVBoxLayout(column);
    (*list)->setContentsMargins(0, 0, 0, 0);
    (*list)->setSpacing(spacing);
    (*list)->addStretch(1);
    *state = new SeftaStateView(content);

    auto *body = new QWidget;
    auto *outer = new QVBoxLayout(body);
    outer->setContentsMargins(margins);
    outer->addWidget(*state);
    QScrollArea *scroll = seftaVerticalScroll(parent);
    scroll->setWidget(body);
    return scroll;
}

QStringList seftaShownTexts(const QWidget *root)
{
    QStringList out;
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            out << label->text();
    return out;
}
