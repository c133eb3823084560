#pragma once

#include "core/sefta_export.h"

#include "services/updates/sefta_release.h"
#include "services/updates/sefta_update_channel.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class SeftaBusyButton;

// The system administrator's page for publishing a new version of the desktop program: the signed installer (made by
// scripts/sign-release from a built tree), the version (the running one with its third number one higher is
// suggested), the notes and whether the release is mandatory. Publishing stores the installer and the release record
// of this platform; every running copy offers it at its next start.
class SEFTA_APP_EXPORT SystemUpdateManagementPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("تحديث تطبيق الحاسوب");

    struct PickedFile
    {
        QString name;
        QByteArray bytes;
    };
    // Asks for one installer file (limited to the channel's extension) and reads it; none when cancelled. Raises a
    // SeftaError when the chosen file cannot be read.
    using PickFile = std::function<std::optional<PickedFile>(QWidget *page, const SeftaUpdateChannel &channel)>;
    using Publish = std::function<QCoro::Task<SeftaRelease>(QByteArray installer, bool mandatory, QString notes, QString version)>;

    struct Services
    {
        PickFile pickFile;   // the system's open-file dialog when empty
        Publish publish;     // the update service's publishRelease when empty
        std::function<QString()> currentVersion;  // the update service's currentVersion when empty
    };

    explicit SystemUpdateManagementPage(QWidget *parent = nullptr);
    explicit SystemUpdateManagementPage(Services services, QWidget *parent = nullptr);

    QLineEdit *versionField() const { return m_version; }
    QPlainTextEdit *notesField() const { return m_notes; }
    QCheckBox *mandatorySwitch() const { return m_mandatory; }
    QPushButton *fileButton() const { return m_file; }
    SeftaBusyButton *publishButton() const { return m_publish; }
    std::optional<PickedFile> pickedFile() const { return m_picked; }
    QString fileButtonText() const;

    // The file button's work and the publish button's work.
    void pickInstaller();
    QCoro::Task<> publish();

    static std::optional<PickedFile> pickWithDialog(QWidget *page, const SeftaUpdateChannel &channel);

private:
    void refreshFileButton();

    Services m_services;
    SeftaUpdateChannel m_channel;
    QLineEdit *m_version = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    QCheckBox *m_mandatory = nullptr;
    QPushButton *m_file = nullptr;
    SeftaBusyButton *m_publish = nullptr;
    std::optional<PickedFile> m_picked;
};
