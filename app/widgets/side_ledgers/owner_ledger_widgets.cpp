/*
 * Builds the pieces that the ledger pages put together: card rows, icon buttons, an empty notice,
 * headings, a content column and a button floating over a page. Icon colours are taken from the
 * theme once, at building, while a card row reads its ground colour again at every paint. The
 * floating button positions itself: it filters the events of its page and of the page's message
 * bar, and a relevant change queues place(), which works out the corner afresh from the current
 * geometry.
 */
#include "widgets/side_ledgers/owner_ledger_widgets.h"

#include "style/sefta_look.h"

#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace OwnerLedgerWidgets {

namespace {

// Gap in pixels from the floating button to the page's side and bottom edges.
constexpr int kFloatingMargin = 20;

QLabel *avatar(SeftaIcon icon, QWidget *parent)
{
    const SeftaColorScheme scheme = SeftaTheme::colorScheme();
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("avatar"));
    label->setFixedSize(44, 44);
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(SeftaIcons::pixmap(icon, 22, scheme.primary));
    SeftaLook::set(label, SeftaBox().ground(scheme.primaryContainer).radius(SeftaRadius::card));
    return label;
}

} // namespace

QToolButton *iconButton(SeftaIcon icon, const QString &tooltip, const QString &objectName, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setToolTip(tooltip);
    // The button shows an icon without text, so the tooltip also serves as its name for screen
    // readers.
    b->setAccessibleName(tooltip);
    b->setIcon(SeftaIcons::icon(icon, SeftaTheme::colorScheme().onSurfaceVariant));
    b->setIconSize(QSize(22, 22));
    b->setFixedSize(40, 40);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

RowCard::RowCard(SeftaIcon icon, const QString &title, const QString &subtitle, QWidget *parent) : QWidget(parent)
{
    // The ground comes from paintEvent, so no style sheet background is asked for.
    setAttribute(Qt::WA_StyledBackground, false);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(14, 10, 10, 10);
    m_row->setSpacing(12);
    m_row->addWidget(avatar(icon, this), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = seftaTextLabel(title, this, SeftaTextSize::field, QFont::Bold);
    m_title->setObjectName(QStringLiteral("title"));
    texts->addWidget(m_title);
    // An empty label would still take up height and spacing, so no subtitle means no label.
    if (!subtitle.isEmpty()) {
        QLabel *sub = seftaTextLabel(subtitle, this, SeftaTextSize::body, QFont::Normal, SeftaTheme::css(SeftaTheme::colorScheme().onSurfaceVariant));
        sub->setObjectName(QStringLiteral("subtitle"));
        texts->addWidget(sub);
    }
    // The stretch gives the spare width to the texts, which pushes widgets added later by
    // addTrailing to the end edge.
    m_row->addLayout(texts, 1);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The card becomes the widget's parent and so its owner; trailing widgets stand in the order of
// the calls.
void RowCard::addTrailing(QWidget *widget)
{
    widget->setParent(this);
    m_row->addWidget(widget, 0, Qt::AlignVCenter);
}

// An empty function takes the tap away again and brings back the arrow cursor.
void RowCard::setTap(std::function<void()> tap)
{
    m_tap = std::move(tap);
    setCursor(m_tap ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

QString RowCard::title() const
{
    return m_title->text();
}

void RowCard::mouseReleaseEvent(QMouseEvent *event)
{
    // A press dragged off the card and released outside does not count as a tap.
    if (m_tap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        // The tap may replace m_tap or delete the card, so a local copy is run and no member is
        // touched after it.
        const auto tap = m_tap;
        tap();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void RowCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half pixel inset centres the 1 px pen on the outermost pixels: a card 300 px wide is
    // outlined from 0.5 to 299.5, where a line on 0 would be half cut off.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    p.fillPath(path, SeftaTheme::colorScheme().surface);
    p.setPen(QPen(QColor::fromRgba(SeftaTheme::cardBorder), 1));
    p.drawPath(path);
}

QWidget *emptyBox(SeftaIcon icon, const QString &text, QWidget *parent)
{
    const SeftaColorScheme scheme = SeftaTheme::colorScheme();
    QVBoxLayout *column = nullptr;
    QWidget *box = seftaCard(parent, &column, QStringLiteral("emptyBox"), SeftaTheme::css(scheme.surfaceVariant),
                             SeftaTheme::css(scheme.outlineVariant));
    column->setContentsMargins(16, 18, 16, 18);
    auto *picture = new QLabel(box);
    picture->setAlignment(Qt::AlignCenter);
    picture->setPixmap(SeftaIcons::pixmap(icon, 32, scheme.onSurfaceVariant));
    column->addWidget(picture);
    QLabel *label = seftaTextLabel(text, box, SeftaTextSize::text, QFont::Normal, SeftaTheme::css(scheme.onSurfaceVariant));
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
    return box;
}

QLabel *heading(const QString &text, QWidget *parent)
{
    return seftaTextLabel(text, parent, SeftaTextSize::heading, QFont::Bold);
}

FloatingButton::FloatingButton(SeftaIcon icon, const QString &text, const QString &objectName, QWidget *page)
    : QPushButton(text, page)
{
    setObjectName(objectName);
    setProperty("seftaVariant", QStringLiteral("filled"));
    setIcon(QIcon(SeftaIcons::pixmap(icon, 18, SeftaTheme::colorScheme().onPrimary)));
    setMinimumHeight(48);
    setCursor(Qt::PointingHandCursor);
    // The page's size sets the corner and the bar's place sets the lower limit, so both are
    // watched.
    page->installEventFilter(this);
    SeftaMessageBar::of(page)->installEventFilter(this);
    // The first placing waits for the event loop, when the code building the page has moved on.
    // With the button as context, the call is dropped if the button is deleted first.
    QTimer::singleShot(0, this, [this] { place(); });
}

// Example for a left-to-right page of 800 by 600 and a button of 140 by 48: x is 800 - 140 - 20 =
// 640 and y is 580 - 48 = 532. A message bar at y 530 lowers the bottom limit to 522, so y becomes
// 474.
void FloatingButton::place()
{
    QWidget *page = parentWidget();
    if (!page)
        return;
    // 16 px wider than the hint and at least 48 px high: a hint of 120 by 36 gives 136 by 48.
    const QSize size = sizeHint().expandedTo(QSize(sizeHint().width() + 16, 48));
    resize(size);
    const int x = page->layoutDirection() == Qt::RightToLeft ? kFloatingMargin : page->width() - size.width() - kFloatingMargin;
    int bottom = page->height() - kFloatingMargin;
    const SeftaMessageBar *bar = SeftaMessageBar::current(page);
    // The bar's y is in its parent's coordinates, so it can be compared with the page's height
    // only when the page is that parent.
    if (bar && bar->isVisible() && bar->parentWidget() == page)
        bottom = qMin(bottom, bar->y() - 8);
    move(x, bottom - size.height());
    raise();
}

bool FloatingButton::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type t = event->type();
    // The bar's hiding and moving count too, as they free or take room below the button. The
    // filter runs before the watched widget handles the event, hence the queued call.
    if (watched == parentWidget() ? (t == QEvent::Resize || t == QEvent::Show)
                                  : (t == QEvent::Show || t == QEvent::Hide || t == QEvent::Move || t == QEvent::Resize))
        QTimer::singleShot(0, this, [this] { place(); });
    return QPushButton::eventFilter(watched, event);
}

// On a row 1000 px wide the content stops at 760 and leaves 120 px on either side. The stretch at
// the end keeps short content at the top; bottomRoom is the margin under the last row.
QVBoxLayout *centredColumn(QVBoxLayout *frameColumn, QWidget *page, int bottomRoom)
{
    auto *row = new QHBoxLayout;
    auto *content = new QWidget(page);
    content->setObjectName(QStringLiteral("ledgerContent"));
    content->setMaximumWidth(760);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, bottomRoom);
    column->setSpacing(12);
    row->addWidget(content, 1);
    frameColumn->addLayout(row);
    frameColumn->addStretch(1);
    return column;
}

} // namespace OwnerLedgerWidgets

#include "moc_owner_ledger_widgets.cpp"
