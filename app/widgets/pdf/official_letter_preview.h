#pragma once

#include "core/sefta_export.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <QWidget>

class QPainter;
class QProgressBar;

// The live preview of an official letter: a portrait A4 card (1 : 1.414) with the school's template stretched over
// it and the letter's subject, date, message and signature laid on top, as the printed letter will show them.
class SEFTA_APP_EXPORT OfficialLetterPreview : public QWidget
{
    Q_OBJECT
public:
    explicit OfficialLetterPreview(QWidget *parent = nullptr);

    void setLoading();
    void setBackground(const QImage &image);
    void setFailed();
    void setLetter(const QString &subject, const QString &message, const QString &manager, const QString &date);

    // What the card shows, placeholders included.
    QString subjectLine() const;
    QString dateLine() const;
    QString messageText() const;
    QString signatureText() const;
    bool isLoading() const { return m_state == State::Loading; }
    bool hasFailed() const { return m_state == State::Failed; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // Where the card lays its text, in widget coordinates: the column (the printed letter's margins as shares of
    // the card) and the boxes of the subject, the date, the message and the signature within it.
    struct Boxes {
        QRectF subject, date, message, signature;
    };
    QRectF textColumn() const;
    Boxes textBoxes() const;

    static inline const QString failedText = QStringLiteral("تعذر تحميل قالب المدرسة");

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    Boxes layoutBoxes(QPainter *painter);

    enum class State { Loading, Ready, Failed };
    State m_state = State::Loading;
    QImage m_background;
    QString m_subject, m_message, m_manager, m_date;
    QProgressBar *m_spinner = nullptr;
};
