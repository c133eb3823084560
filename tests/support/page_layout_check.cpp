#include "page_layout_check.h"

#include "shell/sefta_app_navigator.h"
#include "shell/sefta_connection_banner.h"
#include "shell/sefta_root_frame.h"
#include "style/sefta_fonts.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_accessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTextEdit>

namespace {

QString sizeText(QSize s)
{
    return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}

QString rectText(const QRect &r)
{
    return QStringLiteral("%1x%2 at (%3,%4)").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

// The class, the object name and the start of the text of a widget, so a problem names what a person sees.
QString describe(const QWidget *w)
{
    QString text;
    if (auto *label = qobject_cast<const QLabel *>(w))
        text = label->text();
    else if (auto *button = qobject_cast<const QAbstractButton *>(w))
        text = button->text();
    else if (auto *edit = qobject_cast<const QLineEdit *>(w))
        text = edit->text().isEmpty() ? edit->placeholderText() : edit->text();
    else if (auto *plain = qobject_cast<const QPlainTextEdit *>(w))
        text = plain->placeholderText();
    text = text.simplified();
    if (text.size() > 40)
        text = text.left(40) + QStringLiteral("…");
    QString out = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        out += QLatin1Char('#') + w->objectName();
    if (!text.isEmpty())
        out += QStringLiteral(" \"") + text + QLatin1Char('"');
    return out;
}

// The scroll area whose viewport `w` is, or none.
QAbstractScrollArea *scrollAreaOfViewport(const QWidget *w)
{
    auto *area = qobject_cast<QAbstractScrollArea *>(w->parentWidget());
    return area && area->viewport() == w ? area : nullptr;
}

bool isField(const QWidget *w)
{
    return qobject_cast<const QLineEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w) ||
           qobject_cast<const QComboBox *>(w) || qobject_cast<const QTabBar *>(w) ||
           (qobject_cast<const QAbstractScrollArea *>(w) && !qobject_cast<const QScrollArea *>(w));
}

bool hasChildWidgets(const QWidget *w)
{
    for (QObject *child : w->children())
        if (child->isWidgetType())
            return true;
    return false;
}

// Why the widget cannot be reached: it is cut off by a parent, or it lies in a scroll area that cannot bring it
// whole into view. Empty when it can be reached.
QString reachProblem(const QWidget *widget)
{
    const QWidget *current = widget;
    QRect r = widget->geometry();   // in the coordinates of current's parent
    while (!current->isWindow()) {
        const QWidget *parent = current->parentWidget();
        if (!parent)
            break;
        if (QAbstractScrollArea *area = scrollAreaOfViewport(parent)) {
            auto *scroll = qobject_cast<QScrollArea *>(area);
            if (scroll && current == scroll->widget()) {
                const QRect inContent = r.translated(-current->pos());
                if (!current->rect().contains(inContent))
                    return QStringLiteral("lies outside the content of its scroll area (%1 of content %2)")
                        .arg(rectText(inContent), sizeText(current->size()));
                const QSize view = parent->size();
                if (inContent.height() > view.height() || inContent.width() > view.width())
                    return QStringLiteral("is %1, larger than the view of its scroll area (%2), so it never shows whole")
                        .arg(sizeText(inContent.size()), sizeText(view));
                const int needDown = inContent.bottom() + 1 - view.height();
                if (needDown > area->verticalScrollBar()->maximum())
                    return QStringLiteral("lies %1 px below what its scroll area can scroll to").arg(needDown - area->verticalScrollBar()->maximum());
                if (current->width() > view.width()) {
                    if (area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) {
                        const QRect shown = QRect(QPoint(0, 0), view).translated(-current->pos());
                        if (!shown.contains(QRect(inContent.x(), shown.y(), inContent.width(), 1)))
                            return QStringLiteral("lies sideways outside its scroll area's view, which cannot scroll sideways");
                    } else if (current->width() - view.width() > area->horizontalScrollBar()->maximum()) {
                        return QStringLiteral("lies sideways beyond what its scroll area can scroll to");
                    }
                }
            }
            // An item view's cell widgets scroll with the view: what counts from here is the view itself.
            current = area;
            r = area->geometry();
            continue;
        }
        if (!parent->rect().contains(r)) {
            const QRect shown = parent->rect().intersected(r);
            return QStringLiteral("is cut off by %1 (%2 of %3 shows inside its %4)")
                .arg(parent->isWindow() ? QStringLiteral("the window") : describe(parent), sizeText(shown.size()),
                     sizeText(widget->size()), sizeText(parent->size()));
        }
        if (parent->isWindow())
            break;
        r.translate(parent->pos());
        current = parent;
    }
    return {};
}

// Why the widget is smaller than it needs to be, or empty.
QStringList squeezeProblems(const QWidget *w)
{
    QStringList out;
    const QSize size = w->size();
    auto tooSmall = [&](QSize needed, const QString &what) {
        if (needed.isValid() && (size.width() < needed.width() || size.height() < needed.height()))
            out << QStringLiteral("is squeezed to %1, below its %2 %3").arg(sizeText(size), what, sizeText(needed));
    };

    if (auto *label = qobject_cast<const QLabel *>(w)) {
        const bool hasPixmap = !label->pixmap().isNull();
        if (hasPixmap) {
            const QSize pix = (label->pixmap().deviceIndependentSize()).toSize();
            const QSize room = label->contentsRect().size();
            if (!label->hasScaledContents() && (room.width() < pix.width() || room.height() < pix.height()))
                out << QStringLiteral("shows its %1 picture in %2, so the picture is cut").arg(sizeText(pix), sizeText(room));
            return out;
        }
        if (label->text().isEmpty())
            return out;
        const bool elidedOnPurpose = label->text().contains(QChar(0x2026));
        if (label->wordWrap()) {
            const int needed = label->heightForWidth(label->width());
            if (needed > size.height())
                out << QStringLiteral("is %1 high, its wrapped text needs %2 at its width %3")
                           .arg(size.height()).arg(needed).arg(size.width());
            if (!elidedOnPurpose && size.width() < label->minimumSizeHint().width())
                out << QStringLiteral("is %1 wide, narrower than its longest word (%2)")
                           .arg(size.width()).arg(label->minimumSizeHint().width());
            return out;
        }
        const QSize needed = label->minimumSizeHint();
        if (elidedOnPurpose) {
            if (size.height() < needed.height())
                out << QStringLiteral("is %1 high, its text needs %2").arg(size.height()).arg(needed.height());
        } else {
            tooSmall(needed, QStringLiteral("text's size"));
        }
        return out;
    }
    if (auto *edit = qobject_cast<const QLineEdit *>(w)) {
        if (size.height() < edit->sizeHint().height())
            out << QStringLiteral("is %1 high, below its size hint's %2: typed text is cut")
                       .arg(size.height()).arg(edit->sizeHint().height());
        if (size.width() < edit->minimumSizeHint().width())
            out << QStringLiteral("is %1 wide, below its minimum %2").arg(size.width()).arg(edit->minimumSizeHint().width());
        return out;
    }
    if (qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QTextEdit *>(w)) {
        tooSmall(w->minimumSizeHint(), QStringLiteral("minimum size hint"));
        const auto *area = static_cast<const QAbstractScrollArea *>(w);
        const int line = w->fontMetrics().lineSpacing();
        if (area->viewport()->height() < line)
            out << QStringLiteral("shows %1 px of text, less than one line (%2)").arg(area->viewport()->height()).arg(line);
        return out;
    }
    if (w->hasHeightForWidth()) {
        // Its height follows its width: it needs its minimum width, and the height that width asks for.
        const QSize least = w->minimumSizeHint();
        if (least.isValid() && size.width() < least.width())
            out << QStringLiteral("is %1 wide, below its minimum %2").arg(size.width()).arg(least.width());
        const int needed = w->heightForWidth(size.width());
        if (needed > size.height())
            out << QStringLiteral("is %1 high, it needs %2 at its width %3").arg(size.height()).arg(needed).arg(size.width());
        return out;
    }
    tooSmall(w->minimumSizeHint(), QStringLiteral("minimum size hint"));
    return out;
}

void collect(QWidget *w, QStringList &out)
{
    if (!w->isVisible() || w->objectName().startsWith(QLatin1String("qt_")))
        return;
    const bool button = qobject_cast<QAbstractButton *>(w) != nullptr;
    const bool label = qobject_cast<QLabel *>(w) != nullptr;
    const bool field = isField(w) || qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QTextEdit *>(w);
    const bool leaf = !hasChildWidgets(w);
    bool checked = button || label || field;
    if (!checked && leaf && !qobject_cast<QScrollBar *>(w) && w->minimumSizeHint().isValid())
        checked = true;   // a widget that paints itself
    if (checked) {
        QStringList found = squeezeProblems(w);
        const QString reach = reachProblem(w);
        if (!reach.isEmpty())
            found << reach;
        for (const QString &problem : found)
            out << describe(w) + QLatin1Char(' ') + problem;
    }
    if (field || label)
        return;   // what lies inside a field is the field's own
    if (auto *scroll = qobject_cast<QScrollArea *>(w)) {
        // A page scrolls up and down; content wider than its view means a person has to scroll sideways to read
        // it (or cannot at all), which no page asks of them.
        if (QWidget *content = scroll->widget(); content && content->isVisible() && content->width() > scroll->viewport()->width())
            out << describe(scroll) + QStringLiteral(" scrolls sideways: its content is %1 wide in a view %2 wide")
                                          .arg(content->width()).arg(scroll->viewport()->width());
        if (scroll->widget())
            collect(scroll->widget(), out);
        return;
    }
    for (QObject *child : w->children())
        if (child->isWidgetType() && !static_cast<QWidget *>(child)->isWindow())
            collect(static_cast<QWidget *>(child), out);
}

// A drop-down a screen reader names by what it chooses (its label), its current entry being its value: one whose
// name is empty, or is only its current entry, says nothing of what it is for.
void collectDropDownNames(const QWidget *page, QStringList &out)
{
    for (QComboBox *box : page->findChildren<QComboBox *>()) {
        if (!box->isVisible() || box->window() != page->window())
            continue;
        QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(box);
        if (!reader)
            continue;
        const QString name = reader->text(QAccessible::Name).trimmed();
        const QString value = reader->text(QAccessible::Value).trimmed();
        if (name.isEmpty())
            out << describe(box) + QStringLiteral(" is a drop-down without a name (give it a label: a buddy, a form row "
                                                  "or a caption just before it, or an accessible name)");
        else if (name == box->currentText().trimmed() && box->accessibleName().trimmed().isEmpty())
            out << describe(box) + QStringLiteral(" is a drop-down named by its current entry \"%1\"").arg(name);
        if (value != box->currentText().trimmed() && !box->isEditable())
            out << describe(box) + QStringLiteral(" reads \"%1\" as its value, not its current entry \"%2\"")
                                       .arg(value, box->currentText());
    }
}

} // namespace

namespace SeftaLayoutCheck {

QList<QSize> standardSizes()
{
    return {QSize(1280, 720), QSize(480, 400), QSize(1920, 1080)};
}

void useProgramTheme()
{
    // Readers' names as the program installs them at start-up, before any page is made (a control keeps the reader
    // interface it got first).
    SeftaAccessibility::install();
    // Pages are measured in the program's own fonts and theme, as it starts with them.
    if (SeftaFonts::registered())
        return;
    const QString fontError = SeftaFonts::registerBundled();
    if (!fontError.isEmpty())
        qWarning("%s", qPrintable(fontError));
    SeftaTheme::apply(*qApp);
}

void settle()
{
    for (int i = 0; i < 6; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    QTest::qWait(5);
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

namespace {

QStringList problemsNow(QWidget *page, QSize windowSize)
{
    QStringList out;
    QWidget *window = page->window();
    if (window->size() != windowSize)
        out << QStringLiteral("the window cannot take %1: it stays %2 (its content needs a minimum of %3)")
                   .arg(sizeText(windowSize), sizeText(window->size()), sizeText(window->minimumSizeHint()));
    if (!page->isVisible()) {
        out << describe(page) + QStringLiteral(" is not shown");
        return out;
    }
    collect(page, out);
    collectDropDownNames(page, out);
    return out;
}

} // namespace

QStringList problems(QWidget *page, QSize windowSize)
{
    if (!page)
        return {QStringLiteral("no page to check")};
    // The names screen readers get, as the program installs them at start-up.
    SeftaAccessibility::install();
    QWidget *window = page->window();
    window->resize(windowSize);
    if (!window->isVisible())
        window->show();
    settle();
    QStringList out = problemsNow(page, windowSize);
    // A live list's answer that arrives while the page settles leaves its layout half done for a moment (on a busy
    // machine more often): what is found is looked at again after the page had time to lay itself out, and only what
    // stays is reported. A real fault stays.
    for (int again = 0; again < 3 && !out.isEmpty(); ++again) {
        QTest::qWait(150);
        settle();
        out = problemsNow(page, windowSize);
    }
    return out;
}

QStringList problemsAtStandardSizes(QWidget *page)
{
    QStringList out;
    for (const QSize size : standardSizes())
        for (const QString &problem : problems(page, size))
            out << sizeText(size) + QStringLiteral(": ") + problem;
    return out;
}

} // namespace SeftaLayoutCheck

SeftaLayoutHost::SeftaLayoutHost(QWidget *page, QSize size) : m_page(page)
{
    SeftaLayoutCheck::useProgramTheme();
    m_navigator = new SeftaAppNavigator(nullptr);
    m_navigator->setTransitionsEnabled(false);
    auto *banner = new SeftaConnectionBanner(m_navigator, nullptr);
    m_root = new SeftaRootFrame(banner);
    m_root->resize(size);
    m_navigator->resetTo(page);
    m_root->show();
    SeftaLayoutCheck::settle();
}

SeftaLayoutHost::~SeftaLayoutHost()
{
    delete m_root;
}

QWidget *SeftaLayoutHost::window() const
{
    return m_root;
}
