#pragma once

#include "core/sefta_export.h"

#include <QToolButton>
#include <QUrl>

#include <functional>

class QVariantAnimation;

// The update button every home carries first among its app-bar actions. It offers the platform's store page for the
// program where there is one: then it shows a system-update icon (pulsing while a newer version is known there) and
// opens the page when pressed. On this desktop platform there is no store page (new versions come through the check
// made once per start of the program), so the check finds no link and the button stays hidden, taking no room.
// It checks after its first frame and again whenever the program comes back to the foreground.
class SEFTA_APP_EXPORT SeftaUpdateAction : public QToolButton
{
    Q_OBJECT
public:
    static inline const QString tooltipText = QStringLiteral("التحقق من تحديث سفتا");
    static inline const QString openFailedText = QStringLiteral("تعذّر فتح المتجر");
    static constexpr int pulseMs = 1400;

    // What a check finds: the store page (empty: none) and whether a newer version is known there.
    struct StoreState {
        QUrl link;
        bool updateAvailable = false;
    };
    using Check = std::function<StoreState()>;
    // Opens a link in another program; false when that failed or was refused.
    using Opener = std::function<bool(const QUrl &)>;

    // The platform's own check (none on this platform) and the desktop's link opener.
    explicit SeftaUpdateAction(QWidget *parent = nullptr);
    SeftaUpdateAction(Check check, Opener opener, QWidget *parent = nullptr);

    // Runs the check now and shows or hides the button by what it found.
    void runCheck();
    QUrl storeLink() const { return m_link; }
    bool updateAvailable() const { return m_updateAvailable; }
    // The icon's scale now (0.85–1.0 while pulsing, 1.0 otherwise).
    qreal iconScale() const { return m_scale; }
    bool isPulsing() const;

    // The check of this platform: no store page.
    static StoreState platformCheck();

private:
    void apply(const StoreState &state);
    void openStore();
    void setScale(qreal scale);

    Check m_check;
    Opener m_opener;
    QUrl m_link;
    bool m_updateAvailable = false;
    qreal m_scale = 1.0;
    QVariantAnimation *m_pulse = nullptr;  // made the first time a newer version is known
};
