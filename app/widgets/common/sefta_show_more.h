#pragma once

#include "core/sefta_export.h"

#include <QString>

#include <functional>

class QPushButton;
class QWidget;

// The button under a log that shows only its newest records ("عرض المزيد", object name "showMore"): a tap asks for
// the next ones.
inline const QString seftaShowMoreText = QStringLiteral("عرض المزيد");
SEFTA_APP_EXPORT QPushButton *seftaShowMoreButton(QWidget *parent, std::function<void()> onTap);
