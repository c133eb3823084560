#pragma once

#include "core/sefta_export.h"

#include <QStringList>
#include <QTimer>
#include <QWidget>

class QLabel;

// The page's message bar: a short message near the bottom of the page (a dark rounded bar over the content) that goes
// away by itself. Messages queue: one shown while another is on screen comes after it, each for its own time, so no
// message hides another. A page has one bar (made on its first message); leaving the page takes it away.
// The bar never lies over a control the page shows (a button, a field, a drop-down, a card that acts on a tap): it
// sits at the bottom when that place is free, else the nearest free place above it (or beside, on a wide page), and
// moves again when the page is resized or its controls move under it (a list filled, a page scrolled).
class SEFTA_APP_EXPORT SeftaMessageBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int defaultDurationMs = 4000;

    // The page's bar, made on first use.
    static SeftaMessageBar *of(QWidget *page);
    // Queues the text on the page's bar (shown at once when the bar is idle).
    static SeftaMessageBar *show(QWidget *page, const QString &text, int durationMs = defaultDurationMs);
    // The page's bar while it shows a message, or none.
    static SeftaMessageBar *current(const QWidget *page);

    // Shows the text after the messages shown or queued before it, or at once when none is shown.
    void queue(const QString &text, int durationMs = defaultDurationMs);
    // The message on screen now (empty when idle).
    QString text() const;
    bool isShowing() const { return m_timer.isActive(); }
    // Every message shown so far, oldest first; queued ones join when their turn comes.
    const QStringList &history() const { return m_history; }
    // The messages waiting for their turn.
    QStringList pending() const;
    // The page's controls the user can reach now, as the parts of them the page shows (page coordinates).
    static QList<QRect> shownControls(const QWidget *page, const QWidget *except = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    explicit SeftaMessageBar(QWidget *page);
    void next();
    void place();
    void keepClear();

    QLabel *m_label = nullptr;
    QTimer m_timer;
    QTimer m_watch;
    QList<QPair<QString, int>> m_queue;
    QStringList m_history;
};
