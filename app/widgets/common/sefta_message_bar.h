#pragma once

#include "core/sefta_export.h"

#include <QWidget>

class QLabel;

// A short message at the bottom of a page (dark rounded bar, white text) that goes away by itself. A new message on
// the same page replaces the one shown. The bar belongs to the page: leaving the page takes it away.
class SEFTA_APP_EXPORT SeftaMessageBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int defaultDurationMs = 4000;

    static SeftaMessageBar *show(QWidget *page, const QString &text, int durationMs = defaultDurationMs);
    // The bar shown on a page now, or none.
    static SeftaMessageBar *current(const QWidget *page);

    QString text() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    SeftaMessageBar(QWidget *page, const QString &text, int durationMs);
    void place();

    QLabel *m_label = nullptr;
};
