/*
 * Builds a parentless styled frame; the widget form wraps its child in a layout with fixed margins
 * and passes it to the layout form, which does the styling.
 */
#include "pages/attendance/attendance_card.h"

#include "style/sefta_attendance_palettes.h"
#include "style/sefta_look.h"

#include <QFrame>
#include <QVBoxLayout>

QFrame *attendanceCard(QLayout *inner)
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("attendanceCard"));
    SeftaLook::set(card, SeftaSheet().rule(QStringLiteral("QFrame#attendanceCard"), SeftaBox()
        .ground(SeftaAttendancePalette::cardGround).radius(SeftaRadius::tile).border(SeftaAttendancePalette::cardBorder)));
    card->setLayout(inner);
    return card;
}

QFrame *attendanceCard(QWidget *child)
{
    auto *l = new QVBoxLayout;
    l->setContentsMargins(14, 10, 14, 10);
    // The child gets its parent only when the frame takes this layout.
    l->addWidget(child);
    return attendanceCard(l);
}
