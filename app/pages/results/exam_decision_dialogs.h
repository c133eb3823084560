#pragma once

#include "core/sefta_export.h"
#include "services/results/exam_results.h"

#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <optional>
#include <utility>

class QWidget;

// The dialogs of the committee's decision: its settings, the preview of its effect and one student's distribution.
namespace ExamDecisionDialogs {

// "إعدادات القرار": the points and the allowed subjects; none when cancelled or when the texts are not whole numbers
// in range (points 1..100, subjects 1..20).
SEFTA_APP_EXPORT QCoro::Task<std::optional<std::pair<int, int>>> askSettings(QWidget *context, QString academicYear, int points,
                                                                             int maxSubjects);
// "معاينة تطبيق القرار": the counts, closed with "تم".
SEFTA_APP_EXPORT QCoro::Task<> showPreview(QWidget *context, QString academicYear, int points, int maxSubjects,
                                           ExamDecision::PreviewCounts counts);
// "تعديل قرار <name>": the student's failed subjects to choose in order; the chosen document ids in order on
// "حفظ القرار", none on "إلغاء".
SEFTA_APP_EXPORT QCoro::Task<std::optional<QStringList>> askDistribution(QWidget *context, QString studentName,
                                                                        QList<ExamDecision::Subject> entries, int points);

} // namespace ExamDecisionDialogs
