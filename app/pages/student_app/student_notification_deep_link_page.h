/*
 * Declares the page that loads one event's notice for a student and shows it. Its state is
 * m_loading, m_notice and m_error: load() sets them and the private show() draws them.
 */
#pragma once

#include "core/sefta_export.h"
#include "services/student_app/student_notification_docs.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QWidget>

#include <optional>

class QVBoxLayout;

// The notice of a tapped push ("تفاصيل الإشعار"): the signed-in student's own document of the push's event, marked
// read and shown whole.
class SEFTA_APP_EXPORT StudentNotificationDeepLinkPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("تفاصيل الإشعار");
    static inline const QString notFoundText = QStringLiteral("تعذر العثور على هذا الإشعار.");
    static inline const QString openFailedPrefix = QStringLiteral("تعذر فتح الإشعار: ");

    StudentNotificationDeepLinkPage(const QJsonObject &profile, const QString &eventId, QWidget *parent = nullptr);
    StudentNotificationDeepLinkPage(const QJsonObject &profile, const QString &eventId, StudentNotificationDocs::Backend backend,
                                    QWidget *parent = nullptr);

    bool isLoading() const { return m_loading; }
    // Empty while loading, and afterwards when nothing was found or the documents could not be
    // read.
    const std::optional<QJsonObject> &notice() const { return m_notice; }
    // Can be filled although notice() has a value, when only marking it read failed.
    QString errorText() const { return m_error; }

private:
    QCoro::Task<> load();
    // Hides QWidget::show inside this class. That one is not virtual, so a call through a QWidget
    // pointer still makes the page visible.
    void show();

    QJsonObject m_profile;
    QString m_eventId;
    StudentNotificationDocs::Backend m_backend;
    bool m_loading = true;
    std::optional<QJsonObject> m_notice;
    QString m_error;
    QVBoxLayout *m_column = nullptr;
};
