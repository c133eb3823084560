/*
 * Settles which payment a receipt number means, asking the user only when the matches span several
 * school years.
 */
#include "pages/tuition/receipt_year_choice.h"

#include "services/tuition/tuition_payment_service.h"
#include "widgets/common/sefta_choice_dialog.h"

#include <QPointer>
#include <QWidget>

QCoro::Task<std::optional<QJsonObject>> chooseReceiptYear(QWidget *context, QList<QJsonObject> matches)
{
    const QStringList years = TuitionPaymentService::receiptYears(matches);
    if (matches.isEmpty())
        co_return std::nullopt;
    // Matches that share one year leave nothing to ask, so the first in list order wins.
    if (years.size() < 2)
        co_return matches.first();
    // The widget can be destroyed while the dialog is awaited; the answer is then dropped.
    QPointer<QWidget> self(context);
    SeftaChoiceDialogSpec spec;
    spec.title = QStringLiteral("رقم الوصل موجود في أكثر من سنة دراسية");
    spec.message = QStringLiteral("اختر السنة الدراسية للوصل");
    for (const QString &year : years)
        spec.choices << SeftaChoice{year.isEmpty() ? QStringLiteral("بدون سنة دراسية") : QStringLiteral("السنة الدراسية ") + year, {}};
    spec.objectName = QStringLiteral("receiptYearChoice");
    const std::optional<int> picked = co_await SeftaChoiceDialog::ask(context, spec);
    if (!self || !picked || *picked < 0 || *picked >= years.size())
        co_return std::nullopt;
    // Choices follow the order of years, so the index gives back the raw year, not its label.
    const QString year = years.at(*picked);
    for (const QJsonObject &p : matches)
        if (TuitionPaymentService::receiptYearOf(p) == year)
            co_return p;
    co_return std::nullopt;
}
