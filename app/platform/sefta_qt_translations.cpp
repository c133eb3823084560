#include "platform/sefta_qt_translations.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibraryInfo>
#include <QTranslator>

namespace SeftaQtTranslations {

bool install(const QString &folder)
{
    if (!QCoreApplication::instance())
        return false;
    if (QCoreApplication::instance()->findChild<QTranslator *>(QStringLiteral("seftaQtArabic")))
        return true;
    const QString from = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    // qtbase holds the widgets' texts; qtmultimedia the camera's. Each one that is there is installed.
    bool any = false;
    for (const QString &name : {QStringLiteral("qtbase_ar"), QStringLiteral("qtmultimedia_ar")}) {
        auto *translator = new QTranslator(QCoreApplication::instance());
        if (!translator->load(name, from)) {
            delete translator;
            continue;
        }
        translator->setObjectName(any ? QStringLiteral("seftaQtArabicMore") : QStringLiteral("seftaQtArabic"));
        QCoreApplication::installTranslator(translator);
        any = true;
    }
    if (!any)
        qDebug() << "Qt translations: no Arabic translation of Qt in" << from << "(install qt6-translations-l10n)";
    return any;
}

} // namespace SeftaQtTranslations
