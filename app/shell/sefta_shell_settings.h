#pragma once

#include "core/sefta_export.h"

#include "services/backend/sefta_config.h"

#include <QString>

// The outside links of the information screens: the product's Telegram channel (about page), the WhatsApp
// click-to-chat address (locked-account screen) and the contact for privacy questions (privacy policy). The first two
// are entries of the program's settings (SeftaConfig: telegramUrl, whatsappUrl); the privacy contact comes from the
// same settings file (key privacyContact) or the environment (SEFTA_PRIVACY_CONTACT).
struct SEFTA_APP_EXPORT SeftaShellSettings
{
    static inline const QString defaultWhatsAppUrl = QStringLiteral("https://wa.me");

    QString telegramUrl;
    QString whatsappUrl = defaultWhatsAppUrl;
    QString privacyContact;

    // From the program's settings; an empty WhatsApp address keeps the public click-to-chat address.
    static SeftaShellSettings fromConfig(const SeftaConfig &config);

    // The settings of this run (set by the entry point; defaults until then).
    static const SeftaShellSettings &current();
    static void setCurrent(const SeftaShellSettings &settings);
};
