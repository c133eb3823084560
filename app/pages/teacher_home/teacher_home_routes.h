#pragma once

// Registers the teacher's home and the pages of the teacher's workspace.
void seftaRegisterTeacherHomeRoutes();
