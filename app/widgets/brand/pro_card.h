#pragma once

#include "core/sefta_export.h"

#include "style/sefta_icons.h"

#include <QWidget>

#include <functional>

// A simple tappable card: the icon in a circle, the title in bold with the subtitle under it, and a chevron towards
// the end edge (pointing left in right-to-left rows). Tapping the row runs the action.
class SEFTA_APP_EXPORT ProCard : public QWidget
{
    Q_OBJECT
public:
    ProCard(SeftaIcon icon, const QString &title, const QString &subtitle, std::function<void()> onTap, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    SeftaIcon m_icon;
    QString m_title;
    QString m_subtitle;
    std::function<void()> m_onTap;
};
