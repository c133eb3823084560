#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

class QCheckBox;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class SeftaStateView;

// What the linked schools page shows: every school, the group's root and the ticked members.
struct SEFTA_APP_EXPORT LinkedSchoolsState
{
    bool loading = true;
    bool saving = false;
    QString rootId;
    QString rootName;
    QList<QJsonObject> schools;  // by display name, character code by character code
    QStringList ticked;          // insertion order, each id once

    bool isTicked(const QString &id) const { return ticked.contains(id); }
    void tick(const QString &id, bool on);
    // A school of another group: it names a root other than this group's that exists among the schools.
    bool belongsToAnotherGroup(const QJsonObject &school) const;
    // "مرتبطة حالياً بمجموعة: <name>", or "مرتبطة بمجموعة مدارس أخرى" without a root name.
    static QString groupHint(const QJsonObject &school);
};

// The system administrator's page of one school's group of linked schools: tick the members and save, or dissolve the
// group. The rules and the writes are the server's (LinkedSchoolsService); the page shows every school.
class SEFTA_APP_EXPORT LinkedSchoolsManagementPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("المدارس المرتبطة");

    LinkedSchoolsManagementPage(QString schoolId, QString schoolName, QWidget *parent = nullptr);

    const LinkedSchoolsState &state() const { return _s; }
    SeftaStateView *stateView() const { return _view; }
    QCheckBox *checkBoxFor(const QString &schoolId) const;
    QPushButton *saveButton() const { return _saveButton; }
    QPushButton *clearButton() const { return _clearButton; }
    QToolButton *refreshButton() const { return _refreshButton; }

    QCoro::Task<> _load();
    QCoro::Task<> _save();
    QCoro::Task<> _clearGroup();

private:
    void _render();
    void _updateControls();

    QString _schoolId;
    QString _schoolName;
    LinkedSchoolsState _s;
    SeftaStateView *_view = nullptr;
    QVBoxLayout *_list = nullptr;
    QList<QWidget *> _rows;
    QToolButton *_refreshButton = nullptr;
    QPushButton *_saveButton = nullptr;
    QPushButton *_clearButton = nullptr;
};
