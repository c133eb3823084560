#pragma once

// Registers the pages of the exam questions (delivery requests and the archive) with the route registry.
void seftaRegisterQuestionsRoutes();
