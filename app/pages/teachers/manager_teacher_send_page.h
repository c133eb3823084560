#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"
#include "services/teachers/manager_teacher_send.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcorotask.h>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class SeftaStateView;

// "إرسال مدرسي": the school's manager chooses one of the schools' teachers and one of that teacher's own
// assignments (grade, section, subject), then opens the teacher's lesson composer for exactly that assignment, so
// that what is sent is saved as the teacher's own; below, what the teacher has sent for it, with the "done" mark and
// deleting.
class SEFTA_APP_EXPORT ManagerTeacherSendPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("إرسال مدرسي");
    static inline const QString loadErrorPrefix = QStringLiteral("تعذر تحميل بيانات المدرسين:\n");
    static inline const QString emptyHistoryText = QStringLiteral("لا يوجد تحضير أو كوز محفوظ لهذا الربط حالياً.");

    explicit ManagerTeacherSendPage(QStringList schoolIds, QWidget *parent = nullptr);

    const ManagerTeacherSend::Choice &choice() const { return m_choice; }
    const QList<ManagerTeacherSend::Option> &schools() const { return m_schools; }
    QList<QJsonObject> teachersForSchool() const;
    QList<QJsonObject> assignments() const;
    bool canOpen() const;
    bool isLoading() const { return m_loading; }
    SeftaStateView *stateView() const { return m_state; }
    QPushButton *openButton() const { return m_open; }
    // The history shown (entries of the chosen assignment, newest first).
    const QList<QJsonObject> &historyShown() const { return m_history; }

    QCoro::Task<> load();
    void chooseSchool(const QString &id);
    void chooseTeacher(const QString &uid);
    void chooseGrade(const QString &grade);
    void chooseSection(const QString &key);
    void chooseSubject(const QString &key);
    void openComposer();
    QCoro::Task<> toggleCompleted(QString entryId, bool completed);
    QCoro::Task<> deleteEntry(QString entryId);

private:
    QJsonObject selectedTeacher() const;
    QString schoolNameOf(const QString &id) const;
    void render();
    void followHistory();
    void renderHistory();

    QStringList m_scope;
    bool m_loading = true;
    QList<ManagerTeacherSend::Option> m_schools;
    QList<QJsonObject> m_teachers;
    ManagerTeacherSend::Choice m_choice;

    QString m_historyUid;
    StreamSubscription m_historySub;
    std::optional<QList<QJsonObject>> m_entries;   // none while the first answer is awaited
    QString m_historyError;
    QList<QJsonObject> m_history;

    SeftaStateView *m_state = nullptr;
    QComboBox *m_schoolField = nullptr;
    QComboBox *m_teacherField = nullptr;
    QComboBox *m_gradeField = nullptr;
    QComboBox *m_sectionField = nullptr;
    QComboBox *m_subjectField = nullptr;
    QPushButton *m_open = nullptr;
    QVBoxLayout *m_historyColumn = nullptr;
};
