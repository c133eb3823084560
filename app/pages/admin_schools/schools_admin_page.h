#pragma once

#include "core/sefta_export.h"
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
    QCoro::Task<> _openSchoolDialog(std::optional<QJsonObject> school);
    // Confirmation, then the delete of the school with all its data.
    QCoro::Task<> _deleteSchool(QJsonObject school);
    void _openLinkedSchools(const QJsonObject &school);
    void _openSchoolsPage();

    const QList<QJsonObject> &schools() const { return _schools; }
    SeftaStateView *stateView() const { return _state; }
    QPushButton *addButton() const { return _add; }
    bool isDeleting(const QString &schoolId) const { return _deleting.contains(schoolId); }

private:
    void _subscribe();
    void _render();
    QWidget *_schoolCard(const QJsonObject &school);

    SeftaStateView *_state = nullptr;
    QVBoxLayout *_list = nullptr;
    QPushButton *_add = nullptr;
    QList<QWidget *> _cards;
    QList<QJsonObject> _schools;
    QSet<QString> _deleting;
    StreamSubscription _subscription;
};
