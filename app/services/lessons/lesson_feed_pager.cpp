/*
 * Pages through the lesson feed by remembering the last row received and asking the store for the
 * rows that follow it. The constructor fixes the filters for the pager's life; next() adds the
 * media group and, from the second page on, the keyset group, then hands the request to the
 * reader. The cursor, the end flag and the reading flag are shared between calls, so pages are
 * read one after another.
 */
#include "services/lessons/lesson_feed_pager.h"

#include "core/sefta_error.h"
#include "services/documents/sefta_document_store.h"
#include "services/lessons/lesson_entries.h"

namespace {

QCoro::Task<QList<QJsonObject>> storeReader(LessonFeedPager::Request request)
{
    SeftaDocumentQuery q;
    q.equals = request.equals;
    q.orFilters = request.orFilters;
    q.collectionPaths = request.collectionPaths;
    q.descending = true;
    q.limit = request.limit;
    co_return co_await SeftaDocumentStore::queryDocuments(LessonEntries::collection, std::move(q));
}

} // namespace

LessonFeedPager::LessonFeedPager(QJsonObject equals, QStringList orFilters, QStringList collectionPaths, Reader reader)
    : m_equals(std::move(equals)), m_orFilters(std::move(orFilters)), m_collectionPaths(std::move(collectionPaths)),
      m_reader(reader ? std::move(reader) : Reader(storeReader))
{
}

QString LessonFeedPager::mediaContentGroup()
{
    // Three alternatives: the row belongs to another collection, or has a non-empty imageUrl, or
    // has a non-empty fileKey.
    return QStringLiteral("collection_path.neq.lesson_media,and(data->>imageUrl.not.is.null,data->>imageUrl.neq.\"\"),"
                          "and(data->>fileKey.not.is.null,data->>fileKey.neq.\"\")");
}

QString LessonFeedPager::keysetGroup(const QJsonObject &cursor)
{
    const QString c = LessonEntries::jsonText(cursor.value(QStringLiteral("_createdAt")).toString());
    const QString d = LessonEntries::jsonText(cursor.value(QStringLiteral("_documentId")).toString());
    const QString p = LessonEntries::jsonText(cursor.value(QStringLiteral("_path")).toString());
    // Time runs downwards while id and path run upwards. After a cursor of time T, id "b" and path
    // "p", the next rows are those before T, those at T with id "c", and those at T with id "b"
    // and path "q". This must mirror the store's sort order, or rows would be skipped or repeated
    // between pages.
    return QStringLiteral("created_at.lt.") + c + QStringLiteral(",and(created_at.eq.") + c + QStringLiteral(",document_id.gt.") + d
        + QStringLiteral("),and(created_at.eq.") + c + QStringLiteral(",document_id.eq.") + d + QStringLiteral(",path.gt.") + p
        + QLatin1Char(')');
}

QString LessonFeedPager::subjectGroup(const QStringList &subjects)
{
    QStringList pieces;
    for (const QString &s : subjects) {
        const QString j = LessonEntries::jsonText(s);
        // subjectName counts only when subject is null or empty, so a row with a different subject
        // is not pulled in by its subjectName. An empty list gives an empty text.
        pieces.append(QStringLiteral("data->>subject.eq.") + j
                      + QStringLiteral(",and(or(data->>subject.is.null,data->>subject.eq.\"\"),data->>subjectName.eq.") + j
                      + QLatin1Char(')'));
    }
    return pieces.join(QLatin1Char(','));
}

QCoro::Task<QList<QJsonObject>> LessonFeedPager::next()
{
    if (m_isReading)
        throw SeftaError::state(alreadyLoadingMessage);
    if (!m_hasMore)
        co_return QList<QJsonObject>{};
    // Set before the first suspension, so a call made while the reader is waiting sees it and is
    // refused.
    m_isReading = true;
    Request request;
    request.equals = m_equals;
    request.collectionPaths = m_collectionPaths;
    request.orFilters = m_orFilters;
    request.orFilters.append(mediaContentGroup());
    if (m_cursor)
        request.orFilters.append(keysetGroup(*m_cursor));
    QList<QJsonObject> rows;
    try {
        rows = co_await m_reader(std::move(request));
    } catch (...) {
        // Cleared on failure too, otherwise each later call would be refused. Cursor and end flag
        // are untouched, so the next call asks for the same page again.
        m_isReading = false;
        throw;
    }
    m_isReading = false;
    // Ten rows mean there may be more, seven mean the end. With exactly twenty rows in the store,
    // a third request comes back empty and ends the feed.
    m_hasMore = rows.size() == pageSize;
    if (!rows.isEmpty())
        m_cursor = rows.last();
    QList<QJsonObject> tagged;
    tagged.reserve(rows.size());
    for (QJsonObject row : rows) {
        const bool media = row.value(QStringLiteral("_collectionPath")).toString() == LessonEntries::mediaCollection;
        row.insert(QStringLiteral("_timelineKind"), media ? QStringLiteral("media") : QStringLiteral("plan"));
        tagged.append(row);
    }
    co_return tagged;
}
