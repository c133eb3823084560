#pragma once

// The stored rows of a collection whose data field equals a value, read as the database owner (past every rule), each
// with its document id under _documentId: what page tests look at after a page has saved.

#include "pg/pg_connection.h"
#include "test_backend.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace sefta::test {

enum class RowOrder { ById, ByCreation };

inline QList<QJsonObject> storedRowsWhere(const QString &collection, const QString &field, const QString &value,
                                          RowOrder order = RowOrder::ById)
{
    auto db = Backend::shared().superuser();
    const QByteArray sql = QByteArray("SELECT document_id, data::text FROM public.sefta_documents WHERE collection_path = $1 AND data ->> $2 = $3 ")
        + (order == RowOrder::ById ? "ORDER BY document_id" : "ORDER BY created_at");
    const auto r = db->exec(sql, {collection.toUtf8(), field.toUtf8(), value.toUtf8()});
    QList<QJsonObject> out;
    for (int i = 0; i < r.rows(); ++i) {
        QJsonObject o = QJsonDocument::fromJson(r.value(i, 1)).object();
        o.insert(QStringLiteral("_documentId"), QString::fromUtf8(r.value(i, 0)));
        out << o;
    }
    return out;
}

} // namespace sefta::test
