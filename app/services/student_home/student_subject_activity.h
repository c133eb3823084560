#pragma once

#include "core/sefta_export.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>

// One student's record per subject as the teachers keep it (sefta_student_subject_activity_v1): prepared and
// unprepared counts, attendance counts and the latest recorded days of each subject.
namespace StudentSubjectActivity {

inline const QString procedure = QStringLiteral("sefta_student_subject_activity_v1");
constexpr int timeoutMs = 25000;

// The procedure's call: the student id in, the answer out (raises the backend's error).
using Call = std::function<QCoro::Task<QJsonValue>(QString studentId)>;
SEFTA_APP_EXPORT Call backend();

// The subjects of the answer; an empty student id gives none without a call. An answer that is not a list fails with
// an Arabic message (elements that are not maps are skipped).
SEFTA_APP_EXPORT QCoro::Task<QList<QJsonObject>> load(QString studentId, Call call = backend());

// "محضّر ✓" for true, "غير محضّر ✕" for false, "التحضير لم يحدد" otherwise.
SEFTA_APP_EXPORT QString preparedText(const QJsonValue &prepared);

} // namespace StudentSubjectActivity
