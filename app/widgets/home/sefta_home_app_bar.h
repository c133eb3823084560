#pragma once

#include "core/sefta_export.h"

#include "style/sefta_icons.h"
#include "widgets/common/sefta_app_bar.h"

#include <QList>

class QToolButton;
class SeftaUpdateAction;

// The app bar of a home page: the centred title and round action buttons at the end edge (the left in right-to-left
// pages), in the order added from the title outwards, after the update action that every home carries first. A home
// is the first page of its session: no back button; a page on this bar opened on top of another shows its back button.
class SEFTA_APP_EXPORT SeftaHomeAppBar : public SeftaAppBar
{
    Q_OBJECT
public:
    explicit SeftaHomeAppBar(const QString &title, QWidget *parent = nullptr);

    QToolButton *addAction(SeftaIcon icon, const QString &tooltip, const QString &objectName);
    QList<QToolButton *> actions() const { return endActions(); }
    SeftaUpdateAction *updateAction() const { return m_update; }

private:
    SeftaUpdateAction *m_update = nullptr;
};
