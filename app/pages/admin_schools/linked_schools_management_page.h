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
class SeftaStaleNotice;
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
    QStringList read;            // the members as read (the root first): the save sends what the ticks changed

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

    const LinkedSchoolsState &state() const { return m_s; }
    SeftaStateView *stateView() const { return m_view; }
    QCheckBox *checkBoxFor(const QString &schoolId) const;
    QPushButton *saveButton() const { return m_saveButton; }
    QPushButton *clearButton() const { return m_clearButton; }
    QToolButton *refreshButton() const { return m_refreshButton; }
    SeftaStaleNotice *staleNotice() const { return m_stale; }

    // Reads every school and the group. keepChanges: the schools the page ticked and unticked since its last read
    // keep their ticks on the group read anew (the stale band's reload); otherwise the ticks are the stored group.
    QCoro::Task<> load(bool keepChanges = false);
    QCoro::Task<> save();
    QCoro::Task<> clearGroup();

private:
    void renderContent();
    void updateControls();

    QString m_schoolId;
    QString m_schoolName;
    LinkedSchoolsState m_s;
    SeftaStateView *m_view = nullptr;
    SeftaStaleNotice *m_stale = nullptr;
    QVBoxLayout *m_list = nullptr;
    QList<QWidget *> m_rows;
    QToolButton *m_refreshButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_clearButton = nullptr;
};
