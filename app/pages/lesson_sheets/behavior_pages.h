#pragma once

#include "core/sefta_export.h"

#include "pages/lesson_sheets/behavior_notes_model.h"
#include "services/documents/live_stream.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

class QLabel;
class QPlainTextEdit;
class QTabWidget;
class QVBoxLayout;
class SeftaBusyButton;
class SeftaStateView;

// The behaviour notes of one student in one subject, as the teacher sees them: the student card, the editor and the
// live list of the notes of that grade and subject. Deleting asks first; the server lets only the note's author, the
// school's manager and the administrator delete, and a refusal is shown. The list is a view over its
// BehaviorNotesModel: a note that came, went or changed adds, removes or redraws its own card.
class SEFTA_APP_EXPORT BehaviorPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString emptyList = QStringLiteral("لا توجد ملاحظات");
    static inline const QString deleteTitle = QStringLiteral("حذف الملاحظة");
    static inline const QString deleteQuestion = QStringLiteral("هل تريد حذف ملاحظة السلوك هذه؟ لا يمكن التراجع عن الحذف.");

    BehaviorPage(QString studentId, QString studentName, QString sectionId, QString subjectName, QString subjectId,
                 QWidget *parent = nullptr);

    QString subjectKey() const;
    QPlainTextEdit *editor() const { return m_editor; }
    SeftaBusyButton *saveButton() const { return m_save; }
    SeftaStateView *listView() const { return m_listView; }
    QWidget *studentCard() const { return m_studentCard; }
    bool isLoaded() const { return m_loaded; }
    QList<QJsonObject> shownNotes() const { return m_model->notes(); }
    BehaviorNotesModel *model() const { return m_model; }
    // The card of each note, in the model's order.
    const QList<QWidget *> &noteCards() const { return m_cards; }

    QCoro::Task<> addBehaviorNote();
    // Asks first; a refused or failed delete is shown.
    QCoro::Task<> deleteBehaviorNote(QString noteId);
    void showNotes(const QList<QJsonObject> &notes);

private:
    QCoro::Task<> loadStudent();
    void listen();
    void rebuildStudentCard();
    void showState();
    QWidget *noteCard(const QJsonObject &note);

    QString m_studentId;
    QString m_studentName;
    QString m_sectionId;
    QString m_subjectName;
    QJsonObject m_student;
    bool m_loaded = false;
    BehaviorNotesModel *m_model = nullptr;
    QPlainTextEdit *m_editor = nullptr;
    SeftaBusyButton *m_save = nullptr;
    SeftaStateView *m_listView = nullptr;
    QVBoxLayout *m_list = nullptr;
    QWidget *m_studentCard = nullptr;
    QVBoxLayout *m_studentCardHost = nullptr;
    QList<QWidget *> m_cards;
};

// The signed-in student's behaviour notes of every subject (first tab) and their activity (second tab).
class SEFTA_APP_EXPORT StudentBehaviorPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("السلوك والنشاط");
    static inline const QString noStudent = QStringLiteral("تعذر تحديد الطالب");
    static inline const QString emptyList = QStringLiteral("لا توجد ملاحظات سلوك أو نشاط حالياً");

    explicit StudentBehaviorPage(const QJsonObject &profile, QWidget *parent = nullptr);

    QString studentId() const { return m_studentId; }
    SeftaStateView *listView() const { return m_listView; }
    QTabWidget *tabs() const { return m_tabs; }
    QList<QJsonObject> shownNotes() const { return m_notes; }
    // The sender line of a shown note ("جاري تحديد المرسل..." until it is known).
    QString senderLine(const QString &noteId) const { return m_senders.value(noteId); }
    void showNotes(const QList<QJsonObject> &notes);

private:
    QString m_studentId;
    QList<QJsonObject> m_notes;
    QHash<QString, QString> m_senders;
    QHash<QString, QLabel *> m_senderLabels;
    StreamSubscription m_sub;
    QTabWidget *m_tabs = nullptr;
    SeftaStateView *m_listView = nullptr;
    QVBoxLayout *m_list = nullptr;
    QList<QWidget *> m_cards;
};
