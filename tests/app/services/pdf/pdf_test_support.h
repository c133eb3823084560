#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

// Reading back the PDFs the program writes: their text as a reader of the file would get it, and pictures of pages.
namespace PdfTestSupport {

// The text of one page through poppler, compatibility-normalised (presentation forms back to letters) and without the
// bidi embedding marks U+202A–U+202E that the extractor puts around right-to-left runs.
QString pageText(const QByteArray &pdf, int page);
QString allText(const QByteArray &pdf);
// The text pdftotext reads from the file, line by line, without the bidi marks it puts around right-to-left runs and
// without empty lines. A failure to read comes back as one line saying why, so a comparison fails with the reason.
QStringList pdftotextLines(const QByteArray &pdf);
int pageCount(const QByteArray &pdf);
QStringList fontNames(const QByteArray &pdf);
// The page's box (points) as the file states it.
QSizeF pageSize(const QByteArray &pdf, int page);
// Bounding boxes (points, from the page's top-left) of each occurrence of a word on the page.
QList<QRectF> find(const QByteArray &pdf, int page, const QString &word);

// One page rendered with QtPdf at the given resolution.
QImage render(const QByteArray &pdf, int page, double dpi = 72);

// Normalises a text the same way pageText() does.
QString normalised(const QString &text);

// A simple one-page PDF (a template): a coloured frame, a filled header band and a big grey mark in the middle.
QByteArray makeTemplate(QSizeF pagePoints = QSizeF(595.2756, 841.8898), QColor band = QColor(0, 90, 200));

bool isDark(QRgb pixel);
} // namespace PdfTestSupport

namespace PdfTestSupport {
// A PDF written by hand: objects 1..n given by their bodies ("<< … >>" or "<< … >> stream … endstream"), object 1
// the catalog; extra trailer entries appended as given. Offsets and cross-reference table are computed.
QByteArray rawPdf(const QList<QByteArray> &objects, const QByteArray &trailerExtra = {});
// A one-page PDF whose page resources hang a chain of `depth` dictionaries, each referring to the next.
QByteArray deeplyNestedPdf(int depth, const QByteArray &pageContent = "0 0 1 rg 50 700 200 100 re f\n");
// The same document encrypted (AES-256); with an empty user password it opens without one.
QByteArray encrypted(const QByteArray &pdf, const char *userPassword, const char *ownerPassword);
} // namespace PdfTestSupport

#include "task_wait.h"

#include <QCoro/QCoroTask>

namespace PdfTestSupport {
// Runs a task to its end in a nested event loop (with the tests' time-out) and gives its result, or rethrows its
// exception.
template <typename T>
T wait(QCoro::Task<T> &&task)
{
    return apptest::await(std::move(task));
}

inline void wait(QCoro::Task<> &&task)
{
    apptest::await(std::move(task));
}
} // namespace PdfTestSupport

#include <QElapsedTimer>
#include <QTest>

#include "core/sefta_error.h"

#include <functional>

namespace PdfTestSupport {
// Runs the event loop (deferred deletions included) until the condition holds or the time is up; the condition's value.
inline bool until(const std::function<bool()> &condition, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!condition() && t.elapsed() < ms)
        QTest::qWait(10);
    return condition();
}

// The message of the SeftaError a task ends with; an empty text when it succeeds.
template <typename T>
QString failureOf(QCoro::Task<T> &&task)
{
    try {
        wait(std::move(task));
    } catch (const SeftaError &e) {
        return e.message();
    }
    return QString();
}
} // namespace PdfTestSupport

#include "platform/sefta_pdf_platform.h"

#include <QPointer>
#include <QStackedWidget>

// A PDF navigator over a plain stack of pages for the PDF tests: the preview page is shown on top and the page below
// comes back when the preview is destroyed.
class TestPdfStackNavigator : public SeftaPdfNavigator
{
public:
    explicit TestPdfStackNavigator(QStackedWidget *stack) : m_stack(stack) {}
    bool isMounted() const override { return m_stack && m_stack->isVisible(); }
    QCoro::Task<> showPreview(QByteArray bytes, QString fileName, QString title) override;

private:
    QPointer<QStackedWidget> m_stack;
};
