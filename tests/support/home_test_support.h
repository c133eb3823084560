#pragma once

// What the tests of the role homes share: a home's tile by its title, and going back to the home from every page
// opened over it.

#include "shell/sefta_app_navigator.h"
#include "widgets/home/sefta_home_tile.h"

#include <QString>

// The home's tile with that title, or none.
template <typename Home>
SeftaHomeTile *tileTitled(const Home *home, const QString &title)
{
    for (SeftaHomeTile *t : home->tiles())
        if (t->title() == title)
            return t;
    return nullptr;
}

// Pops every page opened over the navigator's root.
inline void popToRoot(SeftaAppNavigator &navigator)
{
    while (navigator.canPop())
        navigator.pop();
}
