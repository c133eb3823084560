#pragma once

#include "core/sefta_export.h"

#include <QColor>
#include <QPixmap>
#include <QRectF>

class QPainter;

// The line icons of the administrator's console that the shared icon set does not have, drawn on the same 24-unit
// grid with round caps.
enum class AdminIcon {
    SystemUpdate,   // a phone with an arrow down
    Link,           // two chain links
    Download,       // an arrow into a tray
    Apartment,      // a tall building
    Briefcase,
    Bank,           // a columned building under a roof
    SupportAgent,   // a head with a headset
    Checklist,      // ticked lines
    ManageAccounts, // a person with a gear
    Eye,
    PdfFile,
    Analytics,      // bars
    Megaphone,
    Password,       // a key
    Restart,        // a circular arrow
    Dashboard,      // four tiles
    Storage,        // stacked discs
    AdminSettings,  // a shield with a gear
    Verified,       // a shield with a tick
    Tune,           // sliders
    Refresh,
    Edit,           // a pencil
    Delete,         // a bin
    PersonAdd,
    Person,
    School,
    Logout,
    SwitchAccount,
    Users,          // two people
    CloudOff,
    Lock,
    Add,
    Save,
    CheckCircle,
};

class SEFTA_APP_EXPORT AdminIcons
{
public:
    static void paint(QPainter &painter, const QRectF &rect, AdminIcon icon, const QColor &color);
    static QPixmap pixmap(AdminIcon icon, int size, const QColor &color, qreal devicePixelRatio = 2.0);
};
