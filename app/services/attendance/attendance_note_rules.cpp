#include "services/attendance/attendance_note_rules.h"

#include "services/attendance/attendance_records.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <vector>

QString AttendanceNoteRules::normalize(const QString &text)
{
    QString s = text.toLower();
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u == 0x0625 || u == 0x0623 || u == 0x0622 || u == 0x0671)
            c = QChar(0x0627);
        else if (u == 0x0649)
            c = QChar(0x064A);
        else if (u == 0x0629)
            c = QChar(0x0647);
        const char16_t v = c.unicode();
        if ((v >= 0x064B && v <= 0x065F) || v == 0x0670 || v == 0x0640)
            continue;
        const bool arabic = v >= 0x0621 && v <= 0x064A;
        const bool latin = v >= u'a' && v <= u'z';
        const bool digit = v >= u'0' && v <= u'9';
        if (arabic || latin || digit || c.isSpace())
            out.append(c);
        else
            out.append(QLatin1Char(' '));
    }
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    out.replace(spaces, QStringLiteral(" "));
    return out.trimmed();
}

double AttendanceNoteRules::similarity(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty())
        return 0;
    const qsizetype n = a.size(), m = b.size();
    std::vector<qsizetype> prev(size_t(m + 1)), cur(size_t(m + 1));
    for (qsizetype j = 0; j <= m; ++j)
        prev[size_t(j)] = j;
    for (qsizetype i = 1; i <= n; ++i) {
        cur[0] = i;
        for (qsizetype j = 1; j <= m; ++j) {
            const qsizetype cost = a.at(i - 1) == b.at(j - 1) ? 0 : 1;
            cur[size_t(j)] = std::min({prev[size_t(j)] + 1, cur[size_t(j - 1)] + 1, prev[size_t(j - 1)] + cost});
        }
        std::swap(prev, cur);
    }
    return 1.0 - double(prev[size_t(m)]) / double(std::max(n, m));
}

static QStringList wordsOf(const QString &text)
{
    QStringList out;
    for (const QString &w : text.split(QLatin1Char(' ')))
        if (w.size() >= 2)
            out.append(w);
    return out;
}

double AttendanceNoteRules::nameScore(const QString &a, const QString &b)
{
    const QStringList wa = wordsOf(a);
    const QStringList wb = wordsOf(b);
    if (wa.size() < 2 || wb.size() < 2)
        return 0;
    if (a.contains(b))
        return 1;
    double best = 0;
    for (qsizetype i = 0; i < wa.size(); ++i) {
        for (qsizetype j = 2; j <= wb.size() && i + j <= wa.size(); ++j) {
            const QString pa = wa.mid(i, j).join(QLatin1Char(' '));
            const QString pb = wb.mid(0, j).join(QLatin1Char(' '));
            const double value = similarity(pa, pb) * (0.7 + 0.3 * double(j) / double(wb.size()));
            best = std::max(best, value);
        }
    }
    return best;
}

QStringList AttendanceNoteRules::detectNames(const QString &note)
{
    static const QRegularExpression separators(QStringLiteral("[\\n،,;؛]+"));
    QStringList out;
    QSet<QString> seen;
    for (const QString &piece : note.split(separators)) {
        const QString name = normalize(piece);
        if (name.isEmpty() || seen.contains(name))
            continue;
        seen.insert(name);
        out.append(name);
        if (out.size() == maxNames)
            break;
    }
    return out;
}

QList<AttendanceNoteRules::Candidate> AttendanceNoteRules::candidates(const QString &noteName, const QList<QJsonObject> &students)
{
    QList<Candidate> out;
    for (const QJsonObject &s : students) {
        const double score = nameScore(noteName, normalize(attendanceStudentName(s)));
        if (score >= threshold)
            out.append({s, score});
    }
    std::stable_sort(out.begin(), out.end(), [](const Candidate &x, const Candidate &y) { return x.score > y.score; });
    if (out.size() > maxCandidates)
        out.resize(maxCandidates);
    return out;
}
