/*
 * Hands out live lists narrowed by a predicate, pooled with the store's ordinary streams under a
 * key of their own.
 */
#include "services/documents/narrowed_stream.h"

#include "services/documents/collection_stream.h"

#include <QJsonArray>
#include <QJsonDocument>

QString SeftaNarrowedStream::streamKey(const QString &collectionPath, const SeftaStreamFilters &filters, const SeftaStreamNarrowing &narrowing)
{
    // `keep` is a function and cannot be written into the key, so `name` has to differ whenever
    // two predicates do.
    return SeftaDocumentStore::fullStreamKey(collectionPath, filters)
        + QString::fromUtf8(QJsonDocument(QJsonArray{narrowing.name, QJsonArray::fromStringList(narrowing.serverFilters)}).toJson(QJsonDocument::Compact));
}

LiveStream<QList<QJsonObject>> SeftaNarrowedStream::collection(QString collectionPath, SeftaStreamFilters filters, SeftaStreamNarrowing narrowing)
{
    const QString key = streamKey(collectionPath, filters, narrowing);
    return SeftaDocumentStore::streams().acquire(key, [collectionPath, filters, narrowing] {
        return CollectionStreamUpstream::make(collectionPath, filters, narrowing);
    });
}
