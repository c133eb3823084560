#pragma once

#include "core/sefta_export.h"

#include <QIcon>
#include <QLabel>
#include <QWidget>

#include <functional>

// Small screen elements of the PDF pages: their icons and a one-line title that ends in an ellipsis when it is too
// long. The pages' frame and message bar are the page kit's (widgets/common).
namespace SeftaPdfIcons {
SEFTA_APP_EXPORT QIcon print();
SEFTA_APP_EXPORT QIcon download();
SEFTA_APP_EXPORT QIcon share();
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
    QProgressBar *m_bar = nullptr;
};
