#pragma once

#include "core/sefta_export.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

// Preparing a user's PDF for the school-file service: it must be a PDF, small enough to process on the device, and
// after a lossless rewrite (every uncompressed stream deflated, images and compressed streams untouched) within the
// service's limit. The rewrite runs in a worker thread; the UI thread only waits, and can show the progress.
class SEFTA_APP_EXPORT SchoolPdfUpload
{
public:
    static constexpr qint64 maxInputBytes = 104857600;   // 100 MiB
    static constexpr qint64 maxResultBytes = 26214400;   // 25 MiB, the school-file service's limit

    static inline const QString notPdfMessage = QStringLiteral("الملف ليس PDF صالحًا");
    static inline const QString tooLargeMessage =
        QStringLiteral("الملف كبير جدًا للمعالجة على الجهاز؛ اختر ملفًا أصغر من 100 ميغابايت");
    static inline const QString stillTooLargeMessage = QStringLiteral(
        "بقي الملف أكبر من حد خدمة الرفع بعد التحسين (25 ميغابايت). قسّمه إلى أكثر من ملف؛ لا يمكن تقليله أكثر دون تغيير محتواه أو جودة صوره.");
    // What callers show for every failure that is not one of the format errors above.
    static inline const QString unreadableMessage = QStringLiteral("تعذر تجهيز PDF؛ تأكد أنه صالح وغير محمي بكلمة مرور");
    // The reader's own errors (the callers show unreadableMessage in their place).
    static inline const QString damagedMessage = QStringLiteral("تعذر قراءة ملف PDF؛ الملف تالف");
    static inline const QString encryptedMessage = QStringLiteral("ملف PDF محمي بكلمة مرور أو مشفّر");

    using Progress = std::function<void(int percent)>;
    using Optimizer = std::function<QByteArray(const QByteArray &bytes, const Progress &progress)>;

    // The bytes ready for upload. Throws SeftaError: the three format errors above, or the reader's error (state).
    // The progress callback (0–100) is called on the UI thread; a page passes one that checks it is still alive.
    // The optimiser is the real one unless a test gives its own.
    static QCoro::Task<QByteArray> prepare(QByteArray bytes, Progress progress = {}, Optimizer optimizer = {});

    // The text a caller shows for a failure of prepare().
    static QString messageFor(const std::exception &error);
};

// The rewrite itself, a plain function of its input (run in a worker thread by prepare()). A digitally signed file
// (its bytes contain "/ByteRange") comes back unchanged, as does any file the rewrite does not make strictly smaller.
// Throws SeftaError (state) when the file is damaged or encrypted.
SEFTA_APP_EXPORT QByteArray optimizeSchoolPdf(const QByteArray &bytes, const SchoolPdfUpload::Progress &progress = {});

// Its inner step: walks the object graph from the trailer (an explicit stack, each object once) and deflates every
// stream that has no filter. Returns the number of streams compressed.
class QPDF;
SEFTA_APP_EXPORT int compressStreams(QPDF &pdf, const SchoolPdfUpload::Progress &progress = {});
