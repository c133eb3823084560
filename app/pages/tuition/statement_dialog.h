#pragma once

#include "core/sefta_export.h"
#include "services/tuition/tuition_statement_request.h"

#include <QMetaType>
#include <QStringList>

#include <optional>

class QWidget;
class SeftaModal;

// The statement request of the accounts page: the grade ("كل المراحل" or one grade) and the period (full statement,
// one day, or from a date and time to a date and time). Every opening starts from the defaults.
class SEFTA_APP_EXPORT TuitionStatementDialog
{
public:
    static inline const QString objectName = QStringLiteral("tuitionStatementDialog");
    static SeftaModal *open(QWidget *context, const QStringList &grades, const QDate &today);
    static std::optional<TuitionStatementChoices> choicesOf(const QVariant &result);
};

Q_DECLARE_METATYPE(TuitionStatementChoices)
