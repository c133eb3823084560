#pragma once

#include "core/sefta_export.h"
#include "style/sefta_icons.h"

#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;

// The pieces the owner's ledger pages (teacher salaries, payment registry) share.
namespace OwnerLedgerWidgets {

// A round icon button of a card row, named and with its tooltip.
SEFTA_APP_EXPORT QToolButton *iconButton(SeftaIcon icon, const QString &tooltip, const QString &objectName, QWidget *parent);

// A white card row: a round avatar with the icon, a bold title and a grey subtitle (none when empty), then the
// trailing widgets at the end edge. A tap on the row runs `tap` when given.
class SEFTA_APP_EXPORT RowCard : public QWidget
{
    Q_OBJECT
public:
    RowCard(SeftaIcon icon, const QString &title, const QString &subtitle, QWidget *parent = nullptr);
    void addTrailing(QWidget *widget);
    void setTap(std::function<void()> tap);
    QString title() const;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_title = nullptr;
    QHBoxLayout *m_row = nullptr;
    std::function<void()> m_tap;
};

// The empty notice of a list: an icon over a grey text, in a light box.
SEFTA_APP_EXPORT QWidget *emptyBox(SeftaIcon icon, const QString &text, QWidget *parent);

// A heading of a list section.
SEFTA_APP_EXPORT QLabel *heading(const QString &text, QWidget *parent);

// The floating extended button of a page at its bottom end corner (the bottom left of a right-to-left page), kept
// above the page's message bar while a message shows.
class SEFTA_APP_EXPORT FloatingButton : public QPushButton
{
    Q_OBJECT
public:
    FloatingButton(SeftaIcon icon, const QString &text, const QString &objectName, QWidget *page);
    void place();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// The page's content column, centred and at most 760 px wide, in the frame's scrolling column.
SEFTA_APP_EXPORT QVBoxLayout *centredColumn(QVBoxLayout *frameColumn, QWidget *page, int bottomRoom);

} // namespace OwnerLedgerWidgets
