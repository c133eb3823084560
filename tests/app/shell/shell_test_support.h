#pragma once

#include "style/sefta_fonts.h"
#include "style/sefta_theme.h"
#include "platform/sefta_url_opener.h"

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QList>
#include <QTest>
#include <QUrl>

#include <chrono>
#include <stdexcept>

// The program's fonts and theme, as the entry point sets them. Returns the font error (empty when all is well).
inline QString applyShellTheme()
{
    const QString error = SeftaFonts::registerBundled();
    SeftaTheme::apply(*qApp);
    return error;
}

// A URL opener that records what it was asked; it can say it cannot open a link, fail, throw, or answer late.
class RecordingUrlOpener : public SeftaUrlOpener
{
public:
    bool canOpenAnswer = true;
    bool openAnswer = true;
    bool throwOnOpen = false;
    int delayMs = 0;
    mutable QList<QUrl> asked;
    QList<QUrl> opened;

    bool canOpen(const QUrl &url) const override
    {
        asked.append(url);
        return canOpenAnswer;
    }

    QCoro::Task<bool> open(const QUrl &url) override
    {
        opened.append(url);
        if (delayMs > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
        if (throwOnOpen)
            throw std::runtime_error("the desktop refused the link");
        co_return openAnswer;
    }
};

// Installs a recording opener for the lifetime of the object and restores the desktop one afterwards.
struct ScopedUrlOpener
{
    RecordingUrlOpener *opener;
    ScopedUrlOpener()
    {
        auto owned = std::make_unique<RecordingUrlOpener>();
        opener = owned.get();
        SeftaUrlOpener::setInstance(std::move(owned));
    }
    ~ScopedUrlOpener() { SeftaUrlOpener::setInstance(nullptr); }
};
