#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// The list rules of the student search: which of the records a page supplies are shown for a query, in which
// order, and with which lines. The records are returned unchanged, with any extra keys the caller put in them.
class SEFTA_APP_EXPORT StudentSearch
{
public:
    static QString title();        // "البحث عن طالب"
    static QString fieldHint();    // "اسم الطالب"
    static QString closeTooltip(); // "إغلاق"
    static QString loadFailed();   // "تعذر تحميل الطلاب للبحث"
    static QString retryLabel();   // "إعادة المحاولة"
    static QString noMatch();      // "لا يوجد طالب مطابق"

    // The records that match a query: those whose `isDeleted` is not the boolean true and whose name
    // (`fullName`, or `name` when `fullName` is missing or null) matches by the word rule, sorted by their
    // normalised names in code-unit order (equal names keep their order).
    static QList<QJsonObject> matches(const QList<QJsonObject> &students, const QString &query);

    // The name a row shows: `fullName`, else `name` (when missing or null), else "طالب" when there is no text.
    static QString displayName(const QJsonObject &student);

    // The row's second line: the non-blank ones of `schoolName`, `gradeName` (else `grade`) and `sectionName`
    // (else `section`), joined by " • "; empty when all are blank.
    static QString subtitle(const QJsonObject &student);
};
