#pragma once

#include "core/sefta_export.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>

class QPainter;

// The program's own line icons, drawn as vector paths on a 24-unit grid so they are sharp at every size and carry no
// dependency on the icon theme of the machine.
enum class SeftaIcon {
    Back,         // arrow towards the start edge (points right in right-to-left pages)
    Close,
    ChevronStart,// chevron towards the end edge of a right-to-left row (points left)
    Error,
    CloudOff,
    Lock,
    LockOpen,
    Payments,
    Wallet,
    Phone,
    Chat,
    Refresh,
    Logout,
    School,
    Shield,
    Gavel,
    Send,
    Info,
    Person,
    Check,
    Visibility,
    VisibilityOff,
    QrCode,
    Save,
    SwitchAccount,
    PersonAdd,
    People,
    Exit,
    Tree,         // a parent node with two children (levels and sections)
    Insights,     // a rising line over bars
    Pdf,          // a page with a folded corner and a band
    Groups,       // three people
    Calendar,
    Checklist,
    NotificationAdd,
    Presenter,    // a person at a board
    Bus,
    SchoolOff,    // a building struck through
    SystemUpdate, // a phone with an arrow down
    Link,         // two chain links
    Download,     // an arrow into a tray
    Apartment,    // a tall building
    Briefcase,
    Bank,         // a columned building under a roof
    SupportAgent, // a head with a headset
    ManageAccounts,// a person with a gear
    Analytics,    // bars
    Megaphone,
    Password,     // a key
    Restart,      // a circular arrow
    Dashboard,    // four tiles
    Storage,      // stacked discs
    AdminSettings,// a shield with a gear
    Verified,     // a shield with a tick
    Tune,         // sliders
    Edit,         // a pencil
    Delete,       // a bin
    Add,
    CheckCircle,
};

class SEFTA_APP_EXPORT SeftaIcons
{
public:
    // Draws the icon into the square centred in `rect`. `mirrored` flips it horizontally (arrows in left-to-right text).
    static void paint(QPainter &painter, const QRectF &rect, SeftaIcon icon, const QColor &color, bool mirrored = false);
    static QPixmap pixmap(SeftaIcon icon, int size, const QColor &color, qreal devicePixelRatio = 2.0);
    static QIcon icon(SeftaIcon icon, const QColor &color);
};
