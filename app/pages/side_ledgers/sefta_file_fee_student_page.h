#pragma once

#include "core/sefta_export.h"
#include "shell/sefta_app_navigator.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

class QLabel;
class QVBoxLayout;
class SeftaAppBar;
class SeftaFileFeeDialog;

// The file-opening fee of one student as the account card opens it: the file-fee dialog's card on a page of its own.
// When not read-only it first checks that the signed-in user keeps the accounts; a student without a school gets a
// notice instead of the card. While a registration or refund runs neither the back button nor Esc leaves the page;
// "إغلاق" and every success leave it, a success with its message on the page below.
class SEFTA_APP_EXPORT SeftaFileFeeStudentPage : public QWidget, public SeftaBackGuard
{
    Q_OBJECT
public:
    static inline const QString noSchoolMessage = QStringLiteral("الطالب غير مرتبط بمدرسة");

    SeftaFileFeeStudentPage(QString investorKey, bool readOnly, QString schoolId, QString studentId, QString studentName,
                            QWidget *parent = nullptr);

    bool interceptBackRequest() override;
    // The dialog card once it is shown (none while the account check runs, for a student without a school, or after
    // a refused check).
    SeftaFileFeeDialog *dialog() const;
    QLabel *notice() const { return m_notice; }

private:
    QCoro::Task<> start();
    void showNotice(const QString &text);
    void leave(const QString &message);

    QString m_investorKey;
    bool m_readOnly;
    QString m_schoolId;
    QString m_studentId;
    QString m_studentName;
    SeftaAppBar *m_bar = nullptr;
    QVBoxLayout *m_column = nullptr;
    QLabel *m_notice = nullptr;
    QPointer<SeftaFileFeeDialog> m_dialog;
};
