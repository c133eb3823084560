// Run: QT_QPA_PLATFORM=offscreen build/bench/pdf/bench_pdf [--writer: part 0 alone]
//      [--profile before|after: one register on one writer, for a profiler]
// 0. The PDF writer, before and after: the same laid-out pages painted on Qt's own writer (QPdfWriter, the writer the
//    program used before, here without the text repair it needed afterwards, so "before" is if anything too fast)
//    and on the program's writer (Cairo, text shaped with HarfBuzz), both through the same final pass. Two documents:
//    a 40-page register on the school's template, and the A5 receipt as a user prints it (the picture background).
//    Goals: no slower than before, files at most 1.2x as large.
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
#include "services/pdf/sefta_pdf_post_process.h"
#include "services/tuition/tuition_pdf_service.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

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

// The A5 receipt as TuitionPdfService lays it out for a user's print: a framed title, the ten fields label beside
// value, on the built-in picture background.
TuitionPdfService::Receipt sampleReceipt()
{
    TuitionPdfService::Receipt r;
    r.studentName = QStringLiteral("عبد الله كاظم علي");
    r.schoolName = QStringLiteral("مدرسة النور الأهلية (الأولى)");
    r.receiptNumber = QStringLiteral("2026-000412");
    r.paymentDate = QStringLiteral("2026/01/15");
    r.amount = QStringLiteral("250,000 د.ع");
    r.method = QStringLiteral("نقداً");
    r.accountant = QStringLiteral("آلاء صلاح");
    r.feeLabel = QStringLiteral("القسط الكلي");
    r.fee = QStringLiteral("1,500,000 د.ع");
    r.paid = QStringLiteral("750,000 د.ع");
    r.remaining = QStringLiteral("750,000 د.ع");
    r.lastLabel = QStringLiteral("الدفعة السابقة");
    r.lastValue = QStringLiteral("500,000 د.ع");
    return r;
}

// The background is decoded once, outside the timing: decoding the PNG costs both writers the same.
SeftaPdfDocument *receiptDocument(const SeftaPdfBackground &background)
{
    const TuitionPdfService::Receipt r = sampleReceipt();
    auto *doc = new SeftaPdfDocument(TuitionPdfService::receiptFormat(true, false));
    doc->setBackground(background);
    SeftaPdfTable header;
    header.columns = {{QString(), 0, 1}};
    header.showHeader = false;
    header.borderWidth = 0.7;
    header.paddingH = 10;
    header.paddingV = 8;
    SeftaPdfCell title(QStringLiteral("وصل تسديد قسط دراسي"));
    title.size = 15.5;
    title.bold = true;
    title.align = SeftaPdfAlign::Center;
    title.fill = QColor(Qt::white);
    SeftaPdfCell number(QStringLiteral("رقم الوصل: ") + r.receiptNumber);
    number.size = 8.8;
    number.align = SeftaPdfAlign::Center;
    number.fill = QColor(Qt::white);
    header.rows = {{title}, {number}};
    doc->addTable(header);
    doc->addSpace(9);
    const QList<QPair<QString, QString>> fields{{QStringLiteral("اسم الطالب"), r.studentName},
                                                {QStringLiteral("المدرسة"), r.schoolName},
                                                {QStringLiteral("تاريخ التسديد"), r.paymentDate},
                                                {QStringLiteral("مبلغ هذه الدفعة"), r.amount},
                                                {QStringLiteral("نوع التسديد"), r.method},
                                                {QStringLiteral("المحاسب"), r.accountant},
                                                {r.feeLabel, r.fee},
                                                {QStringLiteral("مجموع المدفوع"), r.paid},
                                                {QStringLiteral("المبلغ المتبقي"), r.remaining},
                                                {r.lastLabel, r.lastValue}};
    SeftaPdfTable table;
    table.showHeader = false;
    table.borderWidth = 0.6;
    table.paddingH = 8;
    table.paddingV = 5;
    table.columns = {{QString(), 0, 1, SeftaPdfAlign::Right}, {QString(), 0, 1.6, SeftaPdfAlign::Left}};
    for (const auto &field : fields) {
        SeftaPdfCell label(field.first);
        label.size = 9.1;
        SeftaPdfCell value(field.second);
        value.size = 9.8;
        value.bold = true;
        table.rows.append({label, value});
    }
    doc->addTable(table);
    return doc;
}

// The document written the way the program wrote it before: the same laid-out pages painted on QPdfWriter at the
// same resolution, then the same final pass (the template laid under every page, exact boxes, compact writing).
QByteArray withQtWriter(const SeftaPdfDocument &doc, const QByteArray &templatePdf)
{
    const QList<SeftaPdfLaidOutPage> pages = doc.layout();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(SeftaPdfDocument::writerResolution);
        writer.setCreator(QStringLiteral("Sefta"));
        const QPageSize size(doc.format().size(), QPageSize::Point, QString(), QPageSize::ExactMatch);
        writer.setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        QPainter painter(&writer);
        doc.paint(painter, pages, [&writer] { writer.newPage(); });
    }
    std::unique_ptr<SeftaQpdf::Document> underlay;
    if (!templatePdf.isEmpty())
        underlay = SeftaPdfPostProcess::openTemplate(templatePdf);
    SeftaPdfPostProcess::Options options;
    options.width = doc.format().width();
    options.height = doc.format().height();
    options.underlay = underlay.get();
    return SeftaPdfPostProcess::finish(buffer.data(), options);
}

struct Side
{
    double ms = 0;
    qsizetype bytes = 0;
};

// Median of 9 interleaved runs of each writer, from building the document to the finished bytes; the two take turns
// going first, so that neither always meets what the other left behind (a busy machine shifts both alike).
// With SEFTA_BENCH_PDF_DUMP set to a folder, the last files of each side are written there as <name>-before.pdf and
// <name>-after.pdf, to look into.
QPair<Side, Side> beforeAndAfter(const char *name, const std::function<SeftaPdfDocument *()> &make,
                                 const QByteArray &templatePdf)
{
    std::vector<double> before, after;
    Side b, a;
    QByteArray oldPdf, newPdf;
    for (int i = 0; i < 10; ++i) {
        double oldMs = 0, newMs = 0;
        auto oldSide = [&] {
            QElapsedTimer t;
            t.start();
            std::unique_ptr<SeftaPdfDocument> oldDoc(make());
            oldPdf = withQtWriter(*oldDoc, templatePdf);
            oldMs = t.nsecsElapsed() / 1e6;
        };
        auto newSide = [&] {
            QElapsedTimer t;
            t.start();
            std::unique_ptr<SeftaPdfDocument> newDoc(make());
            newPdf = newDoc->toPdf();
            newMs = t.nsecsElapsed() / 1e6;
        };
        if (i % 2) {
            newSide();
            oldSide();
        } else {
            oldSide();
            newSide();
        }
        b.bytes = oldPdf.size();
        a.bytes = newPdf.size();
        if (i == 0)
            continue;   // warm-up
        before.push_back(oldMs);
        after.push_back(newMs);
    }
    b.ms = median(before);
    a.ms = median(after);
    if (const QString dir = qEnvironmentVariable("SEFTA_BENCH_PDF_DUMP"); !dir.isEmpty()) {
        for (const auto &[suffix, bytes] : {std::pair{"before", &oldPdf}, std::pair{"after", &newPdf}}) {
            QFile file(QStringLiteral("%1/%2-%3.pdf").arg(dir, QLatin1String(name), QLatin1String(suffix)));
            if (file.open(QIODevice::WriteOnly))
                file.write(*bytes);
        }
    }
    return {b, a};
}

void printSides(const char *what, const QPair<Side, Side> &sides)
{
    const double time = sides.second.ms / sides.first.ms;
    const double size = double(sides.second.bytes) / double(sides.first.bytes);
    std::printf("%s\n", what);
    std::printf("  before (Qt's writer) %8.1f ms  %9lld bytes\n", sides.first.ms, qlonglong(sides.first.bytes));
    std::printf("  after (Cairo)        %8.1f ms  %9lld bytes\n", sides.second.ms, qlonglong(sides.second.bytes));
    std::printf("  time %.2fx (goal <= 1.00x: %s)   size %.2fx (goal <= 1.20x: %s)\n", time, time <= 1.0 ? "met" : "NOT met",
                size, size <= 1.2 ? "met" : "NOT met");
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
    // One register on one side and nothing else, for a profiler: --profile before | --profile after.
    if (const qsizetype at = app.arguments().indexOf(QStringLiteral("--profile")); at >= 0) {
        const bool oldWriter = app.arguments().value(at + 1) == QLatin1String("before");
        std::unique_ptr<SeftaPdfDocument> doc(report(SeftaPdfBackground::templatePdf(tpl)));
        const QByteArray bytes = oldWriter ? withQtWriter(*doc, tpl) : doc->toPdf();
        std::printf("%s: %lld bytes\n", oldWriter ? "before" : "after", qlonglong(bytes.size()));
        return 0;
    }

    const QByteArray png = SchoolPdfTemplateService::rasterizeFirstPage(tpl, 144);
    const SeftaPdfBackground plain = SeftaPdfBackground::none();
    const SeftaPdfBackground vector = SeftaPdfBackground::templatePdf(tpl);
    const SeftaPdfBackground picture = SeftaPdfBackground::png(png);

    // 0. The writer, before and after.
    const QByteArray builtinPng = SeftaPdfFonts::assetBytes(SeftaPdfBackground::builtinAsset);
    double firstReceiptMs = 0;
    {
        QElapsedTimer t;
        t.start();
        TuitionPdfService::receiptPdf(sampleReceipt(), true, builtinPng);
        firstReceiptMs = t.nsecsElapsed() / 1e6;
    }
    printSides("40-page register on the school template, median of 9:",
               beforeAndAfter("register", [&vector] { return report(vector); }, tpl));
    const SeftaPdfBackground receiptBackground = SeftaPdfBackground::png(builtinPng, 0.94);
    printSides("A5 receipt as printed (picture background), median of 9:",
               beforeAndAfter("receipt", [&receiptBackground] { return receiptDocument(receiptBackground); }, {}));
    {
        // The receipt straight from its producer, for reference: the same writer, the same size as "after" above; the
        // first one of the program (before the comparisons) and one printed again.
        QElapsedTimer t;
        t.start();
        const QByteArray bytes = TuitionPdfService::receiptPdf(sampleReceipt(), true, builtinPng);
        std::printf("  the producer's own receipt, first %8.1f ms, again %8.1f ms  %9lld bytes\n", firstReceiptMs,
                    t.nsecsElapsed() / 1e6, qlonglong(bytes.size()));
    }
    if (app.arguments().contains(QStringLiteral("--writer")))
        return 0;   // the writer's part alone (for a profiler)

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
