#include "shell/sefta_pdf_app_navigator.h"

#include "shell/routes/pdf_routes.h"
#include "shell/sefta_app_navigator.h"

#include <QEvent>

#include <memory>

namespace {

// Turns a page's own close request into a pop of its route while it is on top.
class CloseToPop : public QObject
{
public:
    CloseToPop(QWidget *page, SeftaAppNavigator *navigator) : QObject(page), m_page(page), m_navigator(navigator) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_page && event->type() == QEvent::Close) {
            event->ignore();
            if (m_navigator && m_navigator->currentPage() == m_page)
                m_navigator->pop();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> m_page;
    QPointer<SeftaAppNavigator> m_navigator;
};

} // namespace

SeftaPdfAppNavigator::SeftaPdfAppNavigator(SeftaAppNavigator *navigator) : m_followKey(navigator == nullptr), m_navigator(navigator) {}

SeftaAppNavigator *SeftaPdfAppNavigator::target() const
{
    return m_followKey ? SeftaAppNavigator::key.navigator() : m_navigator.data();
}

bool SeftaPdfAppNavigator::isMounted() const
{
    SeftaAppNavigator *navigator = target();
    return navigator && navigator->isVisible();
}

QCoro::Task<> SeftaPdfAppNavigator::showPreview(QByteArray bytes, QString fileName, QString title)
{
    QPointer<SeftaAppNavigator> navigator = target();
    if (!navigator)
        co_return;
    QWidget *page = SeftaRoutes::create(SeftaPdfRoutes::preview, {bytes, fileName, title});
    page->installEventFilter(new CloseToPop(page, navigator));
    co_await navigator->pushForResult(page);
}

void seftaInstallPdfNavigator(SeftaAppNavigator *navigator)
{
    static std::unique_ptr<SeftaPdfAppNavigator> installed;
    auto next = std::make_unique<SeftaPdfAppNavigator>(navigator);
    SeftaPdfPlatform::setNavigator(next.get());
    installed = std::move(next);
}
