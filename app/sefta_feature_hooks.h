#pragma once

#include "sefta_app.h"

class SeftaAppNavigator;

// Joins the parts of the program that meet only through hooks: the PDF preview on the root navigator, the student QR
// scanner behind the sign-in page's QR button, and the student-account actions of the manager's register. Called
// once, after the root navigator exists.
SEFTA_APP_EXPORT void seftaInstallFeatureHooks(SeftaAppNavigator *navigator);
