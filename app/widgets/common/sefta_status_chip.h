#pragma once

#include "core/sefta_export.h"
#include "style/sefta_theme.h"

#include <QString>

class QLabel;
class QWidget;

// A small rounded chip in a status's container colours, its text in the colour on that container (a payment's
// "محذوفة" or what was given back of it, …).
SEFTA_APP_EXPORT QLabel *seftaStatusChip(const QString &text, QWidget *parent, SeftaStatus status);
