// sefta-installer [/VERYSILENT] [/SUPPRESSMSGBOXES] [/NORESTART] [/CLOSEAPPLICATIONS] [/RESTARTAPPLICATIONS]
//                 [--prefix DIR] [--package FILE]
// Installs the program tree this file carries (or FILE carries) for the current user.
// sefta-installer --pack TREE --version V --out FILE
// Writes the unsigned release file: this installer followed by TREE's files (scripts/sign-release signs it).
#include "installer.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    auto say = [](const QString &line) { std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData()); };
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("--pack")) {
        if (arguments.size() != 6 || arguments.at(2) != QLatin1String("--version") || arguments.at(4) != QLatin1String("--out")) {
            say(QStringLiteral("usage: sefta-installer --pack TREE --version V --out FILE"));
            return 2;
        }
        QString error;
        const auto package = SeftaInstaller::readTree(arguments.at(1), arguments.at(3), &error);
        if (!package) {
            say(QStringLiteral("sefta-installer: ") + error);
            return 1;
        }
        QFile self(QCoreApplication::applicationFilePath());
        if (!self.open(QIODevice::ReadOnly)) {
            say(QStringLiteral("sefta-installer: cannot read itself"));
            return 1;
        }
        QByteArray installer = self.readAll();
        // A packing installer that itself carries a package packs only its own program part.
        installer.truncate(SeftaInstaller::programPartSize(installer));
        QSaveFile out(arguments.at(5));
        if (!out.open(QIODevice::WriteOnly) || out.write(SeftaInstaller::buildUnsigned(installer, *package)) < 0 || !out.commit()) {
            say(QStringLiteral("sefta-installer: cannot write ") + arguments.at(5));
            return 1;
        }
        return 0;
    }
    return SeftaInstaller::run(arguments, say);
}
