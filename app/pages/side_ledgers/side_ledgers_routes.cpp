#include "pages/side_ledgers/side_ledgers_routes.h"

#include "pages/side_ledgers/sefta_file_fee_student_page.h"
#include "pages/side_ledgers/sefta_file_fees_page.h"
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
}
