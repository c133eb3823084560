#include "widgets/home/sefta_home_app_bar.h"

#include <QToolButton>

SeftaHomeAppBar::SeftaHomeAppBar(const QString &title, QWidget *parent) : SeftaAppBar(title, parent)
{
    setAutomaticBackButton(false);
    // Slightly smaller buttons than a page bar's, 4 px apart, the first added nearest the title.
    setEndActionStyle({.button = 42, .icon = 22, .edge = 10, .gap = 4, .firstAtEdge = false});
}

QToolButton *SeftaHomeAppBar::addAction(SeftaIcon icon, const QString &tooltip, const QString &objectName)
{
    return addEndAction(icon, tooltip, objectName);
}
