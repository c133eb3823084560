#include "widgets/common/sefta_message_bar.h"

#include "style/sefta_theme.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>

namespace {
const QString barName = QStringLiteral("SeftaMessageBar");
// Space kept between the bar and the page's edges, and the step by which it looks for a free place.
constexpr int edgeGap = 16;
constexpr int bottomGap = 20;
constexpr int searchStep = 8;
// While a message shows, how often the bar looks whether a control moved under it.
constexpr int watchMs = 250;

// A control the user may press or type into next: buttons, fields, drop-downs and whatever takes keyboard focus (the
// cards that act on a tap). Scroll bars and large areas (a list, a long text) are not: the bar cannot avoid them and
// does not hide what they are for.
bool isControl(const QWidget *w, const QSize &page)
{
    if (!w->isEnabled() || qobject_cast<const QScrollBar *>(w))
        return false;
    // The line edit inside a drop-down or spin box counts through its owner.
    if (qobject_cast<const QLineEdit *>(w)
        && (qobject_cast<const QComboBox *>(w->parentWidget()) || qobject_cast<const QAbstractSpinBox *>(w->parentWidget())))
        return false;
    const bool control = qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QComboBox *>(w)
                         || qobject_cast<const QAbstractSpinBox *>(w) || qobject_cast<const QLineEdit *>(w)
                         || ((w->focusPolicy() & Qt::TabFocus) && !qobject_cast<const QAbstractItemView *>(w)
                             && !qobject_cast<const QScrollArea *>(w));
    if (!control)
        return false;
    return w->height() <= page.height() / 2 || w->width() <= page.width() / 2;
}

// The part of the widget its parents let the page show, in page coordinates (empty when none is).
QRect shownPart(const QWidget *w, const QWidget *page)
{
    QRect r(w->mapTo(page, QPoint(0, 0)), w->size());
    for (const QWidget *up = w->parentWidget(); up && up != page; up = up->parentWidget())
        r &= QRect(up->mapTo(page, QPoint(0, 0)), up->size());
    return r & page->rect();
}

// How much of the controls the rectangle covers.
qint64 covered(const QRect &r, const QList<QRect> &controls)
{
    qint64 area = 0;
    for (const QRect &c : controls) {
        const QRect both = r & c;
        if (!both.isEmpty())
            area += qint64(both.width()) * both.height();
    }
    return area;
}
} // namespace

SeftaMessageBar *SeftaMessageBar::of(QWidget *page)
{
    if (!page)
        return nullptr;
    if (auto *bar = page->findChild<SeftaMessageBar *>(barName, Qt::FindDirectChildrenOnly))
        return bar;
    return new SeftaMessageBar(page);
}

SeftaMessageBar *SeftaMessageBar::show(QWidget *page, const QString &text, int durationMs)
{
    SeftaMessageBar *bar = of(page);
    if (bar)
        bar->queue(text, durationMs);
    return bar;
}

SeftaMessageBar *SeftaMessageBar::current(const QWidget *page)
{
    auto *bar = page ? page->findChild<SeftaMessageBar *>(barName, Qt::FindDirectChildrenOnly) : nullptr;
    return bar && bar->isShowing() ? bar : nullptr;
}

SeftaMessageBar::SeftaMessageBar(QWidget *page) : QWidget(page)
{
    setObjectName(barName);
    setLayoutDirection(Qt::RightToLeft);
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 14, 20, 14);
    m_label = new QLabel(this);
    m_label->setWordWrap(true);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(SeftaTheme::font(15, QFont::DemiBold));
    QPalette pal = m_label->palette();
    pal.setColor(QPalette::WindowText, SeftaTheme::colorScheme().inverseOnSurface);
    m_label->setPalette(pal);
    layout->addWidget(m_label);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SeftaMessageBar::next);
    m_watch.setInterval(watchMs);
    connect(&m_watch, &QTimer::timeout, this, &SeftaMessageBar::keepClear);
    page->installEventFilter(this);
    hide();
}

void SeftaMessageBar::queue(const QString &text, int durationMs)
{
    m_queue.append({text, durationMs});
    if (!isShowing())
        next();
}

QString SeftaMessageBar::text() const
{
    return isShowing() ? m_label->text() : QString();
}

QStringList SeftaMessageBar::pending() const
{
    QStringList texts;
    for (const auto &[text, duration] : m_queue)
        texts.append(text);
    return texts;
}

void SeftaMessageBar::next()
{
    if (m_queue.isEmpty()) {
        m_label->clear();
        m_watch.stop();
        hide();
        return;
    }
    const auto [text, durationMs] = m_queue.takeFirst();
    m_history.append(text);
    m_label->setText(text);
    place();
    QWidget::show();
    raise();
    m_timer.start(std::max(durationMs, 1));
    m_watch.start();
}

QList<QRect> SeftaMessageBar::shownControls(const QWidget *page, const QWidget *except)
{
    QList<QRect> controls;
    if (!page)
        return controls;
    const QList<QWidget *> widgets = page->findChildren<QWidget *>();
    for (const QWidget *w : widgets) {
        if (w == except || (except && except->isAncestorOf(w)) || !w->isVisible() || w->window() != page->window())
            continue;
        if (!isControl(w, page->size()))
            continue;
        const QRect part = shownPart(w, page);
        if (!part.isEmpty())
            controls << part;
    }
    return controls;
}

void SeftaMessageBar::place()
{
    QWidget *page = parentWidget();
    const int w = std::max(std::min(page->width() - 2 * edgeGap, 560), 0);
    const int h = heightForWidth(w) > 0 ? heightForWidth(w) : sizeHint().height();
    const QList<QRect> controls = shownControls(page, this);
    // Places from the bottom up; on each line the middle first, then the two sides when the page is wide enough.
    QList<int> columns{(page->width() - w) / 2};
    if (page->width() - w > 2 * edgeGap)
        columns << page->width() - w - edgeGap << edgeGap;
    const int lowest = page->height() - h - bottomGap;
    QRect best(columns.first(), lowest, w, h);
    qint64 bestCovered = covered(best, controls);
    for (int y = lowest; y >= edgeGap / 2 && bestCovered > 0; y -= searchStep) {
        for (const int x : std::as_const(columns)) {
            const QRect r(x, y, w, h);
            const qint64 c = covered(r, controls);
            if (c < bestCovered) {
                best = r;
                bestCovered = c;
                if (c == 0)
                    break;
            }
        }
    }
    setGeometry(best);
}

void SeftaMessageBar::keepClear()
{
    if (!isShowing() || !parentWidget())
        return;
    if (covered(geometry(), shownControls(parentWidget(), this)) > 0)
        place();
}

bool SeftaMessageBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isShowing())
        place();
    return QWidget::eventFilter(watched, event);
}

void SeftaMessageBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 14, 14);
    QColor ground = SeftaTheme::colorScheme().inverseSurface;
    ground.setAlpha(0xF2);
    p.fillPath(path, ground);
}

#include "moc_sefta_message_bar.cpp"
