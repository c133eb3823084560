// Renders the accounts department's pages offscreen to PNG files at 1280x720, 480x400 and 1920x1080:
// sefta_owner_screens <folder>. Run through scripts/screenshots. The pages read fixed records, so no backend is needed.
#include "pages/owner/owner_schools_pages.h"
#include "pages/owner/owner_summary_pages.h"
#include "screen_frame.h"
#include "shell/sefta_root_frame.h"
#include "style/sefta_theme.h"

#include <QApplication>
#include <QDir>
#include <QJsonObject>

#include <cstdio>
#include <functional>

namespace {

using screens::Frame;
using screens::save;
using screens::wait;

QList<QJsonObject> sampleSchools()
{
    return {QJsonObject{{"_documentId", "s1"}, {"name", "مدرسة النور الأهلية"}},
            QJsonObject{{"_documentId", "s2"}, {"name", "ثانوية الرواد للبنين"}},
            QJsonObject{{"_documentId", "s3"}, {"name", "مدرسة الأمل"}}};
}

QList<QJsonObject> sampleStudents()
{
    return {
        QJsonObject{{"_documentId", "a"}, {"schoolId", "s1"}, {"fullName", "علي حسين عبد الله"}, {"gradeName", "الأول المتوسط"},
                    {"tuitionFee", 1500000}, {"tuitionPaid", 250000}, {"guardianPhone", "07701234567"},
                    {"address", "البصرة - الجزائر - قرب الجامع الكبير"}},
        QJsonObject{{"_documentId", "b"}, {"schoolId", "s1"}, {"fullName", "زينب كاظم"}, {"gradeName", "الأول المتوسط"},
                    {"tuitionFee", 1500000}, {"tuitionPaid", 1500000}, {"gradesLocked", true}},
        QJsonObject{{"_documentId", "c"}, {"schoolId", "s1"}, {"fullName", "مصطفى جاسم"}, {"gradeName", "الثاني المتوسط"},
                    {"tuitionFee", 1200000}, {"tuitionDiscountEnabled", true}, {"tuitionDiscountType", "percent"},
                    {"tuitionDiscountValue", 10}, {"tuitionPaid", 500000}, {"ostrelStudentAccountLocked", true}},
    };
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString folder;
    if (const int failed = screens::begin(app, argc, argv, folder))
        return failed;
    app.setLayoutDirection(Qt::RightToLeft);

    const QList<QJsonObject> schools = sampleSchools();
    const QList<QJsonObject> students = sampleStudents();
    const QList<QPair<QString, QSize>> sizes{{"1280x720", {1280, 720}}, {"480x400", {480, 400}}, {"1920x1080", {1920, 1080}}};
    auto summarySource = [students](QList<QJsonObject> s) -> QCoro::Task<OwnerSummary::Loaded> {
        OwnerSummary::Loaded loaded;
        loaded.summary = OwnerSummary::summarise(s, students, {{"c", 600000}});
        co_return loaded;
    };
    auto countSource = [](QList<QJsonObject>) -> QCoro::Task<QHash<QString, int>> {
        co_return QHash<QString, int>{{"s1", 642}, {"s2", 518}};
    };
    auto studentsPage = [students](bool readOnly) {
        auto core = std::make_shared<LiveStreamCore<QList<QJsonObject>>>();
        InvestorSchoolStudentsPage::Hooks hooks;
        hooks.students = [core](QString) { return LiveStream<QList<QJsonObject>>(core); };
        auto *page = new InvestorSchoolStudentsPage(QStringLiteral("s1"), QStringLiteral("مدرسة النور الأهلية"), readOnly, hooks);
        core->add(students);
        return page;
    };
    bool ok = true;
    using Make = std::function<QWidget *()>;
    const QList<QPair<QString, Make>> screens{
        {"owner_financial_summary", [&] { return new InvestorFinancialSummaryPage(schools, summarySource); }},
        {"owner_students_stats", [&] { return new InvestorStudentsStatsPage(schools, countSource); }},
        {"owner_schools", [&] { return new InvestorSchoolsPage(schools); }},
        {"owner_schools_empty", [] { return new InvestorSchoolsPage({}); }},
        {"owner_school_students", [&] { return studentsPage(false); }},
        {"owner_school_students_readonly", [&] { return studentsPage(true); }},
    };
    for (const auto &size : sizes)
        for (const auto &screen : screens) {
            Frame frame(size.second, screen.second(), Frame::Place::Pushed);
            wait(50);
            ok = save(frame.root, folder, screen.first + QLatin1Char('_') + size.first) && ok;
        }
    return ok ? 0 : 1;
}
