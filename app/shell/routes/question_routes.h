#pragma once

#include "shell/sefta_routes.h"

#include <QJsonObject>

// The exam questions: the follow-up of question delivery requests (the request list itself and the archive are
// committee routes, opened from the committee's home).
namespace SeftaQuestionRoutes {

// A page over one stored question delivery request (its row map with _documentId, as the list showed it).
struct RequestArgs
{
    QJsonObject request;
};

// Who delivered the questions of which subject, teacher by teacher, with the ticks that record a delivery.
inline const SeftaPageRoute<RequestArgs> requestDetails{"questions.requestDetails"};

} // namespace SeftaQuestionRoutes
