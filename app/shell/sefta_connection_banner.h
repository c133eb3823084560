#pragma once

#include "core/sefta_export.h"

#include <QPointer>
#include <QWidget>

class QTimer;
class QVariantAnimation;
class SeftaBackendReachability;

// The wrapper that lays the offline notice over the program's content. It follows a reachability source: when the
// backend stops answering, a countdown starts; when the backend is still unreachable at its end, the notice appears (a
// dark pill at the top: "لا يتوفر اتصال بالإنترنت — يعمل Sefta دون اتصال"); as soon as the backend answers again the
// countdown stops and the notice goes. The notice's layer never takes a click. Without a source the content passes
// through unchanged.
class SEFTA_APP_EXPORT SeftaConnectionBanner : public QWidget
{
    Q_OBJECT
public:
    static constexpr int defaultCountdownMs = 10000;
    static constexpr int animationMs = 250;
    static inline const QString noticeText = QStringLiteral("لا يتوفر اتصال بالإنترنت — يعمل Sefta دون اتصال");

    // Takes ownership of the child; the source stays the caller's (it may be null).
    SeftaConnectionBanner(QWidget *child, SeftaBackendReachability *source, QWidget *parent = nullptr,
                          int countdownMs = defaultCountdownMs);

    QWidget *child() const { return m_child; }
    bool isNoticeShown() const { return m_noticeShown; }
    bool isCountdownRunning() const;
    // The widget of the notice layer (for tests and screenshots).
    QWidget *noticeLayer() const;

    // One value of the connection state.
    void handleConnection(bool connected);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class NoticeLayer;
    void startOfflineCountdown();
    void setNoticeShown(bool shown);

    QWidget *m_child = nullptr;
    NoticeLayer *m_layer = nullptr;
    QTimer *m_countdown = nullptr;
    QVariantAnimation *m_animation = nullptr;
    QPointer<SeftaBackendReachability> m_source;
    bool m_noticeShown = false;
};
