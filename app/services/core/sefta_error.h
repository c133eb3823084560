#pragma once
// The error type lives in utils/sefta_error.h; this name is kept while older includes move over.
#include "utils/sefta_error.h"
