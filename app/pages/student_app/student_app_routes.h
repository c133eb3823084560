#pragma once

// Registers the student app's notice, contact and chat pages.
void seftaRegisterStudentAppRoutes();
