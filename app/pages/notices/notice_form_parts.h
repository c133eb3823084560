#pragma once

#include "services/documents/live_stream.h"
#include "services/notices/manager_notices.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QComboBox;
class QHBoxLayout;
class QObject;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The pieces the notice forms share: a labelled drop-down over a live list, its thin loading bar, filling it with the
// stored choice kept only while it is among the items, and the page's centred column.
namespace NoticeFormParts {

QProgressBar *thinProgress(QWidget *parent, const QString &name);
// The label above the box (and a loading bar below it when asked for); the box is handed back.
QWidget *selector(QWidget *parent, const QString &label, const QString &name, QComboBox **box, QProgressBar **progress = nullptr);
void fill(QComboBox *box, const QList<ManagerNotices::Item> &items, const std::optional<QString> &selected);
// A column at most 760 px wide in the middle of the frame's column; handed back.
QVBoxLayout *centredColumn(QVBoxLayout *frameColumn);

// The notice's own fields under the choices: its title, its text (six lines high) and the filled send button, added
// to the form's column in that order. The page connects the button itself.
struct MessageFields {
    QLineEdit *title = nullptr;
    QPlainTextEdit *body = nullptr;
    QPushButton *send = nullptr;
};
MessageFields messageFields(QWidget *form, QVBoxLayout *formColumn, const QString &sendText);

// Two targets as one segmented control: both checkable and outlined, one checked at a time (their group belongs to
// `owner`), side by side in the returned row.
QHBoxLayout *segments(QObject *owner, QPushButton *first, QPushButton *second);

// The live lists a notice form chooses from: these schools, and the students of one school.
LiveStream<QList<QJsonObject>> schoolsStream(QStringList schoolIds);
LiveStream<QList<QJsonObject>> schoolStudentsStream(QString schoolId);
// The students of a grade (its name trimmed), none when no grade is chosen.
QList<QJsonObject> studentsOfGrade(const QList<QJsonObject> &students, const std::optional<QString> &grade);
// The student of this document id among them, none when it is not (or none is chosen).
std::optional<QJsonObject> studentById(const QList<QJsonObject> &students, const std::optional<QString> &studentId);

} // namespace NoticeFormParts
