// Renders the schools pages of the system administrator's console offscreen to PNG files at 1280x720, 480x400 and
// 1920x1080: sefta_admin_schools_screens <folder>. Run through scripts/screenshots. The pages read fixed records, so no
// backend is needed.
#include "pages/admin_schools/add_school_page.h"
#include "pages/admin_schools/admin_schools_sources.h"
#include "pages/admin_schools/linked_schools_management_page.h"
#include "pages/admin_schools/schools_admin_page.h"
#include "pages/admin_schools/schools_page.h"
#include "pages/admin_schools/students_statistics_page.h"
#include "screen_frame.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_connection_banner.h"
#include "shell/sefta_root_frame.h"
#include "style/sefta_theme.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QJsonArray>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

using screens::Frame;
using screens::save;
using screens::wait;

QString logoBase64()
{
    QImage image(360, 360, QImage::Format_RGB32);
    image.fill(QColor(0x15, 0x5F, 0xA0));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0xEF, 0x9F, 0x27));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(80, 80, 200, 200));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return QString::fromLatin1(bytes.toBase64());
}

QList<QJsonObject> sampleSchools()
{
    const QJsonArray group{"s1", "s2", "s3"};
    const QJsonArray names{"مدرسة النور الأهلية", "مدرسة الأمل الأهلية", "ثانوية المستقبل للبنين"};
    auto grouped = [&](QJsonObject o) {
        o.insert("linkedSchoolRootId", "s1");
        o.insert("linkedSchoolRootName", "مدرسة النور الأهلية");
        o.insert("linkedSchoolIds", group);
        o.insert("linkedSchoolNames", names);
        return o;
    };
    return {
        grouped({{"_documentId", "s1"}, {"name", "مدرسة النور الأهلية"}, {"location", "بغداد / الكرادة"},
                 {"createdAt", "2025-09-01T08:00:00Z"}, {"teacherName", "مدير النظام"}, {"managerName", "أحمد عبد الكريم"},
                 {"managerEmail", "ahmed@alnoor.example"}, {"logoBase64", logoBase64()}}),
        grouped({{"_documentId", "s2"}, {"name", "مدرسة الأمل الأهلية"}, {"location", "البصرة / القبلة"},
                 {"createdAt", "2025-08-12T08:00:00Z"}, {"managerName", "سعاد حسن"}}),
        grouped({{"_documentId", "s3"}, {"name", "ثانوية المستقبل للبنين"}, {"createdAt", "2025-06-03T08:00:00Z"}}),
        QJsonObject{{"_documentId", "s4"}, {"name", "مدرسة الرافدين"}, {"location", "الموصل"}, {"createdAt", "2025-10-20T08:00:00Z"},
                    {"linkedSchoolRootId", "s5"}, {"linkedSchoolRootName", "إعدادية الفرات"}},
        QJsonObject{{"_documentId", "s5"}, {"name", "إعدادية الفرات"}, {"createdAt", "2024-02-01T08:00:00Z"},
                    {"linkedSchoolRootId", "s5"}, {"linkedSchoolIds", QJsonArray{"s5", "s4"}}},
        QJsonObject{{"_documentId", "s6"}, {"schoolName", "مدرسة قديمة بالاسم القديم"}},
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
    QHash<QString, qint64> counts{{"", 1873}, {"s1", 642}, {"s2", 518}, {"s3", 390}, {"s4", 211}, {"s5", 0}, {"s6", 12}};
    AdminSchoolsSources::setCurrent(AdminSchoolsSources::fixed(schools, counts));

    const QList<QPair<QString, QSize>> sizes{{"1280x720", {1280, 720}}, {"480x400", {480, 400}}, {"1920x1080", {1920, 1080}}};
    const QJsonObject admin{{"role", "superAdmin"}, {"uid", "admin"}, {"fullName", "مدير النظام"}};
    const QJsonObject teacher{{"role", "teacher"}, {"uid", "t1"}, {"fullName", "علي حسين"},
                              {"assignments", QJsonArray{QJsonObject{{"schoolId", "s2"}}, QJsonObject{{"schoolId", " s1 "}}}}};
    bool ok = true;
    using Make = std::function<QWidget *()>;
    const QList<QPair<QString, Make>> screens{
        {"admin_schools_list", [] { return new SchoolsAdminPage; }},
        {"admin_schools_page", [admin] { return new SchoolsPage(admin); }},
        {"admin_schools_page_teacher", [teacher] { return new SchoolsPage(teacher); }},
        {"admin_school_add", [] { return new AddSchoolPage({QString(), "admin", "مدير النظام", QJsonObject()}); }},
        {"admin_school_edit", [schools] { return new AddSchoolPage({"s1", "admin", "مدير النظام", schools.first()}); }},
        {"admin_linked_schools", [] { return new LinkedSchoolsManagementPage("s2", "مدرسة الأمل الأهلية"); }},
        {"admin_students_statistics", [] { return new StudentsStatisticsPage; }},
    };
    for (const auto &size : sizes) {
        for (const auto &screen : screens) {
            Frame frame(size.second, screen.second(), Frame::Place::Pushed);
            ok = save(frame.root, folder, screen.first + QLatin1Char('_') + size.first) && ok;
        }
        {
            // The school dialog over the administration list.
            auto *page = new SchoolsAdminPage;
            Frame frame(size.second, page, Frame::Place::Pushed);
            wait(30);
            page->openSchoolDialog(schools.at(1));
            ok = save(frame.root, folder, QStringLiteral("admin_school_dialog_") + size.first) && ok;
        }
    }
    // No school at all.
    AdminSchoolsSources::setCurrent(AdminSchoolsSources::fixed({}, {{"", 25}}));
    for (const auto &size : sizes) {
        {
            Frame frame(size.second, new StudentsStatisticsPage, Frame::Place::Pushed);
            ok = save(frame.root, folder, QStringLiteral("admin_students_statistics_empty_") + size.first) && ok;
        }
        {
            Frame frame(size.second, new SchoolsAdminPage, Frame::Place::Pushed);
            ok = save(frame.root, folder, QStringLiteral("admin_schools_list_empty_") + size.first) && ok;
        }
    }
    return ok ? 0 : 1;
}
