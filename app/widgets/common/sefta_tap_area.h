#pragma once

#include "core/sefta_export.h"

#include <QWidget>

#include <functional>

// A plain area (a list row, a card) that runs its action when it is clicked with the left button and released over
// it; it draws its own style sheet background and shows the pointing hand.
class SEFTA_APP_EXPORT SeftaTapArea : public QWidget
{
    Q_OBJECT
public:
    explicit SeftaTapArea(std::function<void()> action, QWidget *parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void()> m_action;
};
