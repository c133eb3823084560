#pragma once

#include "core/sefta_export.h"

#include <QJsonValue>
#include <QWidget>

// A score over its full mark as a small vertical fraction: the score (heavy), a line in the primary colour, the full
// mark; "—" for a missing value. Its accessible name reads "7 من 10".
class SEFTA_APP_EXPORT QuizFraction : public QWidget
{
    Q_OBJECT
public:
    QuizFraction(const QJsonValue &score, const QJsonValue &maxScore, QWidget *parent = nullptr);
    QString scoreText() const { return m_score; }
    QString maxText() const { return m_max; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_score;
    QString m_max;
};
