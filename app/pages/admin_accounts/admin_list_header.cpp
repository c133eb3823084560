#include "pages/admin_accounts/admin_list_header.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QVBoxLayout>

QPushButton *adminAddButtonRow(QWidget *page, QVBoxLayout *column, const QString &text, const QString &objectName,
                               SeftaIcon icon, std::function<void()> onClick)
{
    auto *top = new QHBoxLayout;
    top->setContentsMargins(16, 12, 16, 0);
    top->addStretch(1);
    auto *add = new QPushButton(text, page);
    add->setObjectName(objectName);
    add->setProperty("seftaVariant", QStringLiteral("filled"));
    add->setIcon(QIcon(SeftaIcons::pixmap(icon, 18, Qt::white)));
    add->setCursor(Qt::PointingHandCursor);
    QObject::connect(add, &QPushButton::clicked, page, std::move(onClick));
    top->addWidget(add);
    column->addLayout(top);
    return add;
}
