#include "migrations.h"

#include "pg_pool.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <stdexcept>

static void initSqlResources() { Q_INIT_RESOURCE(sefta_sql); }

namespace sefta::pg {

namespace {

// The lock scripts/apply-migrations takes too (per transaction), so the two never interleave.
constexpr const char *kLockKey = "727001";

[[noreturn]] void fail(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

QByteArray checksumOf(const QByteArray &sql)
{
    return QCryptographicHash::hash(sql, QCryptographicHash::Sha256).toHex();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read %1").arg(path));
    return f.readAll();
}

// The .sql files of a folder, by name (byte order, as the script's LC_ALL=C globs sort them).
QStringList sqlFilesIn(const QString &dir)
{
    QStringList names = QDir(dir).entryList({QStringLiteral("*.sql")}, QDir::Files);
    std::sort(names.begin(), names.end());
    return names;
}

int migrationNumber(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{4})_[a-z0-9_]+\\.sql$"));
    const QRegularExpressionMatch m = pattern.match(name);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

void checkNumbering(const QList<SqlFile> &migrations, const QString &group)
{
    int previous = -1;
    for (const SqlFile &m : migrations) {
        const int number = migrationNumber(m.name);
        if (number < 0)
            fail(QStringLiteral("migration %1/%2 is not named NNNN_name.sql (four digits, lower-case name)").arg(group, m.name));
        if (number <= previous)
            fail(QStringLiteral("migration %1/%2 does not take a number above the one before it").arg(group, m.name));
        previous = number;
    }
}

QList<LegacyMigration> parseLegacy(const QByteArray &text)
{
    QList<LegacyMigration> out;
    for (const QByteArray &raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() != 3 || f[1].size() != 64)
            fail(QStringLiteral("legacy-migrations.txt: malformed line: %1").arg(QString::fromUtf8(line)));
        out.push_back({QString::fromUtf8(f[0]), f[1], f[2] == "-" ? QString() : QString::fromUtf8(f[2])});
    }
    return out;
}

struct Record {
    QByteArray group;
    QString name;
    QByteArray checksum;
};

QList<Record> recordsOf(PgConnection &conn, const QByteArrayList &groups)
{
    QList<Record> out;
    for (const QByteArray &g : groups) {
        const PgResult r = conn.exec("SELECT name, checksum FROM sefta_private.schema_migrations WHERE grp = $1 ORDER BY name", {g});
        for (int i = 0; i < r.rows(); ++i)
            out.push_back({g, r.text(i, 0), r.value(i, 1)});
    }
    return out;
}

// Records of the earlier layout become "legacy" records, and their successors are recorded as applied.
// Runs again harmlessly: a moved record no longer matches.
void recogniseLegacy(PgConnection &conn, const SchemaLayer &layer)
{
    if (layer.legacy.isEmpty())
        return;
    QHash<QString, QByteArray> current;
    for (const SqlFile &m : layer.migrations)
        current.insert(m.name, checksumOf(m.sql));
    const QByteArray group = layer.group.toUtf8();
    conn.exec("BEGIN");
    try {
        for (const LegacyMigration &l : layer.legacy) {
            if (!l.successor.isEmpty() && !current.contains(l.successor))
                fail(QStringLiteral("legacy-migrations.txt names %1, which is not a migration").arg(l.successor));
            const Params key{group, l.name.toUtf8(), l.checksum};
            conn.exec("INSERT INTO sefta_private.schema_migrations (grp, name, checksum, applied_at) "
                      "SELECT 'legacy', name, checksum, applied_at FROM sefta_private.schema_migrations "
                      "WHERE grp = $1 AND name = $2 AND checksum = $3 ON CONFLICT DO NOTHING", key);
            if (l.successor.isEmpty())
                conn.exec("DELETE FROM sefta_private.schema_migrations WHERE grp = $1 AND name = $2 AND checksum = $3", key);
            else
                conn.exec("UPDATE sefta_private.schema_migrations SET name = $4, checksum = $5 "
                          "WHERE grp = $1 AND name = $2 AND checksum = $3",
                          {group, l.name.toUtf8(), l.checksum, l.successor.toUtf8(), current.value(l.successor)});
        }
        conn.exec("COMMIT");
    } catch (const PgError &e) {
        rollbackQuietly(conn);
        fail(QStringLiteral("recognising the earlier migrations failed: %1").arg(e.message));
    } catch (...) {
        rollbackQuietly(conn);
        throw;
    }
}

ApplyReport applyLocked(PgConnection &conn, const SchemaLayer &layer)
{
    ApplyReport report;
    const QByteArray group = layer.group.toUtf8();
    checkNumbering(layer.migrations, layer.group);
    recogniseLegacy(conn, layer);

    // Every check comes before anything is applied.
    QHash<QString, QByteArray> files;
    for (const SqlFile &m : layer.migrations)
        files.insert(m.name, checksumOf(m.sql));
    QSet<QString> applied;
    int highest = -1;
    QString highestName;
    for (const Record &r : recordsOf(conn, {group})) {
        if (!files.contains(r.name))
            fail(QStringLiteral("migration %1/%2 was applied but is no longer among the migrations (they are append-only)")
                     .arg(layer.group, r.name));
        if (files.value(r.name) != r.checksum)
            fail(QStringLiteral("migration %1/%2 changed after it was applied (migrations are append-only: add a new one)")
                     .arg(layer.group, r.name));
        applied.insert(r.name);
        if (migrationNumber(r.name) > highest) {
            highest = migrationNumber(r.name);
            highestName = r.name;
        }
    }
    for (const SqlFile &m : layer.migrations) {
        if (!applied.contains(m.name) && migrationNumber(m.name) < highest)
            fail(QStringLiteral("migration %1/%2 sorts below %3, which is already applied (a new migration takes the next number)")
                     .arg(layer.group, m.name, highestName));
    }
    if (layer.hasDefinitions && !layer.withTestRules && !recordsOf(conn, {kTestGroup}).isEmpty())
        fail(QStringLiteral("the database holds test-only rules (record group \"test\"): it is a test database"));

    QElapsedTimer clock;
    clock.start();
    QList<const SqlFile *> pending;
    for (const SqlFile &m : layer.migrations)
        if (!applied.contains(m.name))
            pending << &m;
    for (const SqlFile *p : std::as_const(pending)) {
        const SqlFile &m = *p;
        conn.exec("BEGIN");
        try {
            // A migration commits with its record, so a commit the disk has not taken yet when the machine stops
            // is lost whole and the migration runs again at the next start. Every commit but the last one's
            // therefore goes on without waiting for the disk; the last one waits, and so makes the ones before it
            // durable too (the log is written in order), before the server serves anything.
            if (p != pending.last())
                conn.exec("SET LOCAL synchronous_commit = off");
            conn.exec("INSERT INTO sefta_private.schema_migrations (grp, name, checksum) VALUES ($1, $2, $3)",
                      {group, m.name.toUtf8(), files.value(m.name)});
            // The definitions are applied again after any migration (it may have dropped what they made).
            conn.exec("DELETE FROM sefta_private.schema_migrations WHERE grp IN ('definitions', 'test')");
            conn.execScript(m.sql);
            conn.exec("COMMIT");
        } catch (const PgError &e) {
            rollbackQuietly(conn);
            fail(QStringLiteral("migration %1/%2 failed: %3 %4").arg(layer.group, m.name, e.message, e.detail));
        }
        report.migrations << m.name;
    }
    report.migrationsMs = clock.restart();

    if (!layer.hasDefinitions)
        return report;
    QList<Record> wanted;
    QList<const SqlFile *> order;
    for (const SqlFile &d : layer.definitions) {
        wanted.push_back({kDefinitionsGroup, d.name, checksumOf(d.sql)});
        order.push_back(&d);
    }
    if (layer.withTestRules) {
        for (const SqlFile &d : layer.testDefinitions) {
            wanted.push_back({kTestGroup, d.name, checksumOf(d.sql)});
            order.push_back(&d);
        }
    }
    const QList<Record> recorded = recordsOf(conn, {kDefinitionsGroup, kTestGroup});
    const auto key = [](const QList<Record> &list) {
        QStringList out;
        for (const Record &r : list)
            out << QString::fromUtf8(r.group) + QLatin1Char('/') + r.name + QLatin1Char(' ') + QString::fromUtf8(r.checksum);
        out.sort();
        return out;
    };
    if (key(recorded) == key(wanted))
        return report;

    conn.exec("BEGIN");
    int i = 0;
    try {
        for (; i < order.size(); ++i)
            conn.execScript(order[i]->sql);
        conn.exec("DELETE FROM sefta_private.schema_migrations WHERE grp IN ('definitions', 'test')");
        for (const Record &r : wanted)
            conn.exec("INSERT INTO sefta_private.schema_migrations (grp, name, checksum) VALUES ($1, $2, $3)",
                      {r.group, r.name.toUtf8(), r.checksum});
        conn.exec("COMMIT");
    } catch (const PgError &e) {
        rollbackQuietly(conn);
        const QString what = i < order.size() ? QStringLiteral("definition %1/%2").arg(QString::fromUtf8(wanted[i].group), wanted[i].name)
                                              : QStringLiteral("recording the definitions");
        fail(QStringLiteral("%1 failed: %2 %3").arg(what, e.message, e.detail));
    }
    for (const Record &r : wanted)
        report.definitions << QString::fromUtf8(r.group) + QLatin1Char('/') + r.name;
    report.definitionsMs = clock.elapsed();
    return report;
}

} // namespace

SchemaLayer loadSchemaLayer(const QString &root, const QString &group, bool withTestRules)
{
    initSqlResources();
    SchemaLayer layer;
    layer.group = group;
    layer.withTestRules = withTestRules;
    const QString migrations = root + QStringLiteral("/migrations");
    for (const QString &name : sqlFilesIn(migrations))
        layer.migrations.push_back({name, readFile(migrations + QLatin1Char('/') + name)});
    checkNumbering(layer.migrations, group);

    const QString definitions = root + QStringLiteral("/definitions");
    layer.hasDefinitions = QDir(definitions).exists();
    QStringList areas = QDir(definitions).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(areas.begin(), areas.end());
    for (const QString &area : areas) {
        const QString dir = definitions + QLatin1Char('/') + area;
        for (const QString &name : sqlFilesIn(dir))
            layer.definitions.push_back({area + QLatin1Char('/') + name, readFile(dir + QLatin1Char('/') + name)});
    }
    const QString test = root + QStringLiteral("/test");
    for (const QString &name : sqlFilesIn(test))
        layer.testDefinitions.push_back({name, readFile(test + QLatin1Char('/') + name)});
    if (QFile::exists(root + QStringLiteral("/legacy-migrations.txt")))
        layer.legacy = parseLegacy(readFile(root + QStringLiteral("/legacy-migrations.txt")));
    return layer;
}

SchemaLayer platformLayer()
{
    initSqlResources();
    SchemaLayer layer;
    layer.group = QStringLiteral("platform");
    for (const QString &name : sqlFilesIn(QStringLiteral(":/sql/platform")))
        layer.migrations.push_back({name, readFile(QStringLiteral(":/sql/platform/") + name)});
    checkNumbering(layer.migrations, layer.group);
    return layer;
}

SchemaLayer projectLayer(bool withTestRules)
{
    return loadSchemaLayer(QStringLiteral(":/sql"), QStringLiteral("project"), withTestRules);
}

ApplyReport applySchema(PgConnection &conn, const SchemaLayer &layer)
{
    conn.execScript("CREATE SCHEMA IF NOT EXISTS sefta_private;"
                    "CREATE TABLE IF NOT EXISTS sefta_private.schema_migrations ("
                    "  grp text NOT NULL, name text NOT NULL, checksum text NOT NULL,"
                    "  applied_at timestamptz NOT NULL DEFAULT now(), PRIMARY KEY (grp, name));"
                    "REVOKE ALL ON SCHEMA sefta_private FROM PUBLIC;");
    // One runner at a time (a second start waits here).
    conn.exec(QByteArray("SELECT pg_advisory_lock(") + kLockKey + ")");
    try {
        ApplyReport report = applyLocked(conn, layer);
        conn.exec(QByteArray("SELECT pg_advisory_unlock(") + kLockKey + ")");
        return report;
    } catch (...) {
        try {
            conn.exec(QByteArray("SELECT pg_advisory_unlock(") + kLockKey + ")");
        } catch (...) {
        }
        throw;
    }
}

} // namespace sefta::pg
