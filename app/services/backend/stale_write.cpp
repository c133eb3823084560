/*
 * Tells a stale save from other failures, and reduces an edited record or list to its difference
 * from the copy read earlier. The two between functions compute such a difference, and appliedTo
 * replays a list difference on a newer list. All of them return new values and leave their
 * arguments unchanged.
 */
#include "services/backend/stale_write.h"

#include "services/backend/backend_errors.h"

bool seftaStaleWrite(const std::exception_ptr &error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const BackendError &e) {
        return e.code() == QLatin1String("40001");
    } catch (...) {
        return false;
    }
}

SeftaReadCopyChanges SeftaReadCopyChanges::between(const QJsonObject &read, const QJsonObject &edited)
{
    SeftaReadCopyChanges out;
    // Only keys of the edited record are walked, so a key dropped from it is not reported;
    // clearing a value takes an explicit null.
    for (auto it = edited.begin(); it != edited.end(); ++it) {
        const QJsonValue was = read.contains(it.key()) ? read.value(it.key()) : QJsonValue();
        const QJsonValue now = it.value().isUndefined() ? QJsonValue() : it.value();
        if (was == now)
            continue;
        out.changes.insert(it.key(), now);
        out.read.insert(it.key(), was);
    }
    return out;
}

SeftaListChanges SeftaListChanges::between(const QStringList &read, const QStringList &edited)
{
    SeftaListChanges out;
    // Read [a, b] and edited [b, c, c] give add [c] and remove [a].
    for (const QString &entry : edited)
        if (!read.contains(entry) && !out.add.contains(entry))
            out.add << entry;
    for (const QString &entry : read)
        if (!edited.contains(entry) && !out.remove.contains(entry))
            out.remove << entry;
    return out;
}

QStringList SeftaListChanges::appliedTo(const QStringList &stored) const
{
    QStringList out;
    // With add [c] and remove [a], a stored [b, d, a] becomes [b, d, c].
    for (const QString &entry : stored)
        if (!remove.contains(entry) && !out.contains(entry))
            out << entry;
    for (const QString &entry : add)
        if (!out.contains(entry))
            out << entry;
    return out;
}
