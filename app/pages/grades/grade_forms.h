#pragma once

#include "core/sefta_export.h"
#include "style/sefta_icons.h"

#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

class SeftaBusyButton;
class SeftaTextField;

// The manager's forms of the grades page: a new grade, a new subject of a grade, and a subject's new name and
// position. Each refuses what cannot be stored with a message on its page, shows a failed write after its prefix,
// and closes itself after a successful save, leaving the message on the page under it.

class SEFTA_APP_EXPORT AddGradePage : public QWidget
{
    Q_OBJECT
public:
    AddGradePage(QString schoolId, QString schoolName, QWidget *parent = nullptr);

    SeftaTextField *nameField() const { return _name; }
    SeftaBusyButton *saveButton() const { return _save; }
    QCoro::Task<> _saveGrade();

private:
    QString _schoolId, _schoolName;
    SeftaTextField *_name = nullptr;
    SeftaBusyButton *_save = nullptr;
};

class SEFTA_APP_EXPORT AddSubjectPage : public QWidget
{
    Q_OBJECT
public:
    AddSubjectPage(QString schoolId, QString schoolName, QString gradeName, QWidget *parent = nullptr);

    SeftaTextField *subjectField() const { return _subject; }
    SeftaTextField *positionField() const { return _position; }
    SeftaBusyButton *saveButton() const { return _save; }
    QCoro::Task<> _saveSubject();

private:
    QString _schoolId, _schoolName, _gradeName;
    SeftaTextField *_subject = nullptr;
    SeftaTextField *_position = nullptr;
    SeftaBusyButton *_save = nullptr;
};

class SEFTA_APP_EXPORT EditSubjectPage : public QWidget
{
    Q_OBJECT
public:
    EditSubjectPage(QString subjectId, QString gradeName, QString oldSubject, int oldPosition, QWidget *parent = nullptr);

    SeftaTextField *subjectField() const { return _subject; }
    SeftaTextField *positionField() const { return _position; }
    SeftaBusyButton *saveButton() const { return _save; }
    QCoro::Task<> _updateSubject();

private:
    QString _subjectId, _gradeName;
    SeftaTextField *_subject = nullptr;
    SeftaTextField *_position = nullptr;
    SeftaBusyButton *_save = nullptr;
};

// Pieces the grades pages share.
namespace GradePageParts {

// A card for the top of a form: an icon, a bold line and a caption under it.
SEFTA_APP_EXPORT QWidget *infoCard(SeftaIcon icon, const QString &title, const QString &caption);
// The position field's text read as a position, or nothing after saying why on the page.
SEFTA_APP_EXPORT bool readPosition(QWidget *page, const QString &typed, int *position);

} // namespace GradePageParts
