#pragma once

#include "core/sefta_export.h"

#include <QString>

// The program's settings. Defaults come from the build (CMake cache variables SEFTA_DEFAULT_*,
// empty unless a deployment sets them; no secret belongs there); a JSON file named by the
// environment variable SEFTA_CONFIG_FILE overrides them; single environment variables override
// both. The local backend writes such a file (<data>/client.json: endpoint, anonKey, caFile) and
// scripts/run points SEFTA_CONFIG_FILE at it, so one build runs against the local backend or a
// hosted project.
//
// | entry                | file key              | environment variable          |
// |----------------------|-----------------------|-------------------------------|
// | endpoint             | endpoint              | SEFTA_ENDPOINT                |
// | anonKey              | anonKey               | SEFTA_ANON_KEY                |
// | caFile               | caFile                | SEFTA_CA_FILE                 |
// | pushAppId            | pushAppId             | SEFTA_PUSH_APP_ID             |
// | schoolFilesEndpoint  | schoolFilesEndpoint   | SEFTA_SCHOOL_FILES_ENDPOINT   |
// | mediaEndpoint        | mediaEndpoint         | SEFTA_MEDIA_ENDPOINT          |
// | mapTileUrl           | mapTileUrl            | SEFTA_MAP_TILE_URL            |
// | mapTileKey           | mapTileKey            | SEFTA_MAP_TILE_KEY            |
// | telegramUrl          | telegramUrl           | SEFTA_TELEGRAM_URL            |
// | whatsappUrl          | whatsappUrl           | SEFTA_WHATSAPP_URL            |
// | aiChatUrl            | aiChatUrl             | SEFTA_AI_CHAT_URL             |
// | accountEmailDomain   | accountEmailDomain    | SEFTA_ACCOUNT_EMAIL_DOMAIN    |
// | windowTitle          | windowTitle           | SEFTA_WINDOW_TITLE            |
// | windowWidth          | windowWidth           | SEFTA_WINDOW_WIDTH            |
// | windowHeight         | windowHeight          | SEFTA_WINDOW_HEIGHT           |
//
// A relative caFile in a config file is taken relative to that file's folder.
struct SEFTA_APP_EXPORT SeftaConfig {
    QString endpoint;            // base address of the backend project, e.g. https://abcd.example.co
    QString anonKey;             // the project's public (anonymous-role) key
    QString caFile;              // PEM file of a certificate authority to trust besides the system's
    QString pushAppId;
    QString schoolFilesEndpoint;
    QString mediaEndpoint;
    QString mapTileUrl;
    QString mapTileKey;
    QString telegramUrl;
    QString whatsappUrl;
    QString aiChatUrl;
    // The domain of the sign-in e-mails of accounts made by schools and the administrator's console
    // ("<username>@<domain>"); not the internal login domain the server's login settings give.
    QString accountEmailDomain;
    QString windowTitle;
    int windowWidth = 0;
    int windowHeight = 0;

    // The settings of this run: build defaults, then SEFTA_CONFIG_FILE, then the environment.
    // Raises a SeftaError (state) when SEFTA_CONFIG_FILE names a file that cannot be read as a JSON object.
    static SeftaConfig load();
    // Build defaults only.
    static SeftaConfig buildDefaults();
    // Lays the entries of a JSON config file over this one. Raises a SeftaError (state) when the
    // file cannot be read as a JSON object.
    void applyFile(const QString &path);
    void applyEnvironment();

    // Checks what the backend client needs: an http(s) endpoint with a host (plain http only for
    // a loopback host), an anonymous key, a readable CA file when one is named. Raises SeftaError
    // (state) with an Arabic message.
    void validateForBackend() const;

    // Service addresses derived from the endpoint (no trailing slash).
    QString restUrl() const;       // <endpoint>/rest/v1
    QString authUrl() const;       // <endpoint>/auth/v1
    QString storageUrl() const;    // <endpoint>/storage/v1
    QString functionsUrl() const;  // <endpoint>/functions/v1
    QString realtimeUrl() const;   // ws(s)://…/realtime/v1 (the scheme alone is changed)

    // "sb-" + the first dot-separated label of the endpoint's host + "-auth-token".
    QString sessionStorageKey() const;
};
