#pragma once

#include <QtGlobal>

#if defined(SEFTA_APP_LIBRARY)
#define SEFTA_APP_EXPORT Q_DECL_EXPORT
#else
#define SEFTA_APP_EXPORT Q_DECL_IMPORT
#endif

// The application's entry point: the host creates nothing itself and hands over its arguments.
SEFTA_APP_EXPORT int seftaRunApplication(int argc, char **argv);
