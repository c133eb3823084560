#include "shell/sefta_routes.h"

#include "shell/sefta_app_navigator.h"
#include "style/sefta_theme.h"

#include <QHash>
#include <QLabel>
#include <QMutex>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

struct Registry
{
    QMutex mutex;
    QList<SeftaRouteCatalog::Entry> declared;
    QHash<QString, std::function<QWidget *(const void *)>> factories;
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

} // namespace

void SeftaRouteCatalog::declare(const QString &name, SeftaRouteStatus status)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    for (const Entry &entry : std::as_const(r.declared)) {
        if (entry.name == name)
            qFatal("Route declared twice: %s", qPrintable(name));
    }
    r.declared.append({name, status});
}

QList<SeftaRouteCatalog::Entry> SeftaRouteCatalog::declared()
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    return r.declared;
}

void SeftaRoutes::addErased(const QString &name, Erased factory)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    r.factories.insert(name, std::move(factory));
}

bool SeftaRoutes::isRegistered(const QString &name)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    return r.factories.contains(name);
}

QStringList SeftaRoutes::registered()
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    QStringList names = r.factories.keys();
    names.sort();
    return names;
}

void SeftaRoutes::remove(const QString &name)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    r.factories.remove(name);
}

QWidget *SeftaRoutes::createErased(const QString &name, const void *args)
{
    Erased factory;
    {
        Registry &r = registry();
        QMutexLocker lock(&r.mutex);
        factory = r.factories.value(name);
    }
    QWidget *page = factory ? factory(args) : nullptr;
    if (!page)
        page = notAvailablePage(name);
    page->setProperty("seftaRoute", name);
    return page;
}

QWidget *SeftaRoutes::notAvailablePage(const QString &routeName)
{
    // A plain page of the shell's own: the program has no page for this route in this version.
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("seftaNotAvailablePage"));
    page->setProperty("seftaMissingRoute", routeName);
    page->setLayoutDirection(Qt::RightToLeft);
    page->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->addStretch(1);
    auto *title = new QLabel(QStringLiteral("غير متاح في هذا الإصدار بعد"), page);
    title->setObjectName(QStringLiteral("notAvailableTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    title->setFont(SeftaTheme::font(22, QFont::Bold));
    auto *text = new QLabel(QStringLiteral("هذه الصفحة تأتي مع إصدار قادم من سفتا."), page);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setFont(SeftaTheme::font(15));
    text->setStyleSheet(QStringLiteral("color: %1;").arg(SeftaTheme::colorScheme().onSurfaceVariant.name()));
    auto *back = new QPushButton(QStringLiteral("رجوع"), page);
    back->setObjectName(QStringLiteral("notAvailableBack"));
    back->setCursor(Qt::PointingHandCursor);
    QObject::connect(back, &QPushButton::clicked, page, [page]() {
        if (SeftaAppNavigator *navigator = SeftaAppNavigator::of(page); navigator && navigator->currentPage() == page)
            navigator->pop();
        else
            page->close();
    });
    layout->addWidget(title);
    layout->addWidget(text);
    layout->addWidget(back, 0, Qt::AlignHCenter);
    layout->addStretch(2);
    return page;
}

QCoro::Task<QVariant> SeftaRoutes::pushPage(QWidget *context, QWidget *page)
{
    co_return co_await SeftaDesktopNavigation::push(context, page);
}

void SeftaRoutes::openPage(QWidget *context, QWidget *page)
{
    if (SeftaAppNavigator *navigator = SeftaAppNavigator::of(context))
        navigator->push(page);
    else
        delete page;
}
