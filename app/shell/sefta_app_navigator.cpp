#include "shell/sefta_app_navigator.h"

#include "core/coro_copy.h"
#include "platform/sefta_memory_release.h"

#include "shell/sefta_modal.h"
#include "style/sefta_theme.h"

#include <QCoro/QCoroSignal>
#include <QEasingCurve>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QVariantAnimation>

SeftaNavigatorKey SeftaAppNavigator::key;
SeftaNavigatorKey &seftaNavigatorKey = SeftaAppNavigator::key;

QWidget *SeftaNavigatorKey::currentPage() const
{
    return m_navigator ? m_navigator->currentPage() : nullptr;
}

// ---------------------------------------------------------------------------------------------------------------------

SeftaRoute::SeftaRoute(QWidget *page) : m_page(page) {}

void SeftaRoute::finish(const QVariant &result)
{
    if (m_closed)
        return;
    m_closed = true;
    m_result = result;
    emit closed(result);
    deleteLater();
}

QCoro::Task<QVariant> SeftaRoute::waitForResult()
{
    if (m_closed)
        co_return seftaCopy(m_result);
    const QVariant result = co_await qCoro(this, &SeftaRoute::closed);
    co_return result;
}

// ---------------------------------------------------------------------------------------------------------------------

SeftaTransitionFrame SeftaTransitionFrame::at(double t, bool reverse)
{
    const double clamped = std::clamp(t, 0.0, 1.0);
    const double c = QEasingCurve(reverse ? QEasingCurve::InCubic : QEasingCurve::OutCubic).valueForProgress(clamped);
    SeftaTransitionFrame f;
    f.arrivingOpacity = c;
    f.arrivingOffset = 0.05 * (1.0 - c);
    f.arrivingScale = 0.96 + 0.04 * c;
    f.underOpacity = 1.0 - 0.45 * c;
    f.underScale = 1.0 - 0.03 * c;
    return f;
}

// While a transition runs, this layer covers the pages and paints the two pictures of the moving pages; it takes the
// clicks of those 380 ms so that nothing underneath is hit half-way.
class SeftaAppNavigator::TransitionLayer : public QWidget
{
public:
    explicit TransitionLayer(QWidget *parent) : QWidget(parent)
    {
        m_animation = new QVariantAnimation(this);
        m_animation->setDuration(SeftaAppNavigator::transitionMs);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_t = v.toDouble();
            update();
        });
        connect(m_animation, &QVariantAnimation::finished, this, [this]() {
            hide();
            m_under = QPixmap();
            m_arriving = QPixmap();
        });
        hide();
    }

    void run(const QPixmap &under, const QPixmap &arriving, bool reverse)
    {
        m_animation->stop();
        m_under = under;
        m_arriving = arriving;
        m_reverse = reverse;
        m_t = reverse ? 1.0 : 0.0;
        m_animation->setStartValue(reverse ? 1.0 : 0.0);
        m_animation->setEndValue(reverse ? 0.0 : 1.0);
        setGeometry(parentWidget()->rect());
        show();
        raise();
        m_animation->start();
    }

    bool running() const { return m_animation->state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.fillRect(rect(), QColor::fromRgba(SeftaTheme::pageBackground));
        const SeftaTransitionFrame f = SeftaPageTransitionsBuilder::frame(m_t, m_reverse);
        const QPointF centre = QRectF(rect()).center();
        auto draw = [&](const QPixmap &pixmap, double opacity, double scale, double offsetY) {
            if (pixmap.isNull() || opacity <= 0.0)
                return;
            p.save();
            p.setOpacity(opacity);
            p.translate(centre.x(), centre.y() + offsetY);
            p.scale(scale, scale);
            p.translate(-centre.x(), -centre.y());
            p.drawPixmap(rect(), pixmap);
            p.restore();
        };
        draw(m_under, f.underOpacity, f.underScale, 0.0);
        draw(m_arriving, f.arrivingOpacity, f.arrivingScale, f.arrivingOffset * height());
    }

private:
    QVariantAnimation *m_animation = nullptr;
    QPixmap m_under;
    QPixmap m_arriving;
    bool m_reverse = false;
    double m_t = 0.0;
};

// ---------------------------------------------------------------------------------------------------------------------

SeftaAppNavigator::SeftaAppNavigator(SeftaNavigatorKey *attachTo, QWidget *parent) : QWidget(parent), m_key(attachTo)
{
    setObjectName(QStringLiteral("SeftaAppNavigator"));
    m_stack = new QStackedWidget(this);
    m_transition = new TransitionLayer(this);
    setFocusPolicy(Qt::StrongFocus);
    if (m_key)
        m_key->m_navigator = this;
}

SeftaAppNavigator::~SeftaAppNavigator()
{
    // Everyone waiting for a page or a modal hears of its end.
    const auto modals = m_modals;
    for (const auto &modal : modals) {
        if (modal)
            modal->done();
    }
    const auto routes = m_routes;
    for (const auto &route : routes) {
        if (route)
            route->finish({});
    }
    if (m_key && m_key->m_navigator == this)
        m_key->m_navigator.clear();
}

SeftaAppNavigator *SeftaAppNavigator::of(const QWidget *context)
{
    for (const QWidget *w = context; w; w = w->parentWidget()) {
        if (auto *navigator = qobject_cast<SeftaAppNavigator *>(const_cast<QWidget *>(w)))
            return navigator;
    }
    return key.navigator();
}

QWidget *SeftaAppNavigator::currentPage() const
{
    return m_routes.isEmpty() || !m_routes.last() ? nullptr : m_routes.last()->page();
}

QWidget *SeftaAppNavigator::rootPage() const
{
    return m_routes.isEmpty() || !m_routes.first() ? nullptr : m_routes.first()->page();
}

QWidget *SeftaAppNavigator::pageAt(int index) const
{
    return index < 0 || index >= m_routes.size() || !m_routes.at(index) ? nullptr : m_routes.at(index)->page();
}

QPixmap SeftaAppNavigator::snapshot(QWidget *page) const
{
    if (!page)
        return {};
    page->resize(m_stack->size());
    if (page->layout())
        page->layout()->activate();
    return page->grab();
}

bool SeftaAppNavigator::isTransitionRunning() const
{
    return m_transition->running();
}

void SeftaAppNavigator::startTransition(QWidget *under, QWidget *arriving, bool reverse, const QPixmap &leavingPixmap)
{
    if (!m_transitionsEnabled || !isVisible() || !under || size().isEmpty())
        return;
    // Forwards: `arriving` is the new page over `under`. Backwards: the leaving page's picture runs back over `under`.
    const QPixmap underPixmap = snapshot(under);
    const QPixmap arrivingPixmap = reverse ? leavingPixmap : snapshot(arriving);
    m_transition->run(underPixmap, arrivingPixmap, reverse);
}

SeftaRoute *SeftaAppNavigator::push(QWidget *page)
{
    Q_ASSERT(page);
    QWidget *under = currentPage();
    auto *route = new SeftaRoute(page);
    m_routes.append(route);
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    startTransition(under, page, false);
    page->setFocus();
    emit currentPageChanged(page);
    return route;
}

QCoro::Task<QVariant> SeftaAppNavigator::pushForResult(QWidget *page)
{
    QPointer<SeftaRoute> route = push(page);
    const QVariant result = co_await route->waitForResult();
    co_return result;
}

bool SeftaAppNavigator::pop(const QVariant &result)
{
    if (!canPop())
        return false;
    QPointer<SeftaRoute> route = m_routes.takeLast();
    QWidget *leaving = route ? route->page() : nullptr;
    QWidget *under = currentPage();
    const QPixmap leavingPixmap = (m_transitionsEnabled && isVisible() && leaving) ? leaving->grab() : QPixmap();
    m_stack->setCurrentWidget(under);
    startTransition(under, nullptr, true, leavingPixmap);
    if (leaving) {
        m_stack->removeWidget(leaving);
        leaving->hide();
        leaving->deleteLater();
        SeftaMemoryRelease::afterPageClosed();
    }
    if (under)
        under->setFocus();
    emit currentPageChanged(under);
    if (route)
        route->finish(result);
    return true;
}

SeftaRoute *SeftaAppNavigator::replace(QWidget *page, const QVariant &result)
{
    if (m_routes.isEmpty())
        return push(page);
    QPointer<SeftaRoute> old = m_routes.takeLast();
    QWidget *oldPage = old ? old->page() : nullptr;
    const QPixmap oldPixmap = (m_transitionsEnabled && isVisible() && oldPage) ? oldPage->grab() : QPixmap();
    auto *route = new SeftaRoute(page);
    m_routes.append(route);
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    if (!oldPixmap.isNull() && m_transitionsEnabled && isVisible())
        m_transition->run(oldPixmap, snapshot(page), false);
    if (oldPage) {
        m_stack->removeWidget(oldPage);
        oldPage->hide();
        oldPage->deleteLater();
        SeftaMemoryRelease::afterPageClosed();
    }
    page->setFocus();
    emit currentPageChanged(page);
    if (old)
        old->finish(result);
    return route;
}

SeftaRoute *SeftaAppNavigator::resetTo(QWidget *page)
{
    const auto routes = m_routes;
    m_routes.clear();
    auto *route = new SeftaRoute(page);
    m_routes.append(route);
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    for (const auto &old : routes) {
        if (!old)
            continue;
        if (QWidget *oldPage = old->page()) {
            m_stack->removeWidget(oldPage);
            oldPage->hide();
            oldPage->deleteLater();
            SeftaMemoryRelease::afterPageClosed();
        }
        old->finish({});
    }
    page->setFocus();
    emit currentPageChanged(page);
    return route;
}

void SeftaAppNavigator::showModal(SeftaModal *modal)
{
    m_modals.append(modal);
    connect(modal, &SeftaModal::finished, this, [this, modal]() { modalFinished(modal); });
    modal->attachTo(this);
}

void SeftaAppNavigator::modalFinished(SeftaModal *modal)
{
    m_modals.removeAll(modal);
    m_modals.removeAll(nullptr);
    if (QWidget *page = currentPage(); page && m_modals.isEmpty())
        page->setFocus();
}

SeftaModal *SeftaAppNavigator::topModal() const
{
    for (auto it = m_modals.crbegin(); it != m_modals.crend(); ++it) {
        if (*it && !(*it)->isFinished())
            return *it;
    }
    return nullptr;
}

SeftaAppNavigator::BackOutcome SeftaAppNavigator::handleBackRequest()
{
    if (SeftaModal *modal = topModal()) {
        if (!modal->dismissOnBack())
            return BackOutcome::ModalKept;
        modal->done();
        return BackOutcome::ModalClosed;
    }
    if (auto *guard = dynamic_cast<SeftaBackGuard *>(currentPage()); guard && guard->interceptBackRequest())
        return BackOutcome::Intercepted;
    if (pop())
        return BackOutcome::Popped;
    return BackOutcome::AtRoot;
}

bool SeftaAppNavigator::handleCloseRequest()
{
    if (m_closingApplication)
        return true;
    if (auto *guard = dynamic_cast<SeftaBackGuard *>(rootPage()); guard && guard->interceptBackRequest())
        return false;
    return true;
}

void SeftaAppNavigator::closeApplication()
{
    m_closingApplication = true;
    emit applicationCloseRequested();
}

void SeftaAppNavigator::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_stack->setGeometry(rect());
    m_transition->setGeometry(rect());
    for (const auto &modal : std::as_const(m_modals)) {
        if (modal)
            modal->setGeometry(rect());
    }
}

void SeftaAppNavigator::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        handleBackRequest();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------------------------------

QCoro::Task<QVariant> SeftaDesktopNavigation::push(QWidget *context, QWidget *page)
{
    SeftaAppNavigator *navigator = SeftaAppNavigator::of(context);
    if (!navigator) {
        delete page;
        co_return QVariant();
    }
    const QVariant result = co_await navigator->pushForResult(page);
    co_return result;
}

void SeftaDesktopNavigation::runAction(QWidget *context, const QString &label, const std::function<void()> &action)
{
    Q_UNUSED(context);
    Q_UNUSED(label);
    if (action)
        action();
}

#include "moc_sefta_app_navigator.cpp"
