// The student login QR: its text format, images drawn and read back, and the scanner's detection rules.

#include "services/student_accounts/student_qr_credentials.h"

#include <QPainter>
#include <QTransform>
#include <QtTest>

#include <ZXing/ReadBarcode.h>

// The decoding table keeps its expected results in a column of this type, which needs the optional
// to be a known metatype.
Q_DECLARE_METATYPE(std::optional<StudentQrCredentials>)

namespace {

// Encodes the bytes as given, in the URL-safe alphabet and without trailing =. The 25 bytes of
// {"u":"ali5","p":"123456"} become 34 characters here, where padding would make them 36. The JSON
// is not checked, so a test can pass a broken document.
QString payloadOf(const QByteArray &json)
{
    return QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Builds the text of a code without going through encode(), so that decoding is tested on
// documents encode() would not write: further members, numbers, arrays or cut-off JSON.
QString loginText(const QByteArray &json, const QString &prefix = StudentQrCredentials::prefix())
{
    return prefix + payloadOf(json);
}

// Two images side by side on a white background.
QImage sideBySide(const QImage &left, const QImage &right)
{
    // The 40 extra pixels are a margin of 20 on each side. The two images touch, so the white
    // space between two codes is just the quiet zone that each image brings along.
    QImage out(left.width() + right.width() + 40, std::max(left.height(), right.height()) + 40, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage(20, 20, left);
    p.drawImage(20 + left.width(), 20, right);
    return out;
}

QImage onWhite(const QImage &image, int border)
{
    QImage out(image.width() + 2 * border, image.height() + 2 * border, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage(border, border, image);
    return out;
}

} // namespace

class TestStudentQr : public QObject
{
    Q_OBJECT

private slots:
    void encodeWritesTheFormat()
    {
        const StudentQrCredentials credentials(QStringLiteral("  abcde12 "), QStringLiteral(" 123456"));
        const QString text = credentials.encode();
        QVERIFY(text.startsWith(QStringLiteral("SEFTA_STUDENT_LOGIN_V1:")));
        // This JSON has 29 bytes, two more than a multiple of three, so a padded encoding would
        // end in one =. With a length divisible by three the check would prove nothing.
        QVERIFY(!text.contains(QLatin1Char('=')));
        // 23 is the length of the prefix with its colon. The bytes are compared next, not a parsed
        // object, so the member order u, p and the lack of blanks between them are part of the
        // format.
        const QByteArray json = QByteArray::fromBase64(text.mid(23).toLatin1(), QByteArray::Base64UrlEncoding);
        QCOMPARE(json, QByteArray(R"({"u":"abcde12","p":" 123456"})"));
        // characters that JSON must escape, and Arabic text
        const QString odd = StudentQrCredentials(QStringLiteral("a\"b\\c"), QStringLiteral("كلمة\n\t\u0001")).encode();
        QCOMPARE(QByteArray::fromBase64(odd.mid(23).toLatin1(), QByteArray::Base64UrlEncoding),
                 QStringLiteral("{\"u\":\"a\\\"b\\\\c\",\"p\":\"كلمة\\n\\t\\u0001\"}").toUtf8());
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::newRow("plain") << QStringLiteral("qwert1") << QStringLiteral("483920");
        QTest::newRow("username trimmed, password kept") << QStringLiteral("  qwert1\t") << QStringLiteral("  48 39  ");
        QTest::newRow("arabic and symbols") << QStringLiteral("طالب.١") << QStringLiteral("كلمة\"سر\\/");
        // The three lengths in turn: the JSON is 17, 18 and 19 bytes long, so the unpadded text
        // has 23, 24 and 26 characters and the decoder has to do without one, no and two = signs.
        QTest::newRow("every padding length 1") << QStringLiteral("a") << QStringLiteral("b");
        QTest::newRow("every padding length 2") << QStringLiteral("ab") << QStringLiteral("b");
        QTest::newRow("every padding length 3") << QStringLiteral("abc") << QStringLiteral("b");
    }

    void roundTrip()
    {
        QFETCH(QString, username);
        QFETCH(QString, password);
        const auto decoded = StudentQrCredentials::tryDecode(StudentQrCredentials(username, password).encode());
        QVERIFY(decoded);
        QCOMPARE(decoded->username(), username.trimmed());
        QCOMPARE(decoded->password(), password);
    }

    void decoding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<StudentQrCredentials>>("expected");
        const std::optional<StudentQrCredentials> ok = StudentQrCredentials(QStringLiteral("ali5"), QStringLiteral("123456"));
        const std::optional<StudentQrCredentials> none;
        const QByteArray json = R"({"u":"ali5","p":"123456"})";
        const QString valid = loginText(json);

        QTest::newRow("valid") << valid << ok;
        QTest::newRow("white space around") << (QStringLiteral(" \n") + valid + QStringLiteral("\r\n ")) << ok;
        QTest::newRow("older prefix") << loginText(json, QStringLiteral("OSTREL_STUDENT_LOGIN_V1:")) << ok;
        QTest::newRow("padding already there")
            << (StudentQrCredentials::prefix() + QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding))) << ok;
        // Here p comes before u and the user name has blanks around it: the order does not matter
        // to the reader, and the name is trimmed on reading too.
        QTest::newRow("further members ignored") << loginText(R"({"x":1,"p":"123456","u":" ali5 ","y":[1]})") << ok;
        QTest::newRow("numbers become decimal text")
            << loginText(R"({"u":12345,"p":654321})")
            << std::optional<StudentQrCredentials>(StudentQrCredentials(QStringLiteral("12345"), QStringLiteral("654321")));
        // Blank is not empty: three spaces are a password, whereas the same three spaces as a user
        // name are refused further down.
        QTest::newRow("password of spaces is kept")
            << loginText(R"({"u":"ali5","p":"   "})")
            << std::optional<StudentQrCredentials>(StudentQrCredentials(QStringLiteral("ali5"), QStringLiteral("   ")));

        QTest::newRow("prefix in other case") << (QStringLiteral("sefta_student_login_v1:") + payloadOf(json)) << none;
        QTest::newRow("missing colon") << (QStringLiteral("SEFTA_STUDENT_LOGIN_V1") + payloadOf(json)) << none;
        QTest::newRow("text before the prefix") << (QStringLiteral("x") + valid) << none;
        // 21 characters are five full groups of four and one left over. One character carries 6
        // bits, too few for a byte, so no input encodes to such a length.
        QTest::newRow("remainder 1") << (StudentQrCredentials::prefix() + payloadOf(json).left(4 * 5 + 1)) << none;
        QTest::newRow("standard alphabet") << (StudentQrCredentials::prefix() + QStringLiteral("ab+/")) << none;
        QTest::newRow("not base64") << (StudentQrCredentials::prefix() + QStringLiteral("!!!!")) << none;
        // Byte c3 opens a two-byte UTF-8 sequence and 28 cannot continue it. The Base64 itself is
        // well formed, so the refusal must come from reading the text inside.
        QTest::newRow("malformed utf-8") << (StudentQrCredentials::prefix() + payloadOf("{\"u\":\"\xc3\x28\",\"p\":\"1\"}")) << none;
        QTest::newRow("json array") << loginText(R"(["ali5","123456"])") << none;
        QTest::newRow("json string") << loginText(R"("ali5")") << none;
        QTest::newRow("invalid json") << loginText(R"({"u":"ali5","p":)") << none;
        QTest::newRow("username of spaces") << loginText(R"({"u":"   ","p":"123456"})") << none;
        QTest::newRow("username missing") << loginText(R"({"p":"123456"})") << none;
        QTest::newRow("password null") << loginText(R"({"u":"ali5","p":null})") << none;
        // encode() does write a code with an empty password; it is the decoder that refuses it.
        QTest::newRow("password empty") << StudentQrCredentials(QStringLiteral("ali5"), QString()).encode() << none;
        QTest::newRow("username of another kind") << loginText(R"({"u":true,"p":"123456"})") << none;
        QTest::newRow("prefix alone") << StudentQrCredentials::prefix() << none;
        QTest::newRow("foreign code") << QStringLiteral("https://example.invalid/") << none;
    }

    void decoding()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<StudentQrCredentials>, expected);
        QCOMPARE(StudentQrCredentials::tryDecode(text), expected);
    }

    void imageRoundTrip_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<qreal>("angle");
        QTest::newRow("as drawn") << 300 << 1.0 << 0.0;
        QTest::newRow("scaled down") << 300 << 0.55 << 0.0;
        QTest::newRow("scaled up") << 120 << 2.7 << 0.0;
        QTest::newRow("rotated 90") << 300 << 1.0 << 90.0;
        QTest::newRow("rotated 180, scaled") << 300 << 0.7 << 180.0;
        QTest::newRow("tilted 20 degrees") << 300 << 1.0 << 20.0;
    }

    void imageRoundTrip()
    {
        QFETCH(int, size);
        QFETCH(qreal, scale);
        QFETCH(qreal, angle);
        const StudentQrCredentials credentials(QStringLiteral("zmqkd17"), QStringLiteral("904417"));
        const QImage drawn = StudentQrCode::draw(credentials.encode(), size);
        QVERIFY(!drawn.isNull());
        QCOMPARE(drawn.size(), QSize(size, size));

        QTransform transform;
        transform.rotate(angle);
        transform.scale(scale, scale);
        // transformed() enlarges the picture to hold the turned corners: 300 pixels tilted by 20
        // degrees need about 385 on a side.
        QImage frame = drawn.convertToFormat(QImage::Format_RGB32).transformed(transform, Qt::SmoothTransformation);
        frame = onWhite(frame, 30); // rotation leaves transparent (black) corners: put the frame on paper
        const auto decoded = decodeStudentQrFrame(frame);
        QVERIFY(decoded);
        QCOMPARE(*decoded, credentials);
    }

    void drawnWithLowCorrection()
    {
        // No correction level is given here, so this pins the default; the second drawing below
        // asks for High and must differ.
        const QImage drawn = StudentQrCode::draw(StudentQrCredentials(QStringLiteral("abc"), QStringLiteral("1")).encode(), 200);
        // The view does not copy the pixels, so drawn must outlive it. The row length is passed
        // because QImage aligns rows to four bytes: 200 grey pixels fill 200 bytes, but 201 would
        // take 204.
        const ZXing::ImageView view(drawn.constBits(), drawn.width(), drawn.height(), ZXing::ImageFormat::Lum,
                                    int(drawn.bytesPerLine()));
        const ZXing::Result result = ZXing::ReadBarcode(view);
        QVERIFY(result.isValid());
        QCOMPARE(QString::fromStdString(result.ecLevel()), QStringLiteral("L"));
        const QImage high = StudentQrCode::draw(QStringLiteral("x"), 200, StudentQrCode::Correction::High);
        const ZXing::Result highResult = ZXing::ReadBarcode(
            ZXing::ImageView(high.constBits(), high.width(), high.height(), ZXing::ImageFormat::Lum, int(high.bytesPerLine())));
        QCOMPARE(QString::fromStdString(highResult.ecLevel()), QStringLiteral("H"));
    }

    void drawingLimits()
    {
        const QImage modules = StudentQrCode::moduleImage(QStringLiteral("abc"));
        QCOMPARE(modules.width(), 21); // version 1
        // 29 is the smallest size that works for this text: 21 modules and a quiet zone of 4 on
        // both sides, at one pixel each.
        QVERIFY(StudentQrCode::draw(QStringLiteral("abc"), 28).isNull()); // fewer pixels than modules + quiet zone
        QVERIFY(!StudentQrCode::draw(QStringLiteral("abc"), 29).isNull());
        QVERIFY(StudentQrCode::moduleImage(QString(5000, QLatin1Char('x'))).isNull()); // does not fit in any version
        QVERIFY(StudentQrCode::readTexts(QImage()).isEmpty());
        QVERIFY(!decodeStudentQrFrame(QImage(64, 64, QImage::Format_RGB32)));
    }

    void frameWithAForeignCodeFirst()
    {
        const StudentQrCredentials credentials(QStringLiteral("second"), QStringLiteral("222222"));
        const QImage frame = sideBySide(StudentQrCode::draw(QStringLiteral("https://example.invalid/menu"), 240),
                                        StudentQrCode::draw(credentials.encode(), 240));
        // Both codes must be found, or the next check would not show that the foreign one was
        // passed over.
        QCOMPARE(StudentQrCode::readTexts(frame).size(), 2);
        QCOMPARE(decodeStudentQrFrame(frame), std::optional<StudentQrCredentials>(credentials));
        // The prefix is right but !! is not Base64: a code counts as a login when it decodes, not
        // by its prefix alone.
        const QImage foreignOnly = StudentQrCode::draw(QStringLiteral("SEFTA_STUDENT_LOGIN_V1:!!"), 240);
        QVERIFY(!decodeStudentQrFrame(foreignOnly));
    }

    // One state object goes through a series of frames, and each step relies on what the former
    // ones left in it, so their order matters.
    void scannerDetection()
    {
        const QString valid = StudentQrCredentials(QStringLiteral("ali5"), QStringLiteral("123456")).encode();
        const QString legacy = loginText(R"({"u":"old1","p":"1"})", StudentQrCredentials::legacyPrefix());

        StudentQrScanState state;
        QCOMPARE(state.hintText(), QStringLiteral("وجّه الكاميرا نحو QR الخاص بحساب الطالب"));
        // a code of spaces and a code without text are skipped: the hint stays
        QVERIFY(!state.onDetect({QStringLiteral("   "), QString()}));
        QCOMPARE(state.hintText(), StudentQrScanState::initialHint());
        QVERIFY(state.lastRejectedText().isEmpty());
        // a foreign code sets the hint; seen again nothing changes
        QVERIFY(!state.onDetect({QStringLiteral(" https://a.invalid ")}));
        QCOMPARE(state.hintText(), QStringLiteral("هذا QR ليس لحساب طالب في تطبيق سفتا"));
        QCOMPARE(state.lastRejectedText(), QStringLiteral("https://a.invalid"));
        QVERIFY(!state.onDetect({QStringLiteral("https://b.invalid")}));
        // Just the last rejected text is remembered, so a.invalid seen again after b.invalid takes
        // its place once more.
        QCOMPARE(state.lastRejectedText(), QStringLiteral("https://b.invalid"));
        QVERIFY(!state.onDetect({QStringLiteral("https://a.invalid")}));
        QCOMPARE(state.lastRejectedText(), QStringLiteral("https://a.invalid"));
        QCOMPARE(state.hintText(), StudentQrScanState::foreignCodeHint());
        // a foreign code first and a login code second: the second is returned
        const auto first = state.onDetect({QStringLiteral("https://c.invalid"), valid});
        QVERIFY(first);
        QCOMPARE(first->username(), QStringLiteral("ali5"));
        // The result ends the scan for this object: from here on even a valid code is ignored, so
        // one scan cannot deliver two logins.
        QVERIFY(state.done());
        // after a result, later frames give nothing more
        QVERIFY(!state.onDetect({valid}));
        QVERIFY(!state.onDetect({legacy}));

        StudentQrScanState other;
        const auto old = other.onDetect({legacy});
        QVERIFY(old);
        QCOMPARE(old->username(), QStringLiteral("old1"));
        QCOMPARE(StudentQrScanState::cameraErrorText(),
                 QStringLiteral("تعذر تشغيل الكاميرا. تأكد من منح التطبيق صلاحية الكاميرا ثم حاول مجددًا."));
    }
};

QTEST_MAIN(TestStudentQr)
#include "test_student_qr.moc"
