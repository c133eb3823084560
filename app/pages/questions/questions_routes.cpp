#include "pages/questions/questions_routes.h"

#include "pages/questions/committee_question_delivery_page.h"
#include "pages/questions/committee_question_request_details_page.h"
#include "shell/routes/committee_routes.h"
#include "shell/routes/question_routes.h"

void seftaRegisterQuestionsRoutes()
{
    SeftaRoutes::add(SeftaCommitteeRoutes::questionDelivery, [](const SeftaCommitteeRoutes::CommitteeProfileArgs &a) -> QWidget * {
        return new CommitteeQuestionDeliveryPage(a.profile);
    });
    SeftaRoutes::add(SeftaQuestionRoutes::requestDetails,
                     [](const SeftaQuestionRoutes::RequestArgs &a) -> QWidget * { return new CommitteeQuestionRequestDetailsPage(a.request); });
}
