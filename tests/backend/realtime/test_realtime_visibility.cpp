// Which subscriber groups may read a batch of changed rows (sefta_realtime.realtime_visible_rows),
// asked of the database directly: the answer agrees with what each caller reads of the table itself,
// for every kind of caller, with a rule that fails on one row, a path given twice and one that is gone.

#include "pg/pg_connection.h"
#include "sefta_test_users.h"
#include "test_backend.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QtTest>

using namespace sefta::test;
using sefta::pg::PgConnection;

namespace {

// Asks the database which caller groups may read given rows of public.sefta_documents, and checks
// the answer against what each signed-in caller gets by querying the table. The free helpers shape
// the input (path arrays, groups, claims split off) and sort judged rows into one set per group,
// indexed by the group's position in the JSON list. The test slots share one connection and one
// suffixed collection with two policies made at the start, and insert their own users and rows.
// Slots that add a further policy refresh the generated checker after creating it and again after
// dropping it.
QByteArray textArray(const QStringList &items)
{
    QStringList quoted;
    // The quotes keep commas and braces inside a path from splitting it. Quotes and backslashes
    // are not escaped, so an item must not hold them. The items a/1 and b/2 become {"a/1","b/2"},
    // and an empty list becomes {}, the empty array.
    for (const QString &s : items)
        quoted << QLatin1Char('"') + s + QLatin1Char('"');
    return (QLatin1Char('{') + quoted.join(QLatin1Char(',')) + QLatin1Char('}')).toUtf8();
}

// Builds one group as the SQL functions take it. The claims go in as JSON text, a string inside
// the object, so claimsApart can move them as one value. With an empty uid the claims have no sub,
// while the group itself still carries an empty sub. A signed-in u1 with the extra claim s2 gets
// the claims text {"role":"authenticated","session_id":"s2","sub":"u1"}.
QJsonObject group(const QString &role, const QString &uid, const QString &extraClaim = {})
{
    QJsonObject claims{{QStringLiteral("role"), role}};
    if (!uid.isEmpty())
        claims.insert(QStringLiteral("sub"), uid);
    if (!extraClaim.isEmpty())
        claims.insert(QStringLiteral("session_id"), extraClaim);
    return {{QStringLiteral("role"), role},
            {QStringLiteral("claims"), QString::fromUtf8(QJsonDocument(claims).toJson(QJsonDocument::Compact))},
            {QStringLiteral("sub"), uid}};
}

// The groups as the server sends them: the signed-in groups without their claims, and the list of every group's
// claims text (null for the others) apart.
QPair<QByteArray, QByteArray> claimsApart(const QByteArray &groupsJson)
{
    // Both arrays get one entry per group in the same order, so entry i of the claims belongs to
    // group i. For a signed-in group followed by an anon one, the claims list is [text, null].
    QJsonArray groups, claims;
    for (const QJsonValue &v : QJsonDocument::fromJson(groupsJson).array()) {
        QJsonObject g = v.toObject();
        if (g.value(QStringLiteral("role")) == QStringLiteral("authenticated")) {
            // take() removes the key while reading it, so a signed-in group goes out without a
            // claims field; the groups of the other branch keep theirs inside the object.
            claims.append(g.take(QStringLiteral("claims")));
        } else {
            claims.append(QJsonValue::Null);
        }
        groups.append(g);
    }
    return {QJsonDocument(groups).toJson(QJsonDocument::Compact), QJsonDocument(claims).toJson(QJsonDocument::Compact)};
}

// The paths of the rows each group may read, as the generated checker judges the batch in one statement
// (with `apart`, given the claims apart, as the server gives them).
std::vector<QSet<QString>> judgedByChecker(PgConnection &db, const QStringList &paths, const QByteArray &groupsJson, qsizetype groups,
                                           bool apart = false)
{
    const QPair<QByteArray, QByteArray> split = claimsApart(groupsJson);
    // The inner ARRAY reads the rows by path, so a path listed twice gives one row and a path
    // without a row gives none. The two calls differ in the groups they send and in the third
    // argument with the claims; the columns that come back are the same.
    const auto judged = apart ? db.exec("SELECT j.rt_path, j.rt_group FROM sefta_realtime.checker_judge("
                                        "ARRAY(SELECT d FROM public.sefta_documents d WHERE d.path = ANY ($1::text[])), $2::jsonb, $3::text) AS j",
                                        {textArray(paths), split.first, split.second})
                              : db.exec("SELECT j.rt_path, j.rt_group FROM sefta_realtime.checker_judge("
                                        "ARRAY(SELECT d FROM public.sefta_documents d WHERE d.path = ANY ($1::text[])), $2::jsonb) AS j",
                                        {textArray(paths), groupsJson});
    // rt_group counts from 0 and is used as the index without a range check, so the groups
    // argument must equal the number of groups in groupsJson. A group that may read nothing keeps
    // its empty set, which lets callers compare it like the others.
    std::vector<QSet<QString>> got(static_cast<size_t>(groups));
    for (int i = 0; i < judged.rows(); ++i)
        got[size_t(judged.value(i, 1).toInt())].insert(judged.text(i, 0));
    return got;
}

// The paths of the rows the user reads of the table itself.
QSet<QString> ownRead(const QString &uid, const QStringList &paths)
{
    // One statement reads the whole list, so this suits rows on which no rule raises: one error
    // would end the read for the other rows too. Where a row does raise,
    // batchAgreesWithEachCallersOwnRead asks row by row instead.
    QSet<QString> own;
    const auto r = queryAsUser(uid, "SELECT path FROM public.sefta_documents WHERE path = ANY ($1::text[])", {textArray(paths)});
    for (int i = 0; i < r.rows(); ++i)
        own.insert(r.text(i, 0));
    return own;
}

} // namespace

// Qt Test runs initTestCase first, the other private slots in the order declared, and
// cleanupTestCase last; a slot ending in _data fills the table of cases for the slot of the same
// name. Policies belong to the shared table, so one left behind by a slot would change what later
// slots read. PostgreSQL joins permissive policies with OR and restrictive ones with AND, which is
// why an added read policy can widen but not narrow the answers.
class RealtimeVisibilityTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PgConnection> m_db;
    // Goes into policy, function, collection and document names, so runs against the same database
    // keep apart. It is put into SQL as bare text, also in unquoted identifiers, and must
    // therefore hold just characters that are valid there.
    QString m_suffix;
    QString m_collection;
    // Counts the cases run by valuesComeFromTheGroupsCaller, so the documents of its five cases
    // get the tags val1 to val5 in the shared collection.
    int m_round = 0;

private:
    // Adds a read policy for signed-in callers and brings the checker up to date; returns what the refresh said.
    QString addReadPolicy(const QString &name, const QString &condition)
    {
        // The arg() with two values fills both places in one pass, so a percent sign inside the
        // condition, as in LIKE 'x/%', is left alone. The condition is inserted as SQL text and
        // has to be a complete boolean expression.
        m_db->execScript(QStringLiteral("CREATE POLICY %1 ON public.sefta_documents FOR SELECT TO authenticated USING (%2)")
                             .arg(name, condition)
                             .toUtf8());
        // The refresh has to come after CREATE POLICY, because the checker is generated from the
        // policies present at that moment. The callers keep the returned text and expect "built"
        // or "current".
        return QString::fromUtf8(m_db->exec("SELECT sefta_realtime.refresh_checker()").value(0, 0));
    }

private slots:
    void initTestCase()
    {
        // Held for the whole run: the slots make policies, insert rows and call the checker
        // through it, while the reads to compare with go through queryAsUser.
        m_db = Backend::shared().superuser();
        m_suffix = uniqueSuffix();
        // Must equal the literal 'rt_vis_%1' in the two policies and in the cleanup below; if one
        // of them changes alone, the policies no longer cover the rows the slots insert.
        m_collection = QStringLiteral("rt_vis_") + m_suffix;
        // An owner rule, and a rule that fails (a cast error) on rows marked "boom" for whoever reads them.
        m_db->execScript(QStringLiteral("CREATE POLICY rt_vis_%1 ON public.sefta_documents FOR SELECT TO authenticated "
                                        "USING (collection_path = 'rt_vis_%1' AND data->>'owner' = auth.uid()::text); "
                                        "CREATE POLICY rt_vis_boom_%1 ON public.sefta_documents AS RESTRICTIVE FOR SELECT TO authenticated "
                                        "USING (collection_path <> 'rt_vis_%1' OR data->>'boom' IS NULL OR (data->>'boom')::int > 0)")
                             .arg(m_suffix)
                             .toUtf8());
    }

    void cleanupTestCase()
    {
        // Without a connection nothing was created and nothing can be dropped, so the cleanup ends
        // here.
        if (!m_db)
            return;
        // IF EXISTS lets the statements run through when the setup stopped halfway. The delete
        // takes the rows that several slots leave in the shared collection.
        m_db->execScript(QStringLiteral("DROP POLICY IF EXISTS rt_vis_%1 ON public.sefta_documents; "
                                        "DROP POLICY IF EXISTS rt_vis_boom_%1 ON public.sefta_documents; "
                                        "DELETE FROM public.sefta_documents WHERE collection_path = 'rt_vis_%1'")
                             .arg(m_suffix)
                             .toUtf8());
    }

    // Judges one batch for seven groups and checks the answer twice: against lists written by
    // hand, and against the caller's own read for the groups with a uid. The results are ordered
    // lists and not sets, so the repeated path has to show up twice and in its place.
    void batchAgreesWithEachCallersOwnRead()
    {
        const LocalUser alice = makeLocalUser(QStringLiteral("rt.vis.alice"), profileOf(QStringLiteral("teacher"), {}));
        const LocalUser bob = makeLocalUser(QStringLiteral("rt.vis.bob"), profileOf(QStringLiteral("teacher"), {}));
        // Carol owns c1 and so meets the owner rule, yet she is expected to read nothing: the
        // isActive flag in her profile has to outweigh the ownership.
        QJsonObject off = profileOf(QStringLiteral("teacher"), {});
        off.insert(QStringLiteral("isActive"), false);
        const LocalUser carol = makeLocalUser(QStringLiteral("rt.vis.carol"), off);
        // Inserts a row into the shared collection and returns its path, built the same way as the
        // path column, so the returned text can be compared with the answers directly.
        auto put = [&](const QString &id, const QJsonObject &data) {
            m_db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) VALUES ($1, $2, $3, $4::jsonb)",
                       {(m_collection + QLatin1Char('/') + id).toUtf8(), m_collection.toUtf8(), id.toUtf8(),
                        QJsonDocument(data).toJson(QJsonDocument::Compact)});
            return m_collection + QLatin1Char('/') + id;
        };
        const QString a1 = put(QStringLiteral("a1"), {{QStringLiteral("owner"), alice.uid}, {QStringLiteral("schoolId"), QStringLiteral("s1")}});
        const QString b1 = put(QStringLiteral("b1"), {{QStringLiteral("owner"), bob.uid}});
        // Bob owns this row, so the owner rule would show it to him, but casting 'x' to int raises
        // in the restrictive rule. He must lose this row and still get b1 from the same batch.
        const QString boom = put(QStringLiteral("boom"), {{QStringLiteral("owner"), bob.uid}, {QStringLiteral("boom"), QStringLiteral("x")}});
        const QString nobody = put(QStringLiteral("nobody"), {{QStringLiteral("owner"), QStringLiteral("nobody")}});
        const QString c1 = put(QStringLiteral("c1"), {{QStringLiteral("owner"), carol.uid}});
        // No row is inserted under this path. It takes position 5 of the batch below, and the
        // numbers of the later rows must not shift because of it: c1 stays 6 and the second a1
        // stays 7.
        const QString gone = m_collection + QStringLiteral("/gone");
        // Committed order of a burst: a path may come twice (an insert and its update).
        const QStringList paths{a1, b1, boom, nobody, gone, c1, a1};

        // One group together with what it should see. The expected paths are in batch order,
        // repeats included, and an empty uid marks a group that is checked against this list
        // alone.
        struct Caller {
            QString what;
            QJsonObject group;
            QString uid;   // signed-in callers: whose own read the answer must match
            QStringList expected;
        };
        // The position in this list is the group number in the answer. Alice comes twice, as
        // groups 0 and 5, with the same uid but different claims, and both must get the same rows.
        // The service role gets six of the seven paths, the one without a row being left out.
        const QList<Caller> callers{
            {QStringLiteral("alice"), group(QStringLiteral("authenticated"), alice.uid), alice.uid, {a1, a1}},
            {QStringLiteral("bob (the failing row hidden from him alone)"), group(QStringLiteral("authenticated"), bob.uid), bob.uid, {b1}},
            {QStringLiteral("inactive carol"), group(QStringLiteral("authenticated"), carol.uid), carol.uid, {}},
            {QStringLiteral("anon (no right on the table)"), group(QStringLiteral("anon"), {}), {}, {}},
            {QStringLiteral("service role"), group(QStringLiteral("service_role"), {}), {}, {a1, b1, boom, nobody, c1, a1}},
            {QStringLiteral("alice, another session"), group(QStringLiteral("authenticated"), alice.uid, QStringLiteral("s2")), alice.uid, {a1, a1}},
            {QStringLiteral("an unknown role"), QJsonObject{{QStringLiteral("role"), QStringLiteral("postgres")}}, {}, {}},
        };
        QJsonArray groups;
        for (const Caller &c : callers)
            groups.append(c.group);

        // Answers one row per readable change: its position in $1 counted from 1, the row as JSON,
        // and the array of group numbers counted from 0. The arrays are cast to text, so they
        // arrive in the form {0,4,5}.
        const auto r = m_db->exec("SELECT change, row_json::text, groups::text FROM sefta_realtime.realtime_visible_rows($1::text[], $2::jsonb)",
                                  {textArray(paths), QJsonDocument(groups).toJson(QJsonDocument::Compact)});
        std::vector<QStringList> got(size_t(callers.size()));
        for (int i = 0; i < r.rows(); ++i) {
            const int change = r.value(i, 0).toInt();
            // The range is checked before change - 1 is used as an index below.
            QVERIFY(change >= 1 && change <= paths.size());
            const QJsonObject row = QJsonDocument::fromJson(r.value(i, 1)).object();
            // The row itself, as the REST service renders it, without the columns computed for indexes.
            QCOMPARE(row.value(QStringLiteral("path")).toString(), paths[change - 1]);
            QVERIFY(row.contains(QStringLiteral("data")) && row.contains(QStringLiteral("created_at")));
            QVERIFY(!row.contains(QStringLiteral("school_id")));
            const QByteArray list = r.value(i, 2);
            // Strips the braces and splits at the commas: for the first a1 the list holds the
            // groups 0, 4 and 5. An empty list {} would split into one empty piece and read as
            // group 0, so this relies on rows that no group may read being left out of the answer.
            for (const QByteArray &g : list.mid(1, list.size() - 2).split(',')) {
                const int gi = g.toInt();
                QVERIFY(gi >= 0 && gi < callers.size());
                // Appended in the order the rows arrive. The query has no ORDER BY, so comparing
                // with the expected list also checks that the answer follows the batch.
                got[size_t(gi)] << paths[change - 1];
            }
        }
        for (qsizetype c = 0; c < callers.size(); ++c) {
            QVERIFY2(got[size_t(c)] == callers[c].expected, qPrintable(callers[c].what + QStringLiteral(": ") + got[size_t(c)].join(QLatin1Char(' '))));
            if (callers[c].uid.isEmpty())
                continue;
            // The same as the caller's own read of each row (a read that fails shows nothing).
            QStringList own;
            // Reads one path per statement, so an error on one row costs that row alone. For bob,
            // b1 gives one row, boom raises and is skipped, and the remaining paths give none,
            // which leaves {b1}. Alice gets a1 twice because the path is asked twice.
            for (const QString &p : paths) {
                try {
                    if (queryAsUser(callers[c].uid, "SELECT 1 FROM public.sefta_documents WHERE path = $1", {p.toUtf8()}).rows() == 1)
                        own << p;
                } catch (const sefta::pg::PgError &) {
                }
            }
            QVERIFY2(got[size_t(c)] == own, qPrintable(callers[c].what));
        }

        // An empty batch answers nothing.
        QCOMPARE(m_db->exec("SELECT count(*) FROM sefta_realtime.realtime_visible_rows('{}'::text[], $1::jsonb)",
                            {QJsonDocument(groups).toJson(QJsonDocument::Compact)})
                     .value(0, 0),
                 QByteArray("0"));
    }

    // The checker generated from the table's read policies judges every signed-in group in one
    // statement; for callers of every role, of another school, inactive, banned or without a profile,
    // over rows of many collections, it agrees exactly with each caller's own read of the table, also
    // after profiles change between two batches.
    void generatedCheckerAgreesWithEachCallersOwnRead()
    {
        // Brings the checker in line with the two policies from initTestCase. Both accepted
        // answers mean it is in use; an answer beginning with "off", as
        // checkerFallsBackWhereItCannotJudge expects for a policy it cannot follow, would fail
        // here.
        const QString refreshed = QString::fromUtf8(m_db->exec("SELECT sefta_realtime.refresh_checker()").value(0, 0));
        QVERIFY2(refreshed == QStringLiteral("built") || refreshed == QStringLiteral("current"), qPrintable(refreshed));

        const QString s1 = QStringLiteral("rtc_s1_") + m_suffix;
        const QString s2 = QStringLiteral("rtc_s2_") + m_suffix;
        const QString sec1 = QStringLiteral("rtc_sec1_") + m_suffix;
        const QString st1 = QStringLiteral("rtc_st1_") + m_suffix;
        // Starts from the plain profile of the role and lays the extra fields over it. insert()
        // replaces a key that exists, so an extra field such as isActive wins over the value from
        // profileOf.
        auto withSchools = [](const QString &role, const QStringList &schools, const QJsonObject &extra = {}) {
            QJsonObject p = profileOf(role, schools);
            for (auto it = extra.begin(); it != extra.end(); ++it)
                p.insert(it.key(), it.value());
            return p;
        };
        const QString st2 = QStringLiteral("rtc_st2_") + m_suffix;
        const QString gr1 = QStringLiteral("rtc_gr1_") + m_suffix;
        const QString driver = QStringLiteral("rtc_drv_") + m_suffix;
        const QString contractor = QStringLiteral("rtc_ctr_") + m_suffix;
        // Two ways of assigning a teacher: the first names the section by its id, the second by
        // grade g1 and section name a. The second has its counterpart in the rtc_sec2_ section
        // below, which carries the same two names and is not mentioned by id.
        const QJsonArray teacherAssignments{QJsonObject{{QStringLiteral("schoolId"), s1}, {QStringLiteral("sectionId"), sec1}}};
        const QJsonArray gradeAssignments{QJsonObject{{QStringLiteral("schoolId"), s1}, {QStringLiteral("gradeId"), gr1},
                                                      {QStringLiteral("gradeName"), QStringLiteral("g1")}, {QStringLiteral("sectionName"), QStringLiteral("a")}}};
        struct Who {
            QString name;
            QJsonObject profile;   // empty: no users document at all
            bool banned = false;
        };
        // The order matters: users is filled in parallel, and positions 2, 8, 10 and 11 (manager
        // s2, teacher s1, student, inactive manager) are used by number further down. New callers
        // belong at the end, or those numbers have to move with them; uidOf finds the others by
        // name.
        const QList<Who> people{
            {QStringLiteral("admin"), profileOf(QStringLiteral("superAdmin"), {})},
            {QStringLiteral("manager s1"), withSchools(QStringLiteral("manager"), {s1})},
            {QStringLiteral("manager s2"), withSchools(QStringLiteral("manager"), {s2})},
            {QStringLiteral("investor s1+s2"), withSchools(QStringLiteral("investor"), {s1, s2})},
            {QStringLiteral("founder s1"), withSchools(QStringLiteral("founder"), {s1})},
            {QStringLiteral("monitor s1"), withSchools(QStringLiteral("monitor"), {s1})},
            {QStringLiteral("exam committee s1"), withSchools(QStringLiteral("examCommittee"), {s1})},
            {QStringLiteral("inquiry s1"), withSchools(QStringLiteral("inquiry"), {s1})},
            {QStringLiteral("teacher s1"), withSchools(QStringLiteral("teacher"), {s1}, {{QStringLiteral("assignments"), teacherAssignments}})},
            {QStringLiteral("teacher s2"), withSchools(QStringLiteral("teacher"), {s2})},
            {QStringLiteral("student"), withSchools(QStringLiteral("student"), {s1}, {{QStringLiteral("studentId"), st1}})},
            {QStringLiteral("inactive manager s1"), withSchools(QStringLiteral("manager"), {s1}, {{QStringLiteral("isActive"), false}})},
            {QStringLiteral("banned manager s1"), withSchools(QStringLiteral("manager"), {s1}), true},
            {QStringLiteral("no profile"), {}},
            // Callers whose values come from more than the role and the schools.
            {QStringLiteral("student, marks locked"),
             withSchools(QStringLiteral("student"), {s1}, {{QStringLiteral("studentId"), st1}, {QStringLiteral("gradesLocked"), true}})},
            {QStringLiteral("student withdrawn"),
             withSchools(QStringLiteral("student"), {s1}, {{QStringLiteral("studentId"), st1}, {QStringLiteral("studentSoftDeleted"), true}})},
            {QStringLiteral("student of a hidden record"), withSchools(QStringLiteral(" student "), {s1}, {{QStringLiteral("studentId"), st2}})},
            {QStringLiteral("manager marked founder"), withSchools(QStringLiteral("manager"), {s1}, {{QStringLiteral("isFounder"), true}})},
            {QStringLiteral("teacher s1 by grade"), withSchools(QStringLiteral("teacher"), {s1}, {{QStringLiteral("assignments"), gradeAssignments}})},
            {QStringLiteral("driver"), withSchools(QStringLiteral("driver"), {s1}, {{QStringLiteral("driverId"), driver}})},
            {QStringLiteral("contractor"), withSchools(QStringLiteral("contractor"), {s1}, {{QStringLiteral("contractorId"), contractor}})},
            // Reaches the section only through a subject section whose record names them (teacherId, rosterSectionId).
            {QStringLiteral("teacher s1 by section record"), withSchools(QStringLiteral("teacher"), {s1})},
        };
        QList<LocalUser> users;
        // Keeps users[i] the account of people[i], which the later comparisons and their messages
        // rely on. The ban is set on the auth.users row and not in the profile, so the banned
        // manager differs from manager s1 in the account alone.
        for (const Who &w : people) {
            users << makeLocalUser(QStringLiteral("rt.chk"), w.profile);
            if (w.banned)
                m_db->exec("UPDATE auth.users SET banned_until = now() + interval '1 day' WHERE id = $1::uuid", {users.last().uid.toUtf8()});
        }
        const QString teacherUid = users[8].uid;
        const QString studentUid = users[10].uid;
        // Needs users to be complete, as it pairs the two lists by position. An unknown name gives
        // an empty string, so the names used below must match those in people letter for letter.
        auto uidOf = [&](const QString &name) {
            for (qsizetype i = 0; i < people.size(); ++i)
                if (people[i].name == name)
                    return users[i].uid;
            return QString();
        };

        // One record to insert; its path is the collection, a slash and the id.
        struct Doc {
            QString collection;
            QString id;
            QJsonObject data;
        };
        // The records refer to one another by id, so an id and its uses have to change together:
        // marks, attendance and tuition name the student st1, who names the section sec1; the
        // transport assignment is stored under the student's id and names the driver, whose record
        // holds the account's uid and the contractor. The second school's records are there to be
        // hidden from callers of the first.
        const QList<Doc> docs{
            {QStringLiteral("schools"), s1, {{QStringLiteral("name"), QStringLiteral("s1")}, {QStringLiteral("investorKey"), QStringLiteral("rtc_key_") + m_suffix}}},
            {QStringLiteral("schools"), s2, {{QStringLiteral("name"), QStringLiteral("s2")}}},
            {QStringLiteral("sections"), sec1, {{QStringLiteral("schoolId"), s1}, {QStringLiteral("name"), QStringLiteral("a")}}},
            {QStringLiteral("students"), st1, {{QStringLiteral("schoolId"), s1}, {QStringLiteral("sectionId"), sec1}}},
            {QStringLiteral("students"), st1 + QStringLiteral("_other"), {{QStringLiteral("schoolId"), s2}, {QStringLiteral("sectionId"), QStringLiteral("x")}}},
            {QStringLiteral("marks"), QStringLiteral("rtc_m1_") + m_suffix,
             {{QStringLiteral("schoolId"), s1}, {QStringLiteral("studentId"), st1}, {QStringLiteral("subjectSectionId"), sec1}}},
            {QStringLiteral("marks"), QStringLiteral("rtc_m2_") + m_suffix, {{QStringLiteral("schoolId"), s2}, {QStringLiteral("studentId"), QStringLiteral("x")}}},
            {QStringLiteral("attendance"), QStringLiteral("rtc_a1_") + m_suffix,
             {{QStringLiteral("schoolId"), s1}, {QStringLiteral("studentId"), st1}, {QStringLiteral("sectionId"), sec1}}},
            {QStringLiteral("behavior_notes"), QStringLiteral("rtc_b1_") + m_suffix, {{QStringLiteral("schoolId"), s1}, {QStringLiteral("teacherId"), teacherUid}}},
            {QStringLiteral("notifications"), QStringLiteral("rtc_n1_") + m_suffix, {{QStringLiteral("userUid"), studentUid}}},
            {QStringLiteral("notifications"), QStringLiteral("rtc_n2_") + m_suffix, {{QStringLiteral("studentId"), st1}}},
            {QStringLiteral("tuition_payments"), QStringLiteral("rtc_t1_") + m_suffix, {{QStringLiteral("schoolId"), s1}, {QStringLiteral("studentId"), st1}}},
            {QStringLiteral("schedules"), QStringLiteral("rtc_sc1_") + m_suffix, {{QStringLiteral("schoolId"), s1}, {QStringLiteral("teacherId"), teacherUid}}},
            {QStringLiteral("student_schedules"), QStringLiteral("rtc_ss1_") + m_suffix, {{QStringLiteral("schoolId"), s1}}},
            {QStringLiteral("teacher_transfer_history"), QStringLiteral("rtc_h1_") + m_suffix, {{QStringLiteral("schoolId"), s1}}},
            {m_collection, QStringLiteral("chk_owner"), {{QStringLiteral("owner"), teacherUid}}},
            {QStringLiteral("rtc_closed_") + m_suffix, QStringLiteral("x"), {{QStringLiteral("schoolId"), s1}}},
            // Collections whose rules use the other values computed per caller.
            {QStringLiteral("students"), st2, {{QStringLiteral("schoolId"), s1}, {QStringLiteral("isDeleted"), true}}},
            {QStringLiteral("grades"), gr1, {{QStringLiteral("schoolId"), s1}, {QStringLiteral("name"), QStringLiteral("g1")}}},
            {QStringLiteral("sections"), QStringLiteral("rtc_sec2_") + m_suffix,
             {{QStringLiteral("schoolId"), s1}, {QStringLiteral("gradeName"), QStringLiteral("g1")}, {QStringLiteral("name"), QStringLiteral("a")}}},
            {QStringLiteral("attendance"), QStringLiteral("rtc_a2_") + m_suffix,
             {{QStringLiteral("schoolId"), s1}, {QStringLiteral("attendanceType"), QStringLiteral("dailyGeneral")},
              {QStringLiteral("source"), QStringLiteral("manager")}, {QStringLiteral("status"), QStringLiteral("مجاز")},
              {QStringLiteral("gradeName"), QStringLiteral("g1")}}},
            {QStringLiteral("exam_schedules"), QStringLiteral("rtc_e1_") + m_suffix,
             {{QStringLiteral("schoolId"), s1}, {QStringLiteral("gradeName"), QStringLiteral("g1")}, {QStringLiteral("sectionId"), sec1}}},
            {QStringLiteral("lesson_plans"), QStringLiteral("rtc_l1_") + m_suffix, {{QStringLiteral("schoolId"), s1}, {QStringLiteral("ownerId"), teacherUid}}},
            {QStringLiteral("school_runtime_settings"), s1, {{QStringLiteral("schoolId"), s1}}},
            {QStringLiteral("ostrel_teacher_attendance"), QStringLiteral("rtc_ta1_") + m_suffix, {{QStringLiteral("schoolId"), s1}}},
            {QStringLiteral("teacher_monthly_plans"), QStringLiteral("rtc_p1_") + m_suffix, {{QStringLiteral("schoolId"), s1}, {QStringLiteral("teacherId"), teacherUid}}},
            {QStringLiteral("ostrel_accountants"), QStringLiteral("rtc_oa1_") + m_suffix, {{QStringLiteral("investorKey"), QStringLiteral("rtc_key_") + m_suffix}}},
            {QStringLiteral("transport_drivers"), driver, {{QStringLiteral("uid"), uidOf(QStringLiteral("driver"))}, {QStringLiteral("contractorId"), contractor}}},
            {QStringLiteral("transport_contractors"), contractor, {{QStringLiteral("uid"), uidOf(QStringLiteral("contractor"))}}},
            {QStringLiteral("transport_assignments"), st1, {{QStringLiteral("schoolId"), s1}, {QStringLiteral("driverId"), driver}}},
            {QStringLiteral("push_deliveries"), QStringLiteral("rtc_pd1_") + m_suffix, {{QStringLiteral("recipientUid"), studentUid}}},
            {QStringLiteral("sections"), QStringLiteral("rtc_subj_") + m_suffix,
             {{QStringLiteral("schoolId"), s1}, {QStringLiteral("teacherId"), uidOf(QStringLiteral("teacher s1 by section record"))},
              {QStringLiteral("rosterSectionId"), sec1}}},
            // A record without its school: judged by the rule that reads the stored school with the group's settings.
            {QStringLiteral("students"), st1 + QStringLiteral("_noschool"), {{QStringLiteral("sectionId"), sec1}}},
        };
        QStringList paths;
        // The rows go in before the first judgement and stay in place for all the steps, which
        // then change some of them.
        for (const Doc &d : docs) {
            const QString path = d.collection + QLatin1Char('/') + d.id;
            m_db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) VALUES ($1, $2, $3, $4::jsonb)",
                       {path.toUtf8(), d.collection.toUtf8(), d.id.toUtf8(), QJsonDocument(d.data).toJson(QJsonDocument::Compact)});
            paths << path;
        }
        // The callers' profile rows join the batch, 33 records and 22 profiles making 55 paths.
        // The path of the caller without a profile names no row, so it must be missing from every
        // answer.
        for (const LocalUser &u : users)
            paths << QStringLiteral("users/") + u.uid;
        // Group i is users[i], the index under which the answers are compared. No session claim is
        // set, so these groups differ in their uid alone.
        QJsonArray groups;
        for (const LocalUser &u : users)
            groups.append(group(QStringLiteral("authenticated"), u.uid));
        const QByteArray groupsJson = QJsonDocument(groups).toJson(QJsonDocument::Compact);

        // Profile changes between batches: each step is applied, then both answers are compared again.
        struct Step {
            QString what;
            QByteArray sql;
            sefta::pg::Params params;
        };
        // The steps add up, since nothing is undone between them: when the student's record is
        // hidden, the teacher has already lost the section and manager s2 already belongs to s1. A
        // checker that kept a caller's values from an earlier batch would give a stale answer at
        // one of these steps.
        const QList<Step> steps{
            {QStringLiteral("as created"), {}, {}},
            {QStringLiteral("the teacher loses the section"),
             "UPDATE public.sefta_documents SET data = data - 'assignments' WHERE path = 'users/' || $1", {teacherUid.toUtf8()}},
            {QStringLiteral("manager s2 moves to s1"),
             "UPDATE public.sefta_documents SET data = data || jsonb_build_object('schoolId', $1::text, 'schoolIds', jsonb_build_array($1::text)) "
             "WHERE path = 'users/' || $2",
             {s1.toUtf8(), users[2].uid.toUtf8()}},
            {QStringLiteral("the inactive manager is active again"),
             "UPDATE public.sefta_documents SET data = data - 'isActive' WHERE path = 'users/' || $1", {users[11].uid.toUtf8()}},
            {QStringLiteral("the locked student's marks are unlocked"),
             "UPDATE public.sefta_documents SET data = data - 'gradesLocked' WHERE path = 'users/' || $1", {uidOf(QStringLiteral("student, marks locked")).toUtf8()}},
            {QStringLiteral("the driver's record names another account"),
             "UPDATE public.sefta_documents SET data = data || jsonb_build_object('uid', $1::text) WHERE path = 'transport_drivers/' || $2",
             {teacherUid.toUtf8(), driver.toUtf8()}},
            {QStringLiteral("the student's record is hidden"),
             "UPDATE public.sefta_documents SET data = data || '{\"isDeleted\": true}' WHERE path = 'students/' || $1", {st1.toUtf8()}},
        };
        // Equal but empty answers would pass the comparisons, so the totals show that the cases
        // decide something. Each user adds 55 per step, shared between the two: over 22 users and
        // 7 steps they come to 8470.
        int seenTotal = 0;
        int hiddenTotal = 0;
        for (const Step &st : steps) {
            if (!st.sql.isEmpty())
                m_db->exec(st.sql, st.params);
            // Taken after the step's update has run, like the own reads further down, so both
            // sides see the same data.
            const std::vector<QSet<QString>> got = judgedByChecker(*m_db, paths, groupsJson, users.size());
            // The same with the claims given apart (they are read only when a policy judged with the group's
            // settings in place serves the batch).
            const std::vector<QSet<QString>> gotApart = judgedByChecker(*m_db, paths, groupsJson, users.size(), true);
            // realtime_visible_rows answers the same, whichever way it judged and however the claims come.
            const QPair<QByteArray, QByteArray> split = claimsApart(groupsJson);
            // This form leaves out row_json, as the content of the rows is checked in
            // batchAgreesWithEachCallersOwnRead; here the positions and the group lists are
            // enough.
            const auto batch = m_db->exec("SELECT change, groups::text FROM sefta_realtime.realtime_visible_rows($1::text[], $2::jsonb)",
                                          {textArray(paths), groupsJson});
            const auto batchApart = m_db->exec("SELECT change, groups::text FROM sefta_realtime.realtime_visible_rows($1::text[], $2::jsonb, $3::text)",
                                               {textArray(paths), split.first, split.second});
            // Turns the answer by change into one set of paths per group, the shape
            // judgedByChecker returns. A row with change 3 and groups {1,3} adds paths[2] to the
            // sets 1 and 3. Sets drop the order, which this slot does not test.
            const auto byGroup = [&](const auto &answer) {
                std::vector<QSet<QString>> got(size_t(users.size()));
                for (int i = 0; i < answer.rows(); ++i) {
                    const QByteArray list = answer.value(i, 1);
                    for (const QByteArray &g : list.mid(1, list.size() - 2).split(','))
                        got[size_t(g.toInt())].insert(paths[answer.value(i, 0).toInt() - 1]);
                }
                return got;
            };
            const std::vector<QSet<QString>> viaBatch = byGroup(batch), viaBatchApart = byGroup(batchApart);
            // The own read is taken once per user and step, and four answers are held against it:
            // the checker and the batch function, each with the claims inside the groups and
            // apart. The first message lists both sets, so a difference shows which paths are
            // concerned.
            for (qsizetype u = 0; u < users.size(); ++u) {
                const QSet<QString> own = ownRead(users[u].uid, paths);
                const QString what = st.what + QStringLiteral(", ") + people[u].name;
                QVERIFY2(got[size_t(u)] == own, qPrintable(what + QStringLiteral(": checker ") + QStringList(got[size_t(u)].values()).join(QLatin1Char(' '))
                                                           + QStringLiteral(" / own read ") + QStringList(own.values()).join(QLatin1Char(' '))));
                QVERIFY2(viaBatch[size_t(u)] == own, qPrintable(what));
                QVERIFY2(gotApart[size_t(u)] == own, qPrintable(what + QStringLiteral(" (claims apart)")));
                QVERIFY2(viaBatchApart[size_t(u)] == own, qPrintable(what + QStringLiteral(" (claims apart, batch)")));
                seenTotal += int(own.size());
                hiddenTotal += int(paths.size() - own.size());
            }
        }
        // The table of cases shows rows and hides rows.
        QVERIFY(seenTotal > 0 && hiddenTotal > 0);
    }

    // A policy that reads the group's own claims (auth.jwt(), per row with the group's settings in place) is judged
    // on each group's claims when the claims come apart from the groups, as the server sends them: two sessions of
    // one user see only their own session's row.
    void claimsApartJudgedPerGroup()
    {
        const QString collection = QStringLiteral("rt_claims_") + m_suffix;
        const QString policy = QStringLiteral("rt_vis_claims_") + m_suffix;
        // The result is kept and checked at the end of the slot, after the policy is gone, so an
        // unexpected refresh answer alone does not leave the policy on the table.
        const QString refreshed =
            addReadPolicy(policy, QStringLiteral("collection_path = '%1' AND data->>'session' = auth.jwt()->>'session_id'").arg(collection));
        const LocalUser user = makeLocalUser(QStringLiteral("rt.claims.user"), profileOf(QStringLiteral("teacher"), {}));
        QStringList paths;
        // Gives the paths the same order as the groups below: paths[0] belongs to session one and
        // paths[1] to session two.
        for (const QString &session : {QStringLiteral("one"), QStringLiteral("two")}) {
            const QString id = session + QLatin1Char('_') + m_suffix;
            paths << collection + QLatin1Char('/') + id;
            m_db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) VALUES ($1, $2, $3, $4::jsonb)",
                       {paths.last().toUtf8(), collection.toUtf8(), id.toUtf8(), "{\"session\": \"" + session.toUtf8() + "\"}"});
        }
        // With the claims apart, the list sent is [claims of one, claims of two, null], while the
        // anon group keeps its claims in its own object. It is here to show that a group without
        // an entry does not disturb the pairing.
        QJsonArray groups{group(QStringLiteral("authenticated"), user.uid, QStringLiteral("one")),
                          group(QStringLiteral("authenticated"), user.uid, QStringLiteral("two")),
                          group(QStringLiteral("anon"), {})};
        const QByteArray groupsJson = QJsonDocument(groups).toJson(QJsonDocument::Compact);
        // Both forms of the call have to give the same result; the form with the claims inside
        // shows that the policy itself tells the sessions apart.
        for (const bool apart : {false, true}) {
            const std::vector<QSet<QString>> got = judgedByChecker(*m_db, paths, groupsJson, groups.size(), apart);
            QCOMPARE(got[0], QSet<QString>{paths[0]});
            QCOMPARE(got[1], QSet<QString>{paths[1]});
            QVERIFY(got[2].isEmpty());
        }
        const QPair<QByteArray, QByteArray> split = claimsApart(groupsJson);
        const auto batch = m_db->exec("SELECT change, groups::text FROM sefta_realtime.realtime_visible_rows($1::text[], $2::jsonb, $3::text)",
                                      {textArray(paths), split.first, split.second});
        // Two rows in batch order, each naming one group: change 1 goes to group 0 and change 2 to
        // group 1. The anon group, number 2, is in neither list.
        QCOMPARE(batch.rows(), 2);
        QCOMPARE(batch.value(0, 1), QByteArray("{0}"));
        QCOMPARE(batch.value(1, 1), QByteArray("{1}"));
        // The policy goes first, and the refresh after it rebuilds the checker without it;
        // otherwise later slots would be judged by a rule the table no longer has.
        m_db->execScript(QStringLiteral("DROP POLICY %1 ON public.sefta_documents; DELETE FROM public.sefta_documents WHERE collection_path = '%2'")
                             .arg(policy, collection)
                             .toUtf8());
        m_db->exec("SELECT sefta_realtime.refresh_checker()");
        QVERIFY2(refreshed == QStringLiteral("built") || refreshed == QStringLiteral("current"), qPrintable(refreshed));
    }

    // A policy that serves the collections under a prefix (collection_path LIKE 'prefix%', as the school chat's)
    // gets its values, and its settings where it reads them per row, for every batch with a row its pattern
    // matches: also for a batch of such rows alone, and for a collection that matches only through the
    // pattern's wildcards. Each batch agrees with each caller's own read.
    void prefixPoliciesJudgedForTheirRowsAlone()
    {
        const QString s1 = QStringLiteral("rtl_s1_") + m_suffix;
        const QString s2 = QStringLiteral("rtl_s2_") + m_suffix;
        // The underscores matter: in a LIKE pattern each one stands for any single character,
        // which the fifth record below makes use of.
        const QString prefix = QStringLiteral("rt_like_") + m_suffix;
        const QString policy = QStringLiteral("rt_vis_like_") + m_suffix;
        // auth.uid() outside a sub-select: the checker puts the group's settings in place for each row.
        const QString refreshed = addReadPolicy(policy, QStringLiteral("collection_path LIKE '%1/%' AND data->>'owner' = auth.uid()::text").arg(prefix));
        // Two callers of school s1 and one of s2, in the order of the groups and of the expected
        // sets below.
        const LocalUser teacher = makeLocalUser(QStringLiteral("rt.like.teacher"), profileOf(QStringLiteral("teacher"), {s1}));
        QJsonObject studentProfile = profileOf(QStringLiteral("student"), {s1});
        const LocalUser student = makeLocalUser(QStringLiteral("rt.like.student"), studentProfile);
        const LocalUser elsewhere = makeLocalUser(QStringLiteral("rt.like.elsewhere"), profileOf(QStringLiteral("teacher"), {s2}));
        const QList<LocalUser> users{teacher, student, elsewhere};
        struct Doc {
            QString collection;
            QJsonObject data;
        };
        // The school chat's record names its teacher and student by uid. Its owner field belongs
        // to the test rule, which must not apply here because the collection lies outside the
        // prefix.
        const QJsonObject chat{{QStringLiteral("schoolId"), s1}, {QStringLiteral("teacherUid"), teacher.uid}, {QStringLiteral("studentUid"), student.uid},
                               {QStringLiteral("owner"), teacher.uid}};
        const QJsonObject chatOfS2{{QStringLiteral("schoolId"), s2}, {QStringLiteral("teacherUid"), elsewhere.uid}};
        // Three records for the chat's pattern and three for the test rule's. The fifth replaces
        // the underscores of the prefix by Z and still matches through the wildcards. The sixth
        // has an x where the pattern wants a slash, so the teacher who owns it must not read it.
        const QList<Doc> docs{
            {QStringLiteral("school_chat_messages/") + s1 + QStringLiteral("_t"), chat},
            {QStringLiteral("school_chat_messages/") + s2 + QStringLiteral("_t"), chatOfS2},
            // LIKE's _ stands for any one character: the chat's pattern matches this collection too.
            {QStringLiteral("schoolXchatXmessages/") + s1 + QStringLiteral("_t"), chat},
            {prefix + QStringLiteral("/a"), {{QStringLiteral("owner"), student.uid}}},
            {QString(prefix).replace(QLatin1Char('_'), QLatin1Char('Z')) + QStringLiteral("/b"), {{QStringLiteral("owner"), elsewhere.uid}}},
            {prefix + QStringLiteral("x/c"), {{QStringLiteral("owner"), teacher.uid}}},
        };
        QStringList paths;
        for (const Doc &d : docs) {
            // The size before the append numbers the records, so paths[0] ends in m0 and paths[5]
            // in m5.
            const QString id = QStringLiteral("m") + QString::number(paths.size());
            paths << d.collection + QLatin1Char('/') + id;
            m_db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) VALUES ($1, $2, $3, $4::jsonb)",
                       {paths.last().toUtf8(), d.collection.toUtf8(), id.toUtf8(), QJsonDocument(d.data).toJson(QJsonDocument::Compact)});
        }
        QJsonArray groups;
        for (const LocalUser &u : users)
            groups.append(group(QStringLiteral("authenticated"), u.uid));
        const QByteArray groupsJson = QJsonDocument(groups).toJson(QJsonDocument::Compact);
        // Each row alone (the batch's only collection decides which values are computed), then all together.
        QList<QStringList> batches;
        // Six batches of one row and then the whole list. A row on its own shows whether its
        // collection alone makes the checker compute the values its policy needs; in the mixed
        // batch another row could have brought them in.
        for (const QString &p : paths)
            batches << QStringList{p};
        batches << paths;
        // Who reads what, by the two patterns: the chat's rows of s1 (also through the wildcards) to its teacher
        // and student, the other school's to its own teacher; the test rule's rows to their owners, and not the
        // one whose collection only starts like the pattern.
        const QList<QSet<QString>> expected{{paths[0], paths[2]}, {paths[0], paths[2], paths[3]}, {paths[1], paths[4]}};
        for (const QStringList &batch : batches) {
            const std::vector<QSet<QString>> got = judgedByChecker(*m_db, batch, groupsJson, users.size());
            const std::vector<QSet<QString>> gotApart = judgedByChecker(*m_db, batch, groupsJson, users.size(), true);
            for (qsizetype u = 0; u < users.size(); ++u) {
                const QSet<QString> own = ownRead(users[u].uid, batch);
                QVERIFY2(gotApart[size_t(u)] == own, qPrintable(batch.join(QLatin1Char(' ')) + QStringLiteral(" (claims apart)")));
                QVERIFY2(got[size_t(u)] == own, qPrintable(batch.join(QLatin1Char(' ')) + QStringLiteral(", user ") + QString::number(u) + QStringLiteral(": checker ")
                                                           + QStringList(got[size_t(u)].values()).join(QLatin1Char(' '))));
                // Comparing with the own read alone would also pass if the policies showed nobody
                // anything, so the full batch is held against fixed sets as well.
                if (batch == paths)
                    QVERIFY2(own == expected[u], qPrintable(QStringLiteral("own read of user ") + QString::number(u)));
            }
        }
        // Same order as in claimsApartJudgedPerGroup: drop the policy, refresh the checker, then
        // check what the first refresh said.
        m_db->execScript(QStringLiteral("DROP POLICY %1 ON public.sefta_documents").arg(policy).toUtf8());
        m_db->exec("SELECT sefta_realtime.refresh_checker()");
        QVERIFY2(refreshed == QStringLiteral("built") || refreshed == QStringLiteral("current"), qPrintable(refreshed));
    }

    // Every once-per-statement value of the table's read policies is taken from the group's caller,
    // computed for all groups in one step (sefta_private.callers_of and the helpers' twins <helper>_of):
    // no value is computed group by group with the group's settings in place. A helper without such a
    // twin, or whose twin reads the settings after all, is computed group by group instead, with the
    // same answers.
    void valuesComeFromTheGroupsCaller_data()
    {
        // Apart from a function body the column takes two special values: empty, for which the
        // slot creates no helper and no policy, and "-", for a helper that gets no twin.
        QTest::addColumn<QString>("twin");   // the body of the test helper's twin; empty: none
        // Whether sefta_realtime.checker_caller is expected to exist after the refresh, the sign
        // that some value has to be computed group by group.
        QTest::addColumn<bool>("perGroup");
        QTest::newRow("the table's own policies") << QString() << false;
        QTest::newRow("a helper whose twin takes the caller as a value")
            << QStringLiteral("SELECT (p_caller).uid::text") << false;
        QTest::newRow("a twin that reads the settings after all") << QStringLiteral("SELECT auth.uid()::text") << true;
        // Here the settings are read one call further down, inside caller_role(), so looking at
        // the twin's own text for auth.uid() would not be enough. The body still returns the
        // caller's uid or null.
        QTest::newRow("a twin that calls a helper reading the settings")
            << QStringLiteral("SELECT CASE WHEN sefta_private.caller_role() IS NULL THEN NULL ELSE (p_caller).uid::text END") << true;
        QTest::newRow("a helper without a twin") << QStringLiteral("-") << true;
    }

    // For each case it creates the helper, its twin and a policy using them, refreshes, notes
    // whether checker_caller exists, and collects the judged rows and the own reads. The objects
    // are dropped before the results are compared, so a difference does not leave them for the
    // next case.
    void valuesComeFromTheGroupsCaller()
    {
        QFETCH(QString, twin);
        QFETCH(bool, perGroup);
        const QString helper = QStringLiteral("rt_vis_owner_") + m_suffix;
        const QString policy = QStringLiteral("rt_vis_helper_") + m_suffix;
        // A policy's expression runs with the rights of the reader, so authenticated is granted
        // the helper for the own reads below. The twin's name is the helper's with _of appended,
        // and it takes the caller as its one argument.
        if (!twin.isEmpty()) {
            // The helper reads the caller from the settings, as the rule helpers do.
            QString sql = QStringLiteral("CREATE FUNCTION sefta_private.%1() RETURNS text LANGUAGE plpgsql STABLE SECURITY DEFINER "
                                         "SET search_path = '' AS $$ BEGIN RETURN auth.uid()::text; END $$; "
                                         "GRANT EXECUTE ON FUNCTION sefta_private.%1() TO authenticated; ")
                              .arg(helper);
            if (twin != QLatin1String("-"))
                sql += QStringLiteral("CREATE FUNCTION sefta_private.%1_of(p_caller sefta_private.caller) RETURNS text LANGUAGE sql STABLE AS $$ %2 $$; ")
                           .arg(helper, twin);
            // The sub-select around the helper makes PostgreSQL evaluate it once per statement and
            // not once per row, which makes it one of the values this slot is about.
            sql += QStringLiteral("CREATE POLICY %1 ON public.sefta_documents FOR SELECT TO authenticated "
                                  "USING (collection_path = '%2' AND data->>'helperOwner' = (SELECT sefta_private.%3()))")
                       .arg(policy, m_collection, helper);
            m_db->execScript(sql.toUtf8());
        }
        const QString refreshed = QString::fromUtf8(m_db->exec("SELECT sefta_realtime.refresh_checker()").value(0, 0));
        // to_regprocedure gives null for a function that does not exist, where a plain cast would
        // raise. It has to be read before the cleanup, whose refresh generates the checker anew.
        const bool callerFunction = !m_db->exec("SELECT to_regprocedure('sefta_realtime.checker_caller(text, text, boolean[])')").isNull(0, 0);
        // The same answers as each caller's own read, whichever way the value was computed.
        const LocalUser alice = makeLocalUser(QStringLiteral("rt.val.alice"), profileOf(QStringLiteral("teacher"), {}));
        const LocalUser bob = makeLocalUser(QStringLiteral("rt.val.bob"), profileOf(QStringLiteral("teacher"), {}));
        const QString tag = QStringLiteral("val%1").arg(++m_round);
        QStringList paths;
        // One record per user, naming its reader in helperOwner. There is no owner field, so the
        // rule from initTestCase does not show these rows and the helper's policy has to.
        for (const LocalUser *u : {&alice, &bob}) {
            const QString id = tag + QStringLiteral("_") + u->uid;
            paths << m_collection + QLatin1Char('/') + id;
            m_db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) VALUES ($1, $2, $3, jsonb_build_object('helperOwner', $4::text))",
                       {paths.last().toUtf8(), m_collection.toUtf8(), id.toUtf8(), u->uid.toUtf8()});
        }
        const QJsonArray groups{group(QStringLiteral("authenticated"), alice.uid), group(QStringLiteral("authenticated"), bob.uid)};
        // Sorted by group and then by path, as the own reads below are sorted by path, so the
        // lists can be compared as they are.
        const auto judged = m_db->exec("SELECT j.rt_path, j.rt_group FROM sefta_realtime.checker_judge("
                                       "ARRAY(SELECT d FROM public.sefta_documents d WHERE d.path = ANY ($1::text[])), $2::jsonb) AS j ORDER BY 2, 1",
                                       {textArray(paths), QJsonDocument(groups).toJson(QJsonDocument::Compact)});
        QStringList got[2];
        for (int i = 0; i < judged.rows(); ++i)
            got[judged.value(i, 1).toInt()] << judged.text(i, 0);
        QStringList own[2];
        for (int u = 0; u < 2; ++u) {
            const auto r = queryAsUser(u == 0 ? alice.uid : bob.uid, "SELECT path FROM public.sefta_documents WHERE path = ANY ($1::text[]) ORDER BY 1",
                                       {textArray(paths)});
            for (int i = 0; i < r.rows(); ++i)
                own[u] << r.text(i, 0);
        }
        // The policy is dropped first because it depends on the helper, and PostgreSQL refuses to
        // drop a function that a policy still uses. IF EXISTS covers the case without a twin.
        if (!twin.isEmpty()) {
            m_db->execScript(QStringLiteral("DROP POLICY %1 ON public.sefta_documents; DROP FUNCTION IF EXISTS sefta_private.%2_of(sefta_private.caller); "
                                            "DROP FUNCTION sefta_private.%2()")
                                 .arg(policy, helper)
                                 .toUtf8());
            m_db->exec("SELECT sefta_realtime.refresh_checker()");
        }
        QVERIFY2(refreshed == QStringLiteral("built") || refreshed == QStringLiteral("current"), qPrintable(refreshed));
        // Tells how the values were computed, the comparisons after it tell that the answers stay
        // the same either way; both are needed, since a fallback to group by group would not show
        // in the rows.
        QCOMPARE(callerFunction, perGroup);
        QCOMPARE(got[0], own[0]);
        QCOMPARE(got[1], own[1]);
        // The helper's rule shows each one its own row (and the checker saw it).
        if (!twin.isEmpty()) {
            QCOMPARE(own[0], QStringList{paths[0]});
            QCOMPARE(own[1], QStringList{paths[1]});
        }
    }

    // With the checker on, a rule that raises on one row still hides only that row, and only from the
    // groups it raised for; a policy the checker cannot follow switches it off (each group is then judged
    // under row-level security, with the same answer) until that policy is gone.
    void checkerFallsBackWhereItCannotJudge_data()
    {
        // Decides whether the slot adds a policy the checker cannot follow. The other case needs
        // no further policy, as the rule that raises is in place since initTestCase.
        QTest::addColumn<bool>("unfollowable");
        QTest::newRow("a rule raises on one row") << false;
        QTest::newRow("a policy reads a table") << true;
    }

    // Sends the same four rows in both cases and compares ordered lists. The expected results
    // differ by one row, t, which becomes readable through the added policy.
    void checkerFallsBackWhereItCannotJudge()
    {
        QFETCH(bool, unfollowable);
        // Both cases insert into the same collection, so the tag keeps their ids apart: rfa in
        // one, tfa in the other.
        const QString tag = unfollowable ? QStringLiteral("t") : QStringLiteral("r");
        const LocalUser alice = makeLocalUser(QStringLiteral("rt.fb.alice"), profileOf(QStringLiteral("teacher"), {}));
        const LocalUser bob = makeLocalUser(QStringLiteral("rt.fb.bob"), profileOf(QStringLiteral("teacher"), {}));
        const QString policy = QStringLiteral("rt_vis_tbl_") + m_suffix;
        // Shows a row to any signed-in caller if its table field names an entry of pg_class. Rows
        // without that field compare with null and do not match, so the other three rows are
        // unaffected.
        if (unfollowable)
            m_db->execScript(QStringLiteral("CREATE POLICY %1 ON public.sefta_documents FOR SELECT TO authenticated "
                                            "USING (collection_path = '%2' AND EXISTS (SELECT 1 FROM pg_catalog.pg_class k WHERE k.relname = data->>'table'))")
                                 .arg(policy, m_collection)
                                 .toUtf8());
        const QString refreshed = QString::fromUtf8(m_db->exec("SELECT sefta_realtime.refresh_checker()").value(0, 0));
        // An answer that merely begins with "off" is not enough: the text must also give the
        // reason, so that being switched off for something else fails the case.
        if (unfollowable)
            QVERIFY2(refreshed.startsWith(QStringLiteral("off")) && refreshed.contains(QStringLiteral("reads a table")), qPrintable(refreshed));
        else
            QVERIFY2(refreshed == QStringLiteral("built") || refreshed == QStringLiteral("current"), qPrintable(refreshed));

        // Like the helper of the first slot, with the case's tag in front of the id.
        auto put = [&](const QString &id, const QJsonObject &data) {
            const QString path = m_collection + QLatin1Char('/') + tag + id;
            m_db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) VALUES ($1, $2, $3, $4::jsonb)",
                       {path.toUtf8(), m_collection.toUtf8(), (tag + id).toUtf8(), QJsonDocument(data).toJson(QJsonDocument::Compact)});
            return path;
        };
        const QString a = put(QStringLiteral("fa"), {{QStringLiteral("owner"), alice.uid}});
        // Placed between a and b, so the batch has readable rows before and after the one that
        // raises, and b must still reach bob.
        const QString boom = put(QStringLiteral("fboom"), {{QStringLiteral("owner"), bob.uid}, {QStringLiteral("boom"), QStringLiteral("x")}});
        const QString b = put(QStringLiteral("fb"), {{QStringLiteral("owner"), bob.uid}});
        // Read through the policy that reads a table: whoever may, by its condition, reads the row.
        const QString t = put(QStringLiteral("ft"), {{QStringLiteral("owner"), QStringLiteral("nobody")}, {QStringLiteral("table"), QStringLiteral("pg_class")}});
        const QStringList paths{a, boom, b, t};
        const QJsonArray groups{group(QStringLiteral("authenticated"), alice.uid), group(QStringLiteral("authenticated"), bob.uid)};
        const auto r = m_db->exec("SELECT change, groups::text FROM sefta_realtime.realtime_visible_rows($1::text[], $2::jsonb)",
                                  {textArray(paths), QJsonDocument(groups).toJson(QJsonDocument::Compact)});
        // Index 0 is alice and 1 is bob, as in groups. For the added policy the answer holds
        // change 1 for alice, 3 for bob and 4 for both, which gives {a, t} and {b, t}.
        QStringList got[2];
        for (int i = 0; i < r.rows(); ++i) {
            const QByteArray list = r.value(i, 1);
            for (const QByteArray &g : list.mid(1, list.size() - 2).split(','))
                got[g.toInt()] << paths[r.value(i, 0).toInt() - 1];
        }
        // Cleans up before the rows are compared, and checks on the way that the checker comes
        // back into use once the policy is gone.
        if (unfollowable) {
            m_db->execScript(QStringLiteral("DROP POLICY %1 ON public.sefta_documents").arg(policy).toUtf8());
            const QString after = QString::fromUtf8(m_db->exec("SELECT sefta_realtime.refresh_checker()").value(0, 0));
            QVERIFY2(after == QStringLiteral("built") || after == QStringLiteral("current"), qPrintable(after));
        }
        const QStringList aliceSees = unfollowable ? QStringList{a, t} : QStringList{a};
        const QStringList bobSees = unfollowable ? QStringList{b, t} : QStringList{b};
        QVERIFY2(got[0] == aliceSees, qPrintable(got[0].join(QLatin1Char(' '))));
        QVERIFY2(got[1] == bobSees, qPrintable(got[1].join(QLatin1Char(' '))));
    }

    // The checker's functions are the server's own: no API role may call them, nor the callers and twins
    // they judge with.
    void checkerRefusedToApiRoles()
    {
        // Runs ten statements under each of three roles, in a transaction of its own each time.
        // Some pass NULL or a handful of accounts, as the call is meant to be refused before its
        // arguments matter.
        for (const char *role : {"authenticated", "anon", "service_role"}) {
            // The callers and the helpers' twins judge anyone's profile and account: the server's own too.
            for (const char *sql : {"SELECT sefta_realtime.refresh_checker()", "SELECT sefta_realtime.switch_checker(false)",
                                    "SELECT sefta_realtime.checker_as('{}', 'x')",
                                    "SELECT * FROM sefta_private.callers_of(ARRAY(SELECT id FROM auth.users LIMIT 5))",
                                    "SELECT sefta_private.caller_role_of(c) FROM sefta_private.callers_of(ARRAY(SELECT id FROM auth.users LIMIT 1)) c",
                                    "SELECT sefta_private.caller_is_active_of(NULL)", "SELECT sefta_private.caller_student_id_of(NULL)",
                                    "SELECT sefta_private.caller_teacher_section_ids_of(NULL)", "SELECT sefta_private.teacher_section_ids_lookup(NULL)",
                                    "SELECT sefta_private.caller_marks_locked_of(NULL)"}) {
                auto db = Backend::shared().superuser();
                // SET LOCAL lasts until the transaction ends, so it needs the BEGIN, and the
                // ROLLBACK brings the session's own role back. The rollback also ends the failed
                // transaction after an error, and undoes what a call such as switch_checker(false)
                // did if it went through.
                db->exec("BEGIN");
                db->exec(QByteArray("SET LOCAL ROLE ") + role);
                bool refused = false;
                try {
                    db->exec(sql);
                } catch (const sefta::pg::PgError &) {
                    refused = true;
                }
                db->exec("ROLLBACK");
                // Checked after the rollback, with the role and the statement in the message,
                // because one line stands for thirty combinations.
                QVERIFY2(refused, qPrintable(QString::fromLatin1(role) + QLatin1Char(' ') + QString::fromLatin1(sql)));
            }
        }
    }

    // Only the server's own session may judge as others: an API role cannot call it at all, and a
    // session that switched to another role is refused.
    void refusedInsideAnotherRole()
    {
        for (const char *role : {"authenticated", "service_role"}) {
            auto db = Backend::shared().superuser();
            db->exec("BEGIN");
            db->exec(QByteArray("SET LOCAL ROLE ") + role);
            bool refused = false;
            try {
                // The error must come from the session's role alone: the path is a plain
                // placeholder, and the call has to fail whether or not a row exists under it.
                db->exec("SELECT * FROM sefta_realtime.realtime_visible_rows(ARRAY['x/y'], '[{\"role\":\"service_role\"}]'::jsonb)");
            } catch (const sefta::pg::PgError &) {
                refused = true;
            }
            db->exec("ROLLBACK");
            QVERIFY2(refused, role);
        }
    }
};

// Starts the tests with a QCoreApplication, as nothing here needs a GUI. The .moc file has to be
// included after the class because a Q_OBJECT class defined in a source file, not a header, gets
// its generated code this way.
QTEST_GUILESS_MAIN(RealtimeVisibilityTest)
#include "test_realtime_visibility.moc"
