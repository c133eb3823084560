#include "style/sefta_fonts.h"

#include "style/sefta_theme.h"

#include <QFile>
#include <QFontDatabase>

namespace {

bool g_registered = false;

// Registers one face and returns its family name, or an empty text when the face is missing or is no font.
QString registerFace(const QString &resourcePath)
{
    QFile file(resourcePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return {};
    const int id = QFontDatabase::addApplicationFontFromData(bytes);
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString() : families.first();
}

} // namespace

QString SeftaFonts::registerBundled()
{
    if (g_registered)
        return {};
    const QStringList expected = SeftaTheme::fontFamilies();
    const struct
    {
        const char *path;
        int family;
    } faces[] = {
        {":/assets/fonts/NotoNaskhArabic-Regular.ttf", 0},
        {":/assets/fonts/NotoNaskhArabic-Bold.ttf", 0},
        {":/assets/fonts/NotoSans-Regular.ttf", 1},
        {":/assets/fonts/NotoSans-Bold.ttf", 1},
    };
    for (const auto &face : faces) {
        const QString path = QString::fromLatin1(face.path);
        const QString family = registerFace(path);
        if (family.isEmpty())
            return QStringLiteral("تعذر تحميل خط البرنامج: %1").arg(path.mid(2));
        if (family != expected.at(face.family))
            return QStringLiteral("خط البرنامج غير متوقع: %1 (%2)").arg(path.mid(2), family);
    }
    g_registered = true;
    return {};
}

bool SeftaFonts::registered()
{
    return g_registered;
}
