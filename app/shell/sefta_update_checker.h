#pragma once

#include "core/sefta_export.h"

#include <QWidget>

// The wrapper through which every page passes on its way to the screen, where the software-update check of the
// program's administration part will live (a published newer version offered in a dialog once per start). That check
// is not part of this version yet: the wrapper lays its content out unchanged and only keeps whether the check is to
// run (it is not, after a start error).
class SEFTA_APP_EXPORT SeftaUpdateChecker : public QWidget
{
    Q_OBJECT
public:
    // Takes ownership of the child.
    SeftaUpdateChecker(QWidget *child, bool checkEnabled, QWidget *parent = nullptr);

    bool isCheckEnabled() const { return m_checkEnabled; }
    QWidget *child() const { return m_child; }

private:
    QWidget *m_child = nullptr;
    bool m_checkEnabled = false;
};
