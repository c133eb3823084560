// Reading a 1,000-row class list (Excel, and the same list as PDF) into the review model and the records the
// import writes, against writing the same rows straight out as plain data (the JSON body of the bulk writes,
// and that body written to a file). Each figure is the median of several runs measured side by side.

#include "class_list_fixture.h"
#include "pdf_fixture.h"
#include "services/students/student_import_service.h"
#include "xlsx_fixture.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

double medianMs(int runs, const std::function<void()> &work)
{
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.append(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

QJsonObject section()
{
    return {{"name", "أ"}, {"gradeId", "g1"}, {"gradeName", "الأول المتوسط"}, {"schoolId", "s1"}, {"schoolName", "النور"},
            {"subject", "الرياضيات"}, {"teacherId", "t1"}, {"teacherName", "سعاد"}};
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv); // the PDF fixture draws text
    const QStringList names = thousandClassListNames();
    QList<ClassListRow> rows;
    for (int i = 0; i < names.size(); ++i)
        rows.append({QString::number(i + 1), names.at(i), QString()});
    const QByteArray xlsx = XlsxFixture::classList(names);
    const QByteArray pdf = PdfFixture::classListTable(rows, 30);
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    constexpr int runs = 15;

    QJsonArray sink;
    auto records = [&](const QStringList &list) {
        const QStringList fresh = StudentImportService::namesNewToSection(list, {});
        QJsonArray out;
        for (const QJsonObject &doc : StudentImportService::importedStudents(section(), QStringLiteral("sec-1"), fresh, now))
            out.append(doc);
        return out;
    };

    qsizetype found = 0;
    const double excel = medianMs(runs, [&] {
        const StudentImportReview review = StudentImportService::readClassListNow(xlsx, QStringLiteral("xlsx"));
        found = review.count();
        sink = records(review.names);
    });
    qsizetype foundPdf = 0;
    const double pdfRead = medianMs(runs, [&] {
        const StudentImportReview review = StudentImportService::readClassListNow(pdf, QStringLiteral("pdf"));
        foundPdf = review.count();
        sink = records(review.names);
    });

    // The same rows as plain data: the maps built directly and serialised as the body the writes send.
    QByteArray body;
    const double plain = medianMs(runs, [&] {
        QJsonArray out;
        for (const QString &name : names) {
            QJsonObject doc = section();
            doc.insert(QStringLiteral("fullName"), name);
            doc.insert(QStringLiteral("createdAt"), now);
            out.append(doc);
        }
        body = QJsonDocument(out).toJson(QJsonDocument::Compact);
    });
    QTemporaryFile file;
    file.open();
    const double plainFile = medianMs(runs, [&] {
        file.seek(0);
        file.write(body);
        file.flush();
    });

    std::printf("class list of %lld rows: xlsx %lld bytes, pdf %lld bytes; names found: xlsx %lld, pdf %lld\n",
                qlonglong(names.size()), qlonglong(xlsx.size()), qlonglong(pdf.size()), qlonglong(found), qlonglong(foundPdf));
    std::printf("read xlsx -> review -> records : %8.2f ms\n", excel);
    std::printf("read pdf  -> review -> records : %8.2f ms\n", pdfRead);
    std::printf("plain rows -> JSON body        : %8.2f ms\n", plain);
    std::printf("plain JSON body -> file        : %8.2f ms\n", plainFile);
    const double baseline = plain + plainFile;
    std::printf("ratio xlsx read share / plain write : %.1fx\n", excel / baseline);
    std::printf("ratio pdf read share / plain write  : %.1fx\n", pdfRead / baseline);
    std::printf("(the backend writes of the import, 20 chunks of 50, are measured once the document layer exists)\n");
    return found == names.size() && foundPdf == names.size() && !sink.isEmpty() ? 0 : 1;
}
