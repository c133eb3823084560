#pragma once

// What the page kit's tests share: a navigator on screen with a page, the buttons of the dialog on top, and a way to
// start a kit coroutine and read its answer once it has one.

#include "route_test_support.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"
#include "style/sefta_fonts.h"
#include "style/sefta_theme.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <QCoro/QCoroTask>

#include <optional>

namespace kittest {

// The program's fonts and theme on the test application, as the program starts with them; the error of loading the
// fonts, or none.
inline QString applyTheme()
{
    const QString error = SeftaFonts::registerBundled();
    SeftaTheme::apply(*qApp);
    return error;
}

struct Host
{
    QWidget *page = new QWidget;
    TestNavigator screen{page, QSize(900, 640)};

    SeftaModal *modal() const { return screen.navigator.topModal(); }
    template <typename T = QPushButton>
    T *inDialog(const QString &name) const
    {
        SeftaModal *top = modal();
        return top ? top->content()->findChild<T *>(name) : nullptr;
    }
};

// The answer of a task once it has one.
template <typename T>
struct Outcome
{
    std::optional<T> value;
    bool done() const { return value.has_value(); }
};

template <typename T>
QCoro::Task<> collect(QCoro::Task<T> task, Outcome<T> &out)
{
    T answer = co_await std::move(task);
    out.value = answer;
}

} // namespace kittest
