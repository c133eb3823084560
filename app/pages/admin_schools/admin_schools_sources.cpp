#include "pages/admin_schools/admin_schools_sources.h"

#include "core/coro_copy.h"

#include "services/schools/school_record.h"
#include "services/students/student_record.h"

#include <QTimer>

#include <memory>

namespace {

AdminSchoolsSources &slot()
{
    static AdminSchoolsSources sources = AdminSchoolsSources::store();
    return sources;
}

} // namespace

AdminSchoolsSources AdminSchoolsSources::store()
{
    AdminSchoolsSources s;
    s.schools = [](const SeftaStreamFilters &filters) {
        return SeftaDocumentStore::streamCollection(QString(SchoolField::collection), filters);
    };
    s.allSchools = []() { return SeftaDocumentStore::all(QString(SchoolField::collection)); };
    // Hidden (deleted) students are not counted.
    s.countStudents = [](QJsonObject equals) {
        return SeftaDocumentStore::countWhere(QStringLiteral("students"), equals, {StudentRecord::notHiddenFilter()});
    };
    return s;
}

AdminSchoolsSources AdminSchoolsSources::fixed(QList<QJsonObject> schools, QHash<QString, qint64> counts)
{
    AdminSchoolsSources s;
    s.schools = [schools](const SeftaStreamFilters &filters) {
        QList<QJsonObject> rows;
        for (const QJsonObject &school : schools) {
            if (SeftaDocumentStore::matches(school, filters.documentId.value_or(QString()), filters.documentIds, filters.anyIn,
                                            filters.equals))
                rows << school;
        }
        auto core = std::make_shared<LiveStreamCore<QList<QJsonObject>>>();
        std::weak_ptr<LiveStreamCore<QList<QJsonObject>>> weak = core;
        // The core keeps itself for the life of the program (screens and tests only): a listener gets the rows once.
        core->onListen = [core, weak, rows](quint64 id) {
            QTimer::singleShot(0, [weak, id, rows] {
                if (auto c = weak.lock())
                    c->addTo(id, rows);
            });
        };
        return LiveStream<QList<QJsonObject>>(core);
    };
    s.allSchools = [schools]() -> QCoro::Task<QList<QJsonObject>> { co_return seftaCopy(schools); };
    s.countStudents = [counts](QJsonObject equals) -> QCoro::Task<qint64> {
        co_return counts.value(equals.value(QStringLiteral("schoolId")).toString(), 0);
    };
    return s;
}

const AdminSchoolsSources &AdminSchoolsSources::current()
{
    return slot();
}

void AdminSchoolsSources::setCurrent(AdminSchoolsSources sources)
{
    slot() = std::move(sources);
}

void AdminSchoolsSources::reset()
{
    slot() = store();
}
