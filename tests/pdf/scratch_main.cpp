/*
 * Prints the time taken to build a PDF with deeplyNestedPdf(200000), to write a document with it
 * as background, and to render page 0; restart() zeroes the clock between stages.
 */
#include "pdf_test_support.h"
#include "services/pdf/sefta_pdf_document.h"
#include <QApplication>
#include <QElapsedTimer>
using namespace PdfTestSupport;
int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QElapsedTimer t; t.start();
  QByteArray in = deeplyNestedPdf(200000); qDebug() << "fixture" << t.restart() << in.size();
  SeftaPdfDocument doc; doc.setBackground(SeftaPdfBackground::templatePdf(in)); doc.addParagraph(QStringLiteral("نص"));
  QByteArray pdf = doc.toPdf(); qDebug() << "toPdf" << t.restart() << pdf.size();
  QImage img = render(pdf, 0, 72); qDebug() << "render" << t.restart();
}
