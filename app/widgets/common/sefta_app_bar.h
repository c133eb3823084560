#pragma once

#include "core/sefta_export.h"
#include "style/sefta_icons.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QToolButton;

// The bar at the top of a page: the centred title (21 px, extra bold, near black) on the page colour (or transparent),
// with no elevation, and a back button at the start edge while the page can be left (the navigator has a page under
// it). The back button makes the same back request as Esc.
class SEFTA_APP_EXPORT SeftaAppBar : public QWidget
{
    Q_OBJECT
public:
    explicit SeftaAppBar(const QString &title, QWidget *parent = nullptr);

    QString title() const;
    void setTitle(const QString &title);
    // A transparent bar lets the page's own colour show through.
    void setTransparent(bool transparent);
    // The colour of the title and the back arrow (near black by default; white over a dark page such as a camera view).
    void setForeground(const QColor &colour);
    QColor foreground() const { return m_foreground; }
    // Shows the back button whenever the page is not the navigator's root (the default); false hides it always.
    void setAutomaticBackButton(bool automatic);
    bool isBackButtonShown() const;
    QToolButton *backButton() const { return m_back; }
    // A round icon button at the end edge of the bar (the left in right-to-left pages), named and with its tooltip
    // read out as its accessible name; several stand side by side, the first one at the edge.
    QToolButton *addEndAction(SeftaIcon icon, const QString &tooltip, const QString &objectName);
    // Places a button made elsewhere among the end actions (styled like them); while it is hidden it takes no room.
    void addEndButton(QToolButton *button);
    // The end actions still alive, in the order added.
    QList<QToolButton *> endActions() const;

protected:
    // How the end actions are laid out: button and icon size, the room to the edge and between buttons, and whether
    // the first one added sits at the edge (page bars) or nearest the title (home bars). The title keeps the same room
    // on both sides, so it stays centred.
    struct EndActionStyle {
        int button = 44;
        int icon = 24;
        int edge = 6;
        int gap = 0;
        bool firstAtEdge = true;
    };
    void setEndActionStyle(const EndActionStyle &style);

    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateBackButton();
    void placeChildren();
    void styleEndAction(QToolButton *button) const;

    QLabel *m_title = nullptr;
    QToolButton *m_back = nullptr;
    QList<QPointer<QToolButton>> m_endActions;
    EndActionStyle m_endStyle;
    QColor m_foreground;
    bool m_transparent = false;
    bool m_automaticBack = true;
};
