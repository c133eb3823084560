#pragma once

#include "core/sefta_export.h"
#include "platform/sefta_pdf_platform.h"

#include <QPointer>

class SeftaAppNavigator;

// The PDF output's navigator over the application's root navigator: the preview (route "pdf.preview") is pushed with the
// program's page transition and counts as closed when the navigator pops it. A page that closes itself (the preview's
// back button) is popped from the navigator instead of being left hidden on the stack.
class SEFTA_APP_EXPORT SeftaPdfAppNavigator : public SeftaPdfNavigator
{
public:
    // nullptr: whichever navigator the global navigator key names at the moment of each call.
    explicit SeftaPdfAppNavigator(SeftaAppNavigator *navigator = nullptr);

    bool isMounted() const override;
    QCoro::Task<> showPreview(QByteArray bytes, QString fileName, QString title) override;

private:
    SeftaAppNavigator *target() const;

    bool m_followKey;
    QPointer<SeftaAppNavigator> m_navigator;
};

// The one call the application shell makes once its root navigator exists: every PDF preview goes on that navigator
// from then on. nullptr follows the global navigator key.
SEFTA_APP_EXPORT void seftaInstallPdfNavigator(SeftaAppNavigator *navigator);
