#pragma once

#include "core/sefta_export.h"

#include "services/updates/sefta_release.h"
#include "services/updates/sefta_update_channel.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

// Publishes, reads, compares and installs releases of the desktop program. Each platform has its own release record
// (SeftaUpdateChannel); this program reads and publishes the one of the platform it was built for.
class SEFTA_APP_EXPORT SeftaUpdateService
{
public:
    static inline const QString versionMessage = QStringLiteral("رقم الإصدار يجب أن يكون مثل 1.0.1");
    static inline const QString emptyInstallerMessage = QStringLiteral("ملف التثبيت فارغ.");
    static inline const QString unsignedInstallerMessage =
        QStringLiteral("ملف التثبيت غير موقّع بمفتاح الناشر الذي يثق به البرنامج، فلن يقبله أي جهاز.");

    // The published release of this platform, or none (no record, a soft-deleted one, or one without a version or an
    // address). Read through the release procedure, which answers signed-out callers too. Read errors are raised.
    static QCoro::Task<std::optional<SeftaRelease>> latestRelease();
    // The running version: the application version up to the first "+" ("1.0.36+61" gives 1.0.36).
    static QString currentVersion();
    // The latest release when it is newer than the running version (never a downgrade). Raises when the running
    // version is unknown.
    static QCoro::Task<std::optional<SeftaRelease>> availableUpdate();

    // Negative, 0 or positive as version a is lower than, equal to or higher than b: the text before the first "+",
    // split at ".", each piece a whole number (anything else counts 0), missing pieces 0.
    static int compareVersions(const QString &a, const QString &b);
    // The version the publishing page suggests: the running version with its third number one higher.
    static QString suggestedNextVersion(const QString &current);
    // Whether the trimmed text is three groups of the digits 0-9 joined by dots.
    static bool isReleaseVersion(const QString &version);

    // Validates (the version, a non-empty installer signed with the key this build trusts), uploads the installer to
    // the bucket (replacing an object of the same version), then writes the platform's release record (merging) and
    // answers the published release. Nothing is uploaded or written when the validation fails; the record is not
    // written when the upload fails.
    static QCoro::Task<SeftaRelease> publishRelease(QByteArray installer, bool mandatory, QString notes, QString version);

    // Downloads, verifies and starts the release's installer, then ends the program (SeftaWindowsUpdateRunner).
    static QCoro::Task<> install(SeftaRelease release, std::function<void(double)> progress);
};
