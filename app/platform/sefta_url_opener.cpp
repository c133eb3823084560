#include "platform/sefta_url_opener.h"

#include <QDesktopServices>

namespace {

std::unique_ptr<SeftaUrlOpener> &slot()
{
    static std::unique_ptr<SeftaUrlOpener> opener;
    return opener;
}

} // namespace

SeftaUrlOpener &SeftaUrlOpener::instance()
{
    if (!slot())
        slot() = std::make_unique<SeftaDesktopUrlOpener>();
    return *slot();
}

void SeftaUrlOpener::setInstance(std::unique_ptr<SeftaUrlOpener> opener)
{
    slot() = std::move(opener);
}

bool SeftaDesktopUrlOpener::canOpen(const QUrl &url) const
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    if (scheme == QLatin1String("tel") || scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return false;
}

QCoro::Task<bool> SeftaDesktopUrlOpener::open(const QUrl &url)
{
    co_return canOpen(url) && QDesktopServices::openUrl(url);
}
