#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SeftaModal;

// The accounts department's transport fees, three pages deep: its schools, the grades of one school that have
// transport subscribers, and the subscribers of one grade by section, each with a dialog that stores the fee.

// The owner's schools, one card each (no search).
class SEFTA_APP_EXPORT TransportFeesPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString noSchools = QStringLiteral("لا توجد مدارس مرتبطة بهذا الحساب");
    explicit TransportFeesPage(const QList<QJsonObject> &schools, QWidget *parent = nullptr);
    QStringList cardTitles() const { return m_titles; }
    // What a tap on the card of this school opens.
    void openSchool(int index);

private:
    QList<QJsonObject> m_schools;
    QStringList m_titles;
};

// The shared part of the two lists of one school: the live assignments of the school, rebuilt on every emission.
class SEFTA_APP_EXPORT TransportFeesListPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString loadError = QStringLiteral("تعذر تحميل طلاب النقل: ");
    QString stateText() const { return m_state; }
    QStringList cardTitles() const { return m_titles; }
    // Shows these assignments as a stream emission would (screenshots and tests of the grouping).
    void showAssignments(const QList<QJsonObject> &assignments);

signals:
    void rebuilt();

protected:
    TransportFeesListPage(const QString &title, QString schoolId, QWidget *parent);
    virtual void fill(QVBoxLayout *column, QWidget *content, const QList<QJsonObject> &assignments) = 0;
    void showError(const QString &text);
    // Starts the live list (the subclass calls it once its own state is set).
    void follow();

    QString m_schoolId;
    QString m_state;
    QStringList m_titles;

private:
    QVBoxLayout *freshColumn();
    QVBoxLayout *m_host = nullptr;
    QWidget *m_content = nullptr;
    StreamSubscription m_sub;
};

// The grades of one school that have transport subscribers, in the academic order.
class SEFTA_APP_EXPORT TransportStudentsFeesPage : public TransportFeesListPage
{
    Q_OBJECT
public:
    static inline const QString noSubscribers = QStringLiteral("لا يوجد طلاب مشتركين بالنقل في هذه المدرسة.");
    TransportStudentsFeesPage(QString schoolId, QString schoolName, QWidget *parent = nullptr);
    QStringList grades() const { return m_grades; }
    void openGrade(const QString &grade);

protected:
    void fill(QVBoxLayout *column, QWidget *content, const QList<QJsonObject> &assignments) override;

private:
    QStringList m_grades;
};

// The subscribers of one grade grouped by section, each a card that opens the fee dialog.
class SEFTA_APP_EXPORT TransportGradeStudentsFeesPage : public TransportFeesListPage
{
    Q_OBJECT
public:
    static inline const QString noStudents = QStringLiteral("لا يوجد طلاب في هذا الصف.");
    TransportGradeStudentsFeesPage(QString schoolId, QString grade, QWidget *parent = nullptr);
    QStringList headings() const { return m_headings; }
    // "number. name — fee line" of every card, in order.
    QStringList cardLines() const { return m_lines; }
    // The fee dialog of a shown student (by document id); none when not shown.
    SeftaModal *openStudent(const QString &studentId);

protected:
    void fill(QVBoxLayout *column, QWidget *content, const QList<QJsonObject> &assignments) override;

private:
    QString m_grade;
    QStringList m_headings;
    QStringList m_lines;
    QList<QJsonObject> m_shown;
};

// The fee of one student: the amount field (text as stored, or empty) and save; while saving both buttons are
// disabled. A refused amount or a failed save keeps the dialog open with the typed text.
class SEFTA_APP_EXPORT TransportFeeEditDialog : public QWidget
{
    Q_OBJECT
public:
    static inline const QString invalidAmount = QStringLiteral("أدخل قيمة صحيحة");
    static inline const QString saveFailed = QStringLiteral("تعذر حفظ أجور النقل: ");
    TransportFeeEditDialog(QString studentId, const QString &studentName, const QJsonValue &currentFee, QWidget *parent = nullptr);
    static SeftaModal *open(QWidget *context, const QString &studentId, const QString &studentName, const QJsonValue &currentFee);
    QLineEdit *amountField() const { return m_amount; }
    bool saving() const { return m_saving; }
    QString messageText() const;
    QCoro::Task<> save();

signals:
    void saved();

private:
    void setSaving(bool saving);
    QString m_studentId;
    QLineEdit *m_amount = nullptr;
    QLabel *m_message = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_save = nullptr;
    QWidget *m_spinner = nullptr;
    bool m_saving = false;
};
