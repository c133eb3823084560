#pragma once

#include "core/sefta_export.h"

#include <QIcon>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <functional>

// Small screen elements of the PDF pages: their icons, a one-line title that ends in an ellipsis when it is too long,
// and a message bar at the bottom of a page.
namespace SeftaPdfIcons {
SEFTA_APP_EXPORT QIcon print();
SEFTA_APP_EXPORT QIcon download();
SEFTA_APP_EXPORT QIcon back();
SEFTA_APP_EXPORT QIcon pdf();
} // namespace SeftaPdfIcons

class SEFTA_APP_EXPORT SeftaElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit SeftaElidedLabel(const QString &text = {}, QWidget *parent = nullptr);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class SEFTA_APP_EXPORT SeftaPdfMessageBar : public QLabel
{
    Q_OBJECT
public:
    explicit SeftaPdfMessageBar(QWidget *parent = nullptr);
    // Shows the text for the given time, replacing whatever was shown (and dropping what was queued).
    void showMessage(const QString &text, int milliseconds = 4000);
    // Shows the text after the messages shown or queued before it, or at once when none is shown.
    void queueMessage(const QString &text, int milliseconds = 4000);
    // Every text shown so far, oldest first (what a test reads).
    const QStringList &history() const { return _history; }

private:
    void next();

    QTimer _timer;
    QList<QPair<QString, int>> _queue;
    QStringList _history;
};

// The title bar of the PDF pages: the title centred and bold on a light band.
SEFTA_APP_EXPORT QLabel *seftaPdfTitleBar(const QString &text, QWidget *parent);

// The frame every PDF page shares: its bar on top, the body taking the room, a message bar at the bottom (returned).
SEFTA_APP_EXPORT SeftaPdfMessageBar *seftaPdfPageFrame(QWidget *page, QWidget *top, QWidget *body);

class QProgressBar;

// Shown while a PDF is being prepared for upload: "جاري تجهيز ملف PDF..." over a bar that follows the worker's
// progress. Pass progressCallback() to SchoolPdfUpload::prepare; it does nothing once the widget is gone.
class SEFTA_APP_EXPORT SchoolPdfPreparationProgress : public QWidget
{
    Q_OBJECT
public:
    explicit SchoolPdfPreparationProgress(QWidget *parent = nullptr);
    void setPercent(int percent);
    int percent() const;
    std::function<void(int)> progressCallback();

private:
    QProgressBar *_bar = nullptr;
};
