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
