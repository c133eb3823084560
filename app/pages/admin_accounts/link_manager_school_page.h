#pragma once

#include "core/sefta_export.h"

#include "services/documents/live_stream.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <optional>

class QVBoxLayout;
class SeftaBusyButton;
class SeftaStateView;

// Adds one school to the schools a manager account may act on: the schools follow live, the administrator picks
// one and saves; the server adds the school id and its name to the manager's lists as stored then, as a pair (a school
// linked by someone else meanwhile stays; one already linked changes nothing). No school is removed.
class SEFTA_APP_EXPORT LinkManagerSchoolPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("ربط المدير بمدرسة");

    explicit LinkManagerSchoolPage(const QString &userId, QWidget *parent = nullptr);

    QString managerName() const;
    QStringList currentSchoolIds() const;
    QList<QJsonObject> shownSchools() const { return m_schools; }
    QString chosenSchoolId() const { return m_chosenId; }
    void choose(const QString &schoolId);
    SeftaBusyButton *saveButton() const { return m_save; }
    void showSchools(QList<QJsonObject> schools);
    QCoro::Task<> saveLink();

private:
    QCoro::Task<> loadManager();
    void rebuild();

    QString m_userId;
    std::optional<QJsonObject> m_manager;
    QList<QJsonObject> m_schools;
    QString m_chosenId;
    QString m_chosenName;
    SeftaStateView *m_state = nullptr;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_column = nullptr;
    QVBoxLayout *m_cards = nullptr;
    SeftaBusyButton *m_save = nullptr;
    StreamSubscription m_stream;
};
