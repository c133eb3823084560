#pragma once

#include "core/sefta_export.h"
#include "services/oversight/financial_oversight.h"

#include <QString>
#include <QStringList>

#include <functional>

class QHBoxLayout;
class QVBoxLayout;
class QWidget;

// The figures of a financial summary as the founder's and the owner's summaries show them: the headline panel (fees,
// received and due, each in dinars) and the two status cards (paid in full, waiting). Light: a pale panel and white
// cards; dark: a navy panel and cards tinted with their colour.
namespace FinancialSummaryParts {
enum class Look { Light, Dark };
SEFTA_APP_EXPORT QWidget *headline(const FinancialOversight::Summary &summary, QWidget *host, Look look);
SEFTA_APP_EXPORT QHBoxLayout *statusCards(const FinancialOversight::Summary &summary, QWidget *host, Look look);
// A school's card: the school's icon when asked for, its name in bold (object name "schoolName") over the lines, and
// a chevron when it opens something on a tap.
SEFTA_APP_EXPORT QWidget *schoolCard(const QString &name, const QStringList &lines, QWidget *host, std::function<void()> onTap,
                                     const QString &objectName, bool withIcon);
// The "تفصيل المدارس" heading and a card of each school of the summary (object name "schoolSummary": its students, the
// amounts received and still due) under it in the column; a tap on a card calls `open` with the school's index.
SEFTA_APP_EXPORT void schoolBreakdown(QVBoxLayout *column, const FinancialOversight::Summary &summary, QWidget *host,
                                      const std::function<void(int)> &open, bool withIcon);
} // namespace FinancialSummaryParts
