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

SeftaChangedKeys seftaChangedKeys(const QJsonObject &read, const QJsonObject &values)
{
    SeftaChangedKeys out;
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QJsonValue before = read.value(it.key());
        if (before == it.value())
            continue;
        out.changes.insert(it.key(), it.value());
        out.read.insert(it.key(), before.isUndefined() ? QJsonValue() : before);
    }
    return out;
}
