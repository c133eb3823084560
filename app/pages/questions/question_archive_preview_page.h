#pragma once

#include "core/sefta_export.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QWidget>

class ArchivePageView;
class QLabel;
class QHBoxLayout;
class QToolButton;

// The pages of one archived exam, one at a time with their thumbnails, and their printing: a PDF of one A4 page per
// image handed to the program's PDF preview (print and save). Images are read only from the media service's own
// addresses; one that cannot be read shows a sign in its place.
class SEFTA_APP_EXPORT QuestionArchivePreviewPage : public QWidget
{
    Q_OBJECT
public:
    QuestionArchivePreviewPage(QJsonObject period, QString teacherName, QString subjectName, QWidget *parent = nullptr);

    int currentIndex() const { return m_index; }
    int pageCount() const { return int(m_images.size()); }
    void showPage(int index);
    ArchivePageView *pageView() const { return m_image; }
    QCoro::Task<> printExam();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> loadImage(int index);
    void drawCurrent();

    QJsonObject m_period;
    QString m_teacherName;
    QString m_subjectName;
    QString m_year;
    QString m_exam;
    QList<QJsonObject> m_images;
    QHash<int, QImage> m_loaded;
    QHash<int, bool> m_failed;
    int m_index = 0;
    bool m_printing = false;
    QLabel *m_position = nullptr;
    ArchivePageView *m_image = nullptr;
    QList<QToolButton *> m_thumbs;
    QToolButton *m_print = nullptr;
};
