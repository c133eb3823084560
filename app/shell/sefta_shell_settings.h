#pragma once

#include "sefta_app.h"

#include <QList>
#include <QSslCertificate>
#include <QString>

// The settings the shell needs: where the backend is (address, public key, an extra certificate authority to trust)
// and the outside links of the information screens. Each comes, from lowest to highest precedence, from the built-in
// default, the JSON file named by SEFTA_CONFIG_FILE, and an environment variable:
//
// | setting        | file key        | environment             | default          |
// |----------------|-----------------|-------------------------|------------------|
// | endpoint       | endpoint        | SEFTA_ENDPOINT          | (none)           |
// | anonKey        | anonKey         | SEFTA_ANON_KEY          | (none)           |
// | caFile         | caFile          | SEFTA_CA_FILE           | (none)           |
// | telegramUrl    | telegramUrl     | SEFTA_TELEGRAM_URL      | (none)           |
// | whatsappUrl    | whatsappUrl     | SEFTA_WHATSAPP_URL      | https://wa.me    |
// | privacyContact | privacyContact  | SEFTA_PRIVACY_CONTACT   | (none)           |
//
// A relative caFile in the file is taken relative to the file's folder. No key is built in.
struct SEFTA_APP_EXPORT SeftaShellSettings
{
    QString endpoint;
    QString anonKey;
    QString caFile;
    QString telegramUrl;
    QString whatsappUrl = QStringLiteral("https://wa.me");
    QString privacyContact;

    // Defaults, then the file, then the environment. On a file that cannot be read as a JSON object, `error` gets the
    // Arabic reason and the defaults overlaid by the environment are returned.
    static SeftaShellSettings load(QString *error = nullptr);

    // What the backend connection needs: an http(s) address with a host (plain http only to this machine, since keys
    // travel with every request), the public key, a readable CA file when one is named. Empty when all is well, else
    // the Arabic reason.
    QString backendProblem() const;
    // The certificates of caFile (empty without one).
    QList<QSslCertificate> caCertificates() const;

    // The settings of this run (set by the entry point; defaults until then).
    static const SeftaShellSettings &current();
    static void setCurrent(const SeftaShellSettings &settings);
};
