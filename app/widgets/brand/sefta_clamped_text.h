#pragma once

#include "core/sefta_export.h"

#include <QWidget>

// Text wrapped to the available width and cut after a number of lines, the last line ending in an ellipsis when the
// text goes on. Laid out in the widget's direction (right to left in the program).
class SEFTA_APP_EXPORT SeftaClampedText : public QWidget
{
    Q_OBJECT
public:
    explicit SeftaClampedText(const QString &text = {}, int maxLines = 2, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    int maxLines() const { return m_maxLines; }
    void setMaxLines(int maxLines);
    void setColor(const QColor &color);
    // Line height as a multiple of the font size (as in "line height 1.65"); 0 keeps the font's natural spacing.
    void setLineHeight(double factor);

    // How many lines the text needs at a width, counted up to one past the lines shown (which says it is cut there),
    // and whether it is cut there. Only the lines shown and the one after them are ever laid out.
    int lineCountAt(int width) const;
    bool isTruncatedAt(int width) const { return lineCountAt(width) > m_maxLines; }
    bool isTruncated() const { return isTruncatedAt(width()); }
    // The text shown on each line at a width (the last one with its ellipsis when cut).
    QStringList visibleLinesAt(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    double lineStep() const;

    QString m_text;
    int m_maxLines;
    double m_lineHeight = 0.0;
    QColor m_color;
};
