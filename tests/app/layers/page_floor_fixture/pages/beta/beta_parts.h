#pragma once
#include "pages/beta/beta_listed.h"
