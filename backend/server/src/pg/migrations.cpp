#include "migrations.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <stdexcept>

static void initSqlResources() { Q_INIT_RESOURCE(sefta_sql); }

namespace sefta::pg {

static QList<Migration> loadFrom(const QString &dir)
{
    initSqlResources();
    QList<Migration> out;
    const QStringList names = QDir(dir).entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        QFile f(dir + QLatin1Char('/') + name);
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error(("cannot read migration " + name).toStdString());
        out.push_back({name, f.readAll()});
    }
    return out;
}

QList<Migration> platformMigrations() { return loadFrom(QStringLiteral(":/sql/platform")); }
QList<Migration> projectMigrations() { return loadFrom(QStringLiteral(":/sql/migrations")); }

QStringList applyMigrations(PgConnection &conn, const QList<Migration> &migrations, const QString &group)
{
    conn.execScript("CREATE SCHEMA IF NOT EXISTS sefta_private;"
                    "CREATE TABLE IF NOT EXISTS sefta_private.schema_migrations ("
                    "  grp text NOT NULL, name text NOT NULL, checksum text NOT NULL,"
                    "  applied_at timestamptz NOT NULL DEFAULT now(), PRIMARY KEY (grp, name));"
                    "REVOKE ALL ON SCHEMA sefta_private FROM PUBLIC;");
    // One server at a time applies migrations (a second start waits here).
    conn.exec("SELECT pg_advisory_lock(727001)");
    QStringList applied;
    try {
        for (const Migration &m : migrations) {
            const QByteArray sum = QCryptographicHash::hash(m.sql, QCryptographicHash::Sha256).toHex();
            PgResult r = conn.exec("SELECT checksum FROM sefta_private.schema_migrations WHERE grp = $1 AND name = $2",
                                   {group.toUtf8(), m.name.toUtf8()});
            if (r.rows() == 1) {
                if (r.value(0, 0) != sum)
                    throw std::runtime_error(("migration " + group + "/" + m.name + " changed after it was applied").toStdString());
                continue;
            }
            conn.exec("BEGIN");
            try {
                conn.execScript(m.sql);
                conn.exec("INSERT INTO sefta_private.schema_migrations (grp, name, checksum) VALUES ($1, $2, $3)",
                          {group.toUtf8(), m.name.toUtf8(), sum});
                conn.exec("COMMIT");
            } catch (const PgError &e) {
                try { conn.exec("ROLLBACK"); } catch (...) {}
                throw std::runtime_error(("migration " + group + "/" + m.name + " failed: " + e.message + " " + e.detail).toStdString());
            }
            applied << m.name;
        }
    } catch (...) {
        conn.exec("SELECT pg_advisory_unlock(727001)");
        throw;
    }
    conn.exec("SELECT pg_advisory_unlock(727001)");
    return applied;
}

} // namespace sefta::pg
