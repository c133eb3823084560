#pragma once

#include "core/sefta_export.h"
#include "platform/image_picker.h"
#include "services/backend/backend_transport.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

class SeftaBackendClient;

// One stored lesson photo: the media service's key (empty when the service gave none) and its public address.
struct SEFTA_APP_EXPORT LessonMediaUploadResult
{
    QString key;
    QString url;
};

// The client of the media service that keeps lesson photos and serves each at a public address. Every request
// carries the signed-in user's access token. Only an https base address counts as configured (tests switch on plain
// http for the loopback address), and photos are fetched only from the service's own host.
//
// | operation | request                                            | success                                   |
// |-----------|----------------------------------------------------|-------------------------------------------|
// | upload    | PUT <base>/upload (the photo's bytes as the body)  | 2xx and {ok: true, url, key}              |
// | delete    | DELETE <base>/delete?key=                          | 2xx, or 404 (no such object)              |
// | fetch     | GET <public address>                               | exactly 200; the body is the photo        |
class SEFTA_APP_EXPORT LessonMediaService
{
public:
    static constexpr int requestTimeoutMs = 90000;
    static constexpr int fetchTimeoutMs = 30000;

    static inline const QString emptyMessage = QStringLiteral("الصورة فارغة");
    static inline const QString uploadFailedMessage = QStringLiteral("فشل رفع الصورة");
    static inline const QString notConfiguredMessage = QStringLiteral("خدمة صور الدروس لم تُهيأ في هذا الإصدار بعد");
    static inline const QString timeoutMessage = QStringLiteral("انتهت مهلة الاتصال بخدمة الصور");
    static inline const QString unavailableMessage = QStringLiteral("Image unavailable");
    // A successful status whose body is no JSON object (a proxy's page, a cut-off answer).
    static inline const QString unreadableReplyMessage = QStringLiteral("تعذر قراءة رد خدمة الصور؛ حاول مرة أخرى");

    struct Connection {
        QString baseAddress;
        BackendTransport *transport = nullptr;
        SeftaBackendClient *session = nullptr;   // whose access token is sent; none: "Bearer " alone
        bool allowLoopbackHttp = false;
        int timeoutMs = requestTimeoutMs;
    };
    static void setConnection(std::optional<Connection> connection);   // nullopt: the backend client's settings
    static bool configured();

    // "image/png" for a name ending in .png, "image/webp" for .webp, "image/jpeg" for anything else (any case).
    static QString contentTypeFor(const QString &fileName);

    static QCoro::Task<LessonMediaUploadResult> upload(ChosenImage photo);
    // The result an upload's successful reply carries: {ok: true, url, key}. A body that is no JSON object fails with
    // unreadableReplyMessage (format error); {ok} other than true or an empty url with the reply's `error`, else
    // uploadFailedMessage (state error).
    static LessonMediaUploadResult uploadReply(const QByteArray &body);
    // The bare exchange of an upload, for callers with their own headers and reading of the answer: PUT <base>/upload
    // with the signed-in user's token, the headers and the body, the whole exchange within timeoutMs. A time-out or a
    // lost connection raises as in upload(); any answer of the service comes back as it is.
    static QCoro::Task<HttpResult> putUpload(QByteArray body, HttpHeaders headers, int timeoutMs);
    // A blank key is done at once, without a request.
    static QCoro::Task<> delete_(QString key);
    // The bytes of a photo at a public address of the service. Any other address, a status other than 200 or the
    // time limit fail with unavailableMessage (or the transport's error).
    static QCoro::Task<QByteArray> fetch(QString url);
    // Whether an address is one the media service serves (its scheme, host and port).
    static bool isServiceAddress(const QUrl &url);
};
