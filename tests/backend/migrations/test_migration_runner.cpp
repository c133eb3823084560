// The schema runner's rules, for both implementations: the server's (pg/migrations) and
// scripts/apply-migrations (psql, for hosted projects). Each case gets a scratch database in the test
// backend's cluster and a small folder laid out as backend/sql.

#include "pg/migrations.h"
#include "pg/pg_connection.h"
#include "test_backend.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace sefta;
using namespace sefta::test;

namespace {

// A database of its own for one case, dropped afterwards.
class ScratchDatabase {
public:
    // The random 64-bit number printed in base 16 gives a name of lower-case letters, digits and
    // underscores, so it can stand unquoted in the SQL below without PostgreSQL folding it to
    // another name.
    ScratchDatabase()
        : m_name(QStringLiteral("sefta_mig_%1").arg(QRandomGenerator::global()->generate64(), 0, 16))
    {
        Backend::shared().superuser()->exec("CREATE DATABASE " + m_name.toUtf8());
    }
    ~ScratchDatabase()
    {
        try {
            // FORCE ends sessions still connected to the database, which would otherwise make the
            // drop fail. The catch keeps a failed drop from leaving the destructor as an
            // exception, which would end the whole test program.
            Backend::shared().superuser()->exec("DROP DATABASE IF EXISTS " + m_name.toUtf8() + " WITH (FORCE)");
        } catch (...) {
        }
    }
    // Opens a new session on each call, and the caller owns it. The port is part of the socket's
    // file name, so it is needed even though the host is a folder.
    std::unique_ptr<pg::PgConnection> connect() const
    {
        return std::make_unique<pg::PgConnection>(
            ("host='" + Backend::shared().pgSocketDir + "' port=5432 user=postgres dbname=" + m_name).toUtf8());
    }
    // The same database as connect() reaches, in the URL form handed to the script. The socket
    // folder travels as the host parameter because the host part of the URL is empty. No port is
    // named, so the client's default has to agree with the 5432 used above.
    QString url() const { return QStringLiteral("postgresql://postgres@/%1?host=%2").arg(m_name, Backend::shared().pgSocketDir); }
    // Runs on a session of its own, so it sees what a run committed and nothing that is still open
    // elsewhere. The answer is PostgreSQL's text form: a boolean comes back as "t" or "f", a count
    // as "1".
    QString scalar(const QByteArray &sql) const { return connect()->exec(sql).text(0, 0); }

private:
    QString m_name;
};

// A folder laid out as backend/sql.
class SqlFolder {
public:
    QString path() const { return m_dir.path(); }
    // Writes or replaces one file. Truncate matters when a case puts the same path twice: a
    // shorter second text would otherwise keep the tail of the first. The file is closed on
    // return, so a following apply() reads the full text.
    void put(const QString &relative, const QByteArray &sql)
    {
        const QString file = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(sql);
    }
    void remove(const QString &relative) { QVERIFY(QFile::remove(m_dir.filePath(relative))); }
    // Lower-case hex of the exact bytes, the form in which the checksum column and the legacy list
    // hold it. A changed comment or line end in the SQL gives another value.
    static QByteArray sha256(const QByteArray &sql) { return QCryptographicHash::hash(sql, QCryptographicHash::Sha256).toHex(); }

private:
    QTemporaryDir m_dir;
};

// What one run gave, in the same shape for both implementations, so that a case can check either
// one with the same lines. It starts as a failure, and a server run that throws leaves ok at
// false.
struct Outcome {
    bool ok = false;
    QString message;       // the refusal, or what the run printed
};

// Applies the folder with the named implementation: "server" or "script".
Outcome apply(const QString &impl, const SqlFolder &sql, const ScratchDatabase &db, bool testRules = false)
{
    Outcome out;
    if (impl == QLatin1String("server")) {
        try {
            auto conn = db.connect();
            // Loading and applying both sit inside the try, so a refusal by either ends up in the
            // message. The group is fixed to "project", which is the name records() is asked for
            // later. testRules has an effect on this branch alone; the script is not told of it.
            const pg::ApplyReport r = pg::applySchema(*conn, pg::loadSchemaLayer(sql.path(), QStringLiteral("project"), testRules));
            out.ok = true;
            out.message = (r.migrations + r.definitions).join(QLatin1Char(' '));
        } catch (const std::exception &e) {
            out.message = QString::fromUtf8(e.what());
        }
        return out;
    }
    QProcess p;
    // Joins the error stream to the normal one, so that readAll() below also returns what the
    // script or psql prints as an error and the cases can look for the refusal's words.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(qEnvironmentVariable("SEFTA_SOURCE_DIR") + QStringLiteral("/scripts/apply-migrations"),
            {QStringLiteral("--sql-dir"), sql.path(), db.url()});
    if (!p.waitForFinished(120000))
        p.kill();
    out.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    out.message = QString::fromUtf8(p.readAll());
    return out;
}

// to_regclass gives null for a missing table where a cast to regclass would raise an error, so
// absence can be tested as a plain "f".
bool tableExists(const ScratchDatabase &db, const QString &name)
{
    return db.scalar("SELECT to_regclass('public." + name.toUtf8() + "') IS NOT NULL") == QLatin1String("t");
}

// The names recorded under one group, sorted by name and not by the time they were applied. It
// needs sefta_private.schema_migrations to exist, so it is for use after a run that got as far as
// creating it.
QStringList records(const ScratchDatabase &db, const QByteArray &group)
{
    auto conn = db.connect();
    const pg::PgResult r = conn->exec("SELECT name FROM sefta_private.schema_migrations WHERE grp = $1 ORDER BY name", {group});
    QStringList out;
    for (int i = 0; i < r.rows(); ++i)
        out << r.text(i, 0);
    return out;
}

// Deliberately without IF NOT EXISTS: running the same migration twice fails instead of passing
// unnoticed. The table has one column, which the changed-file case counts on.
QByteArray createTable(const char *name) { return QByteArray("CREATE TABLE public.") + name + " (id int);\n"; }

// A definition that counts how often it ran (a row per run) and makes a function answering `answer`.
QByteArray countingDefinition(int answer)
{
    // The INSERT needs public.runs, so each folder using this has a migration that creates it, and
    // a definition run ahead of the migrations would fail. The answer is part of the text, so
    // countingDefinition(1) and countingDefinition(2) also differ in checksum.
    return "INSERT INTO public.runs VALUES (1);\n"
           "CREATE OR REPLACE FUNCTION public.answer() RETURNS int LANGUAGE sql AS $$ SELECT "
        + QByteArray::number(answer) + " $$;\n";
}

} // namespace

// Qt Test runs each private slot as a case and calls the slot of the same name ending in _data
// first for its rows. The cases make their own database and folder, so they do not depend on each
// other's order.
class MigrationRunnerTest : public QObject {
    Q_OBJECT
private:
    // Shared rows for the cases that differ in nothing but the implementation. It stays outside
    // the slots section, since Qt Test would otherwise run it as a case of its own.
    static void implementations()
    {
        QTest::addColumn<QString>("impl");
        QTest::newRow("server") << QStringLiteral("server");
        QTest::newRow("script") << QStringLiteral("script");
    }

private slots:
    void outOfOrderFileRefused_data() { implementations(); }
    void outOfOrderFileRefused()
    {
        // 0003 is applied; a 0002 that appears later would run after 0003 here but before it on a fresh
        // database. The run refuses before it applies anything, the later 0004 included.
        QFETCH(QString, impl);
        ScratchDatabase db;
        SqlFolder sql;
        sql.put(QStringLiteral("migrations/0001_one.sql"), createTable("one"));
        sql.put(QStringLiteral("migrations/0003_three.sql"), createTable("three"));
        // The gap between 0001 and 0003 is accepted here: numbers have to rise, not follow one
        // another without holes.
        const Outcome first = apply(impl, sql, db);
        QVERIFY2(first.ok, qPrintable(first.message));

        sql.put(QStringLiteral("migrations/0002_two.sql"), createTable("two"));
        sql.put(QStringLiteral("migrations/0004_four.sql"), createTable("four"));
        const Outcome second = apply(impl, sql, db);
        QVERIFY(!second.ok);
        // The wording is compared for both implementations, so a change to the message in one has
        // to be made in the other as well.
        QVERIFY2(second.message.contains(QLatin1String("0002_two.sql sorts below 0003_three.sql")), qPrintable(second.message));
        QVERIFY(!tableExists(db, QStringLiteral("two")));
        QVERIFY(!tableExists(db, QStringLiteral("four")));
        // The records must also be as the first run left them: a refused file that was recorded
        // would count as applied in the next run.
        QCOMPARE(records(db, "project"), QStringList({QStringLiteral("0001_one.sql"), QStringLiteral("0003_three.sql")}));
    }

    void changedOrRemovedAppliedFileRefused_data()
    {
        QTest::addColumn<QString>("impl");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<QString>("message");
        // Two implementations with two kinds of damage each give four rows. The message differs by
        // kind and not by implementation.
        for (const QString &impl : {QStringLiteral("server"), QStringLiteral("script")}) {
            QTest::addRow("%s changed", qPrintable(impl)) << impl << false << QStringLiteral("0001_one.sql changed after it was applied");
            QTest::addRow("%s removed", qPrintable(impl)) << impl << true
                                                          << QStringLiteral("0001_one.sql was applied but is no longer among the migrations");
        }
    }
    void changedOrRemovedAppliedFileRefused()
    {
        QFETCH(QString, impl);
        QFETCH(bool, remove);
        QFETCH(QString, message);
        ScratchDatabase db;
        SqlFolder sql;
        sql.put(QStringLiteral("migrations/0001_one.sql"), createTable("one"));
        QVERIFY(apply(impl, sql, db).ok);

        if (remove)
            sql.remove(QStringLiteral("migrations/0001_one.sql"));
        else
            sql.put(QStringLiteral("migrations/0001_one.sql"), createTable("one") + "ALTER TABLE public.one ADD COLUMN x int;\n");
        // A valid new file waits beside the damaged one. If the check came after applying, or file
        // by file, table two would exist at the end.
        sql.put(QStringLiteral("migrations/0002_two.sql"), createTable("two"));
        const Outcome again = apply(impl, sql, db);
        QVERIFY(!again.ok);
        QVERIFY2(again.message.contains(message), qPrintable(again.message));
        QVERIFY(!tableExists(db, QStringLiteral("two")));
        // createTable() gives the single column id. A count of 2 would mean that the edited text,
        // with its added column x, had been run over the existing table; in the removed case the
        // table simply stays as it was.
        QCOMPARE(db.scalar("SELECT count(*) FROM information_schema.columns WHERE table_name = 'one'"), QStringLiteral("1"));
    }

    void misnumberedFilesRefused_data()
    {
        QTest::addColumn<QString>("impl");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("message");
        for (const QString &impl : {QStringLiteral("server"), QStringLiteral("script")}) {
            // Both names are well formed and sort in the right order, yet both carry the number
            // 0090. The comparison is on the leading number, so the text after it cannot make the
            // second file a later one.
            QTest::addRow("%s same number", qPrintable(impl)) << impl << QStringLiteral("0090_1_a.sql") << QStringLiteral("0090_2_b.sql")
                                                              << QStringLiteral("0090_2_b.sql does not take a number above");
            QTest::addRow("%s three digits", qPrintable(impl)) << impl << QStringLiteral("0001_a.sql") << QStringLiteral("002_b.sql")
                                                               << QStringLiteral("002_b.sql is not named NNNN_name.sql");
            QTest::addRow("%s upper case", qPrintable(impl)) << impl << QStringLiteral("0001_a.sql") << QStringLiteral("0002_B.sql")
                                                             << QStringLiteral("0002_B.sql is not named NNNN_name.sql");
        }
    }
    void misnumberedFilesRefused()
    {
        QFETCH(QString, impl);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, message);
        ScratchDatabase db;
        SqlFolder sql;
        sql.put(QStringLiteral("migrations/") + first, createTable("a"));
        sql.put(QStringLiteral("migrations/") + second, createTable("b"));
        const Outcome r = apply(impl, sql, db);
        QVERIFY(!r.ok);
        QVERIFY2(r.message.contains(message), qPrintable(r.message));
        // The first file is valid in each row, so its missing table shows that the names of the
        // whole folder are checked before the first migration runs.
        QVERIFY(!tableExists(db, QStringLiteral("a")));
    }

    void definitionAppliedAgainAfterChange_data() { implementations(); }
    void definitionAppliedAgainAfterChange()
    {
        // Definitions run after the migrations; all of them again when one changes or a migration is
        // applied, and not at all otherwise.
        QFETCH(QString, impl);
        ScratchDatabase db;
        SqlFolder sql;
        sql.put(QStringLiteral("migrations/0001_runs.sql"), createTable("runs"));
        // The folder numbers set the order: 10_a runs before 20_b. That is needed because
        // PostgreSQL checks the body of an SQL function when it is created, and other() calls
        // answer().
        sql.put(QStringLiteral("definitions/10_a/answer.sql"), countingDefinition(1));
        sql.put(QStringLiteral("definitions/20_b/other.sql"), "CREATE OR REPLACE FUNCTION public.other() RETURNS int LANGUAGE sql AS $$ SELECT public.answer() $$;\n");
        QVERIFY(apply(impl, sql, db).ok);
        QCOMPARE(db.scalar("SELECT public.other()"), QStringLiteral("1"));
        QCOMPARE(db.scalar("SELECT count(*) FROM public.runs"), QStringLiteral("1"));
        // Definitions are recorded by their path below the definitions folder, subfolder included,
        // so files of the same name in two subfolders stay apart.
        QCOMPARE(records(db, "definitions"), QStringList({QStringLiteral("10_a/answer.sql"), QStringLiteral("20_b/other.sql")}));

        QVERIFY(apply(impl, sql, db).ok);   // nothing changed: nothing runs
        QCOMPARE(db.scalar("SELECT count(*) FROM public.runs"), QStringLiteral("1"));

        // Same path, new text. The checksum no longer matches the record, which makes the
        // definitions run again and raises the count in public.runs from 1 to 2. A migration
        // edited in this way would be refused.
        sql.put(QStringLiteral("definitions/10_a/answer.sql"), countingDefinition(2));
        QVERIFY(apply(impl, sql, db).ok);
        QCOMPARE(db.scalar("SELECT public.other()"), QStringLiteral("2"));
        QCOMPARE(db.scalar("SELECT count(*) FROM public.runs"), QStringLiteral("2"));
        auto conn = db.connect();
        // The record has to hold the checksum of the new text. If the old one stayed, the file
        // would look changed on each later run and the definitions would be applied every time.
        QCOMPARE(conn->exec("SELECT checksum FROM sefta_private.schema_migrations WHERE grp = 'definitions' AND name = '10_a/answer.sql'")
                     .value(0, 0),
                 SqlFolder::sha256(countingDefinition(2)));

        // A migration that drops what the definitions made: they are made again right after it.
        sql.put(QStringLiteral("migrations/0002_drop.sql"), "DROP FUNCTION public.answer() CASCADE;\n");
        // Neither definition file changed this time; the new migration alone brings the third run.
        // The count therefore goes 1, 1, 2, 3 over the four calls of this case.
        QVERIFY(apply(impl, sql, db).ok);
        QCOMPARE(db.scalar("SELECT public.other()"), QStringLiteral("2"));
        QCOMPARE(db.scalar("SELECT count(*) FROM public.runs"), QStringLiteral("3"));
    }

    void failingDefinitionAppliesNoneAndIsRetried_data() { implementations(); }
    void failingDefinitionAppliesNoneAndIsRetried()
    {
        QFETCH(QString, impl);
        ScratchDatabase db;
        SqlFolder sql;
        sql.put(QStringLiteral("migrations/0001_runs.sql"), createTable("runs"));
        sql.put(QStringLiteral("definitions/10_a/answer.sql"), countingDefinition(1));
        // Sorted after answer.sql, so the failure comes once the first definition has already
        // inserted its row and made its function.
        sql.put(QStringLiteral("definitions/20_b/broken.sql"), "SELECT no_such_function();\n");
        const Outcome r = apply(impl, sql, db);
        QVERIFY(!r.ok);
        QVERIFY(tableExists(db, QStringLiteral("runs")));   // the migration stays applied
        // Zero rows although answer.sql ran before the failure: the definitions share one
        // transaction, and its INSERT is rolled back with the rest. The migration was committed
        // before that, so table runs is there to be counted.
        QCOMPARE(db.scalar("SELECT count(*) FROM public.runs"), QStringLiteral("0"));
        QVERIFY(records(db, "definitions").isEmpty());

        sql.put(QStringLiteral("definitions/20_b/broken.sql"), "SELECT 1;\n");
        // No migration is new here, so the retry rests on the definitions having no records. The
        // count of 1 below is this run's row, with none left over from the failed one.
        QVERIFY(apply(impl, sql, db).ok);
        QCOMPARE(db.scalar("SELECT public.answer()"), QStringLiteral("1"));
        QCOMPARE(db.scalar("SELECT count(*) FROM public.runs"), QStringLiteral("1"));
    }

    void testRulesOnlyForTestBackends()
    {
        ScratchDatabase db;
        SqlFolder sql;
        sql.put(QStringLiteral("migrations/0001_runs.sql"), createTable("runs"));
        sql.put(QStringLiteral("definitions/10_a/answer.sql"), countingDefinition(1));
        sql.put(QStringLiteral("test/probe.sql"), "CREATE OR REPLACE FUNCTION public.probe() RETURNS int LANGUAGE sql AS $$ SELECT 7 $$;\n");

        // A normal start and the script leave the test SQL out.
        QVERIFY(apply(QStringLiteral("script"), sql, db).ok);
        QVERIFY(apply(QStringLiteral("server"), sql, db).ok);
        // to_regprocedure answers null for a function that does not exist, where calling probe()
        // would raise an error.
        QCOMPARE(db.scalar("SELECT to_regprocedure('public.probe()') IS NULL"), QStringLiteral("t"));

        // A test backend applies it; a database that holds it is refused by both afterwards.
        const Outcome test = apply(QStringLiteral("server"), sql, db, true);
        QVERIFY2(test.ok, qPrintable(test.message));
        QCOMPARE(db.scalar("SELECT public.probe()"), QStringLiteral("7"));
        QCOMPARE(records(db, "test"), QStringList{QStringLiteral("probe.sql")});
        // The folder is unchanged since the test run and testRules is back at its default of
        // false. What causes the refusal is the state of the database, so going back to a normal
        // start needs a new one.
        for (const QString &impl : {QStringLiteral("server"), QStringLiteral("script")}) {
            const Outcome r = apply(impl, sql, db);
            QVERIFY2(!r.ok && r.message.contains(QLatin1String("test-only rules")), qPrintable(impl + QLatin1Char(' ') + r.message));
        }
    }

    void followedTableInRealtimePublication()
    {
        // A hosted project's realtime service streams only the publication supabase_realtime: the migrations put
        // the document table in it, whole rows as the old image (a delete's filter is judged on it), and a second
        // run changes nothing (the publication made when missing, the table added once).
        ScratchDatabase db;
        {
            auto conn = db.connect();
            pg::applySchema(*conn, pg::platformLayer());
            // The project layer goes on top of the platform layer, so the order of these two calls
            // matters. The false leaves the test rules out.
            pg::applySchema(*conn, pg::projectLayer(false));
        }
        // Joins all published tables into one text, so the comparison below fails for a missing
        // table and also for one too many, which would appear after a comma.
        const QByteArray published =
            "SELECT string_agg(schemaname || '.' || tablename, ',' ORDER BY tablename) FROM pg_publication_tables"
            " WHERE pubname = 'supabase_realtime'";
        QCOMPARE(db.scalar(published), QStringLiteral("public.sefta_documents"));
        // "f" is PostgreSQL's code for replica identity FULL. With the default, "d", the old image
        // of a deleted row would hold the primary key columns alone.
        QCOMPARE(db.scalar("SELECT relreplident::text FROM pg_class WHERE oid = 'public.sefta_documents'::regclass"), QStringLiteral("f"));
        // The three flags are joined with AND, so one kind of change left out of the publication
        // turns the answer into "f".
        QCOMPARE(db.scalar("SELECT pubinsert AND pubupdate AND pubdelete FROM pg_publication WHERE pubname = 'supabase_realtime'"),
                 QStringLiteral("t"));

        // A project whose publication exists already (as every hosted one does, empty) gets the table added to it.
        ScratchDatabase hosted;
        {
            auto conn = hosted.connect();
            // Without a FOR clause the publication is created empty. It has to exist before the
            // layers are applied, since this half is about adding to a publication that is already
            // there.
            conn->exec("CREATE PUBLICATION supabase_realtime");
            pg::applySchema(*conn, pg::platformLayer());
            pg::applySchema(*conn, pg::projectLayer(false));
        }
        QCOMPARE(hosted.scalar(published), QStringLiteral("public.sefta_documents"));
        QCOMPARE(hosted.scalar("SELECT count(*) FROM pg_publication WHERE pubname = 'supabase_realtime'"), QStringLiteral("1"));
    }

    void projectSqlSameFromBothRunners()
    {
        // The project's own SQL, as the server applies it and as scripts/apply-migrations applies it to a
        // hosted project (here on top of the platform layer): the same objects, rules and rights, and no
        // test-only rule in either.
        ScratchDatabase server, script;
        // Both databases get the platform layer from the same server code, so a difference found
        // later comes from how the project layer was applied.
        for (const ScratchDatabase *db : {&server, &script}) {
            auto conn = db->connect();
            pg::applySchema(*conn, pg::platformLayer());
        }
        {
            auto conn = server.connect();
            pg::applySchema(*conn, pg::projectLayer(false));
        }
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        // No --sql-dir here, unlike in apply(): the script works on its own default folder, which
        // has to be the SQL that projectLayer() loads for the comparison to hold.
        p.start(qEnvironmentVariable("SEFTA_SOURCE_DIR") + QStringLiteral("/scripts/apply-migrations"), {script.url()});
        QVERIFY(p.waitForFinished(240000));
        QVERIFY2(p.exitCode() == 0, p.readAll().constData());

        // One line of text per object, with a letter for its kind: f function, p policy, t
        // trigger, i index, r table or sequence with its rights, c column, g runner record. The
        // lines are sorted before hashing, so the order of creation plays no part. The coalesce
        // calls matter: a null would make the whole line null, string_agg would skip it, and that
        // object would drop out of the comparison unseen.
        const QByteArray fingerprint =
            "SELECT md5(string_agg(x, ' | ' ORDER BY x)) FROM ("
            " SELECT 'f ' || n.nspname || '.' || p.proname || '(' || pg_get_function_identity_arguments(p.oid) || ') '"
            "        || md5(pg_get_functiondef(p.oid)) || ' ' || coalesce(p.proacl::text, '') AS x"
            "   FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace"
            "  WHERE n.nspname IN ('public', 'sefta_private', 'sefta_realtime')"
            " UNION ALL SELECT 'p ' || schemaname || '.' || tablename || ' ' || policyname || ' ' || permissive || ' '"
            "        || roles::text || ' ' || cmd || ' ' || coalesce(qual, '') || ' ' || coalesce(with_check, '') FROM pg_policies"
            " UNION ALL SELECT 't ' || pg_get_triggerdef(t.oid) FROM pg_trigger t WHERE NOT t.tgisinternal"
            " UNION ALL SELECT 'i ' || indexdef FROM pg_indexes WHERE schemaname IN ('public', 'sefta_private', 'sefta_realtime')"
            " UNION ALL SELECT 'r ' || n.nspname || '.' || c.relname || ' ' || coalesce(c.relacl::text, '')"
            "   FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
            "  WHERE n.nspname IN ('public', 'sefta_private', 'sefta_realtime') AND c.relkind IN ('r', 'S', 'u')"
            " UNION ALL SELECT 'c ' || table_schema || '.' || table_name || '.' || column_name || ' ' || data_type"
            "   FROM information_schema.columns WHERE table_schema IN ('public', 'sefta_private', 'sefta_realtime')"
            " UNION ALL SELECT 'g ' || grp || ' ' || name || ' ' || checksum FROM sefta_private.schema_migrations"
            ") s";
        // The g lines bring in group, name and checksum of the records, so both runners must also
        // have recorded the same files. A mismatch shows two different hashes and not the object;
        // to find that, run the inner SELECT on both databases.
        QCOMPARE(script.scalar(fingerprint), server.scalar(fingerprint));
        // Equal hashes would not reveal a test rule present in both databases, hence this separate
        // count. Asking one of them is enough once the hashes agree.
        QCOMPARE(server.scalar("SELECT count(*) FROM pg_policies WHERE policyname LIKE 'sefta_selftest%'"), QStringLiteral("0"));
    }

    void earlierLayoutRecognised_data() { implementations(); }
    void earlierLayoutRecognised()
    {
        // A database recorded by the earlier layout (functions inside the migrations, a broken number)
        // keeps working: its records are recognised by name and checksum and the new layout goes on
        // from there. A record whose text is not the listed one is refused.
        QFETCH(QString, impl);
        ScratchDatabase db;
        // Table and function in one migration, as the old layout had them. The new 0001_runs.sql
        // has the same name but holds the table alone, so the two checksums differ.
        const QByteArray oldOne = createTable("runs") + "CREATE FUNCTION public.answer() RETURNS int LANGUAGE sql AS $$ SELECT 1 $$;\n";
        const QByteArray oldTwo = "CREATE OR REPLACE FUNCTION public.answer() RETURNS int LANGUAGE sql AS $$ SELECT 2 $$;\n";
        {
            auto conn = db.connect();
            pg::SchemaLayer old;
            old.group = QStringLiteral("project");
            old.migrations = {{QStringLiteral("0001_runs.sql"), oldOne}};
            // The server's runner builds the old state in both rows, whichever implementation is
            // tested. It also creates schema_migrations, which the INSERT by hand below needs.
            pg::applySchema(*conn, old);
            conn->execScript(oldTwo);   // an old file whose name today's rules refuse, recorded by hand
            conn->exec("INSERT INTO sefta_private.schema_migrations (grp, name, checksum) VALUES ('project', '0001_1_answer.sql', $1)",
                       {SqlFolder::sha256(oldTwo)});
        }
        SqlFolder sql;
        // Without the legacy list this file would be refused as changed after it was applied: the
        // recorded checksum is that of oldOne.
        sql.put(QStringLiteral("migrations/0001_runs.sql"), createTable("runs"));
        sql.put(QStringLiteral("migrations/0002_more.sql"), createTable("more"));
        sql.put(QStringLiteral("definitions/10_a/answer.sql"), countingDefinition(2));
        // Each line holds the old name, the checksum of its old text and the present file that
        // replaces it, or "-" for none. So 0001_runs.sql is carried over to the new 0001_runs.sql,
        // while 0001_1_answer.sql has no successor among the migrations, its function now being a
        // definition.
        sql.put(QStringLiteral("legacy-migrations.txt"),
                "# earlier layout\n0001_runs.sql " + SqlFolder::sha256(oldOne) + " 0001_runs.sql\n0001_1_answer.sql "
                    + SqlFolder::sha256(oldTwo) + " -\n");
        const Outcome r = apply(impl, sql, db);
        QVERIFY2(r.ok, qPrintable(r.message));
        // The new 0001_runs.sql is recorded without being run, since its CREATE TABLE would fail
        // on the existing table. 0002_more.sql is really applied, as the check for table more
        // shows.
        QCOMPARE(records(db, "project"), QStringList({QStringLiteral("0001_runs.sql"), QStringLiteral("0002_more.sql")}));
        // The old records are kept under a group of their own. There the name 0001_1_answer.sql,
        // which has no file any more, does not count as an applied migration that has gone
        // missing.
        QCOMPARE(records(db, "legacy"), QStringList({QStringLiteral("0001_1_answer.sql"), QStringLiteral("0001_runs.sql")}));
        QVERIFY(tableExists(db, QStringLiteral("more")));
        QCOMPARE(db.scalar("SELECT public.answer()"), QStringLiteral("2"));
        QVERIFY(apply(impl, sql, db).ok);   // recognised once; the next run finds everything in place
        // The old migrations never wrote to public.runs, so the single row is from the first run
        // on the new layout, and the second run added none.
        QCOMPARE(db.scalar("SELECT count(*) FROM public.runs"), QStringLiteral("1"));

        ScratchDatabase other;
        {
            auto conn = other.connect();
            pg::SchemaLayer old;
            old.group = QStringLiteral("project");
            // The added SQL comment changes nothing in the database, but the checksum now matches
            // neither the listed old text nor the present file. The name alone is not enough to be
            // recognised.
            old.migrations = {{QStringLiteral("0001_runs.sql"), oldOne + "-- edited\n"}};
            pg::applySchema(*conn, old);
        }
        const Outcome refused = apply(impl, sql, other);
        QVERIFY(!refused.ok);
        QVERIFY2(refused.message.contains(QLatin1String("0001_runs.sql changed after it was applied")), qPrintable(refused.message));
    }

    // The receipt numbers issued before they were per academic year keep their number and payment and are filed
    // under the academic year of the payment's stored day, else of the payment's creation, else of the day they
    // were issued (a payment deleted since); the key becomes (school, year, number).
    void receiptNumbersFiledUnderTheirYear()
    {
        ScratchDatabase db;
        auto conn = db.connect();
        // Just the tables this case needs, in their earlier shape with the key (school_id,
        // receipt_number). Payments p1 to p4 were issued now(), so a year wrongly taken from the
        // issue time would come out as the current one. The date of p3 has month 13 and day 45 and
        // cannot be read, p4 has none, and the payment of 55555 has no document at all, which
        // leaves its issue day.
        conn->execScript(
            "CREATE SCHEMA sefta_private;"
            "CREATE TABLE public.sefta_documents (path text PRIMARY KEY, collection_path text, document_id text, data jsonb,"
            "  created_at timestamptz);"
            "CREATE INDEX sefta_documents_data_idx ON public.sefta_documents USING gin (data jsonb_path_ops);"
            "CREATE TABLE sefta_private.tuition_receipt_numbers (school_id text NOT NULL, receipt_number text NOT NULL,"
            "  payment_path text NOT NULL, issued_at timestamptz NOT NULL DEFAULT clock_timestamp(), PRIMARY KEY (school_id, receipt_number));"
            "INSERT INTO public.sefta_documents VALUES"
            " ('tuition_payments/p1', 'tuition_payments', 'p1', '{\"paymentDate\": \"2024-07-31T09:00:00.000Z\"}', '2024-07-31'),"
            " ('tuition_payments/p2', 'tuition_payments', 'p2', '{\"paymentDate\": \"2024-08-01T09:00:00.000Z\"}', '2024-08-01'),"
            " ('tuition_payments/p3', 'tuition_payments', 'p3', '{\"paymentDate\": \"2024-13-45T00:00:00Z\"}', '2025-09-15T12:00:00Z'),"
            " ('tuition_payments/p4', 'tuition_payments', 'p4', '{}', '2023-03-01T12:00:00Z');"
            "INSERT INTO sefta_private.tuition_receipt_numbers (school_id, receipt_number, payment_path, issued_at) VALUES"
            " ('s', '11111', 'tuition_payments/p1', now()), ('s', '22222', 'tuition_payments/p2', now()),"
            " ('s', '33333', 'tuition_payments/p3', now()), ('s', '44444', 'tuition_payments/p4', now()),"
            " ('s', '55555', 'tuition_payments/deleted', '2022-10-10T12:00:00Z'), ('t', '11111', 'tuition_payments/p1', now());");
        // Reads the real migration from the source tree, so renaming that file means changing this
        // path too.
        QFile migration(qEnvironmentVariable("SEFTA_SOURCE_DIR") + QStringLiteral("/backend/sql/migrations/0570_tuition_receipt_years.sql"));
        QVERIFY(migration.open(QIODevice::ReadOnly));
        conn->exec("BEGIN");
        conn->execScript(migration.readAll());
        conn->exec("COMMIT");
        const pg::PgResult r = conn->exec("SELECT school_id || ' ' || receipt_number || ' ' || receipt_year FROM sefta_private.tuition_receipt_numbers"
                                          " ORDER BY school_id, receipt_number");
        QStringList got;
        for (int i = 0; i < r.rows(); ++i)
            got << r.text(i, 0);
        // The year turns on 1 August: p1, paid on 31 July 2024, falls in 2023-2024 and p2, a day
        // later, in 2024-2025. p3 falls back to its creation in September 2025, p4 to March 2023,
        // which is still 2022-2023, and 55555 to its issue in October 2022. School t keeps its own
        // 11111.
        QCOMPARE(got, (QStringList{"s 11111 2023-2024", "s 22222 2024-2025", "s 33333 2025-2026", "s 44444 2022-2023", "s 55555 2022-2023",
                                   "t 11111 2023-2024"}));
        // One number per school, year and number: the same number again in another year is a row of its own.
        conn->exec("INSERT INTO sefta_private.tuition_receipt_numbers (school_id, receipt_year, receipt_number, payment_path)"
                   " VALUES ('s', '2025-2026', '11111', 'tuition_payments/p9')");
        bool refused = false;
        try {
            // The payment differs from the row just added, p10 against p9, while school, year and
            // number are the same. The refusal therefore comes from the key and not from a
            // repeated payment.
            conn->exec("INSERT INTO sefta_private.tuition_receipt_numbers (school_id, receipt_year, receipt_number, payment_path)"
                       " VALUES ('s', '2025-2026', '11111', 'tuition_payments/p10')");
        } catch (const pg::PgError &) {
            refused = true;
        }
        QVERIFY(refused);
    }
};

// Supplies main() with a core application object and no GUI, so the cases run without a display.
// The .moc include after it is needed because the Q_OBJECT class is declared in this .cpp and not
// in a header.
QTEST_GUILESS_MAIN(MigrationRunnerTest)
#include "test_migration_runner.moc"
