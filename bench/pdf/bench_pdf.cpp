// Run: QT_QPA_PLATFORM=offscreen build/bench/pdf/bench_pdf
// 1. A 40-page report (heading, key/value block, a long table) laid out, underlaid with a school template and
//    written, against the same pages without a template and with the template's picture at 144 dpi instead.
//    Goal: the vector template adds at most 1.3x.
// 2. The upload optimiser on a 20 MB PDF (10 MB of uncompressed page content, 10 MB of already-compressed image data):
//    time in the worker, size before and after, and the longest stall of the UI thread's event loop meanwhile.
#include "sample_school_template.h"

#include "services/pdf/school_pdf_template_service.h"
#include "services/pdf/school_pdf_upload.h"
#include "services/pdf/sefta_pdf_document.h"
#include "services/pdf/sefta_pdf_fonts.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

SeftaPdfDocument *report(const SeftaPdfBackground &background)
{
    const SeftaPdfPageFormat format(SeftaPdfPageFormat::a4Width, SeftaPdfPageFormat::a4Height, QMarginsF(46, 145, 46, 62));
    auto *doc = new SeftaPdfDocument(format);
    doc->setBackground(background);
    doc->addHeading(QStringLiteral("كشف حساب المدرسة"), 18);
    doc->addKeyValues({{QStringLiteral("المدرسة:"), QStringLiteral("مدرسة النور")},
                       {QStringLiteral("الفترة:"), QStringLiteral("2025/09/01 - 2026/06/30")}});
    SeftaPdfTable table;
    table.columns = {{QStringLiteral("ت"), 30}, {QStringLiteral("اسم الطالب"), 0, 2}, {QStringLiteral("الصف"), 70},
                     {QStringLiteral("المدفوع"), 70}, {QStringLiteral("المتبقي"), 70}, {QStringLiteral("ملاحظات"), 0, 1}};
    for (int i = 1; i <= 1230; ++i)
        table.rows.append({QString::number(i), QStringLiteral("طالب رقم %1").arg(i), QStringLiteral("الخامس ب"),
                           QStringLiteral("%1 د.ع").arg(125000 + i * 250), QStringLiteral("%1 د.ع").arg(i * 100),
                           i % 5 ? QString() : QStringLiteral("قسط متأخر")});
    table.bodySize = 9;
    table.paddingV = 2;
    doc->addTable(table);
    return doc;
}

struct Run
{
    double ms = 0;
    int pages = 0;
    qsizetype bytes = 0;
};

Run once(const SeftaPdfBackground &background)
{
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<SeftaPdfDocument> doc(report(background));
    const QByteArray pdf = doc->toPdf();
    Run r;
    r.ms = timer.nsecsElapsed() / 1e6;
    r.pages = int(doc->layout().size());
    r.bytes = pdf.size();
    return r;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QByteArray twentyMegabytePdf()
{
    QByteArray content;
    for (int i = 0; content.size() < 10 * 1024 * 1024; ++i)
        content += "BT /F1 10 Tf " + QByteArray::number(40 + i % 500) + " " + QByteArray::number(40 + i % 700) +
                   " Td (Row " + QByteArray::number(i) + ") Tj ET\n";
    QByteArray image(10 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator rng(7);
    rng.fillRange(reinterpret_cast<quint32 *>(image.data()), image.size() / 4);
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        "/Resources << /Font << /F1 6 0 R >> /XObject << /Im1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /XObject /Subtype /Image /Width 1024 /Height 1024 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
        "/Filter /DCTDecode /Length " + QByteArray::number(image.size()) + " >>\nstream\n" + image + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    QByteArray out("%PDF-1.4\n");
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype o : offsets)
        out += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    SeftaPdfFonts::ensureLoaded();

    const QByteArray tpl = sampleSchoolTemplate();
    const QByteArray png = SchoolPdfTemplateService::rasterizeFirstPage(tpl, 144);
    const SeftaPdfBackground plain = SeftaPdfBackground::none();
    const SeftaPdfBackground vector = SeftaPdfBackground::templatePdf(tpl);
    const SeftaPdfBackground picture = SeftaPdfBackground::png(png);

    once(plain); // warm-up: fonts, shaping caches
    std::vector<double> tPlain, tVector, tPicture;
    Run rPlain, rVector, rPicture;
    for (int i = 0; i < 5; ++i) {   // side by side, interleaved
        rPlain = once(plain);
        rVector = once(vector);
        rPicture = once(picture);
        tPlain.push_back(rPlain.ms);
        tVector.push_back(rVector.ms);
        tPicture.push_back(rPicture.ms);
    }
    const double mPlain = median(tPlain), mVector = median(tVector), mPicture = median(tPicture);
    std::printf("40-page report (%d pages), median of 5, laid out + painted + written:\n", rPlain.pages);
    std::printf("  no template          %8.1f ms  %9lld bytes\n", mPlain, qlonglong(rPlain.bytes));
    std::printf("  template underlay    %8.1f ms  %9lld bytes  ratio %.2fx (goal <= 1.30x)\n", mVector,
                qlonglong(rVector.bytes), mVector / mPlain);
    std::printf("  template at 144 dpi  %8.1f ms  %9lld bytes  ratio %.2fx\n", mPicture, qlonglong(rPicture.bytes),
                mPicture / mPlain);

    // The optimiser, through prepare() as the upload pages run it, with the event loop's stalls measured.
    const QByteArray big = twentyMegabytePdf();
    QElapsedTimer direct;
    direct.start();
    const QByteArray optimisedDirect = optimizeSchoolPdf(big);
    const double directMs = direct.nsecsElapsed() / 1e6;

    QElapsedTimer sinceTick;
    QElapsedTimer worker;
    double longestStall = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double gap = sinceTick.nsecsElapsed() / 1e6;
        if (gap > 30 && qEnvironmentVariableIsSet("SEFTA_BENCH_VERBOSE"))
            std::printf("  stall of %.1f ms ending at %.1f ms\n", gap, worker.nsecsElapsed() / 1e6);
        longestStall = std::max(longestStall, gap);
        sinceTick.restart();
    });
    QByteArray prepared;
    QEventLoop loop;
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
        prepared = co_await SchoolPdfUpload::prepare(big);
        done = true;
        loop.quit();
    };
    sinceTick.start();
    ticker.start();
    worker.start();
    QCoro::Task<> task = run();
    if (qEnvironmentVariableIsSet("SEFTA_BENCH_VERBOSE"))
        std::printf("  prepare() returned to the event loop after %.1f ms\n", worker.nsecsElapsed() / 1e6);
    if (!done)
        loop.exec();
    const double workerMs = worker.nsecsElapsed() / 1e6;
    ticker.stop();
    std::printf("optimiser on a %.1f MB PDF:\n", big.size() / 1048576.0);
    std::printf("  direct               %8.1f ms  -> %.1f MB\n", directMs, optimisedDirect.size() / 1048576.0);
    std::printf("  prepare (worker)     %8.1f ms  -> %.1f MB; longest UI-thread stall %.1f ms (ticks every 5 ms)\n",
                workerMs, prepared.size() / 1048576.0, longestStall);
    return 0;
}
