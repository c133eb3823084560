#pragma once

#include "core/sefta_export.h"

#include <QMainWindow>
#include <QPointer>

class SeftaAdminApp;

// The program's one window. Its close request is the back request of the root page (a guarding home page asks before
// the program ends); Esc anywhere in it is the back request of the page on top.
class SEFTA_APP_EXPORT SeftaMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit SeftaMainWindow(SeftaAdminApp *root, QWidget *parent = nullptr);

    SeftaAdminApp *root() const { return m_root; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPointer<SeftaAdminApp> m_root;
};
