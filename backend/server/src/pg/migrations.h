#pragma once

#include "pg_connection.h"

#include <QString>
#include <QStringList>

namespace sefta::pg {

struct SqlFile {
    QString name;      // a migration: "0001_documents.sql"; a definition: "10_documents/10_rule_helpers.sql"
    QByteArray sql;
};

// A migration file of an earlier layout that a database may have recorded: recognised by its name and
// exact checksum; its schema part now lives in `successor` (empty: it held definitions only).
struct LegacyMigration {
    QString name;
    QByteArray checksum;
    QString successor;
};

// One layer of the schema, as the folder backend/sql lays it out:
//   migrations/NNNN_name.sql    schema and data changes, append-only, numbers strictly increasing;
//                               each applied once, in number order, and recorded with its checksum;
//   definitions/<area>/*.sql    functions, policies, triggers and grants, written to be run again;
//                               applied after the migrations, all of them in order (areas, then files,
//                               by name), whenever one of them changed or a migration was applied;
//   test/*.sql                  test-only definitions, applied after the others by a test backend only;
//   legacy-migrations.txt       the earlier layout's migrations (see LegacyMigration).
struct SchemaLayer {
    QString group;                    // record group of the migrations ("platform", "project")
    QList<SqlFile> migrations;
    bool hasDefinitions = false;      // the layer owns the definitions groups below
    QList<SqlFile> definitions;
    QList<SqlFile> testDefinitions;   // applied only when withTestRules
    bool withTestRules = false;
    QList<LegacyMigration> legacy;
};

// Record groups in sefta_private.schema_migrations besides the layers' own.
inline constexpr const char *kDefinitionsGroup = "definitions";
inline constexpr const char *kTestGroup = "test";
inline constexpr const char *kLegacyGroup = "legacy";

// Reads a layer from a folder laid out as above (":/sql" is the copy compiled into the server).
// Throws std::runtime_error for a misnamed migration or numbers that do not strictly increase.
SchemaLayer loadSchemaLayer(const QString &root, const QString &group, bool withTestRules);

// The layers compiled into the server: the platform layer that a hosted project already has (roles,
// the auth schema; migrations only), applied only to a local cluster, then the project's own.
SchemaLayer platformLayer();
SchemaLayer projectLayer(bool withTestRules);

struct ApplyReport {
    QStringList migrations;    // applied now, in order
    QStringList definitions;   // applied now (all of them, or none)
    qint64 migrationsMs = 0;   // how long applying them took
    qint64 definitionsMs = 0;
};

// Brings the database to the layer, under an advisory lock (one runner at a time), refusing before
// anything is applied when:
//   * an applied migration changed, or is no longer among the files (migrations are append-only);
//   * a migration not yet applied sorts below one already applied (a fresh and an upgraded database
//     would apply the files in different orders);
//   * the database holds test-only definitions and the layer is not started with test rules.
// Each migration runs in its own transaction, which also forgets the recorded definitions, so they
// are applied again after it even when that fails this time. The definitions run in one transaction.
// Records of the earlier layout (`legacy`) are first moved to group "legacy" and their successors
// recorded as applied. Throws std::runtime_error with the reason.
ApplyReport applySchema(PgConnection &conn, const SchemaLayer &layer);

} // namespace sefta::pg
