#pragma once

#include "core/sefta_export.h"
#include "shell/routes/admin_routes.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class SeftaStateView;
class SeftaTextField;

// A full page that creates a school or edits one: its logo (picked with the system's file dialog, scaled to at most
// 1000 pixels wide and kept in the record as JPEG in Base64), its name and location, its manager's name and e-mail, a
// note, and the account that saved it. Closes itself with true after a successful save.
class SEFTA_APP_EXPORT AddSchoolPage : public QWidget
{
    Q_OBJECT
public:
    explicit AddSchoolPage(SeftaAdminRoutes::SchoolFormArgs args, QWidget *parent = nullptr);

    bool isEdit() const { return !m_schoolId.isEmpty(); }
    // The logo on show: the picked one, else the stored one unless removed (when it decodes), else none.
    QByteArray shownLogo() const;
    bool isSaving() const { return m_saving; }
    SeftaStateView *stateView() const { return m_state; }

    QCoro::Task<> pickLogo();
    void removeLogo();
    QCoro::Task<> saveSchool();

private:
    QCoro::Task<> load();
    void fill(const QJsonObject &school);
    void refresh();

    QString m_schoolId;
    QString m_ownerId;
    QString m_ownerName;
    QJsonObject m_school;

    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_logoSlot = nullptr;
    QLabel *m_logo = nullptr;
    QPushButton *m_pick = nullptr;
    QPushButton *m_remove = nullptr;
    SeftaTextField *m_name = nullptr;
    SeftaTextField *m_location = nullptr;
    SeftaTextField *m_managerName = nullptr;
    SeftaTextField *m_managerEmail = nullptr;
    QPlainTextEdit *m_note = nullptr;
    QPushButton *m_save = nullptr;

    std::optional<QByteArray> m_picked;
    QString m_storedBase64;
    QString m_storedPath;
    bool m_logoRemoved = false;
    bool m_saving = false;
};
