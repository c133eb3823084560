#pragma once

#include "core/sefta_export.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class QWidget;

// The pasted-note review: the manager pastes a note of names ("الصق ملاحظة الأسماء"), ticks the matching students
// of the list under each detected name and picks a status for each ("راجع الأسماء وحدد الحالة"). The answer maps
// student ids to status words; none when cancelled, the note is blank or the calling page went away. Nothing is
// written here.
SEFTA_APP_EXPORT QCoro::Task<std::optional<QHash<QString, QString>>> reviewAttendanceNote(QWidget *context,
                                                                                          QList<QJsonObject> students);
