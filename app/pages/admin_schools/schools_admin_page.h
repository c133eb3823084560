#pragma once

#include "core/sefta_export.h"
#include "pages/admin_schools/admin_schools_parts.h"
#include "services/documents/live_stream.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class QPushButton;
class QVBoxLayout;
class SeftaStateView;

// The system administrator's register of every school, live and newest first: add a school, edit its identity and
// contact fields in a dialog, open its group of linked schools, and delete it with all its data (one procedure on the
// server, in one transaction). Its app bar also opens the schools page, which leads on to each school's grade levels.
class SEFTA_APP_EXPORT SchoolsAdminPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("إدارة المدارس");

    explicit SchoolsAdminPage(QWidget *parent = nullptr);

    // The card's subtitle: the location and "مدارس مرتبطة: N" (other members of its group), joined by " • ".
    static QString subtitleOf(const QJsonObject &school);

    // The dialog of a new school (none) or of the given one; completes when it is closed and the write has finished.
    QCoro::Task<> openSchoolDialog(std::optional<QJsonObject> school);
    // Confirmation, then the delete of the school with all its data.
    QCoro::Task<> deleteSchool(QJsonObject school);
    void openLinkedSchools(const QJsonObject &school);
    void openSchoolsPage();

    const QList<QJsonObject> &schools() const { return m_schools; }
    SeftaStateView *stateView() const { return m_state; }
    QPushButton *addButton() const { return m_add; }
    bool isDeleting(const QString &schoolId) const { return m_deleting.contains(schoolId); }

private:
    void subscribe();
    void renderContent();
    QWidget *schoolCard(const QJsonObject &school);

    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_list = nullptr;
    QPushButton *m_add = nullptr;
    // The cards shown: a school unchanged since the last list keeps its card.
    AdminSchoolsParts::SchoolCards m_cards;
    QList<QJsonObject> m_schools;
    QSet<QString> m_deleting;
    StreamSubscription m_subscription;
};
