// The grade register, measured side by side in one run (rounds interleaved, the order alternating): a 40-student
// section with 8 subjects, and a whole school of 600 students (15 such sections), built as the register page builds
// them (students in register order, each table's marks looked up, one run of pages per table on the school's
// background, the runs joined), against a blank register of the same layout (the same headings and column titles
// on the same background, no rows). Reported as time per page and the ratio (goal: at most 1.5). While each runs, a
// 5 ms timer on the event loop measures the longest gap the UI thread saw (goal: none over 50 ms; the register lays its
// runs out on a worker thread, the blank one here on the UI thread). The marks are held in memory and the stationery is
// decoded once beforehand, as the template service keeps a school's template, so the figures are the register's own
// work. Usage: bench_grade_register [rounds]

#include "services/marks/grade_register.h"
#include "services/pdf/sefta_pdf_fonts.h"
#include "../support/bench_measure.h"

#include <QApplication>
#include <QBuffer>
#include <QPdfDocument>
#include <QElapsedTimer>
#include <QHash>
#include <QTimer>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <algorithm>
#include <cstdio>

using namespace GradeRegister;

using bench::median;

namespace {

struct Timing
{
    double ms = 0;
    double longestGapMs = 0;
    int pages = 0;
};

const QStringList kSubjects{"رياضيات", "علوم", "اللغة العربية", "اللغة الإنكليزية", "التربية الإسلامية", "الاجتماعيات", "الحاسوب", "الفنية"};

struct School
{
    QHash<QString, QJsonObject> marks;
    QHash<QString, QList<QJsonObject>> sections;   // section name → students
};

School makeSchool(int sections)
{
    School s;
    for (int c = 0; c < sections; ++c) {
        const QString section = QString("ش%1").arg(c + 1);
        for (int i = 0; i < 40; ++i) {
            const QString id = QString("st-%1-%2").arg(c).arg(i);
            s.sections[section].append({{"_documentId", id}, {"studentNumber", i + 1}, {"fullName", QString("طالب %1 بن محمد علي").arg(i + 1)},
                                        {"sectionName", section}});
            for (int k = 0; k < kSubjects.size(); ++k) {
                if ((i + k) % 7 == 0)
                    continue;   // some students without marks in some subjects
                s.marks.insert(QString("sec-%1-%2_%3_%4").arg(c).arg(k).arg(kSubjects.at(k), id),
                               {{"studentId", id}, {"marks", QJsonObject{{"f1Month1", 60 + i % 40}, {"f1Month2", 70}, {"firstSemesterAverage", 65},
                                                                          {"midYear", 72.5}, {"f2Month1", 80}, {"f2Month2", 81},
                                                                          {"secondSemesterAverage", 81}, {"annualPursuit", 73},
                                                                          {"finalExam", 77}, {"finalAverage", 75}}}});
            }
        }
    }
    return s;
}

Reader readerOf(const School &school, const QString &section)
{
    Reader r;
    r.marksDocument = [&school](QString id) -> QCoro::Task<std::optional<QJsonObject>> {
        const auto it = school.marks.constFind(id);
        if (it == school.marks.constEnd())
            co_return std::nullopt;
        co_return *it;
    };
    r.marksOfStudent = [](QString) -> QCoro::Task<QList<QJsonObject>> { co_return QList<QJsonObject>(); };
    r.studentsOfGrade = [&school, section](QString, QString) -> QCoro::Task<QList<QJsonObject>> { co_return school.sections.value(section); };
    return r;
}

QList<Assignment> tablesOf(int c, const QString &section)
{
    QList<Assignment> tables;
    for (int k = 0; k < kSubjects.size(); ++k)
        tables.append({QString("t%1").arg(k), QString("أ. مدرس %1").arg(k + 1), "الأول المتوسط", section, QString("sec-%1-%2").arg(c).arg(k),
                       kSubjects.at(k)});
    return tables;
}

// The stationery decoded once, as the template service keeps a school's template in memory.
const SeftaPdfBackground &stationery()
{
    static const SeftaPdfBackground background = SeftaPdfBackground::builtin();
    return background;
}

BackgroundLoader builtin()
{
    return [](QString) -> QCoro::Task<SeftaPdfBackground> { co_return stationery(); };
}

int pagesOf(const QByteArray &pdf)
{
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument doc;
    doc.load(&buffer);
    return doc.pageCount();
}

// The register of every section of the school, as the page builds one.
QCoro::Task<QList<QByteArray>> fullRegisters(const School &school, int sections)
{
    QList<QByteArray> pages;
    for (int c = 0; c < sections; ++c) {
        const QString section = QString("ش%1").arg(c + 1);
        const QByteArray pdf = co_await buildRegister(readerOf(school, section), builtin(), "S", "متوسطة النور للبنين", "الأول المتوسط",
                                                      section, tablesOf(c, section));
        pages.append(pdf);
    }
    co_return pages;
}

// The same headings and column titles without rows, one page per table.
QCoro::Task<QList<QByteArray>> blankRegisters(int sections)
{
    QList<QByteArray> pages;
    const SeftaPdfBackground background = stationery();
    for (int c = 0; c < sections; ++c) {
        const QString section = QString("ش%1").arg(c + 1);
        QList<QByteArray> runs;
        for (const Assignment &a : tablesOf(c, section)) {
            runs.append(registerRunPdf("متوسطة النور للبنين", "الأول المتوسط", section, {a.teacherName, a.subject, {}}, background));
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        }
        pages.append(joinPdfs(runs));
    }
    co_return pages;
}

Timing timed(const std::function<QCoro::Task<QList<QByteArray>>()> &work)
{
    bench::StallMeter stall;
    QElapsedTimer clock;
    clock.start();
    const QList<QByteArray> documents = QCoro::waitFor(work());
    Timing t;
    t.ms = bench::msSince(clock);
    t.longestGapMs = stall.finish();
    for (const QByteArray &pdf : documents)   // counted after the clock stopped
        t.pages += pagesOf(pdf);
    return t;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    SeftaPdfFonts::ensureLoaded();
    stationery();
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;
    const School school = makeSchool(15);
    struct Case
    {
        const char *name;
        int sections;
    };
    // The event loop's own longest gap on this machine while idle for a second, for scale.
    const Timing idle = timed([]() -> QCoro::Task<QList<QByteArray>> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1000));
        co_return QList<QByteArray>();
    });
    std::printf("idle event loop: longest gap %.1f ms\n", idle.longestGapMs);
    std::printf("%-34s %12s %12s %8s %14s %14s\n", "case", "ms/page", "blank/page", "ratio", "longest gap", "blank gap");
    for (const Case c : {Case{"section, 40 students x 8 subjects", 1}, Case{"school, 600 students x 8 subjects", 15}}) {
        QList<double> full, blank, gapFull, gapBlank;
        int fullPages = 0, blankPages = 0;
        timed([&] { return blankRegisters(1); });   // warm the fonts and the background
        for (int r = 0; r < rounds; ++r) {
            const auto one = [&](bool isBlank) {
                const Timing t = isBlank ? timed([&] { return blankRegisters(c.sections); })
                                         : timed([&] { return fullRegisters(school, c.sections); });
                (isBlank ? blank : full).append(t.ms / std::max(1, t.pages));
                (isBlank ? gapBlank : gapFull).append(t.longestGapMs);
                (isBlank ? blankPages : fullPages) = t.pages;
            };
            one(r % 2 == 1);
            one(r % 2 == 0);
        }
        const double ratio = median(full) / std::max(1e-9, median(blank));
        std::printf("%-34s %12.2f %12.2f %8.2f %11.1f ms %11.1f ms   (%d pages against %d)\n", c.name, median(full), median(blank), ratio,
                    *std::max_element(gapFull.begin(), gapFull.end()), *std::max_element(gapBlank.begin(), gapBlank.end()), fullPages,
                    blankPages);
    }
    return 0;
}
