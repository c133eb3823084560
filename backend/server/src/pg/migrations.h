#pragma once

#include "pg_connection.h"

#include <QString>
#include <QStringList>

namespace sefta::pg {

struct Migration {
    QString name;      // e.g. "0001_documents.sql"; applied in name order
    QByteArray sql;
};

// The migrations compiled into the server: the platform layer that a hosted project already has
// (roles, the auth schema), applied only to a local cluster, then the project's own migrations.
QList<Migration> platformMigrations();
QList<Migration> projectMigrations();

// Applies every migration not yet recorded in sefta_private.schema_migrations, each in its own
// transaction. A recorded migration whose text changed is an error (migrations are append-only).
// Returns the names applied now.
QStringList applyMigrations(PgConnection &conn, const QList<Migration> &migrations, const QString &group);

} // namespace sefta::pg
