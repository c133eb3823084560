#pragma once

#include "core/sefta_export.h"

#include <QUrl>

#include <QCoro/QCoroTask>

#include <memory>

// Opening links outside the program (a chat, a call, a channel). Screens reach it through SeftaUrlOpener::instance();
// tests put a double of their own in its place with setInstance().
class SEFTA_APP_EXPORT SeftaUrlOpener
{
public:
    virtual ~SeftaUrlOpener() = default;

    // Whether this machine has something that can open the link.
    virtual bool canOpen(const QUrl &url) const = 0;
    // Opens the link (in an outside application); completes with whether that worked.
    virtual QCoro::Task<bool> open(const QUrl &url) = 0;

    static SeftaUrlOpener &instance();
    // Replaces the opener of the process (none restores the desktop one).
    static void setInstance(std::unique_ptr<SeftaUrlOpener> opener);
};

// The desktop's own opener (QDesktopServices: the desktop's handler for the scheme, never a shell). It accepts
// http(s), tel and mailto links with a target; the answer of open() is the desktop's.
class SEFTA_APP_EXPORT SeftaDesktopUrlOpener : public SeftaUrlOpener
{
public:
    bool canOpen(const QUrl &url) const override;
    QCoro::Task<bool> open(const QUrl &url) override;
};
