#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

// One reading of the lesson feed from its first page: lesson entries and lesson documentation merged into one
// timeline in a single store query, newest first, ten rows at a time, read by key (creation time, then document
// id, then path) so that every page is one bounded request however deep the reader has gone. Each row handed out is
// a copy of the store's row with `_timelineKind` "media" (documentation) or "plan".
class SEFTA_APP_EXPORT LessonFeedPager
{
public:
    static constexpr int pageSize = 10;
    static inline const QString alreadyLoadingMessage = QStringLiteral("Lesson page is already loading");

    // The store query, replaceable in tests (collection path, the query's pieces): the document store by default.
    struct Request {
        QJsonObject equals;
        QStringList orFilters;
        QStringList collectionPaths;
        int limit = pageSize;
    };
    using Reader = std::function<QCoro::Task<QList<QJsonObject>>(Request)>;

    LessonFeedPager(QJsonObject equals, QStringList orFilters, QStringList collectionPaths, Reader reader = {});

    // The next page. Empty once a short page came back, without a request. A second call while one runs fails with
    // the state error alreadyLoadingMessage. A store failure passes on and leaves the cursor where it was.
    QCoro::Task<QList<QJsonObject>> next();

    bool hasMore() const { return m_hasMore; }
    bool isReading() const { return m_isReading; }
    const std::optional<QJsonObject> &cursor() const { return m_cursor; }

    // The or-group that admits a documentation row only with a photo address or a file key (rows of other
    // collections always pass).
    static QString mediaContentGroup();
    // The rows after the cursor in the store's order: created earlier, or at the same instant with a greater id, or
    // the same id and a greater path.
    static QString keysetGroup(const QJsonObject &cursor);
    // Rows of one of the subjects: subject equal, or no subject and subjectName equal.
    static QString subjectGroup(const QStringList &subjects);

private:
    QJsonObject m_equals;
    QStringList m_orFilters;
    QStringList m_collectionPaths;
    Reader m_reader;
    std::optional<QJsonObject> m_cursor;
    bool m_hasMore = true;
    bool m_isReading = false;
};
