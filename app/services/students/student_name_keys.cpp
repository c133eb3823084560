#include "services/students/student_name_keys.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <cmath>

namespace {

// Replaces every run of white space by one blank.
QString collapseSpaces(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool inSpace = false;
    for (const QChar c : text) {
        if (isStudentNameSpace(c)) {
            if (!inSpace)
                out.append(QLatin1Char(' '));
            inSpace = true;
        } else {
            out.append(c);
            inSpace = false;
        }
    }
    return out;
}

// Leading and trailing white space in the sense of isStudentNameSpace.
QString trimSpaces(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isStudentNameSpace(text.at(begin)))
        ++begin;
    while (end > begin && isStudentNameSpace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

bool isStudentNameSpace(QChar c)
{
    return c.isSpace() || c.unicode() == 0xFEFF;
}

QString studentImportNameKey(const QString &name)
{
    QString folded;
    folded.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u == 0x0623 || u == 0x0625 || u == 0x0622)
            folded.append(QChar(0x0627));
        else if (u == 0x0649)
            folded.append(QChar(0x064A));
        else if (u == 0x0629)
            folded.append(QChar(0x0647));
        else if ((u >= 0x064B && u <= 0x065F) || u == 0x0670)
            continue;
        else
            folded.append(c);
    }
    return trimSpaces(collapseSpaces(folded)).toLower();
}

QString studentRosterNameKey(const QString &name)
{
    const QString trimmed = trimSpaces(name);
    QString folded;
    folded.reserve(trimmed.size());
    for (const QChar c : trimmed) {
        const char16_t u = c.unicode();
        if (u == 0x0625 || u == 0x0623 || u == 0x0622 || u == 0x0671)
            folded.append(QChar(0x0627));
        else if (u == 0x0649 || u == 0x0626)
            folded.append(QChar(0x064A));
        else if (u == 0x0624)
            folded.append(QChar(0x0648));
        else if (u == 0x0629)
            folded.append(QChar(0x0647));
        else if ((u >= 0x064B && u <= 0x0652) || u == 0x0640)
            continue;
        else
            folded.append(c);
    }
    return collapseSpaces(folded);
}

QString studentSearchText(const QString &value)
{
    const QString lowered = value.toLower();
    QString folded;
    folded.reserve(lowered.size());
    for (const QChar c : lowered) {
        const char16_t u = c.unicode();
        if (u == 0x0625 || u == 0x0623 || u == 0x0622 || u == 0x0671)
            folded.append(QChar(0x0627));
        else if (u == 0x0649)
            folded.append(QChar(0x064A));
        else if ((u >= 0x064B && u <= 0x065F) || u == 0x0670 || u == 0x0640 || u == 0x200E || u == 0x200F)
            continue;
        else
            folded.append(c);
    }
    return trimSpaces(collapseSpaces(folded));
}

QString studentSearchText(const QJsonValue &value)
{
    return studentSearchText(studentValueText(value));
}

bool studentSearchTextMatches(const QString &normalizedName, const QString &normalizedQuery)
{
    const QStringList pieces = normalizedQuery.split(QLatin1Char(' '));
    for (const QString &piece : pieces) {
        if (!normalizedName.contains(piece))
            return false;
    }
    return true;
}

bool seftaStudentNameMatches(const QJsonValue &name, const QJsonValue &query)
{
    return studentSearchTextMatches(studentSearchText(name), studentSearchText(query));
}

bool seftaStudentNameMatches(const QString &name, const QString &query)
{
    return studentSearchTextMatches(studentSearchText(name), studentSearchText(query));
}

QString studentValueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9007199254740992.0)
            return QString::number(qint64(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return QString();
}
