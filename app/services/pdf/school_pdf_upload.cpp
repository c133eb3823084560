// libqpdf without its transitional PointerHolder type (std::shared_ptr throughout).
#define POINTERHOLDER_TRANSITION 4

#include "services/pdf/school_pdf_upload.h"

#include "core/sefta_error.h"
#include "services/pdf/sefta_qpdf.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <optional>
#include <set>
#include <vector>

namespace {

// finish() pushes out what zlib still holds and completes the Pl_Buffer; without it
// getBufferSharedPointer() would throw instead of handing over the data.
std::shared_ptr<Buffer> deflate(const std::shared_ptr<Buffer> &raw)
{
    Pl_Buffer out("deflated");
    Pl_Flate flate("deflate", &out, Pl_Flate::a_deflate);
    flate.write(raw->getBuffer(), raw->getSize());
    flate.finish();
    return out.getBufferSharedPointer();
}

// What the worker hands back: the bytes, or the error, copied across the thread boundary.
struct Outcome
{
    QByteArray bytes;
    // When this is set, bytes stays empty, so prepare() tests it before it looks at the result.
    std::optional<SeftaError> error;
};

} // namespace

int compressStreams(QPDF &pdf, const SchoolPdfUpload::Progress &progress)
{
    // The floor of 1 keeps the division below defined when the document has no objects.
    const double total = std::max<size_t>(1, pdf.getObjectCount());
    // Only indirect objects are recorded. A cycle in a PDF, such as a page and its /Parent, has to
    // pass through an indirect reference, so this set is enough to end the walk.
    std::set<QPDFObjGen> visited;
    std::vector<QPDFObjectHandle> stack{pdf.getTrailer()};
    int compressed = 0;
    int lastReported = -1;
    while (!stack.empty()) {
        QPDFObjectHandle h = stack.back();
        stack.pop_back();
        if (!h.isInitialized() || h.isNull())
            continue;   // nothing, or a reference that resolves to nothing
        if (h.isIndirect() && !visited.insert(h.getObjGen()).second)
            continue;
        if (progress) {
            // The walk fills the first 35 percent of the progress: 100 of 200 objects seen gives
            // int(17.5) = 17. lastReported starts at -1 so that 0 is reported too, and each value
            // is passed on once.
            const int percent = int(35.0 * std::min(1.0, double(visited.size()) / total));
            if (percent != lastReported)
                progress(lastReported = percent);
        }
        if (h.isStream()) {
            QPDFObjectHandle dict = h.getDict();
            if (!dict.hasKey("/Filter")) {
                // With no filter the raw bytes are the plain data, so they can be deflated as they
                // are; the null stands for no decode parameters.
                h.replaceStreamData(deflate(h.getRawStreamData()), QPDFObjectHandle::newName("/FlateDecode"),
                                    QPDFObjectHandle::newNull());
                ++compressed;
            }
            // A stream's dictionary can lead to further streams, for example through the
            // /Resources of a form, so it is followed like any other dictionary.
            for (auto &[key, value] : dict.getDictAsMap())
                stack.push_back(value);
        } else if (h.isDictionary()) {
            for (auto &[key, value] : h.getDictAsMap())
                stack.push_back(value);
        } else if (h.isArray()) {
            for (auto &item : h.getArrayAsVector())
                stack.push_back(item);
        }
    }
    return compressed;
}

QByteArray optimizeSchoolPdf(const QByteArray &bytes, const SchoolPdfUpload::Progress &progress)
{
    auto report = [&progress](int percent) {
        if (progress)
            progress(percent);
    };
    // Opening comes before the signature test, so a damaged or encrypted file is refused even if
    // it would otherwise be returned unchanged.
    std::unique_ptr<SeftaQpdf::Document> doc =
        SeftaQpdf::open(bytes, {SchoolPdfUpload::damagedMessage, SchoolPdfUpload::encryptedMessage});
    if (bytes.contains(QByteArrayLiteral("/ByteRange"))) {
        report(100);
        return bytes;   // digitally signed: any rewrite would break the signature
    }
    try {
        compressStreams(*doc->pdf, report);
    } catch (...) {
        SeftaQpdf::rethrowAs(SchoolPdfUpload::damagedMessage);
    }
    // Writing takes the remaining 65 percent: p = 50 gives 35 + 3250 / 100 = 67 in integer
    // arithmetic.
    const QByteArray rewritten = SeftaQpdf::write(*doc->pdf, [&](int p) { report(35 + p * 65 / 100); }, false);
    report(100);
    return rewritten.size() < bytes.size() ? rewritten : bytes;
}

// The parameters are taken by value because the coroutine is suspended while the worker runs, and
// references to the caller's arguments could be gone by then.
QCoro::Task<QByteArray> SchoolPdfUpload::prepare(QByteArray bytes, Progress progress, Optimizer optimizer)
{
    if (bytes.size() < 5 || !bytes.startsWith("%PDF-"))
        throw SeftaError::format(notPdfMessage);
    if (bytes.size() > maxInputBytes)
        throw SeftaError::format(tooLargeMessage);
    if (!optimizer)
        optimizer = [](const QByteArray &in, const Progress &p) { return optimizeSchoolPdf(in, p); };

    // The worker gets its own value of the bytes (implicitly shared, never written by either side, so no deep copy
    // on the UI thread) and reports progress through the future, which the UI thread reads.
    QByteArray copy = std::move(bytes);
    QFuture<Outcome> future = QtConcurrent::run(
        [](QPromise<Outcome> &promise, QByteArray input, Optimizer optimize) {
            promise.setProgressRange(0, 100);
            Outcome outcome;
            try {
                outcome.bytes = optimize(input, [&promise](int percent) { promise.setProgressValue(percent); });
            } catch (const SeftaError &e) {
                // The error travels inside the Outcome, so a SeftaError keeps its kind and
                // message; anything else is turned into the damaged-file error.
                outcome.error = e;
            } catch (const std::exception &e) {
                outcome.error = SeftaError::state(SchoolPdfUpload::damagedMessage);
                qDebug() << "pdf preparation:" << e.what();
            } catch (...) {
                outcome.error = SeftaError::state(SchoolPdfUpload::damagedMessage);
            }
            promise.addResult(std::move(outcome));
        },
        std::move(copy), optimizer);
    // The watcher belongs to the calling thread, whose event loop delivers its signal while the
    // coroutine waits. The connection is made before setFuture() so that early progress is not
    // missed.
    QFutureWatcher<Outcome> watcher;
    if (progress)
        QObject::connect(&watcher, &QFutureWatcherBase::progressValueChanged, &watcher, [progress](int v) { progress(v); });
    watcher.setFuture(future);
    Outcome outcome = co_await future;
    if (outcome.error)
        throw *outcome.error;
    if (outcome.bytes.size() > maxResultBytes)
        throw SeftaError::format(stillTooLargeMessage);
    // This sends a final 100 even when the optimizer reported nothing itself.
    if (progress)
        progress(100);
    co_return outcome.bytes;
}

QString SchoolPdfUpload::messageFor(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const SeftaError *>(&error); own && own->isFormat())
        return own->message();
    return unreadableMessage;
}
