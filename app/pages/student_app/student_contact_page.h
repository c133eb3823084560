#pragma once

#include "core/sefta_export.h"
#include "services/student_app/school_contact.h"
#include "style/sefta_icons.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QUrl>
#include <QWidget>

class QVBoxLayout;

// How a student or parent reaches the school ("حول مدرستنا"): the accounts and registration number and the
// administration number, each with a call and a WhatsApp button.
class SEFTA_APP_EXPORT StudentContactPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("حول مدرستنا");
    static inline const QString noPhonesText = QStringLiteral("لم تضف المدرسة أرقام التواصل بعد");
    static inline const QString loadFailedPrefix = QStringLiteral("تعذر تحميل معلومات المدرسة: ");
    static inline const QString openFailedText = QStringLiteral("تعذر فتح التطبيق المطلوب");

    StudentContactPage(const QString &schoolId, const QString &studentId, QWidget *parent = nullptr);
    StudentContactPage(const QString &schoolId, const QString &studentId, SchoolContact::Sources sources, QWidget *parent = nullptr);

    bool isLoading() const { return m_loading; }
    // The school shown (with _resolvedSchoolId), empty when none could be told.
    const QJsonObject &school() const { return m_school; }
    // Opens a link as the call and WhatsApp buttons do.
    QCoro::Task<> openLink(QUrl url);

private:
    QCoro::Task<> load();
    QWidget *contactCard(const QString &heading, SeftaIcon icon, const QColor &colour, const QString &phone);

    QString m_schoolId;
    QString m_studentId;
    SchoolContact::Sources m_sources;
    bool m_loading = true;
    QJsonObject m_school;
    QVBoxLayout *m_column = nullptr;
};
