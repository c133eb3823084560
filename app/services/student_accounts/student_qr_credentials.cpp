#include "services/student_accounts/student_qr_credentials.h"

#include "services/students/student_name_keys.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringDecoder>

#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>
#include <ZXing/ReadBarcode.h>

#include <algorithm>

namespace {

// A JSON string literal of a text.
QString jsonString(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out.append(QLatin1Char('"'));
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'"':
            out.append(QLatin1String("\\\""));
            break;
        case u'\\':
            out.append(QLatin1String("\\\\"));
            break;
        case u'\b':
            out.append(QLatin1String("\\b"));
            break;
        case u'\f':
            out.append(QLatin1String("\\f"));
            break;
        case u'\n':
            out.append(QLatin1String("\\n"));
            break;
        case u'\r':
            out.append(QLatin1String("\\r"));
            break;
        case u'\t':
            out.append(QLatin1String("\\t"));
            break;
        default:
            if (u < 0x20)
                out.append(QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0')));
            else
                out.append(c);
        }
    }
    out.append(QLatin1Char('"'));
    return out;
}

bool isBase64UrlCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Strict base64url: the alphabet, then at most two "=" that complete the last group of four.
std::optional<QByteArray> decodeBase64Url(const QByteArray &padded)
{
    if (padded.size() % 4 != 0)
        return std::nullopt;
    qsizetype data = padded.size();
    while (data > 0 && padded.at(data - 1) == '=')
        --data;
    if (padded.size() - data > 2 || data % 4 == 1)
        return std::nullopt;
    for (qsizetype i = 0; i < data; ++i) {
        if (!isBase64UrlCharacter(padded.at(i)))
            return std::nullopt;
    }
    const auto result = QByteArray::fromBase64Encoding(
        padded, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return result.decoded;
}

QString memberText(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isString() || value.isDouble())
        return studentValueText(value);
    return QString();
}

ZXing::BitMatrix encodeMatrix(const QString &text, StudentQrCode::Correction correction)
{
    // The writer takes levels 0..8: 0-2 give L, 3-4 M, 5-6 Q, 7-8 H.
    static constexpr int levels[] = {0, 4, 6, 8};
    const int level = levels[int(correction)];
    ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
    writer.setEncoding(ZXing::CharacterSet::UTF8).setEccLevel(level).setMargin(0);
    return writer.encode(text.toUtf8().toStdString(), 0, 0);
}

} // namespace

QString StudentQrCredentials::prefix()
{
    return QStringLiteral("SEFTA_STUDENT_LOGIN_V1:");
}

QString StudentQrCredentials::legacyPrefix()
{
    return QStringLiteral("OSTREL_STUDENT_LOGIN_V1:");
}

QString StudentQrCredentials::encode() const
{
    const QString json = QStringLiteral("{\"u\":") + jsonString(m_username.trimmed()) + QStringLiteral(",\"p\":")
        + jsonString(m_password) + QLatin1Char('}');
    const QByteArray payload =
        json.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return prefix() + QString::fromLatin1(payload);
}

std::optional<StudentQrCredentials> StudentQrCredentials::tryDecode(const QString &text)
{
    const QString trimmed = text.trimmed();
    QString payload;
    if (trimmed.startsWith(prefix()))
        payload = trimmed.mid(prefix().size());
    else if (trimmed.startsWith(legacyPrefix()))
        payload = trimmed.mid(legacyPrefix().size());
    else
        return std::nullopt;

    for (const QChar c : payload) {
        if (c.unicode() > 0x7F)
            return std::nullopt;
    }
    QByteArray padded = payload.toLatin1();
    if (const qsizetype remainder = padded.size() % 4)
        padded.append(QByteArray(4 - remainder, '='));
    const std::optional<QByteArray> bytes = decodeBase64Url(padded);
    if (!bytes)
        return std::nullopt;

    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString json = decoder.decode(*bytes);
    if (decoder.hasError())
        return std::nullopt;

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;

    const QJsonObject object = document.object();
    const QString username = memberText(object, "u").trimmed();
    const QString password = memberText(object, "p");
    if (username.isEmpty() || password.isEmpty())
        return std::nullopt;
    return StudentQrCredentials(username, password);
}

QImage StudentQrCode::moduleImage(const QString &text, Correction correction)
{
    try {
        const ZXing::BitMatrix matrix = encodeMatrix(text, correction);
        QImage image(matrix.width(), matrix.height(), QImage::Format_Grayscale8);
        for (int y = 0; y < matrix.height(); ++y) {
            uchar *line = image.scanLine(y);
            for (int x = 0; x < matrix.width(); ++x)
                line[x] = matrix.get(x, y) ? 0 : 255;
        }
        return image;
    } catch (...) {
        return QImage();
    }
}

QImage StudentQrCode::draw(const QString &text, int sizePx, Correction correction)
{
    const QImage modules = moduleImage(text, correction);
    if (modules.isNull())
        return QImage();
    const int count = modules.width() + 8; // four modules of quiet zone on each side
    const int scale = sizePx / count;
    if (scale < 1)
        return QImage();
    QImage image(sizePx, sizePx, QImage::Format_Grayscale8);
    image.fill(255);
    const int offset = (sizePx - modules.width() * scale) / 2;
    for (int y = 0; y < modules.height(); ++y) {
        const uchar *source = modules.constScanLine(y);
        for (int dy = 0; dy < scale; ++dy) {
            uchar *line = image.scanLine(offset + y * scale + dy);
            for (int x = 0; x < modules.width(); ++x) {
                if (source[x] == 0)
                    std::fill_n(line + offset + x * scale, scale, uchar(0));
            }
        }
    }
    return image;
}

QStringList StudentQrCode::readTexts(const QImage &image)
{
    if (image.isNull())
        return {};
    try {
        const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
        const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                    int(gray.bytesPerLine()));
        ZXing::DecodeHints hints;
        hints.setFormats(ZXing::BarcodeFormat::QRCode).setTryHarder(true).setTryRotate(true);
        QStringList texts;
        for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints)) {
            if (result.isValid())
                texts.append(QString::fromStdString(result.text()));
        }
        return texts;
    } catch (...) {
        return {};
    }
}

std::optional<StudentQrCredentials> decodeStudentQrFrame(const QImage &frame)
{
    for (const QString &text : StudentQrCode::readTexts(frame)) {
        if (auto credentials = StudentQrCredentials::tryDecode(text.trimmed()))
            return credentials;
    }
    return std::nullopt;
}

QString StudentQrScanState::initialHint()
{
    return QStringLiteral("وجّه الكاميرا نحو QR الخاص بحساب الطالب");
}

QString StudentQrScanState::foreignCodeHint()
{
    return QStringLiteral("هذا QR ليس لحساب طالب في تطبيق سفتا");
}

QString StudentQrScanState::cameraErrorText()
{
    return QStringLiteral("تعذر تشغيل الكاميرا. تأكد من منح التطبيق صلاحية الكاميرا ثم حاول مجددًا.");
}

QString StudentQrScanState::title()
{
    return QStringLiteral("مسح QR الطالب");
}

std::optional<StudentQrCredentials> StudentQrScanState::onDetect(const QStringList &codeTexts)
{
    if (m_done)
        return std::nullopt;
    for (const QString &raw : codeTexts) {
        const QString text = raw.trimmed();
        if (text.isEmpty())
            continue;
        if (auto credentials = StudentQrCredentials::tryDecode(text)) {
            m_done = true;
            return credentials;
        }
        if (text != m_lastRejectedText) {
            m_lastRejectedText = text;
            m_hintText = foreignCodeHint();
        }
    }
    return std::nullopt;
}
