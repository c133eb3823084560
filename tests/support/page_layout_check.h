#pragma once

// The layout check every page test uses: a page at a window size is fine when every visible button, field and label
// can be reached (it lies inside the window, or inside a scroll area's content that the scroll area can bring fully
// into view) and is not squeezed (at least its minimum size hint; line edits at least their size hint's height, so
// typed text is never cut; word-wrapped labels at least the height their width needs; pixmaps whole; text not cut
// short unless it ends in "…" on purpose) and not clipped by any of its parents; and no scroll area's content is
// wider than its view (pages scroll up and down, never sideways); and every visible drop-down reads to a screen reader
// as what it chooses (its label), with its current entry as its value.
//
//     void initTestCase() { SeftaLayoutCheck::useProgramTheme(); }
//     SeftaLayoutHost host(new LoginPage(options));      // the program's frame around the page
//     SEFTA_VERIFY_LAYOUT(host.page());                   // at 1280x720, 480x400 and 1920x1080
//
//     SeftaModal *modal = SeftaChoiceDialog::open(page, spec);
//     SEFTA_VERIFY_LAYOUT(modal->content());              // a dialog: what lies inside its card
//
// problems() resizes the window the page lies in, shows it and lets its layouts settle before it looks.

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTest>

class QWidget;
class SeftaAppNavigator;
class SeftaRootFrame;

namespace SeftaLayoutCheck {

// The window's default size, its minimum and a large desktop: 1280x720, 480x400, 1920x1080.
QList<QSize> standardSizes();

// What is wrong with the page's layout when its window has the given size, one line per widget and fault (empty
// when all is well). The window is resized and shown; it keeps that size afterwards.
QStringList problems(QWidget *page, QSize windowSize);

// problems() at each standard size, each line starting with its size ("480x400: ...").
QStringList problemsAtStandardSizes(QWidget *page);

// The program's bundled fonts and theme on the test application, once (a page measures itself in them, so a test
// applies them before it makes its pages: initTestCase). SeftaLayoutHost applies them too.
void useProgramTheme();

// Lets posted layout requests, resizes and zero-time timers run, so geometry is final.
void settle();

} // namespace SeftaLayoutCheck

// The program's frame around a page, as the program shows it: the root frame (backdrop, content at most 1440 px
// wide) around the navigator with the page at its root, transitions off, shown at the window's default size.
class SeftaLayoutHost
{
public:
    explicit SeftaLayoutHost(QWidget *page, QSize size = QSize(1280, 720));
    ~SeftaLayoutHost();
    SeftaLayoutHost(const SeftaLayoutHost &) = delete;
    SeftaLayoutHost &operator=(const SeftaLayoutHost &) = delete;

    QWidget *page() const { return m_page; }
    QWidget *window() const;
    SeftaAppNavigator *navigator() const { return m_navigator; }

private:
    QWidget *m_page = nullptr;
    SeftaAppNavigator *m_navigator = nullptr;
    SeftaRootFrame *m_root = nullptr;
};

// Fails the test with every problem listed, at each standard size or at one.
#define SEFTA_VERIFY_LAYOUT(page)                                                                                        \
    do {                                                                                                                  \
        const QStringList seftaLayoutProblems_ = SeftaLayoutCheck::problemsAtStandardSizes(page);                       \
        QVERIFY2(seftaLayoutProblems_.isEmpty(), qPrintable(seftaLayoutProblems_.join(QLatin1Char('\n'))));             \
    } while (false)

#define SEFTA_VERIFY_LAYOUT_AT(page, size)                                                                               \
    do {                                                                                                                  \
        const QStringList seftaLayoutProblems_ = SeftaLayoutCheck::problems(page, size);                                \
        QVERIFY2(seftaLayoutProblems_.isEmpty(), qPrintable(seftaLayoutProblems_.join(QLatin1Char('\n'))));             \
    } while (false)
