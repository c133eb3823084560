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

    bool isEdit() const { return !_schoolId.isEmpty(); }
    // The logo on show: the picked one, else the stored one unless removed (when it decodes), else none.
    QByteArray shownLogo() const;
    bool isSaving() const { return _saving; }
    SeftaStateView *stateView() const { return _state; }

    QCoro::Task<> _pickLogo();
    void _removeLogo();
    QCoro::Task<> _saveSchool();

private:
    QCoro::Task<> _load();
    void _fill(const QJsonObject &school);
    void _refresh();

    QString _schoolId;
    QString _ownerId;
    QString _ownerName;
    QJsonObject _school;

    SeftaStateView *_state = nullptr;
    QVBoxLayout *_logoSlot = nullptr;
    QLabel *_logo = nullptr;
    QPushButton *_pick = nullptr;
    QPushButton *_remove = nullptr;
    SeftaTextField *_name = nullptr;
    SeftaTextField *_location = nullptr;
    SeftaTextField *_managerName = nullptr;
    SeftaTextField *_managerEmail = nullptr;
    QPlainTextEdit *_note = nullptr;
    QPushButton *_save = nullptr;

    std::optional<QByteArray> _picked;
    QString _storedBase64;
    QString _storedPath;
    bool _logoRemoved = false;
    bool _saving = false;
};
