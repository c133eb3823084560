#pragma once

#include "core/sefta_export.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

// The sign-in data that a student's login QR code carries: a username and a password.
//
// The QR text is "SEFTA_STUDENT_LOGIN_V1:" followed, without separator, by the base64url encoding (no "="
// padding) of the UTF-8 JSON object {"u":<username, trimmed>,"p":<password, as it is>}. Reading also accepts
// the older prefix "OSTREL_STUDENT_LOGIN_V1:".
class SEFTA_APP_EXPORT StudentQrCredentials
{
public:
    StudentQrCredentials(QString username, QString password)
        : m_username(std::move(username)), m_password(std::move(password))
    {
    }

    const QString &username() const { return m_username; }
    const QString &password() const { return m_password; }

    // The QR text of these credentials. Never fails (an empty password still gives a text, which tryDecode
    // refuses).
    QString encode() const;

    // The credentials a QR text carries, or nothing: any problem (other prefix, bad base64url, a length that
    // leaves remainder 1, malformed UTF-8, not a JSON object, an empty username or password) gives nothing.
    // Only the base64url alphabet is accepted in the payload ("+" and "/" are refused). A member "u" or "p"
    // that is a number is taken by its decimal text; any other kind than a string or a number counts as empty.
    static std::optional<StudentQrCredentials> tryDecode(const QString &text);

    static QString prefix();       // "SEFTA_STUDENT_LOGIN_V1:"
    static QString legacyPrefix(); // "OSTREL_STUDENT_LOGIN_V1:"

    friend bool operator==(const StudentQrCredentials &, const StudentQrCredentials &) = default;

private:
    QString m_username;
    QString m_password;
};

// Drawing and reading QR codes.
class SEFTA_APP_EXPORT StudentQrCode
{
public:
    // Error-correction levels of the QR symbol.
    enum class Correction { Low, Medium, Quartile, High };

    // One pixel per module, without quiet zone, black on white (Format_Grayscale8); a null image when the text
    // does not fit in a QR symbol.
    static QImage moduleImage(const QString &text, Correction correction = Correction::Low);

    // The code drawn black on white inside a square of sizePx pixels, with a quiet zone of four modules; each
    // module is a whole number of pixels (at least one) and the symbol is centred. Null when the text does not
    // fit or sizePx is too small for one pixel per module.
    static QImage draw(const QString &text, int sizePx, Correction correction = Correction::Low);

    // The texts of every QR code found in an image, in the reader's order (a frame of the camera, a scan, a
    // rendered page). Never throws.
    static QStringList readTexts(const QImage &image);
};

// The frame decoder of the QR sign-in: the first code of a frame that is a student login code.
SEFTA_APP_EXPORT std::optional<StudentQrCredentials> decodeStudentQrFrame(const QImage &frame);

// What the QR sign-in scanner shows and returns while frames arrive.
class SEFTA_APP_EXPORT StudentQrScanState
{
public:
    static QString initialHint();     // "وجّه الكاميرا نحو QR الخاص بحساب الطالب"
    static QString foreignCodeHint(); // "هذا QR ليس لحساب طالب في تطبيق سفتا"
    static QString cameraErrorText(); // "تعذر تشغيل الكاميرا. تأكد من منح التطبيق صلاحية الكاميرا ثم حاول مجددًا."
    static QString title();           // "مسح QR الطالب"

    // The codes of one frame, in the scanner's order (a null text stands for a code without text). Returns the
    // credentials of the first login code and sets the done flag; after that, every call returns nothing.
    // A refused code that differs from the last refused one sets the foreign-code hint.
    std::optional<StudentQrCredentials> onDetect(const QStringList &codeTexts);

    bool done() const { return m_done; }
    const QString &hintText() const { return m_hintText; }
    const QString &lastRejectedText() const { return m_lastRejectedText; }

private:
    bool m_done = false;
    QString m_hintText = initialHint();
    QString m_lastRejectedText;
};
