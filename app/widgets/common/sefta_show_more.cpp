#include "widgets/common/sefta_show_more.h"

#include <QPushButton>

QPushButton *seftaShowMoreButton(QWidget *parent, std::function<void()> onTap)
{
    auto *button = new QPushButton(seftaShowMoreText, parent);
    button->setObjectName(QStringLiteral("showMore"));
    button->setCursor(Qt::PointingHandCursor);
    QObject::connect(button, &QPushButton::clicked, button, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
    return button;
}
