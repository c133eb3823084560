#pragma once

// Registers the student's home.
void seftaRegisterStudentHomeRoutes();
