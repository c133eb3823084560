#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"
#include "services/documents/sefta_document_store.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

// Where the schools pages read their records: the document store, or (for the screen tool and page tests without a
// backend) fixed records. Writes always go through the schools services.
struct SEFTA_APP_EXPORT AdminSchoolsSources
{
    // The live list of school records matching the filters.
    std::function<LiveStream<QList<QJsonObject>>(const SeftaStreamFilters &)> schools;
    // Every school record, once.
    std::function<QCoro::Task<QList<QJsonObject>>()> allSchools;
    // The exact number of `students` records containing the pairs (none: every student).
    std::function<QCoro::Task<qint64>(QJsonObject)> countStudents;

    static AdminSchoolsSources store();
    // Fixed records: the schools as given (streams deliver them once, filtered), counts by school id ("" for the total).
    static AdminSchoolsSources fixed(QList<QJsonObject> schools, QHash<QString, qint64> counts = {});

    // What the pages use now (the store unless replaced).
    static const AdminSchoolsSources &current();
    static void setCurrent(AdminSchoolsSources sources);
    static void reset();
};
