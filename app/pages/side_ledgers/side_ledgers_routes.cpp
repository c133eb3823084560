#include "pages/side_ledgers/side_ledgers_routes.h"

#include "pages/side_ledgers/sefta_file_fee_student_page.h"
#include "pages/side_ledgers/payment_registry_page.h"
#include "pages/side_ledgers/sefta_file_fees_page.h"
#include "pages/side_ledgers/teacher_salaries_page.h"
#include "services/documents/sefta_document_store.h"
#include "shell/routes/tuition_routes.h"

void seftaRegisterSideLedgersRoutes()
{
    // The account card's "فتح فايل": the student's fee at the student's school.
    SeftaRoutes::add(SeftaTuitionRoutes::fileFee, [](const SeftaTuitionStudentArgs &a) -> QWidget * {
        return new SeftaFileFeeStudentPage(a.investorKey, a.readOnly, a.schoolId, a.studentId, a.studentName);
    });
    // The owner's file fees over the owner's schools; the owner key is the signed-in owner account's id.
    SeftaRoutes::add(SeftaOwnerRoutes::fileFees, [](const SeftaPaymentScheduleArgs &a) -> QWidget * {
        return new SeftaFileFeesPage(SeftaDocumentStore::currentUserId(), a.schools);
    });
    // The owner's teacher salary ledger, for the owner's schools as maps of "id" and "name" ("مدرسة" without one).
    SeftaRoutes::add(SeftaOwnerRoutes::teacherSalaries, [](const SeftaPaymentScheduleArgs &a) -> QWidget * {
        QList<QJsonObject> schools;
        for (const QJsonObject &s : a.schools) {
            const QJsonValue name = s.value(QLatin1String("name"));
            schools << QJsonObject{{QStringLiteral("id"), s.value(QLatin1String("_documentId")).toString()},
                                   {QStringLiteral("name"), name.isString() ? name.toString() : QStringLiteral("مدرسة")}};
        }
        return new TeacherSalariesPage(SeftaDocumentStore::currentUserId(), false, schools);
    });
    // The owner's personal payment registry.
    SeftaRoutes::add(SeftaOwnerRoutes::paymentRegistry, [](const SeftaPaymentScheduleArgs &) -> QWidget * {
        return new PaymentRegistryPage(SeftaDocumentStore::currentUserId());
    });
}
