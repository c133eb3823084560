#include "services/students/academic_grade_order.h"

#include "core/digits.h"
#include "services/backend/auth_client.h"
#include "services/backend/backend_client.h"
#include "services/documents/sefta_document_store.h"

#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>

namespace {

// Trim, lower case, drop the short vowels, shadda, sukun and tatweel, fold the hamza and madda forms of alef
// to a plain alef and alef maksura to ya, collapse white space. Trimming happens first only, so a mark after a
// final blank leaves one trailing blank.
QString normalizeGradeName(const QString &name)
{
    const QString lowered = name.trimmed().toLower();
    QString out;
    out.reserve(lowered.size());
    bool inSpace = false;
    for (const QChar c : lowered) {
        const char16_t u = c.unicode();
        if ((u >= 0x064B && u <= 0x0652) || u == 0x0640)
            continue;
        if (c.isSpace()) {
            if (!inSpace)
                out.append(QLatin1Char(' '));
            inSpace = true;
            continue;
        }
        inSpace = false;
        if (u == 0x0623 || u == 0x0625 || u == 0x0622)
            out.append(QChar(0x0627));
        else if (u == 0x0649)
            out.append(QChar(0x064A));
        else
            out.append(c);
    }
    return out;
}

bool containsEither(const QString &text, const char16_t *first, const char16_t *second)
{
    return text.contains(QStringView(first)) || text.contains(QStringView(second));
}

// A grade named by a number instead of an ordinal word ("الصف 3", "الصف ٣"): the first run of digits of either
// kind, when it reads 1 to 98; 99 (no ordinal) otherwise.
int writtenOrdinal(const QString &n)
{
    int value = -1;
    for (const QChar c : n) {
        const int d = digits::valueOf(c);
        if (d >= 0) {
            value = (value < 0 ? 0 : value) * 10 + d;
            if (value > 98)
                return 99;
        } else if (value >= 0) {
            break;
        }
    }
    return value >= 1 ? value : 99;
}

int orderOfNormalized(const QString &n)
{
    int ordinal = containsEither(n, u"الاول", u"اول") ? 1 : 99;
    if (containsEither(n, u"الثاني", u"ثاني"))
        ordinal = 2;
    if (containsEither(n, u"الثالث", u"ثالث"))
        ordinal = 3;
    if (containsEither(n, u"الرابع", u"رابع"))
        ordinal = 4;
    if (containsEither(n, u"الخامس", u"خامس"))
        ordinal = 5;
    if (containsEither(n, u"السادس", u"سادس"))
        ordinal = 6;
    if (ordinal == 99)
        ordinal = writtenOrdinal(n);

    if (n.contains(QStringView(u"ابتدائ")))
        return ordinal;
    if (n.contains(QStringView(u"متوسط")))
        return ordinal + 100;
    if (n.contains(QStringView(u"ادبي")))
        return 2 * ordinal + 200;
    if (n.contains(QStringView(u"علمي")))
        return 2 * ordinal + 201;
    return ordinal == 99 ? 9999 : ordinal + 300;
}

QMutex &rankMutex()
{
    static QMutex mutex;
    return mutex;
}

QHash<QString, int> &rankByName()
{
    static QHash<QString, int> ranks;
    return ranks;
}

std::optional<int> rankOfNormalized(const QString &normalized)
{
    QMutexLocker lock(&rankMutex());
    const auto it = rankByName().constFind(normalized);
    if (it == rankByName().constEnd())
        return std::nullopt;
    return it.value();
}

// The creation time of a grade document: `_createdAt`, else `createdAt`, as an ISO-8601 instant.
std::optional<QDateTime> creationTime(const QJsonObject &doc)
{
    QJsonValue value = doc.value(QLatin1String("_createdAt"));
    if (value.isUndefined())
        value = doc.value(QLatin1String("createdAt"));
    if (!value.isString())
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

} // namespace

int academicGradeOrder(const QString &name)
{
    return orderOfNormalized(normalizeGradeName(name));
}

int compareAcademicGrades(const QString &a, const QString &b)
{
    const QString na = normalizeGradeName(a);
    const QString nb = normalizeGradeName(b);
    const std::optional<int> ra = rankOfNormalized(na);
    const std::optional<int> rb = rankOfNormalized(nb);
    if (ra && rb && *ra != *rb)
        return *ra < *rb ? -1 : 1;
    if (ra && !rb)
        return -1;
    if (!ra && rb)
        return 1;
    const int oa = orderOfNormalized(na);
    const int ob = orderOfNormalized(nb);
    if (oa != ob)
        return oa < ob ? -1 : 1;
    const int text = QString::compare(a, b, Qt::CaseSensitive);
    return text < 0 ? -1 : (text > 0 ? 1 : 0);
}

std::optional<int> GradeCreationOrder::rankOf(const QString &name)
{
    return rankOfNormalized(normalizeGradeName(name));
}

void GradeCreationOrder::rebuildFrom(const QList<QJsonObject> &gradeDocuments)
{
    struct Entry {
        std::optional<QDateTime> time;
        QString documentId;
        QString name;
    };
    QList<Entry> entries;
    entries.reserve(gradeDocuments.size());
    for (const QJsonObject &doc : gradeDocuments) {
        QJsonValue name = doc.value(QLatin1String("name"));
        if (name.isUndefined())
            name = doc.value(QLatin1String("gradeName"));
        entries.append({creationTime(doc), doc.value(QLatin1String("_documentId")).toString(),
                        name.isString() ? name.toString() : QString()});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &x, const Entry &y) {
        if (x.time && y.time && *x.time != *y.time)
            return *x.time < *y.time;
        if (x.time.has_value() != y.time.has_value())
            return x.time.has_value();
        return x.documentId < y.documentId;
    });

    QHash<QString, int> ranks;
    int counter = 0;
    for (const Entry &entry : entries) {
        const QString normalized = normalizeGradeName(entry.name);
        if (normalized.isEmpty() || ranks.contains(normalized))
            continue;
        ranks.insert(normalized, counter++);
    }

    QMutexLocker lock(&rankMutex());
    rankByName().swap(ranks);
}

void GradeCreationOrder::clear()
{
    QMutexLocker lock(&rankMutex());
    rankByName().clear();
}

QCoro::Task<> GradeCreationOrder::initialize()
{
    try {
        const QList<QJsonObject> documents = co_await SeftaDocumentStore::all(QStringLiteral("grades"));
        rebuildFrom(documents);
    } catch (...) {
        // No ranks: the ordering works on the academic numbers and the text alone.
    }
}

void GradeCreationOrder::initializeOnceSignedIn()
{
    if (!SeftaBackend::isInitialized())
        return;
    static bool started = false;
    if (started)
        return;
    SeftaAuthClient &auth = SeftaBackend::client().auth();
    if (!auth.currentUserId().isEmpty()) {
        started = true;
        initialize();
        return;
    }
    auto *connection = new QMetaObject::Connection;
    *connection = QObject::connect(&auth, &SeftaAuthClient::authStateChanged, &auth,
                                   [connection](SeftaAuthClient::AuthEvent, const AuthSession &session) {
                                       if (started || !session.isValid())
                                           return;
                                       started = true;
                                       QObject::disconnect(*connection);
                                       delete connection;
                                       initialize();
                                   });
}
