#pragma once

// What the question pages' tests share: reading a page's texts and the notice on top of the navigator, tapping a
// widget, and saving the window as drawn (with SEFTA_QUESTION_SCREENS set to a folder) to look at it.
#include "page_test_support.h"

#include "widgets/common/sefta_layout_kit.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QtTest>

namespace sefta::test {

inline bool shows(QWidget *root, const QString &text)
{
    return root && seftaShownTexts(root).join(QLatin1Char('\n')).contains(text);
}

inline QString noticeOn(SeftaAppNavigator &nav)
{
    QLabel *label = inModal<QLabel>(nav, "noticeText");
    return label ? label->text() : QString();
}

inline void closeNotice(SeftaAppNavigator &nav)
{
    if (QPushButton *ok = inModal<QPushButton>(nav, "ok"))
        ok->click();
}

inline void tap(QWidget *w)
{
    const QPoint centre = w->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, w->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, w->mapToGlobal(centre), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QCoreApplication::sendEvent(w, &release);
}

inline void keepScreen(QWidget *page, const QString &name)
{
    const QString folder = qEnvironmentVariable("SEFTA_QUESTION_SCREENS");
    if (folder.isEmpty())
        return;
    for (const QSize size : {QSize(1280, 720), QSize(480, 400), QSize(1920, 1080)}) {
        page->window()->resize(size);
        QTest::qWait(150);
        page->window()->grab().save(folder + QLatin1Char('/') + name + QLatin1Char('_') + QString::number(size.width()) + QStringLiteral(".png"));
    }
    page->window()->resize(1280, 720);
    QCoreApplication::processEvents();
}

} // namespace sefta::test
