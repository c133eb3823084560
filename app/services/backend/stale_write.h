#pragma once

#include "core/sefta_export.h"

#include <exception>

// True when a save was refused because the record changed, or went, since the writer read it: the server's
// procedures answer SQLSTATE 40001 with the Arabic text to show ("… منذ فتحه، أعد التحميل"). The page then says so
// and offers to read the record again; nothing was stored.
SEFTA_APP_EXPORT bool seftaStaleWrite(const std::exception_ptr &error);
