#pragma once

// What the end-to-end page tests share: the dialog a page has open, its fields and buttons, and signing in through
// the sign-in page of a fresh gate as a person would (typing the user name and password and pressing the button).

#include "pages/auth/auth_gate.h"
#include "pages/auth/login_page.h"
#include "pages/auth/sefta_auth_gate_services.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"
#include "widgets/common/sefta_text_field.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <QWidget>

#include <utility>

namespace sefta::test {

// A navigator as the program shows one (no transitions, 1280x720) with a new page of the type as its only page.
template <typename Page>
struct ShownPage
{
    SeftaAppNavigator navigator;
    Page *page = nullptr;
    template <typename... Args>
    explicit ShownPage(Args &&...args)
    {
        navigator.setTransitionsEnabled(false);
        navigator.resize(1280, 720);
        page = new Page(std::forward<Args>(args)...);
        navigator.resetTo(page);
        navigator.show();
    }
};

// The dialog still open in the window of the widget, or none.
inline SeftaModal *openModal(QWidget *under)
{
    for (SeftaModal *m : under->window()->findChildren<SeftaModal *>())
        if (!m->isFinished())
            return m;
    return nullptr;
}
inline SeftaModal *openModal(SeftaAppNavigator &navigator) { return openModal(static_cast<QWidget *>(&navigator)); }

// Types the text into the dialog's field of that name (the running test fails when there is none).
inline void fill(SeftaModal *m, const char *field, const QString &text)
{
    auto *f = m->findChild<SeftaTextField *>(QLatin1String(field));
    QVERIFY2(f, field);
    f->setText(text);
}

// The dialog's button of that name, or none.
inline QPushButton *button(SeftaModal *m, const QString &name)
{
    return m ? m->findChild<QPushButton *>(name) : nullptr;
}

// Presses the button that opens a dialog and waits for it; then types the three fields of an account into it.
// None when no dialog came.
inline SeftaModal *openAccountDialog(SeftaAppNavigator &navigator, QAbstractButton *opener, const QString &name,
                                     const QString &username, const QString &password)
{
    QTest::mouseClick(opener, Qt::LeftButton);
    SeftaModal *m = nullptr;
    if (!QTest::qWaitFor([&] { return (m = openModal(navigator)) != nullptr; }, 10000))
        return nullptr;
    fill(m, "name", name);
    fill(m, "username", username);
    fill(m, "password", password);
    return m;
}

// Signs in on the sign-in page of a fresh gate shown in the navigator and answers the home page it lands on (none
// when the sign-in page or the home does not come); gate is the gate made.
inline QWidget *signInThroughTheLoginPage(SeftaAppNavigator &navigator, const QString &username, const QString &password, AuthGate *&gate)
{
    gate = new AuthGate(AuthGate::Options{SeftaAuthGateServices::create()});
    navigator.resetTo(gate);
    AuthGate *g = gate;
    if (!QTest::qWaitFor([&] { return g->shown() == AuthGate::Shown::Login && qobject_cast<LoginPage *>(g->currentScreen()); }, 10000))
        return nullptr;
    auto *login = qobject_cast<LoginPage *>(g->currentScreen());
    login->usernameField()->setText(username);
    login->passwordField()->setText(password);
    QTest::mouseClick(login->signInButton(), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return g->shown() == AuthGate::Shown::Home; }, 20000))
        return nullptr;
    return g->homePage();
}
inline QWidget *signInThroughTheLoginPage(SeftaAppNavigator &navigator, const QString &username, const QString &password)
{
    AuthGate *gate = nullptr;
    return signInThroughTheLoginPage(navigator, username, password, gate);
}

} // namespace sefta::test
