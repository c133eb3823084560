#pragma once

#include "core/sefta_export.h"
#include "services/backend/backend_transport.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

class SeftaBackendClient;

// The client of the school-file service, the web service that keeps the schools' attached files (lesson files, plan
// files, result-card templates) under keys it hands out. Every request carries the signed-in user's access token and
// travels over the backend client's transport (its certificate authorities included). The service must be reached
// over HTTPS: with any other base address every operation fails before a request is made.
//
// | operation | request                                               | success                               |
// |-----------|-------------------------------------------------------|---------------------------------------|
// | upload    | PUT /upload?name=&schoolId=&kind= (the bytes as body) | 200–299 and a JSON object (with key)  |
// | read      | GET /file?key=                                        | exactly 200; the body is the file     |
// | signedUrl | POST /sign {"key": key}                               | 200–299 and a JSON object with url    |
class SEFTA_APP_EXPORT CloudflareSchoolFiles
{
public:
    static constexpr qint64 maxUploadBytes = 26214400;   // 25 MiB
    static constexpr int uploadTimeoutMs = 90000;
    static constexpr int readTimeoutMs = 30000;

    static inline const QString sizeMessage = QStringLiteral("حجم الملف يجب أن يكون بين 1 بايت و25 ميغابايت");
    static inline const QString notConfiguredMessage = QStringLiteral("خدمة ملفات Cloudflare لم تُهيأ في هذا الإصدار بعد");
    static inline const QString requestFailedMessage = QStringLiteral("تعذر تنفيذ الطلب");
    static inline const QString timeoutMessage = QStringLiteral("انتهت مهلة الاتصال بخدمة الملفات");
    static inline const QString noAddressMessage = QStringLiteral("لم تُرجع خدمة الملفات رابطاً للملف");
    // "تعذر قراءة الملف (" + status + ")"
    static QString readFailedMessage(int status);

    // Where requests go and how. By default: the backend client's schoolFilesEndpoint setting, its transport and its
    // session. Tests against the local service (plain HTTP on the loopback address) set allowLoopbackHttp; nothing
    // else ever accepts an unencrypted address.
    struct Connection {
        QString baseAddress;
        BackendTransport *transport = nullptr;
        SeftaBackendClient *session = nullptr;   // whose access token is sent; none: "Bearer " alone
        bool allowLoopbackHttp = false;
        int uploadTimeoutMs = CloudflareSchoolFiles::uploadTimeoutMs;   // from sending until the whole reply
        int readTimeoutMs = CloudflareSchoolFiles::readTimeoutMs;
    };
    static void setConnection(std::optional<Connection> connection);   // nullopt: the default

    // The reply object of the service (the callers keep at least its key).
    static QCoro::Task<QJsonObject> upload(QByteArray bytes, QString kind, QString name, QString schoolId);
    static QCoro::Task<QByteArray> read(QString key);
    // An address of the file that a browser opens without credentials. A reply without a usable address (missing,
    // null, empty or not http(s)) fails with noAddressMessage.
    static QCoro::Task<QString> signedUrl(QString key);

    static bool configured();
    // Authorization: "Bearer " + the access token of the signed-in user ("Bearer " alone when nobody is signed in).
    static HttpHeaders headers();

    // The base address resolved with an absolute path; throws SeftaError (state) notConfiguredMessage.
    static QUrl uri(const QString &path);
    // A 2xx reply's JSON object; otherwise the object's error text or requestFailedMessage. A body that is not JSON
    // fails with the decoder's message whatever the status.
    static QJsonObject resultOf(const HttpResult &reply);
};
