#include "sefta_app.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QVBoxLayout>

int seftaRunApplication(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Sefta"));
    QApplication::setApplicationName(QStringLiteral("Sefta"));
    QApplication::setLayoutDirection(Qt::RightToLeft);

    // The first window. Sign-in and the role home pages replace its content as they are built.
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("سفتة"));
    auto *label = new QLabel(QStringLiteral("سفتة — نظام إدارة المدارس"));
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
