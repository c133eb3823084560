#include "shell/sefta_main_window.h"

#include "shell/sefta_admin_app.h"
#include "shell/sefta_app_navigator.h"

#include <QCloseEvent>
#include <QKeyEvent>

SeftaMainWindow::SeftaMainWindow(SeftaAdminApp *root, QWidget *parent) : QMainWindow(parent), m_root(root)
{
    setLayoutDirection(Qt::RightToLeft);
    setCentralWidget(root);
    connect(root->navigator(), &SeftaAppNavigator::applicationCloseRequested, this, &QWidget::close);
}

void SeftaMainWindow::closeEvent(QCloseEvent *event)
{
    if (m_root && !m_root->navigator()->handleCloseRequest()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void SeftaMainWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && m_root) {
        m_root->navigator()->handleBackRequest();
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

#include "moc_sefta_main_window.cpp"
