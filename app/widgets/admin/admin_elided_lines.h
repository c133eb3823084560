#pragma once

#include "core/sefta_export.h"

#include <QString>
#include <QWidget>

// A card's short text of a few lines, one for each of its line breaks' parts: a part wider than the widget ends in an
// ellipsis (a long username cannot widen its card past a narrow window), what lies beyond the last line joins it,
// and the whole text is the widget's tooltip.
class SEFTA_APP_EXPORT AdminElidedLines : public QWidget
{
    Q_OBJECT
public:
    explicit AdminElidedLines(const QString &text = {}, int maxLines = 3, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    // The parts as shown, before any ellipsis.
    QStringList lines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    int m_maxLines;
};
