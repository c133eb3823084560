#pragma once

#include "core/sefta_export.h"
#include "services/results/exam_results.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <qcorotask.h>

// The result cards as a PDF: two cards side by side on each A4 landscape page (the first of a pair on the right half;
// an odd last card alone on the right), or, when the school has a result-card template (`resultCardTemplate` of its
// runtime settings, a one-page A4 portrait PDF in the school-file service), one card per A4 portrait page drawn over
// the template. The show-decision flag decides for every card whether the decision is printed: the decided final
// beside the struck-through original, the result word with the decision and the decision summary.
class SEFTA_APP_EXPORT ExamResultCardsPdf
{
public:
    static inline const QString fileName = QStringLiteral("sefta_student_results.pdf");
    static inline const QString documentTitle = QStringLiteral("بطاقات نتائج الطلاب");
    static inline const QString emptyText = QStringLiteral("لا توجد بطاقات للطباعة");
    static inline const QString onePageMessage = QStringLiteral("القالب يجب أن يكون صفحة واحدة");
    static inline const QString a4PortraitMessage = QStringLiteral("القالب يجب أن يكون A4 عمودياً");

    // Reads the template (when the school id is not empty) and lays the cards out. Any failure of the template
    // (settings, file, checks, rasterising) fails the build: there is no silent fall-back to the plain layout.
    static QCoro::Task<QByteArray> buildPdf(QList<ExamResultCardData> cards, bool showDecision, QString schoolId);

    // The key of the school's template file in its runtime settings; empty when it has none.
    static QCoro::Task<QString> templateKey(QString schoolId);
    // The template's first page at 150 dpi, after checking it has exactly one page of A4 portrait size (±4 pt).
    static QImage templateBackground(const QByteArray &pdf);

    // The layout alone: with a background, one portrait page per card over it; without, the landscape pairs.
    static QByteArray layout(const QList<ExamResultCardData> &cards, bool showDecision, const QImage &background);

    // The result word a card prints: its result with the decision shown, else its result before the decision.
    static QString printedResult(const ExamResultCardData &card, bool showDecision);
};
