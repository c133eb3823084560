#include "services/pdf/sefta_pdf_fonts.h"

#include "core/sefta_error.h"

#include <QFile>
#include <QFontDatabase>
#include <QMutex>
#include <QMutexLocker>

namespace {

struct LoadedFamilies
{
    bool loaded = false;
    QString arabic;
    QString latin;
};

LoadedFamilies &loadedFamilies()
{
    static LoadedFamilies families;
    return families;
}

QMutex &fontMutex()
{
    static QMutex mutex;
    return mutex;
}

QString registerAsset(const QString &assetPath)
{
    const QByteArray bytes = SeftaPdfFonts::assetBytes(assetPath);
    const int id = QFontDatabase::addApplicationFontFromData(bytes);
    const QStringList names = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (names.isEmpty())
        throw SeftaError::state(QStringLiteral("تعذر تحميل الخط المرفق بالبرنامج: %1").arg(assetPath));
    return names.first();
}

} // namespace

QByteArray SeftaPdfFonts::assetBytes(const QString &assetPath)
{
    QFile file(QStringLiteral(":/") + assetPath);
    if (!file.open(QIODevice::ReadOnly))
        throw SeftaError::state(QStringLiteral("ملف مفقود من ملفات البرنامج: %1").arg(assetPath));
    QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        throw SeftaError::state(QStringLiteral("ملف فارغ في ملفات البرنامج: %1").arg(assetPath));
    return bytes;
}

void SeftaPdfFonts::ensureLoaded()
{
    QMutexLocker lock(&fontMutex());
    LoadedFamilies &families = loadedFamilies();
    if (families.loaded)
        return;
    const QString arabic = registerAsset(regularAsset);
    const QString arabicBold = registerAsset(boldAsset);
    const QString latin = registerAsset(latinRegularAsset);
    const QString latinBold = registerAsset(latinBoldAsset);
    if (arabic != arabicBold || latin != latinBold)
        throw SeftaError::state(QStringLiteral("الخطوط المرفقة بالبرنامج غير متطابقة"));
    families.arabic = arabic;
    families.latin = latin;
    families.loaded = true;
}

QStringList SeftaPdfFonts::families()
{
    ensureLoaded();
    const LoadedFamilies &families = loadedFamilies();
    return {families.arabic, families.latin};
}

QString SeftaPdfFonts::arabicFamily()
{
    ensureLoaded();
    return loadedFamilies().arabic;
}

QFont SeftaPdfFonts::font(double pointSize, bool bold)
{
    QFont font;
    font.setFamilies(families());
    font.setPointSizeF(pointSize);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setStyleStrategy(QFont::PreferOutline);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    return font;
}
