#pragma once
#include "pages/beta/beta_card.h"
