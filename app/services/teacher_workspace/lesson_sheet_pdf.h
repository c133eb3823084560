#pragma once

#include "core/sefta_export.h"

#include "services/documents/sefta_document_store.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

class LessonSheet;

// The two reports of a lesson sheet, A4 portrait with 22-point margins on the bundled Arabic fonts: the sheet of the
// shown day as it is on screen, and a per-student summary over every stored day.
class SEFTA_APP_EXPORT LessonSheetPdf
{
public:
    static inline const QString dailyTitle = QStringLiteral("تقرير الحضور والتحضير اليومي");
    static inline const QString allDaysTitle = QStringLiteral("تقرير الحضور لجميع الأيام");
    static inline const QString failedPrefix = QStringLiteral("فشل إنشاء التقرير: ");

    // One student's five counters over the stored days.
    struct Totals
    {
        int present = 0;
        int absent = 0;
        int excused = 0;
        int prepared = 0;
        int notPrepared = 0;
    };

    // The preparation cell's text: "—" for none, "محضّر" for true, "غير محضّر" for false.
    static QString preparationText(std::optional<bool> mark);

    static QString dailyFileName(const QString &lessonTitle, const QString &day);
    static QString allDaysFileName(const QString &lessonTitle);

    // The sheet of the shown day, the roster in its order: position, name, status, preparation ("—" when excused or
    // without a mark).
    static QByteArray daily(const LessonSheet &sheet, const QList<SeftaDoc> &roster);
    // The totals of each roster student over the records: daily records, records of creators the sheet does not take
    // over, students off the roster and records without a date are left out; one record per student and day (the
    // later created wins); a status outside the three words counts only in the preparation columns.
    static QHash<QString, Totals> totals(const QList<SeftaDoc> &roster, const QList<QJsonObject> &records,
                                         const QSet<QString> &allowedCreators);
    static QByteArray allDays(const QString &lessonTitle, const QList<SeftaDoc> &roster, const QHash<QString, Totals> &totals);
    // The filter of every stored day's lesson records of the sheet's section and subject.
    static QJsonObject allDaysFilter(const LessonSheet &sheet);
};
