#pragma once

#include "core/sefta_export.h"
#include "style/sefta_icons.h"
#include "style/sefta_tuition_palettes.h"

#include <QColor>
#include <QList>
#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;
class SeftaAppBar;
class SeftaSheet;

// Cards in rows of equal width: the number of columns follows the available width, 14 px between cards both ways;
// a row is as high as its highest card.
class SEFTA_APP_EXPORT TuitionCardGrid : public QWidget
{
    Q_OBJECT
public:
    explicit TuitionCardGrid(std::function<int(int)> columnsForWidth, QWidget *parent = nullptr);
    void addCard(QWidget *card);
    void clear();
    QList<QWidget *> cards() const { return m_cards; }
    int columnsAt(int width) const { return std::max(1, m_columns(width)); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    static constexpr int gap = 14;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int place(int width, bool apply) const;
    std::function<int(int)> m_columns;
    QList<QWidget *> m_cards;
};

// One of several children shown at a time, the others hidden (unlike a stacked widget, the height follows the child
// shown, word-wrapped texts included).
class SEFTA_APP_EXPORT TuitionSwitch : public QWidget
{
    Q_OBJECT
public:
    explicit TuitionSwitch(QWidget *parent = nullptr);
    int addWidget(QWidget *child);
    void setCurrentIndex(int index);
    int currentIndex() const { return m_current; }

private:
    QList<QWidget *> m_children;
    int m_current = -1;
};

// A white rounded card that opens something: an icon in a square tinted with the accent, the title (bold, two lines at
// most) over the subtitle (grey, two lines at most) and a chevron towards the end edge. The whole card is the button.
class SEFTA_APP_EXPORT TuitionChoiceCard : public QWidget
{
    Q_OBJECT
public:
    TuitionChoiceCard(const QColor &accent, SeftaIcon icon, const QString &title, const QString &subtitle,
                      std::function<void()> onTap, int minimumHeight = 112, QWidget *parent = nullptr);
    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }
    void activate();
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return QSize(320, heightForWidth(320)); }
    QSize minimumSizeHint() const override { return QSize(200, m_minimumHeight); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QColor m_accent;
    SeftaIcon m_icon;
    QString m_title;
    QString m_subtitle;
    std::function<void()> m_onTap;
    int m_minimumHeight;
};

// One line of an account: the label, ": " and the value in bold (in the colour given, else the text colour), the value
// struck through with a red line when `struck`.
SEFTA_APP_EXPORT QLabel *tuitionMoneyLabel(const QString &label, const QString &value, const QColor &colour = {},
                                           bool struck = false, QWidget *parent = nullptr);

// A round action button at the end edge of a page's app bar (kept in place when the bar is resized).
SEFTA_APP_EXPORT QToolButton *tuitionBarAction(SeftaAppBar *bar, SeftaIcon icon, const QString &tooltip, const QString &objectName);

// The tuition pages' push buttons: filled in `fill` with white text (greyed while disabled), or outlined on white.
SEFTA_APP_EXPORT SeftaSheet tuitionButtonSheet(bool filled, QRgb fill = SeftaTuitionPalette::accent);
