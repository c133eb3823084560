#include "shell/sefta_update_checker.h"

#include <QVBoxLayout>

SeftaUpdateChecker::SeftaUpdateChecker(QWidget *child, bool checkEnabled, QWidget *parent)
    : QWidget(parent), m_child(child), m_checkEnabled(checkEnabled)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
}
