#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QWidget>

class QLabel;
class QProgressBar;
class QVBoxLayout;

// One notice shown whole: its icon and title, the subject (when asked for), the message with its links, an attached
// image (when asked for), the sender and the date. The student's notice sheet and the page a tapped push opens
// both show a notice through it.
class SEFTA_APP_EXPORT StudentNoticeDetails : public QWidget
{
    Q_OBJECT
public:
    enum class Sender {
        AdministrationWhenEmpty,  // "الإدارة" when sentByName is missing or blank
        TeacherByRole,            // a missing sentByName is "المدرس" for a teacher's notice
    };
    struct Options
    {
        bool showSubject = false;
        bool showImage = false;
        Sender sender = Sender::AdministrationWhenEmpty;
    };
    static inline const QString noTextText = QStringLiteral("لا يوجد نص للإشعار.");
    static inline const QString imageFailedText = QStringLiteral("تعذر تحميل الصورة");
    static inline const QString imageUnreadableText = QStringLiteral("تعذر عرض الصورة");
    static inline const QString imageLabel = QStringLiteral("الصورة المرفقة بالتبليغ");

    StudentNoticeDetails(const QJsonObject &notice, Options options, QWidget *parent = nullptr);

    // The column the caller adds its own actions to (the sheet's payments button).
    QVBoxLayout *column() const { return m_column; }
    // The image area, when the options ask for one: a thin progress bar until the bytes arrive or fail.
    void setImage(const QByteArray &bytes);
    void setImageFailed();

private:
    QVBoxLayout *m_column = nullptr;
    QWidget *m_imageArea = nullptr;
    QProgressBar *m_imageProgress = nullptr;
    QLabel *m_image = nullptr;
};
