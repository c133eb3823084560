#pragma once

#include "core/sefta_export.h"

#include <QString>

#include <QCoro/QCoroTask>

// Tells a section's students of new lesson content: an in-app notice per student and a push to their accounts.
// The notices are made on the server from the stored record (so a client can address only the students of a
// record it may publish); the push follows them. Neither ever fails its caller: failures are logged with the fixed
// lead-ins below.
class SEFTA_APP_EXPORT LessonNotifications
{
public:
    static inline const QString planLogPrefix = QStringLiteral("Lesson plan notification error: ");
    static inline const QString mediaLogPrefix = QStringLiteral("Lesson media notification error: ");

    // A published entry (approved false: published at once; true: just approved by the school's leadership).
    // Answers whether the notices were written.
    static QCoro::Task<bool> notifyEntry(QString planId, bool approved = false);
    // A documentation record that has just been written.
    static QCoro::Task<bool> notifyMedia(QString mediaId);
};
