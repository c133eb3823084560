#pragma once

#include "core/sefta_export.h"
#include "style/sefta_icons.h"

#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

class SeftaBusyButton;
class SeftaTextField;
class SeftaStaleNotice;

// The manager's forms of the grades page: a new grade, a new subject of a grade, and a subject's new name and
// position. Each refuses what cannot be stored with a message on its page, shows a failed write after its prefix,
// and closes itself after a successful save, leaving the message on the page under it.

class SEFTA_APP_EXPORT AddGradePage : public QWidget
{
    Q_OBJECT
public:
    AddGradePage(QString schoolId, QString schoolName, QWidget *parent = nullptr);

    SeftaTextField *nameField() const { return m_name; }
    SeftaBusyButton *saveButton() const { return m_save; }
    QCoro::Task<> saveGrade();

private:
    QString m_schoolId, m_schoolName;
    SeftaTextField *m_name = nullptr;
    SeftaBusyButton *m_save = nullptr;
};

class SEFTA_APP_EXPORT AddSubjectPage : public QWidget
{
    Q_OBJECT
public:
    AddSubjectPage(QString schoolId, QString schoolName, QString gradeName, QWidget *parent = nullptr);

    SeftaTextField *subjectField() const { return m_subject; }
    SeftaTextField *positionField() const { return m_position; }
    SeftaBusyButton *saveButton() const { return m_save; }
    QCoro::Task<> saveSubject();

private:
    QString m_schoolId, m_schoolName, m_gradeName;
    SeftaTextField *m_subject = nullptr;
    SeftaTextField *m_position = nullptr;
    SeftaBusyButton *m_save = nullptr;
};

// The edit of a subject row read when the form opened (`read`, the row as stored then): only what the form changed is
// sent; when another manager changed those fields meanwhile the save is refused and a band says so, the typing kept,
// with "إعادة التحميل" to read the row again.
class SEFTA_APP_EXPORT EditSubjectPage : public QWidget
{
    Q_OBJECT
public:
    EditSubjectPage(QString subjectId, QString gradeName, QString oldSubject, int oldPosition, QJsonObject read = {},
                    QWidget *parent = nullptr);

    SeftaTextField *subjectField() const { return m_subject; }
    SeftaTextField *positionField() const { return m_position; }
    SeftaBusyButton *saveButton() const { return m_save; }
    SeftaStaleNotice *staleNotice() const { return m_stale; }
    QCoro::Task<> updateSubject();
    QCoro::Task<> reloadSubject();

private:
    QString m_subjectId, m_gradeName;
    QJsonObject m_read;
    QString m_shownSubject, m_shownPosition;
    SeftaTextField *m_subject = nullptr;
    SeftaTextField *m_position = nullptr;
    SeftaBusyButton *m_save = nullptr;
    SeftaStaleNotice *m_stale = nullptr;
};

// Pieces the grades pages share.
namespace GradePageParts {

// A card for the top of a form: an icon, a bold line and a caption under it.
SEFTA_APP_EXPORT QWidget *infoCard(SeftaIcon icon, const QString &title, const QString &caption);
// The position field's text read as a position, or nothing after saying why on the page.
SEFTA_APP_EXPORT bool readPosition(QWidget *page, const QString &typed, int *position);

} // namespace GradePageParts
