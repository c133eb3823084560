#pragma once

#include <QtGlobal>

// Marks what the one shared library `app` exports. Every layer is compiled into that library (SEFTA_APP_LIBRARY set),
// the host and the tests import from it.
#if defined(SEFTA_APP_LIBRARY)
#define SEFTA_APP_EXPORT Q_DECL_EXPORT
#else
#define SEFTA_APP_EXPORT Q_DECL_IMPORT
#endif
