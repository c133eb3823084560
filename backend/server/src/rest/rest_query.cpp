#include "rest_query.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace sefta::rest {

const ColumnDef kColumns[kColumnCount] = {
    {"path", SqlType::Text},
    {"collection_path", SqlType::Text},
    {"document_id", SqlType::Text},
    {"data", SqlType::Jsonb},
    {"created_at", SqlType::Timestamptz},
    {"updated_at", SqlType::Timestamptz},
};

int columnIndex(QStringView name)
{
    for (int i = 0; i < kColumnCount; ++i)
        if (name == QLatin1StringView(kColumns[i].name))
            return i;
    return -1;
}

const char *sqlTypeName(SqlType t)
{
    switch (t) {
    case SqlType::Text: return "text";
    case SqlType::Jsonb: return "jsonb";
    case SqlType::Timestamptz: return "timestamptz";
    }
    return "text";
}

RestError parseError(const QString &message, const QString &details)
{
    return RestError(400, QStringLiteral("PGRST100"), message, details);
}

static RestError unknownColumn(QStringView name)
{
    return RestError(400, QStringLiteral("42703"),
                     QStringLiteral("column %1.%2 does not exist").arg(QLatin1StringView(kTableName), name));
}

SqlType Field::type() const
{
    if (path.isEmpty())
        return kColumns[column].type;
    return path.last().asText ? SqlType::Text : SqlType::Jsonb;
}

QString Field::defaultName() const
{
    if (path.isEmpty())
        return QLatin1StringView(kColumns[column].name);
    return path.last().key;
}

namespace {

// What is being read, for error messages ("filter (eqq.5)"), and the counters that bound a request.
struct ParseState {
    int conditions = 0;
};

class Cursor {
public:
    Cursor(QStringView text, QString what) : s(text), m_what(std::move(what)) {}

    QStringView s;
    qsizetype i = 0;

    bool atEnd() const { return i >= s.size(); }
    QChar peek(qsizetype k = 0) const { return i + k < s.size() ? s[i + k] : QChar(); }
    bool lookingAt(QLatin1StringView t) const { return s.sliced(i).startsWith(t); }
    bool eat(QLatin1StringView t)
    {
        if (!lookingAt(t))
            return false;
        i += t.size();
        return true;
    }
    bool eat(QChar c)
    {
        if (peek() != c || atEnd())
            return false;
        ++i;
        return true;
    }
    void skipSpaces()
    {
        while (!atEnd() && s[i].isSpace())
            ++i;
    }

    [[noreturn]] void fail(const QString &expected) const
    {
        const QString found = atEnd() ? QStringLiteral("end of input") : QStringLiteral("\"%1\"").arg(s[i]);
        throw parseError(QStringLiteral("\"failed to parse %1\" (line 1, column %2)").arg(m_what).arg(i + 1),
                         QStringLiteral("unexpected %1 expecting %2").arg(found, expected));
    }
    void expect(QChar c, const QString &expected)
    {
        if (!eat(c))
            fail(expected);
    }

private:
    QString m_what;
};

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$') || c == QLatin1Char(' ');
}

// "..." with backslash escapes: a backslash takes the next character as it is.
std::optional<QString> readQuoted(Cursor &c)
{
    if (c.peek() != QLatin1Char('"'))
        return std::nullopt;
    qsizetype j = c.i + 1;
    QString out;
    while (j < c.s.size()) {
        const QChar ch = c.s[j];
        if (ch == QLatin1Char('\\')) {
            if (j + 1 >= c.s.size())
                return std::nullopt;
            out += c.s[j + 1];
            j += 2;
            continue;
        }
        if (ch == QLatin1Char('"')) {
            c.i = j + 1;
            return out;
        }
        out += ch;
        ++j;
    }
    return std::nullopt;
}

// A column name or JSON key: quoted, or letters, digits, _, $, spaces and '-' not starting "->".
QString readName(Cursor &c, const QString &expected)
{
    if (c.peek() == QLatin1Char('"')) {
        auto q = readQuoted(c);
        if (!q)
            c.fail(QStringLiteral("closing quote"));
        return *q;
    }
    const qsizetype start = c.i;
    while (!c.atEnd()) {
        const QChar ch = c.peek();
        if (isNameChar(ch) || (ch == QLatin1Char('-') && c.peek(1) != QLatin1Char('>')))
            ++c.i;
        else
            break;
    }
    if (c.i == start)
        c.fail(expected);
    return c.s.sliced(start, c.i - start).toString();
}

bool isIndexText(const QString &key)
{
    qsizetype k = key.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (k >= key.size())
        return false;
    for (; k < key.size(); ++k)
        if (!key[k].isDigit() || key[k].unicode() > 127)
            return false;
    return key.size() <= 10;
}

Field readField(Cursor &c)
{
    c.skipSpaces();
    const QString name = readName(c, QStringLiteral("field name"));
    Field f;
    f.column = columnIndex(QStringView(name).trimmed());
    if (f.column < 0)
        throw unknownColumn(QStringView(name).trimmed());
    for (;;) {
        JsonStep step;
        if (c.eat(QLatin1StringView("->>")))
            step.asText = true;
        else if (!c.eat(QLatin1StringView("->")))
            break;
        const bool quoted = c.peek() == QLatin1Char('"');
        step.key = readName(c, QStringLiteral("JSON key"));
        if (!quoted) {
            // A trailing blank belongs to the grammar's white space, not to the key.
            while (step.key.endsWith(QLatin1Char(' ')))
                step.key.chop(1);
            step.isIndex = isIndexText(step.key);
        }
        if (f.path.size() >= QueryLimits::maxJsonSteps)
            throw parseError(QStringLiteral("JSON path too long"),
                             QStringLiteral("at most %1 keys may follow a column").arg(QueryLimits::maxJsonSteps));
        f.path.append(step);
    }
    return f;
}

const struct {
    const char *name;
    Op op;
} kOps[] = {
    {"eq", Op::Eq}, {"neq", Op::Neq}, {"lt", Op::Lt}, {"gt", Op::Gt}, {"lte", Op::Lte}, {"gte", Op::Gte},
    {"like", Op::Like}, {"ilike", Op::Ilike}, {"match", Op::Match}, {"imatch", Op::Imatch}, {"in", Op::In},
    {"is", Op::Is}, {"isdistinct", Op::IsDistinct}, {"cs", Op::Cs}, {"cd", Op::Cd},
};

const QString kOperatorList = QStringLiteral("\"not\" or an operator (eq, neq, lt, gt, lte, gte, like, ilike, match, imatch, in, is, isdistinct, cs, cd)");

// The elements of (a,"b,c",d). A quoted element counts only when a comma or the closing parenthesis follows.
QStringList readList(Cursor &c)
{
    c.skipSpaces();
    c.expect(QLatin1Char('('), QStringLiteral("\"(\""));
    c.skipSpaces();
    QStringList out;
    if (c.eat(QLatin1Char(')')))
        return out;
    for (;;) {
        const qsizetype start = c.i;
        std::optional<QString> q = readQuoted(c);
        if (q && (c.peek() == QLatin1Char(',') || c.peek() == QLatin1Char(')')) && !c.atEnd()) {
            out.append(*q);
        } else {
            c.i = start;
            while (!c.atEnd() && c.peek() != QLatin1Char(',') && c.peek() != QLatin1Char(')'))
                ++c.i;
            out.append(c.s.sliced(start, c.i - start).toString());
        }
        if (out.size() > QueryLimits::maxListItems)
            throw parseError(QStringLiteral("list too long"), QStringLiteral("at most %1 values may be listed").arg(QueryLimits::maxListItems));
        if (c.eat(QLatin1Char(',')))
            continue;
        c.expect(QLatin1Char(')'), QStringLiteral("\",\" or \")\""));
        c.skipSpaces();
        return out;
    }
}

// A value inside an and/or tree: a quoted text, a {...} or [...] literal, or everything up to , or ).
QString readTreeValue(Cursor &c)
{
    const qsizetype start = c.i;
    if (std::optional<QString> q = readQuoted(c)) {
        if (c.peek() == QLatin1Char(',') || c.peek() == QLatin1Char(')') || c.atEnd())
            return *q;
        c.i = start;
    }
    const QChar open = c.peek();
    if (open == QLatin1Char('{') || open == QLatin1Char('[')) {
        // Balanced braces and brackets, skipping JSON strings, so {"a":{"b":1},"c":[1,2]} stays whole.
        int depth = 0;
        bool inString = false;
        qsizetype j = c.i;
        for (; j < c.s.size(); ++j) {
            const QChar ch = c.s[j];
            if (inString) {
                if (ch == QLatin1Char('\\'))
                    ++j;
                else if (ch == QLatin1Char('"'))
                    inString = false;
                continue;
            }
            if (ch == QLatin1Char('"'))
                inString = true;
            else if (ch == QLatin1Char('{') || ch == QLatin1Char('['))
                ++depth;
            else if (ch == QLatin1Char('}') || ch == QLatin1Char(']')) {
                if (--depth == 0)
                    break;
            }
        }
        if (j < c.s.size()) {
            c.i = j + 1;
            return c.s.sliced(start, c.i - start).toString();
        }
    }
    while (!c.atEnd() && c.peek() != QLatin1Char(',') && c.peek() != QLatin1Char(')'))
        ++c.i;
    return c.s.sliced(start, c.i - start).toString();
}

void checkValueSize(const Condition &cond)
{
    const bool pattern = cond.op == Op::Like || cond.op == Op::Ilike || cond.op == Op::Match || cond.op == Op::Imatch;
    if (pattern) {
        if (cond.value.size() > QueryLimits::maxPatternChars)
            throw parseError(QStringLiteral("pattern too long"),
                             QStringLiteral("a like, ilike, match or imatch pattern may have at most %1 characters").arg(QueryLimits::maxPatternChars));
        if (cond.op == Op::Like || cond.op == Op::Ilike) {
            const qsizetype wild = cond.value.count(QLatin1Char('%')) + cond.value.count(QLatin1Char('*')) + cond.value.count(QLatin1Char('_'));
            if (wild > QueryLimits::maxPatternWildcards)
                throw parseError(QStringLiteral("pattern has too many wildcards"),
                                 QStringLiteral("a like or ilike pattern may have at most %1 wildcards").arg(QueryLimits::maxPatternWildcards));
        }
        return;
    }
    if (cond.value.size() > QueryLimits::maxValueChars)
        throw parseError(QStringLiteral("filter value too long"), QStringLiteral("a filter value may have at most %1 characters").arg(QueryLimits::maxValueChars));
    for (const QString &v : cond.list)
        if (v.size() > QueryLimits::maxValueChars)
            throw parseError(QStringLiteral("filter value too long"), QStringLiteral("a filter value may have at most %1 characters").arg(QueryLimits::maxValueChars));
}

// [not.]op.value after a field. At the top level the value is the rest of the text as it is; inside a
// tree it ends at , or ) unless quoted.
void readOperation(Cursor &c, Condition &cond, bool inTree, ParseState &state)
{
    if (++state.conditions > QueryLimits::maxConditions)
        throw parseError(QStringLiteral("too many filters"), QStringLiteral("at most %1 filter terms may be given").arg(QueryLimits::maxConditions));
    if (c.eat(QLatin1StringView("not.")))
        cond.negate = true;
    const qsizetype start = c.i;
    while (!c.atEnd() && c.peek().isLetter() && c.peek().unicode() < 128)
        ++c.i;
    const QStringView name = c.s.sliced(start, c.i - start);
    bool found = false;
    for (const auto &o : kOps) {
        if (name == QLatin1StringView(o.name)) {
            cond.op = o.op;
            found = true;
            break;
        }
    }
    if (!found) {
        c.i = start;
        c.fail(kOperatorList);
    }
    c.expect(QLatin1Char('.'), QStringLiteral("\".\" after the operator"));
    switch (cond.op) {
    case Op::In:
        cond.list = readList(c);
        break;
    case Op::Is: {
        const qsizetype vs = c.i;
        while (!c.atEnd() && (!inTree || (c.peek() != QLatin1Char(',') && c.peek() != QLatin1Char(')'))))
            ++c.i;
        const QString v = c.s.sliced(vs, c.i - vs).toString().toLower();
        if (v == QLatin1String("null"))
            cond.isValue = IsValue::Null;
        else if (v == QLatin1String("not_null"))
            cond.isValue = IsValue::NotNull;
        else if (v == QLatin1String("true"))
            cond.isValue = IsValue::True;
        else if (v == QLatin1String("false"))
            cond.isValue = IsValue::False;
        else if (v == QLatin1String("unknown"))
            cond.isValue = IsValue::Unknown;
        else {
            c.i = vs;
            c.fail(QStringLiteral("null, not_null, true, false or unknown"));
        }
        break;
    }
    default:
        if (inTree) {
            cond.value = readTreeValue(c);
        } else {
            cond.value = c.s.sliced(c.i).toString();
            c.i = c.s.size();
        }
        break;
    }
    checkValueSize(cond);
}

bool lookingAtTree(const Cursor &c)
{
    Cursor probe = c;
    probe.eat(QLatin1StringView("not."));
    if (!probe.eat(QLatin1StringView("and")) && !probe.eat(QLatin1StringView("or")))
        return false;
    probe.skipSpaces();
    return probe.peek() == QLatin1Char('(');
}

void readTreeBody(Cursor &c, LogicNode &node, int depth, ParseState &state);

LogicNode readTreeNode(Cursor &c, int depth, ParseState &state)
{
    c.skipSpaces();
    LogicNode node;
    if (lookingAtTree(c)) {
        if (c.eat(QLatin1StringView("not.")))
            node.negate = true;
        node.kind = c.eat(QLatin1StringView("and")) ? LogicNode::And : LogicNode::Or;
        if (node.kind == LogicNode::Or)
            c.eat(QLatin1StringView("or"));
        readTreeBody(c, node, depth + 1, state);
        return node;
    }
    node.kind = LogicNode::Leaf;
    node.condition.field = readField(c);
    c.expect(QLatin1Char('.'), QStringLiteral("\".\" after the field"));
    readOperation(c, node.condition, true, state);
    c.skipSpaces();
    return node;
}

void readTreeBody(Cursor &c, LogicNode &node, int depth, ParseState &state)
{
    if (depth > QueryLimits::maxDepth)
        throw parseError(QStringLiteral("logic tree too deep"), QStringLiteral("and/or may be nested at most %1 deep").arg(QueryLimits::maxDepth));
    c.skipSpaces();
    c.expect(QLatin1Char('('), QStringLiteral("\"(\""));
    for (;;) {
        node.children.append(readTreeNode(c, depth, state));
        c.skipSpaces();
        if (c.eat(QLatin1Char(',')))
            continue;
        c.expect(QLatin1Char(')'), QStringLiteral("\",\" or \")\""));
        c.skipSpaces();
        return;
    }
}

LogicNode logicValue(QStringView key, QStringView value, ParseState &state)
{
    LogicNode node;
    node.negate = key.startsWith(QLatin1StringView("not."));
    node.kind = key.endsWith(QLatin1StringView("and")) ? LogicNode::And : LogicNode::Or;
    Cursor c(value, QStringLiteral("logic tree (%1)").arg(value));
    readTreeBody(c, node, 1, state);
    if (!c.atEnd())
        c.fail(QStringLiteral("end of input"));
    return node;
}

LogicNode filterValue(QStringView key, QStringView value, ParseState &state)
{
    Cursor kc(key, QStringLiteral("filter key (%1)").arg(key));
    LogicNode node;
    node.condition.field = readField(kc);
    kc.skipSpaces();
    if (!kc.atEnd())
        kc.fail(QStringLiteral("\"->\", \"->>\" or end of the key"));
    Cursor vc(value, QStringLiteral("filter (%1)").arg(value));
    readOperation(vc, node.condition, false, state);
    if (!vc.atEnd())
        vc.fail(QStringLiteral("end of input"));
    return node;
}

qint64 readCount(const QString &name, const QString &text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok || v < 0)
        throw parseError(QStringLiteral("\"failed to parse %1 (%2)\"").arg(name, text), QStringLiteral("%1 must be a whole number of zero or more").arg(name));
    return v;
}

// Casts a select item may ask for, by the name PostgREST accepts and the SQL type it becomes.
const struct {
    const char *name;
    const char *sql;
} kCasts[] = {
    {"text", "text"}, {"json", "json"}, {"jsonb", "jsonb"}, {"int", "integer"}, {"integer", "integer"}, {"bigint", "bigint"},
    {"numeric", "numeric"}, {"boolean", "boolean"}, {"bool", "boolean"}, {"date", "date"}, {"timestamptz", "timestamptz"},
    {"uuid", "uuid"},
};

} // namespace

Field parseField(QStringView text)
{
    Cursor c(text, QStringLiteral("field (%1)").arg(text));
    Field f = readField(c);
    c.skipSpaces();
    if (!c.atEnd())
        c.fail(QStringLiteral("end of the field"));
    return f;
}

LogicNode parseLogicValue(QStringView key, QStringView value)
{
    ParseState state;
    return logicValue(key, value, state);
}

QList<OrderTerm> parseOrder(QStringView text)
{
    Cursor c(text, QStringLiteral("order (%1)").arg(text));
    QList<OrderTerm> out;
    for (;;) {
        OrderTerm t;
        t.field = readField(c);
        bool haveDirection = false, haveNulls = false;
        while (c.eat(QLatin1Char('.'))) {
            if (!haveDirection && !haveNulls && c.eat(QLatin1StringView("asc")))
                haveDirection = true;
            else if (!haveDirection && !haveNulls && c.eat(QLatin1StringView("desc")))
                haveDirection = t.descending = true;
            else if (!haveNulls && c.eat(QLatin1StringView("nullsfirst"))) {
                haveNulls = true;
                t.nulls = OrderTerm::First;
            } else if (!haveNulls && c.eat(QLatin1StringView("nullslast"))) {
                haveNulls = true;
                t.nulls = OrderTerm::Last;
            } else {
                c.fail(QStringLiteral("\"asc\", \"desc\", \"nullsfirst\" or \"nullslast\""));
            }
        }
        out.append(t);
        if (out.size() > QueryLimits::maxOrderTerms)
            throw parseError(QStringLiteral("too many order terms"), QStringLiteral("at most %1 order terms may be given").arg(QueryLimits::maxOrderTerms));
        c.skipSpaces();
        if (c.eat(QLatin1Char(',')))
            continue;
        if (!c.atEnd())
            c.fail(QStringLiteral("\",\" or \".\""));
        return out;
    }
}

QList<SelectItem> parseSelect(QStringView text)
{
    QList<SelectItem> out;
    if (text.trimmed().isEmpty())
        return out;
    Cursor c(text, QStringLiteral("select (%1)").arg(text));
    for (;;) {
        c.skipSpaces();
        SelectItem item;
        if (c.eat(QLatin1Char('*'))) {
            item.star = true;
        } else {
            // alias:field, told apart from field::cast by the single colon.
            const qsizetype start = c.i;
            const QString first = readName(c, QStringLiteral("field name, alias or \"*\""));
            if (c.peek() == QLatin1Char(':') && c.peek(1) != QLatin1Char(':')) {
                ++c.i;
                item.alias = first.trimmed();
            } else {
                c.i = start;
            }
            c.skipSpaces();
            {
                // An embedded resource (name(...)) or a join hint (name!hint) names a relation the table does not have.
                Cursor probe = c;
                const QString name = readName(probe, QStringLiteral("field name"));
                if (probe.peek() == QLatin1Char('(') || probe.peek() == QLatin1Char('!'))
                    throw RestError(400, QStringLiteral("PGRST200"),
                                    QStringLiteral("Could not find a relationship between '%1' and '%2' in the schema cache")
                                        .arg(QLatin1StringView(kTableName), name.trimmed()));
            }
            item.field = readField(c);
            if (c.eat(QLatin1StringView("::"))) {
                const qsizetype cs = c.i;
                while (!c.atEnd() && c.peek().isLetterOrNumber() && c.peek().unicode() < 128)
                    ++c.i;
                const QStringView castName = c.s.sliced(cs, c.i - cs);
                for (const auto &k : kCasts)
                    if (castName == QLatin1StringView(k.name))
                        item.cast = k.sql;
                if (item.cast.isEmpty())
                    throw parseError(QStringLiteral("\"failed to parse select (%1)\"").arg(text),
                                     QStringLiteral("casting to \"%1\" is not supported").arg(castName));
            }
        }
        out.append(item);
        if (out.size() > QueryLimits::maxSelectItems)
            throw parseError(QStringLiteral("too many select items"), QStringLiteral("at most %1 items may be selected").arg(QueryLimits::maxSelectItems));
        c.skipSpaces();
        if (c.eat(QLatin1Char(',')))
            continue;
        if (!c.atEnd())
            c.fail(QStringLiteral("\",\", \"->\", \"->>\" or \"::\""));
        return out;
    }
}

QStringList parseColumnList(QStringView text)
{
    QStringList out;
    Cursor c(text, QStringLiteral("columns (%1)").arg(text));
    for (;;) {
        c.skipSpaces();
        QString name = readName(c, QStringLiteral("column name"));
        out.append(name.trimmed());
        if (out.size() > 1000)
            throw parseError(QStringLiteral("too many columns"));
        c.skipSpaces();
        if (c.eat(QLatin1Char(',')))
            continue;
        if (!c.atEnd())
            c.fail(QStringLiteral("\",\""));
        return out;
    }
}

TableQuery parseTableQuery(const QList<QPair<QString, QString>> &query)
{
    TableQuery q;
    ParseState state;
    bool haveSelect = false, haveOrder = false;
    for (const auto &[key, value] : query) {
        if (key == QLatin1String("apikey"))
            continue;   // the gateway's key, read by identify()
        if (key == QLatin1String("select")) {
            if (!haveSelect)
                q.select = parseSelect(value);
            haveSelect = true;
        } else if (key == QLatin1String("order")) {
            if (!haveOrder)
                q.order = parseOrder(value);
            haveOrder = true;
        } else if (key == QLatin1String("limit")) {
            q.limit = readCount(QStringLiteral("limit"), value);
        } else if (key == QLatin1String("offset")) {
            q.offset = readCount(QStringLiteral("offset"), value);
        } else if (key == QLatin1String("on_conflict")) {
            q.onConflict = parseColumnList(value);
        } else if (key == QLatin1String("columns")) {
            q.columns = parseColumnList(value);
        } else if (key == QLatin1String("or") || key == QLatin1String("and") || key == QLatin1String("not.or")
                   || key == QLatin1String("not.and")) {
            q.filters.append(logicValue(key, value, state));
        } else {
            q.filters.append(filterValue(key, value, state));
        }
    }
    return q;
}

QByteArray SqlParams::add(const QByteArray &value)
{
    // Text parameters travel NUL-terminated; PostgreSQL text cannot hold NUL either.
    if (value.contains('\0'))
        throw RestError(400, QStringLiteral("22021"), QStringLiteral("invalid byte sequence for encoding \"UTF8\": 0x00"));
    if (m_values.size() >= 60000)
        throw parseError(QStringLiteral("request too large"), QStringLiteral("too many values in one request"));
    m_values.emplace_back(value);
    return '$' + QByteArray::number(qsizetype(m_values.size()));
}

QByteArray SqlParams::addNull()
{
    m_values.emplace_back(std::nullopt);
    return '$' + QByteArray::number(qsizetype(m_values.size()));
}

QByteArray arrayLiteral(const QStringList &values)
{
    QByteArray out = "{";
    bool first = true;
    for (const QString &v : values) {
        if (!first)
            out += ',';
        first = false;
        out += '"';
        for (char ch : v.toUtf8()) {
            if (ch == '"' || ch == '\\')
                out += '\\';
            out += ch;
        }
        out += '"';
    }
    return out + '}';
}

QByteArray fieldSql(const Field &f, SqlParams &params, const char *alias)
{
    QByteArray column = QByteArray(alias) + '.' + kColumns[f.column].name;
    if (f.path.isEmpty())
        return column;
    QByteArray out = '(' + column;
    for (const JsonStep &s : f.path) {
        out += s.asText ? " ->> " : " -> ";
        out += params.add(s.key.toUtf8());
        out += s.isIndex ? "::int" : "::text";
    }
    return out + ')';
}

// The data fields the table also keeps as columns computed from data (migration 0180): the column
// holds data ->> '<key>' exactly, so a filter or an order on it gives the same rows in the same
// order. Row-level security applies a column comparison (leak-proof) before the rules and through
// an index, where it must apply the JSON call after the rules on every row of the collection.
static const char *derivedColumn(const Field &f)
{
    static const struct {
        const char *key;
        const char *column;
    } derived[] = {{"schoolId", "school_id"}, {"sectionId", "section_id"}, {"studentId", "student_id"}};
    if (f.column < 0 || qstrcmp(kColumns[f.column].name, "data") != 0 || f.path.size() != 1 || !f.path[0].asText
        || f.path[0].isIndex)
        return nullptr;
    for (const auto &d : derived)
        if (f.path[0].key == QLatin1StringView(d.key))
            return d.column;
    return nullptr;
}

// The column a JSON-valued step data->key stands for (data->schoolId and the like), or null.
static const char *derivedJsonColumn(const Field &f)
{
    if (f.path.size() != 1 || f.path[0].asText)
        return nullptr;
    Field asText = f;
    asText.path[0].asText = true;
    return derivedColumn(asText);
}

// One JSON value as written in a request, or undefined when it is not exactly one value.
static QJsonValue jsonValueOf(const QString &text)
{
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text.toUtf8() + "]");
    const QJsonArray a = doc.array();
    return a.size() == 1 ? a.at(0) : QJsonValue(QJsonValue::Undefined);
}

// A condition on a derived column that the given condition implies, as " AND …", or empty. The
// application reads by JSON containment (data @> {"schoolId": "x", …}) and by JSON values
// (data->schoolId in ("x","y")): when such a condition holds for a row, the row's column holds the
// same text, so adding the column test changes no answer, also under NOT and with NULLs (the
// column test is true wherever the condition is, and NULL wherever the condition is NULL: a missing
// key), while letting PostgreSQL use the column's index ahead of the rules. Texts with a backslash-u
// escape are left alone, so the keys and values read here are the ones PostgreSQL reads.
static QByteArray impliedColumnSql(const Condition &c, SqlParams &params, const char *alias)
{
    if (c.value.contains(QLatin1String("\\u")))
        return {};
    for (const QString &v : c.list)
        if (v.contains(QLatin1String("\\u")))
            return {};
    QByteArray out;
    if (c.op == Op::Cs && c.field.path.isEmpty() && c.field.column >= 0 && qstrcmp(kColumns[c.field.column].name, "data") == 0) {
        const QJsonValue v = jsonValueOf(c.value);
        if (!v.isObject())
            return {};
        const QJsonObject o = v.toObject();
        static const char *const keys[] = {"schoolId", "sectionId", "studentId"};
        for (const char *key : keys) {
            const QString k = QString::fromLatin1(key);
            // The key must appear once in the text: a repeated key is the last one for PostgreSQL.
            if (!o.value(k).isString() || c.value.count(QLatin1Char('"') + k + QLatin1Char('"')) != 1)
                continue;
            Field f;
            f.column = c.field.column;
            f.path = {JsonStep{true, false, k}};
            out += " AND " + QByteArray(alias) + '.' + derivedColumn(f) + " = " + params.add(o.value(k).toString().toUtf8()) + "::text";
        }
        return out;
    }
    const char *column = derivedJsonColumn(c.field);
    if (!column)
        return {};
    if (c.op == Op::Eq) {
        const QJsonValue v = jsonValueOf(c.value);
        if (!v.isString())
            return {};
        return " AND " + QByteArray(alias) + '.' + column + " = " + params.add(v.toString().toUtf8()) + "::text";
    }
    if (c.op == Op::In && !c.list.isEmpty()) {
        QStringList texts;
        for (const QString &item : c.list) {
            const QJsonValue v = jsonValueOf(item);
            if (!v.isString())
                return {};
            texts << v.toString();
        }
        return " AND " + QByteArray(alias) + '.' + column + " = ANY (" + params.add(arrayLiteral(texts)) + "::text[])";
    }
    return {};
}

QByteArray filterFieldSql(const Field &f, SqlParams &params, const char *alias)
{
    if (const char *column = derivedColumn(f))
        return QByteArray(alias) + '.' + column;
    return fieldSql(f, params, alias);
}

static QByteArray leafSql(const Condition &c, SqlParams &params, const char *alias)
{
    const QByteArray expr = filterFieldSql(c.field, params, alias);
    const QByteArray type = sqlTypeName(c.field.type());
    auto typed = [&](const QString &v) { return params.add(v.toUtf8()) + "::" + type; };
    auto text = [&](const QString &v) { return params.add(v.toUtf8()) + "::text"; };
    QByteArray sql;
    switch (c.op) {
    case Op::Eq: sql = expr + " = " + typed(c.value); break;
    case Op::Neq: sql = expr + " <> " + typed(c.value); break;
    case Op::Lt: sql = expr + " < " + typed(c.value); break;
    case Op::Gt: sql = expr + " > " + typed(c.value); break;
    case Op::Lte: sql = expr + " <= " + typed(c.value); break;
    case Op::Gte: sql = expr + " >= " + typed(c.value); break;
    case Op::Like: sql = expr + " LIKE " + text(QString(c.value).replace(QLatin1Char('*'), QLatin1Char('%'))); break;
    case Op::Ilike: sql = expr + " ILIKE " + text(QString(c.value).replace(QLatin1Char('*'), QLatin1Char('%'))); break;
    case Op::Match: sql = expr + " ~ " + text(c.value); break;
    case Op::Imatch: sql = expr + " ~* " + text(c.value); break;
    case Op::IsDistinct: sql = expr + " IS DISTINCT FROM " + typed(c.value); break;
    case Op::In:
        if (c.list.isEmpty())
            sql = "false";
        else
            sql = expr + " = ANY (" + params.add(arrayLiteral(c.list)) + "::" + type + "[])";
        break;
    case Op::Is:
        switch (c.isValue) {
        case IsValue::Null: sql = expr + " IS NULL"; break;
        case IsValue::NotNull: sql = expr + " IS NOT NULL"; break;
        case IsValue::True: sql = expr + " IS TRUE"; break;
        case IsValue::False: sql = expr + " IS FALSE"; break;
        case IsValue::Unknown: sql = expr + " IS UNKNOWN"; break;
        }
        break;
    case Op::Cs:
    case Op::Cd: {
        // Containment is defined for JSON values; on other columns PostgreSQL reports the missing operator.
        const QByteArray value = c.field.type() == SqlType::Jsonb ? typed(c.value) : params.add(c.value.toUtf8());
        sql = expr + (c.op == Op::Cs ? " @> " : " <@ ") + value;
        break;
    }
    }
    if (const QByteArray implied = impliedColumnSql(c, params, alias); !implied.isEmpty())
        sql = '(' + sql + implied + ')';
    return c.negate ? "NOT (" + sql + ')' : sql;
}

QByteArray conditionSql(const LogicNode &node, SqlParams &params, const char *alias)
{
    QByteArray sql;
    if (node.kind == LogicNode::Leaf) {
        sql = leafSql(node.condition, params, alias);
    } else {
        sql = "(";
        bool first = true;
        for (const LogicNode &child : node.children) {
            if (!first)
                sql += node.kind == LogicNode::And ? " AND " : " OR ";
            first = false;
            sql += conditionSql(child, params, alias);
        }
        sql += ')';
    }
    return node.negate ? "NOT " + (node.kind == LogicNode::Leaf ? '(' + sql + ')' : sql) : sql;
}

QByteArray whereSql(const QList<LogicNode> &filters, SqlParams &params, const char *alias)
{
    if (filters.isEmpty())
        return {};
    QByteArray sql = " WHERE ";
    bool first = true;
    for (const LogicNode &f : filters) {
        if (!first)
            sql += " AND ";
        first = false;
        sql += conditionSql(f, params, alias);
    }
    return sql;
}

QByteArray orderSql(const QList<OrderTerm> &order, SqlParams &params, const char *alias)
{
    if (order.isEmpty())
        return {};
    QByteArray sql = " ORDER BY ";
    bool first = true;
    for (const OrderTerm &t : order) {
        if (!first)
            sql += ", ";
        first = false;
        sql += filterFieldSql(t.field, params, alias);
        sql += t.descending ? " DESC" : " ASC";
        if (t.nulls == OrderTerm::First)
            sql += " NULLS FIRST";
        else if (t.nulls == OrderTerm::Last)
            sql += " NULLS LAST";
    }
    return sql;
}

SelectSql selectSql(const QList<SelectItem> &items, SqlParams &params, const char *alias)
{
    const QByteArray a = QByteArray(alias) + '.';
    bool plain = true;
    for (const SelectItem &item : items)
        if (!item.star && !item.plainColumn())
            plain = false;
    SelectSql out;
    if (plain) {
        // Rows of plain columns: json_agg names each key after its column.
        QByteArray list;
        auto add = [&](int column) {
            if (!list.isEmpty())
                list += ", ";
            list += a + kColumns[column].name;
        };
        if (items.isEmpty())
            for (int i = 0; i < kColumnCount; ++i)
                add(i);
        for (const SelectItem &item : items) {
            if (item.star)
                for (int i = 0; i < kColumnCount; ++i)
                    add(i);
            else
                add(item.field.column);
        }
        out.innerList = list;
        out.aggregate = "json_agg(_t)";
        return out;
    }
    // Aliases and JSON paths: the output keys come from the request, so they are bound parameters.
    QByteArray args;
    int argCount = 0;
    auto add = [&](const QByteArray &key, const QByteArray &expr) {
        if ((argCount += 2) > 100)
            throw parseError(QStringLiteral("too many select items"), QStringLiteral("at most 50 keys may be selected"));
        if (!args.isEmpty())
            args += ", ";
        args += params.add(key) + "::text, " + expr;
    };
    for (const SelectItem &item : items) {
        if (item.star) {
            for (int i = 0; i < kColumnCount; ++i)
                add(kColumns[i].name, a + kColumns[i].name);
            continue;
        }
        QByteArray expr = fieldSql(item.field, params, alias);
        if (!item.cast.isEmpty())
            expr = '(' + expr + ")::" + item.cast;
        add(item.outputName().toUtf8(), expr);
    }
    out.innerList = "json_build_object(" + args + ") AS _j";
    out.aggregate = "json_agg(_t._j)";
    return out;
}

} // namespace sefta::rest
