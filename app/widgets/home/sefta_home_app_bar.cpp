#include "widgets/home/sefta_home_app_bar.h"

#include "widgets/home/sefta_update_action.h"

#include <QToolButton>

SeftaHomeAppBar::SeftaHomeAppBar(const QString &title, QWidget *parent) : SeftaAppBar(title, parent)
{
    // A home is its navigator's first page and shows no back arrow; a page built on this bar that is opened on top of
    // another (the monitor's "حضور المدرسين", a home opened from the administrator's console) shows it like any page.
    // Slightly smaller buttons than a page bar's, 4 px apart, the first added nearest the title.
    setEndActionStyle({.button = 42, .icon = 22, .edge = 10, .gap = 4, .firstAtEdge = false});
    // Every home carries the update action first, nearest the title (hidden while it has nothing to offer).
    m_update = new SeftaUpdateAction(this);
    addEndButton(m_update);
}

QToolButton *SeftaHomeAppBar::addAction(SeftaIcon icon, const QString &tooltip, const QString &objectName)
{
    return addEndAction(icon, tooltip, objectName);
}

#include "moc_sefta_home_app_bar.cpp"
